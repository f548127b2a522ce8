#pragma once
// cookie_site_server.py on one loopback address: web sites that set cookies on their way
// to another URL, and a record of the Cookie header each request brought.

#include <set>
#include <string>
#include <vector>

#include "tests/servers/test_servers.h"

namespace testservers {

class CookieSiteServer {
 public:
  // Serves `content` as /file.bin on `address` (127.0.0.0/8), on a port the system picks.
  CookieSiteServer(const std::string& address, const std::string& content);
  int Port() const { return port_; }
  // "http://ADDRESS:PORT".
  std::string Site() const;
  // "HOST METHOD PATH cookie=VALUE" per request, in order.
  std::vector<std::string> Requests() const;
  void ForgetRequests() const;

 private:
  std::string address_;
  std::string dir_;
  int port_ = 0;
  ServerProcess process_;
};

// One logged request: where it went ("HOST PATH") and the names of the cookies it carried.
struct SentCookies {
  std::string where;
  std::set<std::string> names;
};
SentCookies ReadSentCookies(const std::string& line);

}  // namespace testservers
