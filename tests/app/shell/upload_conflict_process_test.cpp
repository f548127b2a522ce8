// The file-exists sheet in the real program on a real X display: an upload waiting at
// launch finds a shorter copy of its file on vsftpd, the sheet asks over the main window,
// a click on Resume, and the server ends with the whole file, appended to what it held.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_file.h"
#include "platform/values/digest.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The Resume button's middle, from the sheet's top-left.
constexpr int kResumeX = 402;
constexpr int kResumeY = 255;

TEST(UploadConflictProcess, TheSheetAsksAndResumeCompletesTheShorterCopy) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("conflictprocess") + "/held.bin";
  const std::string body = testsupport::RandomBytes(700 * 1024 + 5, 17);
  testsupport::WriteFile(local, body);
  const std::string remote = server.FilesDir() + "/held.bin";
  testsupport::WriteFile(remote, body.substr(0, 200 * 1024));
  std::filesystem::permissions(remote, std::filesystem::perms::all);

  const upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:" + std::to_string(server.Port()),
                                              server.User(), "%2F" + server.FilesDir());
  ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item, server.Password())}}, true));
  WritePreferences(
      {{"start ul on launch", values::Value(true)}, {"start ul if connected", values::Value(false)}});

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Answering());
  Program& program = x.program();
  std::optional<ScreenBox> sheet;
  ASSERT_TRUE(WaitUntil(40s, [&] { return (sheet = FindWindowBox(x.display(), "File Exists")).has_value(); }))
      << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
  KeepScreen(x.display(), "upload_conflict_sheet_process");
  // The program waits for the answer: nothing was sent over the shorter copy.
  EXPECT_EQ(ReadIfExists(remote), body.substr(0, 200 * 1024));
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(sheet->x + kResumeX) + "," +
                                         std::to_string(sheet->y + kResumeY)}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "File Exists"); }))
      << "the sheet stayed";
  ExpectSentWholeAndQuit(program, remote, body);
  bool appended = false;
  for (const auto& command : server.Commands()) appended |= command.rfind("APPE held.bin", 0) == 0;
  EXPECT_TRUE(appended) << "Resume sent the file from its start";
  WritePreferences({});
}

}  // namespace
