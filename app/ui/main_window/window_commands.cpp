/*
 * Holds the main window's commands, its event handlers and the helpers they share. Two command
 * tables, one for window scope and one for main-list scope, map command codes to small handler
 * functions and sometimes to an enabling rule. DispatchCommand runs them from
 * MainWindowCommandHandler (window) or MainWindowEventHandler (list area). Command status is
 * answered by those handlers, and by ActionMenuCommandHandler for folder commands. Most actions
 * read the main list's current selection, filtered by row kind. InstallMainWindowCommands keeps
 * every installed handler in a static Module so that UninstallMainWindowCommands can remove them
 * all. Install calls Uninstall first, so installing twice does not stack handlers.
 */
#include "app/ui/main_window/window_commands.h"
#include "app/ui/main_list/list_notifications.h"
#include "app/ui/main_window/clipboard_downloads.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/favourite_connections_service.h"
#include "app/browser/services/remote_rows.h"
#include "app/engine/urls/sensitive_servers.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/confirmation_service.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/connect_dialog/edit_favourite_sheet.h"
#include "app/ui/inspector/download_inspector.h"
#include "app/ui/inspector/ftp_inspector.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_context_menu.h"
#include "app/ui/main_list/list_drag.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/list_item_data.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_list/peer_rows.h"
#include "app/ui/main_window/bandwidth_menu.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/main_window/remote_item_commands.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/rule_editor/rule_editor_window.h"
#include "app/ui/small_windows/create_folder_sheet.h"
#include "app/ui/source_list/custom_list.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "app/ui/upload_windows/upload_commands.h"
#include "app/upload/queue/upload_item.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/commands/command_codes.h"
#include "app/util/helpers/host_ids.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/workspace.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control_events.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace ui {

using runtime::kEventNotHandledErr;
using runtime::kNoErr;
using toolbox::kEventCommandProcess;
using toolbox::kEventCommandUpdateStatus;

