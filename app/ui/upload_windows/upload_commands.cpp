#include "app/ui/upload_windows/upload_commands.h"

#include "app/ui/main_list/list_notifications.h"
#include "app/upload/interface/upload_interface.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/values/localize.h"

namespace ui {
namespace {

void CopyEntries(const std::vector<std::string>& entries) {
  const std::string text = ClipboardTextOfEntries(entries);
  // A single byte is no link: the clipboard keeps what it held.
  if (text.size() > 1) toolbox::SetClipboardText(text);
}

}  // namespace

std::vector<std::string> FileHostLinks(const std::vector<upload::UploadItemRef>& uploads,
                                       const std::string& key) {
  std::vector<std::string> links;
  for (const auto& item : uploads) {
    if (!item || item->type != upload::kHostTypeFileHosting) continue;
    const auto found = item->customAttributes.find(key);
    if (found == item->customAttributes.end()) continue;
    if (const std::string* link = found->second.AsString(); link && !link->empty()) links.push_back(*link);
  }
  return links;
}

void CopyKillURLsToClipboard() {
  CopyEntries(FileHostLinks(upload::SelectedUploads(), "killurl"));
}

void CopyDownloadOrUploadURLsToClipboard() {
  const auto downloads = CopySelectedQueueElements(-1);
  if (!downloads.empty()) {
    CopyElementURLsToClipboard(downloads);
    return;
  }
  CopyEntries(FileHostLinks(upload::SelectedUploads(), "downloadurl"));
}

void ChooseRapidShareUploadFiles() {
  toolbox::FileDialogRequest request;
  request.title = values::Localized("kRapidShareChooseFilesTitle");
  for (const std::string& path : toolbox::GetPresenter().ChooseFiles(request, true))
    upload::UploadItemEnqueueRapidShareFile(path);
}

}  // namespace ui
