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

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(RemoteNewFolderProcess, NewFolderFromTheListsMenuMakesTheFolderOnTheServer) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.PutFile("listed.txt", "x");

  // A saved server that connects at start-up.
  WriteSavedServer("Local server", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                    server.User(), server.Password(), 1));

  SavedServerScreen screen([&] { return ServerWasSent(server, "LIST -a"); });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();

  // Its row under Remote Servers shows its folder in the list.
  KeepScreen(display, "new_folder_connected");
  const int firstRowX = main.x + main.width / 2, firstRowY = main.y + 140;
  EXPECT_TRUE(ShowHostRow(display, main, firstRowX, firstRowY, 30))
      << "the list did not change to the server's folder";
  KeepScreen(display, "new_folder_server_shown");
  // Empty space of the list, below the folder's one file: its menu is the folder's.
  const int menuX = main.x + main.width / 2 + 100;
  const int menuY = main.y + main.height - 80;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    return PopUpMenuAt(display, menuX, menuY, {.minHeight = 40}).has_value();
  })) << "no menu on the list's empty space";
  KeepScreen(display, "new_folder_menu");
  // Refresh, New Folder, Show Session Log: the server is saved, so no Add to My Servers.
  ASSERT_TRUE(ActOnDisplay(display, {"key:Down", "key:Down", "key:Return"}));
  std::optional<ScreenBox> sheet;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (sheet = FindWindowBox(display, "New Folder")).has_value(); }))
      << WindowTree(display);
  KeepScreen(display, "new_folder_sheet_empty");

  WaitUntilItHasTheKeyboard(display, "New Folder");
  // Without a name Return does nothing: the sheet stays and nothing is asked of the server.
  ASSERT_TRUE(ActOnDisplay(display, {"key:Return"}));
  EXPECT_TRUE(FindWindowBox(display, "New Folder").has_value());
  ASSERT_TRUE(ActOnDisplay(display, {"type:Made by hand"}));
  KeepScreen(display, "new_folder_sheet_typed");
  EXPECT_FALSE(ServerWasSent(server, "MKD Made by hand"));
  ASSERT_TRUE(ActOnDisplay(display, {"key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(display, "New Folder"); }))
      << "Create left the sheet";
  EXPECT_TRUE(WaitUntil(20s, [&] {
    return std::filesystem::is_directory(server.FilesDir() + "/Made by hand");
  })) << "the folder was not made on the server";
  EXPECT_TRUE(ServerWasSent(server, "MKD Made by hand"));
  KeepScreen(display, "new_folder_made");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
