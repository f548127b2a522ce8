// The mini window in the real program on a real X display, worked as a person would: a slow
// download of a loopback server is added (Ctrl+N, its address, Enter); Ctrl+Shift+M hides
// the main window and shows the mini window, whose display follows the running download -
// its progress bar's dashes grow on the screen. The window's stop button stops it, Return
// on the display starts it again, and it ends whole. Ctrl+Shift+M in the mini window brings
// the main window back. The window draws no title buttons of its own: the window manager
// frames it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

long Status(const std::string& uid) {
  std::string out;
  if (Send("--timeout 5 TrES JSta ----:magn=" + uid, out) != 0) return -1;
  return std::strtol(LastLine(out).c_str(), nullptr, 10);
}

// The UID of the only queued download (the second number of the queue's one line).
std::string OnlyUID() {
  const std::string queued = SendWords({"--timeout", "5", "TrES", "LQue"}).out;
  std::vector<std::string> words;
  std::string word;
  for (char c : queued.substr(0, queued.find('\n'))) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words.size() >= 2 ? words[1] : std::string();
}

// The display's progress bar is a dashed line (one dark pixel, one light) along the bar's
// middle row; its length in the grab is how far the download has come. The longest run of
// alternating pixels in the rows where the bar is drawn (the display stands at y 22 of the
// window and is 46 high; the bar's line runs 9 above its bottom, 5 wide).
int DashedLength(const ScreenImage& image, const ScreenBox& mini) {
  int longest = 0;
  for (int y = mini.y + 22 + 35; y <= mini.y + 22 + 40 && y < image.height; ++y) {
    int run = 0;
    for (int x = mini.x + 10; x + 1 < mini.x + mini.width - 10 && x + 1 < image.width; ++x) {
      const auto at = [&](int px) {
        return Luminance(image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                   static_cast<std::size_t>(px)]);
      };
      // Each pixel differs clearly from the next one: dark, light, dark ...
      run = std::abs(at(x) - at(x + 1)) > 40 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

TEST(MiniWindowProcess, FollowsTheRunningDownloadAndItsButtonAndKeyWork) {
  // 64 KB/s a connection: the file is still coming while the window is worked (at three
  // connections 8 MB take about 40 s; 3 MB were done before the stop button on a loaded
  // machine). Once the stop button has worked, the rest comes at full speed: what follows
  // is the start again and a whole file, not the server's pace.
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::string bytes(8000000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('m' + i * 13 + i / 509);
  std::filesystem::create_directories(server.WwwDir() + "/slow");
  testsupport::WriteFile(server.WwwDir() + "/slow/follow.iso", bytes);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/slow/follow.iso";

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();

  ASSERT_TRUE(MainWindowTakesTheKeyboard(x.display())) << WindowTree(x.display());
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+n"}));
  ASSERT_TRUE(WaitUntil(10s, [&] { return FindWindowBox(x.display(), "Add Download").has_value(); }))
      << WindowTree(x.display());
  WaitUntilItHasTheKeyboard(x.display(), "Add Download");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:" + url, "key:KP_Enter"}));
  std::string uid;
  ASSERT_TRUE(WaitUntil(20s, [&] { return !(uid = OnlyUID()).empty(); }));
  ASSERT_TRUE(WaitUntil(30s, [&] { return Status(uid) == 4; })) << Status(uid);

  // The closed add window handed the keyboard to no one (no window manager): a click on
  // the main window's status line takes it back before the menu key.
  std::optional<ScreenBox> main = FindWindowBox(x.display(), "Truvane");
  ASSERT_TRUE(main.has_value());
  const std::string statusLine =
      std::to_string(main->x + main->width - 40) + "," + std::to_string(main->y + main->height - 10);
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + statusLine, "key:Control_L+Shift_L+m"}));
  std::optional<ScreenBox> mini;
  ASSERT_TRUE(WaitUntil(10s, [&] { return (mini = FindWindowBox(x.display(), "Mini Window")).has_value(); }))
      << WindowTree(x.display());
  EXPECT_FALSE(FindWindowBox(x.display(), "Truvane").has_value()) << "the main window stays shown";
  EXPECT_EQ(mini->width, 290);

  // The dashes grow while the file comes (text runs shorter than a few alternations).
  int first = 0;
  ASSERT_TRUE(WaitUntil(20s, [&] {
    const auto grab = GrabScreen(x.display());
    return grab && (first = DashedLength(*grab, *mini)) > 10;
  })) << "no progress drawn";
  KeepScreen(x.display(), "mini_window_following");
  EXPECT_TRUE(WaitUntil(30s,
                        [&] {
                          const auto grab = GrabScreen(x.display());
                          return grab && DashedLength(*grab, *mini) > first + 4;
                        }))
      << "the bar stayed at " << first;

  // The stop button (second of the three at the top right).
  const int buttonY = mini->y + 11;
  ASSERT_TRUE(ActOnDisplay(
      x.display(), {"click:" + std::to_string(mini->x + 290 - 52 + 10) + "," + std::to_string(buttonY)}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return Status(uid) == 64; })) << Status(uid);
  KeepScreen(x.display(), "mini_window_stopped");

  // A click on the display's name gives it the keyboard; Return starts the download again.
  testsupport::WriteFile(server.WwwDir() + "/.slowness-ended", "");
  ASSERT_TRUE(ActOnDisplay(
      x.display(),
      {"click:" + std::to_string(mini->CenterX()) + "," + std::to_string(mini->y + 22 + 20), "key:Return"}));
  EXPECT_EQ(WaitForFinalStatus(uid, 180s), 256) << Status(uid);
  EXPECT_EQ(ReadIfExists(DownloadsFolder() + "/follow.iso"), bytes);
  KeepScreen(x.display(), "mini_window_done");

  // The menu's key for the mini window, pressed in the mini window (which has no menu bar;
  // a click on the display gives it the keyboard back from the notices of the finished
  // download), closes it and shows the main window again; pressed in the main window it
  // opens it once more.
  ASSERT_TRUE(ActOnDisplay(
      x.display(), {"click:" + std::to_string(mini->CenterX()) + "," + std::to_string(mini->y + 22 + 20),
                    "key:Control_L+Shift_L+m"}));
  EXPECT_TRUE(WaitUntil(10s, [&] { return !FindWindowBox(x.display(), "Mini Window").has_value(); }));
  ASSERT_TRUE(WaitUntil(10s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }));
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + statusLine, "key:Control_L+Shift_L+m"}));
  ASSERT_TRUE(WaitUntil(10s, [&] { return (mini = FindWindowBox(x.display(), "Mini Window")).has_value(); }))
      << ReadIfExists(program.StandardErrorFile());

  // The window manager draws the frame and its buttons: where the other system's red,
  // yellow and green title buttons would stand (the top left corner), the window draws
  // only its background.
  const std::string miniId = FindWindowId(x.display(), "Mini Window");
  ASSERT_FALSE(miniId.empty());
  const auto own = GrabScreen(x.display(), miniId);
  ASSERT_TRUE(own.has_value());
  int coloured = 0;
  for (int y = 0; y < 22 && y < own->height; ++y)
    for (int px = 0; px < 64 && px < own->width; ++px) {
      const auto& p = own->rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(own->width) +
                               static_cast<std::size_t>(px)];
      const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
      coloured += high - low > 60;
    }
  EXPECT_EQ(coloured, 0) << "title buttons drawn in the corner";
  KeepScreen(x.display(), "mini_window_corner");
  ASSERT_TRUE(ActOnDisplay(
      x.display(), {"click:" + std::to_string(mini->CenterX()) + "," + std::to_string(mini->y + 22 + 20),
                    "key:Control_L+Shift_L+m"}));
  EXPECT_TRUE(WaitUntil(10s, [&] { return !FindWindowBox(x.display(), "Mini Window").has_value(); }));
  EXPECT_TRUE(WaitUntil(10s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }));
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
