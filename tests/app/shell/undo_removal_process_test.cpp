// Taking back the removal of queued downloads while the queue runs, in the real program on a
// real X display: one download at a time, held by the server so that it stays running, and
// queued ones behind it. Queued rows at the queue's end are removed from the main list, the
// running download finishes and the queue starts the next, which shortens the queue below
// the removed rows' old places; the undo then brings them back Queued, in their old order at
// the queue's end, and the queue runs them - never On Hold, waiting for a person who
// believes them back in line.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

constexpr long kQueued = 16;
// The middle of the main list's first row's name, from the main window's top-left (below
// the menu bar, the toolbar, the filter bar and the column titles), and the rows' height.
constexpr int kNameX = 440;
constexpr int kFirstRowY = 144;
constexpr int kRowHeight = 20;
constexpr long kCompleted = 256;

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

// The names the server was asked for under /held/, in the order the requests came.
std::vector<std::string> Asked(const testservers::ScriptedHttpServer& server) {
  std::vector<std::string> names;
  for (const std::string& line : server.Requests()) {
    const auto at = line.find(" /held/");
    if (at == std::string::npos) continue;
    const auto from = at + 7;
    names.push_back(line.substr(from, line.find(' ', from) - from));
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += name + " ";
  return out;
}

bool WasAskedFor(const testservers::ScriptedHttpServer& server, const std::string& name) {
  const std::vector<std::string> asked = Asked(server);
  return std::find(asked.begin(), asked.end(), name) != asked.end();
}

// A line of a menu-bar menu clicked: menu `index` of the bar (0: the application menu),
// its line `line` counting items only.
::testing::AssertionResult ClickMenuLine(const std::string& display, const ScreenBox& main, int index,
                                         std::size_t line) {
  const std::optional<XWindowInfo> menu = OpenMenuBarMenu(display, main, index);
  if (!menu)
    return ::testing::AssertionFailure() << "menu " << index << " did not open\n" << WindowTree(display);
  std::vector<ScreenBox> lines;
  if (!WaitUntil(10s, [&] { return (lines = MenuLines(display, menu->id)).size() > line; }))
    return ::testing::AssertionFailure() << "menu " << index << " shows " << lines.size() << " lines";
  if (!ActOnDisplay(display, {"click:" + std::to_string(menu->x + 40) + "," +
                              std::to_string(menu->y + lines[line].CenterY())}))
    return ::testing::AssertionFailure() << "the display took no click";
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* name;
  int removed;        // rows removed from the queue's end
  bool removeByMenu;  // Queue > Remove, else the Delete key
  bool undoByMenu;    // Edit > Undo, else its key
};

class UndoRemovalProcess : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove(QueueFile(), ec);
    fs::remove_all(DownloadsFolder(), ec);
    // One download at a time, and the queue started by the test.
    WritePreferences({{"Start On Launch", false}, {"Queue Length", values::Value(values::Number::Int64(1))}});
  }
  void TearDown() override {
    WritePreferences({});
    std::error_code ec;
    fs::remove(QueueFile(), ec);
  }
};

