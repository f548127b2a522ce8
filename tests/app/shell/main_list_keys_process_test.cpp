// The real program on a real X display, driven by the keyboard alone: with the queue not
// running, two downloads from a loopback server wait in My Downloads; Home selects the top
// row of the main list and Return, then the keypad's Enter, starts it - each download
// then completes, byte for byte, while the other stays queued until its own key. Between
// the two, the test waits until the list has moved the finished row below the queued one,
// as a person would see it move before pressing Home again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// The top of the highlighted band in the right half of the main window (the list's rows;
// the source list's selected row is on the left), or none: the first screen row where most
// pixels are the selection's saturated blue.
std::optional<int> HighlightedRowTop(const std::string& display, const ScreenBox& main) {
  const std::optional<ScreenImage> screen = GrabScreen(display);
  if (!screen) return std::nullopt;
  const int left = main.x + main.width / 2, right = main.x + main.width - 30;
  for (int y = main.y + 60; y < std::min(main.y + main.height, screen->height); ++y) {
    int blue = 0;
    for (int x = left; x < std::min(right, screen->width); ++x) {
      const auto& p = screen->rgb[static_cast<std::size_t>(y) * screen->width + x];
      if (p[2] > 150 && p[0] < 110 && p[2] - p[0] > 80) ++blue;
    }
    if (blue > (right - left) / 2) return y;
  }
  return std::nullopt;
}

long Status(const std::string& uid) {
  std::string out;
  if (Send("--timeout 5 TrES JSta ----:magn=" + uid, out) != 0) return -1;
  return std::strtol(LastLine(out).c_str(), nullptr, 10);
}

// Adds the URL to the queue without starting anything; its UID.
std::string AddOnly(const std::string& url) {
  std::string out;
  if (Send("--timeout 10 TrES AUrl '----:TEXT=" + url + "' Stqu:bool=false", out) != 0) return {};
  return LastLine(out);
}

class MainListKeysProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // This test's downloads alone in the list, and no queue that starts them by itself.
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
    values::Dictionary prefs =
        ReadPreferences().AsDictionary() ? *ReadPreferences().AsDictionary() : values::Dictionary{};
    prefs["Start On Launch"] = values::Value(false);
    WritePreferences(prefs);
  }
  void TearDown() override {
    values::Dictionary prefs =
        ReadPreferences().AsDictionary() ? *ReadPreferences().AsDictionary() : values::Dictionary{};
    prefs.erase("Start On Launch");
    WritePreferences(prefs);
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
  }
};

TEST_F(MainListKeysProcess, ReturnAndEnterOnTheMainListStartTheSelectedDownload) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string first(300000, 'r'), second(200000, 'e');
  testsupport::WriteFile(nginx.WwwDir() + "/first.iso", first);
  testsupport::WriteFile(nginx.WwwDir() + "/second.iso", second);
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Answering());
  Program& program = x.program();
  // The main window on the screen, its list holding the keyboard focus.
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());

  const std::string firstUID = AddOnly(base + "/first.iso");
  const std::string secondUID = AddOnly(base + "/second.iso");
  ASSERT_FALSE(firstUID.empty());
  ASSERT_FALSE(secondUID.empty());
  // Queued, and nothing starts them: the queue is not running (the program answers in the
  // order it was asked, so this holds for both additions).
  std::string running;
  ASSERT_EQ(Send("--timeout 5 TrES GQSt", running), 0);
  ASSERT_EQ(LastLine(running), "false");
  ASSERT_EQ(Status(firstUID), 16) << Info(firstUID);
  ASSERT_EQ(Status(secondUID), 16) << Info(secondUID);
  KeepScreen(x.display(), "main_list_keys_queued");

  struct Step {
    const char* key;
    std::string uid, name, body, other;
  } steps[] = {{"Return", firstUID, "first.iso", first, secondUID},
               {"KP_Enter", secondUID, "second.iso", second, ""}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    // Home selects the top row: queued rows sort above finished ones, so it is the first
    // download, then the second. It goes once the main window has the keyboard, which also
    // draws its selection in the blue that is looked for.
    ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Truvane", 20s)) << WindowTree(x.display());
    ASSERT_TRUE(PressKeys(x.display(), "Home"));
    std::optional<int> selectedTop;
    ASSERT_TRUE(WaitUntil(10s, [&] {
      return (selectedTop = HighlightedRowTop(x.display(), *main)).has_value();
    })) << "Home selected no row";
    ASSERT_TRUE(PressKeys(x.display(), step.key));
    const long final = WaitForFinalStatus(step.uid, 30s);
    // The list redraws its rows on its refresh timer (1.2 s): the picture waits for it.
    if (std::getenv("TRUVANE_SCREENSHOT_DIR")) std::this_thread::sleep_for(1500ms);
    KeepScreen(x.display(), std::string("main_list_keys_after_") + step.key);
    ASSERT_EQ(final, 256) << Info(step.uid);
    EXPECT_EQ(testsupport::ReadFile(DownloadsFolder() + "/" + step.name), step.body);
    if (!step.other.empty()) {
      EXPECT_EQ(Status(step.other), 16) << "only the selected row starts";
      // Finished rows sort below queued ones once the list redraws: the selection goes down.
      ASSERT_TRUE(WaitUntil(20s, [&] {
        const std::optional<int> top = HighlightedRowTop(x.display(), *main);
        return top && *top > *selectedTop + 5;
      })) << "the finished row stayed on top";
    }
  }
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
