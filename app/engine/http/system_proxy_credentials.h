#pragma once
// The proxies' credentials: for the system's HTTP and FTP proxy (platform/net's proxy
// settings), the keychain's internet password stored for that proxy server ('htpx',
// 'ftpx') becomes the credential pair the transports send. Without one, the user and
// password written into the proxy setting itself ("http://user:pass@host:port") are
// used, and without those the pair is cleared. Run by the start-up load of the settings,
// by every change of settings after it (FollowSystemProxyCredentials), and by the watcher
// of the system's proxy settings.

#include <optional>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/util/settings/store/settings_changes.h"
#include "platform/net/proxy/proxy_settings.h"

namespace engine {

// Looks up both proxies' credentials and makes them the engine's pairs
// (cookies_and_proxy_credentials.h). A proxy without a host gets its credentials cleared
// without a keychain search (an empty server would match any item of the protocol).
void UpdateProxyCredentialsFromSystem();

// From here on every change of settings looks the credentials up again, whatever its
// keys: the proxies' passwords live in the keychain, which the preferences edit under no
// key. Start-up calls it; gSystemProxyCredentialsFollower holds its listener.
void FollowSystemProxyCredentials();
extern util::SettingsFollower gSystemProxyCredentialsFollower;

// The credentials that answer a challenge of `proxy`, the proxy a request goes through:
// for the HTTP proxy the engine's pair (its keychain item, else its own address's); for
// another proxy (an HTTPS proxy of its own) the user and password its address carries,
// so that they reach the proxy they were given for; the pair when it carries none.
ProxyCredentials HTTPProxyCredentialsFor(const std::optional<net::ProxyServer>& proxy,
                                         const net::ProxySettings& settings);

}  // namespace engine
