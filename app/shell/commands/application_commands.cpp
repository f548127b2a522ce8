/*
 * Carries out the application-scope commands of the menus, toolbar and tray. Each command code is
 * bound in kApplicationCommands to a handler, sometimes with an enabling rule.
 * ProcessApplicationCommand and UpdateApplicationCommandStatus make sure that table is registered
 * before dispatching through it. Most handlers pick their action from the view the main list shows
 * (CurrentView), so the same command acts on downloads, uploads, received files, servers or
 * history. Settings commands change the in-memory settings and the stored value together inside
 * ChangeSettingsAndAnnounce. Commands that remove things collect their items first, ask through
 * the confirmation service where needed, and only then remove and trash.
 */
#include "app/shell/commands/application_commands.h"
#include "app/ui/ui_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/browser/hosts/host_list.h"
#include "app/browser/webdav/online_disk.h"
#include "app/engine/limits/bandwidth_presets.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/log/transfer_log.h"
#include "app/prefs/window/panes/filters_pane.h"
#include "app/prefs/window/panes/interface_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/download_status.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/confirmation_service.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/received/received_files.h"
#include "app/shell/commands/dock_menu.h"
#include "app/shell/startup/startup.h"
#include "app/ui/add_files/add_files_window.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/connect_dialog/ftp_bookmark_import.h"
#include "app/ui/download_windows/add_download_window.h"
#include "app/ui/download_windows/edit_download_window.h"
#include "app/ui/main_list/list_notifications.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/bandwidth_menu.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/main_window/main_window_services.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/main_window/window_commands.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/rate_history/bandwidth_window.h"
#include "app/ui/rule_editor/rule_editor_window.h"
#include "app/ui/schedule/schedule_sheet.h"
#include "app/ui/services/row_command_windows.h"
#include "app/ui/small_windows/confirmation_alerts.h"
#include "app/ui/small_windows/open_folder_commands.h"
#include "app/ui/small_windows/quit_warning_window.h"
#include "app/ui/small_windows/server_activity_window.h"
#include "app/ui/transfer_log/transfer_info_window.h"
#include "app/ui/transfer_log/upload_log_window.h"
#include "app/ui/upload_windows/upload_commands.h"
#include "app/ui/upload_windows/upload_editor_window.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/services/upload_rows.h"

