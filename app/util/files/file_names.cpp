/*
 * Derives a download's local name from its URL and checks names the user types, both against one
 * shared set of forbidden characters. CopyFileNameForURL takes the escaped last path component and
 * may prefer the text after the query's last "=". It then unescapes once, strips forbidden
 * characters and one leading dot, falls back to "index.html", and cuts the result to the length
 * limits.
 */
#include "app/util/files/file_names.h"

#include <array>

#include "app/util/desktop/standard_alert.h"
#include "app/util/text/string_utilities.h"
#include "app/util/text/url_utilities.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/string_edit.h"
#include "platform/values/text/text_break.h"
#include "platform/values/text/utf16.h"
#include "platform/values/url/url_escape.h"

namespace util {
namespace {

constexpr std::size_t kFileSystemNameLimit = 255;

bool IsDirectoryReference(std::string_view name) {
  return name == "." || name == "..";
}

// The last component of the path as it stands in the URL, escapes and all, so that the
// name is unescaped exactly once ("%2541" names "%41", not "A").
std::string EscapedLastPathComponent(const values::Url& url) {
  // A trailing slash is dropped first, so "/docs/" yields "docs"; an empty path has no slash and
  // comes back empty.
  std::string path = url.Path();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  // The root stays "/". That slash is later deleted as a forbidden character, which leaves
  // "index.html".
  if (path == "/") return path;
  return path.substr(slash + 1);
}

bool IsScriptExtension(const std::string& extension) {
  static constexpr std::array<std::string_view, 5> kScripts = {"php", "asp", "aspx", "cfm", "cgi"};
  for (std::string_view script : kScripts) {
    if (extension == script) return true;  // already lower-cased
  }
  return false;
}

std::string Unescaped(const std::string& name) {
  if (auto utf8 = values::PercentUnescape(name, "", values::EscapeEncoding::kUtf8)) return *utf8;
  if (auto latin1 = values::PercentUnescape(name, "", values::EscapeEncoding::kIsoLatin1)) return *latin1;
  return name;  // a malformed escape: keep the text as it is
}

}  // namespace

const values::CharacterSet& GetFileNameCharacterSet() {
  static const values::CharacterSet set = values::CharacterSet::Controls().Adding(":/\r\n");
  return set;
}

std::string CopyFileNameForURL(const values::Url& url) {
  std::string name = EscapedLastPathComponent(url);

  const URLExtensions extensions = CopyURLExtensions(url);
  // Take a URL ending "get.php?id=7/report.pdf" that has a tail. The candidate is the text after
  // the last "=" and then after its first "/", which is "report.pdf". At 10 units it replaces
  // "get.php".
  if (extensions.tail && (!extensions.path_extension || IsScriptExtension(*extensions.path_extension))) {
    const std::string& text = url.String();
    const std::size_t equals = text.rfind('=');
    if (equals != std::string::npos) {
      std::string candidate = text.substr(equals + 1);
      const std::size_t slash = candidate.find('/');
      if (slash != std::string::npos) candidate = candidate.substr(slash + 1);
      if (values::Utf16Length(candidate) >= 6) name = std::move(candidate);
    }
  }

  name = values::DeleteCharacters(Unescaped(name), GetFileNameCharacterSet());
  // Only one leading dot goes, so ".profile" becomes "profile".
  if (!name.empty() && name.front() == '.') name.erase(0, 1);
  // "..." loses one dot and would otherwise become a reference to the parent folder.
  if (name.empty() || IsDirectoryReference(name)) name = "index.html";

  const std::string scheme = values::Lowercase(url.Scheme());
  if ((scheme == "ftp" || scheme == "ftps") && url.HasDirectoryPath()) name += values::Localized(" (Folder)");

  // The UTF-16 limit is applied before the byte limit, and each cut falls on a cluster boundary so
  // no character is split.
  if (values::Utf16Length(name) > kMaxFileNameLength)
    name = TruncateAtClusterBreak(name, kMaxFileNameLength + 1);
  if (name.size() > kMaxFileNameBytes)
    name = values::TruncateUtf8BytesAtClusterBoundary(name, kMaxFileNameBytes);
  // A single cluster longer than the limit leaves nothing.
  if (name.empty()) name = "index.html";
  return name;
}

bool ValidateFileName(std::string_view name, bool show_alert) {
  // An empty name is refused without any alert.
  if (name.empty()) return false;
  if (!values::ContainsAnyOf(name, GetFileNameCharacterSet()) && !IsDirectoryReference(name) &&
      name.size() <= kFileSystemNameLimit) {
    return true;
  }
  if (show_alert) {
    RunStandardAlertText(util::AlertType::kNote,
                         values::Format(values::Localized("The name \"%@\" cannot be used"), {name}),
                         values::Localized("Try using a name with fewer punctuation or '/' characters."));
  }
  return false;
}

}  // namespace util
