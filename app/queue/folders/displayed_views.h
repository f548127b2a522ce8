#pragma once
// The views the main list shows now - one or several source-list rows selected, their
// items shown together, each once - and the filling of the list from them.
//
// The first view added to an empty set is the current view: its layout folder gives the
// list its columns, widths and sort, and the list's layout is written back into that folder
// when the set is emptied. A remote host's layout is its host type's shared folder (23 FTP,
// 24 iDisk, 25 WebDAV, 21 the others). Every subsystem asks IsViewDisplayed before it
// redraws or refills rows of a view.
//
// The queue keeps the set and lists each view's items; it never reaches the list. The main
// list fills itself from them (app/ui/main_list/list_filling.h) and hands its layout back
// when the set is emptied. Main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/browser/services/remote_rows.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/services/folder_column_options.h"
#include "app/queue/services/main_list_item.h"
#include "app/util/settings/store/settings_changes.h"

namespace queue {

const std::set<ViewID>& GetDisplayedViewSet();
bool IsViewDisplayed(ViewID id);
// The view whose layout the list has; 0 when nothing is displayed.
ViewID GetCurrentViewID();
// The list takes this view's layout: it is current before its items join the set.
void SetCurrentViewID(ViewID id);
// Adds one view to the set (the current view when the set was empty) and answers its
// items (CopyViewItems), the rows the list shows for it.
std::vector<queue::MainListItem> AddDisplayedView(ViewID id);
// Takes the view out of the set; its rows stay until the next refill.
void RemoveDisplayedView(ViewID id);
// The list's layout (its columns and widths, its sort as a column property and order) goes
// into the current view's layout folder; nothing when no view is current.
void SaveCurrentViewLayout(const FolderColumnOptions& options, std::uint32_t sortProperty,
                           std::uint16_t sortOrder);
// Empties the set; no view is current.
void ClearDisplayedViewSet();

// The items of one view, and the union of the displayed views' items (each once).
std::vector<queue::MainListItem> CopyViewItems(ViewID id);
std::vector<queue::MainListItem> CopyDisplayedViewItems();
// The download joins every displayed folder that takes downloads (My Downloads, user folders).
void AddElementToDisplayedFolders(const WrapperRef& wrapper);

// The views list their items otherwise now (hidden files shown or hidden): whoever shows
// them lists them again.
void RelistDisplayedViews();
// From now on the displayed views are listed again whenever "hideHiddenFiles" changes.
// Start-up calls it; gHiddenFilesFollower holds its listener.
void FollowHiddenFilesSetting();
extern util::SettingsFollower gHiddenFilesFollower;

// Looks again for the finished files of the view's downloads (or, for My Uploads, the
// uploads' files, which tell their own list). True when the view's file column changed.
bool RecheckViewItemFiles(ViewID id);

// Views whose rows are the downloads of a folder: My Downloads, user, smart and date folders.
bool IsQueueView(ViewID id);
// The root row of a remote host's view, and whether it was open when last shown; none when
// the host or its root is missing.
std::optional<queue::MainListItem> HostRootRow(ViewID id, bool* wasOpen);

// The layout folder's id of a view.
ViewID LayoutFolderID(ViewID id);
std::optional<browser::RemoteHost> GetHostForViewID(ViewID id);
bool IsCurrentViewFTPHost();
bool IsCurrentViewWebDAVHost();
bool IsDisplayingRemoteHost();
bool IsDisplayingUserFolder();
bool IsDisplayingSmartFolder();
bool DisplayedFoldersContainFiles();

// Whether the displayed views list downloads (not uploads, received files, filters,
// servers or a remote host), and the kinds the commands on the selection tell apart.
bool IsDisplayingDownloads();
bool IsDisplayingUploads();
bool IsDisplayingReceivedFiles();

}  // namespace queue