#include "app/ui/main_list/list_filling.h"
#include "app/util/commands/command_codes.h"
#include "app/util/desktop/update_bridges.h"
#include "app/util/files/file_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/workspace.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/notifications/distributed_notification_center.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace shell {
namespace {

using toolbox::FourCharCode;

constexpr char kForumPage[] = "https://truvane.org/forum/";
// The view of the remote servers' section, which like My Servers adds a server on "New".
constexpr queue::ViewID kRemoteServersViewID = 5;
// Name posted through the distributed notification center after simple mode is toggled.
constexpr char kContextPrefsChanged[] = "com.orbenix.truvane.contextprefschange";

// When there is no main window, the view comes from gCurrentViewID, so commands can still choose
// by view.
queue::ViewID CurrentView() {
  return ui::GetMainWindow() ? ui::GetMainWindowCurrentView() : gCurrentViewID;
}

// Without a main window it falls back to the settings' advancedMode, inverted: advanced off means
// simple.
bool IsSimple() {
  return ui::GetMainWindow() ? ui::IsSimpleMode() : !util::CurrentSettings()->advancedMode;
}

std::vector<queue::DownloadRef> SelectedDownloads() {
  return ui::SelectedDownloads();
}

// What Edit may change: the selected downloads that are not running (queued, on hold,
// stopped, failed, completed or scheduled); a running one is left out of the window.
std::vector<queue::DownloadRef> EditableSelectedDownloads() {
  // A download counts when any of its status bits falls in kNotBusyMask; null references are
  // skipped.
  std::vector<queue::DownloadRef> editable;
  for (const auto& download : SelectedDownloads())
    if (download && (download->status() & queue::kNotBusyMask) != 0) editable.push_back(download);
  return editable;
}

// The settings the commands below change are changed as the preferences window changes
// them and told to their owners the same way: the limiters, the source list, the lists of
// remote files and the tray icon follow them, whichever way they changed.

// The preset rate, and the limit on.
void SetPresetLimit(engine::TransferDirection direction, unsigned preset) {
  // The preset index is turned into bytes per second and narrowed to 32 bits. The second field
  // switches the limit on, so picking a preset also enables limiting.
  const auto rate = static_cast<std::int32_t>(engine::BandwidthPresetBytesPerSecond(preset));
  engine::ChangeBandwidthLimit(direction, {rate, true});
}

// Ties a Hide menu command to its stored key and to the matching Settings member. The member is
// reached through a member pointer, so one routine can hide any section.
struct HiddenSection {
  FourCharCode command;
  util::SettingKey<bool> key;
  bool util::Settings::*flag;
  // The row that goes with the section here: the optional rows the Interface pane also
  // shows and hides go as the source list follows their settings.
  queue::ViewID row;  // 0: none
};

// Each command appears once. Only the Filters section has a source-list row to remove at once; the
// others have row 0.
constexpr HiddenSection kHiddenSections[] = {
    {util::kCmdHideRemote, util::kShowRemoteKey, &util::Settings::showRemote, 0},
    {util::kCmdHideMyUploads, util::kShowUploadsKey, &util::Settings::showUploads, 0},
    {util::kCmdHideReceivedFiles, util::kShowReceivedFilesKey, &util::Settings::showReceivedFiles, 0},
    {util::kCmdHideMyServers, util::kShowServersKey, &util::Settings::showServers, 0},
    {util::kCmdHideMyFilters, util::kShowFiltersKey, &util::Settings::showFilters, queue::kFiltersViewID},
    {util::kCmdHideHistory, util::kShowHistoryKey, &util::Settings::showHistory, 0},
    {util::kCmdHideBonjourPeers, util::kShowRendezvousKey, &util::Settings::showRendezvous, 0},
    {util::kCmdHideFileSharing, util::kShowFileSharingKey, &util::Settings::showFileSharing, 0},
};

void HideSection(const HiddenSection& section) {
  // The in-memory flag and the stored key change together inside one ChangeSettingsAndAnnounce.
  // These commands only hide a section and never turn one back on.
  util::ChangeSettingsAndAnnounce([&] {
    util::ChangeSettings([&](util::Settings& s) { s.*section.flag = false; });
    util::WriteSetting(section.key, false);
  });
  if (section.row != 0) ui::RemoveFolderRow(section.row);
}

// The windows switch as they follow the setting (interface_settings.h).
void ToggleSimpleMode() {
  // Example: in simple mode IsSimple is true, so simple becomes false and advancedMode is set to
  // true; the stored key gets the same value.
  const bool simple = !IsSimple();
  util::ChangeSettingsAndAnnounce([&] {
    util::ChangeSettings([&](util::Settings& s) { s.advancedMode = !simple; });
    util::WriteSetting(util::kAdvancedModeKey, !simple);
  });
  // The store is synchronised before the notification goes out.
  util::SynchronizeSettings();
  runtime::DistributedNotificationCenter::Post(kContextPrefsChanged);
}

void ToggleHiddenFiles() {
  // The new value is the opposite of the current setting. It is neither synchronised nor posted,
  // unlike simple mode.
  const bool hide = !util::CurrentSettings()->hideHiddenFiles;
  util::ChangeSettingsAndAnnounce([&] {
    util::ChangeSettings([&](util::Settings& s) { s.hideHiddenFiles = hide; });
    util::WriteSetting(util::kHideHiddenFilesKey, hide);
  });
}

void MoveSelection(std::int32_t steps) {
  // Only queued downloads move. Running, held or finished ones in the selection are ignored, and a
  // selection with none of them leaves the list untouched.
  std::vector<queue::WrapperRef> queued;
  for (const auto& d : SelectedDownloads())
    if (d && d->status() == queue::kStatusQueued) queued.push_back(d);
  if (queued.empty()) return;
  // Up commands pass negative steps and down commands positive ones.
  queue::MoveQueuedElements(queued, steps);
  // Only the queue-position column is refreshed, because only positions changed.
  ui::UpdateDownloadColumn(queue::kQueuePositionColumn, {});
}

// The download inspector of each selected download of the queue; a remote file listed in
// a browser folder (the top bit of its host id) belongs to the remote items' inspector.
void ShowTransferInformation() {
  // Null entries are skipped, and each download gets its own inspector window.
  for (const auto& d : SelectedDownloads())
    if (d) ui::ShowTransferInfoWindow(d->element());
}

// My Uploads: the log of each selected upload.
void ShowSelectedUploadLogs() {
  ui::MainList* list = ui::GetMainList();
  // With no main list there is nothing selected to show.
  if (!list) return;
  for (const queue::MainListItem& row : list->SelectedRows()) {
    if (row.kind() != queue::RowKind::kUpload) continue;
    // The row's object must be an UploadItem; other upload rows fail the cast and are skipped.
    if (auto item = std::dynamic_pointer_cast<upload::UploadItem>(row.shared<upload::UploadRow>()))
      ui::ShowUploadLogWindow(item);
  }
}

// The main window shown (in front, focused) or hidden.
void ToggleMainWindow() {
  toolbox::Window* main = ui::GetMainWindow();
  if (!main) return;
  // The window is hidden only when it is both visible and active; a visible window behind another
  // is brought forward instead.
  if (main->IsVisible() && main->IsActive()) {
    main->Hide();
  } else {
    main->Select();
  }
}

// The Window menu's own commands act on the front window (floating ones aside).
std::shared_ptr<toolbox::Window> FrontDocumentWindow() {
  auto front = toolbox::Window::FrontWindow();
  // A floating front window gives null, so Minimize and Zoom then do nothing.
  return front && front->kind() != toolbox::WindowKind::kFloating ? front : nullptr;
}

// The next visible window after the front one comes to the front.
void CycleWindows() {
  // Sheets are left out, and with fewer than two candidates there is nothing to cycle.
  std::vector<std::shared_ptr<toolbox::Window>> shown;
  for (auto& w : toolbox::Window::AllWindows())
    if (w->IsVisible() && w->kind() != toolbox::WindowKind::kSheet) shown.push_back(w);
  if (shown.size() < 2) return;
  auto front = toolbox::Window::FrontWindow();
  auto at = std::find(shown.begin(), shown.end(), front);
  // Example: with shown windows [A, B, C] and B in front, (1 + 1) % 3 = 2 selects C. With C in
  // front, (2 + 1) % 3 = 0 wraps to A. A front window not in the list starts the cycle at A.
  const std::size_t next =
      at == shown.end() ? 0 : (static_cast<std::size_t>(at - shown.begin()) + 1) % shown.size();
  shown[next]->Select();
}

// The log file in the file manager; nothing when it is not there yet.
std::optional<std::string> ExistingLogFile() {
  auto file = engine::GlobalLogFile();
  // A failed lookup and a path not created yet both give no file.
  if (!file.ok()) return std::nullopt;
  std::string path = file.value().Path();
  // F_OK tests only that the file exists, not whether it can be read.
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  return path;
}

void RevealLogFile() {
  // Nothing happens when the file does not exist; the table's enabling rule, CanRevealLogFile,
  // keeps the item disabled then.
  if (const auto path = ExistingLogFile()) desktop::WorkspaceSlot::Get().RevealItem(*path);
}

// Before the log has its first line there is no file to show.
bool CanRevealLogFile() {
  // Checks the disk each time the command's status is updated.
  return ExistingLogFile().has_value();
}

}  // namespace

