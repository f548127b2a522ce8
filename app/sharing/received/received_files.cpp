/*
 * Keeps the process-wide list of received files, keyed by transfer UUID text, together with the
 * calls that add, update, cancel, remove, save and restore its entries. Each read or write of the
 * map or of a ReceivedFile's fields happens under one static recursive mutex. Loops first copy the
 * list with ReceivedFilesCopyArray and then call per-file functions that take the lock again. Most
 * changes end with Changed(), which calls the listChanged hook. HandleFileServerEvent turns
 * reception events into these calls: a partial entry at start, byte and speed updates while data
 * arrives, and a completed entry plus a desktop notice when the last reception ends.
 */
#include "app/sharing/received/received_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/sharing/fileserver/file_server_events.h"
#include "app/util/files/file_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/desktop/notifier.h"
#include "platform/files/refs/alias.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/localize.h"
#include "platform/values/uuid.h"

namespace sharing {

namespace fs = std::filesystem;

// Friend of ReceivedFile that gives these free functions its private Fields; the returned
// reference may only be used while ListLock is held, since f_ is guarded by it.
struct ReceivedFileAccess {
  static ReceivedFile::Fields& Of(ReceivedFile& f) { return f.f_; }
  static const ReceivedFile::Fields& Of(const ReceivedFile& f) { return f.f_; }
};

namespace {

using Access = ReceivedFileAccess;

// Recursive because ReceivedFilesRemoveAll holds it while calling getters, UpdatePath and
// ReceivedFileRemove, each of which locks again on the same thread.
std::recursive_mutex& ListLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Map from uidString to the shared entry; std::map orders entries by uid text, so copies and
// archives come out in that order rather than arrival order.
std::map<std::string, ReceivedFileRef>& List() {
  static std::map<std::string, ReceivedFileRef> list;
  return list;
}

void Changed() {
  runtime::CallHook(ReceivedFileHooksSlot::Get().listChanged);
}

// Empty bytes when no alias can be made, which hasAlias and UpdatePath treat as having no alias.
values::Bytes AliasOf(const std::string& path) {
  auto alias = files::MakeAlias(files::FileRef(path));
  return alias.ok() ? files::AliasToBytes(*alias) : values::Bytes{};
}

// The error_code overload never throws; a missing or unreadable file gives size 0.
std::int64_t FileSizeAt(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

double Now() {
  return values::Now();
}

}  // namespace

std::optional<std::string> ReceivedFile::name() const {
  std::lock_guard lock(ListLock());
  return f_.name;
}
std::int64_t ReceivedFile::fileSize() const {
  std::lock_guard lock(ListLock());
  return f_.fileSize;
}
std::int64_t ReceivedFile::bytesTransferred() const {
  std::lock_guard lock(ListLock());
  return f_.bytesTransferred;
}
float ReceivedFile::speed() const {
  std::lock_guard lock(ListLock());
  return f_.speed;
}
std::int32_t ReceivedFile::status() const {
  std::lock_guard lock(ListLock());
  return f_.status;
}
// NaN for every status other than received, even when a date is stored, for example an unarchived
// incomplete entry.
double ReceivedFile::dateReceived() const {
  std::lock_guard lock(ListLock());
  return f_.status == kReceivedFileReceived ? f_.dateReceived : std::nan("");
}
std::string ReceivedFile::userAtHost() const {
  std::lock_guard lock(ListLock());
  return f_.user + "@" + f_.host;
}
std::string ReceivedFile::remoteHost() const {
  std::lock_guard lock(ListLock());
  return f_.host;
}
bool ReceivedFile::hasAlias() const {
  std::lock_guard lock(ListLock());
  return !f_.alias.empty();
}
std::string ReceivedFile::uidString() const {
  std::lock_guard lock(ListLock());
  return f_.uidString;
}
ReceivedFile::Fields ReceivedFile::Copy() const {
  std::lock_guard lock(ListLock());
  return f_;
}

// Order: the stored path if it still exists; else the stored path unchanged when there is no
// alias; else the alias. A bad or unresolvable alias clears the path; a resolved alias overwrites
// it, so a file moved from A to B now reports B. Fresh alias bytes are kept when the resolver says
// the alias was updated.
std::optional<std::string> ReceivedFile::UpdatePath() {
  std::lock_guard lock(ListLock());
  std::error_code ec;
  // An error from exists reads as missing, and the code falls through to the alias.
  if (f_.path && fs::exists(*f_.path, ec)) return f_.path;
  if (f_.alias.empty()) return f_.path;
  auto alias = files::AliasFromBytes(f_.alias);
  if (!alias.ok()) return f_.path = std::nullopt;
  auto resolved = files::ResolveAlias(*alias);
  if (!resolved.ok()) return f_.path = std::nullopt;
  if (resolved->updated) f_.alias = files::AliasToBytes(*alias);
  return f_.path = resolved->ref.Path();
}

// A uid already in the list reuses that entry and leaves its fields as they are; only the cancel
// source is replaced. A new entry starts with the defaults: incomplete status, 0 bytes transferred
// and a NaN date.
ReceivedFileRef ReceivedFileAddPartial(const std::string& partialPath, const std::string& name,
                                       const std::string& user, const std::string& host,
                                       const std::string& uid, std::int64_t dataForkSize,
                                       std::int64_t wholeSize, std::shared_ptr<TransferCancelSource> cancel) {
  ReceivedFileRef file;
  {
    std::lock_guard lock(ListLock());
    if (auto it = List().find(uid); it != List().end()) {
      file = it->second;
    } else {
      ReceivedFile::Fields f;
      f.path = partialPath;
      f.alias = AliasOf(partialPath);
      f.name = name;
      f.uidString = uid;
      f.user = user;
      f.host = host;
      f.fileSize = wholeSize;
      f.dataForkSize = dataForkSize;
      f.dateReceived = std::nan("");
      file = std::make_shared<ReceivedFile>(std::move(f));
      List()[uid] = file;
    }
  }
  // Runs after the lock scope. A non-null source marks the entry receiving, and Changed fires
  // here, so this function does not call Changed itself.
  ReceivedFileSetCancelSource(file, std::move(cancel));
  return file;
}

// For a listed uid, the user, fileSize and dataForkSize from the partial entry are kept, and
// bytesTransferred is set to that recorded fileSize. For an unknown uid, all sizes come from the
// file on disk.
ReceivedFileRef ReceivedFileAddComplete(const std::string& path, const std::string& user,
                                        const std::string& host, const std::string& uid) {
  ReceivedFileRef file;
  {
    std::lock_guard lock(ListLock());
    if (auto it = List().find(uid); it != List().end()) {
      file = it->second;
      auto& f = Access::Of(*file);
      f.host = host;
      f.path = path;
      f.alias = AliasOf(path);
      // The name comes from the final path's last component and replaces the name given at
      // reception start.
      f.name = fs::path(path).filename().string();
      f.dateReceived = Now();
      f.status = kReceivedFileReceived;
      f.bytesTransferred = f.fileSize;
    } else {
      ReceivedFile::Fields f;
      f.path = path;
      f.alias = AliasOf(path);
      f.name = fs::path(path).filename().string();
      f.uidString = uid;
      f.user = user;
      f.host = host;
      // All three get the size on disk: a 1048576-byte file sets each to 1048576, and an
      // unreadable one sets each to 0.
      f.fileSize = f.dataForkSize = f.bytesTransferred = FileSizeAt(path);
      f.dateReceived = Now();
      f.status = kReceivedFileReceived;
      file = std::make_shared<ReceivedFile>(std::move(f));
      List()[uid] = file;
    }
  }
  Changed();
  return file;
}

// nullptr for an unknown uid; every setter below returns early on nullptr, so event handlers pass
// the result through without checking it.
ReceivedFileRef ReceivedFileFindByUUID(const std::string& uid) {
  std::lock_guard lock(ListLock());
  auto it = List().find(uid);
  return it == List().end() ? nullptr : it->second;
}

// A snapshot of the set of entries, which callers iterate without the lock; each entry's fields
// can still change afterwards.
std::vector<ReceivedFileRef> ReceivedFilesCopyArray() {
  std::lock_guard lock(ListLock());
  std::vector<ReceivedFileRef> out;
  for (const auto& [uid, f] : List()) out.push_back(f);
  return out;
}

std::size_t ReceivedFilesCount() {
  std::lock_guard lock(ListLock());
  return List().size();
}

// A source marks the entry receiving. A null source clears a held one and marks it incomplete;
// with none held, the status is left alone. Changed fires for any non-null file, even when nothing
// changed.
void ReceivedFileSetCancelSource(const ReceivedFileRef& file, std::shared_ptr<TransferCancelSource> cancel) {
  if (!file) return;
  {
    std::lock_guard lock(ListLock());
    auto& f = Access::Of(*file);
    if (cancel) {
      f.cancel = std::move(cancel);
      f.status = kReceivedFileReceiving;
    } else if (f.cancel) {
      f.cancel.reset();
      f.status = kReceivedFileIncomplete;
    }
  }
  Changed();
}

// The source is copied under the lock and signalled after release, so Signal runs without the list
// lock and the source stays alive even if the entry's cancel is reset meanwhile.
void ReceivedFileCancel(const ReceivedFileRef& file) {
  if (!file) return;
  std::shared_ptr<TransferCancelSource> cancel;
  {
    std::lock_guard lock(ListLock());
    cancel = Access::Of(*file).cancel;
  }
  if (cancel) cancel->Signal();
}

void ReceivedFilesCancelAll() {
  for (const auto& f : ReceivedFilesCopyArray()) ReceivedFileCancel(f);
}

void ReceivedFileSetBytesTransferred(const ReceivedFileRef& file, std::int64_t bytes) {
  if (!file) return;
  {
    std::lock_guard lock(ListLock());
    Access::Of(*file).bytesTransferred = bytes;
  }
  Changed();
}

// Unlike the byte count, a speed change alone does not call Changed; listeners see it at the next
// notification.
void ReceivedFileSetSpeed(const ReceivedFileRef& file, float speed) {
  if (!file) return;
  std::lock_guard lock(ListLock());
  Access::Of(*file).speed = speed;
}

// Replaces any entry already listed under the same uid.
void ReceivedFileAddToList(const ReceivedFileRef& file) {
  if (!file) return;
  {
    std::lock_guard lock(ListLock());
    List()[Access::Of(*file).uidString] = file;
  }
  Changed();
}

// Returns false while receiving, when the uid is not listed, or when a different object is listed
// under that uid; only this exact object is erased. The undo hook runs after the lock is released.
bool ReceivedFileRemove(const ReceivedFileRef& file, bool undoable) {
  if (!file) return false;
  {
    std::lock_guard lock(ListLock());
    const auto& f = Access::Of(*file);
    if (f.status == kReceivedFileReceiving) return false;
    auto it = List().find(f.uidString);
    if (it == List().end() || it->second != file) return false;
    List().erase(it);
  }
  if (undoable) runtime::CallHook(ReceivedFileHooksSlot::Get().registerUndoRemoved, file);
  Changed();
  return true;
}

// Holds the lock for the whole run, which the recursive mutex allows. Files are trashed before
// they are removed. Receiving entries are neither trashed nor removed, and entries whose path
// cannot be found are removed without trashing. Removals are undoable.
void ReceivedFilesRemoveAll(bool moveToTrash) {
  std::lock_guard lock(ListLock());
  // Copied first because ReceivedFileRemove erases from the map during the loop.
  const auto all = ReceivedFilesCopyArray();
  if (moveToTrash) {
    std::vector<std::string> paths;
    for (const auto& f : all) {
      if (f->status() == kReceivedFileReceiving) continue;
      if (auto p = f->UpdatePath()) paths.push_back(*p);
    }
    if (!paths.empty()) util::MoveItemsToTrash(paths);
  }
  for (const auto& f : all) ReceivedFileRemove(f);
}

void ClearReceivedFilesForTests() {
  std::lock_guard lock(ListLock());
  List().clear();
}

// Each entry is read through Copy(), so no lock is held while building values; path and date are
// written only when present, and the cancel source is never written.
values::Value ArchiveReceivedFiles() {
  values::Array out;
  for (const auto& file : ReceivedFilesCopyArray()) {
    const auto f = file->Copy();
    values::Dictionary d;
    d["alias"] = values::Value(values::Data{f.alias});
    if (f.path) d["path"] = values::Value(*f.path);
    d["name"] = values::Value(f.name);
    d["uidString"] = values::Value(f.uidString);
    d["user"] = values::Value(f.user);
    d["host"] = values::Value(f.host);
    if (!std::isnan(f.dateReceived)) d["dateReceived"] = values::Value(values::Date{f.dateReceived});
    d["fileSize"] = values::Value(values::Number::Int64(f.fileSize));
    d["dataForkSize"] = values::Value(values::Number::Int64(f.dataForkSize));
    d["bytesTransferred"] = values::Value(values::Number::Int64(f.bytesTransferred));
    d["status"] = values::Value(values::Number::Int32(f.status));
    d["speed"] = values::Value(f.speed);
    out.push_back(values::Value(std::move(d)));
  }
  return values::Value(std::move(out));
}

// Builds a new map aside and swaps it in under the lock, replacing the whole list, including
// entries being received. Entries without a uid are skipped, a repeated uid keeps the later entry,
// and missing numeric keys keep the Fields defaults of 0.
void UnarchiveReceivedFiles(const values::Value& files) {
  std::map<std::string, ReceivedFileRef> list;
  if (const values::Array* array = files.AsArray()) {
    for (const values::Value& v : *array) {
      if (!v.AsDictionary()) continue;
      ReceivedFile::Fields f;
      f.uidString = v.Find("uidString") ? v.Find("uidString")->StringOr("") : "";
      if (f.uidString.empty()) continue;
      if (const values::Value* p = v.Find("path"); p && p->AsString()) f.path = *p->AsString();
      if (const values::Value* a = v.Find("alias"); a && a->AsData()) f.alias = a->AsData()->bytes;
      f.name = v.Find("name") ? v.Find("name")->StringOr("") : "";
      f.user = v.Find("user") ? v.Find("user")->StringOr("") : "";
      f.host = v.Find("host") ? v.Find("host")->StringOr("") : "";
      values::Date date{};
      f.dateReceived = v.GetDate("dateReceived", date) == values::Lookup::kOk ? date.seconds : std::nan("");
      v.GetInt64("fileSize", f.fileSize);
      v.GetInt64("dataForkSize", f.dataForkSize);
      v.GetInt64("bytesTransferred", f.bytesTransferred);
      // A missing status reads as incomplete; any stored value other than received, including
      // receiving, becomes incomplete.
      std::int64_t status = kReceivedFileIncomplete;
      v.GetInt64("status", status);
      // No transfer survives a restart.
      f.status = status == kReceivedFileReceived ? kReceivedFileReceived : kReceivedFileIncomplete;
      double speed = 0;
      v.GetDouble("speed", speed);
      f.speed = static_cast<float>(speed);
      auto file = std::make_shared<ReceivedFile>(std::move(f));
      // The entry is not yet listed, so no other thread sees it; this re-finds a file that moved
      // while it was not listed.
      file->UpdatePath();
      list[file->uidString()] = file;
    }
  }
  {
    std::lock_guard lock(ListLock());
    List() = std::move(list);
  }
  Changed();
}

// Holds IncomingFolderRegion for the whole call because it may rewrite the stored alias. If no
// alias can be made for a new folder, the folder is still returned but nothing is stored, so the
// next call with create looks for a folder again.
std::optional<fs::path> GetReceivedFilesFolder(bool create) {
  runtime::RegionGuard inside(util::IncomingFolderRegion());
  auto& stored = util::IncomingFolderAlias();
  if (stored && !stored->empty()) {
    if (auto alias = files::AliasFromBytes(*stored); alias.ok()) {
      if (auto resolved = files::ResolveAlias(*alias); resolved.ok()) {
        std::error_code ec;
        if (fs::is_directory(resolved->ref.Path(), ec)) {
          // The refreshed alias is kept in memory only; it is written to settings only when a new
          // folder is chosen.
          if (resolved->updated) stored = files::AliasToBytes(*alias);
          return fs::path(resolved->ref.Path());
        }
      }
    }
  }
  if (!create) return std::nullopt;
  std::error_code ec;
  // The folder the person last chose, when it still is or can be made again; else the
  // default one under the download folder.
  fs::path folder;
  if (const fs::path last = util::CurrentSettings()->lastUploadFolderPath; last.is_absolute()) {
    // Failures land in ec; whether the folder is usable is decided by is_directory alone.
    fs::create_directories(last, ec);
    if (fs::is_directory(last, ec)) folder = last;
  }
  if (folder.empty()) {
    files::FileRef downloads;
    if (!util::GetDefaultDownloadFolder(downloads)) return std::nullopt;
    folder = fs::path(downloads.Path()) / kReceivedFilesFolderName;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) return std::nullopt;
  }
  auto alias = files::MakeAlias(files::FileRef(folder.string()));
  if (alias.ok()) {
    stored = files::AliasToBytes(*alias);
    util::WriteSetting(util::kIncomingFolderAliasKey, *stored);
  }
  return folder;
}

// Listed files are matched by (device, inode) rather than by path, so a listed file reached
// through another path is not added twice. Each adopted file gets a new random uid, and each
// AddComplete fires Changed.
void AdoptUnlistedReceivedFiles() {
  const auto folder = GetReceivedFilesFolder(true);
  if (!folder) return;
  std::map<std::pair<std::uint64_t, std::uint64_t>, bool> known;  // (device, inode) of listed files
  for (const auto& f : ReceivedFilesCopyArray()) {
    if (auto p = f->UpdatePath()) {
      struct stat st {};
      if (::stat(p->c_str(), &st) == 0) known[{st.st_dev, st.st_ino}] = true;
    }
  }
  std::error_code ec;
  // The error_code overloads never throw; the first error ends the walk through the break below.
  for (auto it = fs::recursive_directory_iterator(*folder, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const bool hidden = !name.empty() && name[0] == '.';
    if (it->is_directory(ec)) {
      // Partial packages are files still arriving, not files to adopt.
      if (hidden || it->path().extension() == ".partial") it.disable_recursion_pending();
      continue;
    }
    if (hidden || !it->is_regular_file(ec)) continue;
    struct stat st {};
    // A file that cannot be stat'ed is skipped like a listed one.
    if (::stat(it->path().c_str(), &st) != 0 || known.count({st.st_dev, st.st_ino})) continue;
    ReceivedFileAddComplete(it->path().string(), std::string(util::kGuestUserName), "localhost",
                            values::NewUuidString());
  }
  Changed();
}

namespace {

// The list knows what arrives: a file being received has its transfer's cancel source, and
// the file server's count may not have come down yet when its last reception ends.
bool AnyFileBeingReceived() {
  const auto files = ReceivedFilesCopyArray();
  return std::any_of(files.begin(), files.end(),
                     [](const ReceivedFileRef& f) { return f->status() == kReceivedFileReceiving; });
}

void NotifyAllReceivedFilesComplete() {
  desktop::Notice notice;
  notice.applicationName = "Truvane";
  notice.name = "All Received Files Finished";
  notice.title = values::Localized("All received files complete");
  desktop::NotifierSlot::Get().Post(notice);
}

}  // namespace

// The uid is read once and is empty when absent; other event kinds are ignored.
void HandleFileServerEvent(const runtime::Event& event) {
  const auto text = [&](values::FourCharCode code) {
    std::string out;
    event.GetParameter(code, out);
    return out;
  };
  const std::string uid = text(kFileServerParamUID);
  switch (event.kind()) {
    case kFileServerReceptionStarted: {
      runtime::FileRef data;
      // A start without a file parameter lists nothing.
      if (event.GetParameter(kFileServerParamFile, data) != runtime::kNoErr) return;
      // Missing sizes read as 0.
      const auto size = event.GetInteger(kFileServerParamSize).value_or(0);
      const auto dataSize = event.GetInteger(kFileServerParamDataSize).value_or(0);
      ReceivedFileAddPartial(data.path, text(kFileServerParamFileName), text(kFileServerParamUserName),
                             text(kFileServerParamAddress), uid, dataSize, size,
                             event.GetObject<TransferCancelSource>(kFileServerParamCancelSource));
      return;
    }
    case kFileServerReceptionProgress: {
      const auto file = ReceivedFileFindByUUID(uid);
      if (auto total = event.GetInteger(kFileServerParamTotal)) ReceivedFileSetBytesTransferred(file, *total);
      if (auto speed = event.GetReal(kFileServerParamSpeed))
        ReceivedFileSetSpeed(file, static_cast<float>(*speed));
      return;
    }
    case kFileServerReceptionEnded: {
      const auto file = ReceivedFileFindByUUID(uid);
      // Clearing first marks the entry incomplete; when the event carries the final file,
      // AddComplete then marks it received. A reception that ends without a file stays incomplete.
      ReceivedFileSetCancelSource(file, nullptr);
      runtime::FileRef done;
      if (event.GetParameter(kFileServerParamFile, done) == runtime::kNoErr) {
        // The user comes from the partial entry; the guest name is used when the uid was never
        // listed.
        const std::string user = file ? file->Copy().user : std::string(util::kGuestUserName);
        const auto completed =
            ReceivedFileAddComplete(done.path, user, text(kFileServerParamSenderHost), uid);
        if (auto speed = event.GetReal(kFileServerParamSpeed))
          ReceivedFileSetSpeed(completed, static_cast<float>(*speed));
      }
      // Checked after this entry's cancel source was cleared, so it does not count itself; events
      // without a uid never post the notice.
      if (!uid.empty() && !AnyFileBeingReceived()) NotifyAllReceivedFilesComplete();
      return;
    }
    default:
      return;
  }
}

}  // namespace sharing
