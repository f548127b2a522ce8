#include "platform/toolbox/lists/list_tree.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QToolTip>
#include <algorithm>
#include <string>

#include "platform/toolbox/controls/control_events.h"
#include "platform/toolbox/drawing/painter_context.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/views/drag_mime.h"

namespace toolbox {

namespace {

// A list moves or copies its rows; it never links them.
constexpr unsigned kListDragActions = kDragActionCopy | kDragActionMove;

Drag ListDragOfMime(const QMimeData* mime, QPointF where, Qt::KeyboardModifiers modifiers,
                    Qt::DropActions allowed) {
  Drag drag = DragFromMime(mime, where, modifiers, allowed);
  drag.allowed_actions &= kListDragActions;
  return drag;
}

}  // namespace

ListTree::ListTree(ListView& owner) : owner_(owner) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
}

std::pair<ListItemID, ListPropertyID> ListTree::CustomCellAt(QPoint at) const {
  const QModelIndex i = indexAt(at);
  if (!i.isValid()) return {0, 0};
  ListView::Impl& d = Impl();
  const ListColumn& col = d.columns[static_cast<std::size_t>(i.column())];
  if (col.desc.kind != ListColumnKind::kCustom) return {0, 0};
  return {static_cast<ListNode*>(i.internalPointer())->id, col.desc.property};
}

void ListTree::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const QPoint at = e->position().toPoint();
    const auto [item, property] = CustomCellAt(at);
    if (item != 0 && owner_.PressCell(item, property, {double(at.x()), double(at.y())})) {
      e->accept();
      return;
    }
  }
  QTreeView::mousePressEvent(e);
}

void ListTree::mouseMoveEvent(QMouseEvent* e) {
  if (owner_.PressedPart() != 0) {
    owner_.TrackCell({e->position().x(), e->position().y()});
    e->accept();
    return;
  }
  QTreeView::mouseMoveEvent(e);
}

void ListTree::mouseReleaseEvent(QMouseEvent* e) {
  if (owner_.PressedPart() != 0) {
    owner_.ReleaseCell({e->position().x(), e->position().y()});
    e->accept();
    return;
  }
  QTreeView::mouseReleaseEvent(e);
}

bool ListTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // The view leaves the selection as it is on a click it takes for an edit: a selection of
  // several would stay whole under a click that the edit then refuses. A check box's click
  // is its toggle, not an edit: it goes on.
  if (trigger == SelectedClicked && index.isValid() && selectionModel() &&
      selectionModel()->selectedRows().size() > 1) {
    const ListView::Impl& d = Impl();
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= d.columns.size() || d.columns[column].desc.kind != ListColumnKind::kCheckBox) return false;
  }
  return QTreeView::edit(index, trigger, event);
}

bool ListTree::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QModelIndex i = indexAt(help->pos());
    std::string text;
    if (i.isValid()) {
      ListView::Impl& d = Impl();
      text = owner_.HelpTag(static_cast<ListNode*>(i.internalPointer())->id,
                            d.columns[static_cast<std::size_t>(i.column())].desc.property);
    }
    if (text.empty())
      QToolTip::hideText();
    else
      // Lines of a tag may end in carriage returns; the tool tip breaks at line feeds.
      QToolTip::showText(help->globalPos(), ToQString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')),
                         viewport(), visualRect(i));
    return true;
  }
  return QTreeView::viewportEvent(e);
}

void ListTree::keyPressEvent(QKeyEvent* e) {
  if (const auto code = CharCodeOf(*e); code && owner_.KeyDown(*code)) {
    e->accept();
    return;
  }
  QTreeView::keyPressEvent(e);
}

void ListTree::paintEvent(QPaintEvent* e) {
  QTreeView::paintEvent(e);
  QPainter painter(viewport());
  PainterContext ctx(painter, {0, 0, double(viewport()->width()), double(viewport()->height())},
                     Origin::kTopLeft);
  owner_.SendDraw(ctx);
}

void ListTree::showEvent(QShowEvent* e) {
  QTreeView::showEvent(e);
  owner_.FitPendingColumns();
  owner_.FillWithStretchColumn();
}