namespace {

// Confirmation alerts and the answers that go ahead.
constexpr int kConfirmRemoveFavourites = 3;
constexpr int kConfirmClearHistory = 7;
constexpr int kConfirmClearListed = 7;  // "clear all of the currently listed items"
constexpr int kConfirmRemoveFolder = 9;
// The answer that lets a clear or a favourite removal go on. Folder removal reads its own answers
// instead (1 and 2).
constexpr int kAnswerGoAhead = 3;

// Cells edited in place: a favourite's name, a remote item's name.
constexpr std::uint32_t kFavouriteNameProperty = 2051;
constexpr std::uint32_t kRemoteNameProperty = 1025;

// 0xBF is the last byte in Mac Roman.

struct Module {
  // Every handler that InstallMainWindowCommands installed, including the bandwidth menu's and the
  // command-state handler. Each one is removed by UninstallMainWindowCommands.
  std::vector<runtime::HandlerRef> handlers;
};

// A function-local static: one Module for the process, made on first use.
Module& State() {
  static Module module;
  return module;
}

// A copy of the selected rows. It is empty when there is no main list, so every caller simply does
// nothing.
std::vector<queue::MainListItem> Selection() {
  MainList* list = GetMainList();
  return list ? list->SelectedRows() : std::vector<queue::MainListItem>{};
}

// Keeps the selected rows of one kind and takes each as shared<T>. The caller must pair each kind
// with its row type, as every call here does.
template <class T>
std::vector<std::shared_ptr<T>> SelectedOf(queue::RowKind kind) {
  std::vector<std::shared_ptr<T>> out;
  for (const queue::MainListItem& row : Selection())
    if (row.kind() == kind) out.push_back(row.shared<T>());
  return out;
}

// Returns the number of the button chosen in the alert. Callers compare it with kAnswerGoAhead, or
// with 1 and 2 for folders.
int Confirm(int kind) {
  return queue::ConfirmationServiceSlot::Get().RunConfirmationAlert(kind, false);
}

// The command event goes to the application's event target, not the window, so the application's
// own handlers act on it.
void SendApplicationCommand(values::FourCharCode command) {
  auto event = toolbox::MakeCommandEvent(kEventCommandProcess, toolbox::Command{command, 0, 0});
  runtime::EventTarget::Application()->Send(*event);
}

// The view on screen decides which kind of row is revealed: uploads in My Uploads, received files
// in Received Files, downloads everywhere else. Rows with no local path or file are skipped.
void RevealSelection() {
  if (queue::IsViewDisplayed(queue::kMyUploadsViewID)) {
    for (const auto& upload : SelectedOf<upload::UploadRow>(queue::RowKind::kUpload))
      if (auto path = upload->localPath()) desktop::WorkspaceSlot::Get().RevealItem(*path);
    return;
  }
  if (queue::IsViewDisplayed(queue::kReceivedFilesViewID)) {
    for (const auto& received : SelectedOf<sharing::ReceivedFileRow>(queue::RowKind::kReceivedFile))
      if (auto path = received->UpdatePath()) desktop::WorkspaceSlot::Get().RevealItem(*path);
    return;
  }
  for (const auto& wrapper : SelectedOf<queue::DownloadQueueWrapper>(queue::RowKind::kDownload))
    if (auto file = queue::GetDownloadFileRef(wrapper)) queue::RevealInFinder(*file);
}

// Only downloads whose status is queued move. Running or finished ones in the selection are
// ignored, and with none queued the queue is not touched.
void MoveSelectedQueuedToTop() {
  std::vector<queue::WrapperRef> queued;
  for (const auto& w : SelectedOf<queue::DownloadQueueWrapper>(queue::RowKind::kDownload))
    if (w->element().status == queue::kStatusQueued) queued.push_back(w);
  if (!queued.empty()) queue::MoveQueuedToTop(queued);
}

void RemoveSelectedFolder() {
  CustomList* list = GetMainFolderList();
  if (!list) return;
  const RowRef row = list->GetSelectedRow();
  // The folder removed is the one from GetSelectedRow. Rows with ids below kFirstUserFolderID, and
  // ids with no folder, end the command without asking anything.
  if (!row || row->identifier < queue::kFirstUserFolderID) return;
  const queue::FolderRef folder = queue::LookUpFolder(row->identifier);
  if (!folder) return;
  bool trash = false;
  if (folder->containsFiles()) {
    // The alert is shown only when the folder holds files. Answer 2 removes with trash set, answer
    // 1 removes without it, and any other answer cancels everything.
    const int answer = Confirm(kConfirmRemoveFolder);
    if (answer == 2)
      trash = true;
    else if (answer != 1)
      return;
  }
  // The ids are collected from a copy of the selection before any folder goes, so the removals do
  // not change the list being walked. Rows that are not user folders are skipped.
  std::vector<std::uint32_t> ids;
  for (const RowRef& r : list->CopySelection())
    if (r->identifier >= queue::kFirstUserFolderID && queue::LookUpFolder(r->identifier))
      ids.push_back(r->identifier);
  for (std::uint32_t id : ids) queue::RemoveFolder(id, trash);
  // The undo title counts the folders actually removed: one gives "Remove Folder", three give
  // "Remove 3 Folders".
  if (ids.size() == 1)
    queue::TruvaneUndoSetActionName("Remove Folder");
  else if (ids.size() > 1)
    queue::TruvaneUndoSetActionName(values::Format("Remove %d Folders", {ids.size()}));
}

// Editing a cell in place keeps the list where it is scrolled.
void BeginCellEdit(const queue::MainListItem& row, std::uint32_t property) {
  if (MainList* list = GetMainList()) list->list().BeginEdit(row.id(), property);
}

// A listed remote file: a download record whose host id marks a remote listing.
bool IsRemoteListedFile(const queue::MainListItem& row) {
  if (row.kind() == queue::RowKind::kFTPNode || row.kind() == queue::RowKind::kDotMacNode) return true;
  if (row.kind() != queue::RowKind::kDownload) return false;
  return util::IsRemoteHost(row.as<queue::DownloadQueueWrapper>().element().hostID);
}

void ToggleToolbar() {
  if (toolbox::Toolbar* toolbar = GetMainToolbar()) SetMainToolbarShown(!toolbar->IsVisible());
}

// No host for an entry without a string "url", with a URL that does not parse, or with an empty
// host. Both sensitive-server appliers skip such entries.
std::optional<std::string> EntryHost(const values::Value& entry) {
  const values::Value* url = entry.Find("url");
  if (!url || !url->AsString()) return std::nullopt;
  const auto parsed = values::Url::Create(*url->AsString());
  if (!parsed) return std::nullopt;
  auto host = parsed->Host();
  if (!host || host->empty()) return std::nullopt;
  return host;
}

// 'SSb\xBF' and 'SSR\xBF': the selected downloads' hosts into or out of the rules.
void ChangeSensitiveServers(bool add) {
  // The rule list is copied twice: one copy is edited and the other kept to compare. The settings
  // are written only when something really changed.
  std::vector<std::string> hosts = util::CurrentSettings()->blackList;
  const std::vector<std::string> before = hosts;
  {
    // The lock is held for the whole loop, while the downloads' URL data is read.
    std::lock_guard lock(queue::gQueueItemsLock);
    for (const auto& w : SelectedOf<queue::DownloadQueueWrapper>(queue::RowKind::kDownload))
      for (const values::Value& entry : w->element().urlData)
        add ? CollectHostNameApplier(entry, hosts) : RemoveSensitiveHostApplier(entry, hosts);
  }
  if (hosts == before) return;
  // The running settings change first. The same list is then stored, as an array of strings, under
  // the black-list key.
  util::ChangeSettings([&](util::Settings& s) { s.blackList = hosts; });
  values::Array stored;
  for (const auto& rule : hosts) stored.emplace_back(rule);
  util::WriteSetting(util::kBlackListKey, std::move(stored));
  // The list shows which downloads are on a sensitive server.
  if (MainList* list = GetMainList()) list->list().UpdateItems({});
}

// 'R!Re'/'R!Rn' reload and 'D!Re'/'D!Rn' close the peers of one kind: those reached by
// address or those found by Bonjour.
void ForEachPeer(bool bonjourPeers,
                 const std::function<void(sharing::PeerHostsService&, std::uint32_t)>& act) {
  // The peer list is copied first, so an action that closes a session does not change the list
  // being walked. A host counts as a Bonjour peer exactly when it has a Bonjour name.
  sharing::PeerHostsService& peers = sharing::PeerHostsServiceSlot::Get();
  for (const sharing::PeerHost& host : peers.CopyPeerHosts())
    if (host.bonjourName.has_value() == bonjourPeers) act(peers, host.hostID);
}

// With all set to false the selection is replaced by an empty one. Command state is updated
// because the selection changed. Returns false when there is no main list.
bool SelectAllRows(bool all) {
  MainList* list = GetMainList();
  if (!list) return false;
  list->list().SetSelectedItems(all ? list->list().Items(0, true) : std::vector<toolbox::ListItemID>{});
  UpdateQueueCommandState();
  return true;
}

// The window's commands, one function each; the table below names them.
runtime::Status Done() {
  // kNoErr marks the command event as handled, so no other handler sees it.
  return kNoErr;
}

// One instantiation per scope. The table's six filter-scope lines each name one.
template <FilterScope scope>
runtime::Status ChooseFilterScope(values::FourCharCode) {
  SetFilterScope(scope);
  return Done();
}

// Returning not-handled lets the event go on to the next handler, such as a text field with the
// focus.
runtime::Status NotHandledHere(values::FourCharCode) {
  return kEventNotHandledErr;
}

runtime::Status SendFilesCommand(values::FourCharCode) {
  SendSelectedFiles();
  return runtime::kNoErr;
}

runtime::Status ToggleLeftPaneCommand(values::FourCharCode) {
  ToggleLeftPane();
  return Done();
}

runtime::Status ToggleFilterBarCommand(values::FourCharCode) {
  ToggleFilterBar();
  return Done();
}

// A user or smart folder's row is renamed in place; other rows are not renamed.
runtime::Status RenameFolderCommand(values::FourCharCode) {
  // Only ids from kFirstUserFolderID through kLastSmartFolderID, inclusive, are renamed. Any other
  // selected row, or no row, returns handled with nothing done.
  CustomList* list = GetMainFolderList();
  const RowRef row = list ? list->GetSelectedRow() : nullptr;
  if (row && row->identifier >= queue::kFirstUserFolderID && row->identifier <= queue::kLastSmartFolderID)
    list->BeginRename(row);
  return Done();
}

}  // namespace

