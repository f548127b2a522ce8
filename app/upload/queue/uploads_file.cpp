#include "app/upload/queue/uploads_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/engine/log/transfer_log.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_journal.h"
#include "app/upload/services/received_files_archive.h"
#include "app/upload/upload_hooks.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/storage/framed_journal.h"
#include "platform/files/io/bytes_read_at.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"
#include "platform/values/plist/plist_xml_salvage.h"
#include "platform/values/plist/plist_xml_stream.h"
#include "platform/values/text/text_encoding.h"

namespace upload {

namespace {

bool gSaveBlocked = false;
bool gOmissionLogged = false;  // the log said once that values were left out
bool gLogsCutLogged = false;   // the log said once that the uploads' logs were cut to fit
// The last save could not encipher a password: it left it out, or as an older file held it.
bool gPasswordsUnenciphered = false;
// The uploads file is read in pieces of this size.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;
// What each upload's log keeps when the whole file would not fit in kMaxUploadsFileSize.
constexpr std::size_t kLogSizeWhenTooLarge = std::size_t{8} << 10;

void ReportFailure(const std::string& text) {
  engine::LogMessageToGlobalLog(true, "%@", {text});
}

// Whether a failed save has been told since the last save that worked: a disk that stays
// full fails every autosave, and one word of it is enough until it is mended.
bool gSaveFailureTold = false;

// A failed save: logged each time, and said once where a person sees it, since the log may
// sit on the same full disk. The uploads stay in memory and stay marked changed, so the
// next autosave (or the next upload added) tries again.
void TellSaveFailure(const std::string& text) {
  ReportFailure(text);
  if (gSaveFailureTold) return;
  gSaveFailureTold = true;
  CallHook(UploadHooksSlot::Get().saveFailed,
           text +
               " The uploads are kept while Truvane runs and the file is saved again at the next "
               "autosave, until that works; quitting before then loses the uploads added since the "
               "last save.");
}

std::string StringOf(const values::Value& record, const char* key) {
  std::string out;
  record.GetString(key, out);
  return out;
}

std::int64_t IntOf(const values::Value& record, const char* key, std::int64_t fallback = 0) {
  std::int64_t out = fallback;
  record.GetInt64(key, out);
  return out;
}

double DoubleOf(const values::Value& record, const char* key) {
  double out = 0;
  record.GetDouble(key, out);
  return std::isfinite(out) ? out : 0;
}

std::optional<values::Date> DateOf(const values::Value& record, const char* key) {
  values::Date date;
  if (record.GetDate(key, date) != values::Lookup::kOk || !std::isfinite(date.seconds)) return std::nullopt;
  return date;
}

values::Value EncodeLog(const UploadLog& log) {
  values::Array runs;
  for (const auto& run : log) {
    runs.push_back(values::Value(values::Dictionary{{"text", values::Value(run.text)},
                                                    {"style", values::Value(static_cast<int>(run.style))}}));
  }
  return values::Value(std::move(runs));
}

UploadLog DecodeLog(const values::Value& record) {
  UploadLog log;
  const values::Array* runs = nullptr;
  if (record.GetArray("alog", runs) == values::Lookup::kOk) {
    for (const auto& run : *runs) {
      LogRun r;
      r.text = StringOf(run, "text");
      const std::int64_t style = IntOf(run, "style");
      r.style = style == 1 ? LogStyle::kBold : style == 2 ? LogStyle::kFixedPitch : LogStyle::kPlain;
      log.push_back(std::move(r));
    }
  } else {
    std::string text;
    if (record.GetString("alog", text) == values::Lookup::kOk) log.push_back({text, LogStyle::kPlain});
  }
  // A file written before logs were bounded may hold one of any length.
  BoundUploadLog(log);
  return log;
}

std::optional<std::string> DecipherPassword(const values::Bytes& enciphered) {
  auto plain = util::DecryptStoredPassword(enciphered);
  if (!plain) return std::nullopt;
  return values::DecodeText(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()),
                            values::TextEncoding::Utf16());
}

std::optional<values::Bytes> EncipherPassword(const std::string& password) {
  auto utf16 = values::EncodeText(password, values::TextEncoding::Utf16());
  if (!utf16) return std::nullopt;
  return util::EncryptStoredPassword(values::Bytes(utf16->begin(), utf16->end()));
}

// The new file must read back as an uploads file holding every item written.
files::Status CheckWritten(const files::FileRef& file, std::size_t size, std::size_t itemCount) {
  auto back = files::ReadFileContents(file, size + 1);
  if (!back.ok()) return back.status();
  auto archive = ReadUploadsArchive(std::span<const std::uint8_t>(back.value()));
  if (!archive || archive->items.size() != itemCount) return files::Status(files::ioErr);
  return {};
}

// `why`: what is wrong with it, when more is known than that it does not read as an
// uploads file.
void GiveUnreadableFileUp(const files::FileRef& file, const std::string& why = {}) {
  const std::string what =
      "The uploads file \"" + file.Path() + "\" could not be read" + (why.empty() ? "" : " (" + why + ")");
  const auto aside = files::SetAside(file, ".unreadable");
  if (aside.ok()) {
    ReportFailure(what + ". It was kept as \"" + aside->Path() + "\", and the uploads start empty.");
    return;
  }
  gSaveBlocked = true;
  ReportFailure(what + " or moved aside (" + aside.status().Describe() +
                "). The uploads will not be saved until it is removed.");
}

// Why the item at the uploads file's place cannot be read as a file; nothing when it can
// be tried.
std::optional<std::string> NotAFile(const files::FileRef& file) {
  auto info = files::GetCatalogInfo(file, files::LinkMode::kFollow);
  if (info.ok()) {
    if (info->IsFolder()) return "it is a folder";
    if (!info->IsFile()) return "it is not a regular file";
    return std::nullopt;
  }
  if (auto own = files::GetCatalogInfo(file); own.ok() && own->is_symlink)
    return "it is a link that leads nowhere: " + info.status().Describe();
  return info.status().Describe();
}

// The location after a load: the stored path when it still leads to the item, else the
// alias; a missing item clears both.
void ReestablishLocation(UploadItem& item) {
  if (item.path && files::Exists(files::FileRef(*item.path))) return;
  if (!item.fileAlias) {
    item.path.reset();
    return;
  }
  auto resolved = files::ResolveAlias(*item.fileAlias);
  if (!resolved.ok()) {
    item.path.reset();
    item.fileAlias.reset();
    return;
  }
  item.path = resolved->ref.Path();
  if (resolved->updated) gUploadQueueDirty = true;
}

}  // namespace

