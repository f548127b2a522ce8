// The upload editor in the real program on a real X display: an upload that failed for a
// wrong server port is chosen in My Uploads, Ctrl+E opens its editor, the server is typed
// again, Start is clicked, and the file arrives on vsftpd byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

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

// The editor's Start button, from the editor's top-left.
constexpr int kStartX = 460 - 216 + 48;
constexpr int kStartY = 240 + 13;

TEST(UploadEditorProcess, AFailedUploadIsEditedAndStartedFromItsEditor) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("editupload") + "/edited.bin";
  const std::string body = testsupport::RandomBytes(200 * 1024 + 3, 29);
  testsupport::WriteFile(local, body);
  const std::string remote = server.FilesDir() + "/edited.bin";

  // The upload failed: its server's port was wrong.
  upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:1", server.User(), "%2F" + server.FilesDir());
  item.stateValue = upload::kUploadFailed;
  ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item, server.Password())}}, false));
  WritePreferences({{"start ul on launch", values::Value(false)}, {"Start On Launch", values::Value(false)}});

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  std::optional<ScreenBox> main = x.main();

  ASSERT_TRUE(OnFirstUpload(x.display(), *main, "Control_L+e", "Edit Upload: edited.bin"));
  std::optional<ScreenBox> editor;
  ASSERT_TRUE(WaitUntil(
      20s, [&] { return (editor = FindWindowBox(x.display(), "Edit Upload: edited.bin")).has_value(); }))
      << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
  WaitUntilItHasTheKeyboard(x.display(), "Edit Upload: edited.bin");
  // The server box has the focus: its text is replaced by the right address.
  ASSERT_TRUE(
      ActOnDisplay(x.display(), {"key:Control_L+a", "type:127.0.0.1:" + std::to_string(server.Port())}));
  KeepScreen(x.display(), "upload_editor_process");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(editor->x + kStartX) + "," +
                                         std::to_string(editor->y + kStartY)}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Edit Upload: edited.bin"); }))
      << "the editor stayed";
  ExpectSentWholeAndQuit(program, remote, body);
  WritePreferences({});
}

}  // namespace
