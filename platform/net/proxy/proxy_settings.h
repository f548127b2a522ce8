#pragma once
// Which proxy a connection goes through, and a notice when that changes.
//
// Settings come from the environment (http_proxy, https_proxy, ftp_proxy, no_proxy, in
// lower or upper case) unless the preferences hold a proxy dictionary, which then wins
// whole. The dictionary has the keys the rest of the program reads:
//     HTTPEnable/HTTPProxy/HTTPPort, HTTPSEnable/HTTPSProxy/HTTPSPort,
//     FTPEnable/FTPProxy/FTPPort, FTPPassive (1 unless set to 0), ExceptionsList.
// An exception is a host name ("example.org" also matches its sub-domains, a leading
// "." or "*." says the same), an address, or "*" for every host. Loopback names
// never go through a proxy.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/url/url.h"
#include "platform/values/value.h"

namespace net {

// Every member has an initializer: designated initializers name only what they set.
struct ProxyServer {
  std::string host{};
  int port = 0;
  // From the environment's "http://user:pass@host:port"; passwords never go to logs.
  std::string user{};
  std::string password{};
  bool operator==(const ProxyServer&) const = default;
};

struct ProxySettings {
  std::optional<ProxyServer> http;
  std::optional<ProxyServer> https;
  std::optional<ProxyServer> ftp;
  bool ftp_passive = true;
  std::vector<std::string> exceptions;

  // The proxy for a URL of scheme http, https or ftp(s); none for exceptions and loopback.
  std::optional<ProxyServer> ProxyFor(const values::Url& url) const;
  bool IsException(std::string_view host) const;
  values::Dictionary ToDictionary() const;
  bool operator==(const ProxySettings&) const = default;
};

// `lookup` reads one environment variable (getenv by default).
ProxySettings ProxySettingsFromEnvironment(
    const std::function<std::optional<std::string>(const char*)>& lookup = nullptr);
ProxySettings ProxySettingsFromDictionary(const values::Dictionary& dictionary);

// The process's current settings; any thread. `Refresh` re-reads the sources and tells
// the listeners when the result changed.
class ProxySettingsSource {
 public:
  using Listener = std::function<void(const ProxySettings&)>;
  static ProxySettingsSource& Shared();

  ProxySettings Current() const;
  // The preference dictionary (nullopt: none, use the environment).
  void SetPreferenceDictionary(std::optional<values::Dictionary> dictionary);
  void Refresh();
  // Returns an id for RemoveListener. Listeners are called on the thread that refreshed.
  std::uint64_t AddListener(Listener listener);
  void RemoveListener(std::uint64_t id);

 private:
  ProxySettings Compute() const;
  mutable std::mutex mutex_;
  bool loaded_ = false;
  ProxySettings current_;
  std::optional<values::Dictionary> preferences_;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace net
