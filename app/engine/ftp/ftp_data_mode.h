#pragma once
// Which way an FTP connection opens its first data connection.
//
// Two settings say it: the user's "UsePassiveFTP" preference and the system's FTP
// passive flag ("FTPPassive" of the proxy settings). Passive (PASV) only when both allow
// it; otherwise active (EPRT, then PORT), for downloads, uploads, listings and scans
// alike. A refused data connection still falls back from one way to the next.

namespace engine {

bool FTPPassiveModeWanted();

}  // namespace engine
