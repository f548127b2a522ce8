// Every item of the menu bar and every button of the toolbar of the real program on an X
// display, chosen one at a time as a person would (the menu opened by a click, the item
// reached with the arrow keys and Return, a button clicked), each from the same start: a
// queue with one download waiting, selected, and a saved server in My Servers. An item that is enabled must
// do something a person can see: open a window (or close, hide or resize one), change the list or the window,
// the clipboard, or a file (a setting, the log, the queue, a folder or page handed to the desktop's opener,
// which here writes down what it was given). A disabled item is not chosen: it is what a person cannot choose
// either.
//
// The program is started once a part and brought back to the start between items: the
// windows an item opened are closed with Escape, a queue that differs from the start's is
// cleared and the download added again, and only when the main window still looks other
// than at the start (a view an item switched) is the program started afresh.
//
// The keys reach only enabled items (disabled ones are skipped), so each menu is first
// stepped through once: the highlight's line after each Down says which line that many
// presses reach; before Return the highlight is checked to stand on the item meant. A pop-up's pixels come
// out black in a grab of the whole screen, so the open menu is grabbed as a window of its own.
//
// Left out: Quit (it ends the program, as other tests see); the Window menu's "Minimize"
// and "Maximize", which are the window manager's to carry out and the walk's display has none
// (the desktop test maximizes under one); its "Cycle Through Windows" and "Show All
// Windows", which change only the order of several windows while the walk's start has one
// (the main window is its own item, "Truvane", not listed again); and Edit > Select All,
// as the walk's list has one row, selected already.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The windows on the display, bottom to top, as the X server keeps them.
struct TopWindow {
  std::string id, name;
  bool mapped = false, popup = false;
  ScreenBox box;
};

// A window as the walk's looks name it: "title at x,y wxh".
std::string Described(const TopWindow& w) {
  return w.name + " at " + At(w.box.x, w.box.y) + " " + std::to_string(w.box.width) + "x" +
         std::to_string(w.box.height);
}

std::vector<TopWindow> TopWindows(const std::string& display) {
  std::vector<TopWindow> windows;
  for (const XWindowInfo& w : XTopLevelWindows(display)) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w.id);
    windows.push_back({id, w.name, w.viewable, w.popup, {w.x, w.y, w.width, w.height}});
  }
  return windows;
}

// What a person can see of the program, and what it wrote.
struct Observation {
  std::set<std::string> windows;  // "title at x,y wxh" of each shown window
  std::map<std::string, std::string> files;
  std::string clipboard;
  std::optional<ScreenImage> screen;
  std::optional<ScreenBox> main;
};

// The files of the program's folders and the opener's record: path and size and time.
std::map<std::string, std::string> Files(const std::vector<std::string>& roots) {
  std::map<std::string, std::string> files;
  for (const std::string& root : roots) {
    std::error_code ec;
    if (!fs::exists(root, ec)) continue;
    if (fs::is_regular_file(root, ec)) {
      files[root] = std::to_string(fs::file_size(root, ec));
      continue;
    }
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      files[it->path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                                   "." + std::to_string(st.st_mtim.tv_nsec);
    }
  }
  return files;
}

// Pixels of the main window that differ between two grabs.
int ChangedPixels(const ScreenImage& a, const ScreenImage& b, const ScreenBox& box) {
  if (a.width != b.width || a.height != b.height) return 0;
  int changed = 0;
  for (int y = std::max(0, box.y); y < std::min(a.height, box.y + box.height); ++y)
    for (int x = std::max(0, box.x); x < std::min(a.width, box.x + box.width); ++x) {
      const auto i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x);
      const auto& p = a.rgb[i];
      const auto& q = b.rgb[i];
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) ++changed;
    }
  return changed;
}

// A blinking caret or a cursor's trace is no change.
constexpr int kVisibleChange = 60;

// What changed from `before` to `after`, in words; empty when nothing did.
std::string Difference(const Observation& before, const Observation& after) {
  std::string out;
  for (const auto& w : after.windows)
    if (!before.windows.count(w)) out += "shown: " + w + "; ";
  for (const auto& w : before.windows)
    if (!after.windows.count(w)) out += "gone: " + w + "; ";
  for (const auto& [path, stamp] : after.files) {
    auto it = before.files.find(path);
    if (it == before.files.end() || it->second != stamp) out += "file: " + path + "; ";
  }
  for (const auto& [path, stamp] : before.files)
    if (!after.files.count(path)) out += "file gone: " + path + "; ";
  if (after.clipboard != before.clipboard) out += "clipboard: " + after.clipboard + "; ";
  if (out.empty() && before.screen && after.screen && before.main) {
    const int changed = ChangedPixels(*before.screen, *after.screen, *before.main);
    if (changed > kVisibleChange) out += std::to_string(changed) + " pixels of the main window; ";
  }
  return out;
}

