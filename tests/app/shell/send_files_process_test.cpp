// The send-files window in the real program on a real X display: File > Send File... asks
// for a file, the window offers the saved vsftpd server, it is chosen by keys, Send is
// clicked, and the file arrives on the server byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/values/digest.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/file_chooser_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/send_files_menu.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(SendFilesProcess, AFileSentToASavedServerThroughTheWindowArrivesWhole) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("sendfiles") + "/sent-by-window.bin";
  const std::string body = testsupport::RandomBytes(300 * 1024 + 11, 23);
  testsupport::WriteFile(local, body);
  const std::string remote = server.FilesDir() + "/sent-by-window.bin";

  // The saved server: its folder is the address's path; the password in the old stored form.
  WriteSendFilesServer("Test server", "127.0.0.1:" + std::to_string(server.Port()) + server.FilesDir(),
                       server.User(), server.Password(), 1);

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());

  ASSERT_TRUE(ChooseSendFile(x.display(), *main)) << WindowTree(x.display());
  // The chooser's name field has the focus.
  ASSERT_TRUE(ChoosePathInChooser(x.display(), "Choose a file to send", local)) << WindowTree(x.display());
  std::optional<ScreenBox> window;
  ASSERT_TRUE(WaitUntil(
      20s, [&] { return (window = FindWindowBox(x.display(), "Send sent-by-window.bin")).has_value(); }))
      << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
  // The saved servers' pop-up has the focus: Down chooses the first server, which fills the
  // form; Send is clicked.
  ASSERT_TRUE(ChooseFirstSavedServer(x.display(), *window)) << WindowTree(x.display());
  KeepScreen(x.display(), "send_files_window_process");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(window->x + kSendX) + "," +
                                         std::to_string(window->y + kSendY)}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Send sent-by-window.bin"); }))
      << "the window stayed";
  EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(remote).size() == body.size(); }))
      << ReadIfExists(remote).size() << " bytes; " << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(values::Sha1Hex(ReadIfExists(remote)), values::Sha1Hex(body));
  WritePreferences({});
}

}  // namespace
