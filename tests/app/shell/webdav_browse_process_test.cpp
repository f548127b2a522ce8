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
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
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

// Right-clicks at a point and waits for a menu to pop up there: the box of the pixels that
// changed near the click, once it is the size of a menu. Its items are then chosen with the
// keys, as a person may: what a grab shows inside a pop-up is not relied on.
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

  // A saved WebDAV server that connects at start-up, its password in the older scrambled
  // form, which the program reads and converts.
  values::Bytes scrambled;
  const std::string password = LighttpdDavServer::kPassword;
  for (std::size_t i = 0; i < password.size(); ++i)
    scrambled.push_back(static_cast<std::uint8_t>(password[i] ^ ((23 + 17 * i) % 127)));
  values::Dictionary entry{{"address", values::Value("http://" + server.HostPort() + "/docs")},
                           {"user", values::Value(std::string(LighttpdDavServer::kUser))},
                           {"hostType", values::Value(6)},
                           {"autoconnect", values::Value(true)},
                           {"data", values::Value(values::Data{scrambled})}};
  WritePreferences({{"Favouritesv2", values::Value(values::Dictionary{{"My DAV", values::Value(entry)}})},
                    {"Start On Launch", true}});

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());
  // Its row under Remote Servers shows its folder in the list (the right of the two panes
  // beside the local disk) once the saved login was taken and the folder listed: the
  // folder is the first row, the file the second.
  const int firstRowX = main->x + main->width - 200, firstRowY = main->y + 140;
  std::optional<ScreenImage> before;
  ASSERT_TRUE(
      WaitUntil(40s,
                [&] {
                  before = GrabScreen(x.display());
                  if (!before || !ActOnDisplay(x.display(), {"click:" + std::to_string(main->x + kHostRowX) +
                                                             "," + std::to_string(main->y + kHostRowY)}))
                    return false;
                  return WaitUntil(5s, [&] {
                    const std::optional<ScreenImage> after = GrabScreen(x.display());
                    return after && ChangedBoxNear(*before, *after, firstRowX, firstRowY, 30).has_value();
                  });
                }))
      << "the list did not change to the server's folder; the server answered:\n"
      << Joined(server.Requests());
  KeepScreen(x.display(), "webdav_folder_shown");

  // The file selected and started (Return is the main window's Start) is fetched with the
  // saved login into the download folder.
  ASSERT_TRUE(ActOnDisplay(
      x.display(),
      {"click:" + std::to_string(firstRowX) + "," + std::to_string(firstRowY + kRowHeight), "key:Return"}));
  EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(DownloadsFolder() + "/listed.dat") == listed; }))
      << "the file did not arrive whole; the server answered:\n"
      << Joined(server.Requests()) << "the program said:\n"
      << ReadIfExists(program.StandardErrorFile()) << ReadIfExists(LogFile());
  KeepScreen(x.display(), "webdav_file_downloaded");

  // The folder above it selected and the toolbar's Start: its whole tree arrives below a
  // folder of its name.
  ASSERT_TRUE(ActOnDisplay(
      x.display(),
      {"click:" + std::to_string(firstRowX) + "," + std::to_string(firstRowY),
       "click:" + std::to_string(main->x + kStartButtonX) + "," + std::to_string(main->y + kStartButtonY)}));
  for (const auto& [path, content] : tree) {
    EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(DownloadsFolder() + "/" + path) == content; }))
        << path << " did not arrive whole; the server answered:\n"
        << Joined(server.Requests()) << "the program said:\n"
        << ReadIfExists(program.StandardErrorFile()) << ReadIfExists(LogFile());
  }
  KeepScreen(x.display(), "webdav_tree_downloaded");

  // Empty space of the list below the one file: its menu is the folder's, New Folder first.
  const int menuX = main->x + main->width / 2 + 100;
  const int menuY = main->y + main->height - 80;
  // A click there first takes the file's selection away.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(menuX) + "," + std::to_string(menuY)}));
  ASSERT_TRUE(WaitUntil(30s, [&] { return PopUpMenuAt(x.display(), menuX, menuY).has_value(); }))
      << "no menu on the list's empty space";
  KeepScreen(x.display(), "webdav_folder_menu");
  // New Folder is the menu's last item.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Up", "key:Return"}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "New Folder").has_value(); }))
      << WindowTree(x.display());
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:Made over DAV", "key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "New Folder"); }))
      << "Create left the sheet";
  EXPECT_TRUE(WaitUntil(20s, [&] { return fs::is_directory(server.DavDir() + "/docs/Made over DAV"); }))
      << "the folder was not made on the server";
  KeepScreen(x.display(), "webdav_folder_made");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
