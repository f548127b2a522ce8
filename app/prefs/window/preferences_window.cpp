/*
 * Runs the preferences window: builds it once from a table of panes, shows one pane at a time
 * through the pop-up, and dispatches its commands. The window and its panes live in two
 * function-local statics; ShowPreferencesWindow fills them, and the dispose handler records the
 * shown pane and empties them. OK runs Save, which asks every pane to Check, then to Store, saves
 * and announces the changed settings, then calls each pane's Apply; Cancel only releases the
 * window. Both reset commands and any pane-specific command go to the panes in table order.
 */
#include "app/prefs/window/preferences_window.h"

#include <memory>
#include <string>
#include <utility>

#include "app/prefs/apply/plugin_notices.h"
#include "app/prefs/window/controls/refusal.h"
#include "app/prefs/window/panes/browser_pane.h"
#include "app/prefs/window/panes/connection_pane.h"
#include "app/prefs/window/panes/dock_pane.h"
#include "app/prefs/window/panes/downloads_pane.h"
#include "app/prefs/window/panes/file_host_pane.h"
#include "app/prefs/window/panes/filters_pane.h"
#include "app/prefs/window/panes/general_pane.h"
#include "app/prefs/window/panes/interface_pane.h"
#include "app/prefs/window/panes/music_pane.h"
#include "app/prefs/window/panes/passwords_pane.h"
#include "app/prefs/window/panes/plugin_pane.h"
#include "app/prefs/window/panes/queue_pane.h"
#include "app/prefs/window/panes/sensitive_pane.h"
#include "app/prefs/window/sharing/sharing_pane.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Window size; the bottom row of buttons sits 44 above the bottom edge, at 446.
constexpr double kWidth = 720;
constexpr double kHeight = 490;
constexpr double kLine = 24;
// Every pane lays out its controls from this y down, below the pop-up that spans 16 to 40.
constexpr double kPaneTop = 60;
constexpr const char kWindowTitle[] = "Preferences";

// The panes the window offers, in the pane table's order: title, identifier, maker. A pane
// whose controls are not built is left out, so nothing can reach it.
struct PaneEntry {
  // Untranslated title; CopyPreferencePanes localises it when it builds its list.
  const char* title;
  int ident;
  // Builds the pane's controls in the window and returns the pane object.
  MakePreferencesPane make;
};
const std::vector<PaneEntry>& PaneTable() {
  // Built once; this order sets the pop-up's item order and the order in which panes are checked,
  // stored, applied and reset.
  static const std::vector<PaneEntry> table{
      {"General", kGeneralPane, &MakeGeneralPane},
      {"My Downloads", kDownloadsPane, &MakeDownloadsPane},
      {"Plugin", kPluginPane, &MakePluginPane},
      {"Queue", kQueuePane, &MakeQueuePane},
      {"File Sharing", kSharingPane, &MakeSharingPane},
      {"Filters", kFiltersPane, &MakeFiltersPane},
      {"Passwords", kPasswordsPane, &MakePasswordsPane},
      {"Sensitive Servers", kSensitivePane, &MakeSensitivePane},
      {"Connection", kConnectionPane, &MakeConnectionPane},
      {"iTunes Integration", kMusicPane, &MakeMusicPane},
      {"Safari Integration", kBrowserPane, &MakeBrowserPane},
      {"Interface", kInterfacePane, &MakeInterfacePane},
      {"Dock", kDockPane, &MakeDockPane},
      {"kRapidSharePane", kFileHostPane, &MakeFileHostPane},
  };
  return table;
}

toolbox::ControlID ID(std::int32_t n) {
  // Control identifiers pair the application signature with the given number.
  return {kApplicationSignature, n};
}

std::shared_ptr<toolbox::Window>& TheWindow() {
  // Empty until the window is first shown, and empty again after disposal.
  static std::shared_ptr<toolbox::Window> window;
  return window;
}

// The open window's panes, in the table's order, alive with the window.
std::vector<std::pair<int, std::unique_ptr<PreferencesPane>>>& ThePanes() {
  static std::vector<std::pair<int, std::unique_ptr<PreferencesPane>>> panes;
  return panes;
}

PreferencesPane* PaneOf(int ident) {
  for (auto& [id, pane] : ThePanes()) {
    // The first pane with that identifier, or null, as always happens when the window is closed
    // and the list is empty.
    if (id == ident) return pane.get();
  }
  return nullptr;
}

toolbox::Control* C(toolbox::Window& w, std::int32_t id) {
  // Null when no control has that identifier.
  return w.FindControl(ID(id));
}

