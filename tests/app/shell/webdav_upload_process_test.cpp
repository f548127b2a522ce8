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
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/send_files_menu.h"
#include "tests/app/shell/upload_runs.h"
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

  // The saved servers' pop-up has the focus: Down chooses the WebDAV server, which fills the
  // form; Send is clicked.
  SendThroughTheWindow(local, remote, body, "webdav_send_files_window_process");
  WritePreferences({});
}

}  // namespace
