/*
 * Draws the list header's sections and measures their titles. TitleWidth counts the title text,
 * both style margins, any leftward title offset and, when asked, kArrowRoom; TitleRect places the
 * label from the same margins and offset; paintSection draws the section, the label clipped to the
 * section, then the sort arrow over its right end.
 */
#include "platform/toolbox/lists/list_header.h"

#include <QPainter>
#include <QString>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>

namespace toolbox {

int ListHeader::TitleWidth(int logical, bool withArrow) const {
  const auto& desc = d_.columns[static_cast<std::size_t>(logical)].desc;
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  // Text 60, margin 4, offset -6, with arrow: 60 + 8 + 6 + 14 = 88.
  return fontMetrics().horizontalAdvance(QString::fromStdString(desc.title)) + 2 * margin +
         std::max(0, -desc.title_offset) + (withArrow ? kArrowRoom : 0);
}

QRect ListHeader::TitleRect(int logical, const QRect& rect) const {
  const auto& desc = d_.columns[static_cast<std::size_t>(logical)].desc;
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  const QRect inside = rect.adjusted(margin, 0, -margin, 0);
  if (desc.title_offset >= 0) return inside.translated(desc.title_offset, 0);
  const int text = fontMetrics().horizontalAdvance(QString::fromStdString(desc.title));
  // The room left of the title as it is laid out, less a pixel off the divider.
  int room = margin;
  // A negative offset moves the title left by at most room - 1: left-justified with margin 4 and
  // offset -6, room is 4 and the shift is min(6, 3) = 3.
  if (desc.justification == ListJustification::kCenter) room += std::max(0, (inside.width() - text) / 2);
  if (desc.justification == ListJustification::kRight) room += std::max(0, inside.width() - text);
  return inside.translated(-std::min(-desc.title_offset, std::max(0, room - 1)), 0);
}

void ListHeader::paintSection(QPainter* painter, const QRect& rect, int logical) const {
  // Sections outside the columns draw nothing.
  if (logical < 0 || logical >= static_cast<int>(d_.columns.size())) return;
  QStyleOptionHeader opt;
  initStyleOptionForIndex(&opt, logical);
  opt.rect = rect;
  painter->save();
  style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
  opt.rect = TitleRect(logical, rect);
  painter->setClipRect(rect);
  style()->drawControl(QStyle::CE_HeaderLabel, &opt, painter, this);
  if (opt.sortIndicator != QStyleOptionHeader::None) {
    QStyleOptionHeader arrow = opt;
    // The arrow takes kArrowRoom less 2 px at the section's right end, drawn after the label.
    arrow.rect = QRect(rect.right() - kArrowRoom, rect.top(), kArrowRoom - 2, rect.height());
    style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, painter, this);
  }
  painter->restore();
}

}  // namespace toolbox