// Where the walk's items are named in its messages: the lines of each menu as the program
// shows them in the advanced interface with My Downloads in view, separators left out.
struct MenuLines {
  const char* title;
  std::vector<const char*> lines;
};
const MenuLines kMenus[] = {
    {"Truvane", {"About Truvane", "Preferences...", "Check for Updates...", "Quit Truvane"}},
    {"File",
     {"New Download...", "Add Files from URL...", "New Folder", "New Smart Folder...", "Open Download Folder",
      "Open Received Files Folder", "Connect to Server...", "Send File...", "Upload to File Host...",
      "Import FTP Bookmarks...", "Close"}},
    {"Edit",
     {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All", "Copy Download Addresses", "Edit...",
      "Duplicate"}},
    {"Queue",
     {"Start Queue", "Stop Queue", "Start", "Stop", "Hold", "Queue", "Move Up", "Move Down", "Move Up 5",
      "Move Down 5", "Remove", "Move to Trash", "Clear Finished Downloads...", "Clear Stopped Downloads...",
      "Clean Up Queue...", "Clear List...", "Schedule...", "Bandwidth..."}},
    {"View",
     {"Mini Window", "Inspector", "Transfer Information", "Hide Source List", "Hide Filter Bar",
      "Simple Interface"}},
    {"Window",
     {"Minimize", "Maximize", "Cycle Through Windows", "Truvane", "View Log", "Show Log File in Folder",
      "View Server Activity", "Show All Windows"}},
    {"Help", {"Truvane Home Page", "Truvane Forum", "Open Scripts Folder"}},
};
const std::set<std::pair<int, int>> kLeftOut = {{0, 3}, {2, 6}, {5, 0}, {5, 1}, {5, 2}, {5, 7}};

std::string LineName(int menu, int line) {
  const auto& lines = kMenus[menu].lines;
  return std::string(kMenus[menu].title) + " > " +
         (line >= 0 && line < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(line)]
                                                             : "line " + std::to_string(line + 1));
}

class WalkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok());
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    testsupport::WriteFile(nginx_.WwwDir() + "/walk.bin", std::string(4096, 'w'));
    const std::string bin = testsupport::MakeTempDir("opener");
    opened_ = testsupport::TempHome() + "/opened.txt";
    testsupport::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_ + "'\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    path_ = bin + ":" + std::getenv("PATH");
    // No file manager answers on the bus: folders go to the program set for them, here the
    // same recorder.
    const std::string home = testsupport::TempHome();
    testsupport::WriteFile(home + "/.local/share/applications/truvane-test-files.desktop",
                           "[Desktop Entry]\nType=Application\nName=Files\nExec=" + bin +
                               "/xdg-open %U\nCategories=System;FileManager;\nMimeType=inode/directory;\n");
    std::ofstream(home + "/.config/mimeapps.list", std::ios::app)
        << "inode/directory=truvane-test-files.desktop\n";
  }
  void TearDown() override {
    program_.reset();
    WritePreferences({});
  }

  // A fresh start: the program's folders as on a first start but for the preferences,
  // the download added and selected, and nothing moving any more.
  void Start() {
    program_.reset();
    const std::string home = testsupport::TempHome();
    for (const char* folder : {"/.local/share/Truvane", "/.local/state/Truvane", "/.local/share/Trash",
                               "/Downloads", "/.config/Truvane"}) {
      std::error_code ec;
      fs::remove_all(home + folder, ec);
    }
    fs::remove(opened_);
    // A saved server in My Servers, not connected: the walk stays in My Downloads.
    WriteSavedServer("Walk server", SavedServerEntry("127.0.0.1:2121", "walker", "secret", 1,
                                                     {{"autoconnect", values::Value(false)}}));
    values::Dictionary prefs = *ReadPreferences().AsDictionary();
    // Wide enough for the whole toolbar.
    prefs["main window settings"] = values::Value(values::Dictionary{{"xsize", values::Value(1180)},
                                                                     {"ysize", values::Value(700)},
                                                                     {"xpos", values::Value(20)},
                                                                     {"ypos", values::Value(20)}});
    WritePreferences(prefs);
    program_.emplace(std::vector<std::pair<std::string, std::string>>{
        {"DISPLAY", x_.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"PATH", path_}});
    ASSERT_TRUE(program_->WaitUntilAnswering(60s)) << ReadIfExists(program_->StandardErrorFile());
    ASSERT_TRUE(WaitUntil(30s, [&] { return (main_ = FindWindowBox(x_.display(), "Truvane")).has_value(); }))
        << WindowTree(x_.display());
    std::string out;
    ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=http://127.0.0.1:" + std::to_string(nginx_.HttpPort()) +
                       "/walk.bin'",
                   out),
              0);
    // The download's row, the first of the list, selected once it shows.
    ASSERT_TRUE(WaitUntil(30s, [&] {
      ActOnDisplay(x_.display(), {"click:" + Row(), "move:" + Neutral()});
      return RowSelected();
    })) << "the download's row was not selected";
    Settle();
    start_.reset();
    startQueue_ = QueueState();
  }

  // The queue's downloads and their statuses, and whether the queue runs.
  static std::vector<std::string> DownloadUIDs() {
    std::vector<std::string> uids;
    const std::string listed = SendWords({"--timeout", "5", "TrES", "LQue"}).out;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> numbers;
      std::string number;
      for (char c : line + " ") {
        if (std::isdigit(static_cast<unsigned char>(c))) {
          number += c;
        } else if (!number.empty()) {
          numbers.push_back(number);
          number.clear();
        }
      }
      if (numbers.size() >= 2) uids.push_back(numbers[1]);
    }
    return uids;
  }
  static std::string QueueState() {
    std::string state;
    for (const std::string& uid : DownloadUIDs())
      state += LastLine(SendWords({"--timeout", "5", "TrES", "JSta", "----:magn=" + uid}).out) + " ";
    return state + "running " + LastLine(SendWords({"--timeout", "5", "TrES", "GQSt"}).out);
  }

  // The walk's queue anew: the queue stopped, every download removed (one by one: clearing
  // the list asks first) and the walk's download added again.
  void ResetQueue() {
    std::string out;
    Send("--timeout 10 TrES StoQ", out);
    for (const std::string& uid : DownloadUIDs()) Send("--timeout 10 TrES ARem ----:magn=" + uid, out);
    Send("--timeout 10 TrES AUrl '----:TEXT=http://127.0.0.1:" + std::to_string(nginx_.HttpPort()) +
             "/walk.bin'",
         out);
    WaitUntil(5s, [&] { return QueueState() == startQueue_; });
  }

  // The list given the keyboard as after an item was chosen (for a menu item: that menu
  // opened and shut), the row clicked, and a steady look; `menu` -1 for the toolbar.
  // `selection`: how long the row may take to show selected.
  Observation Focused(int menu, std::chrono::seconds selection = 10s) {
    if (menu >= 0 && OpenMenuBarMenu(menu)) CloseMenus();
    ActOnDisplay(x_.display(), {"click:" + Row(), "move:" + Neutral()});
    return Steady(selection);
  }

  bool OnlyTheRowDiffers(const Observation& now) const {
    if (!start_ || !start_->screen || !now.screen) return false;
    const int rowTop = main_->y + 132, rowBottom = main_->y + 152;
    const ScreenBox above{main_->x, main_->y, main_->width, rowTop - main_->y};
    const ScreenBox below{main_->x, rowBottom, main_->width, main_->y + main_->height - rowBottom};
    return ChangedPixelsButTheSourceRow(*start_->screen, *now.screen, above) +
               ChangedPixelsButTheSourceRow(*start_->screen, *now.screen, below) <=
           kVisibleChange;
  }

  // The source list draws its selected row in the colour of the window's state, active or
  // not; which window has the keyboard after another closed is a window manager's to say,
  // and the walk's display has none.
  int ChangedPixelsButTheSourceRow(const ScreenImage& a, const ScreenImage& b, const ScreenBox& box) const {
    const ScreenBox sourceRow{main_->x, main_->y + 102, 190, 18};
    return ChangedPixels(a, b, box) - ChangedPixels(a, b, Overlap(box, sourceRow));
  }
  static ScreenBox Overlap(const ScreenBox& a, const ScreenBox& b) {
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width),
              bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
  }

  bool LooksAsAtStart(const Observation& now) const {
    return start_ && now.windows == start_->windows && now.screen && start_->screen &&
           ChangedPixelsButTheSourceRow(*start_->screen, *now.screen, *main_) <= kVisibleChange;
  }

  // Back to the walk's start before the next item (see the top), steady; the look taken.
  // `again` chooses the last item once more: a switch (a view shown or hidden) switches
  // back.
  Observation BackToStart(int menu, std::function<void()> again = {}) {
    if (program_ && start_) {
      // Escape closes what the item opened (a window, a question that came late, a name
      // being typed in the list); a window it leaves open is left with the program.
      bool back = false;
      for (int i = 0; i < 3 && !back; ++i) {
        // A window shown without the keyboard (the display has no window manager to hand
        // it over) takes it from a click on its edge, as from a person's; a panel, which
        // Escape leaves open, closes with Ctrl+W, and the mini window goes back to the main
        // window by its key.
        // Its keys go once the click has given it the keyboard; keys that went to the main
        // window instead would close or switch it.
        std::vector<std::string> keys{"key:Escape"};
        if (i > 0) {
          if (const std::optional<TopWindow> shown = NewestWindow()) {
            const unsigned long id = std::stoul(shown->id, nullptr, 16);
            ActOnDisplay(x_.display(), {"click:" + At(shown->box.x + 3, shown->box.y + 3)});
            if (!WaitUntil(4s, [&] { return XHasKeyboard(x_.display(), id); }))
              keys.clear();
            else if (shown->name == "Mini Window")
              keys = {"key:Control_L+Shift_L+m"};
            else
              keys = {i == 1 ? "key:Escape" : "key:Control_L+w"};
          }
        }
        keys.push_back("move:" + Neutral());
        ActOnDisplay(x_.display(), keys);
        back = WaitUntil(i == 0 ? 1s : 4s, [&] { return Observe().windows == start_->windows; });
      }
      // A window that Escape does not close (a panel) is switched off by its item again,
      // while the main window is there to choose it from.
      const std::string mainSize = " " + std::to_string(main_->width) + "x";
      if (!back && again) {
        const auto shown = Observe().windows;
        if (std::any_of(shown.begin(), shown.end(), [&](const std::string& w) {
              return w.rfind("Truvane at ", 0) == 0 && w.find(mainSize) != std::string::npos;
            })) {
          again();
          back = WaitUntil(3s, [&] { return Observe().windows == start_->windows; });
          again = nullptr;
        }
      }
      if (!back) {
        std::printf("started afresh: %s\n", Difference(*start_, Observe()).c_str());
        Start();
        start_ = Focused(menu);
        return *start_;
      }
      const bool queueChanged = QueueState() != startQueue_;
      if (queueChanged) ResetQueue();
      Observation now = Focused(menu, 3s);
      if (LooksAsAtStart(now)) return now;
      // The download added again is the start's, but for the time it was added, which its
      // row shows: a difference in that row alone is the start again.
      if (queueChanged && now.windows == start_->windows && OnlyTheRowDiffers(now)) {
        start_ = now;
        return now;
      }
      // An edit of the list (a folder made) is undone; a switch is switched back. After a
      // download ran, what it left (a notice, its file, the queue's state) is more than
      // either brings back.
      for (const auto& undo : std::vector<std::function<void()>>{
               [&] {
                 if (WaitUntilItHasTheKeyboard(x_.display(), "Truvane", 4s))
                   ActOnDisplay(x_.display(), {"key:Control_L+z", "move:" + Neutral()});
               },
               again}) {
        if (!undo || queueChanged || now.windows != start_->windows) continue;
        undo();
        WaitUntil(10s, [&] { return !ShownMenu().has_value(); });
        WaitUntil(3s, [&] { return !Difference(now, Observe()).empty(); });
        if (QueueState() != startQueue_) ResetQueue();
        now = Focused(menu, 3s);
        if (LooksAsAtStart(now)) return now;
      }
      std::printf("started afresh: %s\n", Difference(*start_, now).c_str());
    } else if (program_) {
      start_ = Focused(menu);
      return *start_;
    }
    Start();
    start_ = Focused(menu);
    return *start_;
  }

  // The top-most shown window that was not there at the start; none when there is none.
  std::optional<TopWindow> NewestWindow() {
    std::optional<TopWindow> newest;
    for (const TopWindow& w : TopWindows(x_.display()))
      if (w.mapped && !w.popup && !w.name.empty() && !start_->windows.count(Described(w))) newest = w;
    return newest;
  }

  bool RowSelected() {
    const auto screen = GrabScreen(x_.display());
    return screen && ColourBandIn(*screen, {main_->x + 220, main_->y + 132, 800, 20}, kSelection, 400);
  }
  // The first row of the list, and the colour of a selected row in the focused list.
  std::string Row() const { return At(main_->x + 560, main_->y + 142); }
  static constexpr std::array<int, 3> kSelection{48, 140, 198};

  // Where the pointer rests: outside every window.
  std::string Neutral() const { return At(1275, 795); }

  Observation Observe() {
    Observation o;
    for (const TopWindow& w : TopWindows(x_.display()))
      if (w.mapped && !w.popup && !w.name.empty()) o.windows.insert(Described(w));
    const std::string home = testsupport::TempHome();
    o.files =
        Files({home + "/.config/Truvane", home + "/.local/share/Truvane", home + "/.local/state/Truvane",
               home + "/.local/share/Trash", home + "/Downloads", opened_});
    // The transfer log is written on its own clock (every 25 s), whatever an item did: its
    // writes are no item's effect.
    o.files.erase(LogFile());
    o.clipboard = XClipboardText(x_.display());
    o.screen = GrabScreen(x_.display());
    o.main = main_;
    return o;
  }

  // Until two looks a second apart agree (bounded): a start lists its server, saves its
  // queue and draws its rows for a while.
  void Settle() {
    Observation last = Observe();
    WaitUntil(30s, [&] {
      std::this_thread::sleep_for(1s);
      Observation now = Observe();
      const bool same = Difference(last, now).empty();
      last = std::move(now);
      return same;
    });
  }

  // The open menu: the top-most shown pop-up of some size; none when no menu is open.
  std::optional<TopWindow> ShownMenu() {
    std::optional<TopWindow> menu;
    for (const TopWindow& w : TopWindows(x_.display()))
      if (w.mapped && w.popup && w.box.width > 60 && w.box.height > 40) menu = w;
    return menu;
  }

  // Opens menu `index` of the menu bar: the first by a click on its title, the others by
  // Right from there, once the first is shown and with it the menus' hold on the keyboard.
  // The menus passed on the way open and close in turn; the one asked for is there once the
  // top-most pop-up is drawn with that menu's count of lines (each menu of the bar has a
  // count of its own).
  std::optional<TopWindow> OpenMenuBarMenu(int index) {
    if (!ActOnDisplay(x_.display(), {"click:" + At(main_->x + 10, main_->y + 8)})) return std::nullopt;
    if (!WaitUntil(10s, [&] { return ShownMenu().has_value(); })) return std::nullopt;
    std::vector<std::string> actions;
    for (int i = 0; i < index; ++i) actions.push_back("key:Right");
    if (!ActOnDisplay(x_.display(), actions)) return std::nullopt;
    std::optional<TopWindow> menu;
    WaitUntil(10s, [&] {
      menu = ShownMenu();
      if (!menu) return false;
      const auto image = GrabScreen(x_.display(), menu->id);
      return image && MenuLinesIn(*image).size() == kMenus[index].lines.size();
    });
    return menu;
  }

  // Escape until no menu is open (bounded), the pointer out of the way.
  void CloseMenus() {
    ActOnDisplay(x_.display(), {"key:Escape", "key:Escape", "move:" + Neutral()});
    WaitUntil(10s, [&] { return !ShownMenu().has_value(); });
  }

  // The line of the open menu the highlight is on; -1 for none.
  int HighlightedLine(const TopWindow& menu, std::vector<ScreenBox>* linesOut = nullptr) {
    const auto image = GrabScreen(x_.display(), menu.id);
    if (!image) return -1;
    if (linesOut) *linesOut = MenuLinesIn(*image);
    return HighlightedMenuLine(*image);
  }

  // How many Down presses reach each enabled line of menu `index`, up to line `last`.
  std::map<int, int> PressesToLines(int index, int last) {
    std::map<int, int> presses;
    auto menu = OpenMenuBarMenu(index);
    EXPECT_TRUE(menu) << "menu " << kMenus[index].title << " did not open";
    if (!menu) return presses;
    std::vector<ScreenBox> lines;
    HighlightedLine(*menu, &lines);
    KeepScreenOf(*menu, std::string("menu_walk_") + kMenus[index].title);
    EXPECT_EQ(lines.size(), kMenus[index].lines.size())
        << "the walk names the lines of " << kMenus[index].title;
    int line = HighlightedLine(*menu);
    for (int press = 0; press <= 2 * static_cast<int>(lines.size()) + 2; ++press) {
      if (press > 0) {
        // The highlight moves once the menu has taken the key: to another line, or from
        // none to the first (a grab while the menu repaints may show none: looked again).
        const int from = line;
        ActOnDisplay(x_.display(), {"key:Down"});
        WaitUntil(3s, [&] {
          line = HighlightedLine(*menu);
          return line >= 0 && line != from;
        });
      }
      if (line < 0) continue;
      if (presses.count(line)) break;  // round again
      presses[line] = press;
      if (line >= last) break;  // the lines further down are another part's
    }
    CloseMenus();
    return presses;
  }

  void KeepScreenOf(const TopWindow& window, const std::string& name) {
    const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR");
    if (!dir) return;
    if (auto image = GrabScreen(x_.display(), window.id))
      SaveScreenPng(*image, std::string(dir) + "/" + name + ".png");
  }

  // Waits (bounded) for something to change after an item was chosen; what changed. The
  // menu goes first (a pop-up shows black in a grab of the whole screen, which is no
  // change of the window).
  std::string EffectAfter(const Observation& before) {
    WaitUntil(10s, [&] { return !ShownMenu().has_value(); });
    std::string effect;
    WaitUntil(10s, [&] {
      effect = Difference(before, Observe());
      return !effect.empty();
    });
    return effect;
  }

  // Before an item is chosen: no menu open, the row drawn selected, and two looks in a row
  // that agree.
  Observation Steady(std::chrono::seconds selection = 10s) {
    WaitUntil(10s, [&] { return !ShownMenu().has_value(); });
    WaitUntil(selection, [&] { return RowSelected(); });
    Observation last = Observe();
    WaitUntil(10s, [&] {
      Observation now = Observe();
      const bool same = Difference(last, now).empty();
      last = std::move(now);
      return same;
    });
    return last;
  }

  void Chose(const std::string& what, const std::string& effect) {
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
      std::string name = "walk_" + what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      if (auto screen = GrabScreen(x_.display()))
        SaveScreenPng(*screen, std::string(dir) + "/" + name + ".png");
    }
    const auto now = Clock::now();
    const double took = std::chrono::duration<double>(now - lastChoice_).count();
    lastChoice_ = now;
    if (effect.empty())
      ADD_FAILURE() << what << " is enabled and did nothing";
    else
      std::printf("%s: %s(%.1f s)\n", what.c_str(), effect.c_str(), took);
  }
  Clock::time_point lastChoice_ = Clock::now();

  testservers::NginxServer nginx_;
  VirtualDisplay x_;
  std::string opened_, path_;
  std::optional<Program> program_;
  std::optional<ScreenBox> main_;
  // The look and the queue at the start, for telling whether the program is back there.
  std::optional<Observation> start_;
  std::string startQueue_;
};

