#include "app/shell/scripting/opened_documents.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/browser/favourites/bookmark_import.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/metalink/metalink.h"
#include "app/util/desktop/standard_alert_service.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/values/text/ascii.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace shell {
namespace {

// The log keeps the whole path (which file); the alert names the file as a person sees it.
DocumentRefusal RefuseDocument(const std::string& path, files::OSErr code, const std::string& reason) {
  engine::LogMessageToGlobalLog(true, values::Localized("%@ was not opened. %@\r"), {path, reason});
  // Without a display the log line is the whole answer: an alert would only be logged again.
  if (!toolbox::NobodyToAsk()) {
    util::StandardAlertSlot::Get().RunStandardAlert(
        util::AlertType::kCaution,
        values::Format(values::Localized("\u201c%@\u201d could not be opened."),
                       {files::FileRef(path).Name()}),
        reason);
  }
  return {code, reason};
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return values::AsciiLower(name.substr(dot + 1));
}

// The readers that tell their own failure (the metalink reader's alert, the import's note):
// they always took the file.
bool OpenMetalink(const files::FileRef& file) {
  queue::OpenMetalinkFile(file);
  return true;
}
bool ImportBrowserDownload(const files::FileRef& file) {
  queue::ImportBrowserDownload(file);
  return true;
}
bool ImportBookmarks(const files::FileRef& file) {
  browser::ImportFetchShortcuts(file.Path(), true);
  return true;
}
bool AddURLList(const files::FileRef& file) {
  return queue::AddDownloadsFromURLListFile(file) != 0;
}
bool AddPartialDownload(const files::FileRef& file) {
  return queue::AddDownloadFromPartialPackage(file) != 0;
}

// One kind of file the program opens. `open` answers whether it found something to take.
// `shown`: the kind as the refusal of an unknown file names it, empty for an extension that
// stands beside the one named.
struct DocumentOpener {
  const char* extension;  // as the refusal writes it; matched ignoring case
  bool (*open)(const files::FileRef& file);
  const char* refusal;  // when `open` found nothing
  const char* shown;
};

constexpr DocumentOpener kOpeners[] = {
    {"metalink", OpenMetalink, "", "metalink files"},
    // The Metalink 4 extension: the metalink reader refuses it with its reason.
    {"meta4", OpenMetalink, "", ""},
    {"grx", AddURLList, "No URL to download was found in it.", "URL lists"},
    {"partial", AddPartialDownload, "It is not a partial download that can be resumed.", "partial downloads"},
    {"download", ImportBrowserDownload, "", "browser downloads"},
    {"fetchShortcuts", ImportBookmarks, "", "FTP bookmarks"},
};

// "Truvane opens metalink files (.metalink), URL lists (.grx), ... and FTP bookmarks
// (.fetchShortcuts), not files of this kind."
std::string UnknownKindRefusal() {
  std::vector<std::string> kinds;
  for (const auto& opener : kOpeners) {
    if (*opener.shown != '\0') kinds.push_back(std::string(opener.shown) + " (." + opener.extension + ")");
  }
  std::string list;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) list += i + 1 == kinds.size() ? " and " : ", ";
    list += kinds[i];
  }
  return "Truvane opens " + list + ", not files of this kind.";
}

}  // namespace

std::optional<DocumentRefusal> OpenHandedDocument(const std::string& path) {
  const files::FileRef ref(path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return RefuseDocument(path, files::fnfErr, values::Localized("There is no such file."));
  }
  const std::string extension = ExtensionOf(ref.Name());
  for (const auto& opener : kOpeners) {
    if (values::AsciiLower(opener.extension) != extension) continue;
    if (!opener.open(ref)) return RefuseDocument(path, files::paramErr, values::Localized(opener.refusal));
    return std::nullopt;
  }
  return RefuseDocument(path, files::paramErr, values::Localized(UnknownKindRefusal()));
}

}  // namespace shell
