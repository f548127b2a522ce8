// The local-files pane in the real program on a real X display, worked as a person would: a
// saved server with a local folder connects at start-up to vsftpd, a click on its row under
// Remote Servers shows the server's list with the pane of that folder beside it, the pane's
// menu on empty space offers only New Folder, choosing it makes "untitled folder" on the disk
// with its name being edited, and a typed name with Return renames it on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(LocalPaneProcess, NewFolderInThePaneIsMadeAndNamedOnTheDisk) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.PutFile("remote.txt", "x");
  const std::string local = testsupport::MakeTempDir("pane");
  testsupport::WriteFile(local + "/here.txt", "local");

  WriteSavedServer("Local server",
                   SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()), server.User(),
                                    server.Password(), 1, {{"localPath", values::Value(local)}}));

  SavedServerScreen screen([&] { return ServerWasSent(server, "LIST -a"); });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();

  // Its row: the list and the pane beside it change.
  const int paneX = main.x + kSourceListWidth + (main.width - kSourceListWidth) / 4;
  const int paneY = main.y + main.height - 90;
  EXPECT_TRUE(ShowHostRow(display, main, paneX, main.y + 100, 60)) << "no pane beside the server's list";
  KeepScreen(display, "local_pane_shown");

  // Its menu on empty space: New Folder alone, chosen with the keys.
  // One item's height (a grab may show a menu's contents black, so its size tells).
  ASSERT_TRUE(WaitUntil(30s, [&] {
    return PopUpMenuAt(display, paneX, paneY, {.minHeight = 15, .maxHeight = 40}, 300, 5s).has_value();
  })) << "no menu of one item on the pane's empty space";
  KeepScreen(display, "local_pane_menu");
  ASSERT_TRUE(ActOnDisplay(display, {"key:Down", "key:Return"}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return std::filesystem::is_directory(local + "/untitled folder"); }))
      << "New Folder made nothing";
  KeepScreen(display, "local_pane_new_folder");

  // Its name is being edited: typing replaces it, Return renames it on the disk. The keys go
  // once the menu has handed the keyboard back to the main window.
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane")) << WindowTree(display);
  ASSERT_TRUE(ActOnDisplay(display, {"type:Made here", "key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return std::filesystem::is_directory(local + "/Made here"); }))
      << "the typed name was not given to the folder";
  EXPECT_FALSE(std::filesystem::exists(local + "/untitled folder"));
  EXPECT_EQ(testsupport::ReadFile(local + "/here.txt"), "local");
  KeepScreen(display, "local_pane_renamed");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
