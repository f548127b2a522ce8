#include "app/queue/storage/queue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/engine/log/transfer_log.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/queue_element_record.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/record/record_text_store.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/background_save.h"
#include "app/queue/storage/folder_record.h"
#include "app/queue/storage/queue_file_internal.h"
#include "app/queue/storage/queue_journal.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/storage/framed_journal.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"
#include "platform/values/plist/plist_xml_stream.h"

namespace queue {

using queue_file_internal::KeepSnapshotList;
using queue_file_internal::KindOfQueueText;
using queue_file_internal::LoadedQueue;
using queue_file_internal::NoteSaveOutcome;
using queue_file_internal::QueueFileKind;
using queue_file_internal::QueueFileRead;
using queue_file_internal::QueueSnapshot;
using queue_file_internal::ReadQueueText;
using queue_file_internal::ReadWholeQueueFile;
using queue_file_internal::SaveOutcome;
using queue_file_internal::SaveSnapshot;
using queue_file_internal::TakeSnapshot;
using queue_file_internal::TellSaveFailure;

namespace {

bool gSaveBlocked = false;

void ReportOpenFailure(int number) {
  ReportQueueFailure("Couldn't open the queue file. Error " + std::to_string(number) + ".");
}

// What precedes the digits of a record's own "queue position" and "history position" in
// its text: its keys are three tabs deep, right after a line's start (nested keys are
// deeper, and text values cannot hold "<").
constexpr std::string_view kPositionLead = "\n\t\t\t<key>queue position</key>\n\t\t\t<integer>";
constexpr std::string_view kHistoryPositionLead = "\n\t\t\t<key>history position</key>\n\t\t\t<integer>";

// Bytes are written out in pieces of about this size, so a save never holds the whole
// file's text twice.
constexpr std::size_t kWriteChunk = 1 << 20;
constexpr std::size_t kReadChunk = 1 << 20;

// How the transfer log names a download of the file: by its name when that can be shown.
std::string DownloadDescription(const values::Value& record) {
  std::string name;
  if (record.GetString("Filename", name) == values::Lookup::kOk) {
    values::Value copy(name);
    if (values::RemoveValuesXmlCannotHold(copy).empty()) return "The download \"" + name + "\"";
  }
  std::int64_t uid = 0;
  record.GetInt64("UID", uid);
  return "The download " + std::to_string(uid);
}

// Takes out of one record what the queue file cannot hold (a control character that got
// in, text that is not UTF-8), so that one bad record never stops the queue from being
// saved; the outcome lists what was left out, for the transfer log.
template <class Owner, class Sink>
void RemoveWhatCannotBeSaved(values::Value& record, const Owner& owner, Sink& outcome) {
  std::vector<std::string> removed = values::RemoveValuesXmlCannotHold(record);
  if (removed.empty()) return;
  // Named only when something is left out: naming costs more than the check.
  const std::string name = owner();
  for (std::string& path : removed) outcome.omissions.emplace_back(name, std::move(path));
}

// The file's bytes as pieces, in order: what is written, and what reading it back must give.
struct FileText {
  std::string head;
  const RecordTextStore::Snapshot* elements = nullptr;
  std::string tail;

