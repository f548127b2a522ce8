#include "app/queue/storage/queue_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::optional<QueueFileIdentity> BaseOf(const values::Value& entry) {
  const values::Value* base = nullptr;
  if (entry.GetDictionary("Base", base) != values::Lookup::kOk) return std::nullopt;
  QueueFileIdentity identity;
  std::int64_t exists = 0, device = 0, inode = 0, size = 0, modified = 0;
  if (base->GetInt64("exists", exists) != values::Lookup::kOk ||
      base->GetInt64("device", device) != values::Lookup::kOk ||
      base->GetInt64("inode", inode) != values::Lookup::kOk ||
      base->GetInt64("size", size) != values::Lookup::kOk ||
      base->GetInt64("modified", modified) != values::Lookup::kOk) {
    return std::nullopt;
  }
  identity.exists = exists != 0;
  identity.device = static_cast<std::uint64_t>(device);
  identity.inode = static_cast<std::uint64_t>(inode);
  identity.size = static_cast<std::uint64_t>(size);
  identity.modified = modified;
  return identity;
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

}  // namespace

QueueFileIdentity IdentifyQueueFile(const files::FileRef& queueFile) {
  struct stat st {};
  QueueFileIdentity identity;
  if (::stat(queueFile.Path().c_str(), &st) != 0) return identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return identity;
}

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
  if (!changes.positions.empty()) {
    std::vector<std::int64_t> pairs;
    pairs.reserve(changes.positions.size() * 2);
    for (const auto& [uid, position] : changes.positions) {
      pairs.push_back(uid);
      pairs.push_back(position);
    }
    AppendIntegers(content, "Positions", pairs);
  }
  if (!changes.removed.empty()) {
    AppendIntegers(content, "Removed",
                   std::vector<std::int64_t>(changes.removed.begin(), changes.removed.end()));
  }
  content += "</dict>\n";
  content += values::XmlPropertyListFooter();
  return FrameJournalEntry(content);
}

std::string EncodeJournalBase(const QueueFileIdentity& identity) {
  std::string content(values::XmlPropertyListHeader());
  content += "<dict>\n\t<key>Base</key>\n\t<dict>\n";
  auto put = [&](const char* key, std::int64_t value) {
    content += "\t\t<key>";
    content += key;
    content += "</key>\n\t\t<integer>";
    content += std::to_string(value);
    content += "</integer>\n";
  };
  put("device", static_cast<std::int64_t>(identity.device));
  put("exists", identity.exists ? 1 : 0);
  put("inode", static_cast<std::int64_t>(identity.inode));
  put("modified", identity.modified);
  put("size", static_cast<std::int64_t>(identity.size));
  content += "\t</dict>\n</dict>\n";
  content += values::XmlPropertyListFooter();
  return FrameJournalEntry(content);
}

ParsedJournal ParseQueueJournal(std::span<const std::uint8_t> bytes) {
  ParsedJournal parsed;
  parsed.scan = util::ScanFrames(bytes, kQueueJournalFormat, [&](const util::ByteRange&, auto content) {
    return TakeEntry(content, parsed);
  });
  parsed.validLength = parsed.scan.end;
  parsed.damaged = parsed.scan.Damaged();
  return parsed;
}

JournalFile ReadJournalFile(const files::FileRef& file) {
  JournalFile journal;
  struct stat st {};
  if (::lstat(file.Path().c_str(), &st) != 0) return journal;
  journal.exists = true;
  auto bytes = files::ReadFileContents(file, kMaxQueueJournalSize);
  if (!bytes.ok()) {
    journal.status = bytes.status();
    return journal;
  }
  journal.bytes.assign(bytes->begin(), bytes->end());
  journal.parsed = ParseQueueJournal(journal.bytes);
  return journal;
}

files::Status AppendToJournal(const files::FileRef& file, std::uint64_t at, std::string_view entry) {
  return util::AppendFrame(file, at, entry);
}

files::Status CutJournal(const files::FileRef& file, std::uint64_t length) {
  auto handle = files::FileHandle::Open(file, files::kOpenWrite);
  if (!handle.ok()) return handle.status();
  files::Status status = handle->Truncate(length);
  if (status.ok()) status = handle->Sync();
  return status;
}

}  // namespace queue
