/*
 * Joins a proxy host and port into the keychain's server name; for example, host "proxy" with no
 * port and a default of 80 gives "proxy:80".
 */
#include "app/util/settings/values/proxy_settings.h"

namespace util {

std::string FormatProxyServer(std::string_view host, std::optional<long> port,
                              std::optional<long> defaultPort) {
  if (host.empty()) return "";
  std::string server(host);
  if (const std::optional<long> p = port ? port : defaultPort) server += ":" + std::to_string(*p);
  return server;
}

}  // namespace util
