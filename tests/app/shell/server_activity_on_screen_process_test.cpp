// The Server Activity window, opened from the Window menu as a person would on a first
// start, opens wholly on the screen and leaves the main window's toolbar in sight, under
// each window manager the tests run and on a display with none, at a laptop's and a
// desktop's screen size.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/shell/first_start_on_screen.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The Window menu: the bar's sixth, its eight lines, View Server Activity the seventh.
constexpr int kWindowMenuRights = 5;
constexpr std::size_t kWindowMenuLines = 8;
constexpr std::size_t kServerActivityLine = 6;
// The main window's menu bar and toolbar, from its content's top.
constexpr int kToolbarBottom = 80;

// The lines of the shown pop-up menu, on the screen; empty while none is shown whole.
std::vector<ScreenBox> ShownMenuLines(const std::string& display) {
  std::optional<XWindowInfo> top;
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.popup && w.width > 60 && w.height > 40) top = w;
  if (!top) return {};
  std::vector<ScreenBox> lines = MenuLines(display, top->id);
  for (ScreenBox& line : lines) {
    line.x += top->x;
    line.y += top->y;
  }
  return lines;
}

// A first start: no place kept for either window.
class ServerActivityOnScreen : public FirstStartOnScreen {};

TEST_P(ServerActivityOnScreen, OpensWhollyOnTheScreenBesideTheMainWindowsToolbar) {
  ASSERT_TRUE(Start());
  const int width = ScreenWidth();
  const int height = ScreenHeight();
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(30s, [&] { return (main = FindWindowBox(display(), "Truvane")).has_value(); }))
      << WindowTree(display());
  ASSERT_TRUE(WaitUntilSteady(display(), *main));

  // Window > View Server Activity: the bar's first menu by a click on its title, then Right
  // to the Window menu once the first has the keyboard, and its line clicked.
  // A window manager may take the first click for the window's activation: clicked again
  // when no menu came.
  // The window manager may also move the window down once it has framed it: read again.
  ASSERT_TRUE(WaitUntil(30s, [&] {
    main = FindWindowBox(display(), "Truvane");
    return main &&
           ActOnDisplay(display(),
                        {"click:" + std::to_string(main->x + 10) + "," + std::to_string(main->y + 8)}) &&
           WaitUntil(5s, [&] { return !ShownMenuLines(display()).empty(); });
  })) << "no menu opened";
  std::vector<std::string> rights(kWindowMenuRights, "key:Right");
  ASSERT_TRUE(ActOnDisplay(display(), rights));
  std::vector<ScreenBox> lines, previous;
  // Read twice alike: a menu just mapped may not be drawn whole yet.
  ASSERT_TRUE(WaitUntil(10s,
                        [&] {
                          previous = std::exchange(lines, ShownMenuLines(display()));
                          return lines.size() == kWindowMenuLines && previous.size() == lines.size() &&
                                 previous.front().y == lines.front().y;
                        }))
      << "the Window menu did not open; lines shown: " << lines.size();
  const ScreenBox& item = lines[kServerActivityLine];
  ASSERT_TRUE(ActOnDisplay(
      display(), {"click:" + std::to_string(item.x + 40) + "," + std::to_string(item.y + item.height / 2)}));

  std::optional<XWindowInfo> activity;
  ASSERT_TRUE(WaitUntil(20s, [&] {
    activity = XWindowNamed(display(), "Server Activity");
    return activity && activity->viewable;
  })) << WindowTree(display());
  // Placed once before its frame is known, the window may move after: wait until it lies
  // where it belongs (the checks below say what is wrong when it never does).
  std::optional<XWindowInfo> frame;
  const auto clear = [&] {
    activity = XWindowNamed(display(), "Server Activity");
    frame = activity ? XFrameAround(display(), *activity) : std::nullopt;
    if (!frame) return false;
    const bool onScreen = frame->x >= 0 && frame->y >= 0 && frame->x + frame->width <= width &&
                          frame->y + frame->height <= height;
    const bool besideToolbar = frame->y >= main->y + kToolbarBottom || frame->x >= main->x + main->width ||
                               frame->x + frame->width <= main->x;
    return onScreen && besideToolbar;
  };
  WaitUntil(10s, clear);
  ASSERT_TRUE(frame) << WindowTree(display());
  KeepScreen(display(), ShotName("server_activity_on_screen"));
  EXPECT_GE(frame->x, 0) << BoxText(*frame);
  EXPECT_GE(frame->y, 0) << BoxText(*frame);
  EXPECT_LE(frame->x + frame->width, width) << BoxText(*frame);
  EXPECT_LE(frame->y + frame->height, height) << BoxText(*frame);
  EXPECT_TRUE(clear()) << "over the main window's toolbar: frame " << BoxText(*frame) << ", main window at "
                       << main->x << "," << main->y << " " << main->width << "x" << main->height;
  EXPECT_TRUE(program().Quit(30s)) << ReadIfExists(program().StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ServerActivityOnScreen, FirstStartScreens(), FirstStartScreenName);

}  // namespace
