#pragma once
// The queue file "Truvane Queue.plist" in the application-support folder: an XML property
// list {"Elements": [download records], "Folders": [folder records]}.
//
// Nothing the user queued may be lost to a failed write or a damaged file:
// - a save takes a snapshot of the records on the main thread, writes it record by record
//   to a new hidden file beside the queue file (files::ReplaceFile, durable_replace.h),
//   flushes it to disk, reads it back to check that the file holds exactly the bytes
//   written, and only then renames it over the old file (the rename is atomic, so the file
//   on disk is always one whole queue);
// - the saves made while downloads start and run (SaveQueueFileSoon) write on a worker
//   thread (background_save.h), so their cost does not grow the main thread's with the
//   queue: the text of every download's last save is kept (record_text_store.h), downloads
//   note themselves when first written to after it (record_change_log.h), and the snapshot
//   makes anew only the texts of those noted, without looking at the others; saves asked
//   for while one runs make one more save once it ends, from the state at that time. A
//   synchronous save (quitting, SaveQueueFile) waits for the worker's first, and makes
//   every text anew;
// - what must be on the disk before an answer (SaveQueueChangesNow: an accepted download, one
//   about to leave its package) is appended to the queue journal (queue_journal.h) at the
//   cost of the records concerned, and the next full save takes the journal in; a start
//   replays it over the file;
// - a value the file cannot hold (text that is not UTF-8, a character XML forbids) is left
//   out of its record's saved copy, once reported in the transfer log, so that one bad
//   record never keeps the rest of the queue from being saved;
// - a file that cannot be read or parsed is moved aside ("Truvane Queue.plist.unreadable",
//   ".unreadable.1", ...) before the queue starts empty, and when even that fails, saving
//   is refused for the rest of the run rather than overwrite it;
// - records that share a UID keep the first and give each later one a new UID.
//
// When the file is missing, the older "Truvane 3 Queue.plist" in the preferences folder is
// read and the queue marked changed, so the next save writes the current file.
//
// A load reads the file piece by piece and makes each record as it comes, so that a large
// queue never has its whole text and all its records in memory at once.
//
// At load no download is running: those that were become Queued at the head of the queue,
// in file order, and are handed back to the caller, since one of them may have finished
// and been filed just before the program ended (RecoverInterruptedCompletions); Scheduled
// ones without a time are put On Hold.

#include <string>
#include <vector>

#include "app/queue/record/download_queue_element.h"
#include "app/util/settings/store/settings_changes.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace queue {

inline constexpr const char kQueueFileName[] = "Truvane Queue.plist";
inline constexpr const char kOlderQueueFileName[] = "Truvane 3 Queue.plist";

// The queue file's path (the folder is made when missing).
files::Result<files::FileRef> QueueFileRef();

// Saves now, on the calling (main) thread; a failure is reported and keeps the queue
// marked changed.
files::Status SaveQueueFile();
// Saves on the worker: the snapshot is taken now, the writing happens meanwhile; a
// failure is reported on the main thread when the worker is done.
void SaveQueueFileSoon();
// Waits for a save running on the worker and takes in its outcome.
void FinishQueueFileSaves();
// Puts what changed since the last save on the disk and returns once it is there, or the
// failure reported: what a sender is told was taken, and what a finished download is about
// to do, must survive the program dying the moment after. The changed records go to the
// journal; when it cannot take them, the whole file is written. The queue stays marked
// changed, for the autosave to write the file. Nothing is written when nothing changed.
// A failure (neither the journal nor the file took the changes) is said in the transfer
// log and returned: whoever answers for the changes must not report them kept.
files::Status SaveQueueChangesNow();
// The same for the changes marked since they were last kept (MarkQueueDirty), and nothing
// when there are none: what runs at the end of the pass that made them, and before an
// answer to a sender.
files::Status KeepQueueChanges();
// What an answer to a sender says of its own change: `mark` is QueueChangeCount() before
// the handler ran. Nothing to keep when the handler changed nothing; kept when a save that
// worked took the change in, whichever keeping it was (the end of a pass in an alert's loop
// the handler ran, say); else kept now, with that outcome. A keeping that failed before
// does not let this one pass for want of changes left.
files::Status KeepQueueChangesSince(std::uint64_t mark);
// From here on the changes marked in a pass of the main loop are kept at its end
// (QueueHooks::keepChanges); a failure is said in the transfer log by the keeping itself.
// Start-up calls it.
void KeepQueueChangesAtPassEnd();
// Makes the saved text of every download now, so that the first save while downloads run
// does not: at start-up, once the queue, the credentials' cipher and the history are in.
void PrepareQueueFileSaves();
// Loads the queue file and replays the journals over it. `wereRunning`, when given,
// receives the downloads the file said were running.
files::Status LoadQueueFile(std::vector<DownloadUID>* wereRunning = nullptr);

// From here on the file is written anew when the enciphering of its passwords changes:
// every record's text depends on it. Start-up calls it; gQueueCipherFollower holds its
// listener.
void FollowQueueCipherSetting();
extern util::SettingsFollower gQueueCipherFollower;

// Set when an unreadable queue file could not be moved aside; saving is then refused.
bool QueueFileSaveBlocked();

}  // namespace queue
