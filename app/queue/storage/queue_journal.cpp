#include "app/queue/storage/queue_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "app/engine/log/transfer_log.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/record/record_texts.h"
#include "app/util/storage/framed_journal.h"
#include "app/util/storage/journal_keeping.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"

namespace queue {

const util::FrameFormat kQueueJournalFormat{{'T', 'Q', 'J', '1'},
                                            static_cast<std::uint32_t>(kMaxQueueJournalSize)};

std::string FrameJournalEntry(std::string_view content) {
  return util::FrameEntry(kQueueJournalFormat, content);
}

namespace {

constexpr const char* kShiftsKey = "Shifts";
constexpr const char* kPositionsKey = "Positions";
constexpr const char* kHistoryShiftsKey = "History Shifts";
constexpr const char* kHistoryPositionsKey = "History Positions";

// Which of a record's places a run of places or a pair names.
struct PlaceKind {
  const char* shiftsKey;
  const char* pairsKey;
  std::int32_t DownloadQueueElement::*field;
  bool (*holds)(const DownloadQueueWrapper& record);  // whether the record has such a place
};

const PlaceKind kQueuePlaces{kShiftsKey, kPositionsKey, &DownloadQueueElement::queuePosition,
                             [](const DownloadQueueWrapper& r) { return r.status() == kStatusQueued; }};
const PlaceKind kHistoryPlaces{
    kHistoryShiftsKey, kHistoryPositionsKey, &DownloadQueueElement::historyPosition,
    [](const DownloadQueueWrapper& r) { return r.element().historyPosition >= 1; }};

void AppendIntegers(std::string& out, const char* key, const std::vector<std::int64_t>& numbers) {
  out += "\t<key>";
  out += key;
  out += "</key>\n\t<array>\n";
  for (const std::int64_t n : numbers) {
    out += "\t\t<integer>";
    out += std::to_string(n);
    out += "</integer>\n";
  }
  out += "\t</array>\n";
}

std::optional<util::FileIdentity> BaseOf(const values::Value& entry) {
  const values::Value* base = nullptr;
  if (entry.GetDictionary("Base", base) != values::Lookup::kOk) return std::nullopt;
  return util::FileIdentityFromValue(*base);
}

// Takes one entry whose frame holds: false when its content is not a journal's dictionary.
bool TakeEntry(std::span<const std::uint8_t> content, ParsedJournal& parsed) {
  auto value = values::ReadPropertyList(content);
  if (!value.ok() || !value->IsDictionary()) return false;
  if (auto base = BaseOf(*value)) {
    parsed.base = base;
  } else {
    parsed.entries.push_back(std::move(*value));
  }
  return true;
}

std::int64_t MovedBy(const JournalChanges::Move& move) {
  return std::int64_t{move.to} - move.from;
}

// Runs of places moved alike, each as [first, last, by]; the other moves as [UID, place].
void SplitMoves(std::vector<JournalChanges::Move> moves, std::vector<std::int64_t>& shifts,
                std::vector<std::int64_t>& pairs) {
  std::sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) {
    return std::pair(MovedBy(a), a.from) < std::pair(MovedBy(b), b.from);
  });
  for (std::size_t first = 0; first < moves.size();) {
    std::size_t last = first;
    while (last + 1 < moves.size() && MovedBy(moves[last + 1]) == MovedBy(moves[first]) &&
           std::int64_t{moves[last + 1].from} == std::int64_t{moves[last].from} + 1)
      ++last;
    if (last > first) {
      shifts.insert(shifts.end(), {moves[first].from, moves[last].from, MovedBy(moves[first])});
    } else {
      pairs.insert(pairs.end(), {static_cast<std::int64_t>(moves[first].uid), moves[first].to});
    }
    first = last + 1;
  }
}

}  // namespace

std::string EncodeJournalEntry(const JournalChanges& changes) {
  std::string content(values::XmlPropertyListHeader());
  content += "<dict>\n";
  if (!changes.records.empty()) {
    content += "\t<key>Records</key>\n\t<array>\n";
    for (const auto& record : changes.records) content += record.text;
    content += "\t</array>\n\t<key>Folders</key>\n\t<array>\n";
    for (const auto& record : changes.records) {
      content += "\t\t<array>\n";
      for (const ViewID folder : record.folders) {
        content += "\t\t\t<integer>";
        content += std::to_string(folder);
        content += "</integer>\n";
      }
      content += "\t\t</array>\n";
    }
    content += "\t</array>\n";
  }
  const auto appendMoves = [&](const std::vector<JournalChanges::Move>& moves, const char* shiftsKey,
                               const char* pairsKey) {
    if (moves.empty()) return;
    std::vector<std::int64_t> shifts, pairs;
    SplitMoves(moves, shifts, pairs);
    if (!shifts.empty()) AppendIntegers(content, shiftsKey, shifts);
    if (!pairs.empty()) AppendIntegers(content, pairsKey, pairs);
  };
  appendMoves(changes.positions, kShiftsKey, kPositionsKey);
  appendMoves(changes.historyPositions, kHistoryShiftsKey, kHistoryPositionsKey);
  if (!changes.removed.empty()) {
    AppendIntegers(content, "Removed",
                   std::vector<std::int64_t>(changes.removed.begin(), changes.removed.end()));
  }
  content += "</dict>\n";
  content += values::XmlPropertyListFooter();
  return FrameJournalEntry(content);
}