// Creates a folder named "Untitled" and starts renaming its row at once. Focus moves to the list
// area and the source pane opens first, so the rename happens on a row that can be seen.
void MakeNewFolder() {
  if (toolbox::Control* area = FindMainControl(mainwindow::kListArea)) area->SetFocus();
  // The new row must be seen to be renamed.
  OpenShutSourcePane();
  const queue::ViewID uid = queue::NewFolderUID();
  queue::AddFolder(uid, values::Localized("Untitled"));
  CustomList* list = GetMainFolderList();
  if (!list) return;
  // The row may already exist by the time AddFolder returns, so it is looked up before one is
  // added. If neither step gives a row, the function stops.
  RowRef row = list->GetRowByIdentifier(uid);
  if (!row) row = SourceListAddFolderRow(*list, uid);
  if (!row) return;
  // Sorting comes before selecting and revealing, so the row is scrolled to where it finally sits.
  SourceListSortFolderRows(*list);
  list->SelectRow(row);
  list->RevealRow(row);
  list->BeginRename(row);
}

namespace {

runtime::Status ToggleToolbarCommand(values::FourCharCode) {
  ToggleToolbar();
  return Done();
}

runtime::Status ToggleQueueCommand(values::FourCharCode) {
  // A stop by hand passes the setting for whether running downloads stop with the queue. It also
  // clears gQueueRestartAllowed.
  if (queue::gQueueRunning) {
    queue::StopQueue(util::CurrentSettings()->downloadsStopWithQueue);
    queue::gQueueRestartAllowed = false;
  } else {
    queue::StartQueue();
  }
  UpdateQueueCommandState();
  return Done();
}

runtime::Status ToggleUploadQueueCommand(values::FourCharCode) {
  // The upload queue reads its stop setting straight from the store by key, not from
  // CurrentSettings.
  if (queue::gUploadQueueRunning)
    queue::StopUploadQueue(util::ReadSetting(util::kUploadsStopWithQueueKey));
  else
    queue::StartUploadQueue();
  UpdateQueueCommandState();
  return Done();
}

runtime::Status MoveToTopCommand(values::FourCharCode) {
  MoveSelectedQueuedToTop();
  return Done();
}

runtime::Status RevealCommand(values::FourCharCode) {
  RevealSelection();
  return Done();
}

runtime::Status EditFavouritesCommand(values::FourCharCode) {
  EditSelectedFavourites();
  return Done();
}

runtime::Status RenameFavouriteCommand(values::FourCharCode) {
  // Only the first selected favourite is renamed; the others in the selection are ignored.
  for (const queue::MainListItem& row : Selection())
    if (row.kind() == queue::RowKind::kFavourite) {
      BeginCellEdit(row, kFavouriteNameProperty);
      break;
    }
  return Done();
}

runtime::Status DuplicateFavouritesCommand(values::FourCharCode) {
  DuplicateSelectedFavourites();
  return Done();
}

runtime::Status SensitiveServersCommand(values::FourCharCode id) {
  // One handler serves both table lines: the add code adds hosts, and any other code removes them.
  ChangeSensitiveServers(id == util::kCmdAddSensitiveServers);
  return Done();
}

runtime::Status ClearHistoryCommand(values::FourCharCode) {
  // The alert appears only when confirmRemovals is on. Any answer but kAnswerGoAhead still returns
  // handled, with nothing cleared.
  if (util::CurrentSettings()->confirmRemovals && Confirm(kConfirmClearHistory) != kAnswerGoAhead)
    return Done();
  // Trimming to 0 clears the whole history.
  queue::TrimHistory(0);
  return Done();
}

// The download filters all go (the Filters view's "Clear all filters"), as an apply of the
// preferences' Filters pane without rows would: while the filters keep the download folder
// organised, the finished files go back to its top.
runtime::Status ClearAllFiltersCommand(values::FourCharCode) {
  if (util::CurrentSettings()->confirmRemovals && Confirm(kConfirmClearListed) != kAnswerGoAhead)
    return Done();
  // Empty filters are set inside ChangeSettingsAndAnnounce so the change is announced. The
  // preferences are then saved.
  util::ChangeSettingsAndAnnounce([] { queue::SetFilters({}); });
  util::SavePreferences();
  return Done();
}

runtime::Status ReconnectPeersCommand(values::FourCharCode id) {
  // The Bonjour reload code picks peers with a Bonjour name; the other reload code picks those
  // without one.
  ForEachPeer(id == util::kCmdReloadBonjourPeers,
              [](auto& peers, std::uint32_t host) { peers.RefreshSharingHost(host); });
  return Done();
}

runtime::Status DisconnectPeersCommand(values::FourCharCode id) {
  ForEachPeer(id == util::kCmdCloseBonjourPeers,
              [](auto&, std::uint32_t host) { browser::ClosePeerSession(host); });
  return Done();
}

runtime::Status RemoveFolderCommand(values::FourCharCode) {
  RemoveSelectedFolder();
  return Done();
}

runtime::Status EditSmartFolderCommand(values::FourCharCode) {
  EditSelectedSmartFolder();
  return Done();
}

runtime::Status HideWindowCommand(values::FourCharCode) {
  // Close hides the main window and does not destroy it. It is handled even when there is no
  // window.
  if (toolbox::Window* w = GetMainWindow()) w->Hide();
  return Done();
}

runtime::Status PasteCommand(values::FourCharCode) {
  AddDownloadsFromClipboard();
  return Done();
}

runtime::Status SelectAllCommand(values::FourCharCode) {
  SelectAllRows(true);
  return Done();
}

runtime::Status SelectNoneCommand(values::FourCharCode) {
  SelectAllRows(false);
  return Done();
}

runtime::Status StartSelectionCommand(values::FourCharCode) {
  // OK, which Return and Enter also send, starts the selection. Cancel stops it. Both go through
  // the application.
  SendApplicationCommand(util::kCmdStartSelected);
  return Done();
}

runtime::Status StopSelectionCommand(values::FourCharCode) {
  SendApplicationCommand(util::kCmdStopSelected);
  return Done();
}

// Paste is enabled only when the clipboard holds non-empty text.
bool ClipboardHasText() {
  const auto text = toolbox::GetClipboardText();
  return text && !text->empty();
}

// Answers the status of the window-level commands it knows: pending ones are disabled, Copy
// follows the table's rule, Close is always enabled, Cut and Clear are never enabled, Paste needs
// text, and the toolbar item gets a new title. Any other command returns not-handled, so another
// handler decides its status.
runtime::Status WindowCommandStatus(runtime::Event& event, const toolbox::Command& command) {
  const values::FourCharCode id = command.id;
  if (IsCommandPending(id)) {
    // Its window is not built yet: shown, but never enabled and inert.
    toolbox::SetCommandEnabled(event, false);
  } else if (id == toolbox::kCommandCopy) {
    // Copy copies the selection's addresses: the table's rule, not the window, decides.
    toolbox::SetCommandEnabled(event, CommandTableEnabling(id).value_or(false));
  } else if (id == toolbox::kCommandClose) {
    toolbox::SetCommandEnabled(event, true);
  } else if (id == toolbox::kCommandClear || id == toolbox::kCommandCut) {
    toolbox::SetCommandEnabled(event, false);
  } else if (id == toolbox::kCommandPaste) {
    toolbox::SetCommandEnabled(event, ClipboardHasText());
  } else if (id == util::kCmdToggleToolbar) {
    // The title reads "Hide Toolbar" only while a toolbar exists and is visible. Without a toolbar
    // the item reads "Show Toolbar" and is disabled.
    toolbox::Toolbar* toolbar = GetMainToolbar();
    toolbox::SetCommandText(
        event, values::Localized(toolbar && toolbar->IsVisible() ? "Hide Toolbar" : "Show Toolbar"));
    toolbox::SetCommandEnabled(event, toolbar != nullptr);
  } else {
    return kEventNotHandledErr;
  }
  return kNoErr;
}

void RemoveSelectedRows() {
  // In My Servers the selection is removed as favourites; in every other view through the queue.
  // The status bar is refreshed either way, because the row count changed.
  if (queue::IsViewDisplayed(queue::kMyServersViewID)) {
    RemoveSelectedFavourites();
  } else {
    queue::RemoveSelectedItems(true, Selection());
  }
  RefreshStatusBar();
}

runtime::Status ConnectFavouritesCommand(values::FourCharCode) {
  // Connects each selected favourite by its name.
  for (const auto& f : SelectedOf<browser::FavouriteRow>(queue::RowKind::kFavourite))
    browser::FavouriteConnectionsServiceSlot::Get().ConnectFavourite(f->name(), false);
  return Done();
}

// The connect dialog on each selected received file's sender and each selected upload's
// destination; the event goes on to the application.
runtime::Status ConnectToHostCommand(values::FourCharCode) {
  for (const auto& received : SelectedOf<sharing::ReceivedFileRow>(queue::RowKind::kReceivedFile)) {
    browser::ConnectDialogRequest request;
    request.preFill = received->remoteHost();
    OpenConnectDialog(request);
  }
  for (const auto& row : SelectedOf<upload::UploadRow>(queue::RowKind::kUpload)) {
    // Rows that are not UploadItem objects are skipped.
    const auto item = std::dynamic_pointer_cast<upload::UploadItem>(row);
    if (!item) continue;
    OpenConnectDialog(browser::ConnectDialogRequestForUpload(item->type, item->hostName, item->uploadPath,
                                                             item->userName, item->pass));
  }
  // Returning not-handled after the dialogs open lets the application's handler act on the same
  // command.
  return runtime::kEventNotHandledErr;
}

runtime::Status DisconnectFavouritesCommand(values::FourCharCode) {
  DisconnectSelectedFavourites();
  return Done();
}

runtime::Status RemoveRowsCommand(values::FourCharCode) {
  RemoveSelectedRows();
  return Done();
}

// The item-data callback reads (and clears) the flag: the name cell is editable this once.
runtime::Status RenameRemoteItemCommand(values::FourCharCode) {
  // Only the first remote row in the selection is edited. The flag is set before BeginEdit so it
  // is in place when the name cell is asked whether it can be edited.
  for (const queue::MainListItem& row : Selection())
    if (IsRemoteListedFile(row)) {
      gRenameRequested = true;
      BeginCellEdit(row, kRemoteNameProperty);
      break;
    }
  return Done();
}

// The first selected remote folder, else the folder the list shows.
runtime::Status NewRemoteFolderCommand(values::FourCharCode) {
  MainList* list = GetMainList();
  if (!list) return Done();
  // Stops at the first selected row for which a sheet opens. If rows are selected but none takes a
  // sheet, the list's target is not tried.
  for (const queue::MainListItem& row : list->SelectedRows())
    if (ShowCreateSubFolderSheet(row)) return Done();
  if (list->SelectedRows().empty())
    if (const queue::MainListItem* container = list->Row(list->list().Target()))
      ShowCreateSubFolderSheet(*container);
  return Done();
}

// What Get Info shows: the selected FTP folders and listed files (the panel knows nothing
// of WebDAV items), or with nothing selected the FTP folder the list shows.
struct InfoItems {
  // FTP folders for the FTP inspector.
  std::vector<browser::FTPNodeRef> folders;
  // Remote files found from listed download records.
  std::vector<browser::RemoteFileRef> files;
  bool empty() const { return folders.empty() && files.empty(); }
};

// FTP nodes go in as folders. Downloads that have a record go in as files when a remote file is
// found for their address. Any other row adds nothing.
void AddInfoItem(const queue::MainListItem& row, InfoItems& items) {
  if (row.kind() == queue::RowKind::kFTPNode) {
    if (auto node = std::dynamic_pointer_cast<browser::FTPNode>(row.shared<browser::FTPNodeRow>()))
      items.folders.push_back(node);
  } else if (row.kind() == queue::RowKind::kDownload && row.hasRecord()) {
    if (auto file = browser::RemoteFileForRecord(row.address())) items.files.push_back(file);
  }
}

InfoItems SelectedInfoItems() {
  InfoItems items;
  MainList* list = GetMainList();
  if (!list) return items;
  const auto selected = list->SelectedRows();
  for (const queue::MainListItem& row : selected) AddInfoItem(row, items);
  if (selected.empty())
    if (const queue::MainListItem* container = list->Row(list->list().Target()))
      AddInfoItem(*container, items);
  return items;
}

// Show Info's enabling rule: it builds the whole item set on each status check and enables the
// command when any folder or file was found.
bool CanShowInfo() {
  return !SelectedInfoItems().empty();
}

runtime::Status ShowInfoCommand(values::FourCharCode) {
  const InfoItems items = SelectedInfoItems();
  for (const browser::FTPNodeRef& node : items.folders) FTPInspectorShowForFTPNode(node);
  for (const browser::RemoteFileRef& file : items.files) FTPInspectorShowForFileItem(file);
  return Done();
}

}  // namespace

