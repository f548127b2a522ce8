#include "tests/servers/private_session_bus.h"

#include <chrono>

#include "tests/servers/test_bus_connection.h"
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
  // Bounded well above what a loaded machine takes to start a daemon. Ready when it answers:
  // its socket file is there before it takes connections.
  ready_ = WaitUntilBusAnswers(address_, std::chrono::steady_clock::now() + std::chrono::seconds(30));
}

PrivateSessionBus::~PrivateSessionBus() {
  daemon_.Stop();
}

}  // namespace testservers
