#pragma once
// The list view's widget, internal to the list: a Qt tree view that hands the list what a
// person does in it - presses in custom cells, help tags, keys, contextual clicks, drags
// out and in - and tells it when it is shown, resized and drawn: the list then fits its
// columns to its width, and its event target sees the drawing and the new size.

#include <QSize>
#include <QTreeView>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/toolbox/lists/list_view_impl.h"

namespace toolbox {

class ListTree : public QTreeView {
 public:
  explicit ListTree(ListView& owner);

 protected:
  // The custom cell under a viewport point, when the press is its to handle.
  std::pair<ListItemID, ListPropertyID> CustomCellAt(QPoint at) const;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // A click on a row of a selection of several narrows the selection to that row, wherever
  // in the row it lands; only a click on the one row selected may start its edit.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  using QTreeView::edit;
  bool viewportEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // The character a key stands for: Return 13, Enter 3, Delete 127, BackSpace 8 (whatever
  // text the keyboard layout gives them), else its first character when it is one byte.
  static std::optional<std::uint8_t> CharCodeOf(const QKeyEvent& e);
  void contextMenuEvent(QContextMenuEvent* e) override;
  void startDrag(Qt::DropActions) override;
  ListItemID TargetAt(QPointF at) const;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;

 private:
  ListView::Impl& Impl() const;
  ListView& owner_;
  std::vector<DragItem> offered_;  // the items of the drag now over the list
  QSize told_{-1, -1};             // the size the list's handlers were last told
};

}  // namespace toolbox
