/*
 * Serves the list's node tree to Qt. Each index carries its row's ListNode pointer and the invalid
 * index stands for the target, so the target's children are the top level; parents come from each
 * node's parent and RowOf. Cell text, edit text, flags and header titles are read from the columns
 * and the client's callbacks whenever Qt asks, nothing being cached here.
 */
#include "platform/toolbox/lists/list_model.h"

#include <string>

#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {

ListNode* ListModel::NodeAt(const QModelIndex& i) const {
  // The invalid index maps to the target, so top-level rows are the target's children.
  return i.isValid() ? static_cast<ListNode*>(i.internalPointer()) : d_.target;
}

QModelIndex ListModel::index(int row, int column, const QModelIndex& parent) const {
  const ListNode* p = NodeAt(parent);
  // A row or column out of range gives the invalid index.
  if (row < 0 || column < 0 || column >= columnCount({}) || row >= static_cast<int>(p->children.size()))
    return {};
  return createIndex(row, column, p->children[static_cast<std::size_t>(row)]);
}

QModelIndex ListModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const ListNode* n = static_cast<ListNode*>(child.internalPointer());
  const ListNode* p = n->parent;
  // A node under the target, or with no parent, is top level; parent indexes are made in column 0,
  // as Qt expects.
  if (!p || p == d_.target) return {};
  return createIndex(ListView::Impl::RowOf(p), 0, const_cast<ListNode*>(p));
}

int ListModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children.
  if (parent.column() > 0) return 0;
  return static_cast<int>(NodeAt(parent)->children.size());
}

bool ListModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  const ListNode* n = NodeAt(parent);
  // A container not yet filled reports children while disclosure is non-zero, so its triangle
  // shows; the top level counts only its actual children.
  return !n->children.empty() || (parent.isValid() && n->container && d_.disclosure != 0);
}

QVariant ListModel::data(const QModelIndex& i, int role) const {
  if (!i.isValid() || i.column() >= columnCount({})) return {};
  const ListColumn& col = d_.columns[static_cast<std::size_t>(i.column())];
  const ListNode* n = NodeAt(i);
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    // Custom, icon and check box cells give Qt no display or tooltip text.
    if (col.desc.kind == ListColumnKind::kCustom || col.desc.kind == ListColumnKind::kIcon ||
        col.desc.kind == ListColumnKind::kCheckBox)
      return {};
    return ToQString(d_.Text(n->id, col));
  }
  if (role == Qt::EditRole) {
    // Editing starts from the item data's own text rather than the Text the display shows.
    auto t = d_.Ask(n->id, col.desc.property).text();
    return ToQString(t.value_or(std::string()));
  }
  return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& i) const {
  if (!i.isValid()) return Qt::NoItemFlags;
  const ListNode* n = NodeAt(i);
  Qt::ItemFlags f = Qt::ItemIsEnabled;
  // A row that cannot be selected stays enabled but can be neither selected nor dragged.
  if (n->selectable) f |= Qt::ItemIsSelectable;
  // The view starts a drag of the selected rows only when some of them may be dragged;
  // what each row carries is asked when the drag starts.
  if (n->selectable && d_.callbacks.drag_item) f |= Qt::ItemIsDragEnabled;
  const ListColumn& col = d_.columns[static_cast<std::size_t>(i.column())];
  // The editable question itself waits for the editor (ListDelegate::createEditor).
  if ((col.desc.flags & kListColumnEditable) &&
      (col.desc.kind == ListColumnKind::kText || col.desc.kind == ListColumnKind::kIconAndText))
    f |= Qt::ItemIsEditable;
  return f;
}

QVariant ListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= columnCount({})) return {};
  const ListColumn& col = d_.columns[static_cast<std::size_t>(section)];
  // Every other role gives nothing.
  if (role == Qt::DisplayRole) return ToQString(col.desc.title);
  if (role == Qt::TextAlignmentRole) {
    switch (col.desc.justification) {
      case ListJustification::kCenter:
        return int(Qt::AlignCenter);
      case ListJustification::kRight:
        return int(Qt::AlignRight | Qt::AlignVCenter);
      default:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  return {};
}

}  // namespace toolbox
