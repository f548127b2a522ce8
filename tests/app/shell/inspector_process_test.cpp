// The download inspector and the bandwidth window in the real program on a real X display,
// opened as a person would: the running download's row selected with Home and its
// inspector with Ctrl+I; Queue > Bandwidth... from the menu bar by keys. A slow loopback
// download raises the bandwidth graph while the test watches. (What the inspector's map
// holds is checked offscreen: grabs of this display show windows opened later with
// controls in them as black.)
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
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Pixels of `colour` (within a few steps) inside the box.
int PixelsIn(const std::string& display, const ScreenBox& box, std::array<int, 3> colour) {
  auto screen = GrabScreen(display);
  if (!screen) return -1;
  int count = 0;
  for (int y = std::max(0, box.y); y < std::min(screen->height, box.y + box.height); ++y)
    for (int x = std::max(0, box.x); x < std::min(screen->width, box.x + box.width); ++x) {
      const auto& p = screen->rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen->width) +
                                  static_cast<std::size_t>(x)];
      if (std::abs(p[0] - colour[0]) <= 8 && std::abs(p[1] - colour[1]) <= 8 &&
          std::abs(p[2] - colour[2]) <= 8)
        ++count;
    }
  return count;
}

// The graph's translucent red over its blue-grey background.
constexpr std::array<int, 3> kGraphArea{219, 130, 140};

class InspectorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
    values::Dictionary prefs =
        ReadPreferences().AsDictionary() ? *ReadPreferences().AsDictionary() : values::Dictionary{};
    prefs["advanced_mode"] = values::Value(true);
    // Slow enough to watch for half a minute, whatever number of connections it takes.
    prefs["Bandwidth Settings"] = values::Value(
        values::Dictionary{{"limit", values::Value(std::int64_t{60000})}, {"status", values::Value(true)}});
    WritePreferences(prefs);
  }
  void TearDown() override {
    values::Dictionary prefs =
        ReadPreferences().AsDictionary() ? *ReadPreferences().AsDictionary() : values::Dictionary{};
    prefs.erase("advanced_mode");
    prefs.erase("Bandwidth Settings");
    WritePreferences(prefs);
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
  }
};

TEST_F(InspectorProcess, TheInspectorOpensByItsKeyAndTheBandwidthGraphRisesWithARunningDownload) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string bytes = testsupport::RandomBytes(4000000, 38);
  testsupport::WriteFile(nginx.WwwDir() + "/watched.iso", bytes);

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  std::optional<ScreenBox> main = x.main();
  ASSERT_TRUE(main) << WindowTree(x.display());

  const std::string uid =
      AddAndStart("http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/watched.iso");
  ASSERT_FALSE(uid.empty());

  // Home selects the download's row; Ctrl+I opens its inspector, titled by its file name.
  // The keys go once the main window has the keyboard; a click on its status line gives it
  // the keyboard when nothing else did.
  const std::string statusLine =
      std::to_string(main->x + main->width - 40) + "," + std::to_string(main->y + main->height - 10);
  std::optional<ScreenBox> inspector;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    if (!WaitUntilItHasTheKeyboard(x.display(), "Truvane", 2s)) {
      ActOnDisplay(x.display(), {"click:" + statusLine});
      if (!WaitUntilItHasTheKeyboard(x.display(), "Truvane", 5s)) return false;
    }
    ActOnDisplay(x.display(), {"key:Home", "key:Control_L+i"});
    return WaitUntil(3s, [&] { return (inspector = FindWindowBox(x.display(), "watched.iso")).has_value(); });
  })) << WindowTree(x.display());

  // Queue > Bandwidth...: the application menu by a click, Right three times to Queue, Up
  // to its last item.
  const std::string menuBar = std::to_string(main->x + 10) + "," + std::to_string(std::max(0, main->y) + 8);
  std::optional<ScreenBox> bandwidth;
  // The keys go once the menu the click opened is shown, and with it the menus' hold on the
  // keyboard.
  const auto menuShown = [&] {
    for (const XWindowInfo& w : XTopLevelWindows(x.display()))
      if (w.viewable && w.popup && w.width > 60 && w.height > 40) return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil(30s, [&] {
    ActOnDisplay(x.display(), {"click:" + menuBar});
    if (!WaitUntil(3s, menuShown)) return false;
    ActOnDisplay(x.display(), {"key:Right", "key:Right", "key:Right", "key:Up", "key:Return"});
    if (WaitUntil(3s, [&] { return (bandwidth = FindWindowBox(x.display(), "Bandwidth")).has_value(); }))
      return true;
    ActOnDisplay(x.display(), {"key:Escape", "key:Escape"});
    return false;
  })) << WindowTree(x.display());
  int graph = 0;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (graph = PixelsIn(x.display(), *bandwidth, kGraphArea)) > 0; }));
  EXPECT_TRUE(WaitUntil(20s, [&] { return PixelsIn(x.display(), *bandwidth, kGraphArea) > graph; }))
      << "the graph stood still at " << graph << " pixels";
  EXPECT_NE(WaitForFinalStatus(uid, 1s), 256) << "the download ended before it was watched";
  KeepScreen(x.display(), "inspector_and_bandwidth_running");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
