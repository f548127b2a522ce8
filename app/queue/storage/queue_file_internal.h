#pragma once
// Steps shared by the queue file (queue_file.cpp) and its saves on the worker
// (background_save.cpp). Not for other callers.
//
// A save is three steps, whoever makes it: TakeSnapshot on the main thread (the records'
// texts and the folders' records), SaveSnapshot on any thread (laid out, written beside the
// file, checked and put in its place), and NoteSaveOutcome on the main thread again (a
// failure told, and the queue left changed so that the next save tries again).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/queue/record/download_queue_element.h"
#include "app/queue/record/record_text_store.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"
#include "platform/values/value.h"

namespace queue::queue_file_internal {

// What one save writes, taken on the main thread: the records' texts, and the folders'
// records, which the worker writes out.
struct QueueSnapshot {
  RecordTextStore::Snapshot elements;
  values::Array folders;
  // Of `folders`, in order: their "items" (put in by the worker) and ids, to name them in
  // the log.
  std::vector<std::shared_ptr<const std::vector<DownloadUID>>> folderItems;
  std::vector<ViewID> folderIDs;
  std::string error;  // a record the writer refused: nothing is written
  // Values left out because the file cannot hold them: who had it, and where.
  std::vector<std::pair<std::string, std::string>> omissions;
};

struct SaveOutcome {
  files::Status status;
  std::string error;    // a record the writer refused (then status is paramErr)
  std::string failure;  // the step that failed and what the system said, when the file could not be written
  // Values left out because the file cannot hold them: who had it, and where.
  std::vector<std::pair<std::string, std::string>> omissions;
  // The worker's snapshot list, emptied, for the next snapshot to fill: a fresh list of a
  // large queue costs the main thread its pages anew each time.
  std::vector<RecordTextStore::Entry> spareElements;
};

// Takes what the next save writes, on the main thread: the text of every record, made
// anew only for those changed since their last save (every one when `afresh`).
QueueSnapshot TakeSnapshot(bool afresh);
// Writes the snapshot beside the queue file, flushes it to disk, checks it, and puts it in
// the queue file's place; then the folding journal the snapshot took in (`folded`) is
// done with. Runs on any thread: it touches nothing but the files.
SaveOutcome SaveSnapshot(const files::FileRef& file, QueueSnapshot& snapshot, bool folded);
// On the main thread, after a save: a failure is reported and leaves the queue changed, so
// that the next save tries again.
files::Status NoteSaveOutcome(const SaveOutcome& outcome, bool queueChanged, bool foldersChanged);
// Keeps a written snapshot's list of entries, emptied, for the next snapshot to fill.
void KeepSnapshotList(std::vector<RecordTextStore::Entry>&& entries);
// A failed save, logged each time and said once where a person sees it.
void TellSaveFailure(const std::string& why);

}  // namespace queue::queue_file_internal