// A menu's lines in parts of a few, each part a test of its own with a start of its own.
struct MenuPart {
  int menu = 0, first = 0, last = 0;  // lines first to last - 1
};
constexpr int kLinesAPart = 3;
std::vector<MenuPart> MenuParts() {
  std::vector<MenuPart> parts;
  for (int m = 0; m < static_cast<int>(std::size(kMenus)); ++m) {
    const int lines = static_cast<int>(kMenus[m].lines.size());
    for (int first = 0; first < lines; first += kLinesAPart)
      parts.push_back({m, first, std::min(lines, first + kLinesAPart)});
  }
  return parts;
}

class MenuWalk : public WalkFixture, public ::testing::WithParamInterface<MenuPart> {
 protected:
  // Opens the menu, presses Down `count` times and, once the highlight stands on `line`,
  // Return; false (the menu closed) when the highlight stands elsewhere.
  bool ChooseLine(int index, int line, int count) {
    auto menu = OpenMenuBarMenu(index);
    if (!menu) return false;
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back("key:Down");
    if (!ActOnDisplay(x_.display(), keys) || !WaitUntil(3s, [&] { return HighlightedLine(*menu) == line; })) {
      CloseMenus();
      return false;
    }
    return ActOnDisplay(x_.display(), {"key:Return", "move:" + Neutral()});
  }
  // The same line chosen again by where the highlight stands, not by a count of presses:
  // what the last item switched (a bar hidden, the row no longer under the pointer's click)
  // may have dimmed other lines of the menu since.
  bool ChooseLineAgain(int index, int line) {
    auto menu = OpenMenuBarMenu(index);
    if (!menu) return false;
    const int lines = static_cast<int>(kMenus[index].lines.size());
    for (int press = 0; press <= 2 * lines; ++press) {
      if (HighlightedLine(*menu) == line)
        return ActOnDisplay(x_.display(), {"key:Return", "move:" + Neutral()});
      const int from = HighlightedLine(*menu);
      ActOnDisplay(x_.display(), {"key:Down"});
      WaitUntil(3s, [&] {
        const int now = HighlightedLine(*menu);
        return now >= 0 && now != from;
      });
    }
    CloseMenus();
    return false;
  }
};

