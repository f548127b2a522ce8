// The send-files window in the real program on a real X display: File > Send File... asks
// for a file, the window offers the saved vsftpd server, it is chosen by keys, Send is
// clicked, and the file arrives on the server byte for byte. An open server's row and its
// folder, chosen in the window's list, receive the file where curl puts a file sent to the
// same folder, whether the login folder is the server's top or below it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/values/digest.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/file_chooser_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/app/shell/send_files_menu.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(SendFilesProcess, AFileSentToASavedServerThroughTheWindowArrivesWhole) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("sendfiles") + "/sent-by-window.bin";
  const std::string body = testsupport::RandomBytes(300 * 1024 + 11, 23);
  testsupport::WriteFile(local, body);
  const std::string remote = server.FilesDir() + "/sent-by-window.bin";

  // The saved server: its folder is the address's path; the password in the old stored form.
  WriteSendFilesServer("Test server",
                       "127.0.0.1:" + std::to_string(server.Port()) + "/%2F" + server.FilesDir(),
                       server.User(), server.Password(), 1);

  // The saved servers' pop-up has the focus: Down chooses the first server, which fills the
  // form; Send is clicked.
  SendThroughTheWindow(local, remote, body, "send_files_window_process");
  WritePreferences({});
}

// The folder on the disk where curl puts a file it sends to `folder` of the server ("" its
// login folder, "sub/" a folder in it); "" when it put none.
std::string WhereCurlPuts(const testservers::VsftpdServer& server, const std::string& folder) {
  const std::string name = "curl-probe-" + std::to_string(folder.size()) + ".txt";
  const std::string probe = testsupport::MakeTempDir("curlprobe") + "/" + name;
  testsupport::WriteFile(probe, "probe\n");
  const std::string command = "curl -s -S -m 20 -T '" + probe + "' 'ftp://" + server.User() + ":" +
                              server.Password() + "@127.0.0.1:" + std::to_string(server.Port()) + "/" +
                              folder + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::error_code ec;
  const fs::path top = fs::path(server.FilesDir()).parent_path();
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name) return it->path().parent_path().string();
  return {};
}

// The window's list of destinations, from the window's top-left, and its first row's middle
// (below the list's header).
constexpr int kFirstDestinationY = 76 + 30;
constexpr int kListLeft = 16, kListTop = 76, kListWidth = 520 - 32, kListHeight = 180;

// The selected row of the send window's list: where the selection's colour stands.
std::optional<ScreenBox> SelectedDestination(const std::string& display, const ScreenBox& window) {
  const std::optional<ScreenImage> screen = GrabScreen(display);
  if (!screen) return std::nullopt;
  return ColourBandIn(*screen, {window.x + kListLeft, window.y + kListTop, kListWidth, kListHeight},
                      kMenuSelection, kListWidth / 3);
}

// The list's first row is clicked until it is drawn selected; with `intoFolder`, Right opens
// it and Down goes to its first folder, until the selection stands one row lower. Then Send
// is clicked, and the window must go. What failed, if anything did.
::testing::AssertionResult SendToFirstRow(const std::string& display, const ScreenBox& window,
                                          const std::string& title, bool intoFolder) {
  std::optional<ScreenBox> row;
  const int firstRowY = window.y + kFirstDestinationY;
  if (!WaitUntil(20s, [&] {
        ActOnDisplay(display, {"click:" + At(window.x + 120, firstRowY)});
        return WaitUntil(3s, [&] {
          row = SelectedDestination(display, window);
          return row && row->y <= firstRowY && row->y + row->height > firstRowY;
        });
      }))
    return ::testing::AssertionFailure() << "the server's row was not chosen";
  if (intoFolder) {
    const int folderY = row->y + row->height + row->height / 2;
    if (!WaitUntil(20s, [&] {
          ActOnDisplay(display, {"key:Right", "key:Down"});
          return WaitUntil(3s, [&] {
            const std::optional<ScreenBox> now = SelectedDestination(display, window);
            return now && now->y <= folderY && now->y + now->height > folderY;
          });
        }))
      return ::testing::AssertionFailure() << "the server's folder was not chosen";
  }
  KeepScreen(display, intoFolder ? "send_files_folder_row" : "send_files_server_row");
  if (!ActOnDisplay(display, {"click:" + At(window.x + kSendX, window.y + kSendY)}))
    return ::testing::AssertionFailure() << "Send could not be clicked";
  if (!WaitUntil(20s, [&] { return !FindWindowBox(display, title); }))
    return ::testing::AssertionFailure() << "the window stayed";
  return ::testing::AssertionSuccess();
}

TEST(SendFilesProcess, AnOpenServersRowAndItsFolderReceiveWhereCurlPutsThem) {
  for (const bool chroot : {false, true}) {
    SCOPED_TRACE(chroot ? "the login folder is the top folder" : "the login folder is below the top");
    testservers::VsftpdServer server({.log_protocol = true, .chroot = chroot});
    ASSERT_TRUE(server.ok());
    server.MakeFolder("sub");
    const std::string toRow = WhereCurlPuts(server, ""), toFolder = WhereCurlPuts(server, "sub/");
    ASSERT_FALSE(toRow.empty());
    ASSERT_FALSE(toFolder.empty());
    const std::string dir = testsupport::MakeTempDir("sendrows");
    const std::string rowBody = testsupport::RandomBytes(100 * 1024 + 7, 31);
    const std::string folderBody = testsupport::RandomBytes(90 * 1024 + 5, 37);
    testsupport::WriteFile(dir + "/to-row.bin", rowBody);
    testsupport::WriteFile(dir + "/to-folder.bin", folderBody);

    // A saved server that connects at start-up, opened at its login folder.
    WritePreferences(
        {{"Favouritesv2", values::Value(values::Dictionary{
                              {"Test server", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                               server.User(), server.Password(), 1)}})},
         {"start ul on launch", values::Value(true)},
         {"start ul if connected", values::Value(false)},
         {"Start On Launch", values::Value(false)}});
    SavedServerScreen screen(
        [&] { return ServerWasSentSome(server, "LIST") || ServerWasSentSome(server, "MLSD"); });
    ASSERT_TRUE(screen.ok()) << screen.failure();
    const auto arrived = [](const std::string& path, const std::string& body) {
      return WaitUntil(60s, [&] {
        std::error_code ec;
        return fs::file_size(path, ec) == body.size() && !ec;
      });
    };
    struct Send {
      const char* file;
      bool intoFolder;
      const std::string& where;
      const std::string& body;
    };
    for (const Send& send :
         {Send{"to-row.bin", false, toRow, rowBody}, Send{"to-folder.bin", true, toFolder, folderBody}}) {
      SCOPED_TRACE(send.file);
      const std::optional<ScreenBox> window =
          OpenSendFilesWindow(screen.display(), screen.main(), dir + "/" + send.file);
      ASSERT_TRUE(window) << WindowTree(screen.display());
      WaitUntilSteady(screen.display(), *window);
      ASSERT_TRUE(
          SendToFirstRow(screen.display(), *window, "Send " + std::string(send.file), send.intoFolder));
      const std::string landed = send.where + "/" + send.file;
      EXPECT_TRUE(arrived(landed, send.body)) << "not at " << landed << "\n" << server.ProtocolLog();
      EXPECT_EQ(testsupport::ReadFile(landed), send.body);
    }
    EXPECT_TRUE(screen.program().Quit(60s)) << ReadIfExists(screen.program().StandardErrorFile());
  }
  WritePreferences({});
}

}  // namespace
