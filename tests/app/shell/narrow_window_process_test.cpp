// A main window of 620 px in the real program on a real X display, as a person with a small
// screen keeps it: four downloads in My Downloads (two queued, two on hold; the queue does
// not run), and what the screen shows of them. Every button of the filter bar stands whole
// on the bar with its whole label ("Incomplete" the last, no label cut to an ellipsis); the
// list's Status and Size columns are there, whole, or reached by scrolling the list to the
// right; and a click on "Incomplete" leaves the two queued downloads in the list. Texts are
// read off the screen by their glyphs (GlyphShapes): "Size" has four, "Unknown" (the size of
// a download never started) seven, "Status" six. The screens are kept under
// TRUVANE_SCREENSHOT_DIR for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/list_on_screen.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/saved_server_screen.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The main list starts right of the source list.
constexpr int kSourceListWidth = 190;
constexpr std::size_t kDownloads = 4;

std::string Add(const std::string& url) {
  const SendResult sent =
      SendWords({"--timeout", "10", "TrES", "AUrl", "----:TEXT=" + url, "Stqu:bool=false"});
  return sent.status == 0 ? LastLine(sent.out) : std::string();
}

// The words of a line of glyphs: runs of glyphs less than `space` px apart.
std::vector<std::vector<Glyph>> Words(const std::vector<Glyph>& glyphs, int space) {
  std::vector<std::vector<Glyph>> words;
  for (const Glyph& g : glyphs) {
    if (words.empty() || g.left - words.back().back().right > space) words.emplace_back();
    words.back().push_back(g);
  }
  return words;
}

// What the screen shows of the list and the filter bar above it.
struct Seen {
  std::optional<Header> header;
  std::size_t rows = 0;
  std::vector<std::vector<Glyph>> buttons;  // the filter bar's labels
  int barRight = 0;                         // the bar's right edge
  // The columns between the header's dividers: their titles' and their cells' glyphs.
  struct Column {
    int left = 0, right = 0;
    std::string title;
    std::vector<std::string> cells;
  };
  std::vector<Column> columns;
};

Seen Read(const ScreenImage& image, const ScreenBox& main) {
  Seen seen;
  const int left = main.x + kSourceListWidth - 4, right = main.x + main.width - 2;
  seen.header = FindHeader(image, left, right, main.y + 40, main.y + 260);
  if (!seen.header) return seen;
  const Header& h = *seen.header;
  const int listLeft = h.dividers.front(), listBottom = main.y + main.height - 60;
  // The list's scroll bar (some 15 px) is no column.
  const int listRight = right - 16;
  const std::vector<ScreenBox> lines =
      TextLinesIn(image, {listLeft + 1, h.bottom + 2, listRight - listLeft - 1, listBottom - h.bottom - 2});
  seen.rows = lines.size();
  // The bar: the 25 px above the header, as wide as the list.
  seen.barRight = main.x + main.width - 1;
  seen.buttons = Words(GlyphsIn(image, {listLeft, h.top - 24, seen.barRight - listLeft, 20}), 9);
  // The last column shown ends at the list's edge, where it has no divider of its own.
  std::vector<int> edges = h.dividers;
  if (edges.back() < listRight - 10) edges.push_back(listRight);
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    Seen::Column c{edges[i], edges[i + 1], {}, {}};
    c.title =
        GlyphShapes(GlyphsIn(image, {c.left + 2, h.top + 1, c.right - c.left - 3, h.bottom - h.top - 1}));
    for (const ScreenBox& line : lines)
      c.cells.push_back(
          GlyphShapes(GlyphsIn(image, {c.left + 2, line.y - 1, c.right - c.left - 3, line.height + 2})));
    seen.columns.push_back(c);
  }
  return seen;
}

std::string Described(const Seen& seen) {
  std::string out = "buttons " + std::to_string(seen.buttons.size()) + ":";
  for (const auto& b : seen.buttons)
    out += " " + GlyphShapes(b) + "@" + std::to_string(b.front().left) + "-" + std::to_string(b.back().right);
  out +=
      " (bar ends " + std::to_string(seen.barRight) + "); rows " + std::to_string(seen.rows) + "; columns:";
  for (const auto& c : seen.columns) {
    out += " [" + c.title + ":";
    for (const auto& cell : c.cells) out += " " + cell;
    out += "]";
  }
  return out;
}