bool UploadsFileSaveBlocked() {
  return gSaveBlocked;
}

bool UploadPasswordsLeftUnenciphered() {
  return gPasswordsUnenciphered;
}

values::Value EncodeUploadItem(const UploadItem& item, bool* unenciphered) {
  values::Dictionary d;
  d["count"] = values::Value(item.count);
  d["uid"] = values::Value(values::Data{values::Bytes(item.uid.bytes.begin(), item.uid.bytes.end())});
  d["fileName"] = values::Value(item.name);
  d["uploadPath"] = values::Value(item.uploadPath);
  d["alog"] = EncodeLog(item.log);
  d["fileSize"] = values::Value(values::Number::Int64(item.size));
  d["state"] = values::Value(item.stateValue);
  d["bytesTransferred"] = values::Value(values::Number::Int64(item.bytes));
  d["host"] = values::Value(item.hostName);
  d["user"] = values::Value(item.userName);
  if (item.domain) d["domain"] = values::Value(*item.domain);
  bool leftUnenciphered = false;
  if (!item.pass.empty()) {
    if (auto enciphered = EncipherPassword(item.pass)) {
      d["epass"] = values::Value(values::Data{*enciphered});
    } else {
      leftUnenciphered = true;
      if (item.olderClearPass == item.pass) d["pass"] = values::Value(item.pass);
    }
  } else if (item.keptPass) {
    d["epass"] = values::Value(values::Data{*item.keptPass});
  }
  if (unenciphered) *unenciphered = leftUnenciphered;
  d["hostType"] = values::Value(item.type);
  d["rendezvous"] = values::Value(item.type == kHostTypeBonjourPeer);
  if (item.fileAlias) d["fileAlias"] = values::Value(values::Data{files::AliasToBytes(*item.fileAlias)});
  if (item.startDate) d["startDate"] = values::Value(*item.startDate);
  if (item.endDate) d["endDate"] = values::Value(*item.endDate);
  if (item.path) d["path"] = values::Value(*item.path);
  d["timeElapsedBeforeTask"] = values::Value(item.totalTimeElapsed());
  d["speed"] = values::Value(static_cast<double>(item.speedValue));
  d["batchID"] = values::Value(item.batchID);
  d["customAttributes"] = values::Value(item.customAttributes);
  return values::Value(std::move(d));
}

