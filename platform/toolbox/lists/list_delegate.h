#pragma once
// The list view's cell delegate, internal to the list: cells drawn by their column's kind
// (text, date, icon, icon and text, check box, or by the client for a custom column), each
// text measured as it is drawn so that the list's width rule knows what its cells need;
// the editable question asked once, when an editor opens; a click on an editable check box
// handed to the list.

#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <string>

#include "platform/toolbox/lists/list_view_impl.h"

class QPainter;
class QStyle;

namespace toolbox {

class ListDelegate : public QStyledItemDelegate {
 public:
  explicit ListDelegate(ListView::Impl& d) : d_(d) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The view's own row height, taller when a line of the list's text font needs more.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  std::function<void(const std::string&)> owner_commit_;
  std::function<void(ListItemID, ListPropertyID)> owner_toggle_;

 private:
  // One cell being painted, as every step of its drawing sees it.
  struct CellPaint {
    QPainter& painter;
    const QStyleOptionViewItem& option;
    QStyle& style;
    const ListNode& node;
    const ListColumn& column;
    int logical = 0;
    QRect inner;  // the cell less the 3 px its texts and icons keep from either side
    bool selected = false;
    // What the cell needs beside what it draws in: a tree's column also holds the row's
    // indentation and triangle, outside the cell's own rectangle.
    int outside = 0;
  };

  // The row's background in this cell (selection, alternate colour), without Qt's own text.
  void PaintCellBackground(QPainter& p, QStyle& style, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const;
  void PaintCustomCell(const CellPaint& cell) const;
  void PaintIconCell(const CellPaint& cell) const;
  void PaintIconAndTextCell(const CellPaint& cell) const;
  void PaintCheckBoxCell(const CellPaint& cell) const;
  void PaintTextCell(const CellPaint& cell) const;
  // Tells the list the room a drawn text needed, `before` it in the cell (its icon).
  void NoteText(const CellPaint& cell, const QString& text, int before) const;

  ListView::Impl& d_;
};

}  // namespace toolbox
