// The log of an upload in the real program on a real X display, worked with clicks and keys
// as a person would: My Uploads chosen in the source list, the finished upload's row
// clicked, Transfer Information (Ctrl+L) opens the window titled with the upload's file
// name; Ctrl+W closes it and Ctrl+L opens it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_file.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Where the rows stand, from the main window's top-left: My Uploads in the source list, the
// list's first row.
constexpr int kMyUploadsX = 160;
constexpr int kMyUploadsY = 124;
constexpr int kFirstRowY = 140;

TEST(UploadLogProcess, TransferInformationInMyUploadsOpensTheUploadsLog) {
  const std::string local = testsupport::MakeTempDir("uploaded") + "/sent-report.pdf";
  testsupport::WriteFile(local, "report");
  upload::UploadItem item;
  item.uid = values::Uuid::Generate();
  item.name = "sent-report.pdf";
  item.path = local;
  item.fileAlias = *files::MakeAlias(files::FileRef(local));
  item.size = 6;
  item.bytes = 6;
  item.stateValue = upload::kUploadFinished;
  item.hostName = "ftp://127.0.0.1:2121";
  item.userName = "someone";
  item.uploadPath = "/incoming";
  item.type = upload::kHostTypeFTP;
  item.log = {{"Uploading sent-report.pdf\r", upload::LogStyle::kBold},
              {"226 Transfer complete\r", upload::LogStyle::kFixedPitch}};
  values::Value root(values::Dictionary{
      {"objects", values::Value(values::Dictionary{{item.uidString(), upload::EncodeUploadItem(item)}})},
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
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + at(main->width / 2, kFirstRowY), "key:Control_L+l"}));
  std::optional<ScreenBox> log;
  ASSERT_TRUE(WaitUntil(20s, [&] {
    return (log = FindWindowBox(x.display(), "sent-report.pdf")).has_value();
  })) << WindowTree(x.display());
  KeepScreen(x.display(), "upload_log_window_on_display");

  WaitUntilItHasTheKeyboard(x.display(), "sent-report.pdf");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+w"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "sent-report.pdf"); }))
      << "Ctrl+W left the log window";
  // With no window manager the closed window hands the keyboard to no one: the click gives
  // it back to the main window, and a key pressed before the program has taken it there is
  // pressed again.
  EXPECT_TRUE(WaitUntil(20s, [&] {
    return ActOnDisplay(x.display(), {"click:" + at(main->width / 2, kFirstRowY), "key:Control_L+l"}) &&
           WaitUntil(5s, [&] { return FindWindowBox(x.display(), "sent-report.pdf").has_value(); });
  })) << "the log did not open again";
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
