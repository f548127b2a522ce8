/*
 * Reacts to the main list's item notifications and serves the selection to other commands. Double
 * clicks act according to the current view and the selected downloads. Opening a container fills
 * it with rows and records it as open in its folder, history day or filter. A close is recorded
 * only when the user toggles an open container. CopySelectedQueueElements collects the selected
 * download rows by status mask, and the clipboard functions join their URL lists into
 * newline-separated text.
 */
#include "app/ui/main_list/list_notifications.h"

#include <cctype>
#include <mutex>

#include "app/browser/services/remote_rows.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/list_filter.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/folders/tr_folder.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/history_filter_rows_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_context_menu.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_list/peer_rows.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/sharing_windows/peer_connect_window.h"
#include "app/util/commands/command_codes.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/values/text/utf16.h"

namespace ui {
namespace {

// Bit of a folder's flags: its row is open in the list.
constexpr std::uint32_t kFolderFlagOpen = 2;

// Case-insensitive, and a dot must come right before the extension. For example, "Movie.MP4"
// matches "mp4", but "mp4" alone does not, because it has no room for the dot.
bool EndsWithExtension(const std::string& name, const std::vector<std::string>& extensions) {
  for (const std::string& ext : extensions) {
    if (ext.empty() || name.size() < ext.size() + 1) continue;
    if (name[name.size() - ext.size() - 1] != '.') continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) ==
             std::tolower(static_cast<unsigned char>(ext[i]));
    if (same) return true;
  }
  return false;
}

// Returns the first filter with that name, or null.
queue::FilterRef FindFilter(const std::string& name) {
  for (const auto& f : queue::GetFilters())
    if (f->name == name) return f;
  return nullptr;
}

// The rows of the downloads a container lists, filtered as the list is.
void AddDownloadChildren(MainList& list, const queue::MainListItem& container,
                         const std::vector<queue::WrapperRef>& downloads) {
  // The same filter and search as the top level are applied to a container's children, so opening
  // a folder does not bring back rows the search hides.
  const std::string search = list.SearchText();
  std::vector<queue::MainListItem> rows;
  for (const auto& w : downloads)
    if (w && queue::ElementMatchesFilterAndSearch(w->element(), search))
      rows.push_back(queue::MakeListItem(w));
  if (!rows.empty()) list.AddRows(rows, &container);
}

// A peer's root: the folders it listed (none while its listing has not arrived; the
// root is opened again when it does).
void AddPeerFolders(MainList& list, const queue::MainListItem& root, std::uint32_t hostID) {
  const std::vector<queue::MainListItem> folders = PeerFolderRows(hostID);
  if (!folders.empty()) list.AddRows(folders, &root);
}

void ContainerOpened(MainList& list, const queue::MainListItem& row) {
  switch (row.kind()) {
    case queue::RowKind::kFolder: {
      auto& folder = row.as<queue::TRFolder>();
      std::vector<queue::WrapperRef> downloads;
      for (const auto& [uid, w] : folder.Items()) downloads.push_back(w);
      // The open flag is set before the rows are added, so the folder is remembered open even when
      // no child passes the search.
      folder.setFlags(folder.flags() | kFolderFlagOpen);
      AddDownloadChildren(list, row, downloads);
      break;
    }
    case queue::RowKind::kHistoryDay: {
      const std::int64_t key = row.as<queue::HistoryDayRow>().day();
      queue::SetHistoryDayOpen(key, true);
      std::vector<queue::WrapperRef> downloads;
      if (const queue::HistoryDay* day = queue::FindHistoryDay(key))
        for (auto uid : day->uids) downloads.push_back(queue::LookUpDownloadWrapper(uid));
      AddDownloadChildren(list, row, downloads);
      break;
    }
    case queue::RowKind::kFilter: {
      const auto filter = FindFilter(row.as<queue::FilterRow>().name());
      if (!filter) break;
      filter->open = true;
      std::vector<queue::WrapperRef> downloads;
      {
        // The queue lock is held only while collecting matches, and released before rows are added
        // to the list.
        runtime::RegionGuard queueItems(queue::gQueueItemsLock);
        for (const auto& [uid, w] : queue::gQueueItems)
          if (EndsWithExtension(w->element().filename, filter->extensions)) downloads.push_back(w);
      }
      AddDownloadChildren(list, row, downloads);
      break;
    }
    case queue::RowKind::kFTPNode:
      // Remote nodes are filled by the remote rows service, not here.
      browser::RemoteRowsServiceSlot::Get().OpenFTPNode(row.shared<browser::FTPNodeRow>());
      break;
    case queue::RowKind::kDotMacNode:
      browser::RemoteRowsServiceSlot::Get().OpenDotMacNode(row.shared<browser::DotMacNodeRow>());
      break;
    case queue::RowKind::kPeerHost:
      AddPeerFolders(list, row, row.as<sharing::PeerHostRow>().hostID());
      break;
    case queue::RowKind::kBonjourPeer: {
      const auto& peer = row.as<sharing::BonjourPeerRow>();
      if (const auto connection = peer.connection()) {
        AddPeerFolders(list, row, connection->hostID());
        break;
      }
      // Opening a copy that is not logged in logs in to it: as a user whose name and
      // password are asked, or with Alt held as Guest. Its folders come with the session.
      ResolveAndConnectSharingPeer(peer.serviceName(), !toolbox::IsOptionKeyDown());
      break;
    }
    case queue::RowKind::kPeerFolder: {
      const auto& folder = row.as<sharing::PeerFolderRow>();
      AddDownloadChildren(list, row, PeerFolderItems(folder.hostID, folder.uid));
      break;
    }
    default:
      break;
  }
}

// The user closes an open container: it is remembered closed.
void ContainerClosedByUser(const queue::MainListItem& row) {
  switch (row.kind()) {
    case queue::RowKind::kFolder: {
      auto& folder = row.as<queue::TRFolder>();
      folder.setFlags(folder.flags() & ~kFolderFlagOpen);
      break;
    }
    case queue::RowKind::kHistoryDay:
      queue::SetHistoryDayOpen(row.as<queue::HistoryDayRow>().day(), false);
      break;
    case queue::RowKind::kFilter:
      if (auto filter = FindFilter(row.as<queue::FilterRow>().name())) filter->open = false;
      break;
    case queue::RowKind::kFTPNode:
      browser::RemoteRowsServiceSlot::Get().CloseFTPNode(row.shared<browser::FTPNodeRow>());
      break;
    case queue::RowKind::kDotMacNode:
      browser::RemoteRowsServiceSlot::Get().CloseDotMacNode(row.shared<browser::DotMacNodeRow>());
      break;
    default:
      break;
  }
}

}  // namespace