std::string EncodeJournalBase(const util::FileIdentity& identity) {
  // Written by the helper every journal writes its base with; a value it refuses (none
  // here) would leave the entry without its base, which a load takes as no base at all.
  std::string content(values::XmlPropertyListHeader());
  std::string error;
  values::AppendXmlPropertyListValue(
      values::Value(values::Dictionary{{"Base", util::FileIdentityValue(identity)}}), 0, content, error);
  content += values::XmlPropertyListFooter();
  return FrameJournalEntry(content);
}

ParsedJournal ParseQueueJournal(std::span<const std::uint8_t> bytes) {
  ParsedJournal parsed;
  parsed.scan = util::ScanFrames(bytes, kQueueJournalFormat, [&](const util::ByteRange& frame, auto content) {
    const std::size_t before = parsed.entries.size();
    if (!TakeEntry(content, parsed)) return false;
    if (parsed.entries.size() > before) parsed.changes.push_back(frame);
    return true;
  });
  parsed.validLength = parsed.scan.end;
  parsed.damaged = parsed.scan.Damaged();
  return parsed;
}

JournalFile ReadJournalFile(const files::FileRef& file) {
  JournalFile journal;
  util::FramedFile framed =
      util::ScanFramedFile(file, kQueueJournalFormat, [&](const util::ByteRange& frame, auto content) {
        const std::size_t before = journal.parsed.entries.size();
        if (!TakeEntry(content, journal.parsed)) return false;
        if (journal.parsed.entries.size() > before) journal.parsed.changes.push_back(frame);
        return true;
      });
  journal.exists = framed.exists;
  journal.status = framed.status;
  journal.parsed.scan = std::move(framed.scan);
  journal.parsed.validLength = journal.parsed.scan.end;
  journal.parsed.damaged = journal.parsed.scan.Damaged();
  return journal;
}

files::Status AppendToJournal(const files::FileRef& file, std::uint64_t at, std::string_view entry) {
  return util::AppendFrame(file, at, entry);
}

std::size_t CountDamagedRecords(const files::FileRef& file, const ParsedJournal& parsed) {
  // Every record's dictionary holds its UID, and nothing else of an entry does.
  return util::CountLostRecords(file, parsed.scan, kQueueJournalFormat, "<key>UID</key>");
}

namespace {

// Where the current journal ends, what cannot be used said once, damage kept aside
// (main thread).
util::JournalKeeper& Keeper() {
  static util::JournalKeeper keeper(
      kQueueJournalFormat,
      {"queue journal", "download", "downloads", "<key>UID</key>", "the queue file is written whole"},
      [](const std::string& text) { engine::LogMessageToGlobalLog(true, "%@", {text}); });
  return keeper;
}

// Takes each good entry of a journal into `parsed`; false for a content that is no journal's.
util::FrameVisitor EntriesInto(ParsedJournal& parsed) {
  return [&parsed](const util::ByteRange& frame, std::span<const std::uint8_t> content) {
    const std::size_t before = parsed.entries.size();
    if (!TakeEntry(content, parsed)) return false;
    if (parsed.entries.size() > before) parsed.changes.push_back(frame);
    return true;
  };
}

struct Shift {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t by = 0;
};

// The runs of places an entry moved, in order of place; a triple that is no run of places
// within a queue position's range is left out, and of runs that overlap the first counts.
std::vector<Shift> ShiftsOf(const values::Value& entry, const char* key) {
  std::vector<Shift> shifts;
  const values::Array* list = nullptr;
  if (entry.GetArray(key, list) != values::Lookup::kOk) return shifts;
  constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i + 2 < list->size(); i += 3) {
    const values::Number* first = (*list)[i].AsNumber();
    const values::Number* last = (*list)[i + 1].AsNumber();
    const values::Number* by = (*list)[i + 2].AsNumber();
    if (first == nullptr || last == nullptr || by == nullptr) continue;
    const Shift shift{first->AsInt64(), last->AsInt64(), by->AsInt64()};
    // Checked in this order so that no sum can overflow.
    if (shift.first > shift.last || shift.first < kLow || shift.last > kHigh || shift.by < kLow ||
        shift.by > kHigh || shift.first + shift.by < kLow || shift.last + shift.by > kHigh)
      continue;
    shifts.push_back(shift);
  }
  std::stable_sort(shifts.begin(), shifts.end(),
                   [](const Shift& a, const Shift& b) { return a.first < b.first; });
  std::vector<Shift> disjoint;
  for (const Shift& shift : shifts) {
    if (disjoint.empty() || shift.first > disjoint.back().last) disjoint.push_back(shift);
  }
  return disjoint;
}

