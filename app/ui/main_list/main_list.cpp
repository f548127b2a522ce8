/*
 * Keeps the main list view and the records behind its rows in step. MainList owns the view and
 * maps each item ID to its row record, and each download uid to its item ID. The constructor
 * routes every view callback through Row() to those records, so rows must enter through AddRows
 * and leave through Forget, directly or by pruning. Download uids and row IDs marked as changed
 * collect in two sets until the refresh timer runs RefreshChangedRows, which repaints them in one
 * batch. Free functions reach the current list through a static pointer that the constructor sets
 * and the destructor clears, and they do nothing when there is none.
 */
#include "app/ui/main_list/main_list.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/list_filter.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/list_context_menu.h"
#include "app/ui/main_list/list_drag.h"
#include "app/ui/main_list/list_item_data.h"
#include "app/ui/main_list/list_notifications.h"
#include "app/ui/main_list/list_refresh_timer.h"
#include "app/ui/main_list/list_sorting.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/status_line.h"
#include "app/util/helpers/task_helpers.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/notifications/notification_center.h"
#include "platform/values/dates/clock.h"

namespace ui {
namespace {

// Set once a reveal event has been posted; while it stays set, RequestShowDownload posts no
// further event, until SetShowDownloadPending(false).
bool& ShowDownloadPending() {
  static bool pending = false;
  return pending;
}

// The most recently constructed list, or null once that list has been destroyed.
MainList*& TheMainList() {
  static MainList* list = nullptr;
  return list;
}

}  // namespace

MainList::MainList() : list_(std::make_unique<toolbox::ListView>()) {
  // Registered before any callback is installed, so the free functions find this list from here
  // on.
  TheMainList() = this;
  toolbox::ListCallbacks callbacks;
  callbacks.item_data = [this](toolbox::ListItemID id, toolbox::ListPropertyID property,
                               toolbox::ListItemData& data, bool set) -> toolbox::Status {
    // Item 0 has no record: the call succeeds with nothing read or written.
    if (id == 0) return toolbox::kListNoErr;
    const queue::MainListItem* row = Row(id);
    // An item with no record reports the property as unsupported.
    if (!row) return toolbox::kListPropertyNotSupported;
    // The callback may remove the row (a rename that refills): keep the record meanwhile.
    const queue::MainListItem keep = *row;
    return ListItemDataCallback(keep, property, data, set);
  };
  // Either row lacking a record makes the pair compare equal.
  callbacks.compare = [this](toolbox::ListItemID a, toolbox::ListItemID b, toolbox::ListPropertyID property) {
    const queue::MainListItem* ra = Row(a);
    const queue::MainListItem* rb = Row(b);
    return ra && rb && ListItemCompareCallback(*ra, *rb, property);
  };
  callbacks.custom_draw = [this](toolbox::DrawingContext& ctx, const toolbox::ListCustomDraw& cell) {
    if (const queue::MainListItem* row = Row(cell.item)) DrawDownloadStatusCell(ctx, *row, cell);
  };
  callbacks.cell_width = [this](toolbox::ListItemID id, toolbox::ListPropertyID property) {
    // The actions cell width does not depend on the row; every other column gets the row, or null
    // for item 0.
    if (property == kColFile) return ActionsCellWidth();
    return StatusCellWidth(id == 0 ? nullptr : Row(id), property);
  };
  callbacks.notify = [this](toolbox::ListItemID id, toolbox::ListNotification what) {
    // Records of items the view no longer holds are forgotten before the notification is handled.
    if (what == toolbox::ListNotification::kContainerClosed) PruneRowsNotInList();
    ListItemNotificationCallback(*this, id, what);
  };
  // The callbacks below may change the list (a click removes its row): each works on a
  // copy of the row, which keeps the record alive meanwhile.
  callbacks.cell_press = [this](toolbox::ListItemID id, toolbox::ListPropertyID property,
                                const toolbox::Rect& cell, toolbox::Point where) {
    const queue::MainListItem* row = Row(id);
    return row ? ListCellPress(*row, property, cell, where) : toolbox::kCellPressNormal;
  };
  callbacks.cell_clicked = [this](toolbox::ListItemID id, toolbox::ListPropertyID property, int part) {
    if (const queue::MainListItem* row = Row(id)) {
      const queue::MainListItem keep = *row;
      CellButtonClicked(keep, property, part);
    }
  };
  callbacks.help_tag = [this](toolbox::ListItemID id, toolbox::ListPropertyID property) {
    const queue::MainListItem* row = Row(id);
    return row ? CopyItemHelpTag(*row, property) : std::string();
  };
  callbacks.context_menu = [this](bool header) { return ListContextMenuCallback(*list_, header); };
  callbacks.menu_chosen = [this](const toolbox::MenuSelection& chosen) {
    ListContextMenuChosen(*list_, chosen);
  };
  callbacks.drag_item = [this](toolbox::ListItemID id) -> std::optional<toolbox::DragItem> {
    const queue::MainListItem* row = Row(id);
    // A row without a record cannot be dragged.
    return row ? AddDragFlavorsForRow(*row) : std::nullopt;
  };
  callbacks.accept_drag = [this](const toolbox::Drag& drag, toolbox::ListItemID target) {
    return ListAcceptDragCallback(*list_, drag, Row(target));
  };
  callbacks.receive_drag = [this](const toolbox::Drag& drag, toolbox::ListItemID target) {
    // The target row is copied so that it outlives a drop that removes it; a drop not on a known
    // row passes null.
    const queue::MainListItem* row = Row(target);
    std::optional<queue::MainListItem> keep;
    if (row) keep = *row;
    return ListDragReceiveCallback(*list_, drag, keep ? &*keep : nullptr);
  };
  callbacks.drag_ended = [](const toolbox::Drag& drag, unsigned action) {
    MoveDraggedItemsToTrash(drag, action);
  };
  list_->SetCallbacks(std::move(callbacks));
}

// The global is cleared only when it still points here, so destroying an older list leaves a newer
// one registered.
MainList::~MainList() {
  if (TheMainList() == this) TheMainList() = nullptr;
}

const queue::MainListItem* MainList::Row(toolbox::ListItemID id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

// Returns 0 for a uid with no row; callers test the result as a boolean.
toolbox::ListItemID MainList::DownloadRow(std::uint32_t uid) const {
  auto it = downloads_.find(uid);
  return it == downloads_.end() ? 0 : it->second;
}

void MainList::Forget(toolbox::ListItemID id) {
  auto it = rows_.find(id);
  if (it == rows_.end()) return;
  // The uid entry is erased only if it still points at this item, since AddRows lets a newer row
  // for the same uid take over the mapping.
  if (it->second.kind() == queue::RowKind::kDownload) {
    const auto uid = it->second.as<queue::DownloadQueueWrapper>().uid();
    auto d = downloads_.find(uid);
    if (d != downloads_.end() && d->second == id) downloads_.erase(d);
  }
  // A record freed with its row may give its address to the next one.
  changedRows_.erase(id);
  rows_.erase(it);
}

// IDs are gathered first because Forget erases from rows_, which would break the loop over it.
void MainList::PruneRowsNotInList() {
  std::vector<toolbox::ListItemID> gone;
  for (const auto& [id, row] : rows_)
    if (!list_->HasItem(id)) gone.push_back(id);
  for (auto id : gone) Forget(id);
}

void MainList::RemoveAllColumns() {
  list_->RemoveAllColumns();
}

void MainList::RestoreColumnLayout(const queue::FolderColumnOptions& options, std::uint32_t sort,
                                   std::uint16_t order) {
  ui::RestoreColumnLayout(*list_, options, sort, order);
  // The view's columns were all taken away: the window's own come back with the layout.
  if (windowColumns_) AddWindowColumns(queue::GetCurrentViewID());
}

// Returns false and leaves options untouched when the view has no columns.
bool MainList::SaveColumnLayout(queue::FolderColumnOptions& options) {
  if (list_->Columns().empty()) return false;
  ui::SaveColumnLayout(*list_, options);
  return true;
}

std::uint32_t MainList::SortProperty() {
  return list_->SortProperty();
}

std::uint16_t MainList::SortOrder() {
  return static_cast<std::uint16_t>(list_->SortOrder());
}

// Order 2 means decreasing, and any other value increasing; the order is set before the property.
void MainList::SetSort(std::uint32_t property, std::uint16_t order) {
  list_->SetSortOrder(order == 2 ? toolbox::ListSortOrder::kDecreasing : toolbox::ListSortOrder::kIncreasing);
  list_->SetSortProperty(property);
}

void MainList::AddFixedColumns(FixedColumns which) {
  switch (which) {
    case FixedColumns::kHostIcon:
      AddColumn(*list_, kColRemoteLead);
      break;
    case FixedColumns::kAutoConnect:
      AddColumn(*list_, kColAutoConnect);
      break;
    case FixedColumns::kQueue:
      // Both at the front, the position column added last so that it ends up first.
      AddColumn(*list_, kColQueueCheck);
      AddColumn(*list_, kColQueuePosition);
      break;
  }
  // The window's own columns stay in front of the view's.
  if (list_->HasColumn(kColFile)) list_->MoveColumn(kColFile, 0);
  if (list_->HasColumn(kColPriority)) list_->MoveColumn(kColPriority, list_->HasColumn(kColFile) ? 1 : 0);
}

void MainList::AddWindowColumns(std::uint32_t view) {
  // Remembered so that RestoreColumnLayout puts these columns back after it clears all columns; My
  // Servers gets no file column, and only My Downloads gets a priority column.
  windowColumns_ = true;
  if (view != queue::kMyServersViewID) AddColumn(*list_, kColFile);
  if (view == queue::kMyDownloadsViewID) AddColumn(*list_, kColPriority);
}

void MainList::SetDisclosureColumn(std::uint32_t property) {
  list_->SetDisclosureColumn(property);
}

void MainList::RemoveAllRows() {
  // All four maps and sets are cleared with the items, so no record or mark outlives its row.
  list_->RemoveAllItems();
  rows_.clear();
  downloads_.clear();
  changed_.clear();
  changedRows_.clear();
}

// Items without a record or already shown are skipped, so items A, B, A add A once; a download row
// replaces any earlier uid mapping, and a null container means the top level.
void MainList::AddRows(const std::vector<queue::MainListItem>& items, const queue::MainListItem* container) {
  std::vector<toolbox::ListItemID> ids;
  ids.reserve(items.size());
  for (const auto& item : items) {
    if (!item.hasRecord() || rows_.count(item.id())) continue;
    rows_.emplace(item.id(), item);
    if (item.kind() == queue::RowKind::kDownload)
      downloads_[item.as<queue::DownloadQueueWrapper>().uid()] = item.id();
    ids.push_back(item.id());
  }
  list_->AddItems(container ? container->id() : 0, ids);
  // Refits the queue position column only if the count of queued downloads now has a different
  // number of digits.
  FitQueuePositionColumn(false);
}

// The container's items in the view's order; items without a record are left out.
std::vector<queue::MainListItem> MainList::Rows(const queue::MainListItem* container) {
  std::vector<queue::MainListItem> out;
  for (auto id : list_->Items(container ? container->id() : 0))
    if (const queue::MainListItem* row = Row(id)) out.push_back(*row);
  return out;
}

void MainList::RemoveRows(const std::vector<queue::MainListItem>& rows) {
  std::vector<toolbox::ListItemID> ids;
  for (const auto& r : rows) ids.push_back(r.id());
  if (ids.empty()) return;
  list_->RemoveItems(0, ids);
  // Forgets every record whose item the view no longer holds, not only those passed.
  PruneRowsNotInList();
}

void MainList::OpenRow(const queue::MainListItem& row) {
  list_->OpenContainer(row.id());
}

void MainList::SetTarget(const queue::MainListItem* row) {
  list_->SetTarget(row ? row->id() : 0);
}

std::vector<queue::MainListItem> MainList::SelectedRows() {
  std::vector<queue::MainListItem> out;
  for (auto id : list_->SelectedItems())
    if (const queue::MainListItem* row = Row(id)) out.push_back(*row);
  return out;
}

// Rows the view does not currently hold are dropped before the selection is set.
void MainList::SelectRows(const std::vector<queue::MainListItem>& rows) {
  std::vector<toolbox::ListItemID> ids;
  for (const auto& r : rows)
    if (list_->HasItem(r.id())) ids.push_back(r.id());
  list_->SetSelectedItems(ids);
}

void MainList::ClearSearchText() {
  // Nothing is posted when the search is already empty; otherwise observers of changeSearchString
  // receive the empty string.
  if (search_.empty()) return;
  search_.clear();
  runtime::NotificationCenter::Default().Post("changeSearchString", {},
                                              values::Value({{"newString", values::Value(std::string())}}));
}

void MainList::ScrollToTop() {
  list_->ScrollToTop();
}

namespace {

// 0 to 9 give 1 and 10 gives 2, while 1234 gives 4; any negative number gives 1.
int DigitsOf(std::int32_t n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

}  // namespace

// With always false the column is refitted only when the digit count changes, for example when the
// queue grows from 9 to 10.
void MainList::FitQueuePositionColumn(bool always) {
  const int digits = DigitsOf(queue::gQueuedCount);
  if (!always && digits == positionDigits_) return;
  positionDigits_ = digits;
  // The places are measured as the rows show them, also those scrolled out of sight.
  list_->FitColumnToCells(kColQueuePosition);
}

void MainList::ListFilled() {
  // The position column is refitted even if its digit count is unchanged, since the rows
  // themselves are new.
  FitQueuePositionColumn(true);
  RefreshStatusBar();
  UpdateQueueCommandState();
  // A fill may show a running download whose bar moves without reports.
  MainListRefreshTimer().Wake();
}

// Uids without a row are ignored; only the first mark since the last pass wakes the timer, and
// later marks join that pass.
void MainList::MarkDownloadChanged(std::uint32_t uid) {
  if (!downloads_.count(uid)) return;
  const bool first = changed_.empty() && changedRows_.empty();
  changed_.insert(uid);
  if (first) MainListRefreshTimer().Wake();
}

// Same rule as for downloads: IDs without a record are ignored, and only the first mark of a pass
// wakes the timer.
void MainList::MarkRowChanged(toolbox::ListItemID id) {
  if (!rows_.count(id)) return;
  const bool first = changed_.empty() && changedRows_.empty();
  changedRows_.insert(id);
  if (first) MainListRefreshTimer().Wake();
}

// Returns true only when some running download needed its status cell repainted, which the timer's
// callback passes on; marked rows alone give false once handled.
bool MainList::RefreshChangedRows() {
  AdvanceProgressPhase();
  FitQueuePositionColumn(false);
  // A running download of unknown size shows a striped bar that moves with the phase, and
  // one waiting for its retry a countdown: its status cell is painted again at every pass,
  // whether or not the download reported.
  std::vector<toolbox::ListItemID> striped;
  const double now = values::Now();
  for (const auto& [uid, id] : downloads_) {
    // Downloads already marked are skipped here because the full repaint below covers them.
    if (changed_.count(uid)) continue;
    const queue::MainListItem* row = Row(id);
    if (!row) continue;
    const auto& e = row->as<queue::DownloadQueueWrapper>().element();
    // For example, a running download with fileSize 0, or one whose retryAt is later than now, is
    // repainted at every pass.
    if (e.status == queue::kStatusDownloading && (e.fileSize <= 0 || e.retryAt > now)) striped.push_back(id);
  }
  if (!striped.empty()) list_->UpdateItems(striped, kColStatus);
  if (changed_.empty() && changedRows_.empty()) return !striped.empty();
  std::vector<toolbox::ListItemID> ids;
  ids.reserve(changed_.size() + changedRows_.size());
  for (auto uid : changed_)
    if (auto id = DownloadRow(uid)) ids.push_back(id);
  for (auto id : changedRows_)
    if (list_->HasItem(id)) ids.push_back(id);
  // The sets are emptied before the repaint, so a mark made during it counts as the first of a new
  // pass and wakes the timer again.
  changed_.clear();
  changedRows_.clear();
  if (!ids.empty()) list_->UpdateItems(ids, 0);
  return !striped.empty();
}

void MainList::RemoveDownloadRows(const std::vector<std::uint32_t>& uids) {
  std::vector<toolbox::ListItemID> ids;
  for (auto uid : uids) {
    if (auto id = DownloadRow(uid)) ids.push_back(id);
    // The mark is dropped even for a uid without a row, so no stale uid waits for the next pass.
    changed_.erase(uid);
  }
  if (ids.empty()) return;
  list_->RemoveItems(0, ids);
  for (auto id : ids) Forget(id);
  FitQueuePositionColumn(false);
}

void MainList::UpdateDownloadColumn(std::uint32_t property, const std::vector<std::uint32_t>& uids) {
  // An empty uid list goes to the view as an empty item list for the column; uids that match no
  // row make no call at all.
  if (uids.empty()) {
    list_->UpdateItems({}, property);
    return;
  }
  std::vector<toolbox::ListItemID> ids;
  for (auto uid : uids)
    if (auto id = DownloadRow(uid)) ids.push_back(id);
  if (!ids.empty()) list_->UpdateItems(ids, property);
}

bool IsShowDownloadPending() {
  return ShowDownloadPending();
}

void SetShowDownloadPending(bool pending) {
  ShowDownloadPending() = pending;
}

MainList* GetMainList() {
  return TheMainList();
}

// Keeps the program's list alive in a static and hands back the one it replaces, so the caller
// chooses when that one is destroyed.
std::unique_ptr<MainList> SetProgramMainList(std::unique_ptr<MainList> list) {
  static std::unique_ptr<MainList> program;
  return std::exchange(program, std::move(list));
}

std::vector<queue::MainListItem> SelectedRows() {
  MainList* list = TheMainList();
  return list ? list->SelectedRows() : std::vector<queue::MainListItem>{};
}

std::vector<queue::DownloadRef> SelectedDownloads() {
  std::vector<queue::DownloadRef> out;
  // Only download rows are kept, as shared references to their wrappers, in selection order.
  if (MainList* list = TheMainList()) {
    for (const auto& row : list->SelectedRows())
      if (row.kind() == queue::RowKind::kDownload) out.push_back(row.shared<queue::DownloadQueueWrapper>());
  }
  return out;
}

void AddElementToDownloadsView(const queue::DownloadRef& download) {
  MainList* list = TheMainList();
  // Adds nothing without a list, without a download, when My Downloads is not displayed, or when
  // the download already has a row.
  if (!list || !download || !queue::IsViewDisplayed(queue::kMyDownloadsViewID)) return;
  if (list->DownloadRow(download->uid()) != 0) return;
  // The search holds until it is changed: a download that starts or is queued again gets
  // no row it does not match.
  if (!queue::ElementMatchesFilterAndSearch(download->element(), list->SearchText())) return;
  list->AddRows({queue::MakeListItem(download)}, nullptr);
  RefreshStatusBar();
}

bool IsLibraryViewShown() {
  return TheMainList() && queue::IsViewDisplayed(queue::kMyDownloadsViewID);
}

void AddNewDownloadRow(const queue::DownloadRef& download, bool select) {
  MainList* list = TheMainList();
  // Unlike AddElementToDownloadsView, this does not check which view is displayed; rows that fail
  // the filter or search are not added.
  if (!list || !download || list->DownloadRow(download->uid()) != 0) return;
  if (!queue::ElementMatchesFilterAndSearch(download->element(), list->SearchText())) return;
  auto item = queue::MakeListItem(download);
  list->AddRows({item}, nullptr);
  if (select) list->SelectRows({item});
}

void RevealDownloadRow(std::uint32_t uid) {
  MainList* list = TheMainList();
  // Does nothing when there is no list or the download has no row.
  if (auto id = list ? list->DownloadRow(uid) : 0) list->list().Reveal(id);
}

// The application shows My Downloads and the download once the adding is over, from the
// main queue, ahead of other events.
void RequestShowDownload(std::uint32_t uid) {
  if (!TheMainList() || IsShowDownloadPending()) return;
  auto event = runtime::Event::Create(util::kEventClassApplication, kEventRevealDownload);
  event->SetPostTarget(runtime::EventTarget::Application());
  event->SetUInt32(kRevealDownloadUIDParam, uid);
  // The pending flag is set only when posting succeeds, so a failed post leaves later requests
  // free to try again.
  if (runtime::EventQueue::Main()->Post(event, runtime::EventPriority::kHigh) == runtime::kNoErr)
    SetShowDownloadPending(true);
}

void UpdateDownloadRow(std::uint32_t uid) {
  // Each of these forwards to the current list and does nothing when there is none.
  if (MainList* list = TheMainList()) list->MarkDownloadChanged(uid);
}

void RemoveDownloadRows(const std::vector<std::uint32_t>& uids) {
  if (MainList* list = TheMainList()) list->RemoveDownloadRows(uids);
}

void UpdateDownloadColumn(std::uint32_t property, const std::vector<std::uint32_t>& uids) {
  if (MainList* list = TheMainList()) list->UpdateDownloadColumn(property, uids);
}

}  // namespace ui
