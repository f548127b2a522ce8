#pragma once
// What the queue tells whoever shows it: a folder was added, renamed, removed or had its
// flags changed; the folders' order may have changed; a queue was switched on or off; the
// queue's state changed in a way that changes which commands apply.
//
// The queue only tells; it never asks back. The main window installs its listener with
// QueueChangeNoticesSlot::Set when it is made (with a display); headless, and until then,
// the default listens to nothing, as there is nothing to show the changes on.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/service_slot.h"

namespace queue {

class QueueChangeNotices {
 public:
  virtual ~QueueChangeNotices() = default;

  // A folder joined the folder table (or came back with an undo); `select`: the person
  // asked for it, so it is the one to show.
  virtual void FolderAdded(std::uint32_t folderID, const std::string& name, bool select) = 0;
  virtual void FolderRenamed(std::uint32_t folderID, const std::string& name) = 0;
  virtual void FolderRemoved(std::uint32_t folderID) = 0;
  // The folders' flags (shared or not) changed.
  virtual void FolderFlagsChanged(const std::vector<std::uint32_t>& folderIDs) = 0;
  // Folders were added or renamed: their order by name may have changed.
  virtual void FolderOrderChanged() = 0;

  // The download queue (`uploads` false) or the upload queue was started or stopped.
  virtual void QueueSwitched(bool uploads, bool running) = 0;
  // Which commands apply may have changed (a selection's downloads changed state).
  virtual void CommandStateChanged() = 0;
};

class NoQueueChangeListener : public QueueChangeNotices {
 public:
  void FolderAdded(std::uint32_t, const std::string&, bool) override {}
  void FolderRenamed(std::uint32_t, const std::string&) override {}
  void FolderRemoved(std::uint32_t) override {}
  void FolderFlagsChanged(const std::vector<std::uint32_t>&) override {}
  void FolderOrderChanged() override {}
  void QueueSwitched(bool, bool) override {}
  void CommandStateChanged() override {}
};

using QueueChangeNoticesSlot = runtime::ServiceSlot<QueueChangeNotices, NoQueueChangeListener>;

}  // namespace queue