// Moves the records at each run of places (Queued ones for the queue's, those in the
// history for the history's), other than those the entry wrote whole (their records hold
// their places already), each by its run's amount, all from the places they had before
// the entry; then the places named one by one.
void ReplayPlaces(const values::Value& entry, const PlaceKind& kind, const std::vector<WrapperRef>& records,
                  const std::map<DownloadUID, std::size_t>& index, const std::set<DownloadUID>& written) {
  const std::vector<Shift> shifts = ShiftsOf(entry, kind.shiftsKey);
  if (!shifts.empty()) {
    for (const auto& [uid, at] : index) {
      const WrapperRef& record = records[at];
      if (!record || !kind.holds(*record) || written.count(uid) != 0) continue;
      const std::int64_t place = std::as_const(*record).element().*kind.field;
      auto after = std::upper_bound(shifts.begin(), shifts.end(), place,
                                    [](std::int64_t p, const Shift& s) { return p < s.first; });
      if (after == shifts.begin() || place > std::prev(after)->last) continue;
      record->element().*kind.field = static_cast<std::int32_t>(place + std::prev(after)->by);
    }
  }
  const values::Array* pairs = nullptr;
  if (entry.GetArray(kind.pairsKey, pairs) == values::Lookup::kOk) {
    for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
      const values::Number* uid = (*pairs)[i].AsNumber();
      const values::Number* position = (*pairs)[i + 1].AsNumber();
      if (uid == nullptr || position == nullptr) continue;
      auto at = index.find(static_cast<DownloadUID>(uid->AsInt64()));
      if (at != index.end() && records[at->second])
        records[at->second]->element().*kind.field = position->AsInt32();
    }
  }
}

// Applies one journal entry to the records read from the queue file, by UID.
void ReplayEntry(const values::Value& entry, std::vector<WrapperRef>& records,
                 std::map<DownloadUID, std::size_t>& index, JournaledFolders& folders,
                 const RecordMaker& make) {
  const values::Array* added = nullptr;
  const values::Array* lists = nullptr;
  std::set<DownloadUID> written;
  if (entry.GetArray("Records", added) == values::Lookup::kOk) {
    entry.GetArray("Folders", lists);
    for (std::size_t i = 0; i < added->size(); ++i) {
      if (!(*added)[i].IsDictionary()) continue;
      WrapperRef wrapper = make(values::Value((*added)[i]));
      const DownloadUID uid = wrapper->uid();
      written.insert(uid);
      auto [at, fresh] = index.emplace(uid, records.size());
      if (fresh) {
        records.push_back(std::move(wrapper));
      } else {
        records[at->second] = std::move(wrapper);
      }
      // A record without its list of folders leaves them as the file has them.
      if (lists == nullptr || i >= lists->size() || (*lists)[i].AsArray() == nullptr) {
        folders.erase(uid);
        continue;
      }
      std::vector<ViewID>& listed = folders[uid];
      listed.clear();
      for (const values::Value& id : *(*lists)[i].AsArray()) {
        if (const values::Number* n = id.AsNumber()) listed.push_back(static_cast<ViewID>(n->AsInt64()));
      }
    }
  }
  ReplayPlaces(entry, kQueuePlaces, records, index, written);
  ReplayPlaces(entry, kHistoryPlaces, records, index, written);
  const values::Array* removed = nullptr;
  if (entry.GetArray("Removed", removed) == values::Lookup::kOk) {
    for (const values::Value& id : *removed) {
      const values::Number* n = id.AsNumber();
      if (n == nullptr) continue;
      auto at = index.find(static_cast<DownloadUID>(n->AsInt64()));
      if (at == index.end()) continue;
      records[at->second].reset();
      folders.erase(at->first);
      index.erase(at);
    }
  }
}

