// What the real program draws on an X display follows what a person set or changed, read
// from the screen: a log window's button shows its whole title at the desktop's font, the
// View menu's show/hide items say what choosing them does after a switch of interface, and
// the main list's rows follow "Text of the lists" as the source list's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/theme/font.h"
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

const std::array<int, 3>& At(const ScreenImage& image, int x, int y) {
  return image
      .rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
}

// The leftmost and rightmost columns of dark ink (text) in a band of a grab; none without.
std::optional<std::pair<int, int>> InkColumns(const ScreenImage& image, int left, int top, int right,
                                              int bottom) {
  std::optional<std::pair<int, int>> ink;
  for (int x = left; x < std::min(right, image.width); ++x)
    for (int y = top; y < std::min(bottom, image.height); ++y)
      if (Luminance(At(image, x, y)) < 110) {
        if (!ink) ink = {x, x};
        ink->second = x;
        break;
      }
  return ink;
}

// How wide `text` is in the small system font as a program of this desktop draws it: the
// test measures on the program's own display, with its fonts and its resolution.
int SmallSystemTextWidth(const std::string& display, const std::string& text) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  toolbox::Application::Shared();
  return static_cast<int>(
      toolbox::MeasureText(text, toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)).width);
}

// The log windows' button, at the left of the placard above the log, draws its whole title:
// its ink is as wide as the title is in the button's font (a clipped title loses letters at
// both ends).
void ExpectWholeButtonTitle(const std::string& display, const std::string& window, int titleWidth) {
  SCOPED_TRACE(window);
  const std::string id = FindWindowId(display, window);
  ASSERT_FALSE(id.empty()) << WindowTree(display);
  std::optional<std::pair<int, int>> ink;
  ASSERT_TRUE(WaitUntil(10s, [&] {
    const auto image = GrabScreen(display, id);
    return image && (ink = InkColumns(*image, 4, 6, 420, 23)).has_value();
  })) << "the button's title is not drawn";
  KeepWindow(display, window, "window_layout_button");
  EXPECT_GE(ink->second - ink->first + 1, titleWidth - 3)
      << "ink from " << ink->first << " to " << ink->second << ", the title needs " << titleWidth;
}

TEST(WindowLayoutProcess, TheLogWindowsButtonShowsItsWholeTitle) {
  const std::string local = testsupport::MakeTempDir("uploaded") + "/sent-report.pdf";
  testsupport::WriteFile(local, "report");
  upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:2121", "someone", "/incoming");
  item.bytes = 6;
  item.stateValue = upload::kUploadFinished;
  item.log = {{"Uploading sent-report.pdf\r", upload::LogStyle::kBold}};
  ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item)}}, false));
  WritePreferences({{"start ul on launch", values::Value(false)}, {"Start On Launch", values::Value(false)}});

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const int titleWidth = SmallSystemTextWidth(x.display(), "Email Log to Support");
  ASSERT_GT(titleWidth, 60);
  ASSERT_TRUE(OnFirstUpload(x.display(), *x.main(), "Control_L+l", "sent-report.pdf"));
  ExpectWholeButtonTitle(x.display(), "sent-report.pdf", titleWidth);
  EXPECT_TRUE(x.program().Quit(30s)) << ReadIfExists(x.program().StandardErrorFile());
  WritePreferences({});
}

// The open pop-up menu: the top-most shown pop-up of some size.
std::optional<XWindowInfo> ShownMenu(const std::string& display) {
  std::optional<XWindowInfo> menu;
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.popup && w.width > 60 && w.height > 40) menu = w;
  return menu;
}

// Opens the main window's bar at its first menu with a click and goes Right four times, to
// View: the keys go once that first menu is shown, and with it the menus' hold on the
// keyboard. The first menu's window, or none when it did not show.
std::optional<XWindowInfo> ToViewMenu(const std::string& display, const ScreenBox& main) {
  ActOnDisplay(display, {"key:Escape", "key:Escape"});
  if (!WaitUntil(5s, [&] { return !ShownMenu(display).has_value(); })) return std::nullopt;
  ActOnDisplay(display, {"click:" + std::to_string(main.x + 10) + "," + std::to_string(main.y + 8)});
  std::optional<XWindowInfo> first;
  if (!WaitUntil(5s, [&] { return (first = ShownMenu(display)).has_value(); })) return std::nullopt;
  if (!ActOnDisplay(display, {"key:Right", "key:Right", "key:Right", "key:Right"})) return std::nullopt;
  return first;
}

// The View menu of the main window's bar (the fifth), open and drawn with `lines` lines.
std::optional<XWindowInfo> OpenViewMenu(const std::string& display, const ScreenBox& main,
                                        std::size_t lines) {
  std::optional<XWindowInfo> menu;
  const bool open = WaitUntil(30s, [&] {
    if (!ToViewMenu(display, main)) return false;
    return WaitUntil(5s, [&] {
      menu = ShownMenu(display);
      if (!menu) return false;
      const auto image = XGrab(display, menu->id);
      return image && MenuLinesIn(*image).size() == lines;
    });
  });
  return open ? menu : std::nullopt;
}

