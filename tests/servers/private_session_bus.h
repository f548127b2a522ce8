#pragma once
// A session bus of the test's own: a dbus-daemon on a socket in a temporary folder, so
// that nothing a test does reaches the developer's desktop. Stopped when the object goes.

#include <string>

#include "tests/servers/test_servers.h"

namespace testservers {

class PrivateSessionBus {
 public:
  // `name` names the temporary folder. Waits, bounded, until the bus answers a call.
  explicit PrivateSessionBus(const std::string& name);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool ok() const { return ready_; }
  const std::string& Address() const { return address_; }
  const std::string& Dir() const { return dir_; }
  void Stop() { daemon_.Stop(); }

 private:
  std::string dir_, address_;
  ServerProcess daemon_;
  bool ready_ = false;
};

}  // namespace testservers
