#include "app/shell/scripting/opened_documents.h"

#include <filesystem>
#include <system_error>

#include "app/browser/favourites/bookmark_import.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/events/completion.h"
#include "app/util/desktop/standard_alert_service.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/values/text/ascii.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace shell {
namespace {

// The log keeps the whole path (which file); the alert names the file as a person sees it.
void RefuseDocument(const std::string& path, const std::string& reason) {
  engine::LogMessageToGlobalLog(true, values::Localized("%@ was not opened. %@\r"), {path, reason});
  // Without a display the log line is the whole answer: an alert would only be logged again.
  if (toolbox::NobodyToAsk()) return;
  util::StandardAlertSlot::Get().RunStandardAlert(
      util::AlertType::kCaution,
      values::Format(values::Localized("\u201c%@\u201d could not be opened."), {files::FileRef(path).Name()}),
      reason);
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return values::AsciiLower(name.substr(dot + 1));
}

}  // namespace

void OpenHandedDocument(const std::string& path) {
  const files::FileRef ref(path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    RefuseDocument(path, values::Localized("There is no such file."));
    return;
  }
  const std::string extension = ExtensionOf(ref.Name());
  if (extension == "metalink" || extension == "meta4") {
    if (queue::CompletionHooksSlot::Get().openMetalinkFile)
      queue::CompletionHooksSlot::Get().openMetalinkFile(ref);
  } else if (extension == "partial") {
    if (queue::AddDownloadFromPartialPackage(ref) == 0)
      RefuseDocument(path, values::Localized("It is not a partial download that can be resumed."));
  } else if (extension == "download") {
    queue::ImportBrowserDownload(ref);
  } else if (extension == "grx") {
    if (queue::AddDownloadsFromURLListFile(ref) == 0)
      RefuseDocument(path, values::Localized("No URL to download was found in it."));
  } else if (extension == "fetchshortcuts") {
    browser::ImportFetchShortcuts(path, true);
  } else {
    RefuseDocument(path,
                   values::Localized("Truvane opens metalink files (.metalink), URL lists (.grx), partial "
                                     "downloads (.partial), browser downloads (.download) and FTP bookmarks "
                                     "(.fetchShortcuts), not files of this kind."));
  }
}

}  // namespace shell
