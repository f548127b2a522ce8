#pragma once
// A column of the list view as the list keeps it, internal to the list: what the client
// described, the width shown beside the width given, and what its cells have needed when
// drawn, which the list's width rule counts from. The numbers the rule uses for cells
// (margins, the icon, the readable part of a stretching column's names) are here too.

#include <cstddef>

#include "platform/toolbox/lists/list_view.h"

namespace toolbox {

inline constexpr int kIconSize = 16;

struct ListColumn {
  ListColumnDesc desc;
  int width = 0;         // as shown
  int wanted = 0;        // as given (by the client, the layout or the person): shown when there is room
  bool by_hand = false;  // the person dragged it: kept as it is, whatever its cells draw
  // The most its cells have needed when drawn (text, icon and margins, or what a custom
  // cell says), so that a cell that changes after the columns were laid out is measured too.
  int drawn = 0;
  // The same in two parts: the widest text drawn, and the most room beside a text (the
  // row's indentation and triangle, the icon, the margins).
  int drawn_text = 0;
  int drawn_around = 0;
};

// What the column that takes the others' room keeps for its text at least, besides its
// minimum and title: enough of a name to tell rows apart, which for most names (a word, a
// number or a date, an extension) is all of it; the other columns give way first. The
// indentation, triangle and icon come on top: a name nested two folders deep needs its
// text as much as one at the top.
inline constexpr int kStretchReadable = 135;

// The cell draws its text 3 px in from either side (the delegate), after its icon; a pixel
// more on each side keeps the text off the column's dividers. Icons and check boxes keep
// the same margins.
inline constexpr int kCellMargins = 8;

// The room a cell of this kind takes beside its text (custom cells say their whole width).
inline int TextRoom(ListColumnKind kind) {
  if (kind == ListColumnKind::kCustom) return 0;
  return kCellMargins + (kind == ListColumnKind::kIconAndText ? kIconSize + 4 : 0);
}

// A width the person set, of a column taken out with all the others (its view left): the
// width the column showed then brings the mark back when a layout gives that width again.
struct HandWidth {
  ListPropertyID property = 0;
  int shown = 0;
  int wanted = 0;
};
// Views are few; the oldest marks go first past this many.
inline constexpr std::size_t kHandWidthsKept = 64;

}  // namespace toolbox
