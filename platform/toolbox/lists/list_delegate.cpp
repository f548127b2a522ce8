/*
 * Paints each cell of the list by its column's kind. paint first has the style draw the row's
 * background with Qt's own text and icon taken out, then hands the cell to one painter for text,
 * icon, icon and text, check box or a custom cell, clipped to the cell and in the list's text
 * font. Each drawn text's width goes back to the list through NoteDrawn, so the width rule learns
 * what cells need; custom cells report the client's cell_width instead. An editor asks the
 * editable question when it opens and remembers the cell until destroyEditor, and a release on an
 * editable check box is handed to owner_toggle_.
 */
#include "platform/toolbox/lists/list_delegate.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <vector>

#include "platform/toolbox/drawing/image_impl.h"
#include "platform/toolbox/drawing/painter_context.h"
#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {

namespace {

// Any justification other than centre or right lands left; every case is centred vertically.
Qt::Alignment AlignmentOf(ListJustification justification) {
  switch (justification) {
    case ListJustification::kCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case ListJustification::kRight:
      return Qt::AlignRight | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// A missing or null image draws nothing; save and restore keep the disabled 0.45 opacity from
// reaching the rest of the cell.
void DrawIcon(QPainter& p, const ListItemData& d, const QRect& box) {
  if (!d.icon() || d.icon()->IsNull()) return;
  QImage img = ToQImage(*d.icon());
  p.save();
  if (d.icon_transform() == kIconTransformDisabled) p.setOpacity(0.45);
  p.drawImage(box, img);
  p.restore();
}

}  // namespace

// Only the height is raised to text_row_height, so rows in a taller text font are not cut off; the
// width stays Qt's.
QSize ListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(size.height(), d_.text_row_height));
  return size;
}

void ListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QWidget* w = option.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  PaintCellBackground(*p, *style, option, index);
  // Every text of the cells, names as much as the custom cells' own, in the list's text.
  QStyleOptionViewItem textOption = option;
  if (d_.text_font) {
    textOption.font = *d_.text_font;
    // The metrics follow the font so that measuring, eliding and drawing all use the same one.
    textOption.fontMetrics = QFontMetrics(*d_.text_font);
  }
  const ListNode* n = static_cast<ListNode*>(index.internalPointer());
  const ListColumn& col = d_.columns[static_cast<std::size_t>(index.column())];
  if (d_.paint_observer) d_.paint_observer(n->id, col.desc.property);
  // outside is the column's width beyond this cell's rectangle: a 200 px tree column whose cell
  // rect is 160 px gives 40, which is added to the room every text here needs.
  const CellPaint cell{*p,
                       textOption,
                       *style,
                       *n,
                       col,
                       index.column(),
                       option.rect.adjusted(3, 0, -3, 0),
                       (option.state & QStyle::State_Selected) != 0,
                       std::max(0, col.width - option.rect.width())};
  // Save and restore keep the clip, font and pen set for this cell from reaching the next one.
  p->save();
  p->setClipRect(option.rect);
  p->setFont(textOption.font);
  p->setPen(option.palette.color(cell.selected ? QPalette::HighlightedText : QPalette::Text));
  switch (col.desc.kind) {
    case ListColumnKind::kCustom:
      PaintCustomCell(cell);
      break;
    case ListColumnKind::kIcon:
      PaintIconCell(cell);
      break;
    case ListColumnKind::kIconAndText:
      PaintIconAndTextCell(cell);
      break;
    case ListColumnKind::kCheckBox:
      PaintCheckBoxCell(cell);
      break;
    default:
      PaintTextCell(cell);
      break;
  }
  p->restore();
}

void ListDelegate::PaintCellBackground(QPainter& p, QStyle& style, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // Clearing text and icon leaves only the panel (selection, alternate colour); the painters below
  // draw the contents, which would otherwise show twice.
  opt.text.clear();
  opt.icon = QIcon();
  style.drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, &p, option.widget);
}

// An empty text notes nothing. An icon-and-text cell with 50 px of text and no outside notes 50
// for the text and 8 + 20 = 28 around it.
void ListDelegate::NoteText(const CellPaint& cell, const QString& text, int before) const {
  // The text goes 3 px in from either side, and a pixel more on each side keeps it off the
  // column's dividers.
  if (!text.isEmpty())
    d_.NoteDrawn(cell.logical, cell.option.fontMetrics.horizontalAdvance(text),
                 kCellMargins + before + cell.outside);
}

void ListDelegate::PaintCustomCell(const CellPaint& cell) const {
  const ListPropertyID property = cell.column.desc.property;
  const ListItemID item = cell.node.id;
  // The client's width is the whole cell, so only outside is added, not the margins.
  if (d_.callbacks.cell_width)
    d_.NoteDrawn(cell.logical, d_.callbacks.cell_width(item, property), cell.outside);
  // Without custom_draw the width is still noted but nothing is drawn.
  if (!d_.callbacks.custom_draw) return;
  const QRect& rect = cell.option.rect;
  const QWidget* w = cell.option.widget;
  PainterContext ctx(cell.painter, FromQRect(QRectF(rect)), Origin::kTopLeft);
  ListCustomDraw draw{item, property, FromQRect(QRectF(rect)), cell.selected};
  // Drawn as active off-screen too, so headless grabs match an active window.
  draw.active = !w || w->isActiveWindow() || QApplication::platformName() == QLatin1String("offscreen");
  // A pressed part is passed only while the press on this very cell is still inside it.
  if (d_.press_item == item && d_.press_property == property && d_.press_inside)
    draw.pressed_button = d_.press_part;
  d_.callbacks.custom_draw(ctx, draw);
}

void ListDelegate::PaintIconCell(const CellPaint& cell) const {
  const ListItemData d = d_.Ask(cell.node.id, cell.column.desc.property);
  const QRect& r = cell.inner;
  // Centred on the inner rect: an inner centre at x 50 puts the box's left at 50 - 8 + 1 = 43.
  const QRect box(r.center().x() - kIconSize / 2 + 1, r.center().y() - kIconSize / 2 + 1, kIconSize,
                  kIconSize);
  DrawIcon(cell.painter, d, box);
}

void ListDelegate::PaintIconAndTextCell(const CellPaint& cell) const {
  const ListItemData d = d_.Ask(cell.node.id, cell.column.desc.property);
  const QRect& r = cell.inner;
  const QRect box(r.left(), r.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
  DrawIcon(cell.painter, d, box);
  // The 20 px before the text (icon plus a 4 px gap) is the same amount NoteText is given.
  const QRect tr = r.adjusted(kIconSize + 4, 0, 0, 0);
  const QString t = ToQString(d.text().value_or(std::string()));
  NoteText(cell, t, kIconSize + 4);
  // The text is elided with an ellipsis when too wide, but the width noted is the full text's.
  cell.painter.drawText(tr, int(AlignmentOf(cell.column.desc.justification)),
                        cell.option.fontMetrics.elidedText(t, Qt::ElideRight, tr.width()));
}

void ListDelegate::PaintCheckBoxCell(const CellPaint& cell) const {
  const ListItemData d = d_.Ask(cell.node.id, cell.column.desc.property);
  const QRect& rect = cell.option.rect;
  QStyleOptionButton b;
  const QSize box = d_.CheckBoxSize();
  // Centred in the whole cell rect, not the inner one.
  b.rect = QRect(rect.x() + (rect.width() - box.width()) / 2, rect.y() + (rect.height() - box.height()) / 2,
                 box.width(), box.height());
  // No check_box value draws unchecked; the box is always drawn enabled.
  b.state = QStyle::State_Enabled | (d.check_box().value_or(false) ? QStyle::State_On : QStyle::State_Off);
  cell.style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &b, &cell.painter, cell.option.widget);
}

void ListDelegate::PaintTextCell(const CellPaint& cell) const {
  // The first form is the one measured for the width rule; FittedForm chooses among the forms for
  // the inner width.
  const std::vector<QString> forms = d_.CellForms(cell.node.id, cell.column);
  NoteText(cell, forms.front(), 0);
  cell.painter.drawText(cell.inner, int(AlignmentOf(cell.column.desc.justification)),
                        ListView::Impl::FittedForm(forms, cell.option.fontMetrics, cell.inner.width()));
}

QWidget* ListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const ListNode* n = static_cast<ListNode*>(index.internalPointer());
  const ListPropertyID property = d_.columns[static_cast<std::size_t>(index.column())].desc.property;
  // Asked here only: the answer may be true once and then false.
  if (!(d_.edit_item == n->id && d_.edit_property == property)) {
    if (!d_.AskBoolean(n->id, kListPropertyEditable, false)) return nullptr;
    d_.edit_item = n->id;
    d_.edit_property = property;
  }
  auto* editor = new QLineEdit(parent);
  if (d_.text_font) editor->setFont(*d_.text_font);
  return editor;
}

void ListDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const {
  auto* line = static_cast<QLineEdit*>(editor);
  // The text goes to the owner; the model and index are ignored.
  owner_commit_(FromQString(line->text()));
}

void ListDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // Clearing the remembered cell makes the next editor ask the editable question again.
  d_.edit_item = 0;
  d_.edit_property = 0;
  QStyledItemDelegate::destroyEditor(editor, index);
}

bool ListDelegate::editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  // Only a release on a valid index is checked; returning true keeps Qt's own handling from the
  // click on an editable check box.
  if (e->type() == QEvent::MouseButtonRelease && index.isValid()) {
    const ListColumn& col = d_.columns[static_cast<std::size_t>(index.column())];
    if (col.desc.kind == ListColumnKind::kCheckBox && (col.desc.flags & kListColumnEditable)) {
      owner_toggle_(static_cast<ListNode*>(index.internalPointer())->id, col.desc.property);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(e, m, option, index);
}

}  // namespace toolbox
