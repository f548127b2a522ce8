// The source list's commands that reach other owners' windows and tables: the session
// log of an FTP server, a smart folder's saved-search file (made or revealed), a connected
// server kept as a favourite, and a folder's sharing.
#include <optional>
#include <string>

#include "app/browser/hosts/host_favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/remote_rows.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_files.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/services/row_command_windows.h"
#include "app/ui/sharing_windows/folder_sharing_sheet.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/transfer_log/session_log_window.h"
#include "app/util/commands/command_codes.h"
#include "platform/desktop/workspace.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {

namespace {

using values::FourCharCode;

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

}  // namespace

runtime::Status SourceList::RunRowCommand(FourCharCode command, const std::vector<std::uint32_t>& selected) {
  switch (command) {
    case util::kCmdShowSessionLog:
      for (std::uint32_t id : selected)
        if (IsHostRowIdentifier(id)) ShowFTPSessionLog(id);
      return runtime::kNoErr;
    case util::kCmdCreateFolder: {
      // The remote browser's New Folder has the same code: without a smart folder selected
      // here the command goes on to the main window, whose list it came from.
      toolbox::Window* parent = GetMainWindow();
      bool any = false;
      for (std::uint32_t id : selected)
        if (SelectedSmartFolder(id)) {
          any = true;
          CreateFinderSmartFolder(parent, id);
        }
      return any ? runtime::kNoErr : runtime::kEventNotHandledErr;
    }
    case util::kCmdReveal:
      for (std::uint32_t id : selected) RevealSavedSearch(id);
      return runtime::kNoErr;
    case util::kCmdAddToMyServers:
      for (std::uint32_t id : selected)
        if (IsHostRowIdentifier(id)) browser::HostAddToMyServers(browser::HostForViewID(id));
      return runtime::kNoErr;
    case util::kCmdShareFolder:
      for (std::uint32_t id : selected) {
        const queue::FolderRef folder = queue::IsUserFolderID(id) ? queue::LookUpFolder(id) : nullptr;
        if (folder && !(folder->flags() & queue::kFolderFlagShared))
          OpenSharingUserItemsSheet(id, folder->name());
      }
      return runtime::kNoErr;
    case util::kCmdSharingSettings:
      runtime::CallHook(RowCommandWindowHooksSlot::Get().showPreferencesWindow, kSharingPreferencesPane);
      return runtime::kNoErr;
    default:
      return runtime::kEventNotHandledErr;
  }
}

}  // namespace ui
