#pragma once
// The list view's column header, internal to the list: the titles drawn with their title
// offsets and justification inside the sections' margins, and the width a title needs to
// show whole (with the sort arrow's room when its column is sorted by).

#include <QHeaderView>
#include <QRect>

#include "platform/toolbox/lists/list_view_impl.h"

class QPainter;

namespace toolbox {

class ListHeader : public QHeaderView {
 public:
  explicit ListHeader(ListView::Impl& d) : QHeaderView(Qt::Horizontal), d_(d) {}
  // Its title whole with the style's margins, and the sort arrow's room when it is the
  // sorted column (the arrow is drawn over the section's right end).
  int TitleWidth(int logical, bool withArrow) const;
  static constexpr int kArrowRoom = 14;

 protected:
  // Where the title goes: inside the section's margins (which TitleWidth counts), moved by
  // the title offset, but never past the section's own left edge - a title drawn from the
  // edge lost its first letters ("ermissions", "wner").
  QRect TitleRect(int logical, const QRect& rect) const;
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override;

 private:
  ListView::Impl& d_;
};

}  // namespace toolbox
