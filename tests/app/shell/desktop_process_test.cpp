// The real program on a desktop as a person has it: an X display with a window manager
// (openbox) and a tray (trayer). On a first start the main window's whole frame - title
// bar, menu bar and toolbar - opens inside the screen's available area; closed, it comes
// back from the tray icon, by a click on the icon or by the icon menu's "Show Truvane";
// minimized, it comes back by those and by starting the program again.
// Maximizing the main window (a double-click on its title bar) maximizes it, as any window
// of the desktop, and a second one gives it its size back; the mini window stays shut.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/menu_bar.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/x_window_state.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

using testsupport::DesktopProgram;

template <class F>
bool WaitFor(std::chrono::seconds limit, F condition) {
  for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// The four numbers of a root property ("_NET_WORKAREA"), or of a window's
// ("_NET_FRAME_EXTENTS": left, right, top, bottom).
std::optional<std::array<int, 4>> FourNumbers(const std::string& display, const std::string& where,
                                              const std::string& property) {
  const std::string out =
      Output("timeout 5 xprop -display " + display + " " + where + " " + property + " 2>/dev/null");
  std::smatch m;
  static const std::regex numbers(R"(=\s*(-?\d+),\s*(-?\d+),\s*(-?\d+),\s*(-?\d+))");
  if (!std::regex_search(out, m, numbers)) return std::nullopt;
  return std::array<int, 4>{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// The id of the mapped top-level window with this title.
std::string WindowId(const std::string& display, const std::string& title) {
  const std::string out =
      Output("timeout 5 xwininfo -display " + display + " -name '" + title + "' 2>/dev/null");
  std::smatch m;
  static const std::regex id(R"(Window id: (0x[0-9a-f]+))");
  return std::regex_search(out, m, id) ? m[1].str() : std::string();
}

// Whether the window manager holds the main window as `state` says (x_window_state.h).
bool MainWindowIs(const std::string& display, bool (*state)(const XManagedWindow&)) {
  const auto w = XManagedWindowNamed(display, "Truvane");
  return w && state(*w);
}

// Drawn: most of the main window holds its own light pixels, not the black a window shows
// between its mapping and the program's painting of it (nothing paints its background).
bool MainWindowDrawn(const std::string& display) {
  const auto w = XManagedWindowNamed(display, "Truvane");
  const auto image = w && ShownByWindowManager(*w) ? XGrab(display, w->id) : std::nullopt;
  if (!image || image->rgb.empty()) return false;
  std::size_t lit = 0;
  for (const auto& p : image->rgb)
    if (Luminance(p) > 60) ++lit;
  return lit * 2 > image->rgb.size();
}

// What the window manager makes of the main window, for a failure's message.
std::string MainWindowState(const std::string& display) {
  const auto w = XManagedWindowNamed(display, "Truvane");
  if (!w) return "no window titled Truvane";
  char text[160];
  std::snprintf(text, sizeof text, "window 0x%lx viewable %d, WM_STATE %ld, frame 0x%lx viewable %d", w->id,
                w->viewable ? 1 : 0, w->wm_state, w->frame, w->frame_viewable ? 1 : 0);
  return text;
}

// A desktop with a tray along the bottom on the right, and the program on it: its main
// window shown and its icon in the tray.
class TrayDesktop {
 public:
  ::testing::AssertionResult Start() {
    if (x_.display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
    wm_.emplace(x_.display(), std::vector<std::string>{"openbox"});
    if (!testsupport::WaitForWindowManager(x_.display()))
      return ::testing::AssertionFailure() << "no window manager";
    tray_.emplace(x_.display(), std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right",
                                                         "--widthtype", "request", "--height", "32",
                                                         "--SetDockType", "true", "--transparent", "false"});
    program_.emplace(std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x_.display()},
                                                                      {"QT_QPA_PLATFORM", "xcb"}});
    if (!program_->WaitUntilAnswering(60s))
      return ::testing::AssertionFailure() << ReadIfExists(program_->StandardErrorFile());
    if (!WaitFor(30s, [&] { return MainWindowIs(x_.display(), ShownByWindowManager); }))
      return ::testing::AssertionFailure() << "no main window: " << MainWindowState(x_.display()) << "\n"
                                           << WindowTree(x_.display());
    // The icon sits in the tray's panel window ("panel"), alone: its middle is the icon's.
    if (!WaitFor(30s, [&] {
          icon_ = FindWindowBox(x_.display(), "panel");
          return icon_ && icon_->width >= 16 && icon_->height >= 16;
        }))
      return ::testing::AssertionFailure() << "no icon in the tray\n" << WindowTree(x_.display());
    return ::testing::AssertionSuccess();
  }
  const std::string& display() const { return x_.display(); }
  Program& program() { return *program_; }
  const std::optional<ScreenBox>& icon() const { return icon_; }

 private:
  VirtualDisplay x_;
  std::optional<DesktopProgram> wm_;
  std::optional<DesktopProgram> tray_;
  std::optional<Program> program_;
  std::optional<ScreenBox> icon_;
};

class DesktopProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // A first start: no saved window place, nothing queued.
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
    values::Dictionary prefs =
        ReadPreferences().AsDictionary() ? *ReadPreferences().AsDictionary() : values::Dictionary{};
    prefs.erase("main window settings");
    prefs["Start On Launch"] = values::Value(false);
    WritePreferences(prefs);
  }
  void TearDown() override {
    values::Dictionary prefs =
        ReadPreferences().AsDictionary() ? *ReadPreferences().AsDictionary() : values::Dictionary{};
    prefs.erase("Start On Launch");
    prefs.erase("main window settings");
    WritePreferences(prefs);
  }

  bool WindowManagerRuns(const std::string& display) { return testsupport::WaitForWindowManager(display); }
  // Shown as a person sees it: the window manager holds it in its normal state, framed
  // and on the screen, and the program has drawn it there.
  bool MainWindowShown(const std::string& display) {
    return WaitFor(30s,
                   [&] { return MainWindowIs(display, ShownByWindowManager) && MainWindowDrawn(display); });
  }
  bool MainWindowHidden(const std::string& display) {
    return WaitFor(30s, [&] { return !FindWindowBox(display, "Truvane").has_value(); });
  }
};

