// A first start opens the main window with its whole frame - title bar included - on the
// screen, under each window manager the tests run (openbox, xfwm4, which places frames its
// own way) and on a display with none, at the sizes of a laptop's and a desktop's screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/window_managers.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

std::string Text(const XWindowInfo& w) {
  return std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
         std::to_string(w.y);
}

std::string ManagerName(const std::string& name) {
  return name == "none" ? std::string("NoWindowManager") : name;
}

class MainWindowOnScreen : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove(QueueFile(), ec);
    // A first start: no place kept for the main window.
    WritePreferences({{"Start On Launch", false}});
  }
  void TearDown() override { WritePreferences({}); }
};

TEST_P(MainWindowOnScreen, AFirstStartOpensTheWholeFrameOnTheScreen) {
  const std::string manager = std::get<0>(GetParam());
  const std::string screen = std::get<1>(GetParam());
  VirtualDisplay x(screen + "x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManagerOnDisplay wm(x.display(), manager);
  ASSERT_TRUE(wm.ok()) << manager << " did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  const int width = std::stoi(screen.substr(0, screen.find('x')));
  const int height = std::stoi(screen.substr(screen.find('x') + 1));
  std::optional<XWindowInfo> client, frame;
  const auto placed = [&] {
    client = XWindowNamed(x.display(), "Truvane");
    frame = client && client->viewable ? XFrameAround(x.display(), *client) : std::nullopt;
    // Under a window manager, once it has framed the window (the frame is taller).
    return frame && (manager == "none" || frame->height > client->height);
  };
  // The first place the frame is seen at is the one judged: a title bar put above the
  // screen and brought down later has been seen out of place (and, when the window
  // manager refuses the move, stays there).
  ASSERT_TRUE(WaitUntil(30s, placed)) << WindowTree(x.display());
  ASSERT_TRUE(frame);
  KeepScreen(x.display(), "main_window_on_screen_" + ManagerName(manager) + "_" + screen);
  EXPECT_GE(frame->y, 0) << "the title bar is above the screen: frame " << Text(*frame);
  EXPECT_GE(frame->x, 0) << "frame " << Text(*frame);
  EXPECT_LE(frame->x + frame->width, width) << "frame " << Text(*frame);
  EXPECT_LE(frame->y + frame->height, height) << "frame " << Text(*frame);
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, MainWindowOnScreen,
                         ::testing::Combine(::testing::ValuesIn(WindowManagerNames()),
                                            ::testing::Values("1400x900", "1024x768")),
                         [](const auto& info) {
                           return ManagerName(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace
