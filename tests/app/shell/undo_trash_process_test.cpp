// Taking a move to the Trash back, in the real program on a real X display: three finished
// downloads' files go to the Trash by Queue > Move to Trash; Edit > Undo (its key) puts
// each back where it was, by its place in the desktop's Trash, and leaves nothing of them
// in the Trash; the downloads are listed as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/menu_bar.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

std::string TrashFolder() {
  return testsupport::TempHome() + "/.local/share/Trash";
}

// The names of what the Trash holds in "files" and "info".
std::vector<std::string> InTrash(const std::string& part) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(TrashFolder() + "/" + part, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool InMyDownloads(const std::string& uid) {
  std::string out;
  Send("--timeout 5 TrES LFoc ----:magn=1", out);
  return ("\n" + out).find("\n" + uid + "\t") != std::string::npos;
}

TEST(UndoTrashProcess, UndoingMoveToTrashPutsTheFilesBackWhereTheyWere) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::vector<std::string> names{"one.bin", "two.bin", "three.bin"};
  for (const std::string& name : names) testsupport::WriteFile(nginx.WwwDir() + "/" + name, name + " bytes");
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/";
  std::error_code ec;
  fs::remove_all(TrashFolder(), ec);
  fs::remove(QueueFile(), ec);
  WritePreferences({{"Start On Launch", false}});

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  std::optional<ScreenBox> main = x.main();

  std::vector<std::string> uids;
  for (const std::string& name : names) {
    uids.push_back(AddAndStart(base + name));
    ASSERT_FALSE(uids.back().empty());
    ASSERT_EQ(WaitForFinalStatus(uids.back(), 30s), 256) << Info(uids.back());
    ASSERT_TRUE(fs::exists(FiledBinFolder() + "/" + name)) << name;
  }

  // Queue > Move to Trash: the menu bar's fourth menu, its twelfth line.
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Truvane"));
  ASSERT_TRUE(OpenMenuBarMenu(x.display(), *main, 3)) << WindowTree(x.display());
  std::optional<XWindowInfo> menu;
  std::vector<ScreenBox> lines;
  ASSERT_TRUE(WaitUntil(10s, [&] {
    menu.reset();
    for (const XWindowInfo& w : XTopLevelWindows(x.display()))
      if (w.viewable && w.popup && w.width > 60 && w.height > 40) menu = w;
    return menu && (lines = MenuLines(x.display(), menu->id)).size() == 18;
  })) << "the Queue menu did not open";
  KeepScreen(x.display(), "undo_trash_queue_menu");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(menu->x + 40) + "," +
                                         std::to_string(menu->y + lines[11].CenterY())}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return InTrash("files").size() == names.size(); }))
      << "the files did not go to the Trash";
  for (const std::string& name : names) EXPECT_FALSE(fs::exists(FiledBinFolder() + "/" + name)) << name;

  // Edit > Undo, by its key.
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Truvane"));
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+z"}));
  EXPECT_TRUE(WaitUntil(20s, [&] {
    return std::all_of(names.begin(), names.end(),
                       [](const std::string& name) { return fs::exists(FiledBinFolder() + "/" + name); });
  })) << "the files did not come back";
  for (const std::string& name : names)
    EXPECT_EQ(ReadIfExists(FiledBinFolder() + "/" + name), name + " bytes") << name;
  EXPECT_EQ(InTrash("files"), std::vector<std::string>{});
  EXPECT_EQ(InTrash("info"), std::vector<std::string>{});
  for (const std::string& uid : uids) {
    EXPECT_EQ(WaitForFinalStatus(uid, 10s), 256) << uid;
    EXPECT_TRUE(InMyDownloads(uid)) << uid;
  }
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
