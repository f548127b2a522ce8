// Where the program's windows open, as the window manager puts them on a real X display:
// Add Download, Edit Download, Add Files from URL and the mini window open where they were
// when they closed - opened and closed again and again, moved by its title bar, and after
// the program quits and starts again - and always wholly on the screen, also when its saved
// place lies partly below the screen's bottom edge. Under openbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/values/value.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/menu_bar.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1024, kScreenHeight = 768;
// How often each window is opened in a row: a window that crept even a pixel an opening
// would have moved by this many.
constexpr int kOpenings = 15;
// The middle of the main list's first row, below the menu bar, the toolbar, the filter bar
// and the column titles, from the top of the main window.
constexpr int kFirstRowY = 144;

// One window of the table: its title, the preference its place is saved under, and how a
// person opens it from the main window and closes it.
struct PlacedWindow {
  const char* name;
  const char* title;
  const char* frameKey;
  // The keys that open it; none: File > Add Files from URL... from the menu bar (the item has
  // no key).
  std::vector<std::string> openKeys;
  std::string closeKey;
};

const PlacedWindow kWindows[] = {
    {"AddDownload", "Add Download", "Add DL WindowFrame", {"key:Control_L+n"}, "key:Escape"},
    // Home selects the list's top row, the one download.
    {"EditDownload",
     "Edit Download: kept.bin",
     "Edit DL WindowFrame",
     {"key:Home", "key:Control_L+e"},
     "key:Escape"},
    {"AddFilesFromURL", "Add Files from URL", "caddfiles", {}, "key:Escape"},
    // The main window hides while it shows; its key, pressed in it, closes it again.
    {"MiniWindow", "Mini Window", "miniWindow", {"key:Control_L+Shift_L+m"}, "key:Control_L+Shift_L+m"},
};

// Named in a failure's message by its title, not by its bytes.
void PrintTo(const PlacedWindow& window, std::ostream* out) {
  *out << window.title;
}

struct WindowManager {
  const char* name;
  std::vector<std::string> argv;
};

void PrintTo(const WindowManager& manager, std::ostream* out) {
  *out << manager.name;
}

const WindowManager kWindowManagers[] = {
    {"openbox", {"openbox"}},
};

std::string Text(const XWindowInfo& w) {
  std::ostringstream out;
  out << w.width << "x" << w.height << "+" << w.x << "+" << w.y;
  return out.str();
}

class WindowPlacesProcess : public ::testing::TestWithParam<std::tuple<WindowManager, PlacedWindow>> {
 protected:
  const WindowManager& Manager() const { return std::get<0>(GetParam()); }
  const PlacedWindow& Window() const { return std::get<1>(GetParam()); }
  const std::string& Display() const { return x_.display(); }