void ListItemNotificationCallback(MainList& list, toolbox::ListItemID item,
                                  toolbox::ListNotification message) {
  switch (message) {
    case toolbox::ListNotification::kItemDoubleClicked: {
      const queue::ViewID view = queue::GetCurrentViewID();
      if (view == queue::kMyServersViewID) {
        PostListCommand(util::kCmdConnectFavourite);
        return;
      }
      if (view == queue::kMyUploadsViewID) {
        PostListCommand(util::kCmdEdit);
        return;
      }
      // A selection containing downloads of the masked statuses either opens their files or posts
      // Edit, according to the double-click setting.
      const auto downloads = CopySelectedQueueElements(0x5F0);
      if (!downloads.empty()) {
        if (util::ReadSetting(util::kDownloadDoubleClickActionKey) == util::DownloadDoubleClick::kEdit)
          PostListCommand(util::kCmdEdit);
        else
          queue::OpenDownloadFiles(downloads);
        return;
      }
      // A folder of a remote server: the view goes into it.
      if (const queue::MainListItem* row = list.Row(item); row && row->kind() == queue::RowKind::kFTPNode) {
        auto node = row->shared<browser::FTPNodeRow>();
        browser::RemoteRowsServiceSlot::Get().NavigateFTPNode(node, node->path());
      }
      if (const queue::MainListItem* row = list.Row(item);
          row && row->kind() == queue::RowKind::kDotMacNode) {
        browser::RemoteRowsServiceSlot::Get().NavigateDotMacNode(row->shared<browser::DotMacNodeRow>());
      }
      return;
    }
    case toolbox::ListNotification::kContainerOpened:
      if (const queue::MainListItem* row = list.Row(item)) {
        // ContainerOpened adds rows to the same list, so it is given a copy of the row rather than
        // the pointer that list.Row returned.
        const queue::MainListItem keep = *row;
        ContainerOpened(list, keep);
      }
      RefreshStatusBar();
      return;
    case toolbox::ListNotification::kContainerClosed:
      RefreshStatusBar();
      return;
    case toolbox::ListNotification::kUserToggledContainer:
      // Recorded as closed only when the container is open at the time of the toggle; a user
      // opening one is handled through kContainerOpened.
      if (const queue::MainListItem* row = list.Row(item); row && list.list().IsOpen(item))
        ContainerClosedByUser(*row);
      return;
    case toolbox::ListNotification::kUserStateChanged:
      // The list shows its horizontal scroll bar exactly while the columns are wider than
      // it; nothing to keep here.
      (void)list;
      return;
    case toolbox::ListNotification::kSelectionSetChanged:
      UpdateQueueCommandState();
      return;
    default:
      return;
  }
}

std::vector<queue::WrapperRef> CopySelectedQueueElements(std::int32_t statusMask) {
  std::vector<queue::WrapperRef> out;
  MainList* list = GetMainList();
  // Without a main list (headless) the result is empty.
  if (!list) return out;
  for (const queue::MainListItem& row : list->SelectedRows()) {
    if (row.kind() != queue::RowKind::kDownload) continue;
    auto w = row.shared<queue::DownloadQueueWrapper>();
    // A mask of -1 passes every selected download whose status has any bit set.
    if (w->element().status & statusMask) out.push_back(std::move(w));
  }
  return out;
}

std::string ClipboardTextOfEntries(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    // What cannot be read as text is not guessed at.
    const bool readable = values::IsValidUtf8(entry);
    for (std::size_t i = 0; i < entry.size(); ++i) {
      const char c = entry[i];
      if (c == '\r') {
        // A download's mirrors are joined by carriage returns: each is a line of its own
        // here, as the line-based tools of this desktop read lines.
        if (i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
        text += '\n';
      } else {
        // In an entry that is not valid UTF-8, every non-ASCII byte becomes '?'; ASCII bytes are
        // kept.
        text += readable || static_cast<unsigned char>(c) < 0x80 ? c : '?';
      }
    }
    text += '\n';
  }
  // Drops the last entry's newline. For example, entries "a\r\nb" and "c" give "a\nb\nc".
  if (!text.empty()) text.pop_back();
  return text;
}

void CopyElementURLsToClipboard(const std::vector<queue::WrapperRef>& downloads) {
  std::vector<std::string> entries;
  for (const auto& w : downloads) entries.push_back(queue::CopyElementURLList(w->element()));
  const std::string text = ClipboardTextOfEntries(entries);
  // Text of one character or less is not put on the clipboard.
  if (text.size() > 1) toolbox::SetClipboardText(text);
}

void CopyDownloadURLsToClipboard() {
  CopyElementURLsToClipboard(CopySelectedQueueElements(-1));
}

}  // namespace ui
