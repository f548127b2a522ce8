#pragma once
// squid on 127.0.0.1 for integration tests: an HTTP proxy that also fetches ftp URLs
// ("GET ftp://host/path"), the kind of proxy ftp_proxy names.
//
// It runs in a folder of its own under /tmp (squid drops to its "proxy" user, which must
// reach its logs and password file) with a generated configuration on a free port,
// caches nothing, and is killed by its PID when the object goes.
//
// How squid answers a range of an ftp URL depends on the FTP server and on whether it
// may fetch the whole file to cut the range from (`slice_ranges`, squid's
// "range_offset_limit -1"):
//   server takes REST              -> 206 naming the range asked, but with the bytes from
//                                     twice its offset (squid sends REST and then skips the
//                                     offset once more), cut short
//   server refuses REST, slicing   -> 206 with the right bytes
//   server refuses REST, no slicing -> 200 with the whole file

#include <string>

#include "tests/servers/test_servers.h"

namespace testservers {

class SquidServer {
 public:
  struct Options {
    std::string user{};  // with a user, clients must send Basic proxy credentials
    std::string password{};
    bool slice_ranges = false;
  };
  explicit SquidServer(const Options& options);
  SquidServer() : SquidServer(Options{}) {}
  ~SquidServer();
  SquidServer(const SquidServer&) = delete;
  SquidServer& operator=(const SquidServer&) = delete;

  int Port() const { return port_; }
  bool ok() const { return process_.running(); }
  // squid's access log: one line per request ("... TCP_MISS/206 ... GET ftp://...").
  std::string AccessLog() const;

 private:
  std::string dir_;
  int port_ = 0;
  ServerProcess process_;
};

}  // namespace testservers