// One inspector per selected row that has a record. FTP nodes and remote listed files open the FTP
// inspector, and other downloads open the download inspector. Unlike Get Info, nothing is shown
// for the list's target when the selection is empty.
void ShowSelectedInspectors() {
  MainList* list = GetMainList();
  if (!list) return;
  for (const queue::MainListItem& row : list->SelectedRows()) {
    if (!row.hasRecord()) continue;
    if (row.kind() == queue::RowKind::kFTPNode) {
      if (auto node = std::dynamic_pointer_cast<browser::FTPNode>(row.shared<browser::FTPNodeRow>()))
        FTPInspectorShowForFTPNode(node);
    } else if (row.kind() == queue::RowKind::kDownload) {
      auto& element = row.as<queue::DownloadQueueWrapper>().element();
      // A file of a remote listing has the FTP inspector; any other download its own.
      if (util::IsRemoteHost(element.hostID)) {
        if (auto file = browser::RemoteFileForRecord(row.address())) FTPInspectorShowForFileItem(file);
      } else {
        ShowDownloadInspector(element);
      }
    }
  }
}

namespace {

runtime::Status CopyURLsCommand(values::FourCharCode) {
  CopyDownloadURLsToClipboard();
  return Done();
}

// Direct Transfer: the selected items of other copies become local downloads.
runtime::Status DirectTransferCommand(values::FourCharCode) {
  // The queue is marked dirty only when at least one shared item became a download.
  if (!DownloadSelectedSharedItems(Selection()).empty()) queue::MarkQueueDirty();
  return Done();
}

runtime::Status OpenWithDefaultProgramsCommand(values::FourCharCode) {
  OpenSelectedFilesWithDefaultPrograms();
  return Done();
}

// Each a line; a command's enabling rule, when it has one, is the selection rules'.
constexpr CommandEntry kMainWindowCommands[] = {
    Command(util::kCmdFilterScopeAll, CommandScope::kMainWindow, ChooseFilterScope<kFilterScopeAll>),
    Command(util::kCmdFilterScopeInProgress, CommandScope::kMainWindow,
            ChooseFilterScope<kFilterScopeInProgress>),
    Command(util::kCmdFilterScopeQueued, CommandScope::kMainWindow, ChooseFilterScope<kFilterScopeQueued>),
    Command(util::kCmdFilterScopePaused, CommandScope::kMainWindow, ChooseFilterScope<kFilterScopePaused>),
    Command(util::kCmdFilterScopeCompleted, CommandScope::kMainWindow,
            ChooseFilterScope<kFilterScopeCompleted>),
    Command(util::kCmdFilterScopeIncomplete, CommandScope::kMainWindow,
            ChooseFilterScope<kFilterScopeIncomplete>),
    Command(util::kCmdToggleLeftPane, CommandScope::kMainWindow, ToggleLeftPaneCommand),
    Command(util::kCmdToggleFilterBar, CommandScope::kMainWindow, ToggleFilterBarCommand),
    Command(util::kCmdRenameFolder, CommandScope::kMainWindow, RenameFolderCommand),
    Command(util::kCmdToggleToolbar, CommandScope::kMainWindow, ToggleToolbarCommand),
    Command(util::kCmdToggleQueue, CommandScope::kMainWindow, ToggleQueueCommand),
    Command(util::kCmdToggleUploadQueue, CommandScope::kMainWindow, ToggleUploadQueueCommand),
    Command(util::kCmdMoveToTop, CommandScope::kMainWindow, MoveToTopCommand),
    Command(util::kCmdReveal, CommandScope::kMainWindow, RevealCommand),
    Command(util::kCmdEditFavourite, CommandScope::kMainWindow, EditFavouritesCommand),
    Command(util::kCmdRenameFavourite, CommandScope::kMainWindow, RenameFavouriteCommand),
    Command(util::kCmdDuplicate, CommandScope::kMainWindow, DuplicateFavouritesCommand),
    Command(util::kCmdAddSensitiveServers, CommandScope::kMainWindow, SensitiveServersCommand),
    Command(util::kCmdRemoveSensitiveServers, CommandScope::kMainWindow, SensitiveServersCommand),
    Command(util::kCmdClearHistory, CommandScope::kMainWindow, ClearHistoryCommand),
    Command(util::kCmdReloadAddressedPeers, CommandScope::kMainWindow, ReconnectPeersCommand),
    Command(util::kCmdReloadBonjourPeers, CommandScope::kMainWindow, ReconnectPeersCommand),
    Command(util::kCmdCloseAddressedPeers, CommandScope::kMainWindow, DisconnectPeersCommand),
    Command(util::kCmdCloseBonjourPeers, CommandScope::kMainWindow, DisconnectPeersCommand),
    Command(util::kCmdRemoveFolder, CommandScope::kMainWindow, RemoveFolderCommand),
    Command(toolbox::kCommandClose, CommandScope::kMainWindow, HideWindowCommand),
    // Nothing in the window is cut or cleared: the status below keeps them disabled here,
    // and a text field that has the focus takes them before the window.
    Command(toolbox::kCommandCut, CommandScope::kMainWindow, NotHandledHere),
    Command(toolbox::kCommandClear, CommandScope::kMainWindow, NotHandledHere),
    Command(toolbox::kCommandPaste, CommandScope::kMainWindow, PasteCommand),
    Command(toolbox::kCommandSelectAll, CommandScope::kMainWindow, SelectAllCommand),
    Command(util::kCmdSelectNone, CommandScope::kMainWindow, SelectNoneCommand),
    Command(toolbox::kCommandOK, CommandScope::kMainWindow, StartSelectionCommand),
    Command(toolbox::kCommandCancel, CommandScope::kMainWindow, StopSelectionCommand),
    Command(util::kCmdShowInfo, CommandScope::kMainWindow, ShowInfoCommand, CanShowInfo),
    Command(util::kCmdShowSessionLog, CommandScope::kMainWindow, RemoteItemCommand),
    Command(util::kCmdCreateFolder, CommandScope::kMainWindow, NewRemoteFolderCommand),
    Command(util::kCmdRefresh, CommandScope::kMainWindow, RemoteItemCommand),
    Command(util::kCmdDisconnect, CommandScope::kMainWindow, RemoteItemCommand),
    Command(util::kCmdAddToMyServers, CommandScope::kMainWindow, RemoteItemCommand),
    Command(util::kCmdConnectToHost, CommandScope::kMainWindow, ConnectToHostCommand),
    Command(util::kCmdSendFiles, CommandScope::kMainWindow, SendFilesCommand),
    // "Send To" reached without one of its destinations: the selection goes to the send window.
    Command(util::kCmdSendTo, CommandScope::kMainWindow, SendFilesCommand),
    Command(util::kCmdEditSmartFolder, CommandScope::kMainWindow, EditSmartFolderCommand),
    // 'S!Fi' opens the preferences' Filters pane: the application's table carries it.
    Command(util::kCmdClearAllFilters, CommandScope::kMainWindow, ClearAllFiltersCommand),
};

// Commands of the list area, dispatched by MainWindowEventHandler. Copy and Paste also reach the
// list here, with Copy enabled by CanCopyDownloadURLs.
constexpr CommandEntry kMainListCommands[] = {
    Command(util::kCmdConnectFavourite, CommandScope::kMainList, ConnectFavouritesCommand),
    Command(util::kCmdDisconnectFavourite, CommandScope::kMainList, DisconnectFavouritesCommand),
    Command(util::kCmdRemoveListRows, CommandScope::kMainList, RemoveRowsCommand),
    Command(util::kCmdRemove, CommandScope::kMainList, RemoveRowsCommand),
    Command(util::kCmdRenameRemoteItem, CommandScope::kMainList, RenameRemoteItemCommand),
    Command(toolbox::kCommandCopy, CommandScope::kMainList, CopyURLsCommand, CanCopyDownloadURLs),
    Command(toolbox::kCommandPaste, CommandScope::kMainList, PasteCommand),
    Command(util::kCmdDirectTransfer, CommandScope::kMainList, DirectTransferCommand),
    // The list's menu code opens a program chosen in the "Open With" submenu; the item itself
    // reached without one opens the files with their default programs.
    Command(util::kCmdOpenWith, CommandScope::kMainList, OpenWithDefaultProgramsCommand),
};

}  // namespace