// Reads one journal for a load: its good entries, its damage kept aside and said, and
// whatever stands in its place that is no file set aside and said. None when it cannot be
// read.
std::optional<ParsedJournal> ReadJournalForLoad(const files::FileRef& file, bool& appendable) {
  ParsedJournal parsed;
  const util::JournalKeeper::Read read = Keeper().ReadForLoad(file, EntriesInto(parsed));
  appendable = read.appendable;
  if (!read.readable) return std::nullopt;
  parsed.scan = read.scan;
  parsed.damaged = read.scan.Damaged();
  parsed.validLength = static_cast<std::size_t>(read.end);
  return parsed;
}

}  // namespace

files::FileRef QueueJournalRef(const files::FileRef& queueFile) {
  return queueFile.Parent().Child(kQueueJournalName);
}

files::FileRef QueueJournalFoldingRef(const files::FileRef& queueFile) {
  return queueFile.Parent().Child(kQueueJournalFoldingName);
}

// Where the next entry goes; none when the journal cannot be used (it is then not written
// to, rather than written over), which is said once.
std::optional<std::uint64_t> JournalEnd(const files::FileRef& queueFile) {
  ParsedJournal judged;
  return Keeper().End(QueueJournalRef(queueFile), EntriesInto(judged));
}

// Before a full save, on the main thread while no save runs: the journal's entries go into
// the folding file (with those a failed save left there), between two entries that name the
// queue file as it is now. True when the save, once its file is in place, has taken in
// everything journaled.
bool FoldJournal(const files::FileRef& queueFile) {
  const files::FileRef journal = QueueJournalRef(queueFile);
  const files::FileRef folding = QueueJournalFoldingRef(queueFile);
  Keeper().SetEnd(std::nullopt);
  const JournalFile f = ReadJournalFile(folding);
  const JournalFile j = ReadJournalFile(journal);
  if (!f.status.ok() || !j.status.ok()) return false;
  // Damage found now is kept before the entries around it are copied out.
  if (f.parsed.damaged && !Keeper().KeepDamage(folding, f.parsed.scan)) return false;
  if (j.parsed.damaged && !Keeper().KeepDamage(journal, j.parsed.scan)) return false;
  if (j.parsed.changes.empty() && !f.exists) {
    if (j.exists) ::unlink(journal.Path().c_str());
    Keeper().SetEnd(0);
    return true;
  }
  const util::FileIdentity identity = util::IdentifyFile(queueFile);
  const std::string base = EncodeJournalBase(identity);
  std::vector<util::FramedPiece> pieces{{base, nullptr, {}}};
  for (const util::ByteRange& entry : f.parsed.changes) pieces.push_back({{}, &folding, entry});
  for (const util::ByteRange& entry : j.parsed.changes) pieces.push_back({{}, &journal, entry});
  pieces.push_back({base, nullptr, {}});
  if (!util::WriteFramedFile(folding, pieces).ok()) return false;
  // Left by a kill, its entries are in the folding file too and replay the same twice.
  if (j.exists) ::unlink(journal.Path().c_str());
  Keeper().SetEnd(0);
  return true;
}

bool AppendJournalChanges(const files::FileRef& queueFile, std::uint64_t at, const JournalChanges& changes) {
  return Keeper().Append(QueueJournalRef(queueFile), at, EncodeJournalEntry(changes)).ok();
}

// Brings in what the journals kept since the queue file was written: the folding one
// when the queue file is still the one it applies over, then the current one. True when
// anything was replayed.
bool ReplayJournals(const files::FileRef& queueFile, const util::FileIdentity& identity,
                    std::vector<WrapperRef>& records, JournaledFolders& folders, const RecordMaker& make) {
  bool foldingWritable = false, appendable = false;
  const std::optional<ParsedJournal> folding =
      ReadJournalForLoad(QueueJournalFoldingRef(queueFile), foldingWritable);
  const std::optional<ParsedJournal> current = ReadJournalForLoad(QueueJournalRef(queueFile), appendable);
  // Unread, its length stays unknown, and nothing is appended to it blindly.
  Keeper().SetEnd(current && appendable ? std::optional<std::uint64_t>(current->validLength) : std::nullopt);
  const bool foldingApplies = folding && folding->base && *folding->base == identity;
  if (folding && folding->base && !foldingApplies) {
    // Over another queue file, it was taken in by the save that replaced it.
    ::unlink(QueueJournalFoldingRef(queueFile).Path().c_str());
  } else if (folding && !folding->base && !folding->entries.empty()) {
    // Which queue file it belongs to can no longer be read: replayed over one that already
    // holds it, it could bring back what was removed since. It is kept for a person to
    // look at, and not replayed.
    auto aside = files::SetAside(QueueJournalFoldingRef(queueFile), ".unreadable");
    engine::LogMessageToGlobalLog(true, "%@",
                                  {"The queue journal \"" + QueueJournalFoldingRef(queueFile).Path() +
                                   "\" no longer says which queue file it belongs to; its " +
                                   std::to_string(folding->entries.size()) + " entries were not replayed" +
                                   (aside.ok() ? " and it was kept as \"" + aside->Path() + "\"." : ".")});
  }
  std::vector<const values::Value*> entries;
  if (foldingApplies) {
    for (const values::Value& entry : folding->entries) entries.push_back(&entry);
  }
  if (current) {
    for (const values::Value& entry : current->entries) entries.push_back(&entry);
  }
  if (entries.empty()) return false;
  std::map<DownloadUID, std::size_t> index;
  for (std::size_t i = 0; i < records.size(); ++i) index.emplace(records[i]->uid(), i);
  for (const values::Value* entry : entries) ReplayEntry(*entry, records, index, folders, make);
  records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
  return true;
}