UploadItemRef DecodeUploadItem(const values::Value& record, bool& wasUploading) {
  wasUploading = false;
  if (!record.IsDictionary()) return nullptr;
  auto item = std::make_shared<UploadItem>();
  item->count = static_cast<std::int32_t>(IntOf(record, "count"));
  values::Bytes uid;
  if (record.GetData("uid", uid) == values::Lookup::kOk && uid.size() == 16) {
    std::copy(uid.begin(), uid.end(), item->uid.bytes.begin());
  } else {
    item->uid = values::Uuid::Generate();
  }
  item->name = StringOf(record, "fileName");
  item->uploadPath = StringOf(record, "uploadPath");
  item->log = DecodeLog(record);
  item->size = IntOf(record, "fileSize");
  item->stateValue = static_cast<std::int32_t>(IntOf(record, "state", kUploadWaiting));
  switch (item->stateValue) {
    case kUploadFailed:
    case kUploadCredentialsRefused:
    case kUploadAbortedByPeer:
    case kUploadCancelled:
    case kUploadWaiting:
    case kUploadFinished:
      break;
    case kUploadUploading:
      wasUploading = true;
      item->stateValue = kUploadWaiting;
      break;
    default:
      item->stateValue = kUploadFailed;
      break;
  }
  item->bytes = std::max<std::int64_t>(0, IntOf(record, "bytesTransferred"));
  item->hostName = StringOf(record, "host");
  item->userName = StringOf(record, "user");
  std::string domain;
  if (record.GetString("domain", domain) == values::Lookup::kOk) item->domain = domain;
  values::Bytes epass;
  bool havePassword = false;
  if (record.GetData("epass", epass) == values::Lookup::kOk) {
    if (auto password = DecipherPassword(epass)) {
      item->pass = *password;
      havePassword = true;
    } else {
      item->keptPass = std::move(epass);
    }
  }
  if (!havePassword && record.GetString("pass", item->pass) == values::Lookup::kOk && !item->pass.empty())
    item->olderClearPass = item->pass;
  bool rendezvous = false;
  record.GetBool("rendezvous", rendezvous);
  std::int64_t type = IntOf(record, "hostType");
  if (type == 0) type = rendezvous ? kHostTypeBonjourPeer : kHostTypePeerAddress;
  if (type < 1 || type > 8) type = kHostTypePeerAddress;
  item->type = static_cast<std::int32_t>(type);
  values::Bytes alias;
  if (record.GetData("fileAlias", alias) == values::Lookup::kOk) {
    if (auto decoded = files::AliasFromBytes(alias); decoded.ok()) item->fileAlias = *decoded;
  }
  item->startDate = DateOf(record, "startDate");
  item->endDate = DateOf(record, "endDate");
  std::string path;
  if (record.GetString("path", path) == values::Lookup::kOk && !path.empty()) item->path = path;
  item->timeElapsedBeforeTask = std::max(0.0, DoubleOf(record, "timeElapsedBeforeTask"));
  item->speedValue = static_cast<float>(DoubleOf(record, "speed"));
  item->batchID = StringOf(record, "batchID");
  const values::Value* attributes = nullptr;
  if (record.GetDictionary("customAttributes", attributes) == values::Lookup::kOk)
    item->customAttributes = *attributes->AsDictionary();
  return item;
}

