#pragma once
// The uploads journal: what the uploads kept between two saves of the uploads file, at the
// cost of the uploads concerned, never of the whole queue.
//
// An accepted upload must be on the disk before the answer, and a start or an end must be
// too (a program killed during an upload resumes it, and one killed after it does not send
// it again); rewriting a queue of ten thousand uploads for each costs gigabytes. So each
// such change is appended to "Truvane Uploads.journal" beside the uploads file and flushed,
// and the next whole save (the autosave, a quit) takes it in:
//
// - the changes are noted as they happen (an upload added, its state set, its identity
//   renewed, one removed) and written together when a change must reach the disk
//   (SaveUploadChangesNow): each entry is an XML property list {"Records": [the uploads'
//   records exactly as the uploads file holds them, passwords enciphered as there],
//   "Places": [each one's place in the waiting list, -1 when it does not wait], "Removed":
//   [UID texts]}, framed with its length and a checksum (util/storage/framed_journal.h), so
//   that a torn or damaged entry costs that entry alone;
// - replaying is keyed by the UID text: what was removed goes, then a record replaces the
//   upload of the same UID or is added and takes its place, so an entry replayed twice
//   changes nothing twice; one that was uploading waits again, first, as the file's do;
// - the journal holds only what came after the uploads file it lies beside was written, so
//   a start replays all of it, whatever became of the file since: cut, lengthened, put
//   aside as damaged, or copied with its folder (new inodes, the same bytes and times);
// - a whole save retires it first: its entries go into "Truvane Uploads.journal.folding"
//   between two entries {"Base": the uploads file they apply over (device, inode, size,
//   time)}, the new file is put in place (a new file, never the old one rewritten) and the
//   folding file removed. A start that finds the folding file replays it while the uploads
//   file is still the one it names (by identity, or by size and time for a copied folder);
//   when the file was replaced (a kill between the two steps) it was taken in, and is
//   removed. Whatever a start passes over (that folding file, one that no longer names its
//   file, a record that does not read) is said in the transfer log;
// - a journal past kMaxUploadsJournalSize is folded at once: the whole file is written;
// - damage found in it is kept aside whole ("Truvane Uploads.journal.damaged") and said with
//   the uploads it cost, and whatever stands in its place that is no file (a folder, a FIFO,
//   a link) is moved aside and said, never followed (util/storage/journal_keeping.h), so
//   that the next change again costs its own record.
//
// Main thread only (the reader `ReadUploadsJournal` is a pure function).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "app/util/storage/file_identity.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"
#include "platform/values/value.h"

namespace upload {

inline constexpr const char kUploadsJournalName[] = "Truvane Uploads.journal";
inline constexpr const char kUploadsJournalFoldingName[] = "Truvane Uploads.journal.folding";
// The journal folds into the file once it holds this much.
inline constexpr std::size_t kMaxUploadsJournalSize = std::size_t{8} << 20;

// One entry as read back.
struct UploadsJournalEntry {
  // Set in the entries that name the uploads file a folding file applies over (they hold
  // nothing else); in an older journal, on every entry.
  std::optional<util::FileIdentity> base;
  struct Record {
    values::Value record;  // as the uploads file's "objects" hold it
    std::int64_t place = -1;
  };
  std::vector<Record> records;
  std::vector<std::string> removed;
};

struct UploadsJournal {
  std::vector<UploadsJournalEntry> entries;
  std::uint64_t validLength = 0;   // where the next entry goes
  std::uint64_t damagedBytes = 0;  // bytes that are no whole good entry
};
// Never trusts a length or a content: a damaged entry is passed over, and reading goes on
// at the next whole one.
UploadsJournal ReadUploadsJournal(std::span<const std::uint8_t> bytes);
std::string EncodeUploadsJournalEntry(const UploadsJournalEntry& entry);

// The changes the next SaveUploadChangesNow writes.
void NoteUploadChanged(const UploadItem& item);
void NoteUploadRemoved(const std::string& uid);

// Puts the changes noted since the last save on the disk and returns once they are there,
// or the failure reported: what a sender is told was taken, and an upload's start and end,
// must survive the program dying the moment after. They go to the journal; when it cannot
// take them, the whole file is written. The uploads stay marked changed, for the autosave
// to write the file. Nothing is written when nothing was noted.
files::Status SaveUploadChangesNow();

// For the uploads file. Before a whole save: the journal goes into the folding file (with
// what a failed save left there); true when the save, once its file is in place, has taken
// in everything journaled. After it, `folded` as FoldUploadsJournal answered: the folding
// file goes. A load replays the journals over the tables it filled (`identity`: the
// file's before it was read; `settle` finds each replayed upload's file, as the load does
// its own), and answers whether anything was replayed.
bool FoldUploadsJournal(const files::FileRef& uploadsFile);
void UploadsFileWritten(const files::FileRef& uploadsFile, bool folded);
bool ReplayUploadsJournal(const files::FileRef& uploadsFile, const util::FileIdentity& identity,
                          const std::function<void(UploadItem&)>& settle);
// Forgets what was noted (the tables were replaced).
void ForgetNotedUploadChanges();

}  // namespace upload
