/*
 * Imports FTP and FTPS servers as favourites from a shortcut property list (a chosen file or the
 * other program's preferences file) and from the keychain's internet passwords. Import reads the
 * shortcuts first and collects the (location, user) pairs that lack a password. It then reads the
 * keychain, either before returning or on the keychain's thread through RunKeychainJob. Finally it
 * adds the favourites on the main thread through AddShortcuts and AddKeychainLogins. Each add goes
 * through AddImported, which picks a unique name, calls AddFavourite and records the address in a
 * per-host-type FavouriteAddressCache, so duplicates within one import are skipped too.
 */
#include "app/browser/favourites/bookmark_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "app/browser/favourites/favourites.h"
#include "app/browser/services/remote_rows.h"
#include "app/util/credentials/internet_passwords.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/desktop/standard_alert_service.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/counted_text.h"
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

// The last path component, or the whole path when it has no slash: "/a/b.plist" gives "b.plist".
std::string FileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Localises the template first, then fills its single %@ with the file name.
std::string Problem(std::string_view text, const std::string& name) {
  return values::Format(L(text), {name});
}

// The whole file, or why not. `missing` is set when there is no such file.
std::optional<std::string> ReadBounded(const std::string& path, std::string& problem,
                                       bool* missing = nullptr) {
  // O_NONBLOCK keeps open from waiting on a FIFO or device; such files are then refused by the
  // S_ISREG check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // `missing` is only written when open fails, and is true only for ENOENT; other open errors
    // leave it false.
    if (missing) *missing = errno == ENOENT;
    problem = Problem("The file \u201c%@\u201d could not be opened.", FileName(path));
    return std::nullopt;
  }
  struct stat st {};
  std::string bytes;
  bool tooLarge = false;
  // A failed fstat or a file that is not regular still falls through to close below, so the
  // descriptor is released on every path.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = Problem("The file \u201c%@\u201d could not be opened.", FileName(path));
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxShortcutsFileSize) {
    tooLarge = true;
  } else {
    // Read to one byte past the bound: a file that grew since fstat is still refused.
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // An interrupted read is retried rather than reported as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = Problem("The file \u201c%@\u201d could not be opened.", FileName(path));
        break;
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
      // With 64 KiB chunks, `bytes` may exceed the bound by up to one chunk when this trips; that
      // data is discarded because the function returns nothing.
      if (bytes.size() > kMaxShortcutsFileSize) {
        tooLarge = true;
        break;
      }
    }
  }
  ::close(fd);
  // The size problem overwrites any earlier problem text, so an oversized file is always reported
  // as too large.
  if (tooLarge)
    problem = Problem("The file \u201c%@\u201d is too large to be a list of bookmarks.", FileName(path));
  // Success is judged by `problem` alone, so callers must pass it empty; each caller here passes a
  // fresh ShortcutsReading's field.
  if (!problem.empty()) return std::nullopt;
  return bytes;
}

std::optional<Value> ReadList(std::string_view bytes, const std::string& name, std::string& problem) {
  // The parser's own error goes only to stderr; the person sees the generic "not a list of
  // bookmarks" text.
  auto list = values::ReadPropertyList(bytes);
  if (!list.ok()) {
    std::fprintf(stderr, "Truvane: %s is not a property list: %s\n", name.c_str(), list.error().c_str());
    problem = Problem("The file \u201c%@\u201d is not a list of bookmarks.", name);
    return std::nullopt;
  }
  return std::move(list).value();
}

// Rejects control characters, space, DEL, and characters that would end or redirect the host part
// of an address; an empty host is refused too.
bool SaneHostName(std::string_view host) {
  for (const unsigned char c : host) {
    // A name that would move the rest of the address elsewhere, or no name at all.
    if (c <= ' ' || c == 0x7F || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\') return false;
  }
  return !host.empty();
}

// Returns 1 or 0 so callers can sum the additions. Inserting the key after a successful add makes
// a later shortcut with the same address in this import count as existing. AddFavourite also saves
// the favourites after each add.
int AddImported(const std::string& base, const std::string& address, const std::string& user,
                const std::string& password, std::int32_t hostType, FavouriteAddressCache& cache) {
  const std::string name = CopyUniqueFavouriteName(base);
  if (!AddFavourite(name, address, user, password, hostType, "")) return 0;
  cache.insert(FavouriteAddressCacheKey(address));
  return 1;
}

// LocalizedCount chooses the singular or plural form of the message for `count` before Format
// fills its %d; `explanation` is shown as the alert's extra text when present.
void TellCount(int count, const std::optional<std::string>& explanation) {
  util::StandardAlertSlot::Get().RunStandardAlert(
      util::AlertType::kNote,
      values::Format(values::LocalizedCount(kBookmarksImportedMessage, count),
                     {static_cast<std::int64_t>(count)}),
      explanation);
}

}  // namespace

