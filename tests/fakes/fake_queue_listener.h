#pragma once
// A listener for tests: records what the queue told whoever shows it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/queue/folders/folder_table.h"
#include "app/queue/services/queue_change_notices.h"

class FakeQueueListener : public queue::QueueChangeNotices {
 public:
  std::vector<std::pair<std::uint32_t, std::string>> addedFolderRows;
  std::vector<std::uint32_t> selectedFolderRows;  // added with `select`
  std::vector<std::pair<std::uint32_t, std::string>> relabelled;
  std::vector<std::uint32_t> removedRows;
  std::vector<std::vector<std::uint32_t>> iconRefreshes;
  std::vector<std::pair<std::uint32_t, bool>> sharedIcons;  // (folder, shared flag when told)
  int folderRowSorts = 0;
  std::vector<std::pair<bool, bool>> queueSwitch;  // (uploads, running)
  int commandStateRefreshes = 0;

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