TEST_P(UndoRemovalProcess, RowsTakenBackAfterTheQueueMovedOnComeBackQueuedAndRun) {
  const Case& c = GetParam();
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> names{"a.bin", "b.bin", "c.bin", "d.bin"};

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  const ScreenBox main = *x.main();
  std::string out;
  ASSERT_EQ(Send("--timeout 5 TrES StoQ", out), 0);
  std::vector<std::string> uids;
  for (const std::string& name : names) {
    ASSERT_EQ(
        Send("--timeout 10 TrES AUrl '----:TEXT=" + server.Url("/held/" + name) + "' Stqu:bool=false", out),
        0);
    uids.push_back(LastLine(out));
    ASSERT_EQ(Status(uids.back()), kQueued) << Info(uids.back());
  }
  // The first runs, held by the server; the others wait in line behind it.
  ASSERT_EQ(Send("--timeout 10 TrES StaQ", out), 0);
  ASSERT_TRUE(WaitUntil(30s, [&] { return WasAskedFor(server, "a.bin"); }))
      << Joined(Asked(server)) << Info(uids[0]) << "\n"
      << ReadIfExists(program.StandardErrorFile());
  KeepScreen(x.display(), std::string("undo_removal_running_") + c.name);
  for (std::size_t i = 1; i < uids.size(); ++i) ASSERT_EQ(Status(uids[i]), kQueued) << names[i];

  // The last rows selected, by a click on the first of them and Shift+Down to each next
  // (the rows sort in queue order, the running download first), and removed.
  const int first = static_cast<int>(names.size()) - c.removed;
  std::vector<std::string> select{"click:" + std::to_string(main.x + kNameX) + "," +
                                  std::to_string(main.y + kFirstRowY + kRowHeight * first)};
  for (int i = 1; i < c.removed; ++i) select.emplace_back("key:Shift_L+Down");
  ASSERT_TRUE(ActOnDisplay(x.display(), select));
  if (c.removeByMenu) {
    // Queue > Remove: the menu bar's fourth menu, its eleventh item.
    ASSERT_TRUE(ClickMenuLine(x.display(), main, 3, 10));
  } else {
    ASSERT_TRUE(PressKeys(x.display(), "Delete"));
  }
  const auto removed = uids.end() - c.removed;
  KeepScreen(x.display(), std::string("undo_removal_removing_") + c.name);
  ASSERT_TRUE(WaitUntil(20s, [&] { return std::none_of(removed, uids.end(), InMyDownloads); }))
      << "the last " << c.removed << " rows were not removed";
  ASSERT_TRUE(std::all_of(uids.begin(), removed, InMyDownloads)) << "another row was removed";
  KeepScreen(x.display(), std::string("undo_removal_removed_") + c.name);

  // The running download finishes and the queue starts the next: the queue is now shorter
  // than the removed rows' old places.
  server.Release("a.bin");
  ASSERT_TRUE(WaitUntil(30s, [&] { return WasAskedFor(server, "b.bin"); })) << Joined(Asked(server));
  ASSERT_EQ(WaitForFinalStatus(uids[0], 20s), kCompleted) << Info(uids[0]);

  if (c.undoByMenu) {
    // Edit > Undo: the third menu, its first item.
    ASSERT_TRUE(ClickMenuLine(x.display(), main, 2, 0));
  } else {
    ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Truvane"));
    ASSERT_TRUE(PressKeys(x.display(), "Control_L+z"));
  }
  ASSERT_TRUE(WaitUntil(20s, [&] { return std::all_of(removed, uids.end(), InMyDownloads); }))
      << "the undo did not bring the rows back";
  KeepScreen(x.display(), std::string("undo_removal_back_") + c.name);
  for (auto it = removed; it != uids.end(); ++it)
    EXPECT_EQ(Status(*it), kQueued) << "came back " << Info(*it) << " (32 is On Hold)";

  // Each release lets the queue start the next in line: the rows brought back run, in
  // their old order.
  for (std::size_t i = 1; i < names.size(); ++i) {
    ASSERT_TRUE(WaitUntil(30s, [&] { return WasAskedFor(server, names[i]); }))
        << names[i] << " never ran; asked: " << Joined(Asked(server));
    server.Release(names[i]);
  }
  EXPECT_EQ(Asked(server), names);
  for (std::size_t i = 1; i < uids.size(); ++i)
    EXPECT_EQ(WaitForFinalStatus(uids[i], 30s), kCompleted) << names[i];
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(Ways, UndoRemovalProcess,
                         ::testing::Values(Case{"TheLastByDeleteUndoneByTheEditMenu", 1, false, true},
                                           Case{"TheLastTwoByQueueRemoveUndoneByItsKey", 2, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
