#pragma once
// The X desktop the window tests run on: an Xvfb server and the desktop's own programs on
// it (a window manager, a tray), each in a process of its own.
//
// These are the machine's desktop, not programs under test: they read the machine's own
// data and configuration folders (XDG_DATA_DIRS and XDG_CONFIG_DIRS unset), not the ones
// the test home narrows for the program. Their output is dropped. Each is ended (SIGTERM,
// waited for) with its object, and also when the thread that started it ends, so a test
// process that dies leaves no server behind.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A desktop program started on `display` (its DISPLAY; "" keeps the test's own).
class DesktopProgram {
 public:
  DesktopProgram(const std::string& display, const std::vector<std::string>& argv);
  ~DesktopProgram() { Stop(); }
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Ends the program now; nothing when it is not running.
  void Stop();
  // Whether it still runs: a test that waits on it says so when it ended by itself.
  bool Running();

 private:
  pid_t pid_ = -1;
};

// An Xvfb server with `screen` ("WIDTHxHEIGHTxDEPTH") on `display` (":N"), or on a number
// it picks itself for "". -noreset keeps the server as it is when its last client goes,
// for a program started after it.
class XvfbServer {
 public:
  XvfbServer(const std::string& display, const std::string& screen);
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display it serves once it accepts clients; "" when it gave up (the number is
  // taken) or did not say within a bound.
  const std::string& display() const { return display_; }
  void Stop() { server_.reset(); }

 private:
  std::string display_;
  std::optional<DesktopProgram> server_;
};

// Whether a window manager holds `display`'s screen within `limit`: it sets the root's
// supporting-window property once it runs.
bool WaitForWindowManager(const std::string& display, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace testsupport