TEST_F(DesktopProcess, AFirstStartOpensTheWholeFrameInsideTheAvailableArea) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  DesktopProgram wm(x.display(), {"openbox"});
  ASSERT_TRUE(WindowManagerRuns(x.display()));
  // A panel along the top takes 24 pixels of the screen away from the windows. A window
  // manager still settling on a loaded machine may miss the panel's first strut: the panel
  // is started again then.
  std::optional<DesktopProgram> tray;
  std::optional<std::array<int, 4>> area;
  bool taken = false;
  for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
    tray.reset();
    tray.emplace(x.display(), std::vector<std::string>{"trayer", "--edge", "top", "--widthtype", "percent",
                                                       "--width", "100", "--height", "24", "--SetDockType",
                                                       "true", "--SetPartialStrut", "true"});
    taken = WaitFor(15s, [&] {
      area = FourNumbers(x.display(), "-root", "_NET_WORKAREA");
      return area && (*area)[1] == 24;
    });
  }
  ASSERT_TRUE(taken) << "the panel's strut was not taken: the work area is "
                     << (area ? std::to_string((*area)[0]) + "," + std::to_string((*area)[1]) + "," +
                                    std::to_string((*area)[2]) + "," + std::to_string((*area)[3])
                              : std::string("not set"))
                     << (tray->Running() ? "; trayer runs" : "; trayer has ended") << "\n"
                     << WindowTree(x.display());

  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  ASSERT_TRUE(MainWindowShown(x.display())) << WindowTree(x.display());
  const std::string id = WindowId(x.display(), "Truvane");
  ASSERT_FALSE(id.empty());
  // The frame is known once the window manager has framed the window.
  std::optional<std::array<int, 4>> extents;
  ASSERT_TRUE(WaitFor(30s, [&] {
    extents = FourNumbers(x.display(), "-id " + id, "_NET_FRAME_EXTENTS");
    return extents && (*extents)[2] > 0;
  }));
  // The window may be placed once before its frame is known and come down after: wait
  // until it lies, frame and all, inside the available area (the checks below say which
  // edge is out when it never does).
  const int left = (*extents)[0], right = (*extents)[1], top = (*extents)[2], bottom = (*extents)[3];
  const int areaX = (*area)[0], areaY = (*area)[1], areaW = (*area)[2], areaH = (*area)[3];
  std::optional<ScreenBox> client;
  WaitFor(10s, [&] {
    client = FindWindowBox(x.display(), "Truvane");
    return client && client->y - top >= areaY && client->x - left >= areaX &&
           client->x + client->width + right <= areaX + areaW &&
           client->y + client->height + bottom <= areaY + areaH;
  });
  ASSERT_TRUE(client);
  KeepScreen(x.display(), "first_start_with_a_window_manager");
  EXPECT_GE(client->y - top, areaY) << "the title bar is above the available area";
  EXPECT_GE(client->x - left, areaX);
  EXPECT_LE(client->x + client->width + right, areaX + areaW);
  EXPECT_LE(client->y + client->height + bottom, areaY + areaH);
  EXPECT_TRUE(program.Quit(60s)) << ReadIfExists(program.StandardErrorFile());
}

