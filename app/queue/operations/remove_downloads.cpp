#include "app/queue/operations/remove_downloads.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/services/queue_change_notices.h"
#include "platform/files/tree/tree_ops.h"

namespace queue {
namespace {

// The folder id of a pass over the whole queue.
constexpr ViewID kWholeQueue = 0;

bool InHistory(const DownloadQueueElement& e) {
  return e.historyPosition >= 1 && e.historyPosition <= kHistoryLimit;
}

bool FolderLists(ViewID folderID, DownloadUID uid) {
  FolderRef folder = LookUpFolder(folderID);
  if (!folder || !folder->HasItems()) return false;
  std::lock_guard lock(folder->itemsLock());
  return folder->items().count(uid) != 0;
}

void ForgetUndo(const WrapperRef& wrapper) {
  TruvaneUndoRemoveActionsForTarget(wrapper.get());
}

struct Pass {
  ViewID folder = kWholeQueue;
  bool undoable = false;
  std::vector<DownloadUID> rows;     // rows to take out of the list
  std::vector<DownloadUID> removed;  // records to take out of the queue
};

void RemoveCompletely(const WrapperRef& wrapper, Pass& pass) {
  DownloadQueueElement& e = wrapper->element();
  if ((e.status & kRunningMask) || e.inUse) {
    ShowQueueMessage(kItemIsActiveMessage);
    return;
  }
  if (pass.undoable) {
    RegisterUndoDownloadRemoved(wrapper, e.foldersContainedIn, true);
  } else {
    ForgetUndo(wrapper);
  }
  QueueChangeNoticesSlot::Get().DownloadRemoved(wrapper);
  pass.rows.push_back(e.uid);
  // The status stays Queued: undoing the removal puts the download back in its place.
  if (e.status == kStatusQueued) RemoveFromQueueOrder(e.uid);
  if (e.status == kStatusScheduled) RemoveScheduledItem(wrapper);
  if (InHistory(e)) LeaveHistory(wrapper);
  FolderRemoveDownload(wrapper);
  if (!pass.undoable) {
    if (auto package = CopyPartialPackageURL(e)) files::DeleteTree(*package);
  }
  pass.removed.push_back(e.uid);
}

// The download leaves this one place and stays in the queue.
void RemoveFromPlace(const WrapperRef& wrapper, Pass& pass) {
  DownloadQueueElement& e = wrapper->element();
  pass.rows.push_back(e.uid);
  if (pass.folder == kHistoryViewID) {
    LeaveHistory(wrapper);
    return;
  }
  // Registered first, while the download still has its place in the queue.
  if (pass.undoable) {
    RegisterUndoDownloadRemoved(wrapper, {pass.folder}, false);
  } else {
    ForgetUndo(wrapper);
  }
  RemoveElementFromFolder(wrapper, pass.folder);
  if (pass.folder == kMyDownloadsViewID) {
    if (e.status == kStatusQueued) {
      wrapper->setStatus(kStatusOnHold);
      RemoveFromQueueOrder(e.uid);
    }
    QueueChangeNoticesSlot::Get().CountsChanged();
  }
}

void RunPass(const std::vector<DownloadUID>& uids, Pass& pass) {
  const ViewID folder = pass.folder;
  for (DownloadUID uid : uids) {
    WrapperRef wrapper = LookUpDownloadWrapper(uid);
    if (!wrapper) continue;
    DownloadQueueElement& e = wrapper->element();
    if (folder != kWholeQueue && folder != kHistoryViewID && !FolderLists(folder, uid)) continue;
    bool complete = folder == kWholeQueue;
    if (folder == kMyDownloadsViewID || IsUserFolderID(folder)) {
      std::set<ViewID> others = e.foldersContainedIn;
      others.erase(folder);
      complete = others.empty() && !InHistory(e);
    } else if (folder == kHistoryViewID) {
      if (!InHistory(e)) continue;
      complete = e.foldersContainedIn.empty();
    }
    if (complete) {
      RemoveCompletely(wrapper, pass);
    } else {
      RemoveFromPlace(wrapper, pass);
    }
  }
  if (folder == kWholeQueue || IsViewDisplayed(folder))
    QueueChangeNoticesSlot::Get().DownloadsLeftView(pass.rows);
  for (DownloadUID uid : pass.removed) QueueItemsRemove(uid);
}

// Queued downloads leave from the queue's end first: each then records its place in the
// queue as it stood before the removal, and the undo, which takes them back in the reverse
// order, puts them back in their order - also when starts meanwhile have shortened the queue
// below their places and they go back last.
std::vector<DownloadUID> LastPlaceFirst(const std::vector<DownloadUID>& uids) {
  std::vector<std::pair<std::int32_t, DownloadUID>> keyed;
  keyed.reserve(uids.size());
  for (DownloadUID uid : uids) {
    const WrapperRef wrapper = LookUpDownloadWrapper(uid);
    const bool queued = wrapper && wrapper->element().status == kStatusQueued;
    keyed.emplace_back(queued ? wrapper->element().queuePosition : 0, uid);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<DownloadUID> ordered;
  ordered.reserve(keyed.size());
  for (const auto& [place, uid] : keyed) ordered.push_back(uid);
  return ordered;
}

}  // namespace

void LeaveHistory(const WrapperRef& wrapper) {
  if (auto& hook = QueueHooksSlot::Get().removeFromHistory) hook(wrapper);
  wrapper->element().historyPosition = -1;
  wrapper->element().historyGroup = 0;
}

void RemoveDownloads(const std::vector<DownloadUID>& uids, const std::set<ViewID>& folders, bool fromLibrary,
                     bool undoable) {
  if (uids.empty() || (!fromLibrary && folders.empty())) return;
  {
    // The whole removal in one hold of the tables, in the one lock order.
    QueueTablesGuard guard;
    std::vector<ViewID> passes;
    if (fromLibrary) {
      passes.push_back(kWholeQueue);
    } else {
      for (ViewID id : folders) {
        if (IsSmartFolderID(id) || IsDateFolderID(id) || id == kFiltersViewID || !LookUpFolder(id)) continue;
        passes.push_back(id);
      }
    }
    const std::vector<DownloadUID> ordered = LastPlaceFirst(uids);
    for (ViewID id : passes) {
      Pass pass;
      pass.folder = id;
      pass.undoable = undoable;
      RunPass(ordered, pass);
    }
  }
  QueueChangeNoticesSlot::Get().DownloadsPropertyChanged(kQueuePositionColumn, {});
  MarkQueueDirty();
}

void RemoveDownloadsFromFolder(const std::vector<DownloadUID>& uids, ViewID folder, bool fromLibrary,
                               bool undoable) {
  RemoveDownloads(uids, {folder}, fromLibrary, undoable);
}

void FolderRemoveDownload(const WrapperRef& wrapper) {
  const std::set<ViewID> folders = wrapper->foldersContainedIn();
  for (ViewID id : folders) RemoveElementFromFolder(wrapper, id);
}

void FolderRemoveAllDownloads() {
  runtime::RegionGuard folders(gFoldersLock);
  for (auto& [id, folder] : gFolders) {
    std::lock_guard lock(folder->itemsLock());
    for (auto& [uid, wrapper] : folder->items()) wrapper->element().foldersContainedIn.erase(id);
    folder->items().clear();
  }
}

}  // namespace queue
