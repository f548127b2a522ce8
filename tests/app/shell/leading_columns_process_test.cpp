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

int Luminance(const std::array<int, 3>& p) {
  return (p[0] + p[1] + p[2]) / 3;
}
const std::array<int, 3>& Pixel(const ScreenImage& image, int x, int y) {
  return image
      .rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
}
// Drawn by a cell: grey to black, never the background of a row (white or nearly) nor the
// selection's colour.
bool IsInk(const std::array<int, 3>& p) {
  const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
  return spread < 40 && Luminance(p) < 232;
}

struct Header {
  int top = 0, bottom = 0;    // rows of the header band
  std::vector<int> dividers;  // x of each column's edge, left to right
};

// A divider of the header: a pixel darker than both its neighbours, at the same x in every
// row of the band (a title's letters are not).
bool Dip(const ScreenImage& image, int x, int y) {
  const int l = Luminance(Pixel(image, x, y));
  return l > 120 && Luminance(Pixel(image, x - 1, y)) - l >= 20 &&
         Luminance(Pixel(image, x + 1, y)) - l >= 20;
}

std::optional<Header> FindHeader(const ScreenImage& image, const ScreenBox& main) {
  const int left = main.x + kSourceListWidth - 4, right = std::min(image.width - 2, main.x + main.width - 2);
  auto dips = [&](int y) {
    std::vector<int> xs;
    for (int x = left; x < right; ++x)
      if (Dip(image, x, y)) xs.push_back(x);
    return xs;
  };
  for (int y = main.y + 40; y < main.y + 260 && y < image.height; ++y) {
    const std::vector<int> first = dips(y);
    if (first.size() < 5) continue;
    // The band: the rows below that keep the same dividers.
    std::vector<int> kept = first;
    int bottom = y;
    for (int b = y + 1; b < image.height; ++b) {
      std::vector<int> here = dips(b), both;
      std::set_intersection(kept.begin(), kept.end(), here.begin(), here.end(), std::back_inserter(both));
      if (both.size() < 5) break;
      kept = both;
      bottom = b;
    }
    if (bottom - y < 10) continue;
    // The list's own left edge: the first pixel left of the first divider that is not the
    // header's background (the first column has no title).
    const int middle = (y + bottom) / 2;
    const int background = Luminance(Pixel(image, kept.front() - 2, middle));
    int edge = kept.front() - 2;
    while (edge > left && std::abs(Luminance(Pixel(image, edge, middle)) - background) < 20) --edge;
    kept.insert(kept.begin(), edge);
    return Header{y, bottom, kept};
  }
  return std::nullopt;
}

struct Ink {
  int left = 0, right = -1;
  int width() const { return right - left + 1; }
  bool any() const { return right >= left; }
};

// What the cells of the column between two dividers draw, over the rows shown: the pixel
// columns with ink in several pixel rows (the current row's focus frame crosses every
// column in two).
Ink InkBetween(const ScreenImage& image, const Header& header, int from, int to, int listBottom) {
  Ink ink{to, from};
  for (int x = from + 1; x < to; ++x) {
    int rows = 0;
    for (int y = header.bottom + 2; y < listBottom; ++y)
      if (IsInk(Pixel(image, x, y))) ++rows;
    if (rows < 4) continue;
    ink.left = std::min(ink.left, x);
    ink.right = std::max(ink.right, x);
  }
  return ink;
}

// The screen the same in three grabs in a row: the list is done laying itself out.
std::optional<ScreenImage> SettledScreen(const std::string& display) {
  std::optional<ScreenImage> last;
  int same = 0;
  WaitUntil(20s, [&] {
    std::optional<ScreenImage> now = GrabScreen(display);
    same = now && last && now->rgb == last->rgb ? same + 1 : 0;
    last = std::move(now);
    return same >= 2;
  });
  return last;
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

std::string Described(const Header& h) {
  std::string out;
  for (int x : h.dividers) out += std::to_string(x) + " ";
  return out;
}

TEST(LeadingColumnsProcess, FixedColumnsTakeWhatTheirCellsDrawAndThePlaceGrowsWithTheQueue) {
  WritePreferences(
      {{"Start On Launch", false},
       {"main window settings", values::Value(values::Dictionary{{"xpos", values::Value(40)},
                                                                 {"ypos", values::Value(60)},
                                                                 {"xsize", values::Value(620)},
                                                                 {"ysize", values::Value(520)}})}});
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::string& display = x.display();
  const ScreenBox main = *x.main();
  ASSERT_LE(main.width, 660) << "the window kept its saved width";

  ASSERT_TRUE(AddQueued(1, 999));
  ASSERT_TRUE(WaitUntil(60s, [] { return QueuedCount() >= 999; })) << QueuedCount();
  // The last rows shown, with the widest places: a click on a row's name, then End.
  std::optional<ScreenImage> screen = SettledScreen(display);
  ASSERT_TRUE(screen);
  std::optional<Header> header = FindHeader(*screen, main);
  ASSERT_TRUE(header) << "no column header found";
  // The list's left edge and the right edges of the actions, "!", position, check box and
  // Name columns, at least.
  ASSERT_GE(header->dividers.size(), 6u) << Described(*header);
  const auto& div = header->dividers;
  const int nameX = (div[4] + div[5]) / 2;
  ASSERT_TRUE(ActOnDisplay(
      display, {"click:" + std::to_string(nameX) + "," + std::to_string(header->bottom + 12), "key:End"}));
  screen = SettledScreen(display);
  ASSERT_TRUE(screen);
  KeepScreen(display, "leading_columns_999");
  header = FindHeader(*screen, main);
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
                          std::optional<Header> h = FindHeader(*now, main);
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