std::optional<UploadsArchive> ReadUploadsArchive(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxUploadsFileSize) return std::nullopt;
  auto root = values::ReadPropertyList(bytes);
  if (!root.ok() || !root->IsDictionary()) return std::nullopt;
  const values::Value* objects = nullptr;
  if (root->GetDictionary("objects", objects) != values::Lookup::kOk) return std::nullopt;
  UploadsArchive archive;
  for (const auto& [key, record] : *objects->AsDictionary()) {
    UploadsArchive::Entry entry;
    entry.item = DecodeUploadItem(record, entry.wasUploading);
    if (!entry.item) return std::nullopt;
    archive.items.push_back(std::move(entry));
  }
  const values::Array* order = nullptr;
  if (root->GetArray("order", order) == values::Lookup::kOk) {
    for (const auto& uid : *order) {
      if (const std::string* text = uid.AsString()) archive.order.push_back(*text);
    }
  }
  if (const values::Value* received = root->Find("received files")) archive.receivedFiles = *received;
  return archive;
}

namespace {

// What the salvage reader hands out, gathered by collection.
struct UploadsItems {
  values::Dictionary objects;  // as a whole read takes them: by key, a later one in place of an earlier
  std::vector<std::string> order;
  std::vector<std::pair<std::string, values::Value>> received;
};

// The received files as the file held them: the list, or whatever else stood there.
values::Value ReceivedFilesOf(const values::Value& root,
                              std::vector<std::pair<std::string, values::Value>>& items) {
  const values::Value* held = root.Find("received files");
  if (held == nullptr) return {};
  if (held->IsArray()) {
    values::Array list;
    for (auto& [key, item] : items) list.push_back(std::move(item));
    return values::Value(std::move(list));
  }
  if (held->IsDictionary()) {
    values::Dictionary entries;
    for (auto& [key, item] : items) entries.insert_or_assign(key, std::move(item));
    return values::Value(std::move(entries));
  }
  return *held;
}

// The archive from what was read; none when the list is no uploads file.
std::optional<UploadsArchive> ArchiveOf(const values::Value& root, UploadsItems& items, bool damaged,
                                        std::size_t& lost) {
  const values::Value* objects = root.Find("objects");
  if (objects == nullptr || !objects->IsDictionary()) return std::nullopt;
  UploadsArchive archive;
  for (auto& [key, record] : items.objects) {
    UploadsArchive::Entry entry;
    entry.item = DecodeUploadItem(record, entry.wasUploading);
    if (!entry.item) {
      ++lost;
      continue;
    }
    archive.items.push_back(std::move(entry));
  }
  archive.order = std::move(items.order);
  if (damaged) {
    // What waited and the order no longer lists still waits, after it, in the file's order.
    const std::set<std::string> listed(archive.order.begin(), archive.order.end());
    for (const auto& entry : archive.items) {
      if (entry.item->stateValue == kUploadWaiting && listed.count(entry.item->uidString()) == 0)
        archive.order.push_back(entry.item->uidString());
    }
  }
  archive.receivedFiles = ReceivedFilesOf(root, items.received);
  return archive;
}

}  // namespace

