#pragma once
// The window managers the window tests run the program under, by name: "openbox", "xfwm4"
// (which hands the keyboard on and places frames its own way), or "none" (a bare display,
// where no one but the program hands the keyboard on).
//
// xfwm4 reads its settings over a session bus and gives up without one: it gets a private
// bus of its own (nothing reaches the developer's desktop), and runs without its compositor
// (Xvfb has no GL) and without the accessibility bus.

#include <optional>
#include <string>
#include <vector>

#include "tests/servers/private_session_bus.h"
#include "tests/support/x_desktop.h"

namespace programtest {

inline const std::vector<std::string>& WindowManagerNames() {
  static const std::vector<std::string> names{"openbox", "xfwm4", "none"};
  return names;
}

class WindowManagerOnDisplay {
 public:
  // Starts `name` on `display` and waits, bounded, until it holds the screen.
  WindowManagerOnDisplay(const std::string& display, const std::string& name) : name_(name) {
    if (name == "none") {
      ok_ = true;
      return;
    }
    std::vector<std::string> argv{name};
    if (name == "xfwm4") {
      bus_.emplace("xfwm4-bus");  // no blank: a bus address would need it escaped
      if (!bus_->ok()) return;
      argv = {"env",
              "DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(),
              "NO_AT_BRIDGE=1",
              "xfwm4",
              "--compositor=off",
              "--sm-client-disable"};
    }
    program_.emplace(display, argv);
    ok_ = testsupport::WaitForWindowManager(display);
  }
  ~WindowManagerOnDisplay() {
    program_.reset();
    bus_.reset();
  }
  WindowManagerOnDisplay(const WindowManagerOnDisplay&) = delete;
  WindowManagerOnDisplay& operator=(const WindowManagerOnDisplay&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::optional<testservers::PrivateSessionBus> bus_;
  std::optional<testsupport::DesktopProgram> program_;
  bool ok_ = false;
};

}  // namespace programtest
