#pragma once
// The main list: the list view of the main window with its rows, the item-data and compare
// callbacks of every row kind, and the operations the list's filling (list_filling.h) and
// the subsystems' row notices (row_notices.h) change it by.
//
// It keeps each shown row's record alive (a row id is its record's address) and the
// download rows by UID. Rows whose downloads changed are collected and re-read together by
// the list-refresh timer (RefreshChangedRows): only those rows are asked again. The first
// mark since a pass wakes that timer (list_refresh_timer.h), which sleeps while nothing
// waits.
//
// Main thread only. The window places the list with list().Embed(pane).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/queue/services/folder_column_options.h"
#include "app/queue/services/main_list_item.h"
#include "platform/toolbox/lists/list_view.h"

namespace ui {

// Fixed columns a view adds after its layout.
enum class FixedColumns { kHostIcon, kAutoConnect, kQueue };

class MainList {
 public:
  MainList();
  ~MainList();
  MainList(const MainList&) = delete;
  MainList& operator=(const MainList&) = delete;

  toolbox::ListView& list() { return *list_; }
  // The row of a record id, nullptr when it is not in the list.
  const queue::MainListItem* Row(toolbox::ListItemID id) const;
  toolbox::ListItemID DownloadRow(std::uint32_t uid) const;

  // Columns and sort: every column removed; a layout folder's columns, widths, sort (as a
  // column index) and order put back; the list's layout read for saving (false when the
  // list has no columns).
  void RemoveAllColumns();
  void RestoreColumnLayout(const queue::FolderColumnOptions& options, std::uint32_t sort,
                           std::uint16_t order);
  bool SaveColumnLayout(queue::FolderColumnOptions& options);
  std::uint32_t SortProperty();
  std::uint16_t SortOrder();
  void SetSort(std::uint32_t property, std::uint16_t order);
  void AddFixedColumns(FixedColumns which);
  // The columns the window adds when it is made, after its first view is shown: the actions
  // column first (not in My Servers, whose rows have no buttons), and in My Downloads the
  // priority column beside it.
  void AddWindowColumns(std::uint32_t view);
  void SetDisclosureColumn(std::uint32_t property);
  // Rows. A null container is the target (the top level).
  void RemoveAllRows();
  void AddRows(const std::vector<queue::MainListItem>& items, const queue::MainListItem* container);
  std::vector<queue::MainListItem> Rows(const queue::MainListItem* container);
  void RemoveRows(const std::vector<queue::MainListItem>& rows);
  void OpenRow(const queue::MainListItem& row);
  void SetTarget(const queue::MainListItem* row);
  std::vector<queue::MainListItem> SelectedRows();
  void SelectRows(const std::vector<queue::MainListItem>& rows);
  void ScrollToTop();
  // Draws one column of every row again.
  void UpdateColumn(std::uint32_t property) { list_->UpdateItems({}, property); }
  // The search text (empty after every change of the current view).
  std::string SearchText() { return search_; }
  // A view change shows every row: the search field is emptied with the list's search, or
  // it would name a filter no longer applied.
  void ClearSearchText();
  void SetSearchText(std::string text) { search_ = std::move(text); }
  // The window shows the filter bar and the path bar the view needs.
  void UpdateFilterBar(std::uint32_t view) {
    if (filterBarUpdater_) filterBarUpdater_(view);
  }
  void SetFilterBarUpdater(std::function<void(std::uint32_t)> updater) {
    filterBarUpdater_ = std::move(updater);
  }
  // After a fill: status line, command states, scroll bars.
  void ListFilled();

  // Rows of the download marked for the next refresh pass.
  void MarkDownloadChanged(std::uint32_t uid);
  // Another shown row (an upload's) marked for the next refresh pass.
  void MarkRowChanged(toolbox::ListItemID id);
  // The refresh pass: re-reads the marked rows (all properties) and forgets the marks; the
  // status cells of running downloads of unknown size are painted again (their bar moves).
  // True while such a cell is shown: the next pass has work without a mark.
  bool RefreshChangedRows();
  std::size_t PendingChangedRows() const { return changed_.size() + changedRows_.size(); }
  void RemoveDownloadRows(const std::vector<std::uint32_t>& uids);
  void UpdateDownloadColumn(std::uint32_t property, const std::vector<std::uint32_t>& uids);

 private:
  void Forget(toolbox::ListItemID id);
  // The queue position column measured again when the queue's length takes another digit or
  // one fewer (or `always`: the rows changed).
  void FitQueuePositionColumn(bool always);
  void PruneRowsNotInList();

  std::unique_ptr<toolbox::ListView> list_;
  std::unordered_map<toolbox::ListItemID, queue::MainListItem> rows_;
  std::unordered_map<std::uint32_t, toolbox::ListItemID> downloads_;  // by UID
  std::unordered_set<std::uint32_t> changed_;
  std::unordered_set<toolbox::ListItemID> changedRows_;  // rows other than downloads'
  std::string search_;
  std::function<void(std::uint32_t)> filterBarUpdater_;
  int positionDigits_ = 0;      // of the queue's length when its position column was measured
  bool windowColumns_ = false;  // the main window showed its own columns (AddWindowColumns)
};

// A request to show a new download ('Truv' 1030 to the application, 'QUid' its UID) is on
// the main queue: set by the poster, cleared by the application's handler; one at a time.
inline constexpr std::uint32_t kEventRevealDownload = 1030;
inline constexpr values::FourCharCode kRevealDownloadUIDParam = values::FourCC("QUid");
bool IsShowDownloadPending();
void SetShowDownloadPending(bool pending);

// The program's main list: the one made last, while it lives (nullptr before).
MainList* GetMainList();
// Start-up makes the program's main list where there is a display and keeps it here; null
// drops it. Answers the one it replaces.
std::unique_ptr<MainList> SetProgramMainList(std::unique_ptr<MainList> list);
// The rows selected in the main list, in row order (none without a main list). The
// window's commands hand them to the queue's, the uploads' and the received files' commands.
std::vector<queue::MainListItem> SelectedRows();
// The records of the selected rows of one kind, in row order.
template <class T>
std::vector<std::shared_ptr<T>> SelectedRecords(queue::RowKind kind) {
  std::vector<std::shared_ptr<T>> out;
  for (const queue::MainListItem& row : SelectedRows())
    if (row.kind() == kind && row.hasRecord()) out.push_back(row.shared<T>());
  return out;
}
// The downloads selected in the main list, in row order.
std::vector<queue::DownloadRef> SelectedDownloads();

// What the queue's notices and the application's commands change in the main list's
// download rows. Each does nothing without a main list (headless runs).
//
// The download joins My Downloads' rows (once) when My Downloads is displayed and the
// download passes the filter bar and the search text.
void AddElementToDownloadsView(const queue::DownloadRef& download);
// True while the main list shows My Downloads.
bool IsLibraryViewShown();
// A new download's row, when it passes the filter bar and the search text; selected when
// asked.
void AddNewDownloadRow(const queue::DownloadRef& download, bool select);
// Scrolls the row into view (back to the list's left edge).
void RevealDownloadRow(std::uint32_t uid);
// Asks the application to show a download added while another view is on screen (at most
// one such request pending).
void RequestShowDownload(std::uint32_t uid);
// The row is read again at the next refresh pass.
void UpdateDownloadRow(std::uint32_t uid);
void RemoveDownloadRows(const std::vector<std::uint32_t>& uids);
// Redraws one column (a property id: 1026 status, 11025 queue position) of these rows; of
// every row when `uids` is empty.
void UpdateDownloadColumn(std::uint32_t property, const std::vector<std::uint32_t>& uids);

}  // namespace ui
