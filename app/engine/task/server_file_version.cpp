#include "app/engine/task/server_file_version.h"

#include <any>
#include <utility>

#include "app/engine/urls/url_entries.h"

namespace engine {
namespace {

// How often the file changed on the server in this run, whichever mirror saw it.
constexpr std::string_view kVersionRestartsSlot = "file version restarts";

std::optional<std::string> EntryText(DownloadConnection& connection, const char* key) {
  const values::Value* v = connection.Entry().Find(key);
  if (v == nullptr || !v->IsString()) return std::nullopt;
  return *v->AsString();
}

void PutEntryText(values::Dictionary& entry, const char* key, const std::optional<std::string>& text) {
  if (text) {
    entry[key] = values::Value(*text);
  } else {
    entry.erase(key);
  }
}

// The entry names `now` from here on; the version is announced when that is news.
void HoldFileVersion(DownloadConnection& connection, const FileVersion& now) {
  const FileVersion held = HeldFileVersion(connection);
  if (now.etag == held.etag && now.lastModified == held.lastModified) return;
  if (auto* entry = connection.Entry().AsDictionary()) {
    PutEntryText(*entry, kEntryETag, now.etag);
    PutEntryText(*entry, kEntryDateString, now.lastModified);
  }
  connection.AnnounceFileVersion();
}

}  // namespace

FileVersion HeldFileVersion(DownloadConnection& connection) {
  return {EntryText(connection, kEntryETag), EntryText(connection, kEntryDateString)};
}

void KeepFileVersion(DownloadConnection& connection, const FileVersion& named) {
  FileVersion now = HeldFileVersion(connection);
  if (named.etag) now.etag = named.etag;
  if (named.lastModified) now.lastModified = named.lastModified;
  HoldFileVersion(connection, now);
}

bool FileChangedOnServer(DownloadConnection& connection, const std::optional<FileVersion>& now,
                         net::StreamError error, std::string text) {
  // After a change the requests that start again continue the new version.
  if (now) HoldFileVersion(connection, *now);
  std::any& slot = connection.DownloadSlot(kVersionRestartsSlot);
  if (!slot.has_value()) slot = 0;
  const int restarts = ++*std::any_cast<int>(&slot);
  // Once per run; a second change (servers behind one name, or mirrors, that disagree)
  // leaves this mirror to a single whole-file connection.
  if (restarts > 1) {
    if (auto* entry = connection.Entry().AsDictionary()) (*entry)[kEntryNoRestarts] = values::Value(true);
  }
  if (restarts > 2) {
    connection.SetError(error, "The file keeps changing on the server");
    return connection.End(kStreamError | kStreamFatal);
  }
  connection.Log("\rThe file changed on the server, starting again\r");
  connection.SetError(error, std::move(text));
  return connection.End(kStreamError | kStreamRestartAll);
}

}  // namespace engine
