// The About window of the real program on a real X display, worked as a person would:
// Truvane > About Truvane opens it; the Credits tab shows the credits in place of the
// name and version; "License Agreement" shows the licence shipped with the program -
// through the desktop's program for text when that program opens a window of its own
// (here a stand-in that writes down what it was given), else in a window of the
// program's own (a program that runs in a terminal, or none at all); Return closes the
// windows. The desktop's programs are the test's own (its data folders and mimeapps.list),
// never the machine's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/menu_bar.h"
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

enum class TextProgram { kWindowed, kInTerminal, kNone };

// The desktop as the program sees it: data folders of the test's own (the file types
// from the machine's shared MIME database, no program of the machine), and as the
// default for text a stand-in that writes what it was given to the returned file -
// one that opens a window of its own, one that runs in a terminal, or none at all.
struct TestDesktop {
  std::string opened = testsupport::TempHome() + "/opened.txt";
  std::string dataDirs = testsupport::MakeTempDir("data dirs");
  std::string bin = testsupport::MakeTempDir("programs");

  explicit TestDesktop(TextProgram program) {
    namespace fs = std::filesystem;
    fs::remove(opened);
    fs::create_symlink("/usr/share/mime", dataDirs + "/mime");
    // xdg-open, were it asked, would write it down too.
    for (const char* name : {"xdg-open", "text-viewer"}) {
      testsupport::WriteFile(bin + "/" + name, std::string("#!/bin/sh\nprintf '") + name +
                                                   " %s\\n' \"$@\" >> '" + opened + "'\n");
      fs::permissions(bin + "/" + name, fs::perms::owner_all);
    }
    const std::string home = testsupport::TempHome();
    const std::string entry = home + "/.local/share/applications/truvane-test-text.desktop";
    const std::string mimeapps = home + "/.config/mimeapps.list";
    static const std::string defaults = ReadIfExists(mimeapps);  // the browser stand-in's, as first made
    fs::remove(entry);
    testsupport::WriteFile(mimeapps, defaults);
    if (program == TextProgram::kNone) return;
    testsupport::WriteFile(entry, "[Desktop Entry]\nType=Application\nName=Text\nExec=" + bin +
                                      "/text-viewer %f\nMimeType=text/plain;\nTerminal=" +
                                      (program == TextProgram::kInTerminal ? "true" : "false") + "\n");
    std::ofstream(mimeapps, std::ios::app) << "text/plain=truvane-test-text.desktop\n";
  }

  std::vector<std::pair<std::string, std::string>> Environment(const std::string& display) const {
    return {{"DISPLAY", display},
            {"QT_QPA_PLATFORM", "xcb"},
            {"PATH", bin + ":" + std::getenv("PATH")},
            {"XDG_DATA_DIRS", dataDirs}};
  }
};

// Opens the About window from the application menu; its box.
std::optional<ScreenBox> OpenAboutWindow(const std::string& display) {
  std::optional<ScreenBox> main;
  if (!WaitUntil(20s, [&] { return (main = FindWindowBox(display, "Truvane")).has_value(); })) return {};
  // The application menu is the bar's first; its first item is About Truvane (the
  // menu opened by a click has no item chosen: Down chooses the first). The keys go once
  // the menu is shown, and are given again when what they reached was not the item.
  std::optional<ScreenBox> about;
  for (int tries = 0; tries < 3 && !about; ++tries) {
    if (!OpenMenuBarMenu(display, *main, 0) || !ActOnDisplay(display, {"key:Down", "key:Return"})) continue;
    WaitUntil(10s, [&] { return (about = FindWindowBox(display, "About Truvane")).has_value(); });
  }
  return about;
}

bool ClickLicenseAgreement(const std::string& display, const ScreenBox& about) {
  return ActOnDisplay(display,
                      {"click:" + std::to_string(about.x + 100) + "," + std::to_string(about.y + 268)});
}

TEST(AboutWindowProcess, CreditsTabAndLicenceAgreementWork) {
  TestDesktop desktop(TextProgram::kWindowed);
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program(desktop.Environment(x.display()));
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  const std::optional<ScreenBox> about = OpenAboutWindow(x.display());
  ASSERT_TRUE(about.has_value()) << WindowTree(x.display());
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

  // License Agreement, at the bottom left: the desktop's program for text is given it.
  ASSERT_TRUE(ClickLicenseAgreement(x.display(), *about));
  ASSERT_TRUE(WaitUntil(10s, [&] { return !ReadIfExists(desktop.opened).empty(); }));
  const std::string given = ReadIfExists(desktop.opened).substr(0, ReadIfExists(desktop.opened).find('\n'));
  ASSERT_EQ(given.rfind("text-viewer ", 0), 0u) << given;
  const std::string licence = given.substr(12);
  EXPECT_TRUE(licence.ends_with("/share/truvane/license.txt")) << licence;
  EXPECT_EQ(ReadIfExists(licence).rfind("MIT License", 0), 0u) << licence;
  EXPECT_FALSE(FindWindowBox(x.display(), "License Agreement").has_value());

  // Return presses OK.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
  EXPECT_TRUE(WaitUntil(10s, [&] { return !FindWindowBox(x.display(), "About Truvane").has_value(); }));
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

// A program for text that runs in a terminal shows nothing without one, and with no
// program for text xdg-open has nothing to give the file to: the licence is shown in a
// window of the program's own, and neither program is started.
TEST(AboutWindowProcess, TheLicenceIsShownInAWindowOfItsOwnWhenNoProgramWouldShowIt) {
  for (const TextProgram kind : {TextProgram::kInTerminal, TextProgram::kNone}) {
    SCOPED_TRACE(kind == TextProgram::kInTerminal ? "a terminal program" : "no program");
    TestDesktop desktop(kind);
    VirtualDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Program program(desktop.Environment(x.display()));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    const std::optional<ScreenBox> about = OpenAboutWindow(x.display());
    ASSERT_TRUE(about.has_value()) << WindowTree(x.display());
    ASSERT_TRUE(ClickLicenseAgreement(x.display(), *about));

    std::optional<ScreenBox> licence;
    ASSERT_TRUE(WaitUntil(10s, [&] {
      return (licence = FindWindowBox(x.display(), "License Agreement")).has_value();
    })) << WindowTree(x.display());
    ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "License Agreement"));
    const std::string id = FindWindowId(x.display(), "License Agreement");
    KeepWindow(x.display(), "License Agreement", "license_window");
    // The licence's text, line under line, in the text view above the button.
    int lines = 0;
    EXPECT_TRUE(WaitUntil(10s, [&] { return (lines = TextLinesBetween(x.display(), id, 14, 380)) >= 8; }))
        << lines;
    EXPECT_EQ(ReadIfExists(desktop.opened), "");

    // Return presses its OK; the About window stays.
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(WaitUntil(10s, [&] { return !FindWindowBox(x.display(), "License Agreement").has_value(); }));
    EXPECT_TRUE(FindWindowBox(x.display(), "About Truvane").has_value());
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
}

}  // namespace
