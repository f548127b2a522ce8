#include "app/ui/main_window/main_window_services.h"

#include <memory>

#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/services/interface_service.h"
#include "app/ui/services/main_list_services.h"
#include "app/ui/services/source_list_rows.h"
#include "app/ui/services/view_notifications.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/views/resource_images.h"

namespace ui {

namespace {

// The source-list rows and the badges from the window; everything else
// from the services it was installed over.
class WindowServices : public MainListServices {
 public:
  explicit WindowServices(std::unique_ptr<MainListServices> rest) : rest_(std::move(rest)) {}

  void AddElementToDownloadsView(const DownloadRef& d) override { rest_->AddElementToDownloadsView(d); }
  bool IsLibraryViewShown() override { return rest_->IsLibraryViewShown(); }
  void AddNewDownloadRow(const DownloadRef& d, bool select) override { rest_->AddNewDownloadRow(d, select); }
  void RevealDownloadRow(std::uint32_t uid) override { rest_->RevealDownloadRow(uid); }
  void RequestShowDownload(std::uint32_t uid) override { rest_->RequestShowDownload(uid); }
  void UpdateDownloadRow(std::uint32_t uid) override { rest_->UpdateDownloadRow(uid); }
  void AdjustStatusTotals(const DownloadRef& d, std::int64_t n, std::int64_t o) override {
    if (GetMainWindow()) ui::AdjustStatusTotals(d, n, o);
  }
  void RefreshStatusBar() override { ui::RefreshStatusBar(); }
  void RefreshTransferLogView(std::uint32_t uid) override { rest_->RefreshTransferLogView(uid); }
  void MiniWindowShowDownload(const DownloadRef& d) override { rest_->MiniWindowShowDownload(d); }
  void MiniWindowShowDownloadIfNone(const DownloadRef& d) override { rest_->MiniWindowShowDownloadIfNone(d); }
  void PostActiveDownloadsChange() override { ui::PostActiveDownloadsChange(); }

  void RemoveFolderRow(std::uint32_t id) override {
    if (CustomList* list = GetMainFolderList()) SourceListRemoveRow(*list, id);
  }
  void SelectFolderRow(std::uint32_t id) override {
    CustomList* list = GetMainFolderList();
    if (!list) return;
    if (const RowRef row = list->GetRowByIdentifier(id)) {
      list->SelectRow(row);
      list->RevealRow(row);
    }
  }
  void RemoveDownloadRows(const std::vector<std::uint32_t>& uids) override {
    rest_->RemoveDownloadRows(uids);
  }
  void UpdateDownloadColumn(std::uint32_t p, const std::vector<std::uint32_t>& uids) override {
    rest_->UpdateDownloadColumn(p, uids);
  }
  void RefillMainList() override { rest_->RefillMainList(); }
  void RequestRedisplayCurrentFolder() override { rest_->RequestRedisplayCurrentFolder(); }
  void CloseDownloadInspector(const DownloadRef& d) override { rest_->CloseDownloadInspector(d); }
  void NotifyMiniWindowDownloadRemoved(const DownloadRef& d) override {
    rest_->NotifyMiniWindowDownloadRemoved(d);
  }
  void MarkDockTileChanged() override { rest_->MarkDockTileChanged(); }

