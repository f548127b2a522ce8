// An upload to a WebDAV server from the real program on a real X display: File > Send
// File... asks for a file, the send-files window offers the saved WebDAV server (lighttpd
// with Digest logins), it is chosen by keys, Send is clicked, and the file arrives in the
// server's folder byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/digest.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/file_chooser_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/send_files_menu.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;
using testservers::LighttpdDavServer;

TEST(WebDAVUploadProcess, AFileSentToASavedWebDAVServerThroughTheWindowArrivesWhole) {
  LighttpdDavServer server(LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.DavDir() + "/docs");
  const std::string local = testsupport::MakeTempDir("davsend") + "/sent-to-dav.bin";
  const std::string body = testsupport::RandomBytes(300 * 1024 + 5, 29);
  testsupport::WriteFile(local, body);
  const std::string remote = server.DavDir() + "/docs/sent-to-dav.bin";

  // The saved WebDAV server, its password in the older scrambled form.
  WriteSendFilesServer("My DAV", "http://" + server.HostPort() + "/docs", LighttpdDavServer::kUser,
                       LighttpdDavServer::kPassword, 6);

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());

  ASSERT_TRUE(ChooseSendFile(x.display(), *main)) << WindowTree(x.display());
  ASSERT_TRUE(ChoosePathInChooser(x.display(), "Choose a file to send", local)) << WindowTree(x.display());
  std::optional<ScreenBox> window;
  ASSERT_TRUE(WaitUntil(
      20s, [&] { return (window = FindWindowBox(x.display(), "Send sent-to-dav.bin")).has_value(); }))
      << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
  // The saved servers' pop-up has the focus: Down chooses the WebDAV server, which fills the
  // form; Send is clicked.
  ASSERT_TRUE(ChooseFirstSavedServer(x.display(), *window)) << WindowTree(x.display());
  KeepScreen(x.display(), "webdav_send_files_window_process");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(window->x + kSendX) + "," +
                                         std::to_string(window->y + kSendY)}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Send sent-to-dav.bin"); }))
      << "the window stayed";
  EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(remote).size() == body.size(); }))
      << ReadIfExists(remote).size() << " bytes; " << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(values::Sha1Hex(ReadIfExists(remote)), values::Sha1Hex(body));
  WritePreferences({});
}

}  // namespace
