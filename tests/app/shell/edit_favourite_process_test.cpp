// A saved server's edit window in the real program on a real X display: the server connects
// at start-up to vsftpd, the contextual menu of its row under Remote Servers offers
// "Edit...", which opens the favourite's window; a new name typed there and Return rename the
// favourite (the scripting list and the stored preferences name it so) and the window goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(EditFavouriteProcess, TheHostRowsEditOpensTheFavouriteAndOKRenamesIt) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.PutFile("listed.txt", "x");

  WriteSavedServer("Local server", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                    server.User(), server.Password(), 1));

  SavedServerScreen screen([&] { return ServerWasSent(server, "LIST -a"); });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();

  // The row's menu: Refresh, Disconnect, then (past the separator) Edit...
  const int rowX = main.x + kHostRowX, rowY = main.y + kHostRowY;
  ASSERT_TRUE(PopUpMenuAt(display, rowX, rowY, {.minHeight = 80}, 400, 20s)) << "no menu on the host row";
  KeepScreen(display, "edit_favourite_menu");
  ASSERT_TRUE(ActOnDisplay(display, {"key:Down", "key:Down", "key:Down", "key:Return"}));
  std::optional<ScreenBox> sheet;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (sheet = FindWindowBox(display, "Local server")).has_value(); }))
      << WindowTree(display);
  KeepScreen(display, "edit_favourite_window");

  // The name box has the focus: a new name, then Return presses OK.
  WaitUntilSteady(display, *sheet);
  WaitUntilItHasTheKeyboard(display, "Local server");
  ASSERT_TRUE(ActOnDisplay(display, {"key:Control_L+a", "type:Office mirror", "key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(display, "Local server"); }))
      << "OK left the window open";
  std::string out;
  EXPECT_TRUE(WaitUntil(20s, [&] {
    return Send("--timeout 10 TrES LiFv", out) == 0 && out.find("Office mirror") != std::string::npos;
  })) << out;
  EXPECT_EQ(out.find("Local server"), std::string::npos) << out;
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  const std::string prefs = testsupport::ReadFile(PreferencesFile());
  EXPECT_NE(prefs.find("<key>Office mirror</key>"), std::string::npos) << prefs;
  EXPECT_EQ(prefs.find("<key>Local server</key>"), std::string::npos) << "the old name stayed stored";
  WritePreferences({});
}

}  // namespace
