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
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/send_files_menu.h"
#include "tests/app/shell/upload_runs.h"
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
  WriteSendFilesServer("Test server",
                       "127.0.0.1:" + std::to_string(server.Port()) + "/%2F" + server.FilesDir(),
                       server.User(), server.Password(), 1);

  // The saved servers' pop-up has the focus: Down chooses the first server, which fills the
  // form; Send is clicked.
  SendThroughTheWindow(local, remote, body, "send_files_window_process");
  WritePreferences({});
}

}  // namespace