  template <class Fn>
  bool ForEachPiece(const Fn& fn) const {
    return fn(std::string_view(head)) && elements->ForEachPiece(fn) && fn(std::string_view(tail));
  }
};

// Lays the snapshot out as one XML property list {"Elements": [...], "Folders": [...]},
// the same bytes WritePropertyList gives for it.
SaveOutcome LayOut(QueueSnapshot& snapshot, FileText& file) {
  SaveOutcome outcome;
  outcome.omissions = std::move(snapshot.omissions);
  if (!snapshot.error.empty()) {
    outcome.error = std::move(snapshot.error);
    outcome.status = files::Status(files::paramErr);
    return outcome;
  }
  file.head = values::XmlPropertyListHeader();
  file.head += "<dict>\n\t<key>Elements</key>\n";
  file.head += snapshot.elements.entries.empty() ? "\t<array/>\n" : "\t<array>\n";
  file.elements = &snapshot.elements;
  if (!snapshot.elements.entries.empty()) file.tail += "\t</array>\n";
  file.tail += "\t<key>Folders</key>\n";
  if (snapshot.folders.empty()) {
    file.tail += "\t<array/>\n";
  } else {
    file.tail += "\t<array>\n";
    for (std::size_t i = 0; i < snapshot.folders.size(); ++i) {
      if (i < snapshot.folderItems.size() && snapshot.folderItems[i]) {
        values::Array items;
        items.reserve(snapshot.folderItems[i]->size());
        for (const DownloadUID uid : *snapshot.folderItems[i]) items.push_back(values::Number::Int64(uid));
        snapshot.folders[i].Put("items", std::move(items));
      }
      RemoveWhatCannotBeSaved(
          snapshot.folders[i],
          [&] {
            return "The folder " + std::to_string(i < snapshot.folderIDs.size() ? snapshot.folderIDs[i] : 0);
          },
          outcome);
      if (!values::AppendXmlPropertyListValue(snapshot.folders[i], 2, file.tail, outcome.error)) {
        outcome.status = files::Status(files::paramErr);
        return outcome;
      }
    }
    file.tail += "\t</array>\n";
  }
  file.tail += "</dict>\n";
  file.tail += values::XmlPropertyListFooter();
  return outcome;
}

files::Status WriteFileText(const files::FileHandle& handle, const FileText& file) {
  std::string out;
  out.reserve(kWriteChunk + kWriteChunk / 4);
  std::uint64_t offset = 0;
  files::Status status;
  auto flush = [&] {
    status = handle.WriteAt(offset, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    offset += out.size();
    out.clear();
    return status.ok();
  };
  if (!file.ForEachPiece([&](std::string_view piece) {
        out += piece;
        return out.size() < kWriteChunk || flush();
      })) {
    return status;
  }
  flush();
  return status;
}

// Reads the file back as the next start will find it, a piece at a time: it must hold
// exactly the bytes written. (The writer takes only what it can write back as XML, so
// the same bytes are a file the next start reads.)
files::Status CheckWritten(const files::FileRef& path, const FileText& file) {
  auto handle = files::FileHandle::Open(path, files::kOpenRead);
  if (!handle.ok()) return handle.status();
  std::vector<std::uint8_t> buffer(kReadChunk);
  std::uint64_t offset = 0;
  std::size_t have = 0, used = 0;  // of `buffer`
  files::Status status;
  bool same = file.ForEachPiece([&](std::string_view piece) {
    while (!piece.empty()) {
      if (used == have) {
        auto n = handle->ReadAt(offset, buffer);
        if (!n.ok()) {
          status = n.status();
          return false;
        }
        if (*n == 0) return false;
        offset += *n;
        have = *n;
        used = 0;
      }
      const std::size_t take = std::min(piece.size(), have - used);
      if (std::memcmp(buffer.data() + used, piece.data(), take) != 0) return false;
      used += take;
      piece.remove_prefix(take);
    }
    return true;
  });
  if (same && used == have) {
    // Nothing may follow.
    auto n = handle->ReadAt(offset, buffer);
    if (!n.ok()) return n.status();
    same = *n == 0;
  }
  if (!status.ok()) return status;
  return same ? files::Status() : files::Status(files::ioErr);
}

}  // namespace

SaveOutcome queue_file_internal::SaveSnapshot(const files::FileRef& file, QueueSnapshot& snapshot,
                                              bool folded) {
  FileText text;
  SaveOutcome outcome = LayOut(snapshot, text);
  if (!outcome.status.ok()) return outcome;
  const files::ReplaceOutcome replaced = files::ReplaceFile(
      file, [&](const files::FileHandle& handle) { return WriteFileText(handle, text); }, {.mode = 0600},
      [&](const files::FileRef& written) { return CheckWritten(written, text); });
  outcome.status = replaced.status;
  if (!replaced.ok()) outcome.failure = replaced.Describe(file) + ".";
  // Left behind (a kill, a refused removal), it names the queue file it applied over, which
  // is gone now: a start leaves it out.
  if (replaced.ok() && folded) ::unlink(QueueJournalFoldingRef(file).Path().c_str());
  return outcome;
}

namespace {

// What was already reported as left out of the saved queue, so that each save does not
// report it again.
std::set<std::string>& ReportedOmissions() {
  static std::set<std::string> reported;
  return reported;
}

// Moves a file that cannot be read out of the way; false when it stays where it is.
bool MoveAside(const files::FileRef& file) {
  const auto aside = files::SetAside(file, ".unreadable");
  if (!aside.ok()) return false;
  engine::LogMessageToGlobalLog(
      true, "%@", {"The queue file could not be read. It was kept as \"" + aside->Path() + "\"."});
  return true;
}

void GiveUnreadableFileUp(const files::FileRef& file) {
  if (!MoveAside(file)) {
    gSaveBlocked = true;
    ReportQueueFailure(
        "The queue file \"" + file.Path() +
        "\" could not be read or moved aside. The queue will not be saved until it is removed.");
  }
}

WrapperRef RecordFromDictionary(values::Value&& dict, RecordLoadState& state) {
  WrapperRef wrapper = DownloadQueueElementCreateFromDictionary(std::move(dict), state);
  DownloadQueueElement& e = wrapper->element();
  e.transferLog = {};
  e.inUse = false;
  return wrapper;
}

// Files the records of a load into the queue tables, in file order. Returns the UIDs of
// those the file said were running.
std::vector<DownloadUID> FileRecords(std::vector<WrapperRef>& records) {
  std::vector<DownloadUID> wereRunning;
  std::lock_guard lock(gQueueItemsLock);
  // A UID names one download everywhere (scripts, peers, folders): the first record with a
  // UID keeps it. A later record the same as it is the same download written twice, and is
  // left out; a different one gets a new UID rather than replace the first.
  std::vector<WrapperRef> repeats;
  std::size_t twice = 0;
  for (auto& w : records) {
    auto [at, fresh] = gQueueItems.emplace(w->uid(), w);
    if (fresh) continue;
    if (DownloadQueueElementCopyDictionary(std::as_const(*at->second).element()) ==
        DownloadQueueElementCopyDictionary(std::as_const(*w).element())) {
      w.reset();
      ++twice;
    } else {
      repeats.push_back(w);
    }
  }
  if (twice > 0) {
    records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
    engine::LogMessageToGlobalLog(
        true, "%@",
        {"The queue file held " + std::to_string(twice) + (twice == 1 ? " download" : " downloads") +
         " written twice; each was read once."});
    MarkQueueFileStale();
  }
  for (const auto& w : repeats) {
    w->element().uid = NewDownloadUID();
    gQueueItems.emplace(w->uid(), w);
    MarkQueueFileStale();
  }
  gQueueItems.clear();

  std::int32_t running = 0;
  for (const auto& w : records) running += (w->status() & kRunningMask) != 0;
  std::int32_t position = 1;
  for (const auto& w : records) {
    DownloadQueueElement& e = w->element();
    bool inOrder = false;
    if (e.status & kRunningMask) {
      wereRunning.push_back(e.uid);
      e.status = kStatusQueued;
      e.queuePosition = position++;
      inOrder = true;
    } else if (e.status == kStatusQueued) {
      e.queuePosition += running;
      inOrder = true;
    } else if (e.status == kStatusScheduled) {
      if (e.scheduleTime > 0.0) {
        InsertScheduledItemSorted(w);
      } else {
        e.status = kStatusOnHold;
      }
    }
    if (inOrder) gQueueOrder.push_back(e.uid);
    gQueueItems[e.uid] = w;
  }
  std::stable_sort(gQueueOrder.begin(), gQueueOrder.end(), [](DownloadUID a, DownloadUID b) {
    return gQueueItems[a]->element().queuePosition < gQueueItems[b]->element().queuePosition;
  });
  gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
  RenumberQueue(0, gQueueOrder.size());
  return wereRunning;
}

}  // namespace

namespace {

// A record of the file as the save lays it out: a dictionary opened two levels in, on a line
// of its own (nothing deeper is, and a list's text holds no raw "<").
constexpr std::string_view kRecordStart = "\n\t\t<dict>\n";
constexpr std::string_view kFoldersKey = "\n\t<key>Folders</key>\n";
constexpr std::size_t kScanPiece = std::size_t{64} << 10;

// Where `needle` first stands in the file's text at or after `from` and before `to`; none
// when it does not, or the text cannot be read.
std::optional<std::uint64_t> FindInText(const queue_file_internal::ReadQueueBytes& readAt, std::uint64_t from,
                                        std::uint64_t to, std::string_view needle) {
  std::vector<std::uint8_t> buffer(kScanPiece + needle.size());
  while (from < to) {
    auto n = readAt(from, buffer);
    if (!n.ok() || *n < needle.size()) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(buffer.data()), *n);
    const std::size_t found = text.find(needle);
    if (found != std::string_view::npos) {
      return from + found < to ? std::optional<std::uint64_t>(from + found) : std::nullopt;
    }
    // A needle across the piece's end is looked for again from the next piece.
    from += *n - (needle.size() - 1);
  }
  return std::nullopt;
}

// Where line `line` (from 1) of the text starting at `base` starts; the text's end when it
// has fewer lines.
std::uint64_t LineStart(const queue_file_internal::ReadQueueBytes& readAt, std::uint64_t base,
                        std::size_t line) {
  std::vector<std::uint8_t> buffer(kScanPiece);
  std::uint64_t at = base;
  for (std::size_t ends = 1; ends < line;) {
    auto n = readAt(at, buffer);
    if (!n.ok() || *n == 0) return at;
    const auto* begin = buffer.data();
    const auto* end = begin + *n;
    const auto* p = begin;
    while (ends < line && (p = static_cast<const std::uint8_t*>(
                               std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++p;
      ++ends;
    }
    if (ends == line && p != nullptr) return at + static_cast<std::uint64_t>(p - begin);
    at += *n;
  }
  return at;
}

// The text a reader that starts again at a record of `arrayKey` is fed first: what stood
// before that record in a whole file.
std::string ResumedListHead(const std::string& arrayKey) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>" + arrayKey +
         "</key>\n\t<array>\n";
}

}  // namespace

QueueFileRead queue_file_internal::ReadQueueText(const ReadQueueBytes& readAt, std::size_t piece,
                                                 RecordLoadState& state) {
  QueueFileRead read;
  LoadedQueue loaded;
  std::string arrayKey = "Elements";  // of the last item read
  const auto take = [&](const std::string& key, values::Value&& item, std::string&) {
    arrayKey = key;
    if (key == "Elements") {
      if (item.IsDictionary()) loaded.records.push_back(RecordFromDictionary(std::move(item), state));
    } else if (key == "Folders") {
      loaded.folders.push_back(std::move(item));
    }
    return true;
  };
  auto reader = std::make_unique<values::XmlPlistStreamReader>(take);
  // Where the reader's text starts in the file, and the lines it was fed before that.
  std::uint64_t base = 0;
  std::size_t headLines = 0;
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(piece, 1));
  bool broken = false;  // nothing after the damage could be read
  for (std::uint64_t offset = 0;;) {
    auto n = readAt(offset, buffer);
    if (!n.ok()) {
      read.damaged = broken = true;
      read.error = "error " + std::to_string(n.status().code());
      break;
    }
    if (*n == 0) break;
    offset += *n;
    const bool done = reader->RootDone();
    if (!reader->Feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n))) {
      if (reader->RootDone()) {
        // Damage found before says more than what follows the list.
        if (!read.damaged) {
          read.trailing = true;
          read.error = reader->error();
        }
        break;
      }
      // Damage costs its record: reading goes on at the next whole record after the line
      // where the text went wrong (never at or before where this reader began).
      read.damaged = true;
      if (read.error.empty()) read.error = reader->error();
      const std::size_t line = reader->errorLine() > headLines ? reader->errorLine() - headLines : 1;
      const std::uint64_t from = std::max(LineStart(readAt, base, line), base + 1) - 1;
      const auto next = FindInText(readAt, from, std::numeric_limits<std::uint64_t>::max(), kRecordStart);
      const bool inFolders =
          arrayKey == "Folders" || FindInText(readAt, base, from + 1, kFoldersKey).has_value();
      if (!inFolders) ++read.lost;
      if (!next) {
        broken = true;
        break;
      }
      if (!inFolders && FindInText(readAt, from, *next + 1, kFoldersKey)) arrayKey = "Folders";
      if (inFolders) arrayKey = "Folders";
      base = *next + 1;
      const std::string head = ResumedListHead(arrayKey);
      headLines = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
      reader = std::make_unique<values::XmlPlistStreamReader>(take);
      reader->Feed(head);
      offset = base;
      continue;
    }
    // One piece past the end is looked at, to tell white space from bytes that are not.
    if (done) break;
  }
  if (!broken && !read.trailing) {
    auto root = reader->Finish();
    if (!root.ok()) {
      // Once the list has ended, what breaks off is what followed it, cut where the piece
      // looked at past the end ends: the list itself is whole.
      if (!reader->RootDone()) {
        read.damaged = true;
      } else if (!read.damaged) {
        read.trailing = true;
      }
      if (read.error.empty()) read.error = root.error();
    } else if (!root->IsDictionary()) {
      read.damaged = true;
      read.error = "its property list is no dictionary";
    }
  }
  // A list that is no queue's gives nothing to keep.
  if (!read.damaged || !loaded.records.empty() || !loaded.folders.empty()) read.loaded = std::move(loaded);
  return read;
}

