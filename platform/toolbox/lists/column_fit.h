#pragma once
// Fitting a list's columns into its width. Columns that together are wider than the list
// are narrowed in proportion to their widths, so that a wide column gives more than a
// narrow one; none goes below its floor (its minimum, or what its title needs), and a
// column that reaches its floor leaves the rest of the narrowing to the others. When even
// the floors do not fit, every column that can narrow stands at its floor and the list
// scrolls.
//
// A list may name one column that takes what the others leave (a list's Name): it keeps its
// width while the others can stand at their floors beside it, then gives way down to its
// own floor; when the others cannot fit beside it even then, the last of the columns that
// may go are hidden (width 0) until they can.

#include <vector>

namespace toolbox {

struct ColumnSpan {
  int width = 0;
  int floor = 0;          // at most `width`; a column already at its floor does not narrow
  bool stretch = false;   // takes the room the others leave (the first such column)
  bool hideable = false;  // may be hidden so that the stretching column keeps its width
};

// The new widths, slot for slot; unchanged when the columns fit in `available` and none
// stretches. Hidden columns (width 0) stay hidden.
std::vector<int> FitColumnWidths(const std::vector<ColumnSpan>& columns, int available);

}  // namespace toolbox