UploadsRead ReadUploadsText(const ReadUploadsBytes& readAt, std::size_t piece) {
  UploadsRead read;
  UploadsItems items;
  values::XmlPlistSalvageReader reader(
      [&items](const std::string& collection, const std::string& key, values::Value&& item) {
        if (collection == "objects") {
          items.objects.insert_or_assign(key, std::move(item));
        } else if (collection == "order") {
          if (const std::string* uid = item.AsString()) items.order.push_back(*uid);
        } else if (collection == "received files") {
          items.received.emplace_back(key, std::move(item));
        }
      });
  files::Status failure;
  switch (reader.FeedFrom(
      [&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::int64_t {
        auto n = readAt(offset, buffer);
        if (!n.ok()) failure = n.status();
        return n.ok() ? static_cast<std::int64_t>(*n) : -1;
      },
      piece, kMaxUploadsFileSize)) {
    case values::XmlPlistSalvageReader::Stop::kEnd:
      break;
    case values::XmlPlistSalvageReader::Stop::kReadFailed:
      read.damaged = true;
      read.error = failure.Describe();
      break;
    case values::XmlPlistSalvageReader::Stop::kLimit:
      read.damaged = true;
      read.error = "its property list goes on past " + std::to_string(kMaxUploadsFileSize >> 20) + " MB";
      break;
  }
  values::XmlPlistSalvageReader::Outcome outcome = reader.Finish();
  read.lost = outcome.SkippedIn("objects") + outcome.SkippedIn("");
  if (outcome.root) {
    // In a damaged file the order may have lost what the damage touched.
    read.archive = ArchiveOf(*outcome.root, items, outcome.damaged, read.lost);
  }
  if (!read.damaged && outcome.damaged) {
    read.damaged = true;
    read.error = outcome.error;
  }
  read.damaged = read.damaged || read.lost > 0;
  read.trailing = outcome.trailing && !read.damaged;
  if (read.trailing) read.error = outcome.error;
  return read;
}

UploadsRead ReadUploadsFileBytes(std::span<const std::uint8_t> bytes, std::size_t piece) {
  UploadsRead read;
  switch (values::KindOfPlistText(bytes.first(std::min(bytes.size(), values::kPlistTextHeadSize)))) {
    case values::PlistTextKind::kXmlText:
      return ReadUploadsText(files::ReadAtFromBytes(bytes), piece);
    case values::PlistTextKind::kWhole:
      read.archive = ReadUploadsArchive(bytes);
      break;
    case values::PlistTextKind::kNone:
      break;
  }
  return read;
}

files::Result<files::FileRef> UploadsFileRef() {
  auto folder = files::FindStandardFolder(files::StandardFolder::kApplicationSupport, true);
  if (!folder.ok()) return folder.status();
  return folder->Child(kUploadsFileName);
}

files::Status SaveUploadQueue() {
  if (gSaveBlocked) return files::Status(files::fBsyErr);
  auto file = UploadsFileRef();
  if (!file.ok()) {
    TellSaveFailure("Couldn't save the uploads file: its folder could not be had, error " +
                    std::to_string(file.status().code()) + ".");
    return file.status();
  }
  const auto& tables = Uploads();
  // Every log is bounded, yet a great many uploads may still fill the file past what a load
  // reads: then each log is written with its newest lines only, and the queue is saved.
  std::size_t logBytes = 0;
  for (const auto& [key, item] : tables.uploadQueue) {
    for (const auto& run : item->log) logBytes += run.text.size();
  }
  const bool cutLogs = logBytes > kMaxUploadsFileSize / 2;
  if (cutLogs && !gLogsCutLogged) {
    gLogsCutLogged = true;
    ReportFailure(
        "The uploads' logs are too large for the uploads file: each is saved with its newest lines only.");
  }
  values::Dictionary objects;
  bool unenciphered = false;
  for (const auto& [key, item] : tables.uploadQueue) {
    bool itemUnenciphered = false;
    if (!cutLogs) {
      objects[key] = EncodeUploadItem(*item, &itemUnenciphered);
    } else {
      UploadItem shorter = *item;
      BoundUploadLog(shorter.log, kLogSizeWhenTooLarge);
      objects[key] = EncodeUploadItem(shorter, &itemUnenciphered);
    }
    unenciphered |= itemUnenciphered;
  }
  values::Array order;
  for (const auto& item : tables.queueOrder) order.push_back(values::Value(item->uidString()));
  values::Value root(values::Dictionary{{"objects", values::Value(std::move(objects))},
                                        {"order", values::Value(std::move(order))}});
  values::Value received = ReceivedFilesArchiveSlot::Get().CopyReceivedFiles();
  if (!received.IsNull()) root.Put("received files", std::move(received));
  // A value the file cannot hold (text that is not UTF-8, a control character) is left
  // out, so that one bad record never stops every upload from being saved.
  if (const auto removed = values::RemoveValuesXmlCannotHold(root); !removed.empty() && !gOmissionLogged) {
    gOmissionLogged = true;
    std::string paths;
    for (const std::string& path : removed) paths += (paths.empty() ? "" : ", ") + path;
    ReportFailure("The uploads file left out what it cannot hold: " + paths + ".");
  }
  const values::Value* kept = root.Find("objects");
  const std::size_t count = kept && kept->AsDictionary() ? kept->AsDictionary()->size() : 0;
  auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
  if (!bytes.ok()) {
    TellSaveFailure("Couldn't save the uploads file: " + bytes.error());
    return files::Status(files::paramErr);
  }
  const values::Bytes& written = bytes.value();
  const bool folded = FoldUploadsJournal(*file);
  const files::ReplaceOutcome outcome = files::ReplaceFile(
      *file, [&](const files::FileHandle& handle) { return handle.WriteAt(0, written); }, {.mode = 0600},
      [&](const files::FileRef& newFile) { return CheckWritten(newFile, written.size(), count); });
  if (!outcome.ok()) {
    TellSaveFailure("Couldn't save the uploads file: " + outcome.Describe(*file) + ".");
    return outcome.status;
  }
  gSaveFailureTold = false;
  gUploadQueueDirty = false;
  gPasswordsUnenciphered = unenciphered;
  UploadsFileWritten(*file, folded);
  return {};
}

namespace {

// The file read as a load reads it: XML text up to the end of its list, another kind whole.
UploadsRead ReadUploadsFileAt(const files::FileRef& file, files::Status& failure) {
  auto handle = files::FileHandle::Open(file, files::kOpenRead);
  if (!handle.ok()) {
    failure = handle.status();
    return {};
  }
  std::uint8_t head[values::kPlistTextHeadSize];
  auto n = handle->ReadAt(0, head);
  if (!n.ok()) {
    failure = n.status();
    return {};
  }
  switch (values::KindOfPlistText(std::span<const std::uint8_t>(head, *n))) {
    case values::PlistTextKind::kXmlText:
      return ReadUploadsText([&](std::uint64_t offset,
                                 std::span<std::uint8_t> buffer) { return handle->ReadAt(offset, buffer); },
                             kReadPiece);
    case values::PlistTextKind::kWhole: {
      auto bytes = files::ReadFileContents(file, kMaxUploadsFileSize);
      if (!bytes.ok()) {
        failure = bytes.status();
        return {};
      }
      return ReadUploadsFileBytes(std::span<const std::uint8_t>(bytes.value()), kReadPiece);
    }
    case values::PlistTextKind::kNone:
      break;
  }
  return {};
}

// Says what a read that was not whole cost; the file stays in its place until a save
// replaces it, so that a start before that salvages it again, and a copy is kept for whoever
// wants to look at it.
void ReportUploadsRead(const files::FileRef& file, const UploadsRead& read) {
  if (read.trailing) {
    ReportFailure("The uploads file \"" + file.Path() +
                  "\" holds bytes after the end of its property list, which were ignored.");
    return;
  }
  if (!read.damaged) return;
  const std::size_t kept = read.archive->items.size();
  auto aside = util::KeepCopyAside(file, ".unreadable");
  ReportFailure("The uploads file \"" + file.Path() + "\" is damaged: " + std::to_string(kept) +
                (kept == 1 ? " upload was read, " : " uploads were read, ") + std::to_string(read.lost) +
                " could not be." +
                (aside.ok()
                     ? " It was kept as \"" + aside->Path() + "\"."
                     : " It could not be kept aside: error " + std::to_string(aside.status().code()) + "."));
}

// Puts what was read into the tables, in place of what they held.
void FileUploads(UploadsArchive& archive) {
  ClearUploadTables();
  auto& tables = Uploads();
  std::vector<UploadItemRef> wereUploading;
  for (auto& entry : archive.items) {
    UploadItemRef item = entry.item;
    ReestablishLocation(*item);
    // A UID names one upload: a repeated one gets a new identity rather than replace.
    while (tables.uploadQueue.count(item->uidString()) != 0) {
      item->uid = values::Uuid::Generate();
      gUploadQueueDirty = true;
    }
    tables.uploadQueue[item->uidString()] = item;
    if (entry.wasUploading) {
      item->interruptedBefore = true;
      wereUploading.push_back(item);
    }
  }
  for (const auto& item : wereUploading) tables.queueOrder.push_back(item);
  for (const std::string& uid : archive.order) {
    auto it = tables.uploadQueue.find(uid);
    if (it == tables.uploadQueue.end()) continue;
    if (std::find(tables.queueOrder.begin(), tables.queueOrder.end(), it->second) != tables.queueOrder.end())
      continue;
    tables.queueOrder.push_back(it->second);
  }
  ReceivedFilesArchiveSlot::Get().SetReceivedFiles(archive.receivedFiles);
}

// Reads the uploads file (or the older one) into the tables; they stay as they were when
// there is none or it cannot be read.
files::Status ReadUploadsFile(const files::FileRef& fileRef) {
  files::FileRef file = fileRef;
  bool older = false;
  if (!files::Exists(file)) {
    file = files::StandardFolderRef(files::StandardFolder::kPreferences).Child(kOlderUploadsFileName);
    older = true;
    if (!files::Exists(file)) return {};
  }
  if (auto why = NotAFile(file)) {
    // A folder or a link to nothing in the file's place would refuse every save: it is put
    // aside like a damaged file, and said so. The older file stays where it is, unread.
    if (!older) {
      GiveUnreadableFileUp(file, *why);
    } else {
      ReportFailure("The older uploads file \"" + file.Path() + "\" could not be read (" + *why + ").");
    }
    return files::Status(files::ioErr);
  }
  files::Status failure;
  UploadsRead read = ReadUploadsFileAt(file, failure);
  // The older file is another program version's: it is taken whole or not at all, and
  // stays where it is.
  if (!read.archive || (older && read.damaged)) {
    if (!older) GiveUnreadableFileUp(file, failure.ok() ? read.error : failure.Describe());
    return files::Status(files::ioErr);
  }
  ReportUploadsRead(file, read);
  FileUploads(*read.archive);
  if (older || read.damaged || read.trailing) gUploadQueueDirty = true;
  return {};
}

}  // namespace

files::Status LoadUploadQueue() {
  gSaveBlocked = false;
  gSaveFailureTold = false;
  auto fileRef = UploadsFileRef();
  if (!fileRef.ok()) return fileRef.status();
  // Taken before anything is done with the file: the journal's entries apply over this one.
  const util::FileIdentity identity = util::IdentifyFile(*fileRef);
  const files::Status read = ReadUploadsFile(*fileRef);
  // What was kept after the file was written comes back even when the file did not. It is
  // written into the file at once: the journal then starts anew over it, and nothing of it
  // hangs on a file that was put aside.
  if (ReplayUploadsJournal(*fileRef, identity, [](UploadItem& item) { ReestablishLocation(item); })) {
    gUploadQueueDirty = true;
    SaveUploadQueue();
  }
  return read;
}

bool DecipherKeptUploadPassword(UploadItem& item) {
  if (!item.keptPass || !item.pass.empty()) return false;
  auto password = DecipherPassword(*item.keptPass);
  if (!password) return false;
  item.pass = *password;
  item.keptPass.reset();
  return true;
}

void DecipherKeptUploadPasswords() {
  for (const auto& [uid, item] : Uploads().uploadQueue) {
    if (item) DecipherKeptUploadPassword(*item);
  }
}

}  // namespace upload
