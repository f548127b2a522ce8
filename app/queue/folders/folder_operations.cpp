// Removing folders and keeping their "shared" flag in step with the sharing users.

#include <algorithm>
#include <set>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/undo/undoable_action.h"
#include "app/util/files/file_bridges.h"
#include "app/util/settings/sharing_users.h"

namespace queue {
namespace {

// Takes the sharing users' region for the scan; true as soon as one user's view list holds uid.
bool InSomeViewList(ViewID uid) {
  runtime::RegionGuard inside(util::SharingUsersRegion());
  for (const auto& [name, user] : util::SharingUsers()) {
    if (std::find(user.viewUIDs.begin(), user.viewUIDs.end(), uid) != user.viewUIDs.end()) return true;
  }
  return false;
}

// Only the shared bit changes; every other flag bit is kept.
void SetShared(TRFolder& folder, bool shared) {
  folder.setFlags(shared ? folder.flags() | kFolderFlagShared : folder.flags() & ~kFolderFlagShared);
}

// Drops uid from every user's view list and from their download lists alike, under the sharing
// users' region.
void RemoveFromUserLists(ViewID uid) {
  runtime::RegionGuard inside(util::SharingUsersRegion());
  for (auto& [name, user] : util::SharingUsers()) {
    std::erase(user.viewUIDs, uid);
    std::erase(user.downloadUIDs, uid);
  }
}

}  // namespace

std::map<DownloadUID, WrapperRef>* GetAllDownloadsItems() {
  // Looked up each time rather than kept: a reload of the queue makes a new folder 1.
  FolderRef folder = LookUpFolder(kMyDownloadsViewID);
  // Null when the table has no My Downloads folder; otherwise a pointer into that folder's own
  // map.
  return folder ? &folder->items() : nullptr;
}

// Ids that are not removable are ignored. The wrappers are first copied out under the folder's
// items lock, so the map is not walked while downloads are removed from it. With trashFiles, undo
// for moved files is registered for each download, and then all the finished files and partial
// packages go to the trash in one call.
void RemoveFolder(ViewID uid, bool trashFiles) {
  if (!IsRemovableFolderID(uid)) return;
  FolderRef folder;
  {
    runtime::RegionGuard folders(gFoldersLock);
    folder = LookUpFolder(uid);
    if (folder && folder->HasItems()) {
      std::vector<WrapperRef> items;
      {
        std::lock_guard lock(folder->itemsLock());
        for (const auto& [id, wrapper] : folder->items()) items.push_back(wrapper);
      }
      if (trashFiles) {
        std::vector<std::string> paths;
        for (const auto& wrapper : items) {
          DownloadQueueElement& e = wrapper->element();
          if (const auto& complete = DownloadQueueElementGetCompleteURL(e)) {
            if (auto path = values::PathFromFileUrl(*complete)) paths.push_back(*path);
          }
          if (auto package = CopyPartialPackageURL(e)) paths.push_back(package->Path());
          RegisterUndoDownloadFilesMoved(wrapper);
        }
        util::MoveItemsToTrash(paths);
      }
      if (!items.empty()) {
        std::vector<DownloadUID> uids;
        for (const auto& wrapper : items) uids.push_back(wrapper->uid());
        RemoveDownloadsFromFolder(uids, uid, false, true);
      }
    }
  }
  // The users' region is never taken inside the folders' region.
  RemoveFromUserLists(uid);
  // Undo is registered only when a folder was found. The notice, the erase from the table, leaving
  // the displayed set and dirtying the queue happen even when no folder was found.
  if (folder) RegisterUndoFolderRemoved(folder, trashFiles);
  QueueChangeNoticesSlot::Get().FolderRemoved(uid);
  {
    runtime::RegionGuard folders(gFoldersLock);
    gFolders.erase(uid);
  }
  RemoveDisplayedView(uid);
  MarkQueueDirty();
}

void UpdateFolderSharedState(ViewID uid) {
  const bool shared = InSomeViewList(uid);
  if (FolderRef folder = LookUpFolder(uid)) SetShared(*folder, shared);
  // The flag is written only when the folder exists, but a notice goes out for any id above
  // 0xFFFFF.
  if (uid > 0xFFFFF) QueueChangeNoticesSlot::Get().FolderFlagsChanged({uid});
}

void UnshareFolder(ViewID uid) {
  RemoveFromUserLists(uid);
  if (FolderRef folder = LookUpFolder(uid)) SetShared(*folder, false);
  // Unlike UpdateFolderSharedState, this sends the notice whatever the id.
  QueueChangeNoticesSlot::Get().FolderFlagsChanged({uid});
}

void RefreshSharedFolderFlags() {
  // ids starts as every id in some user's view list. The folder walk then turns it into the
  // changed ids: a folder already in step is erased from it, and one out of step is flipped and
  // kept. Listed ids with no folder stay too, so they are announced if above 0xFFFFF. The notice
  // is sent even when the list is empty.
  std::set<ViewID> ids;
  {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    for (const auto& [name, user] : util::SharingUsers())
      ids.insert(user.viewUIDs.begin(), user.viewUIDs.end());
  }
  {
    runtime::RegionGuard folders(gFoldersLock);
    for (const auto& [uid, folder] : gFolders) {
      const bool member = ids.count(uid) != 0;
      const bool flagged = (folder->flags() & kFolderFlagShared) != 0;
      if (member == flagged) {
        ids.erase(uid);
      } else {
        ids.insert(uid);
        SetShared(*folder, member);
      }
    }
  }
  std::vector<std::uint32_t> changed;
  for (ViewID id : ids) {
    if (id > 0xFFFFF) changed.push_back(id);
  }
  QueueChangeNoticesSlot::Get().FolderFlagsChanged(changed);
}

}  // namespace queue
