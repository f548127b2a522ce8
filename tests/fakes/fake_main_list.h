#pragma once
// A main window for tests: records what was asked of its list, status line, mini window
// and transfer log views. `libraryShown` plays My Downloads being on screen.

#include <cstdint>
#include <string>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"
#include "app/ui/services/main_list_services.h"

class FakeMainList : public ui::MainListServices {
 public:
  bool libraryShown = false;
  std::vector<std::uint32_t> shownItems;                // AddElementToDownloadsView
  std::vector<std::pair<std::uint32_t, bool>> newRows;  // (uid, selected)
  std::vector<std::uint32_t> revealed;
  std::vector<std::uint32_t> showRequests;
  std::vector<std::uint32_t> rowUpdates;
  std::vector<std::int64_t> totalAdjustments;  // new - old
  std::vector<std::uint32_t> miniWindow;
  int statusRefreshes = 0;
  int activeChanges = 0;
  std::vector<std::uint32_t> removedRows;
  std::vector<std::uint32_t> selectedFolderRows;
  std::vector<std::uint32_t> removedDownloadRows;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> columnUpdates;  // (property, rows)
  int refills = 0;
  int redisplayRequests = 0;
  std::vector<std::uint32_t> inspectorsClosed;
  std::vector<std::uint32_t> miniWindowRemovals;
  int dockTileMarks = 0;

  void AddElementToDownloadsView(const ui::DownloadRef& d) override { shownItems.push_back(Uid(d)); }
  bool IsLibraryViewShown() override { return libraryShown; }
  void AddNewDownloadRow(const ui::DownloadRef& d, bool select) override {
    newRows.emplace_back(Uid(d), select);
  }
  void RevealDownloadRow(std::uint32_t uid) override { revealed.push_back(uid); }
  void RequestShowDownload(std::uint32_t uid) override { showRequests.push_back(uid); }
  void UpdateDownloadRow(std::uint32_t uid) override { rowUpdates.push_back(uid); }
  void AdjustStatusTotals(const ui::DownloadRef&, std::int64_t newSize, std::int64_t oldSize) override {
    totalAdjustments.push_back((newSize == -1 ? 0 : newSize) - oldSize);
  }
  void RefreshStatusBar() override { ++statusRefreshes; }
  void RefreshTransferLogView(std::uint32_t) override {}
  void MiniWindowShowDownload(const ui::DownloadRef& d) override { miniWindow.push_back(Uid(d)); }
  void MiniWindowShowDownloadIfNone(const ui::DownloadRef& d) override {
    if (miniWindow.empty()) miniWindow.push_back(Uid(d));
  }
  void PostActiveDownloadsChange() override { ++activeChanges; }
  void RemoveFolderRow(std::uint32_t id) override { removedRows.push_back(id); }
  void SelectFolderRow(std::uint32_t id) override { selectedFolderRows.push_back(id); }
  void RemoveDownloadRows(const std::vector<std::uint32_t>& uids) override {
    removedDownloadRows.insert(removedDownloadRows.end(), uids.begin(), uids.end());
  }
  void UpdateDownloadColumn(std::uint32_t property, const std::vector<std::uint32_t>& uids) override {
    columnUpdates.emplace_back(property, uids);
  }
  void RefillMainList() override { ++refills; }
  void RequestRedisplayCurrentFolder() override { ++redisplayRequests; }
  void CloseDownloadInspector(const ui::DownloadRef& d) override { inspectorsClosed.push_back(Uid(d)); }
  void NotifyMiniWindowDownloadRemoved(const ui::DownloadRef& d) override {
    miniWindowRemovals.push_back(Uid(d));
  }
  void MarkDockTileChanged() override { ++dockTileMarks; }

 private:
  static std::uint32_t Uid(const ui::DownloadRef& d) { return d->uid(); }
};
