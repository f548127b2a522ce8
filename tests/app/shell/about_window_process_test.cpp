// The About window of the real program on a real X display, worked as a person would:
// Truvane > About Truvane opens it; the Credits tab shows the credits in place of the
// name and version; "License Agreement" hands the licence shipped with the program to
// the desktop's opener (here a stand-in that writes down what it was given); Return
// closes the window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Lines of dark text in a strip of the window's own grab.
int TextLinesBetween(const std::string& display, const std::string& id, int top, int bottom) {
  const auto grab = GrabScreen(display, id);
  if (!grab) return -1;
  return static_cast<int>(TextLinesIn(*grab, ScreenBox{20, top, 380, bottom - top}).size());
}

// The share of white pixels under the tabs, in percent: the credits' text view is white
// paper, the About tab the window's grey.
int WhiteUnderTheTabs(const std::string& display, const std::string& id) {
  const auto grab = GrabScreen(display, id);
  if (!grab || grab->width < 408 || grab->height < 242) return -1;
  int white = 0, all = 0;
  for (int y = 56; y < 236; ++y)
    for (int x = 20; x < 400; ++x, ++all) {
      const auto& p = grab->rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(grab->width) +
                                static_cast<std::size_t>(x)];
      white += p[0] > 245 && p[1] > 245 && p[2] > 245;
    }
  return white * 100 / all;
}

TEST(AboutWindowProcess, CreditsTabAndLicenceAgreementWork) {
  const std::string bin = testsupport::MakeTempDir("opener");
  const std::string opened = testsupport::TempHome() + "/opened.txt";
  std::filesystem::remove(opened);
  testsupport::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program(
      {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"PATH", bin + ":" + std::getenv("PATH")}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());

  // The application menu is the bar's first; its first item is About Truvane (the
  // menu opened by a click has no item chosen: Down chooses the first).
  const std::string menuBar = std::to_string(main->x + 10) + "," + std::to_string(std::max(0, main->y) + 8);
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + menuBar, "key:Down", "key:Return"}));
  std::optional<ScreenBox> about;
  ASSERT_TRUE(WaitUntil(10s, [&] {
    return (about = FindWindowBox(x.display(), "About Truvane")).has_value();
  })) << WindowTree(x.display());
  EXPECT_EQ(about->width, 420);
  EXPECT_EQ(about->height, 300);
  const std::string id = FindWindowId(x.display(), "About Truvane");
  KeepWindow(x.display(), "About Truvane", "about_window");

  // The About tab: the name and version lines beside the icon, the copyright below, on
  // the window's own grey.
  int aboutLines = 0;
  ASSERT_TRUE(WaitUntil(10s, [&] { return (aboutLines = TextLinesBetween(x.display(), id, 56, 200)) >= 3; }))
      << aboutLines;
  EXPECT_LT(WhiteUnderTheTabs(x.display(), id), 10);

  // The Credits tab: the strip's tabs stand in the middle of the window, Credits right of
  // the middle. The credits' text takes the tab's place.
  ASSERT_TRUE(ActOnDisplay(
      x.display(), {"click:" + std::to_string(about->x + 248) + "," + std::to_string(about->y + 25)}));
  int white = 0;
  EXPECT_TRUE(WaitUntil(10s, [&] { return (white = WhiteUnderTheTabs(x.display(), id)) > 60; })) << white;
  EXPECT_GE(TextLinesBetween(x.display(), id, 56, 236), 3);
  KeepWindow(x.display(), "About Truvane", "about_window_credits");

  // License Agreement, at the bottom left.
  ASSERT_TRUE(ActOnDisplay(
      x.display(), {"click:" + std::to_string(about->x + 100) + "," + std::to_string(about->y + 268)}));
  ASSERT_TRUE(WaitUntil(10s, [&] { return !ReadIfExists(opened).empty(); }));
  const std::string licence = ReadIfExists(opened).substr(0, ReadIfExists(opened).find('\n'));
  EXPECT_TRUE(licence.ends_with("/share/truvane/license.txt")) << licence;
  EXPECT_EQ(ReadIfExists(licence).rfind("MIT License", 0), 0u) << licence;

  // Return presses OK.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
  EXPECT_TRUE(WaitUntil(10s, [&] { return !FindWindowBox(x.display(), "About Truvane").has_value(); }));
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