// The pane a request opens: identifier 17 is the General pane's second identifier; a pane
// not built falls back to the first pane.
int PaneToShow(int requested) {
  // Example: 17 becomes 4, the General pane's identifier, which is in the table and is returned; a
  // request for 99 matches nothing and gets the first entry's identifier, which is also 4.
  if (requested == kFallbackPane) requested = kGeneralPane;
  for (const PreferencePane& pane : CopyPreferencePanes()) {
    if (pane.ident == requested) return requested;
  }
  return CopyPreferencePanes().front().ident;
}

void ShowPane(toolbox::Window& w, int ident) {
  for (const auto& [id, pane] : ThePanes()) {
    // Every pane's controls are shown when it is the chosen pane and hidden otherwise, so only the
    // chosen pane's controls stay visible.
    for (int control : pane->Controls()) C(w, control)->SetVisible(id == ident);
  }
  const std::vector<PreferencePane>& panes = CopyPreferencePanes();
  for (std::size_t i = 0; i < panes.size(); ++i) {
    // The pop-up counts from 1: the Queue pane, fourth in the table, sets it to 4.
    if (panes[i].ident == ident) C(w, kPanePopUpID)->SetValue(static_cast<std::int32_t>(i + 1));
  }
}

// Refuses values no part of the program could use (showing the pane that holds one);
// otherwise stores every pane into the settings in memory, saves them, tells the program
// which keys changed (each owner applies what concerns its own), lets a pane act on what
// only the window saw, and answers true.
bool Save(toolbox::Window& w) {
  for (const auto& [ident, pane] : ThePanes()) {
    // The first refusal stops the save before any pane stores, and the window brings forward the
    // pane that refused.
    if (std::optional<std::string> refused = pane->Check()) {
      ShowPane(w, ident);
      ShowRefusal(w, *refused);
      return false;
    }
  }
  // Made before the stores so that the keys they change are gathered and announced together.
  util::SettingsChangeCollection changes;
  for (const auto& [ident, pane] : ThePanes()) pane->Store();
  util::SavePreferences();
  changes.Announce();
  // Written to disk now, so that a crash later loses none of it.
  util::SynchronizeSettings();
  // Apply runs only after the settings have been saved and announced, so panes act on stored
  // values.
  for (const auto& [ident, pane] : ThePanes()) pane->Apply();
  TellPlugInsSettingsChanged();
  return true;
}

void Close() {
  // Only releases the window; the panes and the stored pointer are cleared in the dispose handler.
  if (std::shared_ptr<toolbox::Window> w = TheWindow()) w->Release();
}

runtime::Status HandleWindowEvent(runtime::HandlerCall&, runtime::Event& event) {
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Recorded before the window pointer is reset, since CurrentPreferencesPane answers -1 once it
    // is empty.
    util::SetLastPreferencesPane(CurrentPreferencesPane());
    // The panes go first, while the window they were built in still exists.
    ThePanes().clear();
    TheWindow().reset();
    // Answered as not handled, which leaves the event to the handlers after this one.
    return runtime::kEventNotHandledErr;
  }
  toolbox::Window* w = GetPreferencesWindow();
  // When no window is open, or for any event other than a command, the event is passed on.
  if (w == nullptr || !event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess)) {
    return runtime::kEventNotHandledErr;
  }
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (command == toolbox::kCommandOK) {
    // A refusal leaves the window open, showing the pane that refused.
    if (Save(*w)) Close();
    return runtime::kNoErr;
  }
  if (command == toolbox::kCommandCancel) {
    Close();
    return runtime::kNoErr;
  }
  if (command == kResetPaneCommand) {
    // Only the shown pane is reset; nothing is stored until OK.
    if (PreferencesPane* pane = PaneOf(CurrentPreferencesPane())) pane->Reset();
    return runtime::kNoErr;
  }
  if (command == kFactoryResetCommand) {
    // In the table's order: the General pane switches the plug-ins on before the Plugin
    // pane puts back the default file types.
    for (const auto& [ident, pane] : ThePanes()) pane->Reset();
    return runtime::kNoErr;
  }
  // Any other command goes to each pane in turn, and the first pane that claims it ends the
  // search.
  for (const auto& [ident, pane] : ThePanes()) {
    if (pane->HandleCommand(command)) return runtime::kNoErr;
  }
  return runtime::kEventNotHandledErr;
}

}  // namespace

const std::vector<PreferencePane>& CopyPreferencePanes() {
  // Titles are localised once, on the first call, and kept from then on; the order matches
  // PaneTable.
  static const std::vector<PreferencePane> panes = [] {
    std::vector<PreferencePane> out;
    for (const PaneEntry& entry : PaneTable()) out.push_back({values::Localized(entry.title), entry.ident});
    return out;
  }();
  return panes;
}

