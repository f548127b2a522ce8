/*
 * Carries out the undoable folder changes by updating the folder table, registering the undo
 * action, sending the change notices and marking the folder lists or queue to be saved.
 * RemoveFolder copies a folder's downloads while holding gFoldersLock and its items lock, moves
 * their files to the Trash when asked, takes the downloads out through RemoveDownloadsFromFolder,
 * and drops the folder from the table only after the sharing users, undo and notices have been
 * dealt with.
 */
#include "app/queue/operations/folder_operations.h"

#include <memory>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/util/files/file_bridges.h"

namespace queue {

void AddFolder(ViewID uid, const std::string& name) {
  auto folder = std::make_shared<TRFolder>();
  folder->setUid(uid);
  folder->setOptions(DefaultUserFolderOptions());
  folder->setSort(kSortByQueueOrder);
  folder->setSortOrder(1);
  folder->setName(name);
  AddFolderToFolderTable(folder, uid);
  // The undo action is registered with the folder looked up again from the table, not the local
  // one.
  RegisterUndoFolderAdded(LookUpFolder(uid), false);
  TruvaneUndoSetActionName("Add Folder");
  MarkFolderListsDirty();
}

void RenameFolder(ViewID uid, const std::string& name) {
  FolderRef folder = LookUpFolder(uid);
  if (!folder) return;
  std::string old = folder->name();
  if (old == name) return;
  // The notice goes out with the new name before the folder itself changes; the old name is kept
  // for the undo.
  QueueChangeNoticesSlot::Get().FolderRenamed(uid, name);
  folder->setName(name);
  RegisterUndoFolderRenamed(folder, old);
  TruvaneUndoSetActionName("Rename Folder");
  MarkFolderListsDirty();
}

void AddElementToFolder(const WrapperRef& wrapper, ViewID folderUID) {
  PutElementInFolder(folderUID, wrapper);
  RegisterUndoRemoveFromFolder(wrapper, folderUID);
  MarkQueueDirty();
}

void RecheckDownloadFiles(const WrapperRef& wrapper) {
  DownloadQueueElementGetCompleteURL(wrapper->element());
  QueueChangeNoticesSlot::Get().DownloadChanged(wrapper->uid());
}

void RemoveFolder(ViewID uid, bool trashFiles) {
  if (!IsRemovableFolderID(uid)) return;
  FolderRef folder;
  {
    runtime::RegionGuard folders(gFoldersLock);
    folder = LookUpFolder(uid);
    if (folder && folder->HasItems()) {
      std::vector<WrapperRef> items;
      {
        // The wrappers are copied under the items lock and the lock is released before any file is
        // moved or any download removed.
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
          // Each download's file move is registered for undo before the Trash call, which moves
          // all the paths at once.
          RegisterUndoDownloadFilesMoved(wrapper);
        }
        util::MoveItemsToTrash(paths);
        // Only after the move does each row look at the disk again, so rows forget files that are
        // now in the Trash.
        for (const auto& wrapper : items) RecheckDownloadFiles(wrapper);
      }
      if (!items.empty()) {
        std::vector<DownloadUID> uids;
        for (const auto& wrapper : items) uids.push_back(wrapper->uid());
        RemoveDownloadsFromFolder(uids, uid, false, true);
      }
    }
  }
  // The users' region is never taken inside the folders' region.
  RemoveFolderFromSharingUsers(uid);
  if (folder) RegisterUndoFolderRemoved(folder, trashFiles);
  QueueChangeNoticesSlot::Get().FolderRemoved(uid);
  {
    runtime::RegionGuard folders(gFoldersLock);
    // The folder leaves gFolders only after the notices, under the folders' region again, since
    // that region was released before the sharing users were updated.
    gFolders.erase(uid);
  }
  RemoveDisplayedView(uid);
  MarkFolderListsDirty();
}

}  // namespace queue
