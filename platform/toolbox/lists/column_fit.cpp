#include "platform/toolbox/lists/column_fit.h"

#include <algorithm>

namespace toolbox {

namespace {

std::vector<int> Narrow(const std::vector<ColumnSpan>& columns, int available) {
  std::vector<int> widths;
  std::vector<int> floors;
  for (const ColumnSpan& c : columns) {
    widths.push_back(std::max(0, c.width));
    floors.push_back(c.width <= 0 ? 0 : std::clamp(c.floor, 0, c.width));
  }
  long total = 0;
  for (int w : widths) total += w;
  if (total <= available) return widths;
  // Each round narrows the columns still above their floors in one proportion; a column
  // that its floor stops takes no more part, and the next round shares out what it kept.
  for (std::size_t round = 0; round <= widths.size(); ++round) {
    long fixed = 0, free = 0, freeFloors = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (widths[i] > floors[i]) {
        free += widths[i];
        freeFloors += floors[i];
      } else {
        fixed += widths[i];
      }
    }
    const long room = available - fixed;
    if (free == 0 || room >= free) break;
    if (room <= freeFloors) {
      widths = floors;
      break;
    }
    bool stopped = false;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (widths[i] <= floors[i]) continue;
      const int narrowed = static_cast<int>(widths[i] * room / free);
      if (narrowed <= floors[i]) stopped = true;
      widths[i] = std::max(floors[i], narrowed);
    }
    if (!stopped) break;
  }
  return widths;
}

}  // namespace

std::vector<int> FitColumnWidths(const std::vector<ColumnSpan>& columns, int available) {
  std::size_t stretch = columns.size();
  for (std::size_t i = 0; i < columns.size() && stretch == columns.size(); ++i)
    if (columns[i].stretch && columns[i].width > 0) stretch = i;
  if (stretch == columns.size()) return Narrow(columns, available);

  const ColumnSpan& s = columns[stretch];
  const int least = std::max(0, std::min(s.floor, s.width));
  std::vector<ColumnSpan> others = columns;
  others[stretch].width = 0;
  auto floors = [&others] {
    long sum = 0;
    for (const ColumnSpan& c : others) sum += c.width <= 0 ? 0 : std::clamp(c.floor, 0, c.width);
    return sum;
  };
  // The last columns that may go make room, one by one, until the rest fit at their floors
  // beside the stretching column at its own.
  for (std::size_t i = others.size(); i-- > 0 && floors() + least > available;)
    if (i != stretch && others[i].hideable) others[i].width = 0;
  // It keeps its width while the others can stand at their floors beside it; below that it
  // gives way, down to its floor, before a column is cut short of what its cells show.
  const int wanted =
      static_cast<int>(std::clamp<long>(available - floors(), least, std::max(s.width, least)));

  std::vector<int> widths = Narrow(others, std::max(0, available - wanted));
  long used = 0;
  for (int w : widths) used += w;
  widths[stretch] = std::max(std::max(0, s.floor), static_cast<int>(available - used));
  return widths;
}

}  // namespace toolbox
