// The list's menu on a server's folder in the real program on a real X display, worked as a
// person would: a saved server connects at start-up to vsftpd, a click on its row under
// Remote Servers shows its folder, and the menu on the list's empty space refreshes the
// folder (the server is asked for its listing again) and shows the connection's log window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

std::size_t ListingsAsked(const testservers::VsftpdServer& server) {
  const auto commands = server.Commands();
  return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), std::string("LIST -a")));
}

TEST(RemoteItemCommandsProcess, TheListsMenuRefreshesTheFolderAndShowsTheSessionLog) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.PutFile("listed.txt", "x");
  WriteSavedServer("Local server", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                    server.User(), server.Password(), 1));

  SavedServerScreen screen([&] { return ListingsAsked(server) > 0; });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();
  EXPECT_TRUE(ShowHostRow(display, main, main.x + main.width / 2, main.y + 140, 30))
      << "the list did not change to the server's folder";
  KeepScreen(display, "remote_items_server_shown");

  // Empty space of the list, below the folder's one file: its menu is the folder's.
  // Refresh, New Folder, Show Session Log: the server is saved, so no Add to My Servers.
  const int menuX = main.x + main.width / 2 + 100;
  const int menuY = main.y + main.height - 80;
  const auto openMenu = [&] {
    return WaitUntil(30s, [&] { return PopUpMenuAt(display, menuX, menuY, {.minHeight = 40}).has_value(); });
  };
  const std::size_t before = ListingsAsked(server);
  ASSERT_TRUE(openMenu()) << "no menu on the list's empty space";
  KeepScreen(display, "remote_items_menu");
  ASSERT_TRUE(ActOnDisplay(display, {"key:Down", "key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return ListingsAsked(server) > before; }))
      << "Refresh did not list the folder again";

  ASSERT_TRUE(openMenu()) << "no menu on the list's empty space";
  ASSERT_TRUE(ActOnDisplay(display, {"key:Down", "key:Down", "key:Down", "key:Return"}));
  // The log window is titled with the server's host.
  EXPECT_TRUE(WaitUntil(20s, [&] { return WindowTree(display).find("\"127.0.0.1") != std::string::npos; }))
      << WindowTree(display);
  KeepScreen(display, "remote_items_session_log");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