TEST_P(MenuWalk, EveryEnabledItemOfTheMenuDoesSomething) {
  const int index = GetParam().menu;
  Start();
  const std::map<int, int> presses = PressesToLines(index, GetParam().last - 1);
  EXPECT_FALSE(presses.empty()) << "no item of " << kMenus[index].title << " could be reached";
  int lastChosen = -1;  // the line chosen last
  for (const auto& [line, count] : presses) {
    if (kLeftOut.count({index, line}) || line < GetParam().first || line >= GetParam().last) continue;
    SCOPED_TRACE(LineName(index, line));
    std::function<void()> again;
    if (lastChosen >= 0) again = [&, last = lastChosen] { ChooseLineAgain(index, last); };
    Observation before = BackToStart(index, again);
    lastChosen = line;
    if (!ChooseLine(index, line, count)) {
      // Something of the start was not brought back (the highlight took another way).
      program_.reset();
      before = BackToStart(index);
      ASSERT_TRUE(ChooseLine(index, line, count)) << "the item could not be reached";
    }
    Chose(LineName(index, line), EffectAfter(before));
  }
}

INSTANTIATE_TEST_SUITE_P(MenuBar, MenuWalk, ::testing::ValuesIn(MenuParts()),
                         [](const ::testing::TestParamInfo<MenuPart>& info) {
                           return std::string(kMenus[info.param.menu].title) + "MenuLines" +
                                  std::to_string(info.param.first + 1) + "To" +
                                  std::to_string(info.param.last);
                         });

