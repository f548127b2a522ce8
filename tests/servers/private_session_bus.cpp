#include "tests/servers/private_session_bus.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/temp_home.h"

namespace testservers {

PrivateSessionBus::PrivateSessionBus(const std::string& name) {
  dir_ = testsupport::MakeTempDir(name);
  const std::string socket = dir_ + "/bus.sock";
  testsupport::WriteFile(dir_ + "/bus.conf",
                         "<busconfig><type>session</type><listen>unix:path=" + socket +
                             "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n");
  address_ = "unix:path=" + socket;
  daemon_ = ServerProcess(
      {"/usr/bin/dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"},
      dir_ + "/bus.log");
  // Bounded well above what a loaded machine takes to start a daemon.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::access(socket.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ready_ = ::access(socket.c_str(), F_OK) == 0;
}

PrivateSessionBus::~PrivateSessionBus() {
  daemon_.Stop();
}

}  // namespace testservers
