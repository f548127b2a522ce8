// The shipped program on an X display keeping what its windows changed through a kill -9:
// a download removed with the Delete key, held, queued again, moved down or stopped from the
// Queue menu, edited in its window, dragged into a folder, and the list cleared; a removal,
// a stop and a move into a folder undone and redone from the keyboard; each seen made, then
// the program killed, and the change found at the next start.
//
// Each case starts from a queue file written whole (a clean quit of a headless program).
// The undo and the redo each follow a hand-off: a hand-off keeps what it finds changed, so
// the change before it is on the disk either way, and only the undo or the redo after it
// is left to the command's own keeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/menu_bar.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/x_session.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

const std::string kRefused = "http://127.0.0.1:1/";

// The middle of the main list's first row, from the top of the main window (below the
// menu bar, the toolbar, the filter bar and the column titles).
constexpr int kFirstRowY = 144;

// The Queue menu's lines, the same in the simple and the advanced interface up to "Clear
// List..." (the advanced one adds two after it).
enum QueueMenuLine { kStop = 3, kHold = 4, kQueue = 5, kMoveDown = 7, kClearList = 15 };
constexpr std::size_t kQueueMenuLinesSimple = 16;
constexpr std::size_t kQueueMenuLinesAdvanced = 18;
// The Queue menu is the fourth of the bar: Truvane, File, Edit, Queue.
constexpr int kQueueMenuIndex = 3;

// In the source list, from the top of the main window: My Downloads, and the first of My
// Folders (below the library, the remote servers and the smart folders).
constexpr int kMyDownloadsY = 110;
constexpr int kFirstFolderY = 434;

// Statuses as the scripting suite answers them.
constexpr long kDownloading = 4, kQueued = 16, kHeld = 32, kStopped = 64, kFinished = 256;

void StartFresh() {
  const std::string folder = fs::path(QueueFile()).parent_path().string();
  for (const std::string& path :
       {QueueFile(), folder + "/Truvane Queue.journal", folder + "/Truvane Queue.journal.folding", LogFile()})
    fs::remove_all(path);
  fs::remove_all(DownloadsFolder());
  WritePreferences({{"Start On Launch", values::Value(false)}});
}

std::string Add(const std::string& url) {
  const SendResult sent =
      SendWords({"--timeout", "10", "TrES", "AUrl", "----:TEXT=" + url, "Stqu:bool=false"});
  return sent.status == 0 ? LastLine(sent.out) : std::string();
}

long StatusOf(const std::string& uid) {
  std::string out;
  if (Send("--timeout 5 TrES JSta ----:magn=" + uid, out) != 0) return -1;
  return std::strtol(LastLine(out).c_str(), nullptr, 10);
}

bool Listed(const std::string& uid) {
  std::string out;
  Send("--timeout 5 TrES LQue", out);
  return out.find("\t" + uid + "\t") != std::string::npos;
}

// Whether the folder lists the download (My Downloads is folder 1).
bool InFolder(const std::string& folder, const std::string& uid) {
  std::string out;
  Send("--timeout 5 TrES LFoc ----:magn=" + folder, out);
  return ("\n" + out).find("\n" + uid + "\t") != std::string::npos;
}

// The id of the user folder with this name; empty while there is none.
std::string FolderNamed(const std::string& name) {
  std::string out;
  Send("--timeout 5 TrES LFol", out);
  const std::size_t line = out.find("\t" + name + "\n");
  const std::size_t id = line == std::string::npos ? line : out.rfind("\tid:", line);
  return id == std::string::npos ? std::string() : out.substr(id + 4, line - id - 4);
}

std::string AddressOf(const std::string& uid) {
  std::string out;
  Send("--timeout 5 TrES GDUl ----:magn=" + uid, out);
  return LastLine(out);
}

// Starts the queue, and waits until it runs: the program's start stops the queue, and what
// it runs, unless its settings say otherwise, and senders are answered before that.
bool StartQueue() {
  std::string out;
  if (Send("--timeout 10 TrES StaQ", out) != 0) return false;
  return WaitUntil(30s, [&] { return Send("--timeout 5 TrES GQSt", out) == 0 && LastLine(out) == "true"; });
}

// Some bytes of the download are in: it runs.
bool Running(const std::string& uid) {
  return WaitUntil(
      30s, [&] { return StatusOf(uid) == kDownloading && Info(uid).find("Downloading, 0 bytes") != 0; });
}