// A grip whose right edge is past 99 sets the width to that edge plus 200: an edge at 150 gives
// 350 by 120. Any edge of 99 or less, including 0 with no grip, gives 300 by 120.
MinimumSize MainWindowMinimumSize(double gripRightEdge) {
  return {gripRightEdge > 99 ? gripRightEdge + 200 : 300, 120};
}

// The columns are compared with the list's width less 14. Columns 600 wide in a list 610 wide need
// the bar, since 600 > 596.
bool MainListNeedsHorizontalScrollBar(int columnsWidth, double listWidth) {
  return columnsWidth > listWidth - 14;
}

void DrawDropInsertionMark(toolbox::DrawingContext& context, const toolbox::ListView& list,
                           toolbox::ListItemID target) {
  // Target 0 means there is no mark. A list with no columns, or a target without a cell, draws
  // nothing.
  if (target == 0) return;
  const auto columns = list.Columns();
  if (columns.empty()) return;
  const auto cell = list.CellRect(target, columns.front());
  if (!cell) return;
  // The line runs just below the top of the target's first cell and across the whole width of the
  // context. The graphics state is saved and restored so the stroke colour and width do not leak
  // into other drawing.
  const double y = cell->Top() + 1;
  context.SaveGState();
  context.SetStrokeColor(toolbox::Color::Black());
  context.SetLineWidth(2);
  context.StrokeLine({0, y}, {context.bounds().width, y});
  context.RestoreGState();
}