void ListTree::resizeEvent(QResizeEvent* e) {
  QTreeView::resizeEvent(e);
  owner_.FitPendingColumns();
  if (e->size().width() != e->oldSize().width()) owner_.FillWithStretchColumn();
  // The event may be the rows' area's (less the scroll bars): the list's own size is told,
  // which the column-width test of the list's bars counts from.
  if (size() != told_) {
    const QSize previous = told_;
    told_ = size();
    owner_.SendBoundsChanged({double(told_.width()), double(told_.height())},
                             {double(previous.width()), double(previous.height())});
  }
}

std::optional<std::uint8_t> ListTree::CharCodeOf(const QKeyEvent& e) {
  if (e.key() == Qt::Key_Return) return kReturnCharCode;
  if (e.key() == Qt::Key_Enter) return kEnterCharCode;
  if (e.key() == Qt::Key_Delete) return kDeleteCharCode;
  if (e.key() == Qt::Key_Backspace) return kBackspaceCharCode;
  const QString text = e.text();
  if (text.size() == 1 && text.at(0).unicode() < 0x80) return static_cast<std::uint8_t>(text.at(0).unicode());
  return std::nullopt;
}

void ListTree::contextMenuEvent(QContextMenuEvent* e) {
  const QModelIndex i = indexAt(e->pos());
  // A click on a row that is not selected selects it first, as a left click would.
  if (i.isValid() && !selectionModel()->isRowSelected(i.row(), i.parent()))
    selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  owner_.ShowContextMenu(false, {double(e->pos().x()), double(e->pos().y())});
}

void ListTree::startDrag(Qt::DropActions) {
  const Drag drag = owner_.DragOfSelection();
  if (drag.items.empty()) return;
  const DragPayload payload = EncodeDrag(drag);
  auto* qdrag = new QDrag(this);               // deleted by Qt when the drag ends
  qdrag->setMimeData(MimeOfPayload(payload));  // the QDrag takes it
  const unsigned action = FromDropAction(qdrag->exec(QtDropActions(drag.allowed_actions & kListDragActions)));
  EndDragSession(payload);
  owner_.DragEnded(drag, action);
}

ListItemID ListTree::TargetAt(QPointF at) const {
  const QModelIndex i = indexAt(at.toPoint());
  return i.isValid() ? static_cast<ListNode*>(i.internalPointer())->id : 0;
}

void ListTree::dragEnterEvent(QDragEnterEvent* e) {
  const Drag drag = ListDragOfMime(e->mimeData(), e->position(), e->modifiers(), e->possibleActions());
  offered_ = drag.items;
  if (owner_.AcceptsDrag(drag, TargetAt(e->position())))
    e->acceptProposedAction();
  else
    e->ignore();
}

void ListTree::dragMoveEvent(QDragMoveEvent* e) {
  const Drag drag = ListDragOfMime(e->mimeData(), e->position(), e->modifiers(), e->possibleActions());
  if (!drag.items.empty()) offered_ = drag.items;
  if (owner_.AcceptsDrag(drag, TargetAt(e->position())))
    e->acceptProposedAction();
  else
    e->ignore();
}

void ListTree::dropEvent(QDropEvent* e) {
  Drag drag = ListDragOfMime(e->mimeData(), e->position(), e->modifiers(), e->possibleActions());
  // Under X the data of a drop from another program is asked for again when it is dropped,
  // and that second answer can come back empty although the same drag offered it while
  // it moved over the list: the drag's items as they were offered then.
  const bool empty = std::all_of(drag.items.begin(), drag.items.end(), [](const DragItem& item) {
    return std::all_of(item.flavors.begin(), item.flavors.end(),
                       [](const auto& f) { return f.second.empty(); });
  });
  if (empty && !offered_.empty()) drag.items = offered_;
  offered_.clear();
  if (owner_.ReceiveDrag(drag, TargetAt(e->position())))
    e->acceptProposedAction();
  else
    e->ignore();
}

void ListTree::dragLeaveEvent(QDragLeaveEvent* e) {
  offered_.clear();
  QTreeView::dragLeaveEvent(e);
}

ListView::Impl& ListTree::Impl() const {
  return *owner_.impl_;
}

}  // namespace toolbox