// How wide the title of line `line` of the open menu is drawn: its first run of ink, from
// the left (a key equivalent at the right stands apart by a wide gap).
int MenuTitleWidth(const std::string& display, const XWindowInfo& menu, std::size_t line) {
  const auto image = XGrab(display, menu.id);
  if (!image) return -1;
  const std::vector<ScreenBox> lines = MenuLinesIn(*image);
  if (line >= lines.size()) return -1;
  const ScreenBox& box = lines[line];
  const int background = Luminance(At(*image, 2, box.y + box.height / 2));
  int first = -1, last = -1;
  for (int x = 4; x < image->width - 4; ++x) {
    bool ink = false;
    for (int y = box.y; y < box.y + box.height && !ink; ++y)
      ink = std::abs(background - Luminance(At(*image, x, y))) > 60;
    if (!ink) {
      if (first >= 0 && x - last > 14) break;
      continue;
    }
    if (first < 0) first = x;
    last = x;
  }
  return first < 0 ? -1 : last - first + 1;
}

// Chooses line `line` of the open menu with a click on it, until the menu has closed.
bool ChooseMenuLine(const std::string& display, const XWindowInfo& menu, std::size_t line) {
  const auto image = XGrab(display, menu.id);
  if (!image) return false;
  const std::vector<ScreenBox> lines = MenuLinesIn(*image);
  if (line >= lines.size()) return false;
  const ScreenBox& box = lines[line];
  return ActOnDisplay(display, {"click:" + std::to_string(menu.x + 40) + "," +
                                std::to_string(menu.y + box.y + box.height / 2)}) &&
         WaitUntil(10s, [&] { return !ShownMenu(display).has_value(); });
}

// The View menu's show/hide items say what choosing them does, also after the window was
// switched to the Simple interface and back, which makes the menu bar anew: hidden panes
// read "Show ...", drawn as wide as they were drawn when the pane was just hidden.
TEST(WindowLayoutProcess, TheViewMenusShowHideItemsFollowTheLayoutAcrossInterfaces) {
  WritePreferences({{"Start On Launch", values::Value(false)}});
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::string& display = x.display();
  // Mini Window, Inspector, Transfer Information, Sources, Filter Bar, the interface.
  constexpr std::size_t kLines = 6, kSources = 3, kFilterBar = 4, kInterface = 5;
  struct Titles {
    int sources = -1, filterBar = -1;
  };
  const auto read = [&](std::size_t lines) {
    Titles t;
    if (auto menu = OpenViewMenu(display, *x.main(), lines)) {
      t = {MenuTitleWidth(display, *menu, kSources), MenuTitleWidth(display, *menu, kFilterBar)};
      ActOnDisplay(display, {"key:Escape"});
      WaitUntil(10s, [&] { return !ShownMenu(display).has_value(); });
    }
    return t;
  };
  const auto choose = [&](std::size_t lines, std::size_t line) {
    auto menu = OpenViewMenu(display, *x.main(), lines);
    return menu && ChooseMenuLine(display, *menu, line);
  };

  const Titles hide = read(kLines);
  ASSERT_GT(hide.sources, 20);
  ASSERT_GT(hide.filterBar, 20);
  ASSERT_TRUE(choose(kLines, kSources));
  ASSERT_TRUE(choose(kLines, kFilterBar));
  const Titles show = read(kLines);
  // Choosing an item retitles it: "Show" is drawn narrower or wider than "Hide".
  ASSERT_NE(show.sources, hide.sources);
  ASSERT_NE(show.filterBar, hide.filterBar);

  // To the Simple interface and back, by the menu's last line.
  std::optional<XWindowInfo> menu = OpenViewMenu(display, *x.main(), kLines);
  ASSERT_TRUE(menu && ChooseMenuLine(display, *menu, kInterface));
  std::optional<XWindowInfo> simple;
  // The View menu is another menu than the first, the same in two reads in a row: the keys
  // pass the menus between on their way.
  ASSERT_TRUE(WaitUntil(30s, [&] {
    const std::optional<XWindowInfo> first = ToViewMenu(display, *x.main());
    if (!first) return false;
    std::optional<XWindowInfo> previous;
    return WaitUntil(5s, [&] {
      previous = std::exchange(simple, ShownMenu(display));
      return simple && previous && simple->id != first->id && simple->id == previous->id;
    });
  }));
  const auto simpleImage = XGrab(display, simple->id);
  ASSERT_TRUE(simpleImage);
  const std::size_t simpleLines = MenuLinesIn(*simpleImage).size();
  ASSERT_GT(simpleLines, 0U);
  ASSERT_TRUE(ChooseMenuLine(display, *simple, simpleLines - 1));

  const Titles after = read(kLines);
  KeepScreen(display, "window_layout_view_menu");
  EXPECT_EQ(after.sources, show.sources) << "\"Hide\" is drawn " << hide.sources;
  EXPECT_EQ(after.filterBar, show.filterBar) << "\"Hide\" is drawn " << hide.filterBar;
  EXPECT_TRUE(x.program().Quit(30s)) << ReadIfExists(x.program().StandardErrorFile());
  WritePreferences({});
}

