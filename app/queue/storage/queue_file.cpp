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
#include "app/queue/record/record_texts.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/background_save.h"
#include "app/queue/storage/folder_record.h"
#include "app/queue/storage/queue_file_internal.h"
#include "app/queue/storage/queue_journal.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/storage/framed_journal.h"
#include "platform/files/io/bytes_read_at.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"
#include "platform/values/plist/plist_xml_salvage.h"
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

// Bytes are written out in pieces of about this size, so a save never holds the whole
// file's text twice.
constexpr std::size_t kWriteChunk = 1 << 20;
constexpr std::size_t kReadChunk = 1 << 20;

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
          outcome.omissions);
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

QueueFileRead queue_file_internal::ReadQueueText(const ReadQueueBytes& readAt, std::size_t piece,
                                                 RecordLoadState& state) {
  QueueFileRead read;
  LoadedQueue loaded;
  values::XmlPlistSalvageReader reader(
      [&](const std::string& collection, const std::string&, values::Value&& item) {
        if (collection == "Elements") {
          if (item.IsDictionary()) loaded.records.push_back(RecordFromDictionary(std::move(item), state));
        } else if (collection == "Folders") {
          loaded.folders.push_back(std::move(item));
        }
      });
  files::Status failure;
  const auto stop = reader.FeedFrom(
      [&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::int64_t {
        auto n = readAt(offset, buffer);
        if (!n.ok()) failure = n.status();
        return n.ok() ? static_cast<std::int64_t>(*n) : -1;
      },
      piece);
  if (stop == values::XmlPlistSalvageReader::Stop::kReadFailed) {
    // What was read before keeps; the rest is as good as cut off.
    read.damaged = read.unread = true;
    read.error = "error " + std::to_string(failure.code());
  }
  values::XmlPlistSalvageReader::Outcome outcome = reader.Finish();
  read.lost = outcome.SkippedIn("Elements") + outcome.SkippedIn("");
  // A list that breaks off leaves unknown what followed.
  if (outcome.cutShort) read.unread = true;
  if (outcome.damaged) {
    read.damaged = true;
    if (read.error.empty()) read.error = outcome.error;
  } else if (outcome.trailing && !read.damaged) {
    read.trailing = true;
    read.error = outcome.error;
  } else if (!read.damaged && outcome.root && !outcome.root->IsDictionary()) {
    read.damaged = true;
    read.error = "its property list is no dictionary";
  }
  if (!outcome.root && !read.damaged) {
    read.damaged = true;
    read.error = "no property list in the file";
  }
  // A list that is no queue's gives nothing to keep.
  if (!read.damaged || !loaded.records.empty() || !loaded.folders.empty()) read.loaded = std::move(loaded);
  return read;
}

QueueFileKind queue_file_internal::KindOfQueueText(std::span<const std::uint8_t> head) {
  switch (values::KindOfPlistText(head)) {
    case values::PlistTextKind::kXmlText:
      return QueueFileKind::kXmlText;
    case values::PlistTextKind::kWhole:
      return QueueFileKind::kWhole;
    case values::PlistTextKind::kNone:
      break;
  }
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
      return ReadQueueText(files::ReadAtFromBytes(bytes), piece, state);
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

QueueSnapshot queue_file_internal::TakeSnapshot(bool afresh) {
  QueueSnapshot snapshot;
  snapshot.omissions = std::move(PendingOmissions());
  PendingOmissions().clear();
  if (AdoptCurrentTextSetting()) afresh = true;
  if (afresh) {
    MakeEveryText(snapshot.omissions, snapshot.error);
  } else {
    MakeChangedTexts(snapshot.omissions, snapshot.error);
  }
  snapshot.elements.entries = std::move(SpareSnapshotEntries());
  SavedRecordTexts().TakeSnapshot(snapshot.elements);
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
  SpareSnapshotEntries() = std::move(entries);
}

namespace {

// Every record's text and every folder's list of items made now (PrepareQueueFileSaves).
// Records the writer refuses are left to the next save to report.
void MakeSavedTexts() {
  AdoptCurrentTextSetting();
  std::string error;
  MakeEveryText(PendingOmissions(), error);
  // The list the first snapshot fills is made here too, so that the first start of the run
  // does not pay for its pages.
  std::vector<RecordTextStore::Entry>& spare = SpareSnapshotEntries();
  spare.assign(SavedRecordTexts().size(), RecordTextStore::Entry{});
  spare.clear();
  std::lock_guard lock(gFoldersLock);
  for (const auto& [uid, folder] : gFolders) {
    std::shared_ptr<const std::vector<DownloadUID>> items;
    CopyFolderRecord(*folder, &items);
  }
}

// Whether a failed save has been told since the last save that worked: a disk that stays
// full fails every autosave, and one word of it is enough until it is mended.
bool gSaveFailureTold = false;
// The change count (QueueChangeCount) the disk is known to hold: what the last save that
// worked took in.
std::uint64_t gKeptThrough = 0;
// Set by a save that failed, until a whole file is written: a failed keeping has made the
// changed records' texts already, so a journal entry after it would carry none of them and
// say "kept" for changes that are not on the disk.
bool gWholeFileOwed = false;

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
                                                   bool foldersChanged, std::uint64_t through) {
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
    gWholeFileOwed = true;
  } else {
    gKeptThrough = std::max(gKeptThrough, through);
    gWholeFileOwed = false;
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
  const std::uint64_t through = QueueChangeCount();
  QueueSnapshot snapshot = TakeSnapshot(false);
  const bool folded = FoldJournal(file);
  const bool queueChanged = std::exchange(gQueueChanged, false);
  const bool foldersChanged = std::exchange(gFolderSettingsChanged, false);
  const files::Status saved =
      NoteSaveOutcome(SaveSnapshot(file, snapshot, folded), queueChanged, foldersChanged, through);
  KeepSnapshotList(std::move(snapshot.elements.entries));
  return saved;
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
  const std::uint64_t through = QueueChangeCount();
  QueueSnapshot snapshot = TakeSnapshot(true);
  const bool folded = FoldJournal(*file);
  const bool queueChanged = std::exchange(gQueueChanged, false);
  const bool foldersChanged = std::exchange(gFolderSettingsChanged, false);
  return NoteSaveOutcome(SaveSnapshot(*file, snapshot, folded), queueChanged, foldersChanged, through);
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
  const std::uint64_t through = QueueChangeCount();
  if (!folders && !gWholeFileOwed && SavedTextsUpToDate() && JournalQueueChanges(*file)) {
    gKeptThrough = std::max(gKeptThrough, through);
    return {};
  }
  const files::Status saved = SaveQueueFileNow(*file);
  if (!saved.ok() && folders) MarkFolderListsDirty();
  return saved;
}

files::Status KeepQueueChanges() {
  if (!TakeUnkeptQueueChanges()) return {};
  return SaveQueueChangesNow();
}

files::Status KeepQueueChangesSince(std::uint64_t mark) {
  if (QueueChangeCount() == mark) return {};
  (void)TakeUnkeptQueueChanges();
  // A save on the worker may hold the change: its outcome counts first.
  if (gKeptThrough < QueueChangeCount()) FinishQueueFileSaves();
  if (gKeptThrough >= QueueChangeCount()) return {};
  // Another keeping (a pass's end in a loop the handler ran) took the change and failed:
  // the queue stays changed for this one to try again and answer with its outcome.
  gQueueChanged = true;
  return SaveQueueChangesNow();
}

void KeepQueueChangesAtPassEnd() {
  QueueHooksSlot::Get().keepChanges = [] { (void)KeepQueueChanges(); };
}

void PrepareQueueFileSaves() {
  FinishQueueFileSaves();
  MakeSavedTexts();
}

namespace {

// What a load starts from: no records, no folders, no texts of an earlier queue, and nothing
// said yet of this run's saves.
void ForgetTheQueue() {
  FinishQueueFileSaves();
  ForgetSavedTexts();
  ClearQueueTables();
  ClearFolderTable();
  CreateScheduledItemList();
  gSaveBlocked = false;
  gSaveFailureTold = false;
  ReportedOmissions().clear();
  PendingOmissions().clear();
}

// The file a load reads: the queue file, or when it is missing the older one (`older`).
files::FileRef FileToLoad(const files::FileRef& queueFile, bool& older) {
  older = !files::MakeExistingRef(queueFile.Path()).ok();
  if (!older) return queueFile;
  return files::StandardFolderRef(files::StandardFolder::kPreferences).Child(kOlderQueueFileName);
}

// Reads the file as its first bytes say it must be read; `failure` when it could not be.
QueueFileRead ReadQueueFileAt(const files::FileRef& file, RecordLoadState& state, files::Status& failure) {
  QueueFileRead read;
  auto handle = files::FileHandle::Open(file, files::kOpenRead);
  if (!handle.ok()) {
    failure = handle.status();
    return read;
  }
  switch (KindOfQueueFile(*handle)) {
    case QueueFileKind::kXmlText:
      return ReadQueueText([&](std::uint64_t offset,
                               std::span<std::uint8_t> buffer) { return handle->ReadAt(offset, buffer); },
                           kReadChunk, state);
    case QueueFileKind::kWhole: {
      auto bytes = files::ReadFileContents(file, values::kMaxPlistFileSize);
      if (!bytes.ok()) {
        failure = bytes.status();
        return read;
      }
      return ReadWholeQueueFile(bytes.value(), state);
    }
    case QueueFileKind::kNone:
      engine::LogMessageToGlobalLog(true, "%@",
                                    {"The queue file \"" + file.Path() + "\" is not a property list."});
      break;
  }
  return read;
}

// What was read around damage is kept; the file stays in its place until a save replaces
// it, so that a start before that salvages it again, and a copy is kept.
void ReportDamage(const files::FileRef& file, const QueueFileRead& read) {
  const std::size_t kept = read.loaded->records.size();
  const std::size_t held = CountFileRecords(file);
  // What the reading found it could not read, or what the file holds beyond what was read
  // (a file cut short), whichever says more.
  const std::size_t lost = std::max(read.lost, held > kept ? held - kept : 0);
  auto aside = util::KeepCopyAside(file, ".unreadable");
  engine::LogMessageToGlobalLog(
      true, "%@",
      {"The queue file \"" + file.Path() + "\" is damaged (" + read.error + "): " + std::to_string(kept) +
       (kept == 1 ? " download was read, " : " downloads were read, ") +
       (read.unread ? "what followed the damage could not be."
        : lost > 0  ? std::to_string(lost) + " could not be."
                    : "none was lost.") +
       (aside.ok() ? " It was kept as \"" + aside->Path() + "\"."
                   : " It could not be kept aside: error " + std::to_string(aside.status().code()) + ".")});
}

// Reads the file (when there is one) and says what was wrong with it. What could be read,
// or none; `salvaged` when that came from a damaged file.
std::optional<LoadedQueue> ReadQueueFileForLoad(const files::FileRef& file, RecordLoadState& state,
                                                bool& salvaged) {
  salvaged = false;
  if (!files::MakeExistingRef(file.Path()).ok()) return std::nullopt;
  files::Status failure;
  QueueFileRead read = ReadQueueFileAt(file, state, failure);
  if (!failure.ok()) {
    if (failure.code() == files::notAFileErr) {
      ReportQueueFailure("The queue file \"" + file.Path() + "\" is not a regular file.");
    } else {
      ReportOpenFailure(failure.code());
    }
    GiveUnreadableFileUp(file);
    return std::nullopt;
  }
  if (!read.loaded) {
    GiveUnreadableFileUp(file);
  } else if (read.damaged) {
    salvaged = true;
    ReportDamage(file, read);
    MarkQueueFileStale();
  } else if (read.trailing) {
    engine::LogMessageToGlobalLog(
        true, "%@",
        {"The queue file \"" + file.Path() + "\" holds bytes after the end of its property list (" +
         read.error + "), which were ignored."});
    MarkQueueFileStale();
  }
  return std::move(read.loaded);
}

// Puts what was read, and what the journals kept after it, into the tables and folders.
void FileLoadedQueue(LoadedQueue& queue, bool older, bool replayed, bool salvaged, RecordLoadState& state,
                     JournaledFolders& journaled, std::vector<DownloadUID>* wereRunning) {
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

}  // namespace

files::Status LoadQueueFile(std::vector<DownloadUID>* wereRunning) {
  if (wereRunning != nullptr) wereRunning->clear();
  ForgetTheQueue();
  auto fileRef = QueueFileRef();
  if (!fileRef.ok()) return fileRef.status();
  bool older = false;
  const files::FileRef file = FileToLoad(*fileRef, older);
  RecordLoadState state;
  // Taken before anything is done with the file: a folding journal applies over this one.
  const util::FileIdentity identity = util::IdentifyFile(*fileRef);
  bool salvaged = false;
  std::optional<LoadedQueue> loaded = ReadQueueFileForLoad(file, state, salvaged);
  // What was accepted after the file was written comes back even when the file did not.
  LoadedQueue queue = loaded ? std::move(*loaded) : LoadedQueue{};
  JournaledFolders journaled;
  const bool replayed =
      ReplayJournals(*fileRef, identity, queue.records, journaled,
                     [&](values::Value&& dict) { return RecordFromDictionary(std::move(dict), state); });
  if (loaded || replayed) FileLoadedQueue(queue, older, replayed, salvaged, state, journaled, wereRunning);
  if (state.cipherFailed) {
    ShowQueueMessage(
        "Password data from the queue file could not be decrypted. You may have to re-enter password "
        "information for downloads that require it");
  }
  AddMissingBuiltInFolders();
  return {};
}

}  // namespace queue