// The Queue menu's lines, enabled or dimmed, on the screen; empty while it is not shown
// whole.
std::vector<ScreenBox> QueueMenuLines(const std::string& display) {
  const std::optional<XWindowInfo> top = ShownMenuWindow(display);
  if (!top) return {};
  const std::optional<ScreenImage> image = XGrab(display, top->id);
  if (!image || image->width != top->width || image->height != top->height) return {};
  std::vector<ScreenBox> lines = MenuLinesIn(*image);
  for (ScreenBox& line : lines) {
    line.x += top->x;
    line.y += top->y;
  }
  return lines;
}

// Opens the Queue menu from the bar as a person would and clicks the line; false when the
// menu did not show.
bool ChooseFromQueueMenu(const std::string& display, const ScreenBox& main, int line) {
  if (!OpenMenuBarMenu(display, main, kQueueMenuIndex)) return false;
  std::vector<ScreenBox> lines, previous;
  // Read twice alike: a menu just mapped may not be drawn whole yet.
  if (!WaitUntil(10s, [&] {
        previous = std::exchange(lines, QueueMenuLines(display));
        return (lines.size() == kQueueMenuLinesSimple || lines.size() == kQueueMenuLinesAdvanced) &&
               previous.size() == lines.size() && previous.front().y == lines.front().y;
      }))
    return false;
  const ScreenBox& item = lines[static_cast<std::size_t>(line)];
  return ActOnDisplay(
      display, {"click:" + std::to_string(item.x + 40) + "," + std::to_string(item.y + item.height / 2)});
}

struct WindowChange {
  const char* name;
  // In a headless program whose queue a clean quit then writes whole.
  std::function<std::vector<std::string>()> prepare;
  // On the display, up to the change seen made.
  std::function<void(ProgramOnDisplay& x, const std::vector<std::string>& uids)> make;
  // At the next start.
  std::function<void(const std::vector<std::string>& uids)> check;
};

