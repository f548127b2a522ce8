#pragma once
// What the queue tells whoever shows it: a download was added, changed, started, ended or
// removed, or entered or left the displayed views; the totals or counts changed; a folder
// was added, renamed, removed or had its flags changed; the folders' order may have
// changed; a queue was switched on or off; the queue's state changed in a way that changes
// which commands apply.
//
// The queue only tells; it never asks back. Start-up installs the main window's listener
// with QueueChangeNoticesSlot::Set where there is a display; headless, and until then, the
// default listens to nothing, as there is nothing to show the changes on.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/seams/service_slot.h"

namespace queue {

class DownloadQueueWrapper;
using WrapperRef = std::shared_ptr<DownloadQueueWrapper>;

class QueueChangeNotices {
 public:
  virtual ~QueueChangeNotices() = default;

  // A download was added to My Downloads by the person or a program: the mini window shows
  // it, and so does My Downloads when on screen (its row selected when `select`). `show`:
  // the person asked to see new downloads, in My Downloads even when another view is shown.
  virtual void DownloadAdded(const WrapperRef& download, bool select, bool show) = 0;
  // The person added a download the queue already held: its row is brought into view.
  virtual void DownloadAddedAgain(std::uint32_t uid) = 0;
  // A download came back to My Downloads' work (started, queued again): it gets its row
  // there when that is on screen and it had none, and the row is drawn again.
  virtual void DownloadListed(const WrapperRef& download) = 0;
  // A download joined a displayed view (a smart folder's flush, an undone removal):
  // its row, when it passes the filter bar and the search text; selected when `select`.
  virtual void DownloadEnteredView(const WrapperRef& download, bool select) = 0;
  // These downloads left the displayed views.
  virtual void DownloadsLeftView(const std::vector<std::uint32_t>& uids) = 0;
  // What the download's row shows changed (its state, its progress): the row is drawn again.
  virtual void DownloadChanged(std::uint32_t uid) = 0;
  // Its task reported received ranges, or its file's name or size: what draws its progress
  // beside the row (its inspector, the mini window when following it) draws it again.
  virtual void DownloadRangesChanged(std::uint32_t uid) = 0;
  // It stopped running (finished, failed, stopped); its row is told by DownloadChanged.
  virtual void DownloadEnded(std::uint32_t uid) = 0;
  // One property of these downloads changed (1026 status, 11025 queue position); of every
  // download when `uids` is empty.
  virtual void DownloadsPropertyChanged(std::uint32_t property, const std::vector<std::uint32_t>& uids) = 0;
  // A download's size became `newSize` (all-ones: unknown) from `oldSize`.
  virtual void DownloadSizeChanged(const WrapperRef& download, std::int64_t newSize,
                                   std::int64_t oldSize) = 0;
  // A download began to run; the first to run is the mini window's.
  virtual void DownloadStarted(const WrapperRef& download) = 0;
  // A download left the queue: whatever shows it alone lets it go.
  virtual void DownloadRemoved(const WrapperRef& download) = 0;
  // The set of running downloads changed.
  virtual void ActiveDownloadsChanged() = 0;
  // The totals of the shown downloads changed.
  virtual void TotalsChanged() = 0;
  // The counts of downloads by state changed.
  virtual void CountsChanged() = 0;
  // The displayed views hold other downloads than before, too many to tell one by one.
  virtual void DisplayedViewsChanged() = 0;
  // The downloads a smart or date folder holds may have changed.
  virtual void FolderContentsChanged() = 0;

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
  void DownloadAdded(const WrapperRef&, bool, bool) override {}
  void DownloadAddedAgain(std::uint32_t) override {}
  void DownloadListed(const WrapperRef&) override {}
  void DownloadEnteredView(const WrapperRef&, bool) override {}
  void DownloadsLeftView(const std::vector<std::uint32_t>&) override {}
  void DownloadChanged(std::uint32_t) override {}
  void DownloadRangesChanged(std::uint32_t) override {}
  void DownloadEnded(std::uint32_t) override {}
  void DownloadsPropertyChanged(std::uint32_t, const std::vector<std::uint32_t>&) override {}
  void DownloadSizeChanged(const WrapperRef&, std::int64_t, std::int64_t) override {}
  void DownloadStarted(const WrapperRef&) override {}
  void DownloadRemoved(const WrapperRef&) override {}
  void ActiveDownloadsChanged() override {}
  void TotalsChanged() override {}
  void CountsChanged() override {}
  void DisplayedViewsChanged() override {}
  void FolderContentsChanged() override {}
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