 private:
  std::unique_ptr<MainListServices> rest_;
};

// The list, the status line, the mini window and the inspector follow what the queue
// tells of its downloads (through the services the window's parts installed); the source
// list's folder rows and the commands' state what it tells of its folders and state.
class WindowQueueListener : public queue::QueueChangeNotices {
 public:
  void DownloadAdded(const queue::WrapperRef& d, bool select, bool show) override {
    auto& list = MainListServicesSlot::Get();
    list.MiniWindowShowDownload(d);
    const bool libraryShown = list.IsLibraryViewShown();
    if (libraryShown) {
      list.AddNewDownloadRow(d, select);
      list.RefreshStatusBar();
    }
    if (!show) return;
    // Another view is on screen: the application shows My Downloads once the adding is over.
    if (libraryShown) {
      list.RevealDownloadRow(d->uid());
    } else {
      list.RequestShowDownload(d->uid());
    }
  }
  void DownloadAddedAgain(std::uint32_t uid) override { MainListServicesSlot::Get().RevealDownloadRow(uid); }
  void DownloadListed(const queue::WrapperRef& d) override {
    auto& list = MainListServicesSlot::Get();
    list.AddElementToDownloadsView(d);
    list.UpdateDownloadRow(d->uid());
  }
  void DownloadEnteredView(const queue::WrapperRef& d, bool select) override {
    MainListServicesSlot::Get().AddNewDownloadRow(d, select);
  }
  void DownloadsLeftView(const std::vector<std::uint32_t>& uids) override {
    MainListServicesSlot::Get().RemoveDownloadRows(uids);
  }
  void DownloadChanged(std::uint32_t uid) override { MainListServicesSlot::Get().UpdateDownloadRow(uid); }
  void DownloadsPropertyChanged(std::uint32_t property, const std::vector<std::uint32_t>& uids) override {
    MainListServicesSlot::Get().UpdateDownloadColumn(property, uids);
  }
  void DownloadSizeChanged(const queue::WrapperRef& d, std::int64_t newSize, std::int64_t oldSize) override {
    MainListServicesSlot::Get().AdjustStatusTotals(d, newSize, oldSize);
  }
  void DownloadStarted(const queue::WrapperRef& d) override {
    MainListServicesSlot::Get().MiniWindowShowDownloadIfNone(d);
  }
  void DownloadRemoved(const queue::WrapperRef& d) override {
    auto& list = MainListServicesSlot::Get();
    list.CloseDownloadInspector(d);
    list.NotifyMiniWindowDownloadRemoved(d);
  }
  void ActiveDownloadsChanged() override { MainListServicesSlot::Get().PostActiveDownloadsChange(); }
  void TotalsChanged() override { MainListServicesSlot::Get().RefreshStatusBar(); }
  void CountsChanged() override { MainListServicesSlot::Get().MarkDockTileChanged(); }
  void DisplayedViewsChanged() override { MainListServicesSlot::Get().RefillMainList(); }
  void FolderContentsChanged() override { MainListServicesSlot::Get().RequestRedisplayCurrentFolder(); }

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
  void FolderRemoved(std::uint32_t id) override {
    if (CustomList* list = GetMainFolderList()) SourceListRemoveRow(*list, id);
  }
  void FolderFlagsChanged(const std::vector<std::uint32_t>& ids) override {
    if (CustomList* list = GetMainFolderList()) ui::RefreshFolderRowIcons(*list, ids);
  }
  void FolderOrderChanged() override {
    if (CustomList* list = GetMainFolderList()) SourceListSortFolderRows(*list);
  }
  void QueueSwitched(bool, bool) override { UpdateQueueCommandState(); }
  void CommandStateChanged() override { UpdateQueueCommandState(); }
};

class WindowInterface : public InterfaceService {
 public:
  void SetSimpleMode(bool simple) override {
    if (GetMainWindow())
      ui::SetSimpleMode(simple);
    else
      MainWindowState().simpleMode = simple;
  }
  void SetHelpTagsEnabled(bool enabled) override { helpTags_ = enabled; }

 private:
  bool helpTags_ = true;
};

class WindowNotifications : public ViewNotifications {
 public:
  void PostBatchActionChange(const std::string& id) override { ui::PostBatchActionChangeNotification(id); }
};

class WindowSourceListRows : public SourceListRowsService {
 public:
  void AddHostRow(std::uint32_t viewID) override {
    CustomList* list = GetMainFolderList();
    if (!list || list->GetRowByIdentifier(viewID)) return;
    if (auto host = browser::RemoteRowsServiceSlot::Get().GetHostForViewID(viewID))
      SourceListAddHostRow(*list, *host, viewID);
  }
  void RemoveHostRow(std::uint32_t viewID) override {
    if (CustomList* list = GetMainFolderList()) SourceListRemoveRow(*list, viewID);
  }
  void SetHostRowBusy(std::uint32_t viewID, bool busy) override {
    CustomList* list = GetMainFolderList();
    if (const RowRef row = list ? list->GetRowByIdentifier(viewID) : nullptr) {
      row->setShowProgress(busy);
      list->InvalidateRow(row.get());
    }
  }
};

}  // namespace

void InstallMainWindowServices() {
  auto previous = MainListServicesSlot::Set(nullptr);
  MainListServicesSlot::Set(std::make_unique<WindowServices>(std::move(previous)));
  queue::QueueChangeNoticesSlot::Set(std::make_unique<WindowQueueListener>());
  InterfaceServiceSlot::Set(std::make_unique<WindowInterface>());
  ViewNotificationsSlot::Set(std::make_unique<WindowNotifications>());
  SourceListRowsServiceSlot::Set(std::make_unique<WindowSourceListRows>());
  browser::RemoteHostRowHooksSlot::Get().updateHostRows = [] {
    if (CustomList* list = GetMainFolderList()) SourceListUpdateHostRows(*list);
  };
  InstallConnectDialogHook();
  RegisterWindowIcons();
}

void UninstallMainWindowServices() {
  MainListServicesSlot::Set(nullptr);
  queue::QueueChangeNoticesSlot::Set(nullptr);
  InterfaceServiceSlot::Set(nullptr);
  ViewNotificationsSlot::Set(nullptr);
  SourceListRowsServiceSlot::Set(nullptr);
  browser::RemoteHostRowHooksSlot::Get() = {};
  browser::ConnectDialogHooksSlot::Get() = {};
}

}  // namespace ui
