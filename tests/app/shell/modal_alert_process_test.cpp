// An alert that waits for a person, in the real program on a real X display: the count
// of a bookmarks file opened at start is told in an alert run from the main loop's own
// work. While it stands the program sleeps (its CPU time over a few seconds is a small
// part of the time that passed), and files opened meanwhile (`truvane FILE`, forwarded
// by a second start) wait and are opened once it is answered - and so are files opened
// after that.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"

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

// Answers each alert that comes up (Return) until the server is listed; the listing is
// asked for while no alert stands, since one holds the program's events.
bool ListedAnsweringAlerts(const std::string& display, const std::string& name) {
  return WaitUntil(60s, [&] {
    if (AlertShown(display)) {
      ActOnDisplay(display, {"key:Return"});
      return false;
    }
    return Listed(name);
  });
}

// Opens the file in the running copy as the desktop does; true when the second start
// handed it over and went.
bool OpenInRunningCopy(const std::string& file) {
  Program second({}, false, {file});
  int status = -1;
  return second.WaitForExit(30s, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ModalAlertProcess, AnAlertSleepsAndFilesOpenedMeanwhileAreOpenedOnceItIsAnswered) {
  WritePreferences({});
  // Each bookmarks file opened adds its server and tells the count in an alert.
  const std::string dir = testsupport::MakeTempDir("modal files");
  // Servers at different addresses: an address already among the favourites is skipped.
  for (const char* name : {"One", "Two", "Three"})
    testsupport::WriteFile(dir + "/Modal " + name + ".fetchShortcuts",
                           Bookmarks(std::string("Modal ") + name, name));

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}, false,
                  {dir + "/Modal One.fetchShortcuts"});
  // The alert stops the events of scripts as well: it is waited for on the display.
  ASSERT_TRUE(WaitUntil(60s, [&] { return AlertShown(x.display()); }))
      << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
  KeepScreen(x.display(), "modal_alert_standing");

  // Asleep: a loop that polls uses the whole of a processor however loaded the machine.
  const double cpuBefore = CpuSeconds(program.Pid());
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(3s);
  const double cpu = CpuSeconds(program.Pid()) - cpuBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  EXPECT_LT(cpu, 0.1 * wall) << cpu << " s of CPU in " << wall << " s with the alert standing";

  // Handed over while the alert stands; opened once it is answered (its own count then
  // comes up in an alert of its own).
  ASSERT_TRUE(OpenInRunningCopy(dir + "/Modal Two.fetchShortcuts"));
  ASSERT_TRUE(AlertShown(x.display()));
  EXPECT_TRUE(ListedAnsweringAlerts(x.display(), "Modal Two")) << ReadIfExists(LogFile());
  // And the program goes on opening files.
  ASSERT_TRUE(OpenInRunningCopy(dir + "/Modal Three.fetchShortcuts"));
  EXPECT_TRUE(ListedAnsweringAlerts(x.display(), "Modal Three")) << ReadIfExists(LogFile());
  EXPECT_TRUE(Listed("Modal One"));
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
