#pragma once
// Importing servers the user already knows as favourites: the shortcut list of another FTP
// program (its preferences, or a ".fetchShortcuts" file it saved) and the FTP and FTPS
// logins of the keychain. An address that already has a favourite of its host type is
// never added a second time, also within one import.
//
// The shortcut list is a property list whose root holds "Shortcuts" -> "Shortcuts", an
// array of {"Name", "Remote Item" -> "Location" -> "URL"}. It comes from outside, so the
// file is read only up to kMaxShortcutsFileSize; a larger or malformed one imports nothing
// and says why.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keychain/keychain.h"
#include "platform/values/fourcc.h"
#include "platform/values/value.h"

namespace browser {

// The other program's preference domain: its shortcut list is its value "Shortcuts".
inline constexpr std::string_view kOtherFTPProgramDomain = "com.fetchsoftworks.Fetch";
inline constexpr std::string_view kShortcutsKey = "Shortcuts";
// Far above any real list (a few hundred bytes per server).
inline constexpr std::size_t kMaxShortcutsFileSize = std::size_t{4} << 20;

inline constexpr const char kBookmarksImportedMessage[] = "%d bookmarks were imported.";

struct FetchShortcut {
  std::optional<std::string> name;
  std::string url;
  bool operator==(const FetchShortcut&) const = default;
};

// The shortcuts of a list's root value in order; a shortcut without its URL is left out,
// a root without the two "Shortcuts" levels gives none.
std::vector<FetchShortcut> ShortcutsOfList(const values::Value& root);

struct ShortcutsReading {
  std::vector<FetchShortcut> shortcuts;
  // Empty when the file was read; else why not, for a person.
  std::string problem;
};
// Reads a shortcuts file (bounded, see above).
ShortcutsReading ReadShortcutsFile(const std::string& path);
// The same over bytes already in memory (`name` names the file in the problem text).
ShortcutsReading ReadShortcutsBytes(std::string_view bytes, const std::string& name);

// The other program's own list: the value "Shortcuts" of its preference domain, whose file
// lies beside our preferences. No file: no shortcuts and no problem.
ShortcutsReading ReadOtherProgramShortcuts();
std::string OtherProgramPreferencesFile();

// What a shortcut's URL becomes: the keychain location ("ftp://host[:port]"), the
// favourite's address ("host[:port]path"), the login written in the URL and the host type.
struct ImportedServer {
  std::string location;
  std::string address;
  std::string user;
  std::string password;
  std::int32_t hostType = 0;
  bool operator==(const ImportedServer&) const = default;
};
// Nothing unless the scheme is exactly "ftp" or "ftps" and there is a host name.
std::optional<ImportedServer> ImportedServerForURL(std::string_view url);

// A keychain login's favourite address for the host type: "server[:port]path", the path
// "/" when the item has none, the port left out when the item has none or it is 21 for FTP.
std::optional<std::string> AddressForKeychainItem(const keychain::InternetPassword& item,
                                                  std::int32_t hostType);

// The imports read the keychain (a shortcut's password, the FTP logins), which may hold a
// call for as long as a locked keyring's prompt stands: on a main thread that must not
// wait on it (keychain_worker.h) the keychain is read on its own thread, and the
// favourites are added and `done` called back on the main thread; elsewhere all of it
// happens before the call returns.
//
// Imports the other program's shortcuts: from the file, or without one from its preference
// domain (beside our own preferences). `done` hears the number of favourites added; with
// showResult a note alert tells it (also 0, with why when the file could not be read).
void ImportFetchShortcuts(const std::optional<std::string>& path, bool showResult,
                          std::function<void(int added)> done = nullptr);
// Every import in turn (the shortcuts file, or without one the other program's
// preferences, then the keychain's internet passwords of 'ftpa', 'ftp ' as FTP and 'ftps'
// as FTPS); `done` hears the total added and why the shortcuts could not be read ("" when
// they could, or when the other program has no preferences here). Telling the total is
// the caller's.
void ImportAllFTPBookmarks(const std::optional<std::string>& shortcutsFile,
                           std::function<void(int total, const std::string& problem)> done);
// The kinds of file a shortcuts list comes in, as a file dialog lists them.
inline constexpr char kShortcutsFileFilter[] = "FTP bookmarks (*.fetchShortcuts)";

}  // namespace browser
