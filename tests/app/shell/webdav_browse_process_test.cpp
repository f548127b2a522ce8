// A WebDAV server browsed in the real program on a real X display, worked as a person
// would: a saved WebDAV server (lighttpd with Digest logins) connects at start-up, a click on
// its row under Remote Servers shows its folder with the file in it, the file selected and
// started with Return arrives whole in the download folder, a folder selected and started
// with the toolbar's Start arrives with its whole tree, and the list's menu on empty space
// makes a folder on the server through the New Folder sheet (MKCOL).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;
using testservers::LighttpdDavServer;

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The lists' row height, and the toolbar's Start (the second item) from the window's top-left.
constexpr int kRowHeight = 20;
constexpr int kStartButtonX = 73;
constexpr int kStartButtonY = 48;

TEST(WebDAVBrowseProcess, ASavedWebDAVServerIsBrowsedDownloadedFromAndGetsANewFolder) {
  LighttpdDavServer server(LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(server.ok());
  fs::create_directories(server.DavDir() + "/docs");
  const std::string listed = testsupport::RandomBytes(300000, 40);
  testsupport::WriteFile(server.DavDir() + "/docs/listed.dat", listed);
  const std::map<std::string, std::string> tree = {{"tree/a.dat", testsupport::RandomBytes(200000, 41)},
                                                   {"tree/Sub/b.dat", testsupport::RandomBytes(5000, 42)},
                                                   {"tree/Sub/c d.dat", "deep"}};
  for (const auto& [path, content] : tree) testsupport::WriteFile(server.DavDir() + "/docs/" + path, content);

  // A saved WebDAV server that connects at start-up.
  WriteSavedServer("My DAV",
                   SavedServerEntry("http://" + server.HostPort() + "/docs", LighttpdDavServer::kUser,
                                    LighttpdDavServer::kPassword, 6),
                   true);

  SavedServerScreen screen;
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();
  // Its row under Remote Servers shows its folder in the list (the right of the two panes
  // beside the local disk) once the saved login was taken and the folder listed: the
  // folder is the first row, the file the second.
  const int firstRowX = main.x + main.width - 200, firstRowY = main.y + 140;
  ASSERT_TRUE(WaitUntil(40s, [&] { return HostRowShown(display, main); }))
      << "the saved server's row never came under Remote Servers";
  ASSERT_TRUE(WaitUntil(40s, [&] { return ShowHostRow(display, main, firstRowX, firstRowY, 30, 5s); }))
      << "the list did not change to the server's folder; the server answered:\n"
      << Joined(server.Requests());
  ASSERT_TRUE(RowsDrawn(display, firstRowX, firstRowY, 2))
      << "the list did not show the folder and the file; the server answered:\n"
      << Joined(server.Requests());
  KeepScreen(display, "webdav_folder_shown");

  // The file selected and started (Return is the main window's Start, pressed once the
  // window has the keyboard) is fetched with the saved login into the download folder.
  ASSERT_TRUE(ActOnDisplay(
      display, {"click:" + std::to_string(firstRowX) + "," + std::to_string(firstRowY + kRowHeight)}));
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane")) << WindowTree(display);
  ASSERT_TRUE(ActOnDisplay(display, {"key:Return"}));
  EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(DownloadsFolder() + "/listed.dat") == listed; }))
      << "the file did not arrive whole; the server answered:\n"
      << Joined(server.Requests()) << "the program said:\n"
      << ReadIfExists(program.StandardErrorFile()) << ReadIfExists(LogFile());
  KeepScreen(display, "webdav_file_downloaded");

  // The folder above it selected and the toolbar's Start: its whole tree arrives below a
  // folder of its name.
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + std::to_string(firstRowX) + "," + std::to_string(firstRowY),
                                     "click:" + std::to_string(main.x + kStartButtonX) + "," +
                                         std::to_string(main.y + kStartButtonY)}));
  for (const auto& [path, content] : tree) {
    // Named copies: clang-tidy's parser cannot capture a structured binding.
    const std::string arrived = DownloadsFolder() + "/" + path;
    const std::string& expected = content;
    EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(arrived) == expected; }))
        << path << " did not arrive whole; the server answered:\n"
        << Joined(server.Requests()) << "the program said:\n"
        << ReadIfExists(program.StandardErrorFile()) << ReadIfExists(LogFile());
  }
  KeepScreen(display, "webdav_tree_downloaded");

  // Empty space of the list below the one file: its menu is the folder's, New Folder alone
  // (the server is saved: no Add to My Servers).
  const int menuX = main.x + main.width / 2 + 100;
  const int menuY = main.y + main.height - 80;
  // A click there first takes the file's selection away.
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + std::to_string(menuX) + "," + std::to_string(menuY)}));
  ASSERT_TRUE(WaitUntil(30s, [&] {
    return PopUpMenuAt(display, menuX, menuY, {.minHeight = 20}).has_value();
  })) << "no menu on the list's empty space";
  KeepScreen(display, "webdav_folder_menu");
  // New Folder is the menu's only item.
  ASSERT_TRUE(ActOnDisplay(display, {"key:Up", "key:Return"}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(display, "New Folder").has_value(); }))
      << WindowTree(display);
  WaitUntilItHasTheKeyboard(display, "New Folder");
  ASSERT_TRUE(ActOnDisplay(display, {"type:Made over DAV", "key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(display, "New Folder"); }))
      << "Create left the sheet";
  EXPECT_TRUE(WaitUntil(20s, [&] { return fs::is_directory(server.DavDir() + "/docs/Made over DAV"); }))
      << "the folder was not made on the server";
  KeepScreen(display, "webdav_folder_made");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
