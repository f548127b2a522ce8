#include "app/upload/queue/uploads_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "app/engine/log/transfer_log.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/storage/framed_journal.h"
#include "app/util/storage/journal_keeping.h"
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

std::optional<util::FileIdentity> DecodeIdentity(const values::Value& entry) {
  const values::Value* base = nullptr;
  if (entry.GetDictionary("Base", base) != values::Lookup::kOk) return std::nullopt;
  return util::FileIdentityFromValue(*base);
}

// An entry's content as the owner writes it; none when it is not one.
std::optional<UploadsJournalEntry> DecodeEntry(std::span<const std::uint8_t> content) {
  auto value = values::ReadPropertyList(content);
  if (!value.ok() || !value->IsDictionary()) return std::nullopt;
  UploadsJournalEntry entry;
  auto base = DecodeIdentity(*value);
  if (!base) return std::nullopt;
  entry.base = *base;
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
UploadsJournalEntry CollectNoted(const util::FileIdentity& base) {
  UploadsJournalEntry entry;
  entry.base = base;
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
  values::Dictionary root{{"Base", util::FileIdentityValue(entry.base)}};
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
  const UploadsJournalEntry changes = CollectNoted(util::IdentifyFile(*file));
  const std::string entry = EncodeUploadsJournalEntry(changes);
  if (entry.empty()) return SaveUploadQueue();
  if (!Keeper().Append(journal, *at, entry).ok()) return SaveUploadQueue();
  Noted() = NotedChanges{};
  // Folded once it has grown: a start then never replays more than this.
  if (*at + entry.size() > kMaxUploadsJournalSize) return SaveUploadQueue();
  return {};
}

void UploadsFileWritten(const files::FileRef& uploadsFile) {
  Noted() = NotedChanges{};
  const files::FileRef journal = JournalRef(uploadsFile);
  if (::unlink(journal.Path().c_str()) == 0 || errno == ENOENT) {
    Keeper().SetEnd(0);
  } else {
    // Its entries name the file the save replaced and are passed over; the next entry goes
    // after them.
    Keeper().SetEnd(std::nullopt);
  }
}

bool ReplayUploadsJournal(const files::FileRef& uploadsFile, const util::FileIdentity& identity,
                          const std::function<void(UploadItem&)>& settle) {
  const files::FileRef journal = JournalRef(uploadsFile);
  std::vector<UploadsJournalEntry> entries;
  const util::JournalKeeper::Read read =
      Keeper().ReadForLoad(journal, [&](const util::ByteRange&, std::span<const std::uint8_t> content) {
        auto entry = DecodeEntry(content);
        if (!entry) return false;
        if (entry->base == identity) entries.push_back(std::move(*entry));
        return true;
      });
  Keeper().SetEnd(read.appendable ? std::optional<std::uint64_t>(read.end) : std::nullopt);
  if (!read.readable) {
    // Said by the reading; what it kept since the uploads file was written is not restored.
    entries.clear();
  }
  if (entries.empty()) return false;

  auto& t = Uploads();
  std::size_t heads = 0;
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
      if (!item) continue;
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
  return true;
}

}  // namespace upload
