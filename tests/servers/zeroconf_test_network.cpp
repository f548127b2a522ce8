#include "tests/servers/zeroconf_test_network.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/servers/test_bus_connection.h"
#include "tests/support/temp_home.h"

namespace testservers {
namespace {

constexpr const char kIp[] = "/usr/sbin/ip";
constexpr const char kDbusDaemon[] = "/usr/bin/dbus-daemon";
constexpr const char kAvahiDaemon[] = "/usr/sbin/avahi-daemon";

bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path) && testsupport::ReadFile(path).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

ZeroconfNetwork::ZeroconfNetwork() {
  ok_ = SetUp();
}

bool ZeroconfNetwork::Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool ZeroconfNetwork::SetUp() {
  if (::geteuid() != 0) {
    why_ = "network namespaces need root";
    return false;
  }
  for (const char* tool : {kIp, kDbusDaemon, kAvahiDaemon}) {
    if (::access(tool, X_OK) != 0) {
      why_ = std::string(tool) + " is not installed (scripts/setup.sh)";
      return false;
    }
  }
  // Names of this network's own: the whole process id (test programs run side by side)
  // and a count within the process (networks made one after another, or at once), in hex
  // so that a link's name stays within the kernel's 15 characters.
  static std::atomic<unsigned> made{0};
  const int pid = static_cast<int>(::getpid());
  char tagText[32];
  std::snprintf(tagText, sizeof tagText, "%x%02x", static_cast<unsigned>(pid), made++ % 256);
  const std::string tag = tagText;
  const std::string subnet = "10.213." + std::to_string(pid % 250) + ".";
  const char* names[] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    Side& s = sides_[i];
    s.ns = "truvane-zc" + tag + names[i];
    s.veth = "tzc" + tag + names[i];
    s.address = subnet + std::to_string(i + 1);
    s.hostName = std::string("truvane-") + names[i];
    s.dir = testsupport::MakeTempDir(std::string("zeroconf-") + names[i]);
    if (!Run(std::string(kIp) + " netns add " + s.ns)) {
      why_ = "cannot make a network namespace (ip netns add " + s.ns + ")";
      s.ns.clear();
      return false;
    }
    Run(std::string(kIp) + " -n " + s.ns + " link set lo up");
  }
  if (!Run(std::string(kIp) + " link add " + sides_[0].veth + " netns " + sides_[0].ns +
           " type veth peer name " + sides_[1].veth + " netns " + sides_[1].ns)) {
    why_ = "cannot make a veth pair between the namespaces";
    return false;
  }
  for (Side& s : sides_) {
    if (!Run(std::string(kIp) + " -n " + s.ns + " addr add " + s.address + "/24 dev " + s.veth) ||
        !Run(std::string(kIp) + " -n " + s.ns + " link set " + s.veth + " up")) {
      why_ = "cannot configure " + s.veth;
      return false;
    }
    testsupport::WriteFile(s.dir + "/bus.conf",
                           "<busconfig><type>system</type><listen>unix:path=" + s.dir +
                               "/bus.sock</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                               "<allow receive_sender=\"*\"/></policy></busconfig>\n");
    testsupport::WriteFile(s.dir + "/avahi.conf",
                           "[server]\nhost-name=" + s.hostName +
                               "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + s.veth +
                               "\n[wide-area]\nenable-wide-area=no\n[publish]\n"
                               "publish-hinfo=no\npublish-workstation=no\n");
    StartBus(s);
    StartDaemon(s);
  }
  for (Side& s : sides_) {
    if (!DaemonStarted(s)) {
      why_ = "avahi-daemon did not start: " + testsupport::ReadFile(s.dir + "/avahi.log");
      return false;
    }
  }
  return true;
}

void ZeroconfNetwork::StartBus(Side& s) {
  // A socket left by a bus that was stopped is taken for a live one by the wait below.
  std::filesystem::remove(s.dir + "/bus.sock");
  s.bus = ServerProcess({kDbusDaemon, "--config-file=" + s.dir + "/bus.conf", "--nofork", "--nopidfile"},
                        s.dir + "/bus.log");
  // As long as a private session bus is given to start (private_session_bus.cpp), and as
  // there ready once it answers: the daemon started next connects once.
  WaitUntilBusAnswers("unix:path=" + s.dir + "/bus.sock",
                      std::chrono::steady_clock::now() + std::chrono::seconds(30));
}

void ZeroconfNetwork::StartDaemon(Side& s) {
  // The daemon's run folder is private to its namespace's mounts (each `ip netns exec` makes
  // them anew), so two daemons, or a daemon and the one before it, do not share a PID file.
  std::filesystem::remove(s.dir + "/avahi.log");
  s.avahi = ServerProcess({kIp, "netns", "exec", s.ns, "/bin/sh", "-c",
                           "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && exec env "
                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" +
                               s.dir + "/bus.sock " + kAvahiDaemon + " -f " + s.dir +
                               "/avahi.conf --no-drop-root --no-chroot --no-rlimits"},
                          s.dir + "/avahi.log");
}

bool ZeroconfNetwork::DaemonStarted(const Side& s) const {
  return WaitForText(s.dir + "/avahi.log", "Server startup complete", std::chrono::seconds(15));
}

bool ZeroconfNetwork::RestartDaemon(int side) {
  Side& s = sides_[side];
  s.avahi.Stop();
  StartDaemon(s);
  return DaemonStarted(s);
}

bool ZeroconfNetwork::RestartBus(int side) {
  Side& s = sides_[side];
  // The bus first: its clients hear that it went, not that the daemon did.
  s.bus.Stop();
  s.avahi.Stop();
  StartBus(s);
  StartDaemon(s);
  return DaemonStarted(s);
}

ZeroconfNetwork::~ZeroconfNetwork() {
  LeaveNamespace();
  for (Side& s : sides_) {
    s.avahi.Stop();
    s.bus.Stop();
  }
  for (Side& s : sides_) {
    if (!s.ns.empty()) Run(std::string(kIp) + " netns del " + s.ns);
  }
}

ServerProcess ZeroconfNetwork::Exec(int side, const std::vector<std::string>& argv,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    const std::string& log) const {
  std::vector<std::string> all = {
      kIp, "netns", "exec", sides_[side].ns, "/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + BusAddress(side)};
  for (const auto& [k, v] : env) all.push_back(k + "=" + v);
  all.insert(all.end(), argv.begin(), argv.end());
  return ServerProcess(all, log);
}

bool ZeroconfNetwork::EnterNamespace(int side) {
  if (originalNs_ < 0) originalNs_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int fd = ::open(("/run/netns/" + sides_[side].ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return ok;
}

void ZeroconfNetwork::LeaveNamespace() {
  if (originalNs_ < 0) return;
  ::setns(originalNs_, CLONE_NEWNET);
  ::close(originalNs_);
  originalNs_ = -1;
}

}  // namespace testservers
