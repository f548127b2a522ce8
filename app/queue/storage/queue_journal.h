#pragma once
// The queue journal: what the queue kept between two saves of the queue file, at the cost
// of the records concerned, never of the whole queue.
//
// An accepted download (or one about to leave its package) must be on the disk before
// the answer, but rewriting a queue of ten thousand downloads for each of a thousand links
// costs gigabytes. So such a change is appended to "Truvane Queue.journal" beside the
// queue file and flushed, and the next full save (the autosave, a quit) takes it in:
//
// - an entry is a frame of util's framed journal (framed_journal.h) whose magic is "TQJ1",
//   and whose content is an XML property list {"Records": [the records' dictionaries
//   exactly as the queue file holds them, passwords enciphered as there], "Folders": [for
//   each record, the folders that list it], "Shifts": [first, last, by, ...], "Positions":
//   [UID, queue position, ...] of records whose place alone moved, "Removed": [UIDs]}.
//   A start or a removal moves every queued download behind it by one place, so a run of
//   places moved alike is one "Shifts" triple (the Queued records, other than this entry's
//   own, at places first to last as replayed so far, move by `by`), the places of the
//   others one pair each; a journal of the last release has pairs only. No two queued
//   downloads share a place, so a run names exactly the downloads that moved, and replaying
//   the triples before the pairs (over the places before either) gives each the place it
//   had. "History Shifts" and "History Positions" are the same for places in the history
//   (a completion moves every download there down one), over the records whose history
//   position is 1 or more. An entry that ends early, whose sum is wrong or whose content is no such
//   dictionary costs that entry alone: reading goes on at the next whole entry;
// - replaying is keyed by UID: a record replaces the one of the same UID or is added, so
//   an entry replayed over a queue file that already holds it changes nothing twice. Its
//   "Folders" list is whole: of My Downloads and the user folders, the record ends in those
//   its last entry names and no other, so a record that only changed folders is journaled
//   as it is;
// - a full save first turns the journal into "Truvane Queue.journal.folding", whose "Base"
//   entry names the queue file it applies over (device, inode, size, time); it is written
//   first and last, so that neither a cut end nor damage elsewhere hides it (a folding file
//   of the last release has it last only; the last one read counts). Appends after that go
//   to a new journal. Once the new queue file is in place the folding file
//   is removed. A start that finds the folding file while the queue file is still the one
//   it names replays it; when the queue file was replaced (a kill between the two steps)
//   it is already in, and is removed. A save that failed leaves it, and the next save
//   adds the new journal to it.
//
// - damage found in a journal is kept aside whole ("Truvane Queue.journal.damaged") and
//   the journal rewritten with its good entries, once, said in the transfer log with how
//   many downloads it cost; whatever stands in a journal's place that is no file (a folder,
//   a FIFO, a link) is moved aside and said, never followed. That bookkeeping is the
//   uploads journal's too (util/storage/journal_keeping.h).
//
// Appending, folding and replaying live here; queue_file.cpp decides when. Read at
// start-up, before anything uses the queue. Main thread only, except that a save on the
// worker removes the folding file it took in.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/queue/record/download_queue_element.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/util/storage/file_identity.h"
#include "app/util/storage/framed_journal.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"
#include "platform/values/value.h"

