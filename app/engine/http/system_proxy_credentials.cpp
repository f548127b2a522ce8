#include "app/engine/http/system_proxy_credentials.h"

#include <optional>
#include <string>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/util/credentials/internet_passwords.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/values/proxy_settings.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/values/fourcc.h"

namespace engine {

namespace {

ProxyCredentials LookUp(const std::optional<net::ProxyServer>& proxy, std::optional<long> defaultPort,
                        values::FourCharCode protocol) {
  if (!proxy || proxy->host.empty()) return {};
  const std::optional<long> port = proxy->port > 0 ? std::optional<long>(proxy->port) : std::nullopt;
  const std::string server = util::FormatProxyServer(proxy->host, port, defaultPort);
  if (const std::optional<util::InternetPassword> found =
          util::FindKeychainInternetPasswordForServer(server, protocol)) {
    return {found->account, found->password};
  }
  if (!proxy->user.empty()) return {proxy->user, proxy->password};
  return {};
}

}  // namespace

void UpdateProxyCredentialsFromSystem() {
  // The keychain is asked on its own thread when the caller must not wait on a keyring's
  // prompt; the credentials in force stay until the answer replaces them.
  if (util::MustNotWaitOnKeychain()) {
    util::RunKeychainJob(UpdateProxyCredentialsFromSystem);
    return;
  }
  const net::ProxySettings settings = net::ProxySettingsSource::Shared().Current();
  ProxyCredentials http = LookUp(settings.http, std::nullopt, values::FourCC("htpx"));
  SetHTTPProxyCredentials(std::move(http.user), std::move(http.password));
  ProxyCredentials ftp = LookUp(settings.ftp, 80, values::FourCC("ftpx"));
  SetFTPProxyCredentials(std::move(ftp.user), std::move(ftp.password));
}

util::SettingsFollower gSystemProxyCredentialsFollower{"engine::FollowSystemProxyCredentials"};

void FollowSystemProxyCredentials() {
  gSystemProxyCredentialsFollower.Follow(
      [](const util::ChangedSettingKeys&) { UpdateProxyCredentialsFromSystem(); });
}

ProxyCredentials HTTPProxyCredentialsFor(const std::optional<net::ProxyServer>& proxy,
                                         const net::ProxySettings& settings) {
  ProxyCredentials pair = CopyHTTPProxyCredentials();
  if (!proxy || proxy->user.empty()) return pair;
  const bool httpProxy =
      settings.http && settings.http->host == proxy->host && settings.http->port == proxy->port;
  if (httpProxy && pair.user && pair.password) return pair;
  return {proxy->user, proxy->password};
}

}  // namespace engine
