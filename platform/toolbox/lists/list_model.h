#pragma once
// The Qt model over the list view's nodes, internal to the list: an index points at its
// row's node, the top level is the target's children, and a cell's text is asked of the
// client's item-data callback when Qt wants it. The list's own code changes the nodes and
// tells the model through the begin/end calls opened here.

#include <QAbstractItemModel>

#include "platform/toolbox/lists/list_view_impl.h"

namespace toolbox {

class ListModel : public QAbstractItemModel {
 public:
  explicit ListModel(ListView::Impl& d) : d_(d) {}

  // The row's node, or the target for the invalid (top) index.
  ListNode* NodeAt(const QModelIndex& i) const;

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex&) const override { return static_cast<int>(d_.columns.size()); }
  bool hasChildren(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& i, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& i) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  // Open to the list's code.
  using QAbstractItemModel::beginInsertColumns;
  using QAbstractItemModel::beginInsertRows;
  using QAbstractItemModel::beginMoveRows;
  using QAbstractItemModel::beginRemoveColumns;
  using QAbstractItemModel::beginRemoveRows;
  using QAbstractItemModel::beginResetModel;
  using QAbstractItemModel::changePersistentIndex;
  using QAbstractItemModel::createIndex;
  using QAbstractItemModel::endInsertColumns;
  using QAbstractItemModel::endInsertRows;
  using QAbstractItemModel::endMoveRows;
  using QAbstractItemModel::endRemoveColumns;
  using QAbstractItemModel::endRemoveRows;
  using QAbstractItemModel::endResetModel;
  using QAbstractItemModel::persistentIndexList;

 private:
  ListView::Impl& d_;
};

}  // namespace toolbox
