#include "app/ui/main_list/row_notices.h"

#include <vector>

#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window_services.h"
#include "app/ui/main_window/status_line.h"

namespace ui {
namespace {

class RemoteListListener : public browser::RemoteListNotices {
 public:
  void RowsShownIn(const std::vector<MainListItem>& rows, const MainListItem& folder) override {
    if (MainList* list = GetMainList()) list->AddRows(rows, &folder);
    // The bottom bar counts the rows shown, which a listing changes long after the view.
    RefreshStatusBar();
  }
  void RowsRemoved(const std::vector<MainListItem>& rows) override {
    if (MainList* list = GetMainList()) list->RemoveRows(rows);
    RefreshStatusBar();
  }
  void FolderClosed(const MainListItem& folder) override {
    if (MainList* list = GetMainList()) list->RemoveRows(list->Rows(&folder));
    RefreshStatusBar();
  }
  void RootReplaced(const MainListItem& root) override {
    MainList* list = GetMainList();
    if (!list) return;
    list->RemoveAllRows();
    list->AddRows({root}, nullptr);
    list->SetTarget(&root);
    RefreshStatusBar();
  }
  void ColumnChanged(std::uint32_t property) override {
    if (MainList* list = GetMainList()) list->UpdateColumn(property);
  }
  void HostRowAdded(std::uint32_t viewID) override { AddSourceListHostRow(viewID); }
  void HostRowRemoved(std::uint32_t viewID) override { RemoveSourceListHostRow(viewID); }
  void HostRowBusy(std::uint32_t viewID, bool busy) override { SetSourceListHostRowBusy(viewID, busy); }
  void HostRowsChanged() override { UpdateSourceListHostRows(); }
};

class UploadListListener : public upload::UploadListNotices {
 public:
  void UploadRowRestored(const upload::UploadRowRef& row) override {
    if (MainList* list = GetMainList()) list->SelectRows({MakeListItem(RowKind::kUpload, row)});
  }
};

class ReceivedFileListListener : public sharing::ReceivedFileListNotices {
 public:
  void ReceivedFileRowsRemoved(const std::vector<sharing::ReceivedFileRowRef>& rows) override {
    MainList* list = GetMainList();
    if (!list) return;
    std::vector<MainListItem> items;
    items.reserve(rows.size());
    for (const auto& row : rows) items.push_back(MakeListItem(RowKind::kReceivedFile, row));
    list->RemoveRows(items);
  }
  void ReceivedFileRowRestored(const sharing::ReceivedFileRowRef& row) override {
    if (MainList* list = GetMainList()) list->SelectRows({MakeListItem(RowKind::kReceivedFile, row)});
  }
};

}  // namespace

std::unique_ptr<browser::RemoteListNotices> MakeRemoteListListener() {
  return std::make_unique<RemoteListListener>();
}
std::unique_ptr<upload::UploadListNotices> MakeUploadListListener() {
  return std::make_unique<UploadListListener>();
}
std::unique_ptr<sharing::ReceivedFileListNotices> MakeReceivedFileListListener() {
  return std::make_unique<ReceivedFileListListener>();
}

}  // namespace ui