// The toolbar's buttons, found by their labels under the icons: black while enabled,
// grey while not.
// The buttons in parts, as the menus' lines: from the first to the last - 1.
class ToolbarWalk : public WalkFixture, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ToolbarWalk, EveryEnabledButtonDoesSomething) {
  Start();
  const auto screen = GrabScreen(x_.display());
  ASSERT_TRUE(screen);
  const std::vector<ToolbarLabel> buttons = ToolbarLabelsIn(*screen, *main_);
  KeepScreen(x_.display(), "toolbar_walk_start");
  std::string lastClick;
  ASSERT_GE(buttons.size(), 8u) << "the toolbar's labels were not found";
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ToolbarLabel& b = buttons[i];
    if (b.darkest > 90) continue;  // grey: disabled
    if (static_cast<int>(i) < GetParam().first || static_cast<int>(i) >= GetParam().second) continue;
    const std::string what =
        "toolbar button " + std::to_string(i + 1) + " at x " + std::to_string(b.left - main_->x);
    SCOPED_TRACE(what);
    const std::string click = "click:" + At((b.left + b.right) / 2, main_->y + 42);
    const Observation before = BackToStart(-1, [&, last = lastClick] {
      if (!last.empty()) ActOnDisplay(x_.display(), {last, "move:" + Neutral()});
    });
    lastClick = click;
    ASSERT_TRUE(ActOnDisplay(x_.display(), {click, "move:" + Neutral()}));
    Chose(what, EffectAfter(before));
  }
}

// Half the buttons a part.
INSTANTIATE_TEST_SUITE_P(Toolbar, ToolbarWalk, ::testing::Values(std::pair{0, 7}, std::pair{7, 18}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           return "Buttons" + std::to_string(info.param.first + 1) + "To" +
                                  std::to_string(info.param.second);
                         });

}  // namespace
