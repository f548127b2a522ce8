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
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Where the rows stand, from the main window's top-left: My Uploads in the source list, the
// list's first row; the editor's Start button from the editor's top-left.
constexpr int kMyUploadsX = 160;
constexpr int kMyUploadsY = 124;
constexpr int kFirstRowY = 140;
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
  upload::UploadItem item;
  item.uid = values::Uuid::Generate();
  item.name = "edited.bin";
  item.path = local;
  item.fileAlias = *files::MakeAlias(files::FileRef(local));
  item.size = static_cast<std::int64_t>(body.size());
  item.stateValue = upload::kUploadFailed;
  item.hostName = "ftp://127.0.0.1:1";
  item.userName = server.User();
  item.uploadPath = server.FilesDir();
  item.type = upload::kHostTypeFTP;
  values::Value record = upload::EncodeUploadItem(item);
  record.Put("pass", values::Value(server.Password()));
  values::Value root(
      values::Dictionary{{"objects", values::Value(values::Dictionary{{item.uidString(), record}})},
                         {"order", values::Value(values::Array{})}});
  auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
  ASSERT_TRUE(bytes.ok());
  testsupport::WriteFile(testsupport::TempHome() + "/.local/share/Truvane/Truvane Uploads",
                         std::string(bytes->begin(), bytes->end()));
  WritePreferences({{"start ul on launch", values::Value(false)}, {"Start On Launch", values::Value(false)}});

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());
  auto at = [&](int dx, int dy) { return std::to_string(main->x + dx) + "," + std::to_string(main->y + dy); };

  const std::optional<ScreenImage> before = GrabScreen(x.display());
  ASSERT_TRUE(before);
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + at(kMyUploadsX, kMyUploadsY)}));
  EXPECT_TRUE(WaitUntil(20s, [&] {
    const std::optional<ScreenImage> after = GrabScreen(x.display());
    return after && ChangedBoxNear(*before, *after, main->x + main->width / 2, main->y + kFirstRowY, 30);
  })) << "My Uploads did not show its upload";
  std::optional<ScreenBox> editor;
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + at(main->width / 2, kFirstRowY), "key:Control_L+e"}));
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
  EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(remote).size() == body.size(); }))
      << ReadIfExists(remote).size() << " bytes; " << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(values::Sha1Hex(ReadIfExists(remote)), values::Sha1Hex(body));
  WritePreferences({});
}

}  // namespace