// Handles three kinds of event. On the keyboard, only Return and Enter are handled, and they start
// the selection through the application. Window events update state and still return not-handled.
// Command events are dispatched in window scope, or have their status answered by
// WindowCommandStatus.
runtime::Status MainWindowCommandHandler(runtime::HandlerCall&, runtime::Event& event) {
  if (event.event_class() == toolbox::kEventClassKeyboard) {
    if (!toolbox::IsReturnOrEnter(event)) return kEventNotHandledErr;
    SendApplicationCommand(util::kCmdStartSelected);
    return kNoErr;
  }
  if (event.event_class() == toolbox::kEventClassWindow) {
    if (event.kind() == toolbox::kEventWindowActivated) {
      // Activation refreshes the queue command state.
      UpdateQueueCommandState();
    } else if (event.kind() == toolbox::kEventWindowBoundsChanged) {
      // A bounds change recomputes the minimum size from where the pane grip now ends.
      toolbox::Control* grip = FindMainControl(mainwindow::kPaneGrip);
      const MinimumSize min = MainWindowMinimumSize(grip ? grip->Bounds().Right() : 0);
      if (toolbox::Window* w = GetMainWindow()) w->SetMinimumSize({min.width, min.height});
    }
    // Both window events go on to the default handling after the work here.
    return kEventNotHandledErr;
  }
  const toolbox::Command command = toolbox::GetCommand(event);
  if (command.id == 0) return kEventNotHandledErr;
  if (event.kind() == kEventCommandProcess) return DispatchCommand(CommandScope::kMainWindow, command.id);
  if (event.kind() == kEventCommandUpdateStatus) return WindowCommandStatus(event, command);
  return kEventNotHandledErr;
}

