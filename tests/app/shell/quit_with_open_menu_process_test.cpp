// A script's quit while a pop-up menu is open, in the real program on a real X display: the
// menu closes and the program ends, rather than waiting for a person to close the menu.
// Both pop-ups the main window opens: a row's context menu and the toolbar's » menu of the
// buttons a narrow window has no room for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/pop_up_menu.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

// The middle of the main list's first row, from the top of the main window.
constexpr int kFirstRowY = 144;
// The toolbar's middle, from the top of the main window (below the menu bar).
constexpr int kToolbarY = 52;

struct OpenMenu {
  const char* name;
  // Opens the menu on the main window `main`; the menu once it shows.
  std::optional<ShownMenu> (*open)(const std::string& display, const ScreenBox& main);
};

void PrintTo(const OpenMenu& menu, std::ostream* out) {
  *out << menu.name;
}

std::optional<ShownMenu> RowMenu(const std::string& display, const ScreenBox& main) {
  return PopUpMenuByClick(display, "rclick", main.x + main.width * 3 / 5, main.y + kFirstRowY, 2);
}

// The » button stands at the toolbar's right end once the window is too narrow for it all.
std::optional<ShownMenu> ToolbarOverflowMenu(const std::string& display, const ScreenBox& main) {
  return PopUpMenuByClick(display, "click", main.x + main.width - 12, main.y + kToolbarY, 1);
}

const OpenMenu kMenus[] = {{"RowContextMenu", RowMenu}, {"ToolbarOverflowMenu", ToolbarOverflowMenu}};

class QuitWithOpenMenuProcess : public ::testing::TestWithParam<OpenMenu> {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove(QueueFile(), ec);
    WritePreferences({{"Start On Launch", false}});
  }
  void TearDown() override {
    WritePreferences({});
    std::error_code ec;
    fs::remove(QueueFile(), ec);
  }
};

TEST_P(QuitWithOpenMenuProcess, AScriptsQuitClosesTheMenuAndQuits) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  testsupport::WriteFile(nginx.WwwDir() + "/row.iso", std::string(5000, 'r'));
  // A screen narrower than the toolbar's buttons: the main window fits it, and the buttons
  // it has no room for go under the » button.
  VirtualDisplay x("640x600x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());
  // One finished download: the list's first row.
  const std::string uid = AddAndStart("http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/row.iso");
  ASSERT_FALSE(uid.empty());
  ASSERT_EQ(WaitForFinalStatus(uid, 30s), 256) << Info(uid);
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Truvane", 20s));

  const std::optional<ShownMenu> menu = GetParam().open(x.display(), *main);
  ASSERT_TRUE(menu) << "the menu did not open\n" << WindowTree(x.display());
  KeepScreen(x.display(), std::string("quit_with_open_menu_") + GetParam().name);
  EXPECT_TRUE(program.Quit(30s)) << "the program stayed while the menu was open\n"
                                 << ReadIfExists(program.StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(Menus, QuitWithOpenMenuProcess, ::testing::ValuesIn(kMenus),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
