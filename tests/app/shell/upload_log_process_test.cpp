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
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(UploadLogProcess, TransferInformationInMyUploadsOpensTheUploadsLog) {
  const std::string local = testsupport::MakeTempDir("uploaded") + "/sent-report.pdf";
  testsupport::WriteFile(local, "report");
  upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:2121", "someone", "/incoming");
  item.bytes = 6;
  item.stateValue = upload::kUploadFinished;
  item.log = {{"Uploading sent-report.pdf\r", upload::LogStyle::kBold},
              {"226 Transfer complete\r", upload::LogStyle::kFixedPitch}};
  ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item)}}, false));
  WritePreferences({{"start ul on launch", values::Value(false)}, {"Start On Launch", values::Value(false)}});

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  std::optional<ScreenBox> main = x.main();
  auto at = [&](int dx, int dy) { return std::to_string(main->x + dx) + "," + std::to_string(main->y + dy); };

  ASSERT_TRUE(OnFirstUpload(x.display(), *main, "Control_L+l", "sent-report.pdf"));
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
    return ActOnDisplay(x.display(),
                        {"click:" + at(main->width / 2, kUploadsFirstRowY), "key:Control_L+l"}) &&
           WaitUntil(5s, [&] { return FindWindowBox(x.display(), "sent-report.pdf").has_value(); });
  })) << "the log did not open again";
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
