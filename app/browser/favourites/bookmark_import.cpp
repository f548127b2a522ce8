#include "app/browser/favourites/bookmark_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/browser/auth_items.h"
#include "app/browser/favourites/favourites.h"
#include "app/browser/services/remote_rows.h"
#include "app/ui/services/ui_services.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "platform/prefs/preference_store.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/utf16.h"
#include "platform/values/url/url.h"

namespace browser {
namespace {

using values::Value;

std::string L(std::string_view key) {
  return values::Localized(key);
}

std::string FileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Problem(std::string_view text, const std::string& name) {
  return values::Format(L(text), {name});
}

// The whole file, or why not. `missing` is set when there is no such file.
std::optional<std::string> ReadBounded(const std::string& path, std::string& problem,
                                       bool* missing = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    problem = Problem("The file \u201c%@\u201d could not be opened.", FileName(path));
    return std::nullopt;
  }
  struct stat st {};
  std::string bytes;
  bool tooLarge = false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = Problem("The file \u201c%@\u201d could not be opened.", FileName(path));
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxShortcutsFileSize) {
    tooLarge = true;
  } else {
    // Read to one byte past the bound: a file that grew since fstat is still refused.
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = Problem("The file \u201c%@\u201d could not be opened.", FileName(path));
        break;
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxShortcutsFileSize) {
        tooLarge = true;
        break;
      }
    }
  }
  ::close(fd);
  if (tooLarge)
    problem = Problem("The file \u201c%@\u201d is too large to be a list of bookmarks.", FileName(path));
  if (!problem.empty()) return std::nullopt;
  return bytes;
}

std::optional<Value> ReadList(std::string_view bytes, const std::string& name, std::string& problem) {
  auto list = values::ReadPropertyList(bytes);
  if (!list.ok()) {
    std::fprintf(stderr, "Truvane: %s is not a property list: %s\n", name.c_str(), list.error().c_str());
    problem = Problem("The file \u201c%@\u201d is not a list of bookmarks.", name);
    return std::nullopt;
  }
  return std::move(list).value();
}

bool SaneHostName(std::string_view host) {
  for (const unsigned char c : host) {
    // A name that would move the rest of the address elsewhere, or no name at all.
    if (c <= ' ' || c == 0x7F || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\') return false;
  }
  return !host.empty();
}

int AddImported(const std::string& base, const std::string& address, const std::string& user,
                const std::string& password, std::int32_t hostType, FavouriteAddressCache& cache) {
  const std::string name = CopyUniqueFavouriteName(base);
  if (!AddFavourite(name, address, user, password, hostType, "")) return 0;
  cache.insert(FavouriteAddressCacheKey(address));
  return 1;
}

void TellCount(int count, const std::optional<std::string>& explanation) {
  ui::UiServicesSlot::Get().RunStandardAlert(
      ui::AlertType::kNote, values::Format(L(kBookmarksImportedMessage), {static_cast<std::int64_t>(count)}),
      explanation);
}

}  // namespace

std::vector<FetchShortcut> ShortcutsOfList(const Value& root) {
  std::vector<FetchShortcut> out;
  const Value* outer = root.Find("Shortcuts");
  if (!outer || !outer->AsDictionary()) return out;
  const Value* inner = outer->Find("Shortcuts");
  const values::Array* shortcuts = inner ? inner->AsArray() : nullptr;
  if (!shortcuts) return out;
  for (const Value& shortcut : *shortcuts) {
    if (!shortcut.AsDictionary()) continue;
    const Value* item = shortcut.Find("Remote Item");
    const Value* location = item && item->AsDictionary() ? item->Find("Location") : nullptr;
    const Value* url = location && location->AsDictionary() ? location->Find("URL") : nullptr;
    if (!url || !url->AsString()) continue;
    FetchShortcut s;
    if (const Value* name = shortcut.Find("Name"); name && name->AsString()) s.name = *name->AsString();
    s.url = *url->AsString();
    out.push_back(std::move(s));
  }
  return out;
}

ShortcutsReading ReadShortcutsBytes(std::string_view bytes, const std::string& name) {
  ShortcutsReading r;
  if (bytes.size() > kMaxShortcutsFileSize) {
    r.problem = Problem("The file \u201c%@\u201d is too large to be a list of bookmarks.", name);
    return r;
  }
  if (auto list = ReadList(bytes, name, r.problem)) r.shortcuts = ShortcutsOfList(*list);
  return r;
}

ShortcutsReading ReadShortcutsFile(const std::string& path) {
  ShortcutsReading r;
  const auto bytes = ReadBounded(path, r.problem);
  if (!bytes) return r;
  return ReadShortcutsBytes(*bytes, FileName(path));
}