QuitDecision DecideQuit(bool receiving, bool uploading, bool downloading, bool warnOnQuit,
                        bool warnOnlyIfDownloading) {
  // The order matters. When idle, the program quits without a question whatever the settings; with
  // warnings off, it quits; a running download always warns; otherwise uploads or receiving warn
  // only when the warning is not limited to downloads. Example: uploading only, with
  // warnOnlyIfDownloading true, gives kQuitNow; with it false, kWarn.
  if (!receiving && !uploading && !downloading) return QuitDecision::kQuitNow;
  if (!warnOnQuit) return QuitDecision::kQuitNow;
  if (downloading || !warnOnlyIfDownloading) return QuitDecision::kWarn;
  return QuitDecision::kQuitNow;
}

// Whether Move to Trash has a file to move: a finished file of My Downloads, or a received
// file, still on disk; with none it would do nothing and is disabled.
bool CanMoveShownFilesToTrash() {
  // My Downloads is checked before Received Files, so when it is shown the received files are
  // never considered.
  if (queue::IsViewDisplayed(queue::kMyDownloadsViewID)) {
    std::vector<queue::WrapperRef> items;
    if (const queue::FolderRef folder = queue::LookUpFolder(queue::kMyDownloadsViewID)) {
      // The wrappers are copied under the folder's items lock and checked after it is released, so
      // no file-system call runs under the lock.
      std::lock_guard lock(folder->itemsLock());
      for (const auto& [uid, wrapper] : folder->items()) items.push_back(wrapper);
    }
    // One finished file found on disk is enough to enable the command; a missing folder leaves the
    // list empty and gives false.
    return std::any_of(items.begin(), items.end(), [](const queue::WrapperRef& wrapper) {
      const auto& url = queue::DownloadQueueElementGetCompleteURL(wrapper->element());
      const auto path = url ? values::PathFromFileUrl(*url) : std::nullopt;
      return path && files::Exists(files::FileRef(*path));
    });
  }
  if (queue::IsViewDisplayed(queue::kReceivedFilesViewID)) {
    const auto received = sharing::ReceivedFilesCopyArray();
    return std::any_of(received.begin(), received.end(), [](const sharing::ReceivedFileRef& file) {
      // UpdatePath gives the file's current path, or nothing when it has none.
      const auto path = file->UpdatePath();
      return path && files::Exists(files::FileRef(*path));
    });
  }
  return false;
}

// Move to Trash. My Downloads shown: the finished file of every download there that is
// still found, each move undoable. Received Files shown: the received files still on disk.
void MoveShownFilesToTrash() {
  // Uses the same view precedence as CanMoveShownFilesToTrash: My Downloads first, then Received
  // Files.
  if (queue::IsViewDisplayed(queue::kMyDownloadsViewID)) {
    std::vector<queue::WrapperRef> items;
    if (const queue::FolderRef folder = queue::LookUpFolder(queue::kMyDownloadsViewID)) {
      std::lock_guard lock(folder->itemsLock());
      for (const auto& [uid, wrapper] : folder->items()) items.push_back(wrapper);
    }
    std::vector<std::string> paths;
    // Each download whose complete URL maps to a file path registers its own undo entry before the
    // move.
    for (const queue::WrapperRef& wrapper : items) {
      const auto& url = queue::DownloadQueueElementGetCompleteURL(wrapper->element());
      const auto path = url ? values::PathFromFileUrl(*url) : std::nullopt;
      if (!path) continue;
      queue::RegisterUndoDownloadFilesTrashed(wrapper);
      paths.push_back(*path);
    }
    // With no path there is neither a move nor an undo name. One path names a single download;
    // three give "Move 3 Downloads to Trash".
    if (!paths.empty()) {
      util::MoveItemsToTrash(paths);
      queue::TruvaneUndoSetActionName(
          paths.size() == 1
              ? values::Localized("Move Download to Trash")
              : values::Format(values::Localized("Move %d Downloads to Trash"), {paths.size()}));
    }
    // The view rechecks its items' files afterwards, so rows show that the files are gone.
    ui::RecheckViewItemFiles(queue::kMyDownloadsViewID);
  } else if (queue::IsViewDisplayed(queue::kReceivedFilesViewID)) {
    std::vector<std::string> paths;
    // Existence is checked while collecting, so only files still present are passed on.
    for (const sharing::ReceivedFileRef& file : sharing::ReceivedFilesCopyArray())
      if (auto path = file->UpdatePath(); path && files::Exists(files::FileRef(*path)))
        paths.push_back(*path);
    // Called even when the list is empty.
    util::MoveItemsToTrash(paths);
    ui::RecheckViewItemFiles(queue::kReceivedFilesViewID);
  }
}

