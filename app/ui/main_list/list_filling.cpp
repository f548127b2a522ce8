/*
 * Fills the main list with the rows of the displayed views. DisplayView adds one view's items: for
 * the first view it also applies that view's saved layout, and it filters the items by the search
 * text. ClearDisplayedViews saves the current view's column layout and empties both the list and
 * the set of displayed views. DisplayViews clears, displays each view, then calls RefillMainList,
 * which rebuilds every row and keeps the selection. When no main list exists, the displayed views
 * are still updated, so their items stay known.
 */
#include "app/ui/main_list/list_filling.h"

#include <vector>

#include "app/browser/services/remote_rows.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/list_filter.h"
#include "app/queue/services/history_filter_rows_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/main_list.h"
#include "app/upload/services/upload_rows.h"
#include "platform/values/text/string_compare.h"

namespace ui {
namespace {

using queue::ViewID;

// Column property ids passed to the list: the disclosure column, the refreshed file column, and
// the two queue sorts.
constexpr std::uint32_t kNameProperty = 1025;
constexpr std::uint32_t kFileProperty = 1038;
constexpr std::uint32_t kQueueCheckProperty = 11024;
constexpr std::uint32_t kQueuePositionProperty = 11025;
// A layout sort value; when it matches, the list is sorted by the queue position column.
constexpr std::uint32_t kSortByQueuePosition = 10001;

bool ContainsText(const std::string& name, const std::string& text) {
  return values::FindString(name, text, values::kCaseInsensitive).has_value();
}

void OpenFlaggedContainers(MainList& list, const std::vector<queue::MainListItem>& rows) {
  for (const auto& row : rows) {
    // History days and filter rows flagged as open are expanded, so their children are shown again
    // after a fill.
    if (row.kind() == queue::RowKind::kHistoryDay && row.as<queue::HistoryDayRow>().open()) list.OpenRow(row);
    if (row.kind() == queue::RowKind::kFilter && row.as<queue::FilterRow>().open()) list.OpenRow(row);
  }
}

// Remote rows under a search: children filtered first; the row stays when its name has the
// text or it kept children.
bool RemoteRowMatches(MainList& list, const queue::MainListItem& row, const std::string& text) {
  std::vector<queue::MainListItem> failing;
  // Children are tested and removed first, so the parent's "kept children" test below sees only
  // the survivors.
  for (const auto& child : list.Rows(&row)) {
    bool keep = true;
    if (child.kind() == queue::RowKind::kFTPNode || child.kind() == queue::RowKind::kDotMacNode)
      keep = RemoteRowMatches(list, child, text);
    else if (child.kind() == queue::RowKind::kDownload)
      keep = ContainsText(child.as<queue::DownloadQueueWrapper>().filename(), text);
    if (!keep) failing.push_back(child);
  }
  list.RemoveRows(failing);
  if (text.empty()) return true;
  const std::string name = row.kind() == queue::RowKind::kFTPNode ? row.as<browser::FTPNodeRow>().name()
                                                                  : row.as<browser::DotMacNodeRow>().name();
  // Example: a folder "Photos" holding "a.jpg", with the search "jpg". The child stays, so the
  // folder stays too, although its name lacks the text.
  return ContainsText(name, text) || !list.Rows(&row).empty();
}

bool RowMatchesSearch(MainList& list, const queue::MainListItem& row, const std::string& text) {
  switch (row.kind()) {
    case queue::RowKind::kDownload:
      return queue::ElementMatchesFilterAndSearch(row.as<queue::DownloadQueueWrapper>().element(), text);
    case queue::RowKind::kFTPNode:
    case queue::RowKind::kDotMacNode:
      // With no search text, remote rows are kept whole and their children are not walked.
      return text.empty() || RemoteRowMatches(list, row, text);
    case queue::RowKind::kFavourite:
      return text.empty() || ContainsText(row.as<browser::FavouriteRow>().name(), text);
    case queue::RowKind::kReceivedFile:
      return text.empty() ||
             ContainsText(row.as<sharing::ReceivedFileRow>().name().value_or(std::string()), text);
    case queue::RowKind::kUpload:
      return row.as<upload::UploadRow>().MatchesListFilter(queue::ListFilterScope(), text);
    default:
      return true;
  }
}

// The first view of an empty list: its layout, fixed columns and filter bar; every row
// shown again (the search text emptied).
void TakeViewLayout(MainList& list, ViewID id) {
  // Runs only while no view is displayed, so the first view of a set decides the columns and the
  // sort for all views shown with it.
  queue::SetCurrentViewID(id);
  list.SetTarget(nullptr);
  list.RemoveAllColumns();
  queue::FolderRef layout = queue::LookUpFolder(queue::LayoutFolderID(id));
  if (layout) list.RestoreColumnLayout(layout->options(), layout->sort(), layout->sortOrder());
  list.UpdateFilterBar(id);
  if (queue::IsRemoteHostViewID(id)) list.AddFixedColumns(FixedColumns::kHostIcon);
  if (id == queue::kMyServersViewID) list.AddFixedColumns(FixedColumns::kAutoConnect);
  // A queue view gets its fixed queue columns first, so that the queue sorts below can name those
  // columns.
  if (queue::IsQueueView(id)) {
    list.AddFixedColumns(FixedColumns::kQueue);
    if (layout && layout->sort() == queue::kSortByQueueOrder)
      list.SetSort(kQueueCheckProperty, layout->sortOrder());
    if (layout && layout->sort() == kSortByQueuePosition)
      list.SetSort(kQueuePositionProperty, layout->sortOrder());
  }
  list.ScrollToTop();
  list.ClearSearchText();
  list.SetDisclosureColumn(0);
}

// Whether two rows stand for the same thing. A copy's root is made anew each time a view
// asks for it, so it is known by the copy it stands for: its name when found on the
// network, its session when reached by its address.
bool SameRecord(const queue::MainListItem& a, const queue::MainListItem& b) {
  if (a == b) return true;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case queue::RowKind::kBonjourPeer:
      return a.as<sharing::BonjourPeerRow>().serviceName() == b.as<sharing::BonjourPeerRow>().serviceName();
    case queue::RowKind::kPeerHost:
      return a.as<sharing::PeerHostRow>().hostID() == b.as<sharing::PeerHostRow>().hostID();
    default:
      return false;
  }
}

// Shows the root of a remote host's view, among the list's top rows, as it was left: open
// with `open`. A server's root becomes the list's target; a copy's root stays a row of its
// own, its folders shown under it, since opening a found copy's root is how it logs in.
void ShowHostRoot(MainList& list, const queue::MainListItem& root, bool open) {
  // Only top rows are searched, and only the first match is used.
  for (const auto& row : list.Rows(nullptr)) {
    if (!SameRecord(row, root)) continue;
    if (open) list.OpenRow(row);
    // Copy roots stay rows of their own; opening them is how a copy logs in, so they never become
    // the list's target.
    if (row.kind() != queue::RowKind::kBonjourPeer && row.kind() != queue::RowKind::kPeerHost)
      list.SetTarget(&row);
    return;
  }
}

}  // namespace