// A "Name" that is not a string is treated as absent, so AddShortcuts later falls back to the
// address as the favourite's name.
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

// Bytes from memory never passed through ReadBounded, so the same size bound is enforced here.
ShortcutsReading ReadShortcutsBytes(std::string_view bytes, const std::string& name) {
  ShortcutsReading r;
  if (bytes.size() > kMaxShortcutsFileSize) {
    r.problem = Problem("The file \u201c%@\u201d is too large to be a list of bookmarks.", name);
    return r;
  }
  // `r.problem` is still empty here, as ReadList's success test does not depend on it; on a parse
  // error it gets the problem and no shortcuts.
  if (auto list = ReadList(bytes, name, r.problem)) r.shortcuts = ShortcutsOfList(*list);
  return r;
}

// On a read failure the result carries only the problem; the file name, not the full path, appears
// in any later message.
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
  // A negative Port() is taken to mean the URL names no port, so none is written into the location
  // or address.
  if (port < 0) {
    s.location = values::Format("%s://%@", {scheme, *host});
    s.address = values::Format("%@%@", {*host, path});
  } else {
    s.location = values::Format("%s://%@:%d", {scheme, *host, static_cast<std::int64_t>(port)});
    s.address = values::Format("%@:%d%@", {*host, static_cast<std::int64_t>(port), path});
  }
  return s;
}

// Example: server "h" with port 21 and an empty path gives "h/" for kHostFTP but "h:21/" for
// kHostFTPS; port 0 gives "h/"; an empty server gives nothing.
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
  // Example: a preferences folder "/p" gives "/p/<domain>.plist".
  const std::string domainFile = OtherProgramPreferencesFile();
  bool missing = false;
  const auto bytes = ReadBounded(domainFile, reading.problem, &missing);
  std::optional<Value> domain;
  if (bytes) domain = ReadList(*bytes, FileName(domainFile), reading.problem);
  if (domain) {
    // The domain's "Shortcuts" value is passed as the root, so ShortcutsOfList looks inside it for
    // the two "Shortcuts" levels.
    if (const Value* list = domain->Find(kShortcutsKey)) reading.shortcuts = ShortcutsOfList(*list);
  } else if (missing) {
    reading.problem.clear();
  }
  return reading;
}