// Clear the list ('ClrQ', 'ClrC'): after the questions the settings and the files on disk
// call for, everything the shown list holds leaves it.
constexpr int kConfirmClearHistoryKind = 7;
// Alert kinds passed to RunConfirmationAlert: the first for clearing servers or history, the
// second for lists whose files may still be on disk.
constexpr int kConfirmClearListKind = 8;

// False for a missing path as well as for a file that is not found.
bool Exists(const std::optional<std::string>& path) {
  return path && files::Exists(files::FileRef(*path));
}

void ClearShownList() {
  using queue::IsViewDisplayed;
  auto& confirmations = queue::ConfirmationServiceSlot::Get();
  ui::MainList* list = ui::GetMainList();
  // Download rows are collected before any question, so the removal below acts on what the list
  // held when the command began.
  std::vector<queue::WrapperRef> downloads;
  if (list)
    for (const queue::MainListItem& row : list->Rows(nullptr))
      if (row.kind() == queue::RowKind::kDownload)
        downloads.push_back(row.shared<queue::DownloadQueueWrapper>());

  // Several flags may be true at once; the removal below gives history precedence, then servers,
  // uploads and received files.
  const bool servers = IsViewDisplayed(queue::kMyServersViewID);
  const bool history = IsViewDisplayed(queue::kHistoryViewID);
  const bool uploads = IsViewDisplayed(queue::kMyUploadsViewID);
  const bool received = IsViewDisplayed(queue::kReceivedFilesViewID);
  bool trash = false;
  if (servers || history) {
    // Servers and history are confirmed only when confirmRemovals is on, and any answer but OK
    // cancels.
    if (util::CurrentSettings()->confirmRemovals &&
        confirmations.RunConfirmationAlert(kConfirmClearHistoryKind, false) != queue::kConfirmationOK)
      return;
  } else {
    // Other lists ask only when at least one item still has a file. Uploads and received files
    // check the disk; downloads count when a complete URL exists at all.
    bool onDisk = false;
    if (uploads) {
      for (const auto& u : upload::UploadRowsServiceSlot::Get().CopyAllUploadItems())
        onDisk = onDisk || Exists(u->localPath());
    } else if (received) {
      for (const auto& f : sharing::ReceivedFilesCopyArray()) onDisk = onDisk || Exists(f->UpdatePath());
    } else {
      for (const auto& w : downloads)
        onDisk = onDisk || queue::DownloadQueueElementGetCompleteURL(w->element()).has_value();
    }
    // Move to Trash sets trash, Keep Files goes on without it, and any other answer cancels the
    // whole command.
    if (onDisk) {
      const int answer = confirmations.RunConfirmationAlert(kConfirmClearListKind, true);
      if (answer == queue::kConfirmationMoveToTrash)
        trash = true;
      else if (answer != queue::kConfirmationKeepFiles)
        return;
    }
  }

  if (history) {
    // Trimmed to zero entries, which empties the history.
    queue::TrimHistory(0);
  } else if (servers) {
    // Every row is selected first, so RemoveSelectedFavourites removes them all.
    if (list) list->SelectRows(list->Rows(nullptr));
    ui::RemoveSelectedFavourites();
  } else if (uploads) {
    // The trash answer is passed on, and the upload and received-file removers deal with their own
    // files.
    upload::RemoveAllUploads(trash);
  } else if (received) {
    sharing::ReceivedFilesRemoveAll(trash);
  } else if (!downloads.empty()) {
    // The files are found before their downloads go, and trashed after.
    std::vector<std::string> files;
    std::vector<queue::DownloadUID> uids;
    for (const auto& w : downloads) {
      // Every shown download is removed. Files are gathered only when trashing: the finished file
      // and any partial package.
      uids.push_back(w->uid());
      if (!trash) continue;
      if (const auto& url = queue::DownloadQueueElementGetCompleteURL(w->element()))
        if (auto path = values::PathFromFileUrl(*url)) files.push_back(*path);
      if (auto package = queue::CopyPartialPackageURL(w->element())) files.push_back(package->Path());
    }
    queue::RemoveDownloads(uids, queue::GetDisplayedViewSet(), false, true);
    util::MoveItemsToTrash(files);
  }
  // Reached after any clear that went ahead; a cancelled question returns before this.
  ui::RefreshStatusBar();
}

void RequestQuit() {
  // Any running upload server counts as receiving; activity is sampled at the moment of the
  // request.
  const bool receiving = sharing::RunningUploadServers() > 0;
  const bool uploading = !upload::Uploads().activeUploads.empty();
  const bool downloading = !queue::gActiveDownloads.empty();
  if (DecideQuit(receiving, uploading, downloading, util::ReadSetting(util::kWarnOnQuitKey),
                 util::ReadSetting(util::kWarnOnlyIfDownloadingKey)) == QuitDecision::kWarn) {
    ui::ShowQuitWarningWindow();
  } else {
    runtime::QuitApplicationEventLoop();
  }
}