namespace {

// Delete and BackSpace remove the selection, as the Remove command does wherever it is
// available (asking first as it does); the command runs after the key has been handled.
runtime::Status RemoveSelectionByKey() {
  // Delete is allowed exactly when the Remove command is enabled for this selection and context.
  // The check is computed here, not read from the menu.
  const CommandEnabling enabling =
      ComputeCommandEnabling(SummarizeSelection(Selection()), CurrentCommandContext());
  if (!enabling.Lookup(util::kCmdRemove, kQueueMenuID, 1).value_or(false)) return kEventNotHandledErr;
  // The command is posted rather than run now, so it runs after the key event has finished.
  // Returning kNoErr keeps the key from going anywhere else.
  PostListCommand(util::kCmdRemove);
  return kNoErr;
}

runtime::Status MainListEvent(runtime::Event& event) {
  MainList* list = GetMainList();
  if (!list) return kEventNotHandledErr;
  toolbox::ListView& view = list->list();
  if (event.event_class() == toolbox::kEventClassKeyboard) {
    const std::optional<std::uint8_t> key = toolbox::GetKeyCharCode(event);
    // While a cell is being edited, Return and Enter end the edit. Every other key, Delete
    // included, goes on to the editor.
    if (view.IsEditing()) {
      if (!toolbox::IsReturnOrEnter(event)) return kEventNotHandledErr;
      view.EndEdit();
      return kNoErr;
    }
    if (key == toolbox::kDeleteCharCode || key == toolbox::kBackspaceCharCode) return RemoveSelectionByKey();
    return kEventNotHandledErr;
  }
  // The mark is drawn when the list asks to draw. The event still returns not-handled.
  if (event.kind() == toolbox::kEventControlDraw) {
    // Every drawing repaints the whole list, so the mark is drawn each time it is there.
    if (toolbox::DrawingContext* context = toolbox::GetDrawingContext(event))
      DrawDropInsertionMark(*context, view, DragInsertionMark());
  } else if (event.kind() == toolbox::kEventControlBoundsChanged) {
    const auto change = toolbox::GetBoundsChange(event);
    // Bounds events that change nothing leave the scroll bars as they are. Otherwise the vertical
    // bar always shows, and the horizontal one only when the columns are wider.
    if (!change || change->current == change->previous) return kEventNotHandledErr;
    view.SetScrollBarsShown(true,
                            MainListNeedsHorizontalScrollBar(view.ColumnsWidth(), change->current.width));
  }
  return kEventNotHandledErr;
}

}  // namespace

// Keyboard and control events of the list area go to MainListEvent. For command status only Copy
// and Paste are answered here; other commands pass to the window. Commands run in list scope, and
// a handled one refreshes command state, since it may have changed rows or selection.
runtime::Status MainWindowEventHandler(runtime::HandlerCall&, runtime::Event& event) {
  if (event.event_class() == toolbox::kEventClassKeyboard ||
      event.event_class() == toolbox::kEventClassControl)
    return MainListEvent(event);
  const toolbox::Command command = toolbox::GetCommand(event);
  if (command.id == 0) return kEventNotHandledErr;
  if (event.kind() == kEventCommandUpdateStatus) {
    if (command.id == toolbox::kCommandCopy) {
      toolbox::SetCommandEnabled(event, CommandTableEnabling(command.id).value_or(false));
      return kNoErr;
    }
    if (command.id == toolbox::kCommandPaste) {
      toolbox::SetCommandEnabled(event, ClipboardHasText());
      return kNoErr;
    }
    return kEventNotHandledErr;
  }
  if (event.kind() != kEventCommandProcess) return kEventNotHandledErr;
  const runtime::Status status = DispatchCommand(CommandScope::kMainList, command.id);
  if (status == kNoErr) UpdateQueueCommandState();
  return status;
}

runtime::Status ActionMenuCommandHandler(runtime::HandlerCall&, runtime::Event& event) {
  // Answers only status events, for three commands, and leaves every other event alone.
  if (event.kind() != kEventCommandUpdateStatus) return kEventNotHandledErr;
  const toolbox::Command command = toolbox::GetCommand(event);
  if (IsCommandPending(command.id)) {
    toolbox::SetCommandEnabled(event, false);
  } else if (command.id == util::kCmdEditSmartFolder) {
    // The date folders show as smart folders but their rules are not edited.
    toolbox::SetCommandEnabled(event, CanEditSelectedSmartFolder());
  } else if (command.id == util::kCmdRemoveFolder || command.id == util::kCmdRenameFolder) {
    // Remove Folder and Rename Folder are enabled while a user folder or a smart folder is
    // displayed.
    toolbox::SetCommandEnabled(event, queue::IsDisplayingUserFolder() || queue::IsDisplayingSmartFolder());
  } else {
    return kEventNotHandledErr;
  }
  return kNoErr;
}

void RemoveSelectedFavourites() {
  const auto favourites = SelectedOf<browser::FavouriteRow>(queue::RowKind::kFavourite);
  if (favourites.empty()) return;
  // Nothing happens with no favourite selected, or when the alert is declined while
  // confirmRemovals is on.
  if (util::CurrentSettings()->confirmRemovals && Confirm(kConfirmRemoveFavourites) != kAnswerGoAhead) return;
  const bool shown = queue::IsViewDisplayed(queue::kMyServersViewID);
  // The favourite rows are copied before any favourite is removed. They are taken off the list
  // afterwards, and only when My Servers is on screen.
  std::vector<queue::MainListItem> rows;
  for (const queue::MainListItem& row : Selection())
    if (row.kind() == queue::RowKind::kFavourite) rows.push_back(row);
  for (const auto& f : favourites) browser::FavouriteConnectionsServiceSlot::Get().RemoveFavourite(f->name());
  if (!shown) return;
  if (MainList* list = GetMainList()) list->RemoveRows(rows);
}

// Each selected favourite that is connected lets its connection go. An FTP or FTPS
// favourite's connection is the remote host opened from it; the connections of peers and
// online disks are not reached from here.
void DisconnectSelectedFavourites() {
  for (const auto& favourite : SelectedOf<browser::FavouriteRow>(queue::RowKind::kFavourite)) {
    if (!favourite->connected()) continue;
    // Copies on the network disconnect through peer sharing, not here.
    if (favourite->hostType() == browser::kHostBonjourPeer ||
        favourite->hostType() == browser::kHostPeerByAddress)
      continue;
    browser::RemoteRowsServiceSlot::Get().DisconnectFavourite(favourite->name());
  }
}

// Each copy gets a unique name, starts disconnected and has no peer host id. Selected favourites
// that cannot be found are skipped. The list is refilled only while My Servers is shown.
void DuplicateSelectedFavourites() {
  auto& favourites = browser::FavouriteConnectionsServiceSlot::Get();
  for (const auto& f : SelectedOf<browser::FavouriteRow>(queue::RowKind::kFavourite)) {
    auto info = favourites.FindFavourite(f->name());
    if (!info) continue;
    info->name = favourites.CopyUniqueFavouriteName(info->name);
    info->connected = false;
    info->peerHostID.reset();
    favourites.AddFavourite(*info);
  }
  if (queue::IsViewDisplayed(queue::kMyServersViewID)) ui::RefillMainList();
}

