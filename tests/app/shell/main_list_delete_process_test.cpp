// Delete and BackSpace on the main list, in the real program on a real X display, as the
// Remove command: a queued download with nothing on disk leaves My Downloads at once,
// without a question; a finished one, whose file is on disk, asks first (Keep Files, Move
// To Trash, Cancel) - Escape keeps it listed, Return removes it and keeps the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

long Status(const std::string& uid) {
  std::string out;
  if (Send("--timeout 5 TrES JSta ----:magn=" + uid, out) != 0) return -1;
  return std::strtol(LastLine(out).c_str(), nullptr, 10);
}

bool InMyDownloads(const std::string& uid) {
  std::string out;
  Send("--timeout 5 TrES LFoc ----:magn=1", out);
  return ("\n" + out).find("\n" + uid + "\t") != std::string::npos;
}

// The middle of the main list's first row, below the menu bar, the toolbar, the filter bar
// and the column titles, from the top of the main window.
constexpr int kFirstRowY = 144;

class MainListDeleteProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove(QueueFile(), ec);
    values::Dictionary prefs;
    prefs["Start On Launch"] = values::Value(false);
    WritePreferences(prefs);
  }
  void TearDown() override {
    WritePreferences({});
    std::error_code ec;
    fs::remove(QueueFile(), ec);
  }
};

TEST_F(MainListDeleteProcess, DeleteAndBackSpaceRemoveTheSelectedDownloadAskingWhenFilesAreOnDisk) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  testsupport::WriteFile(nginx.WwwDir() + "/done.iso", std::string(100000, 'd'));
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  std::optional<ScreenBox> main = x.main();

  // A finished download with its file on disk, then, with the queue stopped, a queued one
  // that has nothing on disk yet.
  const std::string done = AddAndStart(base + "/done.iso");
  ASSERT_FALSE(done.empty());
  ASSERT_EQ(WaitForFinalStatus(done, 30s), 256) << Info(done);
  const std::string file = DownloadsFolder() + "/done.iso";
  ASSERT_TRUE(fs::exists(file));
  std::string out;
  ASSERT_EQ(Send("--timeout 5 TrES StoQ", out), 0);
  // Added without starting the queue: an add that does not say so starts the queue the
  // scripting stop left startable, and the download would run (and fail) before it is seen.
  ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=" + base + "/queued.iso' Stqu:bool=false", out), 0);
  const std::string queued = LastLine(out);
  ASSERT_EQ(Status(queued), 16) << Info(queued);

  // Queued rows sort above finished ones: Home selects the queued download.
  ASSERT_TRUE(PressKeys(x.display(), "Home"));
  ASSERT_TRUE(PressKeys(x.display(), "Delete"));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !InMyDownloads(queued); })) << "Delete left the queued download";
  EXPECT_FALSE(AlertShown(x.display())) << "nothing on disk, nothing to ask";
  EXPECT_TRUE(InMyDownloads(done));

  // The finished one, now the top row, chosen with the pointer: BackSpace asks, and Escape
  // (Cancel) keeps it.
  const std::string topRow =
      std::to_string(main->x + main->width * 3 / 5) + "," + std::to_string(main->y + kFirstRowY);
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + topRow}));
  ASSERT_TRUE(PressKeys(x.display(), "BackSpace"));
  ASSERT_TRUE(WaitUntil(20s, [&] { return AlertShown(x.display()); })) << WindowTree(x.display());
  KeepScreen(x.display(), "main_list_delete_asks");
  ASSERT_TRUE(PressKeys(x.display(), "Escape"));
  ASSERT_TRUE(WaitUntil(20s, [&] { return !AlertShown(x.display()); }));
  ASSERT_TRUE(program.WaitUntilAnswering(10s));
  EXPECT_TRUE(InMyDownloads(done)) << "Cancel removed it";

  // Still selected, and the list has the keys again: Delete asks again, and Return (Keep
  // Files) removes it with its file left in place. (A second click this soon after the
  // first would be a double-click, which opens the file.)
  ASSERT_TRUE(PressKeys(x.display(), "Delete"));
  KeepScreen(x.display(), "main_list_delete_asks_again");
  ASSERT_TRUE(WaitUntil(20s, [&] { return AlertShown(x.display()); })) << WindowTree(x.display());
  ASSERT_TRUE(PressKeys(x.display(), "Return"));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !InMyDownloads(done); })) << "Keep Files left it listed";
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