QueueFileKind queue_file_internal::KindOfQueueText(std::span<const std::uint8_t> head) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  if (text.starts_with("bplist") || text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) {
    return QueueFileKind::kWhole;
  }
  std::size_t at = 0;
  if (text.starts_with("\xEF\xBB\xBF")) at = 3;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r'))
    ++at;
  if (at + 1 < head.size() && head[at] == '<')
    return head[at + 1] != 0 ? QueueFileKind::kXmlText : QueueFileKind::kWhole;
  return QueueFileKind::kNone;
}

QueueFileRead queue_file_internal::ReadWholeQueueFile(std::span<const std::uint8_t> bytes,
                                                      RecordLoadState& state) {
  QueueFileRead read;
  auto root = values::ReadPropertyList(bytes);
  if (!root.ok() || !root->IsDictionary()) {
    read.damaged = true;
    read.error = root.ok() ? "its property list is no dictionary" : root.error();
    return read;
  }
  LoadedQueue loaded;
  const values::Array* elements = nullptr;
  if (root->GetArray("Elements", elements) == values::Lookup::kOk) {
    for (const values::Value& dict : *elements) {
      if (dict.IsDictionary()) loaded.records.push_back(RecordFromDictionary(values::Value(dict), state));
    }
  }
  const values::Array* folders = nullptr;
  if (root->GetArray("Folders", folders) == values::Lookup::kOk) loaded.folders = *folders;
  read.loaded = std::move(loaded);
  return read;
}

