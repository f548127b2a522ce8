// A first start opens the main window with its whole frame - title bar included - on the
// screen, under each window manager the tests run (openbox, xfwm4, which places frames its
// own way) and on a display with none, at the sizes of a laptop's and a desktop's screen.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tests/app/shell/first_start_on_screen.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

class MainWindowOnScreen : public FirstStartOnScreen {};

TEST_P(MainWindowOnScreen, AFirstStartOpensTheWholeFrameOnTheScreen) {
  ASSERT_TRUE(Start());
  const int width = ScreenWidth();
  const int height = ScreenHeight();
  std::optional<XWindowInfo> client, frame;
  const auto placed = [&] {
    client = XWindowNamed(display(), "Truvane");
    frame = client && client->viewable ? XFrameAround(display(), *client) : std::nullopt;
    // Under a window manager, once it has framed the window (the frame is taller).
    return frame && (Manager() == "none" || frame->height > client->height);
  };
  // The first place the frame is seen at is the one judged: a title bar put above the
  // screen and brought down later has been seen out of place (and, when the window
  // manager refuses the move, stays there).
  ASSERT_TRUE(WaitUntil(30s, placed)) << WindowTree(display());
  ASSERT_TRUE(frame);
  KeepScreen(display(), ShotName("main_window_on_screen"));
  EXPECT_GE(frame->y, 0) << "the title bar is above the screen: frame " << BoxText(*frame);
  EXPECT_GE(frame->x, 0) << "frame " << BoxText(*frame);
  EXPECT_LE(frame->x + frame->width, width) << "frame " << BoxText(*frame);
  EXPECT_LE(frame->y + frame->height, height) << "frame " << BoxText(*frame);
  EXPECT_TRUE(program().Quit(30s)) << ReadIfExists(program().StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, MainWindowOnScreen, FirstStartScreens(), FirstStartScreenName);

}  // namespace
