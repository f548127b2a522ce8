// The main list's leading columns in the real program on a real X display, in a main
// window of 620 px with a thousand queued downloads: the actions, priority, check box and
// queue position columns are as wide as what their cells draw, and no wider, so that Name
// keeps the rest; the position column grows when the queue's length takes another digit.
//
// Everything is read off the screen: the columns' edges are the header's dividers, and what
// a column's cells draw is the ink (grey to black pixels) between them. The screens are kept
// under TRUVANE_SCREENSHOT_DIR for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
// What a cell may keep around what it draws: the list's margins (a few pixels a side) and
// a glyph's side bearings.
constexpr int kIconMargins = 10;
constexpr int kBoxMargins = 8;
constexpr int kTextMargins = 10;

// The main list's header, right of the source list.
std::optional<Header> MainListHeader(const ScreenImage& image, const ScreenBox& main) {
  return FindHeader(image, main.x + kSourceListWidth - 4, main.x + main.width - 2, main.y + 40, main.y + 260);
}

bool AddQueued(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i)
    text += "http://127.0.0.1:9/release-archive-" + std::to_string(i) + ".tar.gz\n";
  return SendWords({"--timeout", "60", "serv", "perf", "----:TEXT=addurl", "TEXT:utf8=" + text}).status == 0;
}

int QueuedCount() {
  const std::string listed = SendWords({"--timeout", "10", "TrES", "LQue"}).out;
  return static_cast<int>(std::count(listed.begin(), listed.end(), '\n'));
}

TEST(LeadingColumnsProcess, FixedColumnsTakeWhatTheirCellsDrawAndThePlaceGrowsWithTheQueue) {
  WritePreferences({{"Start On Launch", false}, {"main window settings", MainWindowFrame(620)}});
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::string& display = x.display();
  const ScreenBox main = *x.main();
  ASSERT_LE(main.width, 660) << "the window kept its saved width";

  ASSERT_TRUE(AddQueued(1, 999));
  ASSERT_TRUE(WaitUntil(60s, [] { return QueuedCount() >= 999; })) << QueuedCount();
  // The last rows shown, with the widest places: a click on a row's name, then End.
  std::optional<ScreenImage> screen = SettledIn(display, main);
  ASSERT_TRUE(screen);
  std::optional<Header> header = MainListHeader(*screen, main);
  ASSERT_TRUE(header) << "no column header found";
  // The list's left edge and the right edges of the actions, "!", position, check box and
  // Name columns, at least.
  ASSERT_GE(header->dividers.size(), 6u) << Described(*header);
  const auto& div = header->dividers;
  const int nameX = (div[4] + div[5]) / 2;
  // End goes once the main window has the keyboard; with it the selected row is drawn in the
  // selection's colour, which is not read as a cell's ink.
  ASSERT_TRUE(
      ActOnDisplay(display, {"click:" + std::to_string(nameX) + "," + std::to_string(header->bottom + 12)}));
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane")) << WindowTree(display);
  ASSERT_TRUE(ActOnDisplay(display, {"key:End"}));
  screen = SettledIn(display, main);
  ASSERT_TRUE(screen);
  KeepScreen(display, "leading_columns_999");
  header = MainListHeader(*screen, main);
  ASSERT_TRUE(header);
  ASSERT_GE(header->dividers.size(), 6u) << Described(*header);
  const int listBottom = main.y + main.height - 40;
  auto width = [&](std::size_t column) { return header->dividers[column + 1] - header->dividers[column]; };
  auto ink = [&](std::size_t column) {
    return InkBetween(*screen, *header, header->dividers[column], header->dividers[column + 1], listBottom);
  };

  // The actions: its buttons stand from the cell's left; the column ends past the last one.
  const Ink actions = ink(0);
  ASSERT_TRUE(actions.any()) << Described(*header);
  const int icon = std::min(actions.width(), 20);  // the list's icon, as the delete button draws it
  EXPECT_LE(width(0), actions.right - header->dividers[0] + 1 + kIconMargins / 2) << Described(*header);
  // The priority: one icon of the list's size, or its title "!" when that is wider.
  EXPECT_LE(width(1), icon + kIconMargins) << Described(*header);
  // The place in the queue: its widest number shown ("999").
  const Ink places = ink(2);
  ASSERT_TRUE(places.any());
  EXPECT_LE(width(2), places.width() + kTextMargins) << Described(*header);
  // The check box: the style's box.
  const Ink box = ink(3);
  ASSERT_TRUE(box.any());
  EXPECT_LE(width(3), box.width() + kBoxMargins) << Described(*header);
  // Name keeps a readable part of the room the others leave.
  EXPECT_GE(width(4), 100) << Described(*header);
  const int threeDigits = width(2);

  // The thousandth download: the place takes a fourth digit, though its row, at the end of
  // the list, is not drawn (the first rows are shown).
  ASSERT_TRUE(ActOnDisplay(display, {"key:Home"}));
  ASSERT_TRUE(AddQueued(1000, 1));
  ASSERT_TRUE(WaitUntil(30s, [] { return QueuedCount() >= 1000; }));
  int fourDigits = threeDigits;
  EXPECT_TRUE(WaitUntil(20s,
                        [&] {
                          std::optional<ScreenImage> now = GrabScreen(display);
                          if (!now) return false;
                          std::optional<Header> h = MainListHeader(*now, main);
                          if (!h || h->dividers.size() < 4) return false;
                          fourDigits = h->dividers[3] - h->dividers[2];
                          return fourDigits >= threeDigits + places.width() / 3 - 2;
                        }))
      << threeDigits << " " << fourDigits;
  // By about a digit: a third of three digits' ink, give or take.
  EXPECT_GE(fourDigits - threeDigits, places.width() / 3 - 2) << threeDigits << " " << fourDigits;
  EXPECT_LE(fourDigits - threeDigits, places.width() / 2) << threeDigits << " " << fourDigits;
  KeepScreen(display, "leading_columns_1000");
  EXPECT_TRUE(x.program().Quit(30s)) << ReadIfExists(x.program().StandardErrorFile());
  // The next test of this program starts on an empty queue and its own settings.
  std::filesystem::remove(QueueFile());
  WritePreferences({});
}

}  // namespace
