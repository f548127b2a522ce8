#pragma once
// What a connection of an ftp or ftps download does with the version of the file the
// server names (ftp_file_version.h), whichever way it reaches the server: directly or
// through the FTP proxy. Both ways judge a new version here, and hand it on to the
// download's own rule (server_file_version.h).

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

// The bytes held belong to another version than the one the FTP server has now:
// FileChangedOnServer with the reply that told it. Ends the connection.
void FileChangedOnFTPServer(DownloadConnection& connection);

}  // namespace engine
