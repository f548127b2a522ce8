#include "tests/app/ui/display/display_environment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"

namespace testdisplay {
namespace {

using Clock = std::chrono::steady_clock;

std::string& TheDisplay() {
  static std::string display;
  return display;
}

// A child process with its output dropped, ended when this process ends (the X server
// must outlive the application's connection to it, which lasts until the process exits).
pid_t Spawn(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The display and its window manager are the machine's desktop, not programs under
    // test: they read the machine's own data and configuration folders.
    ::unsetenv("XDG_DATA_DIRS");
    ::unsetenv("XDG_CONFIG_DIRS");
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void Stop(pid_t& pid) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// Whether a window manager holds the screen: openbox sets the root's supporting-window
// property once it runs.
bool WindowManagerRuns(const std::string& display) {
  const std::string command =
      "timeout 5 xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out.find("window id") != std::string::npos;
}

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Xvfb picks a free display number itself and writes it to the descriptor.
    int fds[2];
    if (::pipe(fds) != 0) return;
    xvfb_ = Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1400x900x24"});
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string number;
    for (auto deadline = Clock::now() + std::chrono::seconds(30);
         Clock::now() < deadline && number.find('\n') == std::string::npos;) {
      char c;
      const ssize_t got = ::read(fds[0], &c, 1);
      if (got == 1)
        number += c;
      else if (got == 0)
        break;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return Stop(xvfb_);
    const std::string display = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", display.c_str(), 1);
    openbox_ = Spawn({"openbox"});
    bool managed = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(30); !managed && Clock::now() < deadline;) {
      managed = WindowManagerRuns(display);
      if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!managed) {
      Stop(openbox_);
      Stop(xvfb_);
      return;
    }
    TheDisplay() = display;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    toolbox::Application::Shared();
    toolbox::SetPresenter(toolbox::MakeQtPresenter());
  }

 private:
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace

const std::string& Display() {
  return TheDisplay();
}

}  // namespace testdisplay
