#pragma once
// A listener of the remote browser's row notices that keeps the rows as a tree in memory:
// rows under a container, the target (the top level); and records what it told of the
// source list's host rows. Enough to see what the remote browser put where.

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "app/browser/services/remote_list_notices.h"

namespace fakes {

class FakeRemoteListNotices : public browser::RemoteListNotices {
 public:
  void RowsShownIn(const std::vector<queue::MainListItem>& rows, const queue::MainListItem& folder) override {
    Add(rows, folder.id());
  }
  void RowsRemoved(const std::vector<queue::MainListItem>& rows) override { Remove(rows); }
  void FolderClosed(const queue::MainListItem& folder) override { Remove(Rows(&folder)); }
  void RootReplaced(const queue::MainListItem& root) override {
    children.clear();
    Add({root}, target);
    target = root.id();
  }
  void ColumnChanged(std::uint32_t property) override { updatedColumns.push_back(property); }
  void HostRowAdded(std::uint32_t viewID) override { addedHostRows.push_back(viewID); }
  void HostRowRemoved(std::uint32_t viewID) override { removedHostRows.push_back(viewID); }
  void HostRowBusy(std::uint32_t viewID, bool busy) override { busyHostRows.emplace_back(viewID, busy); }
  void HostRowsChanged() override { ++hostRowUpdates; }
  void HostSessionClosed(std::uint32_t viewID) override { closedSessions.push_back(viewID); }

  // The rows under a container; a null container is the target.
  std::vector<queue::MainListItem> Rows(const queue::MainListItem* container) const {
    auto it = children.find(container ? container->id() : target);
    return it == children.end() ? std::vector<queue::MainListItem>{} : it->second;
  }

  std::map<std::uintptr_t, std::vector<queue::MainListItem>> children;
  std::uintptr_t target = 0;
  std::vector<std::uint32_t> updatedColumns;
  std::vector<std::uint32_t> addedHostRows, removedHostRows;
  std::vector<std::pair<std::uint32_t, bool>> busyHostRows;
  std::vector<std::uint32_t> closedSessions;
  int hostRowUpdates = 0;

 private:
  void Add(const std::vector<queue::MainListItem>& rows, std::uintptr_t key) {
    auto& list = children[key];
    for (const auto& row : rows) {
      if (!row.hasRecord()) continue;
      if (std::find(list.begin(), list.end(), row) == list.end()) list.push_back(row);
    }
  }
  void Remove(const std::vector<queue::MainListItem>& rows) {
    for (auto& [key, list] : children)
      std::erase_if(list, [&](const queue::MainListItem& r) {
        return std::find(rows.begin(), rows.end(), r) != rows.end();
      });
  }
};

}  // namespace fakes
