#pragma once
// What a download does when a transport learns which version of the file a server has.
//
// Model. The bytes a download holds belong to one version of the server's file, named in
// each mirror's entry by the validators the server gave ("ETag", and the HTTP date or FTP
// MDTM time as "dateString"). Every transport, whatever its scheme and however it reaches
// the server (directly, through a proxy, by comparing bytes), hands what it learned to one
// of two functions here:
//   - KeepFileVersion: the names the server gave for its file now. The entry takes them,
//     and a change is announced, so that the package and the queue name the version the
//     next bytes belong to.
//   - FileChangedOnServer: the bytes held belong to another version. The entry takes the
//     new names, the change is announced, and everything starts again from 0.
// Starting again has one budget per download, not per mirror or per scheme: mirrors that
// disagree on the file (an http and an ftp one serving different versions) would otherwise
// restart each other without end. The second change makes the mirror a single whole-file
// connection, the third ends it.

#include <optional>
#include <string>

#include "app/engine/task/download_transport.h"
#include "platform/net/streams/stream_error.h"

namespace engine {

// The validators that name one version of a file, each absent when the server gave none:
// HTTP's ETag and Last-Modified text, FTP's MDTM time (as `lastModified`).
struct FileVersion {
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
};

// The version the mirror's entry holds (a key that is not text counts as absent).
FileVersion HeldFileVersion(DownloadConnection& connection);

// The server names its file by `named` now: each validator `named` gives replaces the one
// held, one it lacks keeps the held one. Announces the version when the entry changed. A
// transport that tells a change by what the entry keeps (FTP's time) records the new names
// here, then calls FileChangedOnServer without `now`.
void KeepFileVersion(DownloadConnection& connection, const FileVersion& named);

// The bytes held belong to another version than the server's. `now`: the new version's
// validators when the server named them; the entry then holds exactly those (one the new
// version lacks belonged to the old one). Counts the restart under the download's one
// budget and ends the connection: to start everything again from 0 with `error` and
// `text` as its failure, or for good once the file keeps changing. Returns what End()
// returned.
bool FileChangedOnServer(DownloadConnection& connection, const std::optional<FileVersion>& now,
                         net::StreamError error, std::string text);

}  // namespace engine
