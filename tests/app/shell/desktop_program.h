#pragma once
// A program of the desktop (the window manager, the tray) on a test's display.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace programtest {

// Started on `display` at once; killed by its PID with the object.
class DesktopProgram {
 public:
  DesktopProgram(const std::string& display, std::vector<std::string> argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      // The window manager and the panel are the machine's desktop, not programs under
      // test: they read the machine's own data and configuration folders.
      ::unsetenv("XDG_DATA_DIRS");
      ::unsetenv("XDG_CONFIG_DIRS");
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~DesktopProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace programtest
