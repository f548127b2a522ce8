#pragma once
// The stand-in for the file-hosting service (file_host_server.py) on a free loopback port:
// its API and its upload scripts on one server, upload server number 1 being itself
// under the pattern "127.0.0.%d:PORT".

#include <string>

#include "tests/servers/test_servers.h"

namespace testservers {

class FileHostServer {
 public:
  // `faults`: the comma-separated faults of the script, each used once.
  explicit FileHostServer(const std::string& faults = "");
  bool ok() const { return process_.running(); }
  int Port() const { return port_; }
  std::string APIHost() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string UploadServerPattern() const { return "127.0.0.%d:" + std::to_string(port_); }
  // What the service holds of the file with this id, empty when nothing.
  std::string Held(const std::string& fileID) const;
  // Lets a chunk held by the "hold-resume" fault be kept and answered.
  void Release() const;
  // One line per request: "GET path query" or "POST path [(field, value), ...] bytes".
  std::string Requests() const;

 private:
  std::string dir_;
  int port_ = 0;
  ServerProcess process_;
};

}  // namespace testservers
