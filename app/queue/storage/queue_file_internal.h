#pragma once
// Steps shared by the queue file (queue_file.cpp) and its saves on the worker
// (background_save.cpp), and the reader the queue file's fuzz target drives. Not for other
// callers.
//
// A save is three steps, whoever makes it: TakeSnapshot on the main thread (the records'
// texts and the folders' records), SaveSnapshot on any thread (laid out, written beside the
// file, checked and put in its place), and NoteSaveOutcome on the main thread again (a
// failure told, and the queue left changed so that the next save tries again).
//
// Reading is the other way round: the file's bytes become records as they come
// (ReadQueueText), or at once for what the piece-by-piece reader does not take
// (ReadWholeQueueFile); KindOfQueueText tells which from the first bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/queue/record/download_queue_element.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_element_record.h"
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
// `through`: the change count (QueueChangeCount) the snapshot took in.
files::Status NoteSaveOutcome(const SaveOutcome& outcome, bool queueChanged, bool foldersChanged,
                              std::uint64_t through);
// Keeps a written snapshot's list of entries, emptied, for the next snapshot to fill.
void KeepSnapshotList(std::vector<RecordTextStore::Entry>&& entries);
// A failed save, logged each time and said once where a person sees it.
void TellSaveFailure(const std::string& why);

// What a load read: the records, made as they came, and the folders' records.
struct LoadedQueue {
  std::vector<WrapperRef> records;
  values::Array folders;
};

// What reading the queue file gave.
struct QueueFileRead {
  std::optional<LoadedQueue> loaded;  // none: nothing of the file can be used
  bool damaged = false;               // damage was found: what could be read around it is kept
  std::size_t lost = 0;               // records the damage was seen to cost
  bool trailing = false;              // bytes after the end of its property list were ignored
  bool unread = false;                // the file could not be read to its end
  std::string error;                  // what was found wrong
};

enum class QueueFileKind : std::uint8_t { kXmlText, kWhole, kNone };

// How many of a file's first bytes KindOfQueueText looks at.
inline constexpr std::size_t kQueueFileHeadSize = 64;
// What a file's first bytes say it is: XML text the piece-by-piece reader takes (UTF-8,
// after an optional byte-order mark and white space), a binary list or text in another
// encoding from an older version (read whole), or nothing of the kind, which is given up
// without reading the rest.
QueueFileKind KindOfQueueText(std::span<const std::uint8_t> head);

// Reads the bytes at an offset into the buffer; 0 at the end.
using ReadQueueBytes = std::function<files::Result<std::size_t>(std::uint64_t, std::span<std::uint8_t>)>;
// Reads the queue file's XML text `piece` bytes at a time: each record becomes a download
// as soon as it is read, so the file's text and its records are never all in memory at
// once. Damage costs its record: reading goes on at the next whole record, and a file that
// breaks off keeps what came before the break; reading ends with the property list, so that
// whatever follows it costs nothing.
QueueFileRead ReadQueueText(const ReadQueueBytes& readAt, std::size_t piece, RecordLoadState& state);
// The whole file at once, for what the piece-by-piece reader does not take.
QueueFileRead ReadWholeQueueFile(std::span<const std::uint8_t> bytes, RecordLoadState& state);
// A queue file's bytes read as a load reads them, `piece` bytes at a time, into records
// that go nowhere: the tables, the folders and the file stay as they are.
QueueFileRead ReadQueueFileBytes(std::span<const std::uint8_t> bytes, std::size_t piece,
                                 RecordLoadState& state);

}  // namespace queue::queue_file_internal