  ::testing::AssertionResult Start() {
    program_.emplace(
        std::vector<std::pair<std::string, std::string>>{{"DISPLAY", Display()}, {"QT_QPA_PLATFORM", "xcb"}});
    if (!program_->WaitUntilAnswering(30s))
      return ::testing::AssertionFailure() << ReadIfExists(program_->StandardErrorFile());
    if (!MainWindowShown())
      return ::testing::AssertionFailure() << "no main window\n" << WindowTree(Display());
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Quit() {
    const bool clean = program_->Quit(30s);
    const std::string said = ReadIfExists(program_->StandardErrorFile());
    program_.reset();
    if (!clean) return ::testing::AssertionFailure() << "the program did not quit cleanly\n" << said;
    return ::testing::AssertionSuccess();
  }

  bool MainWindowShown() {
    return WaitUntil(20s, [&] { return (main_ = FindWindowBox(Display(), "Truvane")).has_value(); });
  }
  bool MainWindowTakesTheKeys() { return MainWindowShown() && MainWindowTakesTheKeyboard(Display()); }

  // Opens the window as a person would; the window once it shows and has the keyboard.
  std::optional<XWindowInfo> Open() {
    for (int tries = 0; tries < 3; ++tries) {
      if (!MainWindowTakesTheKeys()) return std::nullopt;
      std::vector<std::string> keys = Window().openKeys;
      if (keys.empty()) {
        // File, then the item below New Download..., which is enabled with the main window
        // in front.
        // The window manager may still move a window it has just framed, so a click where
        // the bar was can open its own menu instead: closed, and the bar looked for again.
        if (!OpenMenuBarMenu(Display(), *main_, 1)) {
          CloseMenus(Display());
          continue;
        }
        keys = {"key:Down", "key:Return"};
      }
      if (!ActOnDisplay(Display(), keys)) return std::nullopt;
      if (WaitUntil(10s, [&] { return FindWindowBox(Display(), Window().title).has_value(); })) break;
      ActOnDisplay(Display(), {"key:Escape", "key:Escape"});
    }
    if (!WaitUntilItHasTheKeyboard(Display(), Window().title, 20s)) return std::nullopt;
    return XWindowNamed(Display(), Window().title);
  }

  // Closes it as a person would, once it has the keyboard.
  bool Close(const XWindowInfo&) {
    if (!WaitUntilItHasTheKeyboard(Display(), Window().title)) return false;
    if (!ActOnDisplay(Display(), {Window().closeKey})) return false;
    return WaitUntil(15s, [&] { return !FindWindowBox(Display(), Window().title).has_value(); });
  }

  // Opens and closes it `times` times; where it stood each time ("" when it did not open).
  std::vector<std::string> OpenAndClose(int times) {
    std::vector<std::string> places;
    for (int i = 0; i < times; ++i) {
      const std::optional<XWindowInfo> shown = Open();
      if (!shown) {
        ADD_FAILURE() << Window().title << " did not open (opening " << i + 1 << ")\n"
                      << WindowTree(Display());
        places.emplace_back();
        return places;
      }
      places.push_back(Text(*shown));
      if (!Close(*shown)) {
        ADD_FAILURE() << Window().title << " did not close\n" << WindowTree(Display());
        return places;
      }
    }
    return places;
  }

  // A restarted program shows the kept download unselected, the keyboard in the source
  // list: for Edit Download its row is chosen with the pointer, which gives the list the
  // keyboard for Home as well.
  bool SelectTheKeptDownload() {
    if (std::string(Window().name) != "EditDownload") return true;
    return MainWindowShown() &&
           ActOnDisplay(Display(), {"click:" + std::to_string(main_->x + main_->width * 3 / 5) + "," +
                                    std::to_string(main_->y + kFirstRowY)});
  }

  // The download that Edit Download edits, queued without starting.
  static bool AddTheEditedDownload() {
    std::string out;
    return Send("--timeout 10 TrES AUrl '----:TEXT=http://127.0.0.1:9/kept.bin' Stqu:bool=false", out) == 0;
  }

  VirtualDisplay x_{std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"};
  std::optional<Program> program_;
  std::optional<ScreenBox> main_;
};

TEST_P(WindowPlacesProcess, AWindowOpensWhereItClosedAndWhollyOnTheScreen) {
  WritePreferences({{"Start On Launch", false}});
  ASSERT_FALSE(Display().empty()) << "Xvfb did not start";
  testsupport::DesktopProgram wm(Display(), Manager().argv);
  ASSERT_TRUE(testsupport::WaitForWindowManager(Display())) << Manager().name << " did not start";
  ASSERT_TRUE(Start());
  if (std::string(Window().name) == "EditDownload") {
    ASSERT_TRUE(AddTheEditedDownload());
  }

  // Opened and closed again and again, it stays where it first opened.
  std::vector<std::string> places = OpenAndClose(kOpenings);
  ASSERT_EQ(places.size(), std::size_t(kOpenings));
  for (const std::string& place : places)
    EXPECT_EQ(place, places.front()) << ::testing::PrintToString(places);

  // Moved by its title bar, it opens where it was put.
  std::optional<XWindowInfo> shown = Open();
  ASSERT_TRUE(shown) << WindowTree(Display());
  const std::optional<XWindowInfo> frame = XFrameAround(Display(), *shown);
  ASSERT_TRUE(frame && frame->y < shown->y) << "no title bar above " << Text(*shown);
  const int titleY = (frame->y + shown->y) / 2, grabX = shown->x + 40;
  const int dx = 37, dy = 53;
  ASSERT_TRUE(
      ActOnDisplay(Display(), {"press:" + std::to_string(grabX) + "," + std::to_string(titleY),
                               "move:" + std::to_string(grabX + 10) + "," + std::to_string(titleY + 10),
                               "move:" + std::to_string(grabX + dx) + "," + std::to_string(titleY + dy),
                               "release:" + std::to_string(grabX + dx) + "," + std::to_string(titleY + dy)}));
  std::optional<XWindowInfo> moved;
  ASSERT_TRUE(WaitUntil(10s,
                        [&] {
                          moved = XWindowNamed(Display(), Window().title);
                          return moved && moved->x == shown->x + dx && moved->y == shown->y + dy;
                        }))
      << "dragged from " << Text(*shown) << " to " << (moved ? Text(*moved) : "nowhere");
  ASSERT_TRUE(Close(*moved));
  places = OpenAndClose(2);
  ASSERT_EQ(places.size(), 2u);
  for (const std::string& place : places) EXPECT_EQ(place, Text(*moved));

  // After a restart, where it was when the program quit, opening after opening. The kept
  // download is in the list again, to be selected for Edit Download.
  ASSERT_TRUE(Quit());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(SelectTheKeptDownload());
  places = OpenAndClose(kOpenings);
  ASSERT_EQ(places.size(), std::size_t(kOpenings));
  for (const std::string& place : places) EXPECT_EQ(place, Text(*moved)) << ::testing::PrintToString(places);
  ASSERT_TRUE(Quit());

  // Saved partly below the screen (a larger screen's place): it opens wholly on this one.
  values::Value prefs = ReadPreferences();
  ASSERT_TRUE(prefs.IsDictionary());
  values::Dictionary edited = *prefs.AsDictionary();
  values::Dictionary below;
  below["left"] = values::Value(kScreenWidth - 200);
  below["top"] = values::Value(kScreenHeight - 60);
  below["right"] = values::Value(kScreenWidth - 200 + moved->width);
  below["bottom"] = values::Value(kScreenHeight - 60 + moved->height);
  edited[Window().frameKey] = values::Value(std::move(below));
  WritePreferences(edited);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(SelectTheKeptDownload());
  shown = Open();
  ASSERT_TRUE(shown) << WindowTree(Display());
  std::optional<XWindowInfo> whole;
  EXPECT_TRUE(WaitUntil(10s,
                        [&] {
                          const auto client = XWindowNamed(Display(), Window().title);
                          whole = client ? XFrameAround(Display(), *client) : std::nullopt;
                          return whole && whole->x >= 0 && whole->y >= 0 &&
                                 whole->x + whole->width <= kScreenWidth &&
                                 whole->y + whole->height <= kScreenHeight;
                        }))
      << "framed at " << (whole ? Text(*whole) : "nowhere") << " on a " << kScreenWidth << "x"
      << kScreenHeight << " screen";
  KeepWindow(Display(), Window().title, std::string("window_places_") + Manager().name + "_" + Window().name);
  if (const auto client = XWindowNamed(Display(), Window().title)) {
    ASSERT_TRUE(Close(*client));
  }
  EXPECT_TRUE(Quit());
  WritePreferences({});
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowPlacesProcess,
                         ::testing::Combine(::testing::ValuesIn(kWindowManagers),
                                            ::testing::ValuesIn(kWindows)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