namespace {

using runtime::kEventNotHandledErr;
using runtime::kNoErr;
using runtime::Status;
using ui::Command;
using ui::CommandRange;
using ui::CommandScope;
using ui::Pending;

constexpr CommandScope kApp = CommandScope::kApplication;

bool ShowsView(queue::ViewID view) {
  // Compares with CurrentView, so it also works without a main window.
  return CurrentView() == view;
}

Status PresetLimit(FourCharCode command) {
  // The upload range is tested first, and anything outside it is taken as a download preset.
  // Example: kCmdUploadLimitPresets + 2 sets upload preset 2.
  const bool upload = command >= util::kCmdUploadLimitPresets &&
                      command < util::kCmdUploadLimitPresets + engine::kBandwidthPresetCount;
  if (upload)
    SetPresetLimit(engine::TransferDirection::kUpload, command - util::kCmdUploadLimitPresets);
  else
    SetPresetLimit(engine::TransferDirection::kDownload, command - util::kCmdDownloadLimitPresets);
  return kNoErr;
}

Status HideSectionCommand(FourCharCode command) {
  // A command that matches no entry does nothing but is still reported as handled.
  for (const HiddenSection& section : kHiddenSections)
    if (command == section.command) HideSection(section);
  return kNoErr;
}

Status UndoRedo(FourCharCode command) {
  // Any command other than kCmdUndo redoes; only Undo and Redo are sent here.
  if (command == util::kCmdUndo)
    queue::TruvaneUndo::Shared().Undo();
  else
    queue::TruvaneUndo::Shared().Redo();
  // The status bar is refreshed after either an undo or a redo.
  ui::RefreshStatusBar();
  return kNoErr;
}

// My Servers shows favourites: they go (after their own question); elsewhere the selected
// downloads, uploads or received files.
Status RemoveSelection(FourCharCode) {
  // Toolbar Remove and the menu's Remove both come here.
  if (ShowsView(queue::kMyServersViewID))
    ui::RemoveSelectedFavourites();
  else
    queue::RemoveSelectedItems(true, ui::SelectedRows());
  return kNoErr;
}

Status MoveSelectionCommand(FourCharCode command) {
  // kCmdMoveDownFive, and any other command sent here, falls to the default of +5.
  switch (command) {
    case util::kCmdMoveUp:
      MoveSelection(-1);
      break;
    case util::kCmdMoveDown:
      MoveSelection(1);
      break;
    case util::kCmdMoveUpFive:
      MoveSelection(-5);
      break;
    default:
      MoveSelection(5);
      break;
  }
  return kNoErr;
}

// My Uploads clears uploads, asking; elsewhere downloads.
Status ClearFinished(FourCharCode) {
  if (ShowsView(queue::kMyUploadsViewID))
    upload::ClearFinishedUploads(true);
  else
    queue::ClearFinishedDownloads(true);
  return kNoErr;
}

// File > Connect to Server and the tray's "Connect To" items: the dialog empty, or set to
// one protocol with nothing else filled in.
Status OpenConnectDialogCommand(FourCharCode command) {
  browser::ConnectDialogRequest request;
  // Connect to Server and Connect to Peer fall to the default and open the dialog with nothing
  // filled in.
  switch (command) {
    case util::kCmdConnectFTP:
      request.preFill = "ftp:///";
      break;
    case util::kCmdConnectFTPS:
      request.preFill = "ftps:///";
      break;
    case util::kCmdConnectIDisk:
      request.preFill = "idisk:///";
      break;
    case util::kCmdConnectPublicIDisk:
      request.preFill = "idisk://-Public/";
      break;
    case util::kCmdConnectWebDAV:
      request.preFill = "http:///";
      break;
    case util::kCmdConnectSecureWebDAV:
      request.preFill = "https:///";
      break;
    default:
      break;
  }
  ui::OpenConnectDialog(request);
  return kNoErr;
}

Status ClearInactive(FourCharCode) {
  // Received Files has nothing to clear here; that view clears neither uploads nor downloads.
  if (ShowsView(queue::kMyUploadsViewID))
    upload::ClearInactiveUploads(true);
  else if (!ShowsView(queue::kReceivedFilesViewID))
    queue::ClearCancelledDownloads(true);
  return kNoErr;
}

// On or off with the current rate, as the bandwidth button's menu does.
Status SwitchLimitCommand(FourCharCode command) {
  // The bandwidth menu's handler works out the direction and on or off from the command code.
  ui::ApplyBandwidthMenuCommand(command);
  return kNoErr;
}

Status ShowSpeedsInTray(FourCharCode command) {
  // The speeds command stores true and the items command false; only the stored key changes here.
  util::ChangeSettingsAndAnnounce(
      [command] { util::WriteSetting(util::kShowSpeedsKey, command == util::kCmdTrayShowsSpeeds); });
  return kNoErr;
}

Status ToggleTrayGraph(FourCharCode) {
  util::ChangeSettingsAndAnnounce([] {
    util::ChangeSettings([](util::Settings& s) { s.displayGraphInDock = !s.displayGraphInDock; });
    // Read back after the in-memory flip, so the stored key matches the new value.
    util::WriteSetting(util::kDisplayGraphInDockKey, util::CurrentSettings()->displayGraphInDock);
  });
  // Reports not handled after acting, so the event may still reach later handlers.
  return kEventNotHandledErr;
}

// The remote host shown: one pane (a list) or the split panes with the local files.
Status RemoteViewType(FourCharCode command) {
  const queue::ViewID view = CurrentView();
  // Only remote host views have a view type; other views, or a view with no host, are left alone.
  if (queue::IsRemoteHostViewID(view))
    if (browser::HostRef host = browser::HostForViewID(view)) {
      // 2 for a list, 1 for split panes.
      host->viewType = command == util::kCmdViewAsList ? 2 : 1;
      // The view's rows are made again for the panes now shown.
      ui::RefillMainList();
    }
  return kNoErr;
}

// "New" in the toolbar and the File menu adds what the shown list holds: a filter in the
// Filters view (on the preferences' Filters pane), a server in the servers' views, an upload
// of a chosen file in My Uploads, else a download.
Status NewItemForView(FourCharCode) {
  const queue::ViewID view = CurrentView();
  if (view == queue::kFiltersViewID) {
    prefs_window::ShowPreferencesWindow(prefs_window::kFiltersPane);
  } else if (view == kRemoteServersViewID || view == queue::kMyServersViewID) {
    ui::OpenConnectDialog(browser::ConnectDialogRequest{});
  } else if (view == queue::kMyUploadsViewID) {
    ui::ChooseFileToSend();
  } else {
    ui::ShowAddDownloadWindow();
  }
  return kNoErr;
}

Status TrayItem(FourCharCode command) {
  // Every command in the two tray ranges goes to the tray menu's handler with its code.
  HandleDockMenuCommand(command);
  return kNoErr;
}

Status BringAllToFront(FourCharCode) {
  // Minimised windows stay minimised. After the loop the front window is selected again unless it
  // is floating.
  for (auto& w : toolbox::Window::AllWindows())
    if (w->IsVisible() && !w->IsMinimized()) w->Select();
  if (auto w = FrontDocumentWindow()) w->Select();
  return kNoErr;
}

// The application's lines of the command table, one a command. A command whose window is
// not built yet is Pending, naming it: shown disabled until that line gets its handler.
constexpr ui::CommandEntry kApplicationCommands[] = {
    Command(toolbox::kCommandQuit, kApp, [](FourCharCode) { return RequestQuit(), kNoErr; }),
    Command(util::kCmdUndo, kApp, UndoRedo),
    Command(util::kCmdRedo, kApp, UndoRedo),
    Command(
        toolbox::kCommandCopy, kApp, [](FourCharCode) { return ui::CopyDownloadURLsToClipboard(), kNoErr; },
        ui::CanCopyDownloadURLs),
    Command(
        util::kCmdCopyAddresses, kApp,
        [](FourCharCode) { return ui::CopyDownloadOrUploadURLsToClipboard(), kNoErr; },
        ui::CanCopyDownloadAddresses),
    Command(util::kCmdStartQueue, kApp, [](FourCharCode) { return queue::StartQueue(), kNoErr; }),
    Command(util::kCmdStopQueue, kApp,
            [](FourCharCode) {
              // The setting is read when the command runs, so a changed preference applies at
              // once.
              return queue::StopQueue(util::CurrentSettings()->downloadsStopWithQueue), kNoErr;
            }),
    Command(util::kCmdStartSelected, kApp,
            [](FourCharCode) { return queue::StartSelectedDownloads(ui::SelectedRows()), kNoErr; }),
    Command(util::kCmdStopSelected, kApp,
            [](FourCharCode) { return queue::StopSelectedDownloads(ui::SelectedRows()), kNoErr; }),
    Command(util::kCmdHoldSelected, kApp,
            [](FourCharCode) { return queue::HoldSelectedItems(ui::SelectedRows()), kNoErr; }),
    Command(util::kCmdQueueSelected, kApp,
            [](FourCharCode) { return queue::QueueSelectedDownloads(ui::SelectedRows()), kNoErr; }),
    Command(util::kCmdStartUploadQueue, kApp, [](FourCharCode) { return queue::StartUploadQueue(), kNoErr; }),
    Command(util::kCmdStopUploadQueue, kApp,
            [](FourCharCode) {
              // Reads the stored upload setting each time the command runs.
              return queue::StopUploadQueue(util::ReadSetting(util::kUploadsStopWithQueueKey)), kNoErr;
            }),
    Command(util::kCmdShowTransferDetails, kApp,
            [](FourCharCode) {
              // My Uploads shows each selected upload's log; any other view shows the download
              // inspectors.
              if (ShowsView(queue::kMyUploadsViewID))
                ShowSelectedUploadLogs();
              else
                ShowTransferInformation();
              return kNoErr;
            }),
    Command(util::kCmdShowLog, kApp, [](FourCharCode) { return engine::ShowGlobalLogWindow(), kNoErr; }),
    Command(util::kCmdMinimizeWindow, kApp,
            [](FourCharCode) {
              // Does nothing when the front window is floating or absent.
              if (auto w = FrontDocumentWindow()) w->Minimize();
              return kNoErr;
            }),
    Command(util::kCmdZoomWindow, kApp,
            [](FourCharCode) {
              if (auto w = FrontDocumentWindow()) w->ToggleZoom();
              return kNoErr;
            }),
    Command(util::kCmdCycleWindows, kApp, [](FourCharCode) { return CycleWindows(), kNoErr; }),
    Command(util::kCmdBringAllToFront, kApp, BringAllToFront),
    Command(util::kCmdAbout, kApp, [](FourCharCode) { return ui::ShowAboutWindow(), kNoErr; }),
    Command(
        util::kCmdCheckForUpdates, kApp,
        [](FourCharCode) { return util::CheckForUpdates(), kEventNotHandledErr; }, util::HasUpdater),
    Command(util::kCmdOpenScriptsFolder, kApp,
            [](FourCharCode) {
              // Opens the path of the folder that MakeScriptsFolder returns, through the
              // workspace.
              return desktop::WorkspaceSlot::Get().OpenFile(queue::MakeScriptsFolder().Path()), kNoErr;
            }),
    Command(util::kCmdViewAsList, kApp, RemoteViewType),
    Command(util::kCmdViewInSplitPane, kApp, RemoteViewType),
    Command(util::kCmdShowServerActivity, kApp,
            [](FourCharCode) { return ui::ShowServerActivityWindow(), kNoErr; }),
    Command(util::kCmdNewFolder, kApp, [](FourCharCode) { return ui::MakeNewFolder(), kNoErr; }),
    Command(util::kCmdNewSmartFolder, kApp,
            [](FourCharCode) { return ui::OpenSmartFolderRuleEditor(nullptr), kNoErr; }),
    Command(util::kCmdOpenHomePage, kApp, [](FourCharCode) { return ui::OpenHomePage(), kNoErr; }),
    Command(util::kCmdOpenForum, kApp,
            [](FourCharCode) { return desktop::WorkspaceSlot::Get().OpenURL(kForumPage), kNoErr; }),
    Command(util::kCmdOpenDownloadFolder, kApp,
            [](FourCharCode) { return ui::OpenDefaultFolderInFinder(), kNoErr; }),
    Command(util::kCmdOpenReceivedFolder, kApp,
            [](FourCharCode) { return ui::OpenReceivedFolderInFinder(), kNoErr; }),
    Command(
        util::kCmdRevealLogFile, kApp, [](FourCharCode) { return RevealLogFile(), kNoErr; },
        CanRevealLogFile),
    Command(util::kCmdToggleMainWindow, kApp, [](FourCharCode) { return ToggleMainWindow(), kNoErr; }),
    Command(kShowMainWindowCommand, kApp, [](FourCharCode) { return ShowMainWindow(), kNoErr; }),
    Command(util::kCmdToolbarRemove, kApp, RemoveSelection),
    Command(util::kCmdRemove, kApp, RemoveSelection),
    Command(
        util::kCmdToggleHiddenFiles, kApp, [](FourCharCode) { return ToggleHiddenFiles(), kNoErr; },
        [] { return queue::IsRemoteHostViewID(CurrentView()); }),
    Command(util::kCmdToggleSimpleMode, kApp, [](FourCharCode) { return ToggleSimpleMode(), kNoErr; }),
    Command(util::kCmdMoveUp, kApp, MoveSelectionCommand),
    Command(util::kCmdMoveDown, kApp, MoveSelectionCommand),
    Command(util::kCmdMoveUpFive, kApp, MoveSelectionCommand),
    Command(util::kCmdMoveDownFive, kApp, MoveSelectionCommand),
    Command(util::kCmdClearList, kApp, [](FourCharCode) { return ClearShownList(), kEventNotHandledErr; }),
    Command(util::kCmdRemoveAllShown, kApp,
            [](FourCharCode) { return ClearShownList(), kEventNotHandledErr; }),
    Command(
        util::kCmdMoveShownFilesToTrash, kApp, [](FourCharCode) { return MoveShownFilesToTrash(), kNoErr; },
        CanMoveShownFilesToTrash),
    Command(util::kCmdCleanUpQueue, kApp, [](FourCharCode) { return queue::CleanUpQueue(), kNoErr; }),
    Command(util::kCmdClearFinished, kApp, ClearFinished),
    Command(util::kCmdClearStopped, kApp, ClearInactive),
    CommandRange(util::kCmdDownloadLimitPresets, engine::kBandwidthPresetCount, kApp, PresetLimit),
    CommandRange(util::kCmdUploadLimitPresets, engine::kBandwidthPresetCount, kApp, PresetLimit),
    Command(util::kCmdDownloadLimitOn, kApp, SwitchLimitCommand),
    Command(util::kCmdDownloadLimitOff, kApp, SwitchLimitCommand),
    Command(util::kCmdUploadLimitOn, kApp, SwitchLimitCommand),
    Command(util::kCmdUploadLimitOff, kApp, SwitchLimitCommand),
    Command(util::kCmdTrayShowsSpeeds, kApp, ShowSpeedsInTray),
    Command(util::kCmdTrayShowsItems, kApp, ShowSpeedsInTray),
    Command(util::kCmdToggleTrayGraph, kApp, ToggleTrayGraph),
    Command(util::kCmdHideRemote, kApp, HideSectionCommand),
    Command(util::kCmdHideMyUploads, kApp, HideSectionCommand),
    Command(util::kCmdHideReceivedFiles, kApp, HideSectionCommand),
    Command(util::kCmdHideMyServers, kApp, HideSectionCommand),
    Command(util::kCmdHideMyFilters, kApp, HideSectionCommand),
    Command(util::kCmdHideHistory, kApp, HideSectionCommand),
    Command(util::kCmdHideBonjourPeers, kApp, HideSectionCommand),
    Command(util::kCmdHideFileSharing, kApp, HideSectionCommand),
    CommandRange(kDockBonjourCommand, kDockMenuMaxItems, kApp, TrayItem),
    CommandRange(kDockFavouriteCommand, kDockMenuMaxItems, kApp, TrayItem),
    Command(util::kCmdAddFilesFromPage, kApp,
            [](FourCharCode) { return ui::OpenAddFilesFromURLWindow(), kNoErr; }),
    Command(
        util::kCmdSchedule, kApp, [](FourCharCode) { return ui::OpenScheduleSheet(), kNoErr; },
        ui::CanOpenScheduleSheet),
    // Waiting for their windows.
    Command(util::kCmdNew, kApp,
            [](FourCharCode) {
              // In My Uploads a new item is a file to send.
              if (CurrentView() == queue::kMyUploadsViewID)
                ui::ChooseFileToSend();
              else
                ui::ShowAddDownloadWindow();
              // Unlike NewItemForView, only My Uploads is treated specially here; every other view
              // adds a download.
              return kNoErr;
            }),
    Command(util::kCmdNewForView, kApp, NewItemForView),
    Command(util::kCmdEdit, kApp,
            [](FourCharCode) {
              // My Uploads edits uploads. Elsewhere favourites are edited when
              // EditFavouritesForEditCommand reports that it took the command; otherwise the
              // selected downloads that are not running go to the edit window.
              if (ShowsView(queue::kMyUploadsViewID))
                ui::EditSelectedUploads();
              else if (!ui::EditFavouritesForEditCommand())
                ui::ShowEditDownloadWindow(EditableSelectedDownloads());
              return kNoErr;
            }),
    Command(util::kCmdToggleMiniWindow, kApp, [](FourCharCode) { return ui::ToggleMiniWindow(), kNoErr; }),
    Command(util::kCmdPreferences, kApp,
            [](FourCharCode) { return prefs_window::ShowPreferencesWindow(-1), kNoErr; }),
    Command(util::kCmdInterfacePreferences, kApp,
            [](FourCharCode) {
              // Opens the preferences on the Interface pane.
              return prefs_window::ShowPreferencesWindow(prefs_window::kInterfacePane), kNoErr;
            }),
    Command(
        util::kCmdFilterPreferences, kApp,
        [](FourCharCode) { return prefs_window::ShowPreferencesWindow(prefs_window::kFiltersPane), kNoErr; }),
    Command(util::kCmdShowInspector, kApp, [](FourCharCode) { return ui::ShowSelectedInspectors(), kNoErr; }),
    Command(util::kCmdShowBandwidth, kApp,
            [](FourCharCode) { return ui::ShowBandwidthWindow(ui::TheRateHistory()), kNoErr; }),
    Command(util::kCmdConnectToServer, kApp, OpenConnectDialogCommand),
    Command(util::kCmdConnectToPeer, kApp, OpenConnectDialogCommand),
    Command(util::kCmdConnectFTP, kApp, OpenConnectDialogCommand),
    Command(util::kCmdConnectFTPS, kApp, OpenConnectDialogCommand),
    Command(util::kCmdConnectIDisk, kApp, OpenConnectDialogCommand),
    Command(util::kCmdConnectPublicIDisk, kApp, OpenConnectDialogCommand),
    Command(util::kCmdConnectWebDAV, kApp, OpenConnectDialogCommand),
    Command(util::kCmdConnectSecureWebDAV, kApp, OpenConnectDialogCommand),
    Command(util::kCmdImportFTPBookmarks, kApp,
            [](FourCharCode) { return ui::ImportFTPBookmarks(), kNoErr; }),
    // Available only while a sign-up page is set: the service here is whatever WebDAV
    // server the user names, and most have no page to sign up on.
    Command(
        util::kCmdOnlineDiskSignUp, kApp, [](FourCharCode) { return browser::OpenIDiskSignUpPage(), kNoErr; },
        [] { return !util::ReadStoredSetting(util::kOnlineDiskSignUpKey).value_or("").empty(); }),
    Command(util::kCmdSendFile, kApp, [](FourCharCode) { return ui::ChooseFileToSend(), kNoErr; }),
    Command(util::kCmdUploadToFileHost, kApp,
            [](FourCharCode) { return ui::ChooseRapidShareUploadFiles(), kNoErr; }),
    Command(util::kCmdCopyKillAddresses, kApp,
            [](FourCharCode) { return ui::CopyKillURLsToClipboard(), kNoErr; }),
};

}  // namespace