// A column whose title reads with `title` glyphs and every cell with `cells` glyphs (any
// number for -1).
bool HasColumn(const Seen& seen, std::size_t title, int cells) {
  return std::any_of(seen.columns.begin(), seen.columns.end(), [&](const Seen::Column& c) {
    return c.title.size() == title && c.title.find('.') == std::string::npos && !c.cells.empty() &&
           std::all_of(c.cells.begin(), c.cells.end(), [&](const std::string& cell) {
             return cells < 0 ? !cell.empty() : cell == std::string(static_cast<std::size_t>(cells), 't');
           });
  });
}

class NarrowWindowProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
    WritePreferences({{"Start On Launch", false}, {"main window settings", MainWindowFrame(620)}});
  }
  void TearDown() override {
    WritePreferences({});
    std::error_code ec;
    std::filesystem::remove(QueueFile(), ec);
  }
};

TEST_F(NarrowWindowProcess, EveryFilterAndTheStatusAndSizeColumnsCanBeReached) {
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::string& display = x.display();
  const ScreenBox main = *x.main();
  ASSERT_LE(main.width, 660) << "the window did not keep its saved width";
  std::vector<std::string> uids;
  for (std::size_t i = 1; i <= kDownloads; ++i) {
    uids.push_back(Add("http://127.0.0.1:9/narrow-" + std::to_string(i) + ".bin"));
    ASSERT_FALSE(uids.back().empty()) << "the download was not added";
  }
  // Two on hold: not incomplete (nothing of them was received, nothing will be).
  for (std::size_t i = 0; i < 2; ++i)
    ASSERT_EQ(SendWords({"--timeout", "10", "TrES", "AEh ", "----:magn=" + uids[i]}).status, 0);

  Seen seen;
  const auto read = [&](std::size_t rows) {
    const std::optional<ScreenImage> image = SettledIn(display, main);
    if (!image) return false;
    seen = Read(*image, main);
    return seen.header && seen.rows == rows;
  };
  const bool shown = WaitUntil(30s, [&] { return read(kDownloads); });
  KeepScreen(display, "narrow_window_620");
  ASSERT_TRUE(shown) << "the downloads did not show: " << Described(seen);

  // Six buttons, each label whole (no ellipsis) and the last short of the bar's edge.
  ASSERT_EQ(seen.buttons.size(), 6u) << Described(seen);
  for (const auto& button : seen.buttons)
    EXPECT_EQ(GlyphShapes(button).find("..."), std::string::npos) << "a label is cut: " << Described(seen);
  EXPECT_LE(seen.buttons.back().back().right, seen.barRight - 7)
      << "\"Incomplete\" is cut off: " << Described(seen);

  // Status and Size, in view or once the list is scrolled to the right (a click on the end of
  // its horizontal scroll bar, given again while they are not seen).
  const auto both = [&] { return HasColumn(seen, 6, -1) && HasColumn(seen, 4, 7); };
  for (int click = 0; click < 12 && !both(); ++click) {
    ActOnDisplay(display, {"click:" + At(main.x + main.width - 24, main.y + main.height - 48)});
    read(kDownloads);
  }
  KeepScreen(display, "narrow_window_620_columns");
  EXPECT_TRUE(HasColumn(seen, 6, -1)) << "no Status column: " << Described(seen);
  EXPECT_TRUE(HasColumn(seen, 4, 7)) << "no Size column reading \"Unknown\": " << Described(seen);

  // "Incomplete" chosen by a click in its middle: the two queued downloads stay.
  const auto& incomplete = seen.buttons.back();
  const int bx = (incomplete.front().left + incomplete.back().right) / 2;
  const int by = (seen.header->top - 24) + 10;
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + At(bx, by)}));
  const bool filtered = WaitUntil(20s, [&] { return read(2); });
  KeepScreen(display, "narrow_window_620_incomplete");
  EXPECT_TRUE(filtered) << "the click on \"Incomplete\" did not filter the list: " << Described(seen);
  EXPECT_TRUE(x.program().Quit(30s)) << ReadIfExists(x.program().StandardErrorFile());
}

}  // namespace
