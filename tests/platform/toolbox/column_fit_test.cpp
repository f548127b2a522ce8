// Fitting columns into a list's width: narrowed in proportion, never below their floors.
#include "platform/toolbox/lists/column_fit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace toolbox {
namespace {

// Each case holds columns as {width, floor}, the room available and the widths expected. In the
// third case, plain proportion to 200 gives 150 and 50. But 50 is under the second column's floor
// of 90, so that column stays at 90 and the first takes 200 - 90 = 110.
TEST(ColumnFit, NarrowsInProportionAndStopsAtTheFloors) {
  const struct {
    const char* name;
    std::vector<ColumnSpan> columns;
    int available;
    std::vector<int> widths;
  } cases[] = {
      {"fits: unchanged", {{200, 50}, {100, 50}}, 300, {200, 100}},
      {"wider than the list: in proportion", {{200, 50}, {100, 50}}, 150, {100, 50}},
      {"a floor stops one, the other gives the rest", {{300, 50}, {100, 90}}, 200, {110, 90}},
      {"fixed columns (floor = width) stay", {{60, 60}, {200, 40}, {200, 40}}, 260, {60, 100, 100}},
      {"floors do not fit: every column at its floor", {{200, 80}, {200, 80}}, 100, {80, 80}},
      {"hidden columns stay hidden", {{0, 50}, {400, 50}}, 200, {0, 200}},
      {"a floor above the width counts as the width", {{100, 150}, {300, 20}}, 200, {100, 100}},
  };
  for (const auto& c : cases) {
    const std::vector<int> got = FitColumnWidths(c.columns, c.available);
    EXPECT_EQ(got, c.widths) << c.name;
    const int total = std::accumulate(got.begin(), got.end(), 0);
    int floors = 0;
    // Each floor counts as at most its column's width and at least zero: for {100, 150} and {300,
    // 20} the floors add to 100 + 20 = 120.
    for (const auto& col : c.columns) floors += std::min(col.width, std::max(0, col.floor));
    // The widths may pass the room only when the floors alone are wider: two floors of 80 in a
    // room of 100 give 160.
    EXPECT_LE(total, std::max(c.available, floors)) << c.name;
  }
}

// A list's Name takes what the other columns leave and keeps at least its own width: the
// last columns that may go are hidden (0) until the rest fit beside it at their floors.
TEST(ColumnFit, TheStretchingColumnTakesWhatIsLeft) {
  const struct {
    const char* name;
    std::vector<ColumnSpan> columns;
    int available;
    std::vector<int> widths;
  } cases[] = {
      {"room to spare goes to it", {{200, 60, true}, {100, 40}, {100, 40}}, 600, {400, 100, 100}},
      {"the others narrow first", {{200, 60, true}, {150, 50}, {150, 50}}, 400, {200, 100, 100}},
      {"it gives way down to its floor before the others are cut short",
       {{60, 60}, {200, 60, true}, {150, 95, false, true}, {120, 60, false, true}, {100, 40, false, true}},
       400,
       {60, 145, 95, 60, 40}},
      {"the last that may go are hidden once it stands at its floor",
       {{60, 60}, {200, 150, true}, {150, 95, false, true}, {120, 60, false, true}, {100, 40, false, true}},
       400,
       {60, 185, 95, 60, 0}},
      {"a column that may not go stays; it gives way down to its floor",
       {{200, 60, true}, {300, 300}},
       400,
       {100, 300}},
      {"hidden columns stay hidden", {{0, 50, false, true}, {200, 60, true}, {100, 50}}, 500, {0, 400, 100}},
  };
  // Traced for the fourth case: the fixed 60 plus the others' floors of 95, 60 and 40 leave 400 -
  // 255 = 145. That is under Name's floor of 150, so the last column that may go is hidden and
  // Name takes 400 - 60 - 95 - 60 = 185.
  for (const auto& c : cases) EXPECT_EQ(FitColumnWidths(c.columns, c.available), c.widths) << c.name;
}

}  // namespace
}  // namespace toolbox