namespace queue {

inline constexpr const char kQueueJournalName[] = "Truvane Queue.journal";
inline constexpr const char kQueueJournalFoldingName[] = "Truvane Queue.journal.folding";

// A journal longer than this is not read (a queue file's own bound, twice over: what one
// autosave interval can add).
inline constexpr std::size_t kMaxQueueJournalSize = std::size_t{512} << 20;

extern const util::FrameFormat kQueueJournalFormat;

// What one append carries.
struct JournalChanges {
  struct Record {
    std::string text;  // the record's dictionary as the queue file's "Elements" hold it
    std::vector<ViewID> folders;
  };
  // A record whose place alone moved: from where the disk has it, to where it is now.
  struct Move {
    DownloadUID uid = 0;
    std::int32_t from = 0;
    std::int32_t to = 0;
  };
  std::vector<Record> records;
  std::vector<Move> positions;
  std::vector<Move> historyPositions;
  std::vector<DownloadUID> removed;
  bool empty() const {
    return records.empty() && positions.empty() && historyPositions.empty() && removed.empty();
  }
};

// One whole entry, header and content.
std::string EncodeJournalEntry(const JournalChanges& changes);
// The header put before an entry's content (an XML property list).
std::string FrameJournalEntry(std::string_view content);
std::string EncodeJournalBase(const util::FileIdentity& identity);

struct ParsedJournal {
  std::vector<values::Value> entries;      // the changes' dictionaries, in order
  std::optional<util::FileIdentity> base;  // the last one
  std::size_t validLength = 0;             // bytes up to the end of the last good entry
  bool damaged = false;                    // bytes that are no whole good entry, anywhere
  util::FrameScan scan;
  std::vector<util::ByteRange> changes;  // the frames of `entries` (those that name no queue file)
};
// Never trusts a length or a content: an entry that does not fit, sum or parse is left out
// and reading goes on at the next whole entry.
ParsedJournal ParseQueueJournal(std::span<const std::uint8_t> bytes);

// A journal file read entry by entry; an absent file reads as empty. Whatever stands in its
// place that is no regular file (a folder, a FIFO, a link) is notAFileErr, never followed.
struct JournalFile {
  bool exists = false;
  ParsedJournal parsed;
  files::Status status;  // of the reading, when the file exists
};
JournalFile ReadJournalFile(const files::FileRef& file);

// Appends `entry` at `at` (the end of the good entries) and flushes it to the disk before
// returning; on failure the file is cut back to `at`. A journal made anew is flushed into
// its folder too.
files::Status AppendToJournal(const files::FileRef& file, std::uint64_t at, std::string_view entry);

// Of the downloads a damaged journal held, how many its damaged bytes took (as far as
// their records can still be told apart there).
std::size_t CountDamagedRecords(const files::FileRef& file, const ParsedJournal& parsed);

// ---- Appending, folding and replaying, beside a queue file ----

files::FileRef QueueJournalRef(const files::FileRef& queueFile);
files::FileRef QueueJournalFoldingRef(const files::FileRef& queueFile);

// Where the next entry goes; none when the journal cannot be used (it is then not written
// to, rather than written over), which the transfer log is told once.
std::optional<std::uint64_t> JournalEnd(const files::FileRef& queueFile);
// Appends the changes at `at` (JournalEnd's answer) and flushes them; false, said in the
// transfer log, when they could not be written.
bool AppendJournalChanges(const files::FileRef& queueFile, std::uint64_t at, const JournalChanges& changes);
// Appends what changed since the saved texts were last made (record_texts.h) to the journal
// and flushes it; the queue stays marked changed, so the next autosave writes the file and
// takes the journal in. False when the changes could not be journaled (they are then still
// to be saved, and the texts are made for the whole file to follow).
bool JournalQueueChanges(const files::FileRef& queueFile);
// Before a full save, while no save runs: the journal's entries go into the folding file
// (with those a failed save left there). True when the save, once its file is in place, has
// taken in everything journaled.
bool FoldJournal(const files::FileRef& queueFile);

// What the journals said about folders: the folders that list each replayed record.
using JournaledFolders = std::map<DownloadUID, std::vector<ViewID>>;
using RecordMaker = std::function<WrapperRef(values::Value&&)>;
// Brings in, over the records read from the queue file (`identity`: as it was before the
// load touched anything), what the journals kept since it was written. True when anything
// was replayed.
bool ReplayJournals(const files::FileRef& queueFile, const util::FileIdentity& identity,
                    std::vector<WrapperRef>& records, JournaledFolders& folders, const RecordMaker& make);
// Each replayed record is listed by exactly the folders its last entry named (of those that
// keep items).
void RestoreJournaledFolders(const JournaledFolders& folders);

}  // namespace queue
