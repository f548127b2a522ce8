#include "app/upload/queue/uploads_journal.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "app/engine/log/transfer_log.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/storage/framed_journal.h"
#include "app/util/storage/journal_keeping.h"
#include "platform/files/io/durable_replace.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"

namespace upload {
namespace {

constexpr util::FrameFormat kFormat{.magic = {'T', 'U', 'J', '1'}};

struct NotedChanges {
  std::vector<std::weak_ptr<const UploadItem>> items;
  std::vector<std::string> removed;
  bool empty() const { return items.empty() && removed.empty(); }
};

NotedChanges& Noted() {
  static NotedChanges noted;
  return noted;
}

// Where the journal ends, what cannot be used said once, damage kept aside.
util::JournalKeeper& Keeper() {
  static util::JournalKeeper keeper(
      kFormat,
      {"uploads journal", "upload", "uploads", "<key>uid</key>", "the uploads file is written whole"},
      [](const std::string& text) { engine::LogMessageToGlobalLog(true, "%@", {text}); });
  return keeper;
}

files::FileRef JournalRef(const files::FileRef& uploadsFile) {
  return uploadsFile.Parent().Child(kUploadsJournalName);
}

files::FileRef FoldingRef(const files::FileRef& uploadsFile) {
  return uploadsFile.Parent().Child(kUploadsJournalFoldingName);
}

void Say(const std::string& text) {
  engine::LogMessageToGlobalLog(true, "%@", {text});
}

std::string UploadCount(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " upload" : " uploads");
}

// An entry that only names the uploads file a folding file applies over.
bool NamesFileOnly(const UploadsJournalEntry& entry) {
  return entry.base && entry.records.empty() && entry.removed.empty();
}

// Whether the folding file's entries still apply over the uploads file found at the start:
// it is the file they name, or a copy of it (a data folder copied with its times: new
// inodes, the same bytes and times). A save puts a new file in place, whose time is its own.
bool StillTheFileNamed(const util::FileIdentity& named, const util::FileIdentity& found) {
  if (named == found) return true;
  return named.exists && found.exists && named.size == found.size && named.modified == found.modified;
}

// An entry's content as the owner writes it; none when it is not one.
std::optional<UploadsJournalEntry> DecodeEntry(std::span<const std::uint8_t> content) {
  auto value = values::ReadPropertyList(content);
  if (!value.ok() || !value->IsDictionary()) return std::nullopt;
  UploadsJournalEntry entry;
  if (const values::Value* base = value->Find("Base")) {
    entry.base = util::FileIdentityFromValue(*base);
    if (!entry.base) return std::nullopt;
  }
  const values::Array* records = nullptr;
  const values::Array* places = nullptr;
  if (value->GetArray("Records", records) == values::Lookup::kOk) {
    value->GetArray("Places", places);
    for (std::size_t i = 0; i < records->size(); ++i) {
      if (!(*records)[i].IsDictionary()) continue;
      UploadsJournalEntry::Record record{(*records)[i], -1};
      if (places != nullptr && i < places->size()) {
        if (const values::Number* n = (*places)[i].AsNumber()) record.place = n->AsInt64();
      }
      entry.records.push_back(std::move(record));
    }
  }
  const values::Array* removed = nullptr;
  if (value->GetArray("Removed", removed) == values::Lookup::kOk) {
    for (const values::Value& uid : *removed) {
      if (const std::string* text = uid.AsString()) entry.removed.push_back(*text);
    }
  }
  return entry;
}

// The uploads the noted changes concern: those still in the queue, and the UIDs gone.
UploadsJournalEntry CollectNoted() {
  UploadsJournalEntry entry;
  NotedChanges& noted = Noted();
  const auto& queue = Uploads().uploadQueue;
  std::set<const UploadItem*> seen;
  for (const auto& weak : noted.items) {
    const std::shared_ptr<const UploadItem> item = weak.lock();
    if (!item || !seen.insert(item.get()).second) continue;
    const std::string uid = item->uidString();
    auto it = queue.find(uid);
    if (it == queue.end() || it->second.get() != item.get()) {
      noted.removed.push_back(uid);
      continue;
    }
    const std::uint32_t place = WaitingIndex(*item);
    values::Value record = EncodeUploadItem(*item);
    // What the file cannot hold the file's own save leaves out too.
    values::RemoveValuesXmlCannotHold(record);
    entry.records.push_back(
        {std::move(record), place == kNotWaiting ? -1 : static_cast<std::int64_t>(place)});
  }
  std::set<std::string> removed;
  for (const std::string& uid : noted.removed) {
    if (queue.count(uid) == 0 && removed.insert(uid).second) entry.removed.push_back(uid);
  }
  return entry;
}

// A frame whose content is an uploads journal's entry.
bool AcceptEntry(const util::ByteRange&, std::span<const std::uint8_t> content) {
  return DecodeEntry(content).has_value();
}

}  // namespace

