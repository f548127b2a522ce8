#pragma once
// A listener for tests: records what the queue told whoever shows it.

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/services/queue_change_notices.h"

class FakeQueueListener : public queue::QueueChangeNotices {
 public:
  std::vector<std::tuple<std::uint32_t, bool, bool>> added;  // (uid, select, show)
  std::vector<std::uint32_t> revealed;                       // added again
  std::vector<std::uint32_t> shownItems;                     // listed in My Downloads
  std::vector<std::uint32_t> rowUpdates;                     // listed or changed
  std::vector<std::uint32_t> rangeUpdates;                   // ranges or file reported
  std::vector<std::uint32_t> ended;
  std::vector<std::pair<std::uint32_t, bool>> newRows;  // entered a view (uid, selected)
  std::vector<std::uint32_t> removedDownloadRows;       // left the views
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> columnUpdates;  // (property, uids)
  std::vector<std::int64_t> totalAdjustments;                                       // new - old
  std::vector<std::uint32_t> started;
  std::vector<std::uint32_t> removedDownloads;
  int activeChanges = 0;
  int statusRefreshes = 0;
  int dockTileMarks = 0;
  int refills = 0;
  int redisplayRequests = 0;
  std::vector<std::pair<std::uint32_t, std::string>> addedFolderRows;
  std::vector<std::uint32_t> selectedFolderRows;  // added with `select`
  std::vector<std::pair<std::uint32_t, std::string>> relabelled;
  std::vector<std::uint32_t> removedRows;
  std::vector<std::vector<std::uint32_t>> iconRefreshes;
  std::vector<std::pair<std::uint32_t, bool>> sharedIcons;  // (folder, shared flag when told)
  int folderRowSorts = 0;
  std::vector<std::pair<bool, bool>> queueSwitch;  // (uploads, running)
  int commandStateRefreshes = 0;

  void DownloadAdded(const queue::WrapperRef& d, bool select, bool show) override {
    added.emplace_back(d->uid(), select, show);
  }
  void DownloadAddedAgain(std::uint32_t uid) override { revealed.push_back(uid); }
  void DownloadListed(const queue::WrapperRef& d) override {
    shownItems.push_back(d->uid());
    rowUpdates.push_back(d->uid());
  }
  void DownloadEnteredView(const queue::WrapperRef& d, bool select) override {
    newRows.emplace_back(d->uid(), select);
  }
  void DownloadsLeftView(const std::vector<std::uint32_t>& uids) override {
    removedDownloadRows.insert(removedDownloadRows.end(), uids.begin(), uids.end());
  }
  void DownloadChanged(std::uint32_t uid) override { rowUpdates.push_back(uid); }
  void DownloadRangesChanged(std::uint32_t uid) override { rangeUpdates.push_back(uid); }
  void DownloadEnded(std::uint32_t uid) override { ended.push_back(uid); }
  void DownloadsPropertyChanged(std::uint32_t property, const std::vector<std::uint32_t>& uids) override {
    columnUpdates.emplace_back(property, uids);
  }
  void DownloadSizeChanged(const queue::WrapperRef&, std::int64_t newSize, std::int64_t oldSize) override {
    totalAdjustments.push_back((newSize == -1 ? 0 : newSize) - oldSize);
  }
  void DownloadStarted(const queue::WrapperRef& d) override { started.push_back(d->uid()); }
  void DownloadRemoved(const queue::WrapperRef& d) override { removedDownloads.push_back(d->uid()); }
  void ActiveDownloadsChanged() override { ++activeChanges; }
  void TotalsChanged() override { ++statusRefreshes; }
  void CountsChanged() override { ++dockTileMarks; }
  void DisplayedViewsChanged() override { ++refills; }
  void FolderContentsChanged() override { ++redisplayRequests; }

  void FolderAdded(std::uint32_t id, const std::string& name, bool select) override {
    addedFolderRows.emplace_back(id, name);
    if (select) selectedFolderRows.push_back(id);
  }
  void FolderRenamed(std::uint32_t id, const std::string& name) override {
    relabelled.emplace_back(id, name);
  }
  void FolderRemoved(std::uint32_t id) override { removedRows.push_back(id); }
  void FolderFlagsChanged(const std::vector<std::uint32_t>& ids) override {
    iconRefreshes.push_back(ids);
    for (std::uint32_t id : ids) {
      const queue::FolderRef folder = queue::LookUpFolder(id);
      sharedIcons.emplace_back(id, folder && (folder->flags() & queue::kFolderFlagShared) != 0);
    }
  }
  void FolderOrderChanged() override { ++folderRowSorts; }
  void QueueSwitched(bool uploads, bool running) override { queueSwitch.emplace_back(uploads, running); }
  void CommandStateChanged() override { ++commandStateRefreshes; }
};
