/*
 * Starts the test desktop's programs as child processes and waits until they are ready.
 * DesktopProgram forks, execs a command with its output dropped, and keeps the child's pid until
 * it is reaped. XvfbServer runs Xvfb through one and learns the display number from a pipe.
 * WaitForWindowManager polls the root window with xprop.
 */
#include "tests/support/x_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

using Clock = std::chrono::steady_clock;

DesktopProgram::DesktopProgram(const std::string& display, const std::vector<std::string>& argv) {
  pid_ = ::fork();
  if (pid_ != 0) return;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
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

bool DesktopProgram::Running() {
  if (pid_ <= 0) return false;
  // Once the child is reaped, pid_ becomes -1, so a later Stop signals no pid that may have been
  // reused.
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

void DesktopProgram::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

XvfbServer::XvfbServer(const std::string& display, const std::string& screen) {
  // Xvfb writes the number it serves to this descriptor once it accepts clients.
  int fds[2];
  // When the pipe cannot be made, display_ stays "" and no server starts.
  if (::pipe(fds) != 0) return;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> argv = {"Xvfb"};
  if (!display.empty()) argv.push_back(display);
  argv.insert(argv.end(),
              {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset", "-screen", "0", screen});
  server_.emplace(std::string(), argv);
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string number;
  for (const auto deadline = Clock::now() + std::chrono::seconds(30);
       Clock::now() < deadline && number.find('\n') == std::string::npos;) {
    char c;
    const ssize_t got = ::read(fds[0], &c, 1);
    if (got == 1)
      number += c;
    else if (got == 0)
      break;  // it gave up: the number is taken
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fds[0]);
  // When no newline came within 30 s, the server is stopped and display_ stays "". For example,
  // "99\n" gives ":99".
  if (number.find('\n') == std::string::npos) {
    Stop();
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
}

bool WaitForWindowManager(const std::string& display, std::chrono::seconds limit) {
  const std::string command =
      "timeout 5 xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
  const auto runs = [&] {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    // xprop prints "window id" only once the property is set; the 5 s timeout bounds a hung query.
    return out.find("window id") != std::string::npos;
  };
  for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    if (runs()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last try after the deadline, so a zero limit still checks once.
  return runs();
}

}  // namespace testsupport
