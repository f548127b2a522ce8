/*
 * Creates and maintains the small HTML pages the plug-in navigates to after a hand-off, in a
 * private folder under the user's caches. HelperPagePath finds or makes that folder, compares the
 * page on disk with the expected text and rewrites it only when they differ. RefusalPagePath
 * rewrites its page on every call, since the page carries the reason. Text and file names come
 * from two switches over the same enum.
 */
#include "plugins/browser_plugin/helper_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/files/io/durable_replace.h"
#include "platform/files/refs/file_ref.h"
#include "platform/files/refs/standard_folders.h"

namespace browserplugin {
namespace {

constexpr char kTemporaryItemsName[] = "Temporary Items";
// Cap on the bytes read back when checking a page; a larger file is never read and so is
// rewritten.
constexpr std::size_t kMaxPageBytes = 64 * 1024;

bool ReadsAs(const std::string& path, const std::string& expected) {
  // O_NOFOLLOW makes a symlink fail to open, and O_NONBLOCK keeps a FIFO from blocking the open;
  // either case then counts as not matching.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string bytes;
  // Only a regular file within the cap is read; otherwise bytes stays empty and compares unequal
  // to any non-empty page text.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxPageBytes) {
    char buf[4096];
    ssize_t n;
    // Stops once more than the cap has been read, should the file have grown since fstat.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() <= kMaxPageBytes) {
      bytes.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // Any difference, including a truncated or stale page, triggers a rewrite.
  return bytes == expected;
}

// Replaced whole, so a reader never sees half a page and a link put in its place is
// replaced, not followed. A page that cannot be written is still navigated to (see the
// header), so the failure has no one to be told to.
void WritePage(const std::string& path, const std::string& text) {
  files::ReplaceFile(files::FileRef(path), std::string_view(text));
}

}  // namespace

const char* HelperPageFileName(HelperPage page) {
  switch (page) {
    case HelperPage::kBack:
      return ".__TRPluginHelper.html";
    case HelperPage::kBackDuplicate:
      return ".__TRPluginHelper3.html";
    case HelperPage::kNoBack:
      return ".__TRPluginHelperNB.html";
    case HelperPage::kNoBackDuplicate:
      return ".__TRPluginHelperNB3.html";
    case HelperPage::kFailure:
      return "tr_alert.html";
  }
  // Fallback for a value outside the enum.
  return "";
}

const char* HelperPageText(HelperPage page) {
  switch (page) {
    case HelperPage::kBack:
      return "<html><script language=\"JavaScript\"><!--\nhistory.go(-2);\n//--></script></html>";
    // The duplicate variants go back three history entries instead of two.
    case HelperPage::kBackDuplicate:
      return "<html><script language=\"JavaScript\"><!--\nhistory.go(-3);\n//--></script></html>";
    case HelperPage::kNoBack:
      return "<html><body><p>The file has been sent to Truvane 3 for downloading.</p><p>To resume browsing, "
             "please click <a href=\"javascript:history.go(-2)\">here</a>.</p></body></html>";
    case HelperPage::kNoBackDuplicate:
      return "<html><body><p>The file has been sent to Truvane 3 for downloading.</p><p>To resume browsing, "
             "please click <a href=\"javascript:history.go(-3)\">here</a>.</p></body></html>";
    case HelperPage::kFailure:
      // What the install scripts put in place, so that a person who removed Truvane can
      // remove the hand-off too.
      return "<html><body><p>The Truvane application could not be found</p><p>The browser keeps the "
             "download. Either start Truvane (~/.local/bin/truvane, or bin/truvane in its build folder) and "
             "try again, or, if you have removed it, remove the browser extension from the browser and "
             "delete the following (under $XDG_DATA_HOME instead of ~/.local/share when that is "
             "set):<ul><li>~/.local/share/Truvane/Internet Plug-Ins/Truvane Browser Plugin.plugin</li>"
             "<li>~/.local/share/Truvane/Browser Extension</li>"
             "<li>~/.config/chromium/NativeMessagingHosts/com.orbenix.truvane.browser_host.json</li>"
             "<li>~/.config/google-chrome/NativeMessagingHosts/com.orbenix.truvane.browser_host.json</li>"
             "<li>~/.mozilla/native-messaging-hosts/com.orbenix.truvane.browser_host.json</li>"
             "<li>~/.local/share/Truvane/Contextual Menu Items/Truvane CMM.plugin</li>"
             "<li>~/.local/share/kio/servicemenus/truvane-upload.desktop</li>"
             "<li>~/.local/share/nautilus/scripts/Upload to File Host with Truvane</li>"
             "<li>~/.local/bin/truvane</li></ul></p></body></html>";
  }
  // Fallback for a value outside the enum.
  return "";
}

std::optional<std::string> TemporaryItemsFolder() {
  auto caches = files::FindStandardFolder(files::StandardFolder::kCaches, true);
  if (!caches.ok()) return std::nullopt;
  const std::string folder = caches.value().Child(kTemporaryItemsName).Path();
  // An existing folder is accepted here and checked below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  // lstat rejects a symlink in the folder's place, and a folder owned by another user is refused.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::nullopt;
  // Group and other permission bits are cleared; for example, mode 0755 becomes 0700.
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
  return folder;
}

std::optional<std::string> HelperPagePath(HelperPage page) {
  const auto folder = TemporaryItemsFolder();
  if (!folder) return std::nullopt;
  const std::string path = *folder + "/" + HelperPageFileName(page);
  const std::string text = HelperPageText(page);
  // Written only when missing or different, so an up-to-date page is left untouched.
  if (!ReadsAs(path, text)) WritePage(path, text);
  return path;
}

std::string RefusalPageText(const std::string& reason) {
  std::string escaped;
  // Escapes the four HTML-significant characters, so a reason of a<b&c becomes a&lt;b&amp;c;
  // single quotes pass unchanged.
  for (char c : reason) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return "<html><body><p>Truvane did not take the download.</p><p>" + escaped +
         "</p><p>The browser keeps the download.</p></body></html>";
}

std::optional<std::string> RefusalPagePath(const std::string& reason) {
  const auto folder = TemporaryItemsFolder();
  if (!folder) return std::nullopt;
  const std::string path = *folder + "/" + kRefusalPageName;
  // Written on every call because the text depends on the reason.
  WritePage(path, RefusalPageText(reason));
  return path;
}

}  // namespace browserplugin
