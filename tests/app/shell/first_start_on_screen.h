#pragma once
// A first start of the real program on a virtual screen of a given size, under one of the
// window managers the tests run or none: the fixture of the tests that judge where a window
// opens. The start finds no queue file and no window place kept; each test runs under every
// manager at a laptop's and a desktop's screen size (FirstStartScreens).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/window_managers.h"

namespace programtest {

// "WIDTHxHEIGHT+X+Y", as X tools write a window's box.
inline std::string BoxText(const XWindowInfo& w) {
  return std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
         std::to_string(w.y);
}

// A window manager's name as a test's name holds it.
inline std::string ManagerName(const std::string& name) {
  return name == "none" ? std::string("NoWindowManager") : name;
}

// The parameter: (window manager, screen "WIDTHxHEIGHT").
class FirstStartOnScreen : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
    WritePreferences({{"Start On Launch", false}});
  }
  void TearDown() override { WritePreferences({}); }

  const std::string& Manager() const { return std::get<0>(GetParam()); }
  const std::string& Screen() const { return std::get<1>(GetParam()); }
  int ScreenWidth() const { return std::stoi(Screen().substr(0, Screen().find('x'))); }
  int ScreenHeight() const { return std::stoi(Screen().substr(Screen().find('x') + 1)); }
  // The name a kept picture of the screen gets: `what`, the manager and the screen size.
  std::string ShotName(const std::string& what) const {
    return what + "_" + ManagerName(Manager()) + "_" + Screen();
  }

  // The screen, its window manager and the program on it answering, each bounded; which
  // did not come up.
  ::testing::AssertionResult Start() {
    x_.emplace(Screen() + "x24");
    if (x_->display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
    wm_.emplace(x_->display(), Manager());
    if (!wm_->ok()) return ::testing::AssertionFailure() << Manager() << " did not start";
    program_.emplace(std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x_->display()},
                                                                      {"QT_QPA_PLATFORM", "xcb"}});
    if (!program_->WaitUntilAnswering(std::chrono::seconds(60)))
      return ::testing::AssertionFailure() << ReadIfExists(program_->StandardErrorFile());
    return ::testing::AssertionSuccess();
  }
  const std::string& display() const { return x_->display(); }
  Program& program() { return *program_; }

 private:
  // Destroyed program first, the screen last.
  std::optional<VirtualDisplay> x_;
  std::optional<WindowManagerOnDisplay> wm_;
  std::optional<Program> program_;
};

// Every window manager, at a laptop's and a desktop's screen size.
inline auto FirstStartScreens() {
  return ::testing::Combine(::testing::ValuesIn(WindowManagerNames()),
                            ::testing::Values("1400x900", "1024x768"));
}
inline std::string FirstStartScreenName(
    const ::testing::TestParamInfo<std::tuple<std::string, std::string>>& info) {
  return ManagerName(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
}

}  // namespace programtest
