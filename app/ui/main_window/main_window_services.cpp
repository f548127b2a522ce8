#include "app/ui/main_window/main_window_services.h"

#include <memory>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/ui/inspector/download_inspector.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/tray/dock_tile.h"

namespace ui {

namespace {

// The list, the status line, the mini window, the inspectors and the tray tile follow what
// the queue tells of its downloads; the source list's folder rows and the commands' state
// what it tells of its folders and state.
class WindowQueueListener : public queue::QueueChangeNotices {
 public:
  void DownloadAdded(const queue::WrapperRef& d, bool select, bool show) override {
    MiniWindowShowDownload(d);
    const bool libraryShown = IsLibraryViewShown();
    if (libraryShown) {
      AddNewDownloadRow(d, select);
      RefreshStatusBar();
    }
    if (!show) return;
    // Another view is on screen: the application shows My Downloads once the adding is over.
    if (libraryShown) {
      RevealDownloadRow(d->uid());
    } else {
      RequestShowDownload(d->uid());
    }
  }
  void DownloadAddedAgain(std::uint32_t uid) override { RevealDownloadRow(uid); }
  void DownloadListed(const queue::WrapperRef& d) override {
    AddElementToDownloadsView(d);
    UpdateDownloadRow(d->uid());
  }
  void DownloadEnteredView(const queue::WrapperRef& d, bool select) override { AddNewDownloadRow(d, select); }
  void DownloadsLeftView(const std::vector<std::uint32_t>& uids) override { RemoveDownloadRows(uids); }
  void DownloadChanged(std::uint32_t uid) override { UpdateDownloadRow(uid); }
  void DownloadRangesChanged(std::uint32_t uid) override {
    UpdateDownloadInspector(uid);
    NotifyMiniWindowDownloadChanged(uid);
  }
  void DownloadEnded(std::uint32_t uid) override { NotifyMiniWindowDownloadChanged(uid); }
  void DownloadsPropertyChanged(std::uint32_t property, const std::vector<std::uint32_t>& uids) override {
    UpdateDownloadColumn(property, uids);
  }
  void DownloadSizeChanged(const queue::WrapperRef& d, std::int64_t newSize, std::int64_t oldSize) override {
    if (GetMainWindow()) AdjustStatusTotals(d, newSize, oldSize);
  }
  void DownloadStarted(const queue::WrapperRef& d) override { MiniWindowShowDownloadIfNone(d); }
  void DownloadRemoved(const queue::WrapperRef& d) override {
    if (d) CloseDownloadInspector(d->element().uid);
    NotifyMiniWindowDownloadRemoved(d);
  }
  void ActiveDownloadsChanged() override { PostActiveDownloadsChange(); }
  void TotalsChanged() override { RefreshStatusBar(); }
  // Drawn now, not at the next tick, which redraws the tile only while the speeds are shown.
  void CountsChanged() override { UpdateDockTile(); }
  void DisplayedViewsChanged() override { ui::RefillMainList(); }
  // The folder's rows are made again from the queue (the selection kept): an undone removal
  // changes which rows there are.
  void FolderContentsChanged() override { ui::RefillMainList(); }

  void FolderAdded(std::uint32_t id, const std::string&, bool select) override {
    CustomList* list = GetMainFolderList();
    if (!list) return;
    if (!list->GetRowByIdentifier(id)) SourceListAddFolderRow(*list, id);
    if (!select) return;
    SourceListSortFolderRows(*list);
    if (const RowRef row = list->GetRowByIdentifier(id)) {
      list->SelectRow(row);
      list->RevealRow(row);
    }
  }
  void FolderRenamed(std::uint32_t id, const std::string& name) override {
    CustomList* list = GetMainFolderList();
    const RowRef row = list ? list->GetRowByIdentifier(id) : nullptr;
    if (!row) return;
    row->label = name;
    list->InvalidateRow(row.get());
  }
  void FolderRemoved(std::uint32_t id) override { RemoveFolderRow(id); }
  void FolderFlagsChanged(const std::vector<std::uint32_t>& ids) override {
    if (CustomList* list = GetMainFolderList()) ui::RefreshFolderRowIcons(*list, ids);
  }
  void FolderOrderChanged() override {
    if (CustomList* list = GetMainFolderList()) SourceListSortFolderRows(*list);
  }
  void QueueSwitched(bool, bool) override { UpdateQueueCommandState(); }
  void CommandStateChanged() override { UpdateQueueCommandState(); }
};

class WindowNotifications : public util::ViewNotifications {
 public:
  void PostBatchActionChange(const std::string& id) override { ui::PostBatchActionChangeNotification(id); }
};

}  // namespace

std::unique_ptr<queue::QueueChangeNotices> MakeWindowQueueListener() {
  return std::make_unique<WindowQueueListener>();
}

std::unique_ptr<util::ViewNotifications> MakeWindowNotifications() {
  return std::make_unique<WindowNotifications>();
}

void AddSourceListHostRow(std::uint32_t viewID) {
  CustomList* list = GetMainFolderList();
  if (!list || list->GetRowByIdentifier(viewID)) return;
  if (auto host = browser::RemoteRowsServiceSlot::Get().GetHostForViewID(viewID))
    SourceListAddHostRow(*list, *host, viewID);
}

void SetSourceListHostRowBusy(std::uint32_t viewID, bool busy) {
  CustomList* list = GetMainFolderList();
  if (const RowRef row = list ? list->GetRowByIdentifier(viewID) : nullptr) {
    row->setShowProgress(busy);
    list->InvalidateRow(row.get());
  }
}

void UpdateSourceListHostRows() {
  if (CustomList* list = GetMainFolderList()) SourceListUpdateHostRows(*list);
  // The path bar names the server shown as its row does, from the same tree at the same
  // moment: a login that tells where the login folder is changes both.
  const std::uint32_t shown = MainWindowState().currentView;
  if (queue::IsRemoteHostViewID(shown)) UpdatePathBarForView(shown);
}

void RemoveSourceListHostRow(std::uint32_t viewID) {
  if (CustomList* list = GetMainFolderList()) SourceListRemoveRow(*list, viewID);
}

void RemoveFolderRow(std::uint32_t folderID) {
  if (CustomList* list = GetMainFolderList()) SourceListRemoveRow(*list, folderID);
}

void SelectFolderRow(std::uint32_t folderID) {
  CustomList* list = GetMainFolderList();
  if (!list) return;
  if (const RowRef row = list->GetRowByIdentifier(folderID)) {
    list->SelectRow(row);
    list->RevealRow(row);
  }
}

}  // namespace ui