// Called at start-up, and once more at most by EnsureApplicationCommands.
void RegisterApplicationCommands() {
  ui::RegisterCommands(kApplicationCommands);
}

namespace {

// The table holds the application's lines before the first command or status question,
// whoever asks first (the handler's install at start-up does it too).
void EnsureApplicationCommands() {
  // The static's initialiser runs once, even when first calls happen at the same time, so later
  // commands skip registration.
  static const bool registered = (RegisterApplicationCommands(), true);
  (void)registered;
}

}  // namespace

runtime::Status ProcessApplicationCommand(FourCharCode command) {
  EnsureApplicationCommands();
  // Looks the command up in the table's application scope and returns the handler's status.
  return ui::DispatchCommand(CommandScope::kApplication, command);
}

runtime::Status UpdateApplicationCommandStatus(FourCharCode command, toolbox::CommandStatus& status) {
  // Registration comes first, or the table would have no rule to report.
  EnsureApplicationCommands();
  // Pending commands are disabled; a command with its own rule follows it.
  if (const auto decided = ui::CommandTableEnabling(command)) {
    // The table's answer wins; the switch below covers only commands it leaves undecided.
    status.enabled = *decided;
    return runtime::kNoErr;
  }
  switch (command) {
    case toolbox::kCommandClose: {
      auto front = toolbox::Window::FrontWindow();
      // Close is enabled for any front window that is not floating.
      status.enabled = front && front->kind() != toolbox::WindowKind::kFloating;
      return runtime::kNoErr;
    }
    case util::kCmdUndo:
      // Undo and Redo follow the shared undo stack.
      status.enabled = queue::TruvaneUndo::Shared().CanUndo();
      return runtime::kNoErr;
    case util::kCmdRedo:
      status.enabled = queue::TruvaneUndo::Shared().CanRedo();
      return runtime::kNoErr;
    default:
      // Other commands are left for other handlers to enable.
      return runtime::kEventNotHandledErr;
  }
}

}  // namespace shell
