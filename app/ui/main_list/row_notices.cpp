/*
 * Links the main list to three sources of row notices: the remote browser's listings, the upload
 * list and received files, through listeners handed out by the Make functions. Each notice looks
 * up the program's main list afresh, and notices that need a list do nothing when there is none.
 * Upload notices change rows only while My Uploads is displayed. A changed upload that starts or
 * stops passing the filter and search text is added or removed; one that stays shown is only
 * marked, so the next refresh pass re-reads it. Most notices that add or remove rows refresh the
 * status bar, because it counts the shown rows.
 */
#include "app/ui/main_list/row_notices.h"

#include <memory>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/list_filter.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_services.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/transfer_log/upload_log_window.h"
#include "app/upload/queue/upload_item.h"

namespace ui {
namespace {

class RemoteListListener : public browser::RemoteListNotices {
 public:
  void RowsShownIn(const std::vector<queue::MainListItem>& rows, const queue::MainListItem& folder) override {
    if (MainList* list = GetMainList()) list->AddRows(rows, &folder);
    // The bottom bar counts the rows shown, which a listing changes long after the view.
    RefreshStatusBar();
  }
  void RowsRemoved(const std::vector<queue::MainListItem>& rows) override {
    if (MainList* list = GetMainList()) list->RemoveRows(rows);
    RefreshStatusBar();
  }
  void FolderClosed(const queue::MainListItem& folder) override {
    // Closing a folder removes the rows shown under it; the folder's own row stays.
    if (MainList* list = GetMainList()) list->RemoveRows(list->Rows(&folder));
    RefreshStatusBar();
  }
  void RootReplaced(const queue::MainListItem& root) override {
    MainList* list = GetMainList();
    if (!list) return;
    list->RemoveAllRows();
    // The new root is added at the top level before it is made the target.
    list->AddRows({root}, nullptr);
    list->SetTarget(&root);
    RefreshStatusBar();
  }
  void ColumnChanged(std::uint32_t property) override {
    // Only cells are redrawn and the row count does not change, so the status bar is not refreshed
    // here.
    if (MainList* list = GetMainList()) list->UpdateColumn(property);
  }
  void HostRowAdded(std::uint32_t viewID) override { AddSourceListHostRow(viewID); }
  void HostRowRemoved(std::uint32_t viewID) override { RemoveSourceListHostRow(viewID); }
  void HostRowBusy(std::uint32_t viewID, bool busy) override { SetSourceListHostRowBusy(viewID, busy); }
  void HostRowsChanged() override { UpdateSourceListHostRows(); }
  void HostSessionClosed(std::uint32_t viewID) override {
    // A closed session refills the whole list only when its view is the one on screen.
    if (queue::IsViewDisplayed(viewID)) RefillMainList();
  }
};

// The uploads' rows, told one by one as the downloads' are: a report of one upload redraws
// its row alone.
class UploadListListener : public upload::UploadListNotices {
 public:
  void UploadRowAdded(const upload::UploadRowRef& row) override {
    MainList* list = ShownUploads();
    if (!list || !row) return;
    // An upload that fails the filter scope or the search text is not added now. A later
    // UploadRowChanged adds it once it passes.
    if (row->MatchesListFilter(queue::ListFilterScope(), list->SearchText())) {
      list->AddRows({queue::MakeListItem(row)}, nullptr);
      RefreshStatusBar();
    }
  }
  void UploadRowChanged(const upload::UploadRowRef& row) override {
    if (!row) return;
    // The log window follows the upload before the view check, so it is updated even while another
    // view is shown.
    FollowLog(row);
    MainList* list = ShownUploads();
    if (!list) return;
    const queue::MainListItem item = queue::MakeListItem(row);
    const bool shown = list->list().HasItem(item.id());
    const bool passes = row->MatchesListFilter(queue::ListFilterScope(), list->SearchText());
    // The four cases are: passes and not shown, add; fails and shown, remove; passes and shown,
    // mark for the refresh pass; fails and not shown, nothing.
    if (passes && !shown) {
      list->AddRows({item}, nullptr);
      RefreshStatusBar();
    } else if (!passes && shown) {
      list->RemoveRows({item});
      RefreshStatusBar();
    } else if (shown) {
      list->MarkRowChanged(item.id());
    }
  }
  void UploadStateChanged(const upload::UploadRowRef& row) override {
    UploadRowChanged(row);
    // Command states are recomputed only while uploads are on screen.
    if (ShownUploads()) UpdateQueueCommandState();
  }
  void UploadRowRemoved(const upload::UploadRowRef& row) override {
    MainList* list = ShownUploads();
    if (!list || !row) return;
    const queue::MainListItem item = queue::MakeListItem(row);
    // An upload without a row in the list, for example one hidden by the filter, needs no removal
    // and no status refresh.
    if (!list->list().HasItem(item.id())) return;
    list->RemoveRows({item});
    RefreshStatusBar();
  }
  void UploadListChanged() override {
    if (ShownUploads()) RefillMainList();
  }
  // Count changes are posted whatever view is displayed.
  void UploadCountsChanged() override { PostActiveUploadsChange(); }
  void UploadLogChanged(const upload::UploadRowRef& row) override { FollowLog(row); }
  void UploadRowRestored(const upload::UploadRowRef& row) override {
    if (MainList* list = GetMainList()) list->SelectRows({queue::MakeListItem(row)});
  }

 private:
  // The main list while it shows My Uploads.
  static MainList* ShownUploads() { return queue::IsDisplayingUploads() ? GetMainList() : nullptr; }
  // An open log window of the upload follows it.
  static void FollowLog(const upload::UploadRowRef& row) {
    if (auto item = std::dynamic_pointer_cast<upload::UploadItem>(row)) UpdateUploadLogWindow(*item);
  }
};

class ReceivedFileListListener : public sharing::ReceivedFileListNotices {
 public:
  // Received-file rows are removed without checking the displayed view, and the status bar is left
  // alone.
  void ReceivedFileRowsRemoved(const std::vector<sharing::ReceivedFileRowRef>& rows) override {
    MainList* list = GetMainList();
    if (!list) return;
    std::vector<queue::MainListItem> items;
    items.reserve(rows.size());
    for (const auto& row : rows) items.push_back(queue::MakeListItem(row));
    list->RemoveRows(items);
  }
  void ReceivedFileRowRestored(const sharing::ReceivedFileRowRef& row) override {
    if (MainList* list = GetMainList()) list->SelectRows({queue::MakeListItem(row)});
  }
};

}  // namespace

// Each call makes a separate listener. None of the listener classes has fields, so listeners share
// no state of their own.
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
