// Get Info of a remote folder in the real program on a real X display, worked as a person
// would: a saved server connects at start-up to vsftpd, a click on its row under Remote
// Servers shows its folder, the folder row's menu opens its info panel, the octal field is
// typed into and "Apply to Enclosed Items" changes the folder and everything below it on
// the server (SITE CHMOD). The View menu's Inspector (Ctrl+I) on a listed file's row opens
// that file's info panel too.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

std::uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777u) : 0xFFFFFFFFu;
}

TEST(FTPGetInfoProcess, AFoldersInfoPanelChangesItAndEverythingBelowItOnTheServer) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.MakeFolder("tree");
  server.MakeFolder("tree/inner");
  server.PutFile("tree/top.txt", "t");
  server.PutFile("tree/inner/deep.txt", "d");

  // A saved server that connects at start-up.
  WriteSavedServer("Local server", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                    server.User(), server.Password(), 1));

  SavedServerScreen screen([&] { return ServerWasSentSome(server, "LIST"); });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();

  // Its row under Remote Servers shows its folder in the right of the two panes (the local
  // files are on the left): "tree" is the first row.
  const int rowX = main.x + main.width - 200, rowY = main.y + 140;
  ASSERT_TRUE(ShowHostRow(display, main, rowX, rowY, 30)) << "the list did not change to the server's folder";
  KeepScreen(display, "get_info_server_shown");

  // The folder row's menu: Start Download, Refresh, New Folder, Show Info..., Show Session
  // Log, Rename, Remove... (the server is saved: no Add to My Servers). Seven items make it
  // much taller than the three of the folder's own menu.
  ASSERT_TRUE(WaitUntil(30s, [&] {
    if (PopUpMenuAt(display, rowX, rowY, {.minHeight = 120})) return true;
    ActOnDisplay(display, {"key:Escape"});  // not the row's menu yet
    return false;
  })) << "no menu on the folder's row";
  KeepScreen(display, "get_info_menu");
  ASSERT_TRUE(ActOnDisplay(display, {"key:Down", "key:Down", "key:Down", "key:Down", "key:Return"}));
  std::optional<ScreenBox> panel;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (panel = FindWindowBox(display, "tree Info")).has_value(); }))
      << WindowTree(display);
  KeepScreen(display, "get_info_panel");

  // The octal field (content 210,460 80x24), all of it replaced by "700"; then Apply to
  // Enclosed Items (16,528 210x30).
  // The keys go once the click has given the panel the keyboard.
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + At(panel->x + 250, panel->y + 472)}));
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "tree Info")) << WindowTree(display);
  ASSERT_TRUE(ActOnDisplay(
      display, {"key:Control_L+a", "type:700", "key:Tab", "click:" + At(panel->x + 120, panel->y + 543)}));
  EXPECT_TRUE(
      WaitUntil(30s,
                [&] {
                  for (const char* path : {"tree", "tree/inner", "tree/top.txt", "tree/inner/deep.txt"})
                    if (ModeOf(server.FilesDir() + "/" + path) != 0700u) return false;
                  return true;
                }))
      << "tree " << std::oct << ModeOf(server.FilesDir() + "/tree") << ", deep.txt "
      << ModeOf(server.FilesDir() + "/tree/inner/deep.txt");
  EXPECT_TRUE(ServerWasSentSome(server, "SITE CHMOD 0700"));
  KeepScreen(display, "get_info_applied");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

TEST(FTPGetInfoProcess, TheInspectorCommandOpensTheInfoPanelOfAListedFile) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.PutFile("notes.txt", "n");
  WriteSavedServer("Local server", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                    server.User(), server.Password(), 1));
  SavedServerScreen screen([&] { return ServerWasSentSome(server, "LIST"); });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  const int rowX = main.x + main.width - 200, rowY = main.y + 140;
  ASSERT_TRUE(ShowHostRow(display, main, rowX, rowY, 30)) << "the list did not change to the server's folder";
  ASSERT_TRUE(RowsDrawn(display, rowX, rowY, 1)) << "the server's file was not listed";
  // The file's row (the only one) selected, then, once the main window has the keyboard,
  // the key of View > Inspector.
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + At(rowX, rowY)}));
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane")) << WindowTree(display);
  ASSERT_TRUE(ActOnDisplay(display, {"key:Control_L+i"}));
  std::optional<ScreenBox> panel;
  EXPECT_TRUE(WaitUntil(20s, [&] { return (panel = FindWindowBox(display, "notes.txt Info")).has_value(); }))
      << WindowTree(display);
  KeepScreen(display, "inspector_of_a_listed_file");
  EXPECT_TRUE(screen.program().Quit(30s)) << ReadIfExists(screen.program().StandardErrorFile());
  WritePreferences({});
}

}  // namespace