std::optional<ImportedServer> ImportedServerForURL(std::string_view text) {
  const auto url = values::Url::Create(text);
  if (!url) return std::nullopt;
  const std::string scheme = url->Scheme();
  ImportedServer s;
  if (scheme == "ftp") {
    s.hostType = kHostFTP;
  } else if (scheme == "ftps") {
    s.hostType = kHostFTPS;
  } else {
    return std::nullopt;
  }
  const auto host = url->Host();
  if (!host || !SaneHostName(*host)) return std::nullopt;
  s.user = url->User().value_or("");
  s.password = url->Password().value_or("");
  const std::string path = url->Path();
  const int port = url->Port();
  if (port < 0) {
    s.location = values::Format("%s://%@", {scheme, *host});
    s.address = values::Format("%@%@", {*host, path});
  } else {
    s.location = values::Format("%s://%@:%d", {scheme, *host, static_cast<std::int64_t>(port)});
    s.address = values::Format("%@:%d%@", {*host, static_cast<std::int64_t>(port), path});
  }
  return s;
}

std::optional<std::string> AddressForKeychainItem(const keychain::InternetPassword& item,
                                                  std::int32_t hostType) {
  if (item.server.empty()) return std::nullopt;
  const std::string path = item.path.empty() ? std::string("/") : item.path;
  if (item.port > 0 && !(item.port == 21 && hostType == kHostFTP))
    return values::Format("%@:%d%@", {item.server, static_cast<std::int64_t>(item.port), path});
  return values::Format("%@%@", {item.server, path});
}

std::string OtherProgramPreferencesFile() {
  return prefs::DefaultPreferencesFolder() + "/" + std::string(kOtherFTPProgramDomain) + ".plist";
}

ShortcutsReading ReadOtherProgramShortcuts() {
  // Its preferences are read, never rewritten or moved aside when damaged.
  ShortcutsReading reading;
  const std::string domainFile = OtherProgramPreferencesFile();
  bool missing = false;
  const auto bytes = ReadBounded(domainFile, reading.problem, &missing);
  std::optional<Value> domain;
  if (bytes) domain = ReadList(*bytes, FileName(domainFile), reading.problem);
  if (domain) {
    if (const Value* list = domain->Find(kShortcutsKey)) reading.shortcuts = ShortcutsOfList(*list);
  } else if (missing) {
    reading.problem.clear();
  }
  return reading;
}

namespace {

// The shortcuts of the file, or of the other program's preferences; the problem is kept
// for the one who tells the result.
int ImportShortcuts(const std::optional<std::string>& path, std::string& problem) {
  const ShortcutsReading reading = path ? ReadShortcutsFile(*path) : ReadOtherProgramShortcuts();
  problem = reading.problem;
  FavouriteAddressCache ftp, ftps;
  int count = 0;
  for (const FetchShortcut& shortcut : reading.shortcuts) {
    auto server = ImportedServerForURL(shortcut.url);
    if (!server) continue;
    FavouriteAddressCache& cache = server->hostType == kHostFTP ? ftp : ftps;
    if (FavouriteExistsForAddress(server->address, server->hostType, cache)) continue;
    if (!server->user.empty() && server->password.empty()) {
      std::string account;
      const std::string password =
          CopyKeychainPasswordForFTPLocation(server->location, server->user, &account);
      if (!account.empty()) server->user = account;
      if (!password.empty()) server->password = password;
    }
    count += AddImported(shortcut.name.value_or(server->address), server->address, server->user,
                         server->password, server->hostType, cache);
  }
  return count;
}

}  // namespace

int ImportFetchShortcuts(const std::optional<std::string>& path, bool showResult) {
  std::string problem;
  const int count = ImportShortcuts(path, problem);
  if (showResult) TellCount(count, problem.empty() ? std::nullopt : std::optional<std::string>(problem));
  return count;
}

int ImportKeychainFTPItems(values::FourCharCode protocol, std::int32_t hostType) {
  auto k = util::GetCredentialsKeychain();
  if (!k) return 0;
  std::vector<keychain::InternetPassword> items;
  if (k->FindInternetPasswords({.protocol = protocol}, items) != keychain::kNoErr) return 0;
  FavouriteAddressCache cache;
  int count = 0;
  for (const keychain::InternetPassword& item : items) {
    const auto address = AddressForKeychainItem(item, hostType);
    if (!address || FavouriteExistsForAddress(*address, hostType, cache)) continue;
    const std::string password = values::IsValidUtf8(item.password) ? item.password : std::string();
    count += AddImported(*address, *address, item.account, password, hostType, cache);
  }
  return count;
}

int ImportAllFTPBookmarks(const std::optional<std::string>& shortcutsFile, std::string* problem) {
  std::string unreadable;
  const int shortcuts = ImportShortcuts(shortcutsFile, unreadable);
  if (problem) *problem = unreadable;
  return shortcuts + ImportKeychainFTPItems(keychain::kProtocolFTPAccount, kHostFTP) +
         ImportKeychainFTPItems(keychain::kProtocolFTP, kHostFTP) +
         ImportKeychainFTPItems(keychain::kProtocolFTPS, kHostFTPS);
}

}  // namespace browser
