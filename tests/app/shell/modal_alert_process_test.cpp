// An alert that waits for a person, in the real program on a real X display: the count
// of a bookmarks file opened at start is told in an alert run from the main loop's own
// work. While it stands the program goes on working as without it - it answers scripts,
// opens files handed over by a second start, runs a download from a loopback server to
// its end - and sleeps in between (its CPU time over a few seconds is a small part of a
// second). A termination signal ends it as the quit does, alert or not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The CPU time the process has used so far (user and system), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // Fields from the state on: user time is the 12th, system time the 13th.
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) user = std::stoull(field);
    if (i == 13) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string Bookmarks(const std::string& name, const std::string& host) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
         "<dict><key>Shortcuts</key><dict><key>Shortcuts</key><array>\n"
         "<dict><key>Name</key><string>" +
         name +
         "</string><key>Remote Item</key><dict><key>Location</key><dict><key>URL</key>"
         "<string>ftp://" +
         host + ".example.org/pub</string></dict></dict></dict>\n</array></dict></dict>\n</plist>\n";
}

bool Listed(const std::string& name) {
  std::string out;
  Send("--timeout 5 TrES LiFv", out);
  return out.find(name) != std::string::npos;
}

// The alert's own pixels are not all black: it was drawn. The alert is the smaller of the
// windows with the program's name.
bool AlertDrawn(const std::string& display) {
  const XWindowInfo* alert = nullptr;
  const std::vector<XWindowInfo> windows = XTopLevelWindows(display);
  for (const XWindowInfo& w : windows)
    if (w.viewable && w.name == "Truvane" && (!alert || w.width * w.height < alert->width * alert->height))
      alert = &w;
  if (!alert) return false;
  const auto grab = GrabScreen(display, std::to_string(alert->id));
  if (!grab || grab->rgb.empty()) return false;
  const int black = CountPixelsNear(*grab, {0, 0, 0}, 8);
  return black * 2 < static_cast<int>(grab->rgb.size());
}

// The program started with a bookmarks file on its command line, its count's alert up.
struct AlertStanding {
  std::string dir = testsupport::MakeTempDir("modal files");
  VirtualDisplay x;
  std::optional<Program> program;

  AlertStanding() {
    WritePreferences({});
    // Each bookmarks file opened adds its server and tells the count in an alert. Servers
    // at different addresses: an address already among the favourites is skipped.
    for (const char* name : {"One", "Two"})
      testsupport::WriteFile(dir + "/Modal " + name + ".fetchShortcuts",
                             Bookmarks(std::string("Modal ") + name, name));
    if (x.display().empty()) return;
    program.emplace(std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x.display()},
                                                                     {"QT_QPA_PLATFORM", "xcb"}},
                    false, std::vector<std::string>{dir + "/Modal One.fetchShortcuts"});
  }
  ~AlertStanding() { WritePreferences({}); }
  // Waited for on the display: whether the program answers scripts meanwhile is what is
  // being tested.
  bool Shown() {
    return program && WaitUntil(60s, [&] { return AlertShown(x.display()); });
  }
};

// Opens the file in the running copy as the desktop does; true when the second start
// handed it over and went.
bool OpenInRunningCopy(const std::string& file) {
  Program second({}, false, {file});
  int status = -1;
  return second.WaitForExit(30s, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ModalAlertProcess, AnAlertStandingLeavesTheProgramWorkingAndAsleep) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string content = testsupport::RandomBytes(600000, 7);
  testsupport::WriteFile(nginx.WwwDir() + "/under-alert.bin", content);
  AlertStanding s;
  ASSERT_FALSE(s.x.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(s.Shown()) << WindowTree(s.x.display()) << ReadIfExists(s.program->StandardErrorFile());
  KeepScreen(s.x.display(), "modal_alert_standing");
  EXPECT_TRUE(WaitUntil(10s, [&] { return AlertDrawn(s.x.display()); })) << "the alert is black";

  // Scripts are answered: the server of the file opened at start is listed.
  std::string out;
  EXPECT_EQ(Send("--timeout 10 TrES LiFv", out), 0);
  EXPECT_NE(out.find("Modal One"), std::string::npos) << out;

  // A file handed over by a second start is opened at once.
  ASSERT_TRUE(OpenInRunningCopy(s.dir + "/Modal Two.fetchShortcuts"));
  EXPECT_TRUE(WaitUntil(30s, [&] { return Listed("Modal Two"); })) << ReadIfExists(LogFile());

  // A download queued now starts (the scheduler's timer) and runs to its end.
  const std::string uid =
      AddAndStart("http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/under-alert.bin");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(WaitForFinalStatus(uid, 60s), 256) << Info(uid) << ReadIfExists(LogFile());
  const std::string file = FiledBinFolder() + "/under-alert.bin";
  EXPECT_TRUE(std::filesystem::exists(file) && testsupport::ReadFile(file) == content);

  // Asleep in between: a loop that polls uses the whole of a processor however loaded the
  // machine; the program's timers (a few a second) use next to nothing.
  const double cpuBefore = CpuSeconds(s.program->Pid());
  std::this_thread::sleep_for(3s);
  const double cpu = CpuSeconds(s.program->Pid()) - cpuBefore;
  EXPECT_LT(cpu, 0.5) << cpu << " s of CPU in 3 s with the alert standing";

  // All the while the alert stood, waiting for its answer (the second file's count has
  // come up over it).
  int named = 0;
  for (const XWindowInfo& w : XTopLevelWindows(s.x.display())) named += w.viewable && w.name == "Truvane";
  EXPECT_GE(named, 3) << WindowTree(s.x.display());
  // Ended as a session ends it: the quit event would wait for the alerts' answers.
  s.program->Signal(SIGTERM);
  int status = -1;
  EXPECT_TRUE(s.program->WaitForExit(20s, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The session ending (SIGTERM) has nobody to answer the alert: it is cancelled, and the
// program shuts down as the quit does (the log's last line).
TEST(ModalAlertProcess, TerminationSignalEndsTheProgramWhileAnAlertStands) {
  AlertStanding s;
  ASSERT_FALSE(s.x.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(s.Shown()) << WindowTree(s.x.display()) << ReadIfExists(s.program->StandardErrorFile());
  s.program->Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(s.program->WaitForExit(20s, status)) << "SIGTERM did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = ReadIfExists(LogFile());
  EXPECT_NE(log.find("(quitting; cancelled)"), std::string::npos) << log;
  EXPECT_NE(log.find("Application Quitting\n"), std::string::npos) << log;
}

}  // namespace
