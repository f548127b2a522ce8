// A click on a row of the main list selects that row alone, wherever in the row it lands,
// in the real program on a real X display: after Ctrl+A or a shift-click has selected
// several rows, a click on one selected row's Name (where a click on the one row selected
// would begin its edit) or on its Status narrows the selection to it. The selection is read
// off the screen: the pixel rows of the list drawn in the selection's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/list_on_screen.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The source list's width: the main list starts right of it.
constexpr int kSourceListWidth = 190;
constexpr int kRows = 4;

std::optional<Header> MainListHeader(const ScreenImage& image, const ScreenBox& main) {
  return FindHeader(image, main.x + kSourceListWidth - 4, main.x + main.width - 2, main.y + 40, main.y + 260);
}

// The pixel rows of the list drawn selected, top to bottom: most of the list's right part
// (past the names, whose letters are drawn over the colour) in the selection's blue.
std::vector<int> SelectedPixelRows(const ScreenImage& image, const ScreenBox& main, const Header& header) {
  std::vector<int> rows;
  const int left = main.x + main.width / 2, right = std::min(main.x + main.width - 30, image.width);
  for (int y = header.bottom + 1; y < std::min(main.y + main.height - 40, image.height); ++y) {
    int blue = 0;
    for (int x = left; x < right; ++x) {
      const auto& p = Pixel(image, x, y);
      if (p[2] > 150 && p[0] < 110 && p[2] - p[0] > 80) ++blue;
    }
    if (blue > (right - left) / 2) rows.push_back(y);
  }
  return rows;
}

std::string At(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}

struct Case {
  const char* name;
  const char* selectAll;  // "ctrl-a" or "shift-click"
  int column;             // the header's divider left of the column clicked: 4 Name, 5 Status
};

class RowClickSelectionProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
    WritePreferences({{"Start On Launch", false}});
  }
  void TearDown() override {
    WritePreferences({});
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
  }
};

TEST_F(RowClickSelectionProcess, AClickOnARowOfASelectionSelectsThatRowAlone) {
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::string& display = x.display();
  const ScreenBox main = *x.main();
  // Queued downloads that nothing starts (the queue does not run).
  for (int i = 1; i <= kRows; ++i) {
    std::string out;
    ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=http://127.0.0.1:9/selected-" + std::to_string(i) +
                       ".bin' Stqu:bool=false",
                   out),
              0)
        << out;
  }
  std::optional<ScreenImage> screen;
  std::optional<Header> header;
  std::vector<ScreenBox> names;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    screen = SettledIn(display, main);
    if (!screen || !(header = MainListHeader(*screen, main)) || header->dividers.size() < 7) return false;
    names = TextLinesIn(*screen, {header->dividers[4] + 1, header->bottom + 2,
                                  header->dividers[5] - header->dividers[4] - 1, main.height / 2});
    return names.size() >= static_cast<std::size_t>(kRows);
  })) << "the rows did not show";
  const auto& div = header->dividers;
  // Without a window manager nothing but the program hands the keyboard on: Ctrl+A goes
  // only once the main window has it.
  ASSERT_TRUE(MainWindowTakesTheKeyboard(display)) << WindowTree(display);

  // The last row, by a click on its Status beside its name: its band gives the rows' height
  // and places. Not the first row: every case begins with a click on that one, and two
  // clicks at one place in quick succession are a double-click, which opens the download's
  // Edit window over the list (and then Ctrl+A selects its text).
  const int statusX = (div[5] + div[6]) / 2;
  std::vector<int> selected;
  const auto readSelection = [&] {
    const std::optional<ScreenImage> now = GrabScreen(display);
    selected = now ? SelectedPixelRows(*now, main, *header) : std::vector<int>{};
    return selected.size();
  };
  const int lastNameY = names[kRows - 1].y + names[kRows - 1].height / 2;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    ActOnDisplay(display, {"click:" + At(statusX, lastNameY)});
    return WaitUntil(3s, [&] { return readSelection() > 0; });
  })) << "a click selected no row";
  const int rowHeight = static_cast<int>(selected.size());
  const int firstTop = selected.front() - rowHeight * (kRows - 1);
  ASSERT_GE(rowHeight, 12);
  ASSERT_TRUE(selected.front() <= lastNameY && lastNameY <= selected.back()) << selected.front();
  ASSERT_GT(firstTop, header->bottom) << "the first row starts under the header";
  const auto rowMiddle = [&](int row) { return firstTop + rowHeight * row + rowHeight / 2; };

  const Case cases[] = {
      {"Ctrl+A, then a click on a name", "ctrl-a", 4},
      {"Ctrl+A, then a click on a status", "ctrl-a", 5},
      {"a shift-click, then a click on a name", "shift-click", 4},
      {"a shift-click, then a click on a status", "shift-click", 5},
  };
  int row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row selected, given again while the screen does not show it taken.
    const auto selectTogether = [&] {
      if (std::string(c.selectAll) == "ctrl-a")
        ActOnDisplay(display, {"click:" + At(statusX, rowMiddle(0)), "key:Control_L+a"});
      else
        ActOnDisplay(display, {"click:" + At(statusX, rowMiddle(0)), "hold:Shift_L",
                               "click:" + At(statusX, rowMiddle(kRows - 1)), "letgo:Shift_L"});
      return WaitUntil(3s, [&] { return readSelection() >= static_cast<std::size_t>(rowHeight * 2); });
    };
    ASSERT_TRUE(WaitUntil(30s, selectTogether))
        << "the rows were not selected together: " << selected.size() << " pixel rows selected\n"
        << WindowTree(display);
    // One click on a row in the middle, in the column of the case.
    const auto column = static_cast<std::size_t>(c.column);
    const int x0 = c.column == 4 ? div[4] + 30 : (div[column] + div[column + 1]) / 2;
    ASSERT_TRUE(ActOnDisplay(display, {"click:" + At(x0, rowMiddle(row))}));
    const bool alone = WaitUntil(10s, [&] {
      return readSelection() <= static_cast<std::size_t>(rowHeight + 2) && !selected.empty() &&
             selected.front() >= rowMiddle(row) - rowHeight && selected.back() <= rowMiddle(row) + rowHeight;
    });
    KeepScreen(display, std::string("row_click_selection_") + c.selectAll + "_" + std::to_string(c.column));
    EXPECT_TRUE(alone) << "the click left " << selected.size() << " pixel rows selected, a row is "
                       << rowHeight;
    // An edit begun by the click would hold the keys: Escape ends it.
    ActOnDisplay(display, {"key:Escape"});
    row = row == 1 ? 2 : 1;
  }
  EXPECT_TRUE(x.program().Quit(30s)) << ReadIfExists(x.program().StandardErrorFile());
}

}  // namespace