// A host is added only when no existing rule matches it under SensitiveServerRuleMatches. Adding
// it again, or adding a host a broader rule already covers, leaves the list as it is.
void CollectHostNameApplier(const values::Value& urlEntry, std::vector<std::string>& hosts) {
  const auto host = EntryHost(urlEntry);
  if (!host) return;
  const bool covered = std::any_of(hosts.begin(), hosts.end(), [&](const std::string& rule) {
    return engine::SensitiveServerRuleMatches(rule, *host);
  });
  if (!covered) hosts.push_back(*host);
}

// Only a rule exactly equal to the host is removed, and only its first occurrence. A broader rule
// that matches the host stays.
void RemoveSensitiveHostApplier(const values::Value& urlEntry, std::vector<std::string>& hosts) {
  const auto host = EntryHost(urlEntry);
  if (!host) return;
  if (auto it = std::find(hosts.begin(), hosts.end(), *host); it != hosts.end()) hosts.erase(it);
}

void EditSelectedFavourites() {
  for (const auto& f : SelectedOf<browser::FavouriteRow>(queue::RowKind::kFavourite))
    ShowEditFavouriteSheet(browser::FavouriteFindByName(f->name()));
}

// Returns whether the Edit command was taken here. With the source list focused, a selected host
// row opens its favourite's sheet, and any other row returns false. Otherwise the command is taken
// only while My Servers is the current view.
bool EditFavouritesForEditCommand() {
  CustomList* sources = GetMainFolderList();
  if (sources && sources->control() && sources->control()->HasFocus()) {
    const RowRef row = sources->GetSelectedRow();
    if (!row || !queue::IsRemoteHostViewID(row->identifier)) return false;
    ShowEditFavouriteSheet(FavouriteOfHostRow(row->identifier));
    return true;
  }
  if (GetMainWindowCurrentView() != queue::kMyServersViewID) return false;
  EditSelectedFavourites();
  return true;
}

namespace {

// The row `step` places after `item` in the list's order, wrapping at both ends; the first
// row when there is no item or it is not shown.
std::optional<queue::MainListItem> StepBrowserItem(const queue::MainListItem* item, std::ptrdiff_t step) {
  // Null without a main list or when the list shows no rows.
  MainList* list = GetMainList();
  if (!list) return std::nullopt;
  const auto ids = list->list().Items(0, true);
  if (ids.empty()) return std::nullopt;
  std::size_t index = 0;
  if (item) {
    const auto it = std::find(ids.begin(), ids.end(), item->id());
    if (it != ids.end()) {
      const auto count = static_cast<std::ptrdiff_t>(ids.size());
      // The modulo keeps the index inside the list at both ends. With 5 rows, stepping -1 from
      // index 0 gives (0 + -1 + 5) % 5 = 4, and stepping 1 from index 4 gives (4 + 1 + 5) % 5 = 0.
      index = static_cast<std::size_t>(((it - ids.begin()) + step % count + count) % count);
    }
  }
  // The id may have no row, and then the result is empty.
  const queue::MainListItem* row = list->Row(ids[index]);
  return row ? std::optional<queue::MainListItem>(*row) : std::nullopt;
}

}  // namespace

std::optional<queue::MainListItem> GetNextBrowserItem(const queue::MainListItem* item) {
  return StepBrowserItem(item, 1);
}

std::optional<queue::MainListItem> GetPreviousBrowserItem(const queue::MainListItem* item) {
  return StepBrowserItem(item, -1);
}

std::span<const CommandEntry> MainWindowCommandEntries() {
  return kMainWindowCommands;
}

std::span<const CommandEntry> MainListCommandEntries() {
  return kMainListCommands;
}

// Does nothing without a main window. The toolbar is made before the handlers are installed.
void InstallMainWindowCommands() {
  Module& m = State();
  toolbox::Window* w = GetMainWindow();
  if (!w) return;
  UninstallMainWindowCommands();
  CreateMainToolbar();
  // A second handler on the window also takes command status, for the folder commands of the
  // action menu.
  m.handlers.push_back(w->InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowActivated},
                                          {toolbox::kEventClassWindow, toolbox::kEventWindowBoundsChanged},
                                          {toolbox::kEventClassKeyboard, toolbox::kEventRawKeyDown},
                                          {toolbox::kEventClassCommand, kEventCommandProcess},
                                          {toolbox::kEventClassCommand, kEventCommandUpdateStatus}},
                                         MainWindowCommandHandler));
  m.handlers.push_back(w->InstallHandler({{toolbox::kEventClassCommand, kEventCommandUpdateStatus}},
                                         ActionMenuCommandHandler));
  // The list area gets its own handler for keys, drawing, resizing and list-scope commands. With
  // no list area it gets none.
  if (toolbox::Control* area = FindMainControl(mainwindow::kListArea))
    m.handlers.push_back(
        area->target()->InstallHandler({{toolbox::kEventClassKeyboard, toolbox::kEventRawKeyDown},
                                        {toolbox::kEventClassControl, toolbox::kEventControlDraw},
                                        {toolbox::kEventClassControl, toolbox::kEventControlBoundsChanged},
                                        {toolbox::kEventClassCommand, kEventCommandProcess},
                                        {toolbox::kEventClassCommand, kEventCommandUpdateStatus}},
                                       MainWindowEventHandler));
  for (auto& h : InstallBandwidthMenu()) m.handlers.push_back(std::move(h));
  m.handlers.push_back(InstallCommandStateHandler());
  if (toolbox::Control* grip = FindMainControl(mainwindow::kPaneGrip)) {
    const MinimumSize min = MainWindowMinimumSize(grip->Bounds().Right());
    w->SetMinimumSize({min.width, min.height});
  }
  // The status line was reset by Uninstall and is stale, so this first draw walks the rows.
  // Command state is then set for the new window.
  StatusTextDrawHandler();
  UpdateQueueCommandState();
}

void UninstallMainWindowCommands() {
  Module& m = State();
  // Each handler is removed and the list cleared. Disposing the toolbar and resetting the status
  // line also cancels any refresh still waiting.
  for (const auto& h : m.handlers) h->Remove();
  m.handlers.clear();
  DisposeMainToolbar();
  ResetStatusLine();
}

}  // namespace ui