// Each replayed record is listed by exactly the folders its last entry named, of those that
// keep items: a record taken out of one since the file was written leaves it.
void RestoreJournaledFolders(const JournaledFolders& folders) {
  std::lock_guard foldersLock(gFoldersLock);
  for (const auto& [uid, ids] : folders) {
    WrapperRef wrapper = LookUpDownloadWrapper(uid);
    if (!wrapper) continue;
    for (const auto& [id, folder] : gFolders) {
      if ((id != kMyDownloadsViewID && !IsUserFolderID(id)) || !folder) continue;
      std::lock_guard itemsLock(folder->itemsLock());
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
        folder->items().emplace(uid, wrapper);
        wrapper->element().foldersContainedIn.insert(id);
      } else {
        folder->items().erase(uid);
        wrapper->element().foldersContainedIn.erase(id);
      }
    }
  }
}

bool JournalQueueChanges(const files::FileRef& queueFile) {
  const std::optional<std::uint64_t> at = JournalEnd(queueFile);
  if (!at) return false;
  TextChanges noted;
  std::string error;
  MakeChangedTexts(PendingOmissions(), error, &noted);
  // A record the writer refused, or a change of every text: the whole file, which says why.
  if (!error.empty() || noted.everything) return false;

  JournalChanges changes;
  std::sort(noted.refreshed.begin(), noted.refreshed.end());
  noted.refreshed.erase(std::unique(noted.refreshed.begin(), noted.refreshed.end()), noted.refreshed.end());
  RecordTextStore& store = SavedRecordTexts();
  auto madeAnew = [&](DownloadUID key) {
    return std::binary_search(noted.refreshed.begin(), noted.refreshed.end(), key);
  };
  // A record that only changed folders goes with its kept text: the journal says which
  // folders list each record it holds.
  std::vector<DownloadUID> keys = noted.refreshed;
  for (const DownloadUID key : noted.relisted)
    if (!madeAnew(key)) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const DownloadUID key : keys) {
    auto it = gQueueItems.find(key);
    if (it == gQueueItems.end()) continue;
    const RecordTextStore::Entry* entry = store.Find(key, 0);
    // Kept texts are keyed by the UID a record was saved under; one the store cannot find
    // here goes in the whole file.
    if (entry == nullptr || entry->owner != it->second.get()) return false;
    const std::set<ViewID>& folders = it->second->element().foldersContainedIn;
    changes.records.push_back({KeptRecordText(*entry), std::vector<ViewID>(folders.begin(), folders.end())});
  }
  // From the first place each record had to the last.
  const auto netMoves = [&](const std::vector<TextChanges::Move>& moves,
                            std::vector<JournalChanges::Move>& into) {
    std::map<DownloadUID, JournalChanges::Move> moved;
    for (const TextChanges::Move& move : moves) {
      if (madeAnew(move.uid)) continue;
      moved.try_emplace(move.uid, JournalChanges::Move{move.uid, move.from, move.to}).first->second.to =
          move.to;
    }
    for (const auto& [key, move] : moved) {
      if (move.from != move.to) into.push_back(move);
    }
  };
  netMoves(noted.positions, changes.positions);
  netMoves(noted.historyPositions, changes.historyPositions);
  for (const DownloadUID key : noted.removed) {
    if (gQueueItems.find(key) == gQueueItems.end()) changes.removed.push_back(key);
  }
  // The texts are made: when the journal fails, the whole file follows from them.
  return changes.empty() || AppendJournalChanges(queueFile, *at, changes);
}

}  // namespace queue
