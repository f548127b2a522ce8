#pragma once
// One connection of an "ftp" download through the FTP proxy the settings name.
//
// On Linux that setting (ftp_proxy, or the preferences' FTP proxy) names an HTTP proxy
// that fetches ftp URLs for its clients, as curl and wget use it: the request is
// "GET ftp://host/path HTTP/1.1" to the proxy, the FTP login goes as Basic
// "Authorization" (the proxy logs in with it), and the proxy's own challenge (407) is
// answered with the FTP-proxy credentials. Only a 200 or a 206 ever reaches the file.
//
// Resuming. A proxy may honour "Range" (206), ignore it (200, the whole file) or, as
// squid's FTP gateway does when the server takes REST, answer 206 with bytes from
// another offset than the one it names. So a connection that starts at an offset asks
// from up to kFTPProxyOverlap bytes before it and compares them with the bytes the file
// already holds there: the same bytes, and the rest is written on; other bytes (or ones
// that cannot tell, one value repeated) and the mirror is fetched again from 0 by one
// connection, as for a 200. Pieces of a file fetched side by side have no bytes before
// them to compare with, so a download through the proxy runs one connection at a time.
//
// The file's length in an answer (Content-Range's total, a whole answer's Content-Length)
// is its version as far as the proxy tells it: another length than the one held starts
// the download again as a new version (ftp_download_version.h), a refetch from 0
// included, so that it never keeps the old length.

#include <memory>

#include "app/engine/ftp/ftp_resume_overlap.h"
#include "app/engine/ftp/ftp_transport.h"
#include "app/engine/task/download_transport.h"
#include "platform/net/proxy/proxy_settings.h"

namespace engine {

// Bytes before a resume offset asked for again and compared.
inline constexpr std::int64_t kFTPProxyOverlap = kFTPResumeOverlap;

// Starts `connection` through the FTP proxy of `settings` (which must name one for the
// connection's URL), logging in to the FTP server with `credentials`; null after
// connection.SetError() when it cannot.
std::unique_ptr<TransportConnection> OpenFTPProxyConnection(DownloadConnection& connection,
                                                            net::ProxySettings settings,
                                                            const FTPCredentials& credentials);

}  // namespace engine
