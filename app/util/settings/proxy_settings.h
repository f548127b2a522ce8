#pragma once
// The proxies' credentials: for the system's HTTP and FTP proxy (platform/net's proxy
// settings), the keychain's internet password stored for that proxy server ('htpx',
// 'ftpx') becomes the credential pair the transports send. Without one, the user and
// password written into the proxy setting itself ("http://user:pass@host:port") are
// used, and without those the pair is cleared. Run by every settings load and by the
// watcher of the system's proxy settings.

#include <optional>
#include <string>
#include <string_view>

namespace util {

// The proxy server as the keychain knows it: the host followed by ":port". The HTTP port
// is appended only when the system gives one; the FTP port is 80 when it gives none. An
// absent host gives "".
std::string FormatProxyServer(std::string_view host, std::optional<long> port,
                              std::optional<long> defaultPort);

// Looks up both proxies' credentials and hands them to the engine. A proxy without a host
// gets its credentials cleared without a keychain search (an empty server would match
// any item of the protocol).
void UpdateProxyCredentialsFromSystem();

}  // namespace util
