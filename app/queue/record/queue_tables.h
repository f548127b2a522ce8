#pragma once
// The queue: every download by UID, and the order of those waiting to start.
//
// gQueueItems holds every record of the queue, finished ones included, exactly once.
// gQueueOrder lists the UIDs of the Queued downloads in the order they start. The
// invariant every operation keeps: the n-th entry of gQueueOrder (from 1) names a Queued
// record whose queuePosition is n, no other record is Queued, and gQueuedCount is the
// length of the order. QueueOrderProblem() checks it.
//
// Records enter and leave gQueueItems through QueueItemsSet and QueueItemsRemove, which
// tell the queue file's saves (record_change_log.h); a save that finds the table's size
// changed otherwise looks through the whole table.
//
// gQueueItemsLock guards both tables. The queue is changed on the main thread only; the
// lock is for readers elsewhere (the sharing server lists the queue). Lock order across
// the queue: gFoldersLock, then a folder's items lock, then gQueueItemsLock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/services/transfer_log_records.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "platform/runtime/tasks/critical_region.h"

namespace queue {

extern std::map<DownloadUID, WrapperRef> gQueueItems;
extern runtime::CriticalRegion gQueueItemsLock;
extern std::vector<DownloadUID> gQueueOrder;
extern std::int32_t gQueuedCount;
// The UIDs of the downloads whose task was started and has not ended: a start adds one,
// the task's end takes it out again.
extern std::vector<DownloadUID> gActiveDownloads;
// Set by every change that must reach the queue file; cleared by a successful save.
extern bool gQueueChanged;
// Set by folder sort and column changes; shut-down saves when either flag is set.
extern bool gFolderSettingsChanged;

// Every change the user or a sender makes to a download (a removal, a hold, an edit, a
// move) says so here, once the change is whole. A change that waited for the next add,
// start or autosave was lost to a crash meanwhile, and a running queue then fetched a
// removed download again; so the change is kept (QueueHooks::keepChanges: the journal,
// at the cost of the records it touched) at the end of the main loop's pass that made it,
// one keeping for all the changes of that pass. An answer to a sender that must not go
// before the change is on the disk keeps it first (TakeUnkeptQueueChanges).
void MarkQueueDirty();
// The folders themselves (made, renamed, removed, their rules) are no part of the journal,
// which carries records and the folders listing each: a change of them is kept by writing
// the whole file, at the end of the pass as any change. A download taken into or out of a
// folder is a record change (MarkQueueDirty).
void MarkFolderListsDirty();
// True once for folder changes marked since the whole file was last written for them.
bool TakeFolderListsChanges();
// For what the next whole save alone must take in (what a load mended): no keeping now.
inline void MarkQueueFileStale() {
  gQueueChanged = true;
}
// True once for changes marked since the last keeping: the keeper's question, which also
// tells the pending pass-end keeping that it has nothing left to do.
bool TakeUnkeptQueueChanges();
// Counts the changes marked (MarkQueueDirty): an answer compares the count before and after
// its handler to know whether it changed anything, and with the count the disk is known to
// hold (QueueChangesKeptThrough) to know whether its own change is kept, whichever keeping
// kept it.
std::uint64_t QueueChangeCount();
inline void MarkFolderSettingsDirty() {
  gFolderSettingsChanged = true;
}

// Empties the queue tables and the changed flags (before a load; tests).
void ClearQueueTables();

void QueueItemsSet(DownloadUID uid, WrapperRef wrapper);
void QueueItemsRemove(DownloadUID uid);
// The wrapper of gQueueItems under the UID, or null.
WrapperRef LookUpDownloadWrapper(DownloadUID uid);
// The transfer log of the download with the UID, or null.
engine::TransferLogRecord* FindDownloadTransferLog(DownloadUID uid);
// The queue's answer to the transfer log's lookup (engine/services/transfer_log_records.h),
// installed at start-up.
class QueueTransferLogRecords final : public engine::TransferLogRecords {
 public:
  engine::TransferLogRecord* Find(std::uint32_t uid) override { return FindDownloadTransferLog(uid); }
};

// Numbers the Queued entries of gQueueOrder[first, first + count) from first + 1 on
// (entries that are gone or not Queued take no number); then gQueuedCount becomes the
// length of the order. A count of 0 does nothing. Returns gQueuedCount.
std::int32_t RenumberQueue(std::size_t first, std::size_t count);

// Takes the UID out of the order and renumbers the rest; nothing when it is not there.
void RemoveFromQueueOrder(DownloadUID uid);

// A UID that no record of gQueueItems uses: the first four bytes of the MD5 of the up-time
// (runtime::UpTime in nanoseconds, 64-bit little-endian) followed by the previous candidate (32-bit
// little-endian, 0 at first), drawn again while taken.
DownloadUID NewDownloadUID();
// One draw of that rule.
DownloadUID NextUIDCandidate(std::uint64_t upTime, DownloadUID previous);

// What breaks the queue invariant (see above), or nothing when it holds.
std::optional<std::string> QueueOrderProblem();

}  // namespace queue
