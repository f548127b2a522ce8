#pragma once
// After an upload has finished, the remote browser's folders that show where it went are
// listed again, so the new file appears there: for each open connection of the upload's
// host type whose server is the upload's host, the folder of the upload's path, when the
// tree shows every folder down to it; a root never listed is left alone.
//
// Paths are compared as components split at "/", after making them start with "/" and
// dropping one trailing "/" ("/" alone is one empty component); a leading "%2F", as the
// browser writes a path from the server's root, counts as "/". An FTP upload's folder is
// read first as every FTP path is (app/engine/ftp/ftp_path.h): one without "%2F" starts at
// the login folder the root's connection found. Hosts are compared without
// case: for FTP and FTPS the upload's host without its "ftp://" or "ftps://" against the
// root's host; for WebDAV (6, 7) without "http://" or "https://" against the connection's
// host; for the online disk (5), whose uploads name the member's disk by its address and
// their folder by its path on that disk, the address against the disk's own. Peers (2, 3)
// have no folders here.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace browser {

// The components of a remote path as the refresh compares them.
std::vector<std::string> UploadPathComponents(const std::string& path);

// `hostType` as the uploads number them (1 FTP, 4 FTPS, 5 online disk, 6 WebDAV, 7 secure
// WebDAV); the folders refreshed.
int RefreshBrowsersAfterUpload(std::int32_t hostType, const std::string& host, const std::string& uploadPath);

}  // namespace browser
