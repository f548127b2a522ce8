/*
 * Keeps the set of displayed view ids and the current view in two function-local statics, and
 * lists each view's rows by asking the service that owns them: sharing, uploads, history and
 * filters, remote rows, or the folder table under gFoldersLock for queue views. AddDisplayedView
 * makes the first view added to an empty set current. SaveCurrentViewLayout writes the list's
 * columns and sort into that view's layout folder, which for a remote host is the shared folder of
 * its host type. CopyDisplayedViewItems merges the views' rows and drops repeats by item id. The
 * Is... queries only scan the set or look at the current view's host.
 */
#include "app/queue/folders/displayed_views.h"

#include <unordered_set>

#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/history_filter_rows_service.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/settings/store/settings_key_table.h"

namespace queue {
namespace {

using queue::MainListItem;
using queue::MakeListItem;
using queue::RowKind;

// Sort properties at or above this base are column properties, and the folder stores the offset
// from it: 1027 is stored as 3, and anything below 1024 is stored as 0.
constexpr std::uint32_t kColumnIndexBase = 1024;

// Function-local static, so the set exists on first use whatever the order of static
// initialisation; being ordered, it is always walked by ascending id.
std::set<ViewID>& Views() {
  static std::set<ViewID> views;
  return views;
}

// 0 means no view is current. AddDisplayedView sets it when the set is empty, SetCurrentViewID
// sets it directly, and ClearDisplayedViewSet resets it.
ViewID& CurrentView() {
  static ViewID current = 0;
  return current;
}

}  // namespace

bool IsQueueView(ViewID id) {
  return id == kMyDownloadsViewID || IsUserFolderID(id) || IsSmartFolderID(id) || IsDateFolderID(id);
}

// Picks the service by host type: Bonjour peers and peers by address come from the sharing rows,
// and FTP/FTPS and iDisk/WebDAV nodes come from the remote rows. A peer reached by address has no
// stored open state and counts as open. An unknown type, a non-host view, or a missing peer or
// node gives no row and leaves wasOpen untouched; wasOpen may be null.
std::optional<MainListItem> HostRootRow(ViewID id, bool* wasOpen) {
  const auto host = GetHostForViewID(id);
  if (!host) return std::nullopt;
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  auto& sharing = sharing::SharingRowsServiceSlot::Get();
  switch (host->hostType) {
    case browser::kHostBonjourPeer:
      if (auto peer = sharing.PeerForBonjourName(host->bonjourName)) {
        if (wasOpen) *wasOpen = peer->wasOpen();
        return MakeListItem(peer);
      }
      return std::nullopt;
    case browser::kHostPeerByAddress:
      if (auto peer = sharing.PeerConnectionForID(host->peerID)) {
        if (wasOpen) *wasOpen = true;
        return MakeListItem(peer);
      }
      return std::nullopt;
    case browser::kHostFTP:
    case browser::kHostFTPS:
      if (auto node = remote.FTPNodeForHostID(host->ftpID)) {
        if (wasOpen) *wasOpen = node->wasOpen();
        return MakeListItem(node);
      }
      return std::nullopt;
    case browser::kHostIDisk:
    case browser::kHostWebDAV:
    case browser::kHostSecureWebDAV:
      if (auto node = remote.DotMacNodeForHostID(host->nodeID)) {
        if (wasOpen) *wasOpen = node->wasOpen();
        return MakeListItem(node);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

const std::set<ViewID>& GetDisplayedViewSet() {
  return Views();
}

bool IsViewDisplayed(ViewID id) {
  return Views().count(id) != 0;
}

ViewID GetCurrentViewID() {
  return CurrentView();
}

void SetCurrentViewID(ViewID id) {
  CurrentView() = id;
}

std::optional<browser::RemoteHost> GetHostForViewID(ViewID id) {
  // Non-host ids are refused here, before the remote rows service is asked.
  if (!IsRemoteHostViewID(id)) return std::nullopt;
  return browser::RemoteRowsServiceSlot::Get().GetHostForViewID(id);
}

ViewID LayoutFolderID(ViewID id) {
  // A non-host view is its own layout folder. A host whose record is gone gets type 0, falls to
  // the default branch and shares the peer hosts' layout.
  if (!IsRemoteHostViewID(id)) return id;
  const auto host = GetHostForViewID(id);
  switch (host ? host->hostType : 0) {
    case browser::kHostFTP:
    case browser::kHostFTPS:
      return kFTPHostsViewID;
    case browser::kHostIDisk:
      return kIDiskHostsViewID;
    case browser::kHostWebDAV:
    case browser::kHostSecureWebDAV:
      return kWebDAVHostsViewID;
    default:
      return kPeerHostsViewID;
  }
}

// The branches are tried in order and the first match decides. Queue views are read under
// gFoldersLock, and a missing folder or one without items gives an empty list, as does an id that
// no branch matches.
std::vector<MainListItem> CopyViewItems(ViewID id) {
  std::vector<MainListItem> items;
  if (id == kReceivedFilesViewID) {
    for (auto& f : sharing::SharingRowsServiceSlot::Get().ReceivedFilesCopyArray())
      items.push_back(MakeListItem(f));
  } else if (id == kMyUploadsViewID) {
    for (auto& u : upload::UploadRowsServiceSlot::Get().CopyAllUploadItems())
      items.push_back(MakeListItem(u));
  } else if (IsQueueView(id)) {
    std::lock_guard foldersGuard(gFoldersLock);
    if (FolderRef folder = LookUpFolder(id); folder && folder->HasItems()) {
      const auto members = folder->Items();
      items.reserve(members.size());
      for (auto& [uid, wrapper] : members) items.push_back(MakeListItem(wrapper));
    }
  } else if (id == kMyServersViewID) {
    for (auto& f : browser::RemoteRowsServiceSlot::Get().CopyFavourites()) items.push_back(MakeListItem(f));
  } else if (id == kFiltersViewID) {
    for (auto& f : HistoryFilterRowsServiceSlot::Get().CopyFilters()) items.push_back(MakeListItem(f));
  } else if (id == kHistoryViewID) {
    for (auto& d : HistoryFilterRowsServiceSlot::Get().CopyHistoryDays()) items.push_back(MakeListItem(d));
  } else if (IsRemoteHostViewID(id)) {
    // A host view lists only its root row.
    if (auto root = HostRootRow(id, nullptr)) items.push_back(*root);
  }
  return items;
}

// Views are walked by ascending id, so when two views share an item, the row from the lower id is
// kept; seen holds the item ids already taken.
std::vector<MainListItem> CopyDisplayedViewItems() {
  std::vector<MainListItem> all;
  std::unordered_set<std::uintptr_t> seen;
  for (ViewID id : Views())
    for (auto& item : CopyViewItems(id))
      if (seen.insert(item.id()).second) all.push_back(std::move(item));
  return all;
}

std::vector<MainListItem> AddDisplayedView(ViewID id) {
  // Items are copied before the id joins the set. Later additions leave the current view alone,
  // and adding an id that is already present changes nothing but returns its items again.
  std::vector<MainListItem> items = CopyViewItems(id);
  if (Views().empty()) CurrentView() = id;
  Views().insert(id);
  return items;
}

void RemoveDisplayedView(ViewID id) {
  // The current view is not cleared, even when it is the one removed.
  Views().erase(id);
}

void SaveCurrentViewLayout(const FolderColumnOptions& options, std::uint32_t sortProperty,
                           std::uint16_t sortOrder) {
  // With no current view there is no folder to write into.
  if (CurrentView() == 0) return;
  FolderRef layout = LookUpFolder(LayoutFolderID(CurrentView()));
  if (!layout) return;
  // setOptions answers whether the options were already equal. The settings are marked dirty only
  // when the options, sort or order differ, but sort and order are written either way.
  const bool same = layout->setOptions(options);
  const std::uint32_t sort = sortProperty >= kColumnIndexBase ? sortProperty - kColumnIndexBase : 0;
  if (!same || sort != layout->sort() || sortOrder != layout->sortOrder()) MarkFolderSettingsDirty();
  layout->setSort(sort);
  layout->setSortOrder(sortOrder);
}

void ClearDisplayedViewSet() {
  // With current reset to 0, the next AddDisplayedView makes its view current.
  CurrentView() = 0;
  Views().clear();
}

void AddElementToDisplayedFolders(const WrapperRef& wrapper) {
  // The lock is held across the whole walk. AddElementToListableFolder itself skips views other
  // than My Downloads and user folders.
  std::lock_guard guard(gFoldersLock);
  for (ViewID id : Views()) AddElementToListableFolder(id, wrapper);
}

void RelistDisplayedViews() {
  // Only sends a notice; the list refills itself in response.
  QueueChangeNoticesSlot::Get().DisplayedViewsChanged();
}

// Namespace-scope follower, so the listener it holds lasts for the whole program.
util::SettingsFollower gHiddenFilesFollower{"queue::FollowHiddenFilesSetting"};

void FollowHiddenFilesSetting() {
  gHiddenFilesFollower.Follow([](const util::ChangedSettingKeys& changed) {
    // Reacts only when the hide-hidden-files key is among the changed keys.
    if (changed.contains(util::kHideHiddenFilesSetting.key)) RelistDisplayedViews();
  });
}

bool RecheckViewItemFiles(ViewID id) {
  // Each branch calls DownloadQueueElementGetCompleteURL for the downloads concerned, which looks
  // for the finished file again. Answers true for history, filters, My Downloads and id ranges
  // from user folders up; answers false for uploads, which tell their own list, and for every
  // other view.
  if (id == kHistoryViewID) {
    for (DownloadUID uid : HistoryFilterRowsServiceSlot::Get().CopyHistoryDownloadUIDs())
      if (WrapperRef w = LookUpDownloadWrapper(uid)) DownloadQueueElementGetCompleteURL(w->element());
  } else if (id == kFiltersViewID) {
    const auto filters = HistoryFilterRowsServiceSlot::Get().CopyFilterExtensions();
    // Holds the queue tables while gQueueItems is walked. For each filter, a download is rechecked
    // once if its file name ends with any of the filter's extensions; the break stops at the first
    // matching extension.
    QueueTablesGuard guard;
    for (const auto& extensions : filters)
      for (auto& [uid, w] : gQueueItems)
        for (const auto& ext : extensions)
          if (w->filename().ends_with(ext)) {
            DownloadQueueElementGetCompleteURL(w->element());
            break;
          }
  } else if (id == kMyUploadsViewID) {
    upload::UploadRowsServiceSlot::Get().CheckUploadFiles();
    return false;
  } else if (id == kMyDownloadsViewID || id >= kFirstUserFolderID) {
    std::lock_guard foldersGuard(gFoldersLock);
    if (FolderRef folder = LookUpFolder(id); folder && folder->HasItems()) {
      for (auto& [uid, w] : folder->Items()) DownloadQueueElementGetCompleteURL(w->element());
    }
  } else {
    return false;
  }
  return true;
}

bool IsCurrentViewFTPHost() {
  const auto host = GetHostForViewID(CurrentView());
  return host && (host->hostType == browser::kHostFTP || host->hostType == browser::kHostFTPS);
}

bool IsCurrentViewWebDAVHost() {
  const auto host = GetHostForViewID(CurrentView());
  // Relies on iDisk, WebDAV and secure WebDAV having consecutive host type values, with iDisk the
  // lowest.
  return host && host->hostType >= browser::kHostIDisk && host->hostType <= browser::kHostSecureWebDAV;
}

bool IsDisplayingRemoteHost() {
  for (ViewID id : Views())
    if (id >= kFirstHostViewID && id <= kLastHostViewID + 1) return true;
  return false;
}

bool IsDisplayingUserFolder() {
  for (ViewID id : Views())
    if (IsUserFolderID(id)) return true;
  return false;
}

bool IsDisplayingSmartFolder() {
  for (ViewID id : Views())
    if (IsSmartFolderID(id) || IsDateFolderID(id)) return true;
  return false;
}

bool DisplayedFoldersContainFiles() {
  // Views that have no folder in the table are skipped.
  for (ViewID id : Views())
    if (FolderRef folder = LookUpFolder(id); folder && folder->containsFiles()) return true;
  return false;
}

bool IsDisplayingUploads() {
  return IsViewDisplayed(kMyUploadsViewID);
}

bool IsDisplayingReceivedFiles() {
  return IsViewDisplayed(kReceivedFilesViewID);
}

bool IsDisplayingDownloads() {
  // History counts as downloads here, although IsQueueView leaves it out.
  for (ViewID id : Views()) {
    if (id == kMyDownloadsViewID || id == kHistoryViewID || IsUserFolderID(id) || IsSmartFolderID(id) ||
        IsDateFolderID(id))
      return true;
  }
  return false;
}

}  // namespace queue
