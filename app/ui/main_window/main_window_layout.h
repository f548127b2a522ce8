#pragma once
// The operations that rearrange the main window while it runs: hiding and showing the
// source-list pane and the filter bar, the filter scope, the simple and the advanced
// interface, the remote path bar above a remote host's list, and the translucent overlay
// while a sheet is open. Each does nothing when a control it needs is missing.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/main_window/main_window.h"
#include "platform/toolbox/menus/menu.h"

namespace browser {
class Host;
}  // namespace browser

namespace ui {

class PathBar;
class FileBrowser;

void ToggleLeftPane();
// The menu's show/hide items of the window's panes and bars ("Hide Sources", "Show Filter
// Bar"...) titled for what choosing them does now: every menu that carries them calls it
// when it is built and before it shows.
void RetitleLayoutItems(toolbox::Menu& menu);
// A source-list pane pushed almost shut (its edge under 48 px) opens to 180 px, the list
// and the bars beside it moving over; false when the pane was open enough or is hidden.
bool OpenShutSourcePane();

// The views whose rows are filtered by the filter bar: My Downloads, History, Filters,
// My Uploads, user and smart folders and the date folders.
bool IsListViewID(std::uint32_t id);
// Moves the list area up 25 px (the bar goes away) or down.
void ShiftListArea(bool barGoesAway);
void ShowFilterBar();
void HideFilterBar();
void ToggleFilterBar();
// Scrolls the list to the top on a change to a scope other than All; refills the list.
void SetFilterScope(FilterScope scope);
// What the displayed view needs: the filter bar for list views, the path bar for hosts.
void UpdateBarsForView(std::uint32_t viewID);

// Simple (true) or advanced (false) interface: rebuilds the menus and shows or hides the
// advanced controls when the mode changes.
void SetSimpleMode(bool simple);
// The interface the settings or the menu choose: the main window changes at once when it
// is open; else the choice is kept for the window to open with, and nothing is rebuilt.
void ChooseSimpleMode(bool simple);

void ShowPathBar();
void HidePathBar();
PathBar* GetPathBar();
// The remote path bar shows the host of the view and the folder its list shows.
void UpdatePathBarForView(std::uint32_t viewID);

// The local-files pane beside a remote host's list (main_window_local_pane.cpp): shown
// with the local path bar above it and the split view between it and the list, and only
// hidden again afterwards. `folder` is shown when it is a folder; otherwise the pane keeps
// the one it shows.
void ShowLocalPane(const std::optional<std::string>& folder);
void HideLocalPane();
toolbox::Control* GetLocalBrowserView();
FileBrowser* GetLocalFileBrowser();
// The pane for the host the main list shows: shown with the host's folder when the host
// uses split panes, hidden otherwise.
void UpdateLocalPaneForSelection();
// The same without refilling the list (the view switch fills it next); any other view
// than a host's hides the pane. The host left keeps the pane's folder and open folders
// (HostSaveSplitPaneState), and they come back with it.
void UpdateLocalPaneForView(std::uint32_t viewID);
void HostSaveSplitPaneState(const std::shared_ptr<browser::Host>& host);

void AddShaderView();
void RemoveShaderView();
// A sheet opening on the main window covers it with the shader and takes away zooming
// until the sheet closes.
void MainWindowSheetHandler(std::uint32_t windowEventKind);

}  // namespace ui