std::string EncodeUploadsJournalEntry(const UploadsJournalEntry& entry) {
  values::Array records;
  values::Array places;
  for (const auto& record : entry.records) {
    records.push_back(record.record);
    places.push_back(values::Value(values::Number::Int64(record.place)));
  }
  values::Array removed;
  for (const std::string& uid : entry.removed) removed.push_back(values::Value(uid));
  values::Dictionary root;
  if (entry.base) root["Base"] = util::FileIdentityValue(*entry.base);
  if (!records.empty()) {
    root["Records"] = values::Value(std::move(records));
    root["Places"] = values::Value(std::move(places));
  }
  if (!removed.empty()) root["Removed"] = values::Value(std::move(removed));
  auto bytes = values::WritePropertyList(values::Value(std::move(root)), values::PlistFormat::kXml);
  if (!bytes.ok()) return {};
  return util::FrameEntry(
      kFormat, std::string_view(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()));
}

UploadsJournal ReadUploadsJournal(std::span<const std::uint8_t> bytes) {
  UploadsJournal journal;
  const util::FrameScan scan =
      util::ScanFrames(bytes, kFormat, [&](const util::ByteRange&, std::span<const std::uint8_t> content) {
        auto entry = DecodeEntry(content);
        if (!entry) return false;
        journal.entries.push_back(std::move(*entry));
        return true;
      });
  journal.validLength = scan.end;
  journal.damagedBytes = scan.DamagedBytes();
  return journal;
}

void NoteUploadChanged(const UploadItem& item) {
  auto weak = item.weak_from_this();
  auto& items = Noted().items;
  // An upload changed several times in a row is noted once.
  if (weak.expired() || (!items.empty() && items.back().lock().get() == &item)) return;
  items.push_back(std::move(weak));
}

void NoteUploadRemoved(const std::string& uid) {
  Noted().removed.push_back(uid);
}

void ForgetNotedUploadChanges() {
  Noted() = NotedChanges{};
}

files::Status SaveUploadChangesNow() {
  if (Noted().empty()) return {};
  // Kept even while the file's saving is refused (an unreadable file stands in its place):
  // the next start replays it over what it can read.
  auto file = UploadsFileRef();
  if (!file.ok()) return SaveUploadQueue();  // which says why it cannot
  const files::FileRef journal = JournalRef(*file);
  const std::optional<std::uint64_t> at = Keeper().End(journal, AcceptEntry);
  if (!at) return SaveUploadQueue();
  const UploadsJournalEntry changes = CollectNoted();
  const std::string entry = EncodeUploadsJournalEntry(changes);
  if (entry.empty()) return SaveUploadQueue();
  if (!Keeper().Append(journal, *at, entry).ok()) return SaveUploadQueue();
  Noted() = NotedChanges{};
  // Folded once it has grown: a start then never replays more than this.
  if (*at + entry.size() > kMaxUploadsJournalSize) return SaveUploadQueue();
  return {};
}

bool FoldUploadsJournal(const files::FileRef& uploadsFile) {
  const files::FileRef journal = JournalRef(uploadsFile);
  const files::FileRef folding = FoldingRef(uploadsFile);
  Keeper().SetEnd(std::nullopt);
  // The entries of both, as they are written again: the folding file's first (a failed
  // save left them), the marks that named the file dropped.
  std::vector<std::string> entries;
  const auto collect = [&entries](const util::ByteRange&, std::span<const std::uint8_t> content) {
    auto entry = DecodeEntry(content);
    if (!entry) return false;
    if (!NamesFileOnly(*entry))
      entries.emplace_back(reinterpret_cast<const char*>(content.data()), content.size());
    return true;
  };
  const util::JournalKeeper::Read f = Keeper().ReadForLoad(folding, collect);
  const util::JournalKeeper::Read j = Keeper().ReadForLoad(journal, collect);
  if (!f.readable || !j.readable) return false;
  if (entries.empty()) {
    if (j.exists) ::unlink(journal.Path().c_str());
    if (f.exists) ::unlink(folding.Path().c_str());
    Keeper().SetEnd(0);
    return true;
  }
  UploadsJournalEntry mark;
  mark.base = util::IdentifyFile(uploadsFile);
  const std::string base = EncodeUploadsJournalEntry(mark);
  std::vector<std::string> framed;
  framed.reserve(entries.size());
  for (const std::string& content : entries) framed.push_back(util::FrameEntry(kFormat, content));
  // Named first and last, so that neither a cut end nor damage elsewhere hides the file.
  std::vector<util::FramedPiece> pieces{{base, nullptr, {}}};
  for (const std::string& entry : framed) pieces.push_back({entry, nullptr, {}});
  pieces.push_back({base, nullptr, {}});
  if (base.empty() || !util::WriteFramedFile(folding, pieces).ok()) return false;
  // Left by a kill, its entries are in the folding file too and replay the same twice.
  if (j.exists) ::unlink(journal.Path().c_str());
  Keeper().SetEnd(0);
  return true;
}