QueueFileRead queue_file_internal::ReadQueueFileBytes(std::span<const std::uint8_t> bytes, std::size_t piece,
                                                      RecordLoadState& state) {
  switch (KindOfQueueText(bytes.first(std::min(bytes.size(), kQueueFileHeadSize)))) {
    case QueueFileKind::kXmlText:
      return ReadQueueText(
          [bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) -> files::Result<std::size_t> {
            if (offset >= bytes.size()) return std::size_t{0};
            const std::span<const std::uint8_t> rest = bytes.subspan(offset);
            const std::size_t n = std::min(rest.size(), buffer.size());
            std::copy_n(rest.begin(), n, buffer.begin());
            return n;
          },
          piece, state);
    case QueueFileKind::kWhole:
      // A load reads no more than this of such a file.
      if (bytes.size() > values::kMaxPlistFileSize) return {};
      return ReadWholeQueueFile(bytes, state);
    case QueueFileKind::kNone:
      break;
  }
  return {};
}

namespace {

// What the file's first bytes say it is (queue_file_internal::KindOfQueueText).
QueueFileKind KindOfQueueFile(const files::FileHandle& handle) {
  std::uint8_t head[queue_file_internal::kQueueFileHeadSize];
  auto n = handle.ReadAt(0, head);
  if (!n.ok()) return QueueFileKind::kNone;
  return KindOfQueueText(std::span<const std::uint8_t>(head, *n));
}

// How many records the file's text holds, read a piece at a time: what a damage cost is
// told by this count. Every record holds its sources, and nothing else of the file does.
std::size_t CountFileRecords(const files::FileRef& file) {
  struct stat st {};
  if (::stat(file.Path().c_str(), &st) != 0) return 0;
  auto records =
      util::CountInRanges(file, {{0, static_cast<std::uint64_t>(st.st_size)}}, "<key>url data</key>");
  return records.ok() ? *records : 0;
}

void LoadFolders(const values::Array& folders) {
  std::lock_guard lock(gFoldersLock);
  for (const values::Value& record : folders) {
    if (!record.IsDictionary()) continue;
    FolderRef folder = CreateFolderFromRecord(record);
    if (!folder || !IsStorableFolderID(folder->uid())) continue;
    AddFolderToFolderTable(folder, folder->uid());
  }
}

}  // namespace

bool QueueFileSaveBlocked() {
  return gSaveBlocked;
}

files::Result<files::FileRef> QueueFileRef() {
  auto folder = files::FindStandardFolder(files::StandardFolder::kApplicationSupport, true);
  if (!folder.ok()) return folder.status();
  return folder->Child(kQueueFileName);
}

