// The remote browser's New Folder in the real program on a real X display, worked as a
// person would: a saved server connects at start-up to vsftpd, a click on its row under
// Remote Servers shows its folder, the list's menu on empty space offers New Folder, the
// sheet's Create stays dimmed (Return does nothing) until a name is typed, and Return then
// makes the folder on the server (MKD).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

bool ServerWasSent(const testservers::VsftpdServer& server, const std::string& command) {
  const auto commands = server.Commands();
  return std::any_of(commands.begin(), commands.end(), [&](const std::string& c) { return c == command; });
}

// Right-clicks at a point and waits for a menu to pop up there: the box of the pixels that
// changed near the click, once it is the size of a menu of a few items. Its items are then
// chosen with the keys, as a person may: what a grab shows inside a pop-up is not relied on
// (it may come out black).
std::optional<ScreenBox> PopUpMenuAt(const std::string& display, int x, int y) {
  const std::optional<ScreenImage> before = GrabScreen(display);
  if (!before || !ActOnDisplay(display, {"rclick:" + std::to_string(x) + "," + std::to_string(y)}))
    return std::nullopt;
  std::optional<ScreenBox> menu;
  WaitUntil(10s, [&] {
    const std::optional<ScreenImage> after = GrabScreen(display);
    if (!after) return false;
    menu = ChangedBoxNear(*before, *after, x, y, 400);
    return menu && menu->height >= 40 && menu->width >= 60;
  });
  if (menu && (menu->height < 40 || menu->width < 60)) menu.reset();
  return menu;
}

// The host row under Remote Servers, from the main window's top-left: the first row below
// the section's title, which follows the five rows of the library.
constexpr int kHostRowX = 90;
constexpr int kHostRowY = 214;

TEST(RemoteNewFolderProcess, NewFolderFromTheListsMenuMakesTheFolderOnTheServer) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.PutFile("listed.txt", "x");

  // A saved server that connects at start-up (its password in the older scrambled form,
  // which the program reads and converts).
  values::Bytes scrambled;
  for (std::size_t i = 0; i < server.Password().size(); ++i)
    scrambled.push_back(static_cast<std::uint8_t>(server.Password()[i] ^ ((23 + 17 * i) % 127)));
  values::Dictionary entry{{"address", values::Value("127.0.0.1:" + std::to_string(server.Port()))},
                           {"user", values::Value(server.User())},
                           {"hostType", values::Value(1)},
                           {"autoconnect", values::Value(true)},
                           {"data", values::Value(values::Data{scrambled})}};
  WritePreferences(
      {{"Favouritesv2", values::Value(values::Dictionary{{"Local server", values::Value(entry)}})},
       {"Start On Launch", false}});

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());
  ASSERT_TRUE(WaitUntil(30s, [&] { return ServerWasSent(server, "LIST -a"); }))
      << "the saved server never listed";

  // Its row under Remote Servers shows its folder in the list.
  KeepScreen(x.display(), "new_folder_connected");
  const int firstRowX = main->x + main->width / 2, firstRowY = main->y + 140;
  const std::optional<ScreenImage> before = GrabScreen(x.display());
  ASSERT_TRUE(before);
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(main->x + kHostRowX) + "," +
                                         std::to_string(main->y + kHostRowY)}));
  EXPECT_TRUE(WaitUntil(20s, [&] {
    const std::optional<ScreenImage> after = GrabScreen(x.display());
    return after && ChangedBoxNear(*before, *after, firstRowX, firstRowY, 30).has_value();
  })) << "the list did not change to the server's folder";
  KeepScreen(x.display(), "new_folder_server_shown");
  // Empty space of the list, below the folder's one file: its menu is the folder's.
  const int menuX = main->x + main->width / 2 + 100;
  const int menuY = main->y + main->height - 80;
  ASSERT_TRUE(WaitUntil(30s, [&] { return PopUpMenuAt(x.display(), menuX, menuY).has_value(); }))
      << "no menu on the list's empty space";
  KeepScreen(x.display(), "new_folder_menu");
  // Refresh, New Folder, Show Session Log: the server is saved, so no Add to My Servers.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Down", "key:Down", "key:Return"}));
  std::optional<ScreenBox> sheet;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (sheet = FindWindowBox(x.display(), "New Folder")).has_value(); }))
      << WindowTree(x.display());
  KeepScreen(x.display(), "new_folder_sheet_empty");

  // Without a name Return does nothing: the sheet stays and nothing is asked of the server.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
  EXPECT_TRUE(FindWindowBox(x.display(), "New Folder").has_value());
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:Made by hand"}));
  KeepScreen(x.display(), "new_folder_sheet_typed");
  EXPECT_FALSE(ServerWasSent(server, "MKD Made by hand"));
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "New Folder"); }))
      << "Create left the sheet";
  EXPECT_TRUE(WaitUntil(20s, [&] {
    return std::filesystem::is_directory(server.FilesDir() + "/Made by hand");
  })) << "the folder was not made on the server";
  EXPECT_TRUE(ServerWasSent(server, "MKD Made by hand"));
  KeepScreen(x.display(), "new_folder_made");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
