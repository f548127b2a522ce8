// The Window menu's list of windows, in the real program on a real X display under each
// window manager the tests run: with the main window in front holding the keyboard, the
// item of a window behind it (the Preferences, the "Password Required" window of a download
// whose server asks for a login) brings that window in front with the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/menu_bar.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/window_managers.h"
#include "tests/app/shell/x_window_owner.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The Window menu: the bar's sixth; its fixed items, the windows listed after them.
constexpr int kWindowMenuIndex = 5;
constexpr std::size_t kWindowMenuFixedLines = 8;

struct Case {
  const char* windowManager;
  const char* title;  // the window the Window menu brings forward
};

std::string Named(const Case& c) {
  std::string name = std::string(c.windowManager) + "_" + c.title;
  for (char& letter : name)
    if (letter == ' ') letter = '_';
  return name;
}

// A point of `main` that `other` does not cover: a click there goes to the main window.
std::optional<std::pair<int, int>> UncoveredPoint(const ScreenBox& main, const ScreenBox& other) {
  const std::pair<int, int> candidates[] = {{main.x + main.width - 40, main.y + main.height - 10},
                                            {main.x + 60, main.y + main.height - 60},
                                            {main.x + main.width - 40, main.y + 60},
                                            {main.x + 60, main.y + 60},
                                            {main.x + main.width / 2, main.y + main.height - 10}};
  for (const auto& [x, y] : candidates) {
    const bool covered = x >= other.x - 8 && x < other.x + other.width + 8 && y >= other.y - 30 &&
                         y < other.y + other.height + 8;
    if (!covered) return std::make_pair(x, y);
  }
  return std::nullopt;
}

// The lines of the shown menu on the screen, top to bottom.
std::vector<ScreenBox> ShownMenuLines(const std::string& display) {
  const std::optional<XWindowInfo> menu = ShownMenuWindow(display);
  if (!menu) return {};
  std::vector<ScreenBox> lines = MenuLines(display, menu->id);
  for (ScreenBox& line : lines) {
    line.x += menu->x;
    line.y += menu->y;
  }
  return lines;
}

class WindowMenuProcess : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { WritePreferences({{"Start On Launch", false}}); }
  void TearDown() override { WritePreferences({}); }
};

TEST_P(WindowMenuProcess, AWindowsItemBringsItInFrontWithTheKeyboard) {
  const Case& c = GetParam();
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  testsupport::WriteFile(server.WwwDir() + "/locked/asked.bin", std::string(5000, 'a'));
  VirtualDisplay x("1024x768x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string& display = x.display();
  WindowManagerOnDisplay wm(display, c.windowManager);
  ASSERT_TRUE(wm.ok()) << c.windowManager << " did not start";
  Program program({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<XWindowInfo> main;
  ASSERT_TRUE(WaitUntil(30s, [&] { return (main = XWindowNamed(display, "Truvane")) && main->viewable; }))
      << WindowTree(display);
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane", 30s)) << WindowTree(display);

  // The window to bring forward, opened as a person opens it.
  const std::string title = c.title;
  if (title == "Preferences") {
    ASSERT_TRUE(WaitUntil(30s,
                          [&] {
                            ActOnDisplay(display, {"key:Control_L+comma"});
                            return WaitUntilItHasTheKeyboard(display, title, 5s);
                          }))
        << "the Preferences did not open\n"
        << WindowTree(display);
  } else {
    ASSERT_FALSE(
        AddAndStart("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/locked/asked.bin").empty());
  }
  std::optional<XWindowInfo> target;
  ASSERT_TRUE(WaitUntil(30s, [&] { return (target = XWindowNamed(display, title)) && target->viewable; }))
      << WindowTree(display);

  // A click on the main window, where the other does not cover it, gives it the keyboard
  // (and, for a window it does not own, puts that window behind it).
  const auto mainBox = [&] { return *FindWindowBox(display, "Truvane"); };
  const std::optional<std::pair<int, int>> point =
      UncoveredPoint(mainBox(), {target->x, target->y, target->width, target->height});
  ASSERT_TRUE(point) << "the main window is covered whole\n" << WindowTree(display);
  const bool owned = XTransientFor(display, target->id) == main->id;
  const auto mainInFront = [&] {
    return XHasKeyboard(display, main->id) &&
           (owned || XStackPlace(display, main->id) > XStackPlace(display, target->id));
  };
  ASSERT_TRUE(WaitUntil(30s,
                        [&] {
                          ActOnDisplay(display, {"click:" + std::to_string(point->first) + "," +
                                                 std::to_string(point->second)});
                          return WaitUntil(3s, mainInFront);
                        }))
      << "the main window did not come in front\n"
      << WindowTree(display);
  KeepScreen(display, "window_menu_before_" + Named(c));

  // Window > the window's item: the last line of the menu, under the fixed ones.
  std::vector<ScreenBox> lines, previous;
  ASSERT_TRUE(WaitUntil(60s,
                        [&] {
                          if (!OpenMenuBarMenu(display, mainBox(), kWindowMenuIndex)) return false;
                          // Read twice alike: a menu just mapped may not be drawn whole yet.
                          return WaitUntil(5s, [&] {
                            previous = std::exchange(lines, ShownMenuLines(display));
                            return lines.size() > kWindowMenuFixedLines && previous.size() == lines.size() &&
                                   previous.front().y == lines.front().y;
                          });
                        }))
      << "the Window menu did not list the window; lines shown: " << lines.size();
  const ScreenBox& item = lines.back();
  ASSERT_TRUE(
      ActOnDisplay(display, {"click:" + std::to_string(item.x + 40) + "," + std::to_string(item.CenterY())}));

  const auto targetInFront = [&] {
    return XHasKeyboard(display, target->id) &&
           XStackPlace(display, target->id) > XStackPlace(display, main->id);
  };
  const bool cameInFront = WaitUntil(20s, targetInFront);
  KeepScreen(display, "window_menu_after_" + Named(c));
  EXPECT_TRUE(cameInFront) << title << " did not come in front with the keyboard (stack places "
                           << XStackPlace(display, target->id) << " and " << XStackPlace(display, main->id)
                           << ", keyboard in the main window: " << XHasKeyboard(display, main->id) << ")";
  // The window manager's answers to the menu's closing come later: the window stays in front.
  if (cameInFront) {
    const auto end = std::chrono::steady_clock::now() + 2s;
    bool stayed = true;
    while (stayed && std::chrono::steady_clock::now() < end) {
      stayed = targetInFront();
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(stayed) << title << " went behind again";
  }

  // The password window is answered before the quit: Escape is its Cancel.
  if (title != "Preferences") {
    EXPECT_TRUE(WaitUntil(20s,
                          [&] {
                            if (XHasKeyboard(display, target->id)) ActOnDisplay(display, {"key:Escape"});
                            return WaitUntil(3s, [&] {
                              const auto shown = XWindowNamed(display, title);
                              return !shown || !shown->viewable;
                            });
                          }))
        << title << " stayed open";
  }
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowMenuProcess,
                         ::testing::Values(Case{"openbox", "Preferences"},
                                           Case{"openbox", "Password Required"}, Case{"xfwm4", "Preferences"},
                                           Case{"xfwm4", "Password Required"}),
                         [](const auto& info) { return Named(info.param); });

}  // namespace
