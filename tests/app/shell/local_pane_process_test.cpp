// The local-files pane in the real program on a real X display, worked as a person would: a
// saved server with a local folder connects at start-up to vsftpd, a click on its row under
// Remote Servers shows the server's list with the pane of that folder beside it, the pane's
// menu on empty space offers only New Folder, choosing it makes "untitled folder" on the disk
// with its name being edited, and a typed name with Return renames it on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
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

// The host row under Remote Servers, from the main window's top-left: the first row below
// the section's title, which follows the five rows of the library.
constexpr int kHostRowX = 90;
constexpr int kHostRowY = 214;
// The source list's width: the pane starts there, and takes half of the rest.
constexpr int kSourceListWidth = 190;

TEST(LocalPaneProcess, NewFolderInThePaneIsMadeAndNamedOnTheDisk) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.PutFile("remote.txt", "x");
  const std::string local = testsupport::MakeTempDir("pane");
  testsupport::WriteFile(local + "/here.txt", "local");

  values::Bytes scrambled;
  for (std::size_t i = 0; i < server.Password().size(); ++i)
    scrambled.push_back(static_cast<std::uint8_t>(server.Password()[i] ^ ((23 + 17 * i) % 127)));
  values::Dictionary entry{{"address", values::Value("127.0.0.1:" + std::to_string(server.Port()))},
                           {"user", values::Value(server.User())},
                           {"hostType", values::Value(1)},
                           {"autoconnect", values::Value(true)},
                           {"localPath", values::Value(local)},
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

  // Its row: the list and the pane beside it change.
  const int paneX = main->x + kSourceListWidth + (main->width - kSourceListWidth) / 4;
  const int paneY = main->y + main->height - 90;
  const std::optional<ScreenImage> before = GrabScreen(x.display());
  ASSERT_TRUE(before);
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(main->x + kHostRowX) + "," +
                                         std::to_string(main->y + kHostRowY)}));
  EXPECT_TRUE(WaitUntil(20s, [&] {
    const std::optional<ScreenImage> after = GrabScreen(x.display());
    return after && ChangedBoxNear(*before, *after, paneX, main->y + 100, 60).has_value();
  })) << "no pane beside the server's list";
  KeepScreen(x.display(), "local_pane_shown");

  // Its menu on empty space: New Folder alone, chosen with the keys.
  std::optional<ScreenBox> menu;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    const std::optional<ScreenImage> still = GrabScreen(x.display());
    if (!still ||
        !ActOnDisplay(x.display(), {"rclick:" + std::to_string(paneX) + "," + std::to_string(paneY)}))
      return false;
    return WaitUntil(5s, [&] {
      const std::optional<ScreenImage> after = GrabScreen(x.display());
      if (!after) return false;
      menu = ChangedBoxNear(*still, *after, paneX, paneY, 300);
      // One item's height (a grab may show a menu's contents black, so its size tells).
      return menu && menu->height >= 15 && menu->height < 40 && menu->width >= 60;
    });
  })) << "no menu of one item on the pane's empty space";
  KeepScreen(x.display(), "local_pane_menu");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Down", "key:Return"}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return std::filesystem::is_directory(local + "/untitled folder"); }))
      << "New Folder made nothing";
  KeepScreen(x.display(), "local_pane_new_folder");

  // Its name is being edited: typing replaces it, Return renames it on the disk.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:Made here", "key:Return"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return std::filesystem::is_directory(local + "/Made here"); }))
      << "the typed name was not given to the folder";
  EXPECT_FALSE(std::filesystem::exists(local + "/untitled folder"));
  EXPECT_EQ(testsupport::ReadFile(local + "/here.txt"), "local");
  KeepScreen(x.display(), "local_pane_renamed");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