toolbox::Window* GetPreferencesWindow() {
  // A window that has been released but not yet cleared counts as closed.
  return TheWindow() && !TheWindow()->IsReleased() ? TheWindow().get() : nullptr;
}

FiltersPane* GetFiltersPane() {
  // Also null when the pane with that identifier is not a FiltersPane.
  return GetPreferencesWindow() ? dynamic_cast<FiltersPane*>(PaneOf(kFiltersPane)) : nullptr;
}

BrowserPane* GetBrowserPane() {
  return GetPreferencesWindow() ? dynamic_cast<BrowserPane*>(PaneOf(kBrowserPane)) : nullptr;
}

PreferencesPane* GetPreferencesPane(int ident) {
  return GetPreferencesWindow() ? PaneOf(ident) : nullptr;
}

int CurrentPreferencesPane() {
  toolbox::Window* w = GetPreferencesWindow();
  if (w == nullptr) return -1;
  const std::int32_t item = C(*w, kPanePopUpID)->Value();
  const std::vector<PreferencePane>& panes = CopyPreferencePanes();
  // An out-of-range pop-up value falls back to the first pane.
  if (item < 1 || item > static_cast<std::int32_t>(panes.size())) return panes.front().ident;
  return panes[static_cast<std::size_t>(item - 1)].ident;
}

toolbox::Window* ShowPreferencesWindow(int pane) {
  // A second request only brings the open window forward; `pane` is then ignored.
  if (toolbox::Window* open = GetPreferencesWindow()) {
    open->Select();
    return open;
  }
  toolbox::WindowSpec frame;
  frame.kind = toolbox::WindowKind::kDocument;
  frame.title = values::Localized(kWindowTitle);
  frame.content = {0, 0, kWidth, kHeight};
  TheWindow() = toolbox::Window::Create(frame);
  toolbox::Window& w = *TheWindow();

  // One menu item per offered pane, in table order, so item n stands for CopyPreferencePanes()[n -
  // 1].
  toolbox::MenuRef paneMenu = toolbox::Menu::Create(0);
  for (const PreferencePane& p : CopyPreferencePanes()) paneMenu->AppendItem(p.name);
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = ID(kPanePopUpID),
                .bounds = {16, 16, 220, kLine},
                .value = 1,
                .minimum = 1,
                .maximum = paneMenu->CountItems(),
                .menu = paneMenu});
  // Each pane builds its controls from kPaneTop down; every pane's controls exist at once, and
  // ShowPane later hides all but one set.
  for (const PaneEntry& entry : PaneTable()) ThePanes().emplace_back(entry.ident, entry.make(w, kPaneTop));
  // Bottom row: Reset Pane at 16 and Reset All Panes at 174 on the left, and Cancel at 512 and OK
  // at 612 on the right, each 92 wide with an 8-point gap.
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kResetPaneButtonID),
                .bounds = {16, kHeight - 44, 150, 28},
                .text = values::Localized("Reset Pane"),
                .command = kResetPaneCommand});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kFactoryResetButtonID),
                .bounds = {174, kHeight - 44, 190, 28},
                .text = values::Localized("Reset All Panes"),
                .command = kFactoryResetCommand});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kCancelButtonID),
                .bounds = {kWidth - 208, kHeight - 44, 92, 28},
                .text = values::Localized("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kOKButtonID),
                .bounds = {kWidth - 108, kHeight - 44, 92, 28},
                .text = values::Localized("OK"),
                .command = toolbox::kCommandOK,
                .is_default = true});
  // Choosing a pop-up item shows the pane at that 1-based position; out-of-range values change
  // nothing.
  C(w, kPanePopUpID)->SetValueChangedHandler([](toolbox::Control& popUp) {
    const std::vector<PreferencePane>& panes = CopyPreferencePanes();
    const std::int32_t item = popUp.Value();
    if (item >= 1 && item <= static_cast<std::int32_t>(panes.size())) {
      ShowPane(popUp.window(), panes[static_cast<std::size_t>(item - 1)].ident);
    }
  });
  // A single handler serves both commands and disposal.
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   HandleWindowEvent);

  const int stored = util::LastPreferencesPane();
  // Order of choice: the requested pane, then the one shown last, then 17; for example,
  // ShowPreferencesWindow(-1) with a negative stored value opens General.
  ShowPane(w, PaneToShow(pane >= 0 ? pane : (stored >= 0 ? stored : kFallbackPane)));
  w.Center();
  w.Select();
  return &w;
}

}  // namespace prefs_window