TEST_F(DesktopProcess, TheTrayIconBringsTheClosedMainWindowBack) {
  TrayDesktop x;
  ASSERT_TRUE(x.Start());
  Program& program = x.program();
  const std::optional<ScreenBox> icon = x.icon();

  KeepScreen(x.display(), "tray_with_the_icon");

  struct Step {
    const char* how;
    std::vector<std::string> actions;
  } steps[] = {
      {"a click on the icon",
       {"click:" + std::to_string(icon->CenterX()) + "," + std::to_string(icon->CenterY())}},
      {"Show Truvane in the icon's menu",
       {"rclick:" + std::to_string(icon->CenterX()) + "," + std::to_string(icon->CenterY()), "key:Down",
        "key:Return"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.how);
    // File > Close (Ctrl+W) closes the main window; the program runs on.
    const auto box = FindWindowBox(x.display(), "Truvane");
    ASSERT_TRUE(box.has_value());
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(box->CenterX()) + "," +
                                               std::to_string(box->y + box->height - 10),
                                           "key:Control_L+w"}));
    ASSERT_TRUE(MainWindowHidden(x.display())) << "Ctrl+W did not close the main window";
    ASSERT_TRUE(program.WaitUntilAnswering(10s));
    ASSERT_TRUE(ActOnDisplay(x.display(), step.actions));
    EXPECT_TRUE(MainWindowShown(x.display())) << WindowTree(x.display());
    KeepScreen(x.display(),
               std::string("tray_brought_back_by_") + (step.actions.size() == 1 ? "click" : "menu"));
  }
  EXPECT_TRUE(program.Quit(60s)) << ReadIfExists(program.StandardErrorFile());
}