void UploadsFileWritten(const files::FileRef& uploadsFile, bool folded) {
  Noted() = NotedChanges{};
  if (folded) ::unlink(FoldingRef(uploadsFile).Path().c_str());
}

bool ReplayUploadsJournal(const files::FileRef& uploadsFile, const util::FileIdentity& identity,
                          const std::function<void(UploadItem&)>& settle) {
  const files::FileRef folding = FoldingRef(uploadsFile);
  const files::FileRef journal = JournalRef(uploadsFile);
  std::vector<UploadsJournalEntry> folded;
  std::optional<util::FileIdentity> foldedOver;
  const util::JournalKeeper::Read f =
      Keeper().ReadForLoad(folding, [&](const util::ByteRange&, std::span<const std::uint8_t> content) {
        auto entry = DecodeEntry(content);
        if (!entry) return false;
        if (NamesFileOnly(*entry))
          foldedOver = entry->base;
        else
          folded.push_back(std::move(*entry));
        return true;
      });
  std::vector<UploadsJournalEntry> entries;
  const util::JournalKeeper::Read j =
      Keeper().ReadForLoad(journal, [&](const util::ByteRange&, std::span<const std::uint8_t> content) {
        auto entry = DecodeEntry(content);
        if (!entry) return false;
        if (!NamesFileOnly(*entry)) entries.push_back(std::move(*entry));
        return true;
      });
  Keeper().SetEnd(j.appendable ? std::optional<std::uint64_t>(j.end) : std::nullopt);
  // Unread, each is said by the reading; what it kept since the uploads file was written is
  // not restored.
  if (!j.readable) entries.clear();
  if (!f.readable) folded.clear();

  const auto count = [](const std::vector<UploadsJournalEntry>& list) {
    std::size_t n = 0;
    for (const UploadsJournalEntry& entry : list) n += entry.records.size() + entry.removed.size();
    return n;
  };
  if (f.exists && f.readable && !folded.empty()) {
    if (foldedOver && StillTheFileNamed(*foldedOver, identity)) {
      // A save stopped before its file was in place: these come before the journal's.
      entries.insert(entries.begin(), std::make_move_iterator(folded.begin()),
                     std::make_move_iterator(folded.end()));
    } else if (foldedOver) {
      ::unlink(folding.Path().c_str());
      Say("The uploads journal \"" + folding.Path() + "\" was taken in by the save of an uploads file that " +
          "has been replaced since; its " + UploadCount(count(folded)) + " were not replayed over \"" +
          uploadsFile.Path() + "\".");
    } else {
      // Which uploads file it belongs to can no longer be read: replayed over one that
      // already holds it, it could bring back what was removed since. Kept for a person to
      // look at.
      auto aside = files::SetAside(folding, ".unreadable");
      Say("The uploads journal \"" + folding.Path() +
          "\" no longer says which uploads file it belongs to; its " + UploadCount(count(folded)) +
          " were not replayed" + (aside.ok() ? " and it was kept as \"" + aside->Path() + "\"." : "."));
    }
  } else if (f.exists && f.readable) {
    ::unlink(folding.Path().c_str());
  }
  if (entries.empty()) return false;

  auto& t = Uploads();
  std::size_t heads = 0;
  std::size_t unread = 0;
  for (const UploadsJournalEntry& entry : entries) {
    for (const std::string& uid : entry.removed) {
      auto it = t.uploadQueue.find(uid);
      if (it == t.uploadQueue.end()) continue;
      std::erase(t.queueOrder, it->second);
      t.uploadQueue.erase(it);
    }
    for (const UploadsJournalEntry::Record& record : entry.records) {
      bool wasUploading = false;
      UploadItemRef item = DecodeUploadItem(record.record, wasUploading);
      if (!item) {
        ++unread;
        continue;
      }
      settle(*item);
      const std::string uid = item->uidString();
      if (auto it = t.uploadQueue.find(uid); it != t.uploadQueue.end()) std::erase(t.queueOrder, it->second);
      t.uploadQueue[uid] = item;
      if (wasUploading) {
        // As the file's own: it waits again, ahead of the others.
        item->interruptedBefore = true;
        t.queueOrder.insert(
            t.queueOrder.begin() + static_cast<std::ptrdiff_t>(std::min(heads++, t.queueOrder.size())), item);
      } else if (record.place >= 0) {
        const std::size_t at = std::min(static_cast<std::size_t>(record.place), t.queueOrder.size());
        t.queueOrder.insert(t.queueOrder.begin() + static_cast<std::ptrdiff_t>(at), item);
      }
    }
  }
  if (unread > 0)
    Say("The uploads journal \"" + journal.Path() + "\" held " + UploadCount(unread) +
        " that could not be read; they were passed over.");
  return true;
}

}  // namespace upload
