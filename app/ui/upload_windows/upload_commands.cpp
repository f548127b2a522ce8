/*
 * Implements the upload commands. Links are taken from the selected uploads' custom attributes and
 * copied to the clipboard. File dialogs from the presenter pick files that go either to the
 * send-files window or straight to the file-hosting queue. The main list's selected rows are
 * resolved to local paths, and one send-files window opens for all of them. Each command reads the
 * current selection when it runs and keeps no state of its own.
 */
#include "app/ui/upload_windows/upload_commands.h"

#include "app/queue/record/download_files.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_notifications.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/upload_windows/send_files_window.h"
#include "app/upload/interface/upload_interface.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

// Both link-copying commands use this; the links are joined by ClipboardTextOfEntries before the
// length check.
void CopyEntries(const std::vector<std::string>& entries) {
  const std::string text = ClipboardTextOfEntries(entries);
  // A single byte is no link: the clipboard keeps what it held.
  if (text.size() > 1) toolbox::SetClipboardText(text);
}

}  // namespace

// Null refs and uploads of any other host type are skipped, as are those without the key. For
// example, three selected uploads where only the second is file-hosting and has a non-empty
// "killurl" give one link.
std::vector<std::string> FileHostLinks(const std::vector<upload::UploadItemRef>& uploads,
                                       const std::string& key) {
  std::vector<std::string> links;
  for (const auto& item : uploads) {
    if (!item || item->type != upload::kHostTypeFileHosting) continue;
    const auto found = item->customAttributes.find(key);
    if (found == item->customAttributes.end()) continue;
    // AsString gives null for a value that is not a string, so such an attribute is skipped rather
    // than converted; empty strings are skipped too.
    if (const std::string* link = found->second.AsString(); link && !link->empty()) links.push_back(*link);
  }
  return links;
}

void CopyKillURLsToClipboard() {
  CopyEntries(FileHostLinks(
      upload::SelectedUploads(SelectedRecords<upload::UploadRow>(queue::RowKind::kUpload)), "killurl"));
}

void CopyDownloadOrUploadURLsToClipboard() {
  // Downloads come first: when any selected download is returned, its URLs are copied and the
  // upload links are not looked at, even if uploads are selected as well.
  const auto downloads = CopySelectedQueueElements(-1);
  if (!downloads.empty()) {
    CopyElementURLsToClipboard(downloads);
    return;
  }
  CopyEntries(FileHostLinks(
      upload::SelectedUploads(SelectedRecords<upload::UploadRow>(queue::RowKind::kUpload)), "downloadurl"));
}

std::optional<std::string> ChooseFileForSending() {
  toolbox::FileDialogRequest request;
  request.title = values::Localized("Choose a file to send");
  // false asks for a single file; should several paths still come back, only the first one is
  // used.
  const std::vector<std::string> chosen = toolbox::GetPresenter().ChooseFiles(request, false);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

void ChooseFileToSend() {
  if (auto path = ChooseFileForSending()) OpenSendFilesWindow({*path});
}

void SendSelectedFiles() {
  MainList* list = GetMainList();
  if (!list) return;
  std::vector<std::string> paths;
  // Rows without a record are skipped, each kind finds its file in its own way, and rows of any
  // other kind add nothing.
  for (const queue::MainListItem& row : list->SelectedRows()) {
    if (!row.hasRecord()) continue;
    std::optional<std::string> path;
    switch (row.kind()) {
      case queue::RowKind::kDownload:
        if (auto file =
                queue::ResolveAliasField(row.as<queue::DownloadQueueWrapper>().element().completeFile))
          path = file->Path();
        break;
      case queue::RowKind::kUpload:
        // The dynamic_cast skips upload rows that are not UploadItems, and UpdateLocation is
        // called before path is read, so the read follows the update.
        if (auto* item = dynamic_cast<upload::UploadItem*>(&row.as<upload::UploadRow>())) {
          item->UpdateLocation();
          path = item->path;
        }
        break;
      case queue::RowKind::kReceivedFile:
        path = row.as<sharing::ReceivedFileRow>().UpdatePath();
        break;
      default:
        break;
    }
    // Missing and empty paths are dropped, so a selection that resolves to nothing opens no
    // window.
    if (path && !path->empty()) paths.push_back(*path);
  }
  if (!paths.empty()) OpenSendFilesWindow(paths);
}

void ChooseRapidShareUploadFiles() {
  toolbox::FileDialogRequest request;
  request.title = values::Localized("kRapidShareChooseFilesTitle");
  // Passing true allows several files; each chosen path is queued in the order the dialog returns,
  // and a cancelled dialog gives nothing to queue.
  for (const std::string& path : toolbox::GetPresenter().ChooseFiles(request, true))
    upload::UploadItemEnqueueRapidShareFile(path);
}

}  // namespace ui