void DisplayView(ViewID id) {
  MainList* list = GetMainList();
  if (!list) {
    // With no list, the view is still added to the displayed set; its returned items are not used.
    queue::AddDisplayedView(id);
    return;
  }
  if (queue::GetDisplayedViewSet().empty()) TakeViewLayout(*list, id);
  // The search text is read before any rows are added, so the new items can be filtered against
  // it.
  const std::string search = list->SearchText();
  std::vector<queue::MainListItem> items = queue::AddDisplayedView(id);
  if (!items.empty()) {
    if (queue::IsQueueView(id)) {
      // Queue items are filtered before they are added. The views below add everything first and
      // then prune from the top rows.
      std::erase_if(items, [&](const queue::MainListItem& item) {
        return !queue::ElementMatchesFilterAndSearch(item.as<queue::DownloadQueueWrapper>().element(),
                                                     search);
      });
    }
    list->AddRows(items, nullptr);
    if (id == queue::kFiltersViewID || id == queue::kHistoryViewID) {
      OpenFlaggedContainers(*list, items);
      list->SetDisclosureColumn(kNameProperty);
      RemoveRowsNotMatchingSearch(search);
    } else if (id == queue::kMyUploadsViewID || id == queue::kReceivedFilesViewID) {
      RemoveRowsNotMatchingSearch(search);
    } else if (queue::IsRemoteHostViewID(id)) {
      bool wasOpen = false;
      if (auto root = queue::HostRootRow(id, &wasOpen)) ShowHostRoot(*list, *root, wasOpen);
      list->SetDisclosureColumn(kNameProperty);
      RemoveRowsNotMatchingSearch(search);
    }
  }
  // Called on every path, including the one with no items.
  list->ListFilled();
}