// Minimized by Window > Minimize, the main window is iconic, its frame off the screen;
// each way of showing it again - a click on the tray icon, the icon menu's "Show Truvane",
// starting the program again - brings it back to the screen, with no task bar to find it
// in, and Window > Minimize minimizes it again afterwards.
TEST_F(DesktopProcess, EveryWayOfShowingTheMainWindowBringsItBackFromMinimized) {
  TrayDesktop x;
  ASSERT_TRUE(x.Start());
  Program& program = x.program();
  const std::optional<ScreenBox> icon = x.icon();
  const std::string iconAt = std::to_string(icon->CenterX()) + "," + std::to_string(icon->CenterY());
  const std::string display = x.display();

  struct Way {
    const char* how;
    const char* shot;
    std::function<bool()> act;
  } ways[] = {
      {"a click on the icon", "click", [&] { return ActOnDisplay(display, {"click:" + iconAt}); }},
      {"Show Truvane in the icon's menu", "menu",
       [&] {
         return ActOnDisplay(display, {"rclick:" + iconAt, "key:Down", "key:Return"});
       }},
      {"a second start", "second_start",
       [&] {
         Program second({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
         int status = -1;
         return second.WaitForExit(30s, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
       }},
  };
  const auto shown = [&] { return MainWindowIs(display, ShownByWindowManager); };
  const auto minimized = [&] { return MainWindowIs(display, MinimizedByWindowManager); };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.how);
    ASSERT_TRUE(WaitFor(30s, shown)) << MainWindowState(display) << "\n" << WindowTree(display);
    ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane"));
    // Window > Minimize: the menu bar's sixth menu, opened from its first by the keys; the
    // first item of a menu opened so is the one highlighted.
    // Each key goes once the menu before it is shown. The window manager may still move the
    // window it has just framed, and a click where the menu bar was can land on the title
    // bar's icon and open the window manager's own menu instead: the menu bar is looked for
    // again before each try, and a try given again only while the window is still shown.
    const auto giveMinimize = [&] {
      const std::optional<ScreenBox> main = FindWindowBox(display, "Truvane");
      return main && OpenMenuBarMenu(display, *main, 5) && ActOnDisplay(display, {"key:Return"});
    };
    ASSERT_TRUE(
        WaitFor(90s, [&] { return minimized() || (shown() && giveMinimize() && WaitFor(10s, minimized)); }))
        << "Window > Minimize left the main window shown: " << MainWindowState(display) << "\n"
        << WindowTree(display);
    ASSERT_TRUE(program.WaitUntilAnswering(10s));
    ASSERT_TRUE(way.act());
    EXPECT_TRUE(MainWindowShown(display))
        << "the main window stayed minimized: " << MainWindowState(display) << "\n"
        << WindowTree(display);
    KeepScreen(display, std::string("minimized_brought_back_by_") + way.shot);
  }
  EXPECT_TRUE(program.Quit(60s)) << ReadIfExists(program.StandardErrorFile());
}

TEST_F(DesktopProcess, QuitInTheTrayIconsMenuEndsTheProgram) {
  TrayDesktop x;
  ASSERT_TRUE(x.Start());
  Program& program = x.program();
  const std::optional<ScreenBox> icon = x.icon();
  // Quit is the menu's last item: Up from the top of the opened menu comes round to it.
  ASSERT_TRUE(ActOnDisplay(
      x.display(), {"rclick:" + std::to_string(icon->CenterX()) + "," + std::to_string(icon->CenterY()),
                    "key:Up", "key:Return"}));
  int status = -1;
  ASSERT_TRUE(program.WaitForExit(60s, status)) << "the program runs on after Quit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadIfExists(program.StandardErrorFile());
}

TEST_F(DesktopProcess, MaximizingTheMainWindowMaximizesItAndLeavesTheMiniWindowShut) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  DesktopProgram wm(x.display(), {"openbox"});
  ASSERT_TRUE(WindowManagerRuns(x.display()));
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  ASSERT_TRUE(MainWindowShown(x.display())) << WindowTree(x.display());
  const std::string id = WindowId(x.display(), "Truvane");
  ASSERT_FALSE(id.empty());
  std::optional<std::array<int, 4>> extents, area;
  ASSERT_TRUE(WaitFor(30s, [&] {
    extents = FourNumbers(x.display(), "-id " + id, "_NET_FRAME_EXTENTS");
    return extents && (*extents)[2] > 0;
  }));
  ASSERT_TRUE(
      WaitFor(30s, [&] { return (area = FourNumbers(x.display(), "-root", "_NET_WORKAREA")).has_value(); }));
  const int left = (*extents)[0], right = (*extents)[1], top = (*extents)[2];
  // The window manager may still move the window once it has framed it: its place is the
  // one two looks half a second apart agree on.
  std::optional<ScreenBox> normal;
  ASSERT_TRUE(WaitFor(20s, [&] {
    const auto first = FindWindowBox(x.display(), "Truvane");
    std::this_thread::sleep_for(500ms);
    normal = FindWindowBox(x.display(), "Truvane");
    return first && normal && first->x == normal->x && first->y == normal->y && first->width == normal->width;
  }));
  const auto titleBar = [&](const ScreenBox& client) {
    return "dclick:" + std::to_string(client.CenterX()) + "," + std::to_string(client.y - top / 2);
  };
  const int fullWidth = (*area)[2] - left - right;
  ASSERT_LT(normal->width, fullWidth - 50) << "the window starts as wide as the screen";

  // A double-click the loaded machine split into two clicks is given again.
  std::optional<ScreenBox> maximized;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(ActOnDisplay(x.display(), {titleBar(*normal)}));
    if (WaitFor(10s, [&] {
          maximized = FindWindowBox(x.display(), "Truvane");
          return maximized && maximized->width >= fullWidth - 2;
        }))
      break;
  }
  EXPECT_TRUE(maximized && maximized->width >= fullWidth - 2)
      << "width " << (maximized ? maximized->width : 0) << " of " << fullWidth;
  KeepScreen(x.display(), "main_window_maximized");
  EXPECT_FALSE(FindWindowBox(x.display(), "Mini Window").has_value()) << WindowTree(x.display());
  ASSERT_TRUE(maximized.has_value()) << "the main window went away";

  std::optional<ScreenBox> restored;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(ActOnDisplay(x.display(), {titleBar(*maximized)}));
    if (WaitFor(10s, [&] {
          restored = FindWindowBox(x.display(), "Truvane");
          return restored && restored->width == normal->width && restored->height == normal->height;
        }))
      break;
  }
  EXPECT_TRUE(restored && restored->width == normal->width && restored->height == normal->height)
      << "width " << (restored ? restored->width : 0) << ", was " << normal->width;
  EXPECT_FALSE(FindWindowBox(x.display(), "Mini Window").has_value());
  EXPECT_TRUE(program.Quit(60s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