// The row of the table below with this name. Each row kills the program and starts it
// again, so each is a test of its own, which takes a small part of its bound on a loaded
// machine.
void MakeWindowChange(const std::string& name) {
  const auto selectFirstRowOf = [](ProgramOnDisplay& x) {
    const ScreenBox& main = *x.main();
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(main.x + main.width * 3 / 5) + "," +
                                           std::to_string(main.y + kFirstRowY)}));
  };
  // A stop needs a download that runs (sent at 64 KB/s, for minutes unless stopped); a
  // clearing of the list, one that finished.
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  testsupport::WriteFile(nginx.WwwDir() + "/slow/long.bin", std::string(16 << 20, 'l'));
  testsupport::WriteFile(nginx.WwwDir() + "/done.bin", "finished bytes");
  const std::string served = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());
  const auto slow = [&] { return std::vector<std::string>{Add(served + "/slow/long.bin")}; };
  const auto finished = [&] {
    const std::string uid = AddAndStart(served + "/done.bin");
    return std::vector<std::string>{WaitForFinalStatus(uid, 30s) == kFinished ? uid : std::string()};
  };
  // The first row chosen, the queue started, and the download it runs stopped from the menu.
  const auto stopFromTheMenu = [&](ProgramOnDisplay& x, const std::string& uid) {
    ASSERT_TRUE(StartQueue());
    ASSERT_TRUE(Running(uid)) << Info(uid);
    selectFirstRowOf(x);
    ASSERT_TRUE(ChooseFromQueueMenu(x.display(), *x.main(), kStop));
    ASSERT_TRUE(WaitUntil(20s, [&] { return StatusOf(uid) == kStopped; })) << Info(uid);
  };
  // A folder made and named from the File menu's key, My Downloads shown again, and its
  // first row dragged onto the folder.
  std::string folder;
  const auto dragIntoAFolder = [&](ProgramOnDisplay& x, const std::string& uid) {
    const ScreenBox& main = *x.main();
    const auto at = [&](int dx, int dy) {
      return std::to_string(main.x + dx) + "," + std::to_string(main.y + dy);
    };
    selectFirstRowOf(x);
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+Shift_L+n"}));
    ASSERT_TRUE(WaitUntil(20s, [] { return !FolderNamed("Untitled").empty(); }));
    ASSERT_TRUE(ActOnDisplay(x.display(), {"type:kept", "key:Return"}));
    ASSERT_TRUE(WaitUntil(20s, [&] { return !(folder = FolderNamed("kept")).empty(); }));
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + at(160, kMyDownloadsY)}));
    // The list holds My Downloads' rows again before one is dragged.
    ASSERT_TRUE(WaitUntilSteady(x.display(), main));
    const int fromX = main.width * 3 / 5, toX = 160;
    ASSERT_TRUE(
        ActOnDisplay(x.display(), {"press:" + at(fromX, kFirstRowY), "move:" + at(fromX - 12, kFirstRowY + 8),
                                   "move:" + at(fromX - 30, kFirstRowY + 16),
                                   "move:" + at((fromX + toX) / 2, (kFirstRowY + kFirstFolderY) / 2),
                                   "move:" + at(toX + 6, kFirstFolderY + 4), "move:" + at(toX, kFirstFolderY),
                                   "release:" + at(toX, kFirstFolderY)}));
    ASSERT_TRUE(WaitUntil(20s, [&] { return InFolder(folder, uid); }))
        << "the drop did not put it in the folder";
  };

  const auto one = [] { return std::vector<std::string>{Add(kRefused + "w.bin")}; };
  const auto status = [](long expected) {
    return [expected](const std::vector<std::string>& uids) {
      EXPECT_EQ(StatusOf(uids[0]), expected) << Info(uids[0]);
    };
  };

  const WindowChange changes[] = {
      {"Delete key", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         selectFirstRowOf(x);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Delete"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return !Listed(uids[0]); }));
       },
       [](const std::vector<std::string>& uids) {
         EXPECT_FALSE(Listed(uids[0])) << "the removed download came back";
       }},
      {"Queue > Hold", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         selectFirstRowOf(x);
         ASSERT_TRUE(ChooseFromQueueMenu(x.display(), *x.main(), kHold));
         ASSERT_TRUE(WaitUntil(20s, [&] { return StatusOf(uids[0]) == kHeld; })) << Info(uids[0]);
       },
       status(kHeld)},
      {"Queue > Queue",
       [] {
         std::vector<std::string> uids{Add(kRefused + "w.bin")};
         SendWords({"--timeout", "10", "TrES", "AEh ", "----:magn=" + uids[0]});
         return uids;
       },
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         selectFirstRowOf(x);
         ASSERT_TRUE(ChooseFromQueueMenu(x.display(), *x.main(), kQueue));
         ASSERT_TRUE(WaitUntil(20s, [&] { return StatusOf(uids[0]) == kQueued; })) << Info(uids[0]);
       },
       status(kQueued)},
      {"Queue > Move Down",
       [] {
         return std::vector<std::string>{Add(kRefused + "first.bin"), Add(kRefused + "second.bin")};
       },
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         selectFirstRowOf(x);
         ASSERT_TRUE(ChooseFromQueueMenu(x.display(), *x.main(), kMoveDown));
         ASSERT_TRUE(WaitUntil(20s, [&] { return Info(uids[0]).rfind("queued(2)", 0) == 0; }))
             << Info(uids[0]);
       },
       [](const std::vector<std::string>& uids) {
         EXPECT_EQ(Info(uids[0]).rfind("queued(2)", 0), 0u) << Info(uids[0]);
         EXPECT_EQ(Info(uids[1]).rfind("queued(1)", 0), 0u) << Info(uids[1]);
       }},
      {"Edit > Undo of a removal", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         selectFirstRowOf(x);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Delete"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return !Listed(uids[0]); }));
         ASSERT_FALSE(Add(kRefused + "between.bin").empty());
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+z"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return Listed(uids[0]); }));
       },
       [](const std::vector<std::string>& uids) {
         EXPECT_TRUE(Listed(uids[0])) << "the removal undone came back removed";
         EXPECT_EQ(StatusOf(uids[0]), kQueued) << Info(uids[0]);
       }},
      {"Edit > Redo of a removal", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         selectFirstRowOf(x);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Delete"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return !Listed(uids[0]); }));
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+z"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return Listed(uids[0]); }));
         ASSERT_FALSE(Add(kRefused + "between.bin").empty());
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+Shift_L+z"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return !Listed(uids[0]); }));
       },
       [](const std::vector<std::string>& uids) {
         EXPECT_FALSE(Listed(uids[0])) << "the removal redone came back";
       }},
      {"Queue > Stop", slow,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) { stopFromTheMenu(x, uids[0]); },
       status(kStopped)},
      // Undoing a stop starts the download again: the next start finds it waiting in the
      // queue, as a download that ran when the program ended. (No hand-off between: a
      // download the running queue starts would be the step undone.)
      {"Edit > Undo of a stop", slow,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         stopFromTheMenu(x, uids[0]);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+z"}));
         ASSERT_TRUE(Running(uids[0])) << Info(uids[0]);
       },
       status(kQueued)},
      {"Edit > Redo of a stop", slow,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         stopFromTheMenu(x, uids[0]);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+z"}));
         ASSERT_TRUE(Running(uids[0])) << Info(uids[0]);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+Shift_L+z"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return StatusOf(uids[0]) == kStopped; })) << Info(uids[0]);
       },
       status(kStopped)},
      {"Edit Download window", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         selectFirstRowOf(x);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+e"}));
         ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Edit Download: w.bin", 20s))
             << WindowTree(x.display());
         ASSERT_TRUE(ActOnDisplay(x.display(),
                                  {"key:Control_L+a", "type:" + kRefused + "edited.bin", "key:KP_Enter"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return AddressOf(uids[0]) == kRefused + "edited.bin"; }))
             << AddressOf(uids[0]);
       },
       [](const std::vector<std::string>& uids) { EXPECT_EQ(AddressOf(uids[0]), kRefused + "edited.bin"); }},
      // A finished file is on the disk: the question it asks is answered Keep Files (Return).
      {"Queue > Clear List...", finished,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         ASSERT_TRUE(ChooseFromQueueMenu(x.display(), *x.main(), kClearList));
         ASSERT_TRUE(WaitUntil(20s, [&] { return AlertShown(x.display()); })) << WindowTree(x.display());
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return !InFolder("1", uids[0]); }));
       },
       [](const std::vector<std::string>& uids) {
         EXPECT_FALSE(InFolder("1", uids[0])) << "the cleared download came back";
       }},
      {"drag into a folder", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) { dragIntoAFolder(x, uids[0]); },
       [&](const std::vector<std::string>& uids) {
         EXPECT_TRUE(InFolder(folder, uids[0])) << "the folder lost the download dragged into it";
       }},
      {"Edit > Undo of a drag into a folder", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         dragIntoAFolder(x, uids[0]);
         ASSERT_FALSE(Add(kRefused + "between.bin").empty());
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+z"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return !InFolder(folder, uids[0]); }));
       },
       [&](const std::vector<std::string>& uids) {
         EXPECT_FALSE(FolderNamed("kept").empty());
         EXPECT_FALSE(InFolder(folder, uids[0])) << "the move undone came back";
         EXPECT_TRUE(InFolder("1", uids[0]));
       }},
      {"Edit > Redo of a drag into a folder", one,
       [&](ProgramOnDisplay& x, const std::vector<std::string>& uids) {
         dragIntoAFolder(x, uids[0]);
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+z"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return !InFolder(folder, uids[0]); }));
         ASSERT_FALSE(Add(kRefused + "between.bin").empty());
         ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+Shift_L+z"}));
         ASSERT_TRUE(WaitUntil(20s, [&] { return InFolder(folder, uids[0]); }));
       },
       [&](const std::vector<std::string>& uids) {
         EXPECT_TRUE(InFolder(folder, uids[0])) << "the move redone was lost";
       }},
  };

  const auto row = std::find_if(std::begin(changes), std::end(changes),
                                [&](const WindowChange& change) { return change.name == name; });
  ASSERT_NE(row, std::end(changes)) << "no row " << name;
  const WindowChange& change = *row;
  StartFresh();
  std::vector<std::string> uids;
  {
    Program before;
    ASSERT_TRUE(before.WaitUntilAnswering(60s)) << ReadIfExists(before.StandardErrorFile());
    uids = change.prepare();
    for (const std::string& uid : uids) ASSERT_FALSE(uid.empty());
    ASSERT_TRUE(before.Quit(60s)) << ReadIfExists(before.StandardErrorFile());
  }
  {
    ProgramOnDisplay x;
    ASSERT_TRUE(x.Started());
    change.make(x, uids);
    KeepScreen(x.display(), std::string("kept_window_changes_") + change.name);
    x.program().Kill();
  }
  Program again;
  ASSERT_TRUE(again.WaitUntilAnswering(60s)) << ReadIfExists(again.StandardErrorFile());
  change.check(uids);
  again.Kill();
  // The tests after this one in the same home start from no queue.
  StartFresh();
}

class KeptWindowChangesProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(KeptWindowChangesProcess, TheChangeSurvivesAKillOnceItIsSeen) {
  MakeWindowChange(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryChange, KeptWindowChangesProcess,
                         ::testing::Values("Delete key", "Queue > Hold", "Queue > Queue", "Queue > Move Down",
                                           "Edit > Undo of a removal", "Edit > Redo of a removal",
                                           "Queue > Stop", "Edit > Undo of a stop", "Edit > Redo of a stop",
                                           "Edit Download window", "Queue > Clear List...",
                                           "drag into a folder", "Edit > Undo of a drag into a folder",
                                           "Edit > Redo of a drag into a folder"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char c : std::string(info.param)) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               upper = true;
                               continue;
                             }
                             name +=
                                 upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                             upper = false;
                           }
                           return name;
                         });

}  // namespace