// The tops of the lines of text in a box of the screen.
std::vector<int> LineTops(const std::string& display, const ScreenBox& box) {
  std::vector<int> tops;
  if (const auto image = GrabScreen(display))
    for (const ScreenBox& line : TextLinesIn(*image, box)) tops.push_back(line.y);
  return tops;
}

// The least distance between two lines that follow each other; 0 with fewer than two.
int RowPitch(const std::vector<int>& tops) {
  int least = 0;
  for (std::size_t i = 1; i < tops.size(); ++i)
    if (least == 0 || tops[i] - tops[i - 1] < least) least = tops[i] - tops[i - 1];
  return least;
}

struct ListPitches {
  int sources = 0, rows = 0;
};

// The program started with "Text of the lists" at `fontSize` and three finished uploads:
// the distance between the source list's rows and between My Uploads' rows. `uploadsLine`:
// which of the source list's lines is My Uploads (the default size finds it at its place).
ListPitches PitchesAt(int fontSize, int& uploadsLine) {
  std::vector<std::pair<std::string, values::Value>> records;
  for (const char* name : {"first-report.pdf", "second-report.pdf", "third-report.pdf"}) {
    const std::string local = testsupport::MakeTempDir("uploaded") + "/" + name;
    testsupport::WriteFile(local, "report");
    upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:2121", "someone", "/incoming");
    item.bytes = 6;
    item.stateValue = upload::kUploadFinished;
    records.emplace_back(item.uidString(), StoredUploadRecord(item));
  }
  EXPECT_TRUE(WriteStoredUploads(records, false));
  WritePreferences({{"start ul on launch", values::Value(false)},
                    {"Start On Launch", values::Value(false)},
                    {"fontSize", values::Value(fontSize)}});
  ListPitches pitches;
  ProgramOnDisplay x;
  EXPECT_TRUE(x.Started());
  if (!x.main()) return pitches;
  const ScreenBox& main = *x.main();
  const std::string& display = x.display();
  const ScreenBox sourceList{main.x + 20, main.y + 60, 120, main.height - 120};
  // The source list's lines once two looks a moment apart agree: a list still being drawn
  // shows some of its lines, and a line counted there is another one.
  std::vector<int> sources;
  const auto settled = [&] {
    const std::vector<int> first = LineTops(display, sourceList);
    std::this_thread::sleep_for(300ms);
    sources = LineTops(display, sourceList);
    return sources.size() >= 4 && sources == first;
  };
  WaitUntil(20s, settled);
  pitches.sources = RowPitch(sources);
  if (uploadsLine < 0)
    for (std::size_t i = 0; i < sources.size(); ++i)
      if (sources[i] <= main.y + kMyUploadsY && main.y + kMyUploadsY < sources[i] + pitches.sources)
        uploadsLine = static_cast<int>(i);
  EXPECT_GE(uploadsLine, 0);
  if (uploadsLine < 0 || static_cast<std::size_t>(uploadsLine) >= sources.size()) return pitches;
  const ScreenBox rows{main.x + kMyUploadsX + 130, sources[static_cast<std::size_t>(uploadsLine)] - 30,
                       main.width - kMyUploadsX - 160, 200};
  std::vector<int> tops;
  EXPECT_TRUE(WaitUntil(60s, [&] {
    if (!settled() || static_cast<std::size_t>(uploadsLine) >= sources.size()) return false;
    ActOnDisplay(display, {"click:" + std::to_string(main.x + kMyUploadsX) + "," +
                           std::to_string(sources[static_cast<std::size_t>(uploadsLine)] + 4)});
    return WaitUntil(8s, [&] { return (tops = LineTops(display, rows)).size() >= 3; });
  })) << "My Uploads did not show its rows";
  KeepScreen(display, "window_layout_rows_" + std::to_string(fontSize));
  if (tops.size() < 3) return pitches;
  // The three uploads are the box's lowest lines: above them the header's titles and the
  // filter bar cut by the box's edge are no rows.
  pitches.rows = RowPitch({tops.end() - 3, tops.end()});
  EXPECT_TRUE(x.program().Quit(30s)) << ReadIfExists(x.program().StandardErrorFile());
  WritePreferences({});
  return pitches;
}

// "Text of the lists" sizes the main list's rows as it sizes the source list's: the larger
// text makes both lists' rows taller.
TEST(WindowLayoutProcess, TheMainListsRowsFollowTheTextOfTheLists) {
  int uploadsLine = -1;
  const ListPitches small = PitchesAt(2, uploadsLine);
  const ListPitches large = PitchesAt(1, uploadsLine);
  ASSERT_GT(small.sources, 0);
  ASSERT_GT(small.rows, 0);
  ASSERT_GT(large.sources, small.sources) << "the source list keeps its rows";
  EXPECT_GT(large.rows, small.rows) << "the source list's rows went from " << small.sources << " to "
                                    << large.sources;
}

}  // namespace
