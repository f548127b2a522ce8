#pragma once
// What a connection of an ftp or ftps download does with the version of the file the
// server names (ftp_file_version.h), whichever way it reaches the server: directly or
// through the FTP proxy. Both ways take a new version here, and only here.

#include <cstdint>
#include <optional>
#include <string>

#include "app/engine/task/download_transport.h"

namespace engine {

// The server told which version of the file it has now (`size` negative when it did not),
// before this connection placed any byte of it. Keeps the version with the download, and
// ends the connection when it must not go on: the file changed (FileChangedOnServer), or
// every byte is already held (the download is complete). False when the connection ended.
bool ContinueWithVersion(DownloadConnection& connection, std::int64_t size,
                         const std::optional<std::string>& modified);

// The bytes held belong to another version than the one the server has now: everything
// starts again, once per run. A second change (servers behind one name that disagree)
// makes the mirror a single whole-file connection, a third ends it. Ends the connection.
void FileChangedOnServer(DownloadConnection& connection);

}  // namespace engine
