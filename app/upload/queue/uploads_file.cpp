#include "app/upload/queue/uploads_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "app/engine/log/transfer_log.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_journal.h"
#include "app/upload/services/received_files_archive.h"
#include "app/upload/upload_hooks.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/storage/framed_journal.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"
#include "platform/values/text/text_encoding.h"

namespace upload {

namespace {

bool gSaveBlocked = false;
bool gOmissionLogged = false;  // the log said once that values were left out
bool gLogsCutLogged = false;   // the log said once that the uploads' logs were cut to fit
// The last save could not encipher a password: it left it out, or as an older file held it.
bool gPasswordsUnenciphered = false;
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

// The stretch of `text` between `head` and the next `tail` after it (the rest of the text
// when there is none: a file cut short); none without `head`.
std::optional<std::string_view> Section(std::string_view text, std::string_view head, std::string_view tail) {
  const std::size_t at = text.find(head);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + head.size());
  return rest.substr(0, rest.find(tail));
}

// `inner` read as the content of a property list's root element `tag`.
std::optional<values::Value> ParseInside(std::string_view tag, std::string_view inner) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<";
  text.append(tag).append(">\n").append(inner).append("\n</").append(tag).append(">\n</plist>\n");
  auto value =
      values::ReadPropertyList(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

// Where each upload record of the "objects" stretch starts: a line that opens a key two
// levels in (the records' own keys are deeper, and text holds no raw "<").
std::vector<std::size_t> RecordStarts(std::string_view objects) {
  constexpr std::string_view kRecordKey = "\t\t<key>";
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < objects.size();) {
    if (objects.substr(at).starts_with(kRecordKey)) starts.push_back(at);
    const std::size_t next = objects.find('\n', at);
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return starts;
}

}  // namespace

std::optional<UploadsSalvage> SalvageUploadsArchive(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxUploadsFileSize) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  UploadsSalvage salvage;
  // Nothing in a list's text can read as its end tag ("<" is always escaped there).
  constexpr std::string_view kEnd = "</plist>";
  if (const std::size_t end = text.find(kEnd); end != std::string_view::npos) {
    if (auto whole = ReadUploadsArchive(bytes.first(end + kEnd.size()))) {
      salvage.archive = std::move(*whole);
      salvage.trailing = true;
      return salvage;
    }
  }
  const auto objects = Section(text, "\n\t<key>objects</key>\n\t<dict>\n", "\n\t</dict>\n");
  if (!objects) return std::nullopt;
  const std::vector<std::size_t> starts = RecordStarts(*objects);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t to = i + 1 < starts.size() ? starts[i + 1] : objects->size();
    const auto record = ParseInside("dict", objects->substr(starts[i], to - starts[i]));
    const values::Dictionary* one = record ? record->AsDictionary() : nullptr;
    UploadsArchive::Entry entry;
    if (one != nullptr && one->size() == 1)
      entry.item = DecodeUploadItem(one->begin()->second, entry.wasUploading);
    if (!entry.item) {
      ++salvage.lost;
      continue;
    }
    salvage.archive.items.push_back(std::move(entry));
  }
  std::optional<values::Value> order;
  if (auto stretch = Section(text, "\n\t<key>order</key>\n\t<array>\n", "\n\t</array>\n"))
    order = ParseInside("array", *stretch);
  if (order && order->AsArray() != nullptr) {
    for (const values::Value& uid : *order->AsArray()) {
      if (const std::string* id = uid.AsString()) salvage.archive.order.push_back(*id);
    }
  } else {
    // Without the order, what waited still waits, in the file's order.
    for (const auto& entry : salvage.archive.items) {
      if (entry.item->stateValue == kUploadWaiting) salvage.archive.order.push_back(entry.item->uidString());
    }
  }
  if (auto stretch = Section(text, "\n\t<key>received files</key>\n\t<array>\n", "\n\t</array>\n")) {
    if (auto received = ParseInside("array", *stretch)) salvage.archive.receivedFiles = std::move(*received);
  }
  return salvage;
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
  UploadsFileWritten(*file);
  return {};
}

namespace {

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
  auto bytes = files::ReadFileContents(file, kMaxUploadsFileSize);
  std::optional<UploadsArchive> archive;
  std::optional<UploadsSalvage> salvage;
  if (bytes.ok()) archive = ReadUploadsArchive(std::span<const std::uint8_t>(bytes.value()));
  if (bytes.ok() && !archive && !older) {
    salvage = SalvageUploadsArchive(std::span<const std::uint8_t>(bytes.value()));
    if (salvage) archive = std::move(salvage->archive);
  }
  if (!archive) {
    // The older file is another program version's: it stays where it is, unread.
    if (!older) GiveUnreadableFileUp(file, bytes.ok() ? std::string() : bytes.status().Describe());
    return files::Status(files::ioErr);
  }
  if (salvage && salvage->trailing) {
    ReportFailure("The uploads file \"" + file.Path() +
                  "\" holds bytes after the end of its property list, which were ignored.");
  } else if (salvage) {
    // The file stays in its place until a save replaces it, so that a start before that
    // salvages it again; a copy is kept for whoever wants to look at it.
    const std::size_t read = archive->items.size();
    auto aside = util::KeepCopyAside(file, ".unreadable");
    ReportFailure(
        "The uploads file \"" + file.Path() + "\" is damaged: " + std::to_string(read) +
        (read == 1 ? " upload was read, " : " uploads were read, ") + std::to_string(salvage->lost) +
        " could not be." +
        (aside.ok() ? " It was kept as \"" + aside->Path() + "\"."
                    : " It could not be kept aside: error " + std::to_string(aside.status().code()) + "."));
  }

  ClearUploadTables();
  auto& tables = Uploads();
  std::vector<UploadItemRef> wereUploading;
  for (auto& entry : archive->items) {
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
  for (const std::string& uid : archive->order) {
    auto it = tables.uploadQueue.find(uid);
    if (it == tables.uploadQueue.end()) continue;
    if (std::find(tables.queueOrder.begin(), tables.queueOrder.end(), it->second) != tables.queueOrder.end())
      continue;
    tables.queueOrder.push_back(it->second);
  }
  ReceivedFilesArchiveSlot::Get().SetReceivedFiles(archive->receivedFiles);
  if (older || salvage) gUploadQueueDirty = true;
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