void ClearDisplayedViews() {
  if (MainList* list = GetMainList()) {
    if (queue::GetCurrentViewID() != 0) {
      // The layout is saved only when a view is current, it has a layout folder, and the list
      // reports that it has a column layout to save.
      if (queue::FolderRef layout = queue::LookUpFolder(queue::LayoutFolderID(queue::GetCurrentViewID()))) {
        queue::FolderColumnOptions options = layout->options();
        if (list->SaveColumnLayout(options))
          queue::SaveCurrentViewLayout(options, list->SortProperty(), list->SortOrder());
      }
    }
    queue::SetCurrentViewID(0);
    list->RemoveAllRows();
  }
  queue::ClearDisplayedViewSet();
}

void DisplayViews(std::set<ViewID> views) {
  ClearDisplayedViews();
  for (ViewID id : views) DisplayView(id);
  // Rebuilds the rows from all displayed views together, after DisplayView has added them one by
  // one.
  RefillMainList();
}

void RefillMainList() {
  MainList* list = GetMainList();
  if (!list) {
    // The views' items are listed all the same: a smart folder learns its members so.
    queue::CopyDisplayedViewItems();
    return;
  }
  // Rows are found again after the rebuild, so the selection survives when the same items come
  // back.
  const auto selected = list->SelectedRows();
  list->RemoveAllRows();
  const auto items = queue::CopyDisplayedViewItems();
  list->SetTarget(nullptr);
  if (!items.empty()) {
    const std::string search = list->SearchText();
    list->AddRows(items, nullptr);
    if (queue::IsViewDisplayed(queue::kHistoryViewID) || queue::IsViewDisplayed(queue::kFiltersViewID)) {
      OpenFlaggedContainers(*list, items);
    } else {
      for (ViewID id : queue::GetDisplayedViewSet()) {
        if (!queue::IsRemoteHostViewID(id)) continue;
        bool wasOpen = false;
        if (auto root = queue::HostRootRow(id, &wasOpen))
          ShowHostRoot(*list, *root, root->kind() != queue::RowKind::kBonjourPeer || wasOpen);
      }
    }
    RemoveRowsNotMatchingSearch(search);
  }
  list->ListFilled();
  list->SelectRows(selected);
}

void RemoveRowsNotMatchingSearch(const std::string& text) {
  MainList* list = GetMainList();
  if (!list) return;
  std::vector<queue::MainListItem> failing;
  for (const auto& row : list->Rows(nullptr))
    if (!RowMatchesSearch(*list, row, text)) failing.push_back(row);
  list->RemoveRows(failing);
}

void RecheckViewItemFiles(ViewID id) {
  // The file column is redrawn only when the recheck reports a change and the view is on screen.
  if (!queue::RecheckViewItemFiles(id) || !queue::IsViewDisplayed(id)) return;
  if (MainList* list = GetMainList()) list->UpdateColumn(kFileProperty);
}

}  // namespace ui
