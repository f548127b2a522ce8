/*
 * Builds each download's metadata dictionary and stores every entry as a binary property list in a
 * "user." extended attribute of the download's file. Changes are batched: NoteMetadataChange
 * records a UID and its change bits in a static table and wakes the flush timer when the table was
 * empty. FlushMetadataChanges then empties the table and rewrites each download it can still look
 * up. WriteMetadataForAllElements rewrites every queued download at once.
 */
#include "app/queue/smartfolders/element_metadata.h"

#include <map>
#include <span>

#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/flush_timers.h"
#include "platform/files/attributes/xattr.h"
#include "platform/values/plist/plist.h"

namespace queue {
namespace {

// Bits of a change that a metadata write must follow: all but the status.
constexpr std::uint32_t kMetadataBits = 0x37;
// Attribute values are small; a larger one is not ours and is not read.
constexpr std::size_t kMaxAttributeBytes = 64 * 1024;

// Per UID, the OR of every change bit noted since the last flush or clear.
std::map<DownloadUID, std::uint32_t>& MetadataTable() {
  static std::map<DownloadUID, std::uint32_t> table;
  return table;
}

std::string Name(const char* suffix) {
  return std::string(kMetadataPrefix) + suffix;
}

}  // namespace

// Keys take kMetadataPrefix, except the where-froms attribute. The end date and size are stored
// only when positive. Each URL entry adds its referer, then its url, and a fixed entry always
// comes last.
values::Dictionary CopyElementMetadata(const DownloadQueueWrapper& w) {
  values::Dictionary d;
  d[Name("StartDate")] = values::Date{w.startDate()};
  if (w.endDate() > 0) d[Name("EndDate")] = values::Date{w.endDate()};
  values::Array froms;
  for (const values::Value& entry : w.URLData()) {
    std::string referer, url;
    if (entry.GetString("referer", referer) == values::Lookup::kOk) froms.push_back(values::Value(referer));
    if (entry.GetString("url", url) == values::Lookup::kOk) froms.push_back(values::Value(url));
  }
  froms.push_back(values::Value("Truvane"));
  d[kWhereFromsAttribute] = std::move(froms);
  if (w.fileSize() > 0) d[Name("DLSize")] = values::Number::Int64(w.fileSize());
  if (auto url = w.url()) d[Name("url")] = *url;
  d[Name("FromTR")] = values::Number::Int64(1);
  d[Name("name")] = w.filename();
  return d;
}

void NoteMetadataChange(DownloadUID uid, std::uint32_t bits) {
  auto& table = MetadataTable();
  auto it = table.find(uid);
  // A status-only change is dropped unless that download already has metadata bits pending, in
  // which case it is merged into them.
  if (!(bits & kMetadataBits) && (it == table.end() || !(it->second & kMetadataBits))) return;
  const bool first = table.empty();
  table[uid] |= bits;
  // Wakes the timer only on the first pending entry, since later notes join the flush already due.
  if (first) MetadataFlushTimer().Wake();
}

std::size_t PendingMetadataChanges() {
  return MetadataTable().size();
}

void ClearMetadataChanges() {
  MetadataTable().clear();
}

bool WriteMetadataXattr(const std::string& name, const values::Value& value, const files::FileRef& file) {
  auto bytes = values::WritePropertyList(value, values::PlistFormat::kBinary);
  if (!bytes.ok()) return false;
  return files::SetAttribute(file, "user." + name,
                             std::span<const std::uint8_t>(bytes->data(), bytes->size()))
      .ok();
}

std::optional<values::Value> ReadMetadataXattr(const std::string& name, const files::FileRef& file) {
  auto bytes = files::GetAttribute(file, "user." + name);
  // A failed or oversized read yields nothing rather than part of a value.
  if (!bytes.ok() || bytes->size() > kMaxAttributeBytes) return std::nullopt;
  auto value = values::ReadPropertyList(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
  if (!value.ok()) return std::nullopt;
  return *value;
}

void WriteElementMetadata(const WrapperRef& wrapper, const std::optional<files::FileRef>& given) {
  if (!wrapper) return;
  std::optional<files::FileRef> file = given;
  // With no file given, the file comes from the element's complete URL; no URL or no file-system
  // path means nothing is written.
  if (!file) {
    const auto& url = DownloadQueueElementGetCompleteURL(wrapper->element());
    if (!url) return;
    auto path = url->FileSystemPath();
    if (!path) return;
    file = files::FileRef(*path);
  }
  for (const auto& [name, value] : CopyElementMetadata(*wrapper)) {
    // A file system without user attributes stores nothing; the next attribute would
    // fail the same way.
    if (!WriteMetadataXattr(name, value, *file)) return;
  }
}

void FlushMetadataChanges() {
  // The table is taken and then cleared, because a moved-from map is left unspecified. Notes made
  // during the writes fill a fresh table for the next flush.
  auto pending = std::move(MetadataTable());
  MetadataTable().clear();
  for (const auto& [uid, bits] : pending) {
    // A UID that no longer looks up to a download is skipped.
    if (WrapperRef wrapper = LookUpDownloadWrapper(uid)) WriteElementMetadata(wrapper);
  }
}

void WriteMetadataForAllElements() {
  std::vector<WrapperRef> all;
  for (const auto& [uid, wrapper] : gQueueItems) all.push_back(wrapper);
  for (const auto& wrapper : all) WriteElementMetadata(wrapper);
}

}  // namespace queue
