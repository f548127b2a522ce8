// Whose the program's windows are, on a real X display: every window it opens over the
// main window (Connect to Server, About, New Smart Folder, Password Required) says, in its
// WM_TRANSIENT_FOR, that it belongs to the main window in front, as its alerts do - not to
// the toolkit's hidden leader window, which a window manager cannot keep it above.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/pop_up_menu.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/x_window_owner.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

class WindowOwnerProcess : public ::testing::Test {
 protected:
  // The window named `title`, once it shows: the id of the window it says it belongs to
  // (0: none), or "" when it never showed. Then closed with `close` once it has the keys;
  // with `clickX` given (not negative), a click that far from its left edge and
  // `clickFromBottom` above its bottom edge first puts the keys into one of its fields.
  std::string OwnerOf(const std::string& title, const std::string& close = "key:Escape", int clickX = -1,
                      int clickFromBottom = -1) {
    std::optional<XWindowInfo> shown;
    if (!WaitUntil(30s, [&] { return (shown = XWindowNamed(x_.display(), title)) && shown->viewable; })) {
      ADD_FAILURE() << title << " did not show\n" << WindowTree(x_.display());
      return "";
    }
    KeepWindow(x_.display(), title, "window_owner_" + title.substr(0, title.find(' ')));
    const std::string owner = Hex(XTransientFor(x_.display(), shown->id));
    std::vector<std::string> actions{close};
    if (clickX >= 0)
      actions.insert(actions.begin(), "click:" + std::to_string(shown->x + clickX) + "," +
                                          std::to_string(shown->y + shown->height - clickFromBottom));
    else
      WaitUntilItHasTheKeyboard(x_.display(), title);
    ActOnDisplay(x_.display(), actions);
    EXPECT_TRUE(WaitUntil(15s, [&] { return !FindWindowBox(x_.display(), title).has_value(); }))
        << title << " stayed open";
    return owner;
  }

  VirtualDisplay x_;
};

TEST_F(WindowOwnerProcess, EveryWindowItOpensBelongsToTheMainWindowInFront) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  testsupport::WriteFile(server.WwwDir() + "/locked/asked.bin", std::string(5000, 'a'));
  WritePreferences({{"Start On Launch", false}});

  ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x_.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x_.display(), "Truvane")).has_value(); }))
      << WindowTree(x_.display());
  const std::string mainId = FindWindowId(x_.display(), "Truvane");
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(x_.display(), "Truvane"));

  // File > Connect to Server, by its key.
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"key:Control_L+k"}));
  EXPECT_EQ(OwnerOf("Connect to Server"), mainId);

  // Truvane > About Truvane: the application menu's first item.
  const std::string menuBar = std::to_string(main->x + 10) + "," + std::to_string(std::max(0, main->y) + 8);
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"click:" + menuBar, "key:Down", "key:Return"}));
  EXPECT_EQ(OwnerOf("About Truvane", "key:Return"), mainId);

  // New Smart Folder: the second item of the action menu under the source list.
  const std::optional<ShownMenu> action =
      PopUpMenuByClick(x_.display(), "click", main->x + 13, main->y + main->height - 11, 4);
  ASSERT_TRUE(action) << "the action menu did not open";
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"click:" + std::to_string(action->lines[1].x + 40) + "," +
                                          std::to_string(action->lines[1].CenterY())}));
  EXPECT_EQ(OwnerOf("New Smart Folder"), mainId);

  // Password Required: a download from a server that asks for a login.
  const std::string uid =
      AddAndStart("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/locked/asked.bin");
  ASSERT_FALSE(uid.empty());
  // Its user field (found from the bottom edge: the message above is as tall as its lines)
  // takes the keys; Escape is its Cancel.
  EXPECT_EQ(OwnerOf("Password Required", "key:Escape", 140, 116), mainId);

  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
