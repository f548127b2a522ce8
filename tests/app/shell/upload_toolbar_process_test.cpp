// The toolbar follows the chosen upload's state in the real program on a real X display: a
// running upload is chosen in My Uploads; stopped with the toolbar's Stop, once it has
// stopped Start is enabled and Stop greyed without another click on the row, and left to
// finish, Stop is greyed once it has.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The toolbar's Start and Stop, the second and third of its labels; a label whose ink is no
// darker than this is greyed.
constexpr std::size_t kStart = 1, kStop = 2;
constexpr int kGreyInk = 90;

struct Toolbar {
  bool startEnabled = false;
  bool stopEnabled = false;
  int stopX = 0;
  int startX = 0;
};

std::optional<Toolbar> ReadToolbar(const std::string& display, const ScreenBox& main) {
  const std::optional<ScreenImage> screen = GrabScreen(display);
  if (!screen) return std::nullopt;
  const std::vector<ToolbarLabel> labels = ToolbarLabelsIn(*screen, main);
  if (labels.size() <= kStop) return std::nullopt;
  return Toolbar{labels[kStart].darkest <= kGreyInk, labels[kStop].darkest <= kGreyInk,
                 (labels[kStop].left + labels[kStop].right) / 2,
                 (labels[kStart].left + labels[kStart].right) / 2};
}

// The state the next start would find the upload in.
std::int64_t KeptState() {
  const auto records = KeptUploadRecords();
  if (records.size() != 1) return -1;
  const values::Value* state = records.begin()->second.Find("state");
  const values::Number* number = state ? state->AsNumber() : nullptr;
  return number ? number->AsInt64() : -1;
}

// Each case a start of its own: the chosen upload stopped with the toolbar, or left to
// finish.
TEST(UploadToolbarProcess, StartAndStopFollowTheChosenUploadsState) {
  // Slow enough that an upload still runs when it is chosen.
  testservers::VsftpdServer server({.max_rate = 40 * 1024, .log_protocol = true});
  ASSERT_TRUE(server.ok());
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped with the toolbar" : "finished");
    const std::string name = stopped ? "stopped.bin" : "finished.bin";
    const std::string local = testsupport::MakeTempDir("toolbarupload") + "/" + name;
    const std::string body = testsupport::RandomBytes((stopped ? 1200 : 600) * 1024 + 9, 41);
    testsupport::WriteFile(local, body);
    const std::string remote = server.FilesDir() + "/" + name;

    upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:" + std::to_string(server.Port()),
                                          server.User(), "%2F" + server.FilesDir());
    ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item, server.Password())}}, true));
    // Wide enough that every toolbar button shows its label.
    WritePreferences(
        {{"start ul on launch", values::Value(true)},
         {"Start On Launch", values::Value(false)},
         {"main window settings", values::Value(values::Dictionary{{"xsize", values::Value(1180)},
                                                                   {"ysize", values::Value(700)},
                                                                   {"xpos", values::Value(20)},
                                                                   {"ypos", values::Value(40)}})}});

    ProgramOnDisplay x;
    ASSERT_TRUE(x.Started());
    const std::string& display = x.display();
    ASSERT_TRUE(WaitUntil(30s, [&] { return ServerWasSent(server, "STOR " + name); }))
        << server.ProtocolLog();
    std::optional<ScreenBox> found;
    ASSERT_TRUE(
        WaitUntil(60s, [&] { return (found = FindWindowBox(display, "Truvane")) && found->width >= 1180; }));
    const ScreenBox main = *found;

    // My Uploads, its row chosen: a running upload offers Stop, not Start.
    std::optional<Toolbar> toolbar;
    const auto at = [&](int dx, int dy) { return At(main.x + dx, main.y + dy); };
    ASSERT_TRUE(WaitUntil(60s, [&] {
      ActOnDisplay(display, {"click:" + at(kMyUploadsX, kMyUploadsY)});
      ActOnDisplay(display, {"click:" + at(main.width / 2, kUploadsFirstRowY)});
      return WaitUntil(3s, [&] {
        toolbar = ReadToolbar(display, main);
        return toolbar && toolbar->stopEnabled && !toolbar->startEnabled;
      });
    })) << "the running upload was not chosen";
    KeepScreen(display, "upload_toolbar_running");

    if (stopped) {
      // Stopped with the toolbar: the commands follow once the upload has stopped.
      ASSERT_TRUE(ActOnDisplay(display, {"click:" + At(toolbar->stopX, main.y + 42), "move:" + At(5, 5)}));
      ASSERT_TRUE(WaitUntil(30s, [] { return KeptState() == upload::kUploadCancelled; })) << KeptState();
      EXPECT_TRUE(WaitUntil(10s,
                            [&] {
                              toolbar = ReadToolbar(display, main);
                              return toolbar && toolbar->startEnabled && !toolbar->stopEnabled;
                            }))
          << "after the stop, Start " << (toolbar && toolbar->startEnabled ? "enabled" : "grey") << ", Stop "
          << (toolbar && toolbar->stopEnabled ? "enabled" : "grey");
      KeepScreen(display, "upload_toolbar_stopped");
    } else {
      // Left to finish: Stop greys once it has.
      ASSERT_TRUE(WaitUntil(120s, [&] {
        std::error_code ec;
        return fs::file_size(remote, ec) == body.size() && !ec && KeptState() == upload::kUploadFinished;
      })) << server.ProtocolLog();
      EXPECT_TRUE(WaitUntil(10s, [&] {
        toolbar = ReadToolbar(display, main);
        return toolbar && !toolbar->stopEnabled;
      })) << "after the upload finished, Stop is still enabled";
      KeepScreen(display, "upload_toolbar_finished");
      EXPECT_EQ(testsupport::ReadFile(remote), body);
    }
    EXPECT_TRUE(x.program().Quit(60s)) << ReadIfExists(x.program().StandardErrorFile());
  }
  WritePreferences({});
}

}  // namespace
