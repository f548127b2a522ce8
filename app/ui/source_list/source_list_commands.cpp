// The source list's lines of the command table: each command it carries out on the
// selected rows (servers refreshed, disconnected, kept or marked sensitive; a folder
// emptied, shared or unshared; a smart folder's saved-search file made or revealed;
// downloads pasted in). A command reaches these lines only while the source list has the
// focus or its contextual menu is open; without a list it goes on to the window.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/browser/hosts/host_favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/remote_rows.h"
#include "app/engine/urls/sensitive_servers.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/download_files.h"
#include "app/queue/services/confirmation_service.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/clipboard_downloads.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/services/row_command_windows.h"
#include "app/ui/sharing_windows/folder_sharing_sheet.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/transfer_log/session_log_window.h"
#include "app/util/commands/command_codes.h"
#include "app/util/files/file_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/workspace.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {

namespace {

using runtime::kEventNotHandledErr;
using runtime::kNoErr;
using runtime::Status;
using Selection = std::vector<std::uint32_t>;

// The list whose control the command reached, for the time of the call: the table's
// handlers are functions of the code alone. A command dispatched to the scope from
// elsewhere acts on the main window's list.
SourceList* gCommandList = nullptr;

// A smart folder of the rule editor's kind (flag 8), or null.
queue::SmartFolderRef SelectedSmartFolder(std::uint32_t id) {
  if (!queue::IsSmartFolderID(id)) return nullptr;
  queue::SmartFolderRef folder = queue::LookUpSmartFolder(id);
  return folder && (folder->flags() & queue::kFolderFlagSmart) ? folder : nullptr;
}

void ShowFTPSessionLog(std::uint32_t id) {
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  const auto host = remote.GetHostForViewID(id);
  if (!host || (host->hostType != browser::kHostFTP && host->hostType != browser::kHostFTPS)) return;
  const auto node = remote.FTPNodeForHostID(host->ftpID);
  if (!node) return;
  ShowSessionLogWindow(node->host(), remote.FTPNodeLog(node));
}

void CreateFinderSmartFolder(toolbox::Window* parent, std::uint32_t id) {
  const queue::SmartFolderRef folder = SelectedSmartFolder(id);
  if (!folder) return;
  toolbox::FileDialogRequest request;
  request.message = values::Localized("Specify a name and location for your smart folder");
  request.file_name = values::Format("%@.savedSearch", {folder->name()});
  request.parent = parent;
  const std::optional<std::string> path = toolbox::GetPresenter().PutFile(request);
  if (path) folder->createFolderAtURL(*path);
}

void RevealSavedSearch(std::uint32_t id) {
  const queue::SmartFolderRef folder = SelectedSmartFolder(id);
  if (!folder || !folder->savedSearchAlias()) return;
  std::optional<values::Bytes> alias = folder->savedSearchAlias();
  if (const auto file = queue::ResolveAliasField(alias)) {
    desktop::WorkspaceSlot::Get().OpenFile(file->Path());
  } else {
    folder->setSavedSearchAlias(std::nullopt);
  }
}

// The host name of a selected FTP or FTPS server row.
std::optional<std::string> FTPHostName(std::uint32_t id) {
  if (!IsHostRowIdentifier(id)) return std::nullopt;
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  const auto host = remote.GetHostForViewID(id);
  if (!host || (host->hostType != browser::kHostFTP && host->hostType != browser::kHostFTPS))
    return std::nullopt;
  auto node = remote.FTPNodeForHostID(host->ftpID);
  if (!node) return std::nullopt;
  return node->host();
}

// Adds the host to the sensitive servers unless a rule already covers it, or removes its
// first equal rule; the list is stored at once, as the preferences window stores it.
void SetSensitiveServer(const std::string& host, bool sensitive) {
  bool changed = false;
  util::ChangeSettings([&](util::Settings& s) {
    auto& rules = s.blackList;
    if (sensitive) {
      const bool covered = std::any_of(rules.begin(), rules.end(), [&](const std::string& rule) {
        return engine::SensitiveServerRuleMatches(rule, host);
      });
      if (!covered) {
        rules.push_back(host);
        changed = true;
      }
    } else if (auto it = std::find(rules.begin(), rules.end(), host); it != rules.end()) {
      rules.erase(it);
      changed = true;
    }
  });
  if (!changed) return;
  values::Array stored;
  for (const auto& rule : util::CurrentSettings()->blackList) stored.emplace_back(rule);
  util::WriteSetting(util::kBlackListKey, std::move(stored));
}

// Every download of the folder leaves it; when the folder holds files, the person first
// chooses whether they go to the trash too (answer 2) or stay on disk (answer 1).
void RemoveAllFromFolder(std::uint32_t id) {
  const queue::FolderRef folder = queue::LookUpFolder(id);
  if (!folder || !folder->HasItems()) return;
  int answer = 1;
  if (folder->containsFiles()) {
    answer = queue::ConfirmationServiceSlot::Get().RunConfirmationAlert(14, true);
    if (answer != 1 && answer != 2) return;
  }
  std::vector<queue::DownloadUID> uids;
  std::vector<std::string> trash;
  {
    std::lock_guard lock(folder->itemsLock());
    for (const auto& [uid, wrapper] : folder->items()) {
      uids.push_back(uid);
      if (answer == 2) {
        queue::DownloadQueueElement& e = wrapper->element();
        if (const auto& complete = queue::DownloadQueueElementGetCompleteURL(e))
          if (auto path = values::PathFromFileUrl(*complete)) trash.push_back(*path);
        if (auto package = queue::CopyPartialPackageURL(e)) trash.push_back(package->Path());
      }
    }
  }
  queue::RemoveDownloadsFromFolder(uids, id, false, true);
  if (!trash.empty()) util::MoveItemsToTrash(trash);
  RefreshStatusBar();
}

Status RefreshRows(SourceList&, const Selection& selected) {
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  for (std::uint32_t id : selected) {
    if (IsHostRowIdentifier(id))
      remote.RefreshHost(id);
    else
      ui::RecheckViewItemFiles(id);
  }
  return kNoErr;
}

Status DisconnectServers(SourceList&, const Selection& selected) {
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  // The hosts first: each disconnection relabels the rows after its own.
  std::vector<browser::RemoteHost> hosts;
  for (std::uint32_t id : selected)
    if (IsHostRowIdentifier(id))
      if (auto host = remote.GetHostForViewID(id)) hosts.push_back(*host);
  for (const auto& host : hosts) remote.DisconnectRemoteHost(host);
  ui::RefillMainList();
  return kNoErr;
}

Status EmptyFolder(SourceList&, const Selection& selected) {
  if (selected.empty()) return kNoErr;
  const std::uint32_t id = selected.front();
  if (queue::IsUserFolderID(id) || queue::IsSmartFolderID(id) || queue::IsDateFolderID(id))
    RemoveAllFromFolder(id);
  return kNoErr;
}

Status UnshareFolders(SourceList& list, const Selection& selected) {
  for (std::uint32_t id : selected)
    if (queue::IsUserFolderID(id)) queue::UnshareFolder(id);
  SourceListSortFolderRows(list.list());
  return kNoErr;
}

Status PasteDownloads(SourceList&, const Selection&) {
  AddDownloadsFromClipboard();
  return kNoErr;
}

template <bool sensitive>
Status MarkSensitiveServers(SourceList&, const Selection& selected) {
  for (std::uint32_t id : selected)
    if (auto host = FTPHostName(id)) SetSensitiveServer(*host, sensitive);
  return kNoErr;
}

Status ShowSessionLogs(SourceList&, const Selection& selected) {
  for (std::uint32_t id : selected)
    if (IsHostRowIdentifier(id)) ShowFTPSessionLog(id);
  return kNoErr;
}

// The remote browser's New Folder has the same code: without a smart folder selected
// here the command goes on to the main window, whose list it came from.
Status CreateFinderSmartFolders(SourceList&, const Selection& selected) {
  toolbox::Window* parent = GetMainWindow();
  bool any = false;
  for (std::uint32_t id : selected)
    if (SelectedSmartFolder(id)) {
      any = true;
      CreateFinderSmartFolder(parent, id);
    }
  return any ? kNoErr : kEventNotHandledErr;
}

Status RevealSavedSearches(SourceList&, const Selection& selected) {
  for (std::uint32_t id : selected) RevealSavedSearch(id);
  return kNoErr;
}

Status AddServersToMyServers(SourceList&, const Selection& selected) {
  for (std::uint32_t id : selected)
    if (IsHostRowIdentifier(id)) browser::HostAddToMyServers(browser::HostForViewID(id));
  return kNoErr;
}

Status ShareFolders(SourceList&, const Selection& selected) {
  for (std::uint32_t id : selected) {
    const queue::FolderRef folder = queue::IsUserFolderID(id) ? queue::LookUpFolder(id) : nullptr;
    if (folder && !(folder->flags() & queue::kFolderFlagShared))
      OpenSharingUserItemsSheet(id, folder->name());
  }
  return kNoErr;
}

Status ShowSharingSettings(SourceList&, const Selection&) {
  runtime::CallHook(RowCommandWindowHooksSlot::Get().showPreferencesWindow, kSharingPreferencesPane);
  return kNoErr;
}

// A line's handler: the command carried out on the rows selected when it arrives.
template <Status (*run)(SourceList&, const Selection&)>
Status OnSelectedRows(values::FourCharCode) {
  SourceList* list = gCommandList ? gCommandList : GetSourceList();
  return list ? run(*list, list->SelectedIdentifiers()) : kEventNotHandledErr;
}

constexpr CommandScope kRows = CommandScope::kSourceList;

constexpr CommandEntry kSourceListCommands[] = {
    Command(util::kCmdRefresh, kRows, OnSelectedRows<RefreshRows>),
    Command(util::kCmdDisconnect, kRows, OnSelectedRows<DisconnectServers>),
    Command(util::kCmdRemoveAllFromFolder, kRows, OnSelectedRows<EmptyFolder>),
    Command(util::kCmdUnshareFolder, kRows, OnSelectedRows<UnshareFolders>),
    Command(toolbox::kCommandPaste, kRows, OnSelectedRows<PasteDownloads>),
    Command(util::kCmdAddSensitiveServers, kRows, OnSelectedRows<MarkSensitiveServers<true>>),
    Command(util::kCmdRemoveSensitiveServers, kRows, OnSelectedRows<MarkSensitiveServers<false>>),
    Command(util::kCmdShowSessionLog, kRows, OnSelectedRows<ShowSessionLogs>),
    Command(util::kCmdCreateFolder, kRows, OnSelectedRows<CreateFinderSmartFolders>),
    Command(util::kCmdReveal, kRows, OnSelectedRows<RevealSavedSearches>),
    Command(util::kCmdAddToMyServers, kRows, OnSelectedRows<AddServersToMyServers>),
    Command(util::kCmdShareFolder, kRows, OnSelectedRows<ShareFolders>),
    // The preferences window: enabled once its owner installs it.
    Command(util::kCmdSharingSettings, kRows, OnSelectedRows<ShowSharingSettings>,
            [] { return bool(RowCommandWindowHooksSlot::Get().showPreferencesWindow); }),
};

}  // namespace

runtime::Status RunSourceListCommand(SourceList& list, values::FourCharCode command) {
  SourceList* const previous = std::exchange(gCommandList, &list);
  const Status status = DispatchCommand(CommandScope::kSourceList, command);
  gCommandList = previous;
  return status;
}

std::span<const CommandEntry> SourceListCommandEntries() {
  return kSourceListCommands;
}

}  // namespace ui
