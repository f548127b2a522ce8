/*
 * Opens one of two folders in the desktop's file manager: the default download folder from the
 * settings, or the folder of received shared files. Each returns fnfErr when no folder is found
 * and ioErr when the workspace does not open it.
 */
#include "app/ui/small_windows/open_folder_commands.h"

#include "app/sharing/services/received_files_service.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/desktop/workspace.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace ui {
namespace {

runtime::Status OpenInFileManager(const std::string& folder) {
  return desktop::WorkspaceSlot::Get().OpenFile(folder) ? runtime::kNoErr : files::ioErr;
}

}  // namespace

runtime::Status OpenDefaultFolderInFinder() {
  files::FileRef folder;
  if (!util::GetDefaultDownloadFolder(folder)) return files::fnfErr;
  return OpenInFileManager(folder.Path());
}

runtime::Status OpenReceivedFolderInFinder() {
  const auto folder = sharing::ReceivedFilesServiceSlot::Get().GetReceivedFilesFolder(true);
  if (!folder) return files::fnfErr;
  return OpenInFileManager(folder->string());
}

}  // namespace ui