namespace {

// A shortcut's location and user, for the keychain's password of them.
using LoginKey = std::pair<std::string, std::string>;
// Either field may be empty when the keychain holds nothing for the location and user.
struct FoundLogin {
  std::string account;
  std::string password;
};

// What an import reads of the keychain. Read where waiting on it harms nobody: a locked or
// silent keyring holds each call.
struct KeychainReading {
  // Keyed exactly as LoginsWanted builds the keys, from the same ImportedServerForURL values, so
  // AddShortcuts can find them again.
  std::map<LoginKey, FoundLogin> shortcutLogins;
  // Each protocol's internet passwords with the host type they become, in import order.
  std::vector<std::pair<std::int32_t, std::vector<keychain::InternetPassword>>> logins;
};

// The order here is the import order. Both FTP protocols map to kHostFTP, so an address met under
// the second one is already in the store and is skipped.
constexpr std::pair<values::FourCharCode, std::int32_t> kKeychainImports[] = {
    {keychain::kProtocolFTPAccount, kHostFTP},
    {keychain::kProtocolFTP, kHostFTP},
    {keychain::kProtocolFTPS, kHostFTPS}};

// The shortcuts that name a user without a password: the keychain may hold it.
std::vector<LoginKey> LoginsWanted(const ShortcutsReading& reading) {
  // Duplicate keys are possible here; ReadKeychain's map stores each key only once.
  std::vector<LoginKey> wanted;
  for (const FetchShortcut& shortcut : reading.shortcuts) {
    auto server = ImportedServerForURL(shortcut.url);
    if (server && !server->user.empty() && server->password.empty())
      wanted.emplace_back(server->location, server->user);
  }
  return wanted;
}

// Any thread.
KeychainReading ReadKeychain(const std::vector<LoginKey>& wanted, bool withLogins) {
  // Each wanted key is looked up even without withLogins, and a key with nothing found still gets
  // an entry with empty fields.
  KeychainReading reading;
  for (const LoginKey& key : wanted) {
    FoundLogin found;
    found.password = util::CopyKeychainPasswordForFTPLocation(key.first, key.second, &found.account);
    reading.shortcutLogins[key] = std::move(found);
  }
  if (!withLogins) return reading;
  auto k = util::GetCredentialsKeychain();
  if (!k) return reading;
  for (const auto& [protocol, hostType] : kKeychainImports) {
    std::vector<keychain::InternetPassword> items;
    // A protocol whose search fails is left out entirely rather than given an empty list.
    if (k->FindInternetPasswords({.protocol = protocol}, items) == keychain::kNoErr)
      reading.logins.emplace_back(hostType, std::move(items));
  }
  return reading;
}

int AddShortcuts(const ShortcutsReading& reading, const KeychainReading& keychain) {
  // One cache per host type, since ImportedServerForURL only yields FTP or FTPS.
  FavouriteAddressCache ftp, ftps;
  int count = 0;
  for (const FetchShortcut& shortcut : reading.shortcuts) {
    auto server = ImportedServerForURL(shortcut.url);
    if (!server) continue;
    FavouriteAddressCache& cache = server->hostType == kHostFTP ? ftp : ftps;
    // Existing addresses are skipped before any keychain value is applied.
    if (FavouriteExistsForAddress(server->address, server->hostType, cache)) continue;
    // The keychain only fills in when the URL names a user but no password; a non-empty stored
    // account also replaces the URL's user.
    if (!server->user.empty() && server->password.empty()) {
      const auto found = keychain.shortcutLogins.find({server->location, server->user});
      if (found != keychain.shortcutLogins.end()) {
        if (!found->second.account.empty()) server->user = found->second.account;
        if (!found->second.password.empty()) server->password = found->second.password;
      }
    }
    // CopyUniqueFavouriteName turns a taken name into "Name 1", "Name 2", and so on.
    count += AddImported(shortcut.name.value_or(server->address), server->address, server->user,
                         server->password, server->hostType, cache);
  }
  return count;
}

// Each call starts with an empty cache, which FavouriteExistsForAddress fills from the store, so
// favourites added by earlier protocols or shortcuts also count as existing.
int AddKeychainLogins(const std::vector<keychain::InternetPassword>& items, std::int32_t hostType) {
  FavouriteAddressCache cache;
  int count = 0;
  for (const keychain::InternetPassword& item : items) {
    const auto address = AddressForKeychainItem(item, hostType);
    if (!address || FavouriteExistsForAddress(*address, hostType, cache)) continue;
    // A password that is not valid UTF-8 is dropped, and the favourite is still added without one.
    const std::string password = values::IsValidUtf8(item.password) ? item.password : std::string();
    count += AddImported(*address, *address, item.account, password, hostType, cache);
  }
  return count;
}

// The shortcuts are read here and the favourites added here (the main thread's); the
// keychain is read on its own thread when the main thread must not wait on it.
void Import(const std::optional<std::string>& path, bool withLogins,
            std::function<void(int added, const std::string& problem)> done) {
  // Read on the calling thread before any keychain work; held by shared_ptr so the `add` closure
  // stays cheap to copy as it moves between threads.
  auto shortcuts =
      std::make_shared<const ShortcutsReading>(path ? ReadShortcutsFile(*path) : ReadOtherProgramShortcuts());
  auto add = [shortcuts, done = std::move(done)](const KeychainReading& keychain) {
    int count = AddShortcuts(*shortcuts, keychain);
    for (const auto& [hostType, items] : keychain.logins) count += AddKeychainLogins(items, hostType);
    // Keychain failures add no problem text; only the shortcut reading's problem reaches `done`.
    if (done) done(count, shortcuts->problem);
  };
  std::vector<LoginKey> wanted = LoginsWanted(*shortcuts);
  if (!util::MustNotWaitOnKeychain()) {
    // When waiting is allowed, the keychain is read and the favourites added before Import
    // returns.
    add(ReadKeychain(wanted, withLogins));
    return;
  }
  // Otherwise the keychain is read in a job and the result is posted back, so favourites are still
  // added, and `done` still called, on the main thread.
  util::RunKeychainJob([wanted = std::move(wanted), withLogins, add = std::move(add)]() mutable {
    auto keychain = std::make_shared<const KeychainReading>(ReadKeychain(wanted, withLogins));
    runtime::PerformOnMainThread([keychain, add = std::move(add)] { add(*keychain); });
  });
}

}  // namespace

void ImportFetchShortcuts(const std::optional<std::string>& path, bool showResult,
                          std::function<void(int added)> done) {
  // With withLogins false, the keychain is only asked for the passwords of shortcuts that name a
  // user; the problem becomes the alert's explanation only when non-empty.
  Import(path, false, [showResult, done = std::move(done)](int added, const std::string& problem) {
    if (showResult) TellCount(added, problem.empty() ? std::nullopt : std::optional<std::string>(problem));
    if (done) done(added);
  });
}

void ImportAllFTPBookmarks(const std::optional<std::string>& shortcutsFile,
                           std::function<void(int total, const std::string& problem)> done) {
  // No alert is shown here; `done` receives the total and the problem unchanged.
  Import(shortcutsFile, true, std::move(done));
}

}  // namespace browser