namespace {

// What a record's text depends on beyond the record: whether credentials are enciphered.
// A change makes every text anew.
struct RecordTextKey {
  bool encipher = false;
  bool operator==(const RecordTextKey&) const = default;
};

RecordTextKey CurrentRecordTextKey() {
  return {util::ReadSetting(util::kEncryptQueueKey)};
}

// What the texts' making changed, for the journal: records made anew, records gone, and
// queue and history positions that moved alone.
struct TextChanges {
  std::vector<DownloadUID> refreshed;
  std::vector<DownloadUID> relisted;  // the same text, in other folders
  std::vector<DownloadUID> removed;
  std::vector<JournalChanges::Move> positions;
  std::vector<JournalChanges::Move> historyPositions;
  bool everything = false;
};

// The texts the saves write from (main thread only), with the lists of the last save kept
// for the next: fresh lists of a large queue cost the main thread their pages anew each time.
struct SavedTexts {
  RecordTextStore& store = SavedRecordTexts();
  std::optional<RecordTextKey> key;  // what the texts were made with; none yet: make them all
  RecordChanges spareChanges;
  std::vector<RecordTextStore::Entry> spareEntries;
  TextChanges* noted = nullptr;  // set while the journal follows what the making changes
};

SavedTexts& Saved() {
  static SavedTexts saved;
  return saved;
}

// Values left out of records whose text was made outside a save (after a load), for the
// next save to report.
std::vector<std::pair<std::string, std::string>>& PendingOmissions() {
  static std::vector<std::pair<std::string, std::string>> omissions;
  return omissions;
}

// The text a record's entry in the journal holds: the same as in the queue file.
std::string KeptRecordText(const RecordTextStore::Entry& entry) {
  RecordTextStore::Snapshot one;
  one.entries.push_back(entry);
  std::string text;
  one.ForEachPiece([&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

// Makes the record's text anew and keeps it under `key`; false (and `error`) when the writer
// refuses it. A record whose credentials were held back for want of a cipher, or that was
// refused, stays marked changed, so that the next save makes it again.
template <class Sink>
bool RefreshRecordText(DownloadQueueWrapper& wrapper, DownloadUID key, Sink& sink, std::string& error) {
  bool withheld = false;
  const DownloadQueueElement& element = std::as_const(wrapper).element();
  values::Value record = DownloadQueueElementCopyDictionary(element, &withheld);
  // Written into one buffer kept for all records, then copied into the store.
  static std::string scratch;
  scratch.clear();
  std::string refused;
  // Nearly every record writes as it is; only one that does not is looked through for
  // what the file cannot hold.
  if (!values::AppendXmlPropertyListValue(record, 2, scratch, refused)) {
    RemoveWhatCannotBeSaved(
        record, [&] { return DownloadDescription(record); }, sink);
    scratch.clear();
    if (!values::AppendXmlPropertyListValue(record, 2, scratch, error)) {
      wrapper.MarkChanged();
      return false;
    }
  }
  // A record is marked changed by any write access, most of which change nothing the file
  // holds: the journal takes only those whose text is new.
  if (Saved().noted != nullptr) {
    const RecordTextStore::Entry* kept = Saved().store.Find(key, 0);
    if (kept == nullptr || kept->owner != &wrapper || KeptRecordText(*kept) != scratch) {
      Saved().noted->refreshed.push_back(key);
    }
  }
  // The positions' digits (which the writer put there from the record) are left out.
  const auto digitsAfter = [](std::string_view lead, std::int32_t position) {
    const std::size_t at = scratch.find(lead);
    const std::size_t digits = at == std::string::npos ? at : at + lead.size();
    const std::size_t end = digits == std::string::npos ? digits : scratch.find('<', digits);
    if (end == std::string::npos) return RecordTextStore::Digits{};
    return RecordTextStore::Digits{static_cast<std::uint32_t>(digits), static_cast<std::uint32_t>(end),
                                   position};
  };
  Saved().store.Put(key, wrapper, scratch, digitsAfter(kPositionLead, element.queuePosition),
                    digitsAfter(kHistoryPositionLead, element.historyPosition));
  if (withheld) wrapper.MarkChanged();
  return true;
}

// Every record's text made anew, whatever was kept. A record the writer refuses is left
// out (and `error` set); the others are all made.
template <class Sink>
void MakeEveryText(Sink& sink, std::string& error) {
  SavedTexts& saved = Saved();
  if (saved.noted != nullptr) saved.noted->everything = true;
  // Whatever was noted is made anew below.
  saved.spareChanges = TakeRecordChanges(std::move(saved.spareChanges));
  // The old texts go first: a large queue never holds two sets.
  saved.store.Clear();
  std::lock_guard lock(gQueueItemsLock);
  for (const auto& [key, wrapper] : gQueueItems) {
    wrapper->TakeChanged();
    RefreshRecordText(*wrapper, key, sink, error);
  }
  saved.store.Settle();
}

std::uint32_t IndexHint(const DownloadQueueWrapper& w, DownloadUID key) {
  return w.hasSavedText() && w.savedTextKey() == key ? w.savedTextIndex() : 0;
}

// Both gQueueItems and the store are in key order: walks them side by side.
template <class Fn>
void ForEachKeptRecord(RecordTextStore& store, const Fn& fn) {
  auto& entries = store.entries();
  auto e = entries.begin();
  for (const auto& [key, wrapper] : gQueueItems) {
    while (e != entries.end() && e->key < key) ++e;
    fn(key, *wrapper, e != entries.end() && e->key == key ? &*e : nullptr);
  }
}

// After a change of the table the notes did not tell of (a record put into gQueueItems
// directly): every record's text is checked against the table, and made again where it
// is not the record's own or the record changed.
template <class Sink>
void MatchTable(Sink& sink, std::string& error) {
  RecordTextStore& store = Saved().store;
  std::vector<DownloadUID> stale, refresh;
  {
    auto& entries = store.entries();
    auto e = entries.begin();
    for (const auto& [key, wrapper] : gQueueItems) {
      for (; e != entries.end() && e->key < key; ++e) stale.push_back(e->key);
      const bool kept = e != entries.end() && e->key == key;
      if (!kept || e->owner != wrapper.get() || wrapper->changed()) refresh.push_back(key);
      if (kept) ++e;
    }
    for (; e != entries.end(); ++e) stale.push_back(e->key);
  }
  for (const DownloadUID key : stale) {
    store.Remove(key);
    if (Saved().noted != nullptr) Saved().noted->removed.push_back(key);
  }
  for (const DownloadUID key : refresh) {
    DownloadQueueWrapper& w = *gQueueItems[key];
    w.TakeChanged();
    RefreshRecordText(w, key, sink, error);
  }
  store.Settle();
}

// Brings the kept texts up to date with what was noted since the last save: new positions,
// records written to, records come and gone. Costs what changed, not the queue's size.
template <class Sink>
void MakeChangedTexts(Sink& sink, std::string& error) {
  SavedTexts& saved = Saved();
  RecordChanges changes = TakeRecordChanges(std::move(saved.spareChanges));
  if (changes.everything) {
    saved.spareChanges = std::move(changes);
    MakeEveryText(sink, error);
    return;
  }
  RecordTextStore& store = saved.store;
  std::lock_guard lock(gQueueItemsLock);
  TextChanges* noted = saved.noted;
  // The journal takes only the places that moved: a renumbering notes every Queued
  // download, though an add at the end moves none.
  const auto move = [noted](DownloadUID key, RecordTextStore::Entry& e, RecordChanges::Place place,
                            std::int32_t position) {
    const bool history = place == RecordChanges::Place::kHistory;
    std::int32_t& kept = history ? e.historyPosition : e.position;
    if (kept == position) return;
    if (noted != nullptr)
      (history ? noted->historyPositions : noted->positions).push_back({key, kept, position});
    kept = position;
  };
  if (changes.allPositions) {
    ForEachKeptRecord(store, [&](DownloadUID key, const DownloadQueueWrapper& w, RecordTextStore::Entry* e) {
      if (e == nullptr || e->owner != &w) return;
      move(key, *e, RecordChanges::Place::kQueue, w.element().queuePosition);
      move(key, *e, RecordChanges::Place::kHistory, w.element().historyPosition);
    });
  } else {
    for (const RecordChanges::Position& p : changes.positions) {
      RecordTextStore::Entry* e = store.Find(p.key, p.hint);
      if (e != nullptr && e->owner == p.owner) move(p.key, *e, p.place, p.position);
    }
  }
  if (noted != nullptr)
    noted->relisted.insert(noted->relisted.end(), changes.folderListings.begin(),
                           changes.folderListings.end());
  std::vector<DownloadUID>& keys = changes.memberships;
  for (const auto& weak : changes.records) {
    if (auto w = weak.lock()) keys.push_back(w->hasSavedText() ? w->savedTextKey() : w->uid());
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const DownloadUID key : keys) {
    auto it = gQueueItems.find(key);
    if (it == gQueueItems.end()) {
      store.Remove(key);
      if (noted != nullptr) noted->removed.push_back(key);
      continue;
    }
    DownloadQueueWrapper& w = *it->second;
    const RecordTextStore::Entry* e = store.Find(key, IndexHint(w, key));
    if (e != nullptr && e->owner == &w && !w.changed()) continue;
    w.TakeChanged();
    RefreshRecordText(w, key, sink, error);
  }
  store.Settle();
  saved.spareChanges = std::move(changes);
  if (store.size() != gQueueItems.size()) MatchTable(sink, error);
}

}  // namespace

QueueSnapshot queue_file_internal::TakeSnapshot(bool afresh) {
  QueueSnapshot snapshot;
  snapshot.omissions = std::move(PendingOmissions());
  PendingOmissions().clear();
  SavedTexts& saved = Saved();
  const RecordTextKey key = CurrentRecordTextKey();
  if (saved.key != key) afresh = true;
  saved.key = key;
  if (afresh) {
    MakeEveryText(snapshot, snapshot.error);
  } else {
    MakeChangedTexts(snapshot, snapshot.error);
  }
  snapshot.elements.entries = std::move(saved.spareEntries);
  saved.store.TakeSnapshot(snapshot.elements);
  {
    std::lock_guard lock(gFoldersLock);
    for (const auto& [uid, folder] : gFolders) {
      if (afresh) folder->items();  // copied again too
      snapshot.folders.push_back(CopyFolderRecord(*folder, &snapshot.folderItems.emplace_back()));
      snapshot.folderIDs.push_back(uid);
    }
  }
  return snapshot;
}

void queue_file_internal::KeepSnapshotList(std::vector<RecordTextStore::Entry>&& entries) {
  entries.clear();
  Saved().spareEntries = std::move(entries);
}

namespace {

// The texts of the records a load replaces go before the load makes the new records, so
// that a large queue never has both in memory.
void ForgetSavedTexts() {
  Saved().store.Clear();
  Saved().key.reset();
  std::vector<RecordTextStore::Entry>().swap(Saved().spareEntries);
}

// Every record's text and every folder's list of items made now (PrepareQueueFileSaves).
// Records the writer refuses are left to the next save to report.
void MakeSavedTexts() {
  Saved().key = CurrentRecordTextKey();
  std::string error;
  struct Sink {
    std::vector<std::pair<std::string, std::string>>& omissions;
  } sink{PendingOmissions()};
  MakeEveryText(sink, error);
  // The list the first snapshot fills is made here too, so that the first start of the run
  // does not pay for its pages.
  SavedTexts& saved = Saved();
  saved.spareEntries.assign(saved.store.size(), RecordTextStore::Entry{});
  saved.spareEntries.clear();
  std::lock_guard lock(gFoldersLock);
  for (const auto& [uid, folder] : gFolders) {
    std::shared_ptr<const std::vector<DownloadUID>> items;
    CopyFolderRecord(*folder, &items);
  }
}

// Whether a failed save has been told since the last save that worked: a disk that stays
// full fails every autosave, and one word of it is enough until it is mended.
bool gSaveFailureTold = false;

}  // namespace

// The log may be on the same full disk. The downloads stay in memory and the queue stays
// changed: the next autosave tries again.
void queue_file_internal::TellSaveFailure(const std::string& why) {
  const std::string text = "Couldn't save the queue file: " + why;
  engine::LogMessageToGlobalLog(true, "%@", {text});
  if (gSaveFailureTold) return;
  gSaveFailureTold = true;
  runtime::CallHook(QueueHooksSlot::Get().saveFailed,
                    text +
                        " The downloads are kept while Truvane runs and the file is saved again at "
                        "the next autosave, until that works.");
}

files::Status queue_file_internal::NoteSaveOutcome(const SaveOutcome& outcome, bool queueChanged,
                                                   bool foldersChanged) {
  for (const auto& [name, path] : outcome.omissions) {
    if (!ReportedOmissions().insert(name + "\n" + path).second) continue;
    engine::LogMessageToGlobalLog(true, "%@",
                                  {name + " was saved in the queue file without its value \"" + path +
                                   "\", which holds characters that cannot be stored."});
  }
  if (!outcome.error.empty()) {
    TellSaveFailure(outcome.error);
  } else if (!outcome.status.ok()) {
    TellSaveFailure(outcome.failure.empty() ? "error " + std::to_string(outcome.status.code()) + "."
                                            : outcome.failure);
  } else {
    gSaveFailureTold = false;
  }
  if (!outcome.status.ok()) {
    gQueueChanged = gQueueChanged || queueChanged;
    gFolderSettingsChanged = gFolderSettingsChanged || foldersChanged;
  }
  return outcome.status;
}

namespace {

// The whole file written now, on this thread, from the texts of the last save and those
// changed since: what the journal falls back on.
files::Status SaveQueueFileNow(const files::FileRef& file) {
  // A save running now may hold an older state: it ends first, and this one follows it.
  WaitForBackgroundSave();
  if (gSaveBlocked) return files::Status(files::fBsyErr);
  QueueSnapshot snapshot = TakeSnapshot(false);
  const bool folded = FoldJournal(file);
  const bool queueChanged = std::exchange(gQueueChanged, false);
  const bool foldersChanged = std::exchange(gFolderSettingsChanged, false);
  const files::Status saved =
      NoteSaveOutcome(SaveSnapshot(file, snapshot, folded), queueChanged, foldersChanged);
  KeepSnapshotList(std::move(snapshot.elements.entries));
  return saved;
}

// Appends what changed since the texts were last made to the journal and flushes it; the
// queue stays marked changed, so the next autosave writes the file and takes the journal
// in. False when the changes could not be journaled (they are then still to be saved).
bool JournalQueueChanges(const files::FileRef& queueFile) {
  const std::optional<std::uint64_t> at = JournalEnd(queueFile);
  if (!at) return false;
  SavedTexts& saved = Saved();
  TextChanges noted;
  std::string error;
  struct Sink {
    std::vector<std::pair<std::string, std::string>>& omissions;
  } sink{PendingOmissions()};
  saved.noted = &noted;
  MakeChangedTexts(sink, error);
  saved.noted = nullptr;
  // A record the writer refused, or a change of every text: the whole file, which says why.
  if (!error.empty() || noted.everything) return false;

  JournalChanges changes;
  std::sort(noted.refreshed.begin(), noted.refreshed.end());
  noted.refreshed.erase(std::unique(noted.refreshed.begin(), noted.refreshed.end()), noted.refreshed.end());
  RecordTextStore& store = saved.store;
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
  const auto netMoves = [&](const std::vector<JournalChanges::Move>& moves,
                            std::vector<JournalChanges::Move>& into) {
    std::map<DownloadUID, JournalChanges::Move> moved;
    for (const JournalChanges::Move& move : moves) {
      if (madeAnew(move.uid)) continue;
      moved.try_emplace(move.uid, move).first->second.to = move.to;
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

// Downloads that no folder lists go into My Downloads.
void ListUnlistedDownloads() {
  std::lock_guard foldersLock(gFoldersLock);
  auto folder = gFolders.find(kMyDownloadsViewID);
  if (folder == gFolders.end() || !folder->second) return;
  std::vector<WrapperRef> unlisted;
  {
    std::lock_guard lock(gQueueItemsLock);
    for (const auto& [uid, wrapper] : gQueueItems) {
      if (wrapper->element().foldersContainedIn.empty()) unlisted.push_back(wrapper);
    }
  }
  std::lock_guard itemsLock(folder->second->itemsLock());
  for (const WrapperRef& wrapper : unlisted) {
    folder->second->items().emplace(wrapper->uid(), wrapper);
    wrapper->element().foldersContainedIn.insert(kMyDownloadsViewID);
  }
}

}  // namespace

util::SettingsFollower gQueueCipherFollower{"queue::FollowQueueCipherSetting"};

void FollowQueueCipherSetting() {
  gQueueCipherFollower.Follow([](const util::ChangedSettingKeys& changed) {
    constexpr std::string_view kCipherKeys[] = {util::kEncryptQueueKey.name};
    if (!util::AnyChanged(changed, kCipherKeys)) return;
    MarkQueueDirty();
    SaveQueueFileSoon();
  });
}

files::Status SaveQueueFile() {
  // One writer at a time: a save still running on the worker ends first.
  WaitForBackgroundSave();
  if (gSaveBlocked) return files::Status(files::fBsyErr);
  auto file = QueueFileRef();
  if (!file.ok()) return file.status();
  // Every record is written afresh here (at quit, among others), whatever the saves before
  // kept of it.
  QueueSnapshot snapshot = TakeSnapshot(true);
  const bool folded = FoldJournal(*file);
  const bool queueChanged = std::exchange(gQueueChanged, false);
  const bool foldersChanged = std::exchange(gFolderSettingsChanged, false);
  return NoteSaveOutcome(SaveSnapshot(*file, snapshot, folded), queueChanged, foldersChanged);
}

// What changed goes to the journal (queue_journal.h) at the cost of the records concerned;
// the queue stays marked changed, for the autosave to write the file and take the journal
// in. Only when the journal cannot take them is the whole file written here.
files::Status SaveQueueChangesNow() {
  // Whatever was marked up to now goes with this one.
  TakeUnkeptQueueChanges();
  if (!gQueueChanged && !gFolderSettingsChanged) return {};
  if (gSaveBlocked) {
    // Said at the load; said again for each change it costs, since each was answered.
    TellSaveFailure("the file in its place could not be read or moved aside, so it is not written over.");
    return files::Status(files::fBsyErr);
  }
  auto file = QueueFileRef();
  if (!file.ok()) {
    TellSaveFailure("its folder could not be had, error " + std::to_string(file.status().code()) + ".");
    return file.status();
  }
  const bool folders = TakeFolderListsChanges();
  if (!folders && Saved().key == CurrentRecordTextKey() && JournalQueueChanges(*file)) return {};
  const files::Status saved = SaveQueueFileNow(*file);
  if (!saved.ok() && folders) MarkFolderListsDirty();
  return saved;
}

files::Status KeepQueueChanges() {
  if (!TakeUnkeptQueueChanges()) return {};
  return SaveQueueChangesNow();
}

void PrepareQueueFileSaves() {
  FinishQueueFileSaves();
  MakeSavedTexts();
}

files::Status LoadQueueFile(std::vector<DownloadUID>* wereRunning) {
  if (wereRunning != nullptr) wereRunning->clear();
  FinishQueueFileSaves();
  ForgetSavedTexts();
  ClearQueueTables();
  ClearFolderTable();
  CreateScheduledItemList();
  gSaveBlocked = false;
  gSaveFailureTold = false;
  ReportedOmissions().clear();
  PendingOmissions().clear();

  auto fileRef = QueueFileRef();
  if (!fileRef.ok()) return fileRef.status();
  files::FileRef file = *fileRef;
  bool older = false;
  if (!files::MakeExistingRef(file.Path()).ok()) {
    file = files::StandardFolderRef(files::StandardFolder::kPreferences).Child(kOlderQueueFileName);
    older = true;
  }

  RecordLoadState state;
  // Taken before anything is done with the file: a folding journal applies over this one.
  const util::FileIdentity identity = util::IdentifyFile(*fileRef);
  std::optional<LoadedQueue> loaded;
  bool salvaged = false;  // records came back from a file that broke off
  if (files::MakeExistingRef(file.Path()).ok()) {
    auto handle = files::FileHandle::Open(file, files::kOpenRead);
    files::Status failure;
    QueueFileRead read;
    const QueueFileKind kind = handle.ok() ? KindOfQueueFile(*handle) : QueueFileKind::kNone;
    if (handle.ok() && kind == QueueFileKind::kXmlText) {
      const auto readFile = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        return handle->ReadAt(offset, buffer);
      };
      read = ReadQueueText(readFile, kReadChunk, state);
    } else if (handle.ok() && kind == QueueFileKind::kWhole) {
      auto bytes = files::ReadFileContents(file, values::kMaxPlistFileSize);
      if (bytes.ok()) {
        read = ReadWholeQueueFile(bytes.value(), state);
      } else {
        failure = bytes.status();
      }
    } else if (handle.ok()) {
      engine::LogMessageToGlobalLog(true, "%@",
                                    {"The queue file \"" + file.Path() + "\" is not a property list."});
    } else {
      failure = handle.status();
    }
    loaded = std::move(read.loaded);
    if (!failure.ok()) {
      if (failure.code() == files::notAFileErr) {
        ReportQueueFailure("The queue file \"" + file.Path() + "\" is not a regular file.");
      } else {
        ReportOpenFailure(failure.code());
      }
      loaded.reset();
      GiveUnreadableFileUp(file);
    } else if (!loaded) {
      GiveUnreadableFileUp(file);
    } else if (read.damaged) {
      // What came before the damage is kept; the file stays in its place until a save
      // replaces it, so that a start before that salvages it again, and a copy is kept.
      salvaged = true;
      const std::size_t kept = loaded->records.size();
      const std::size_t held = CountFileRecords(file);
      // What the reading found it could not read, or what the file holds beyond what was read
      // (a file cut short), whichever says more.
      const std::size_t lost = std::max(read.lost, held > kept ? held - kept : 0);
      auto aside = util::KeepCopyAside(file, ".unreadable");
      engine::LogMessageToGlobalLog(
          true, "%@",
          {"The queue file \"" + file.Path() + "\" is damaged (" + read.error + "): " + std::to_string(kept) +
           (kept == 1 ? " download was read, " : " downloads were read, ") +
           (lost > 0 ? std::to_string(lost) + " could not be." : "what followed the damage could not be.") +
           (aside.ok()
                ? " It was kept as \"" + aside->Path() + "\"."
                : " It could not be kept aside: error " + std::to_string(aside.status().code()) + ".")});
      MarkQueueFileStale();
    } else if (read.trailing) {
      engine::LogMessageToGlobalLog(
          true, "%@",
          {"The queue file \"" + file.Path() + "\" holds bytes after the end of its property list (" +
           read.error + "), which were ignored."});
      MarkQueueFileStale();
    }
  }
  // What was accepted after the file was written comes back even when the file did not.
  LoadedQueue queue = loaded ? std::move(*loaded) : LoadedQueue{};
  JournaledFolders journaled;
  const bool replayed =
      ReplayJournals(*fileRef, identity, queue.records, journaled,
                     [&](values::Value&& dict) { return RecordFromDictionary(std::move(dict), state); });
  if (loaded || replayed) {
    std::vector<DownloadUID> running = FileRecords(queue.records);
    queue.records.clear();
    LoadFolders(queue.folders);
    // The next save writes the current file, and takes the journals in.
    if (older || replayed || state.referersCleaned) MarkQueueFileStale();
    AddMissingBuiltInFolders();
    RestoreJournaledFolders(journaled);
    // The folders that listed them may be what the damage took: no download is left where
    // no window shows it.
    if (salvaged) ListUnlistedDownloads();
    if (wereRunning != nullptr) *wereRunning = std::move(running);
  }
  if (state.cipherFailed) {
    const std::string text =
        "Password data from the queue file could not be decrypted. You may have to re-enter password "
        "information for downloads that require it";
    ShowQueueMessage(text);
  }
  AddMissingBuiltInFolders();
  return {};
}

}  // namespace queue
