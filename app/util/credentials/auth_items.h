#pragma once
// The authorisation list: the server credentials the user asked the program to remember,
// consulted by the download engine, the upload engine and the crawler before they log in.
//
// Each item has a host pattern with its port ("host:port"; a label "*" stands for any run
// of labels), a path prefix (beginning and ending with "/"), a user, a password and a
// protocol kind (0 HTTP and anything else, 1 FTP and FTPS, 2 HTTPS). A look-up takes the
// item of the kind asked whose pattern matches the host and whose path is a prefix of the
// asked path; among several, the fewest wildcards minus the most path components wins
// (an exact host beats a wildcard, a longer path a shorter one), then the earliest added.
// Host labels are compared without regard to case, as host names are.
//
// The whole list is kept as one archive in the keychain's generic password "Truvane
// password data", rewritten whenever it changes. While the keychain cannot be read (a
// locked keyring, its prompt dismissed) the list is kept in memory only, so the stored one
// is never overwritten by a list that lacks its items; the keychain is read again whenever
// a password is wanted or stored (and when the Passwords pane opens), and once it answers,
// what was added meanwhile joins the stored list.
//
// Any thread; the list has its own re-entrant lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/seams/hook_slot.h"
#include "platform/values/url/url.h"
#include "platform/values/value.h"

namespace util {

inline constexpr const char kAuthItemsService[] = "Truvane password data";

// The kinds of item: HTTP and anything else, FTP and FTPS, HTTPS.
inline constexpr int kAuthItemTypeOther = 0;
inline constexpr int kAuthItemTypeFTP = 1;
inline constexpr int kAuthItemTypeHTTPS = 2;

// What a look-up answers.
struct AuthItem {
  std::string domain;
  std::string user;
  std::string password;
  std::string path;
  int type = kAuthItemTypeOther;
};

struct AuthItemRecord {
  int type = kAuthItemTypeOther;
  std::string domain;  // with its port
  std::string user;
  std::string pass;
  std::string path;  // begins and ends with "/"
  bool dontAsk = false;
  bool operator==(const AuthItemRecord&) const = default;
};

// An item as it is stored: the path made to begin and end with "/" ("/" when empty), the
// domain given the default port of its type (":21", ":443", ":80") when it has none.
AuthItemRecord MakeAuthItem(int type, std::string_view domain, std::string_view user, std::string_view pass,
                            std::string_view path, bool dontAsk);
// The components of a normalised path, each end counting one: "/" 1, "/docs/" 3, "/a/b/" 4.
int PathComponentCount(std::string_view path);

// The best item for the host (asked with its port, "host:443") and path; nothing when no
// stored item matches.
std::optional<AuthItem> FindAuthItem(std::string_view hostWithPort, std::string_view path, int type);
void AddAuthItem(int type, std::string_view domain, std::string_view path, std::string_view user,
                 std::string_view pass, bool dontAsk);
// Replaces the user and password of the item stored for exactly this pattern and path,
// else adds one; saved at once.
void StoreCredentials(std::string_view host, std::string_view user, std::string_view pass, int type,
                      std::string_view path);
// The credentials for the URL's own host (with its port when the URL names one) and the
// kind its scheme gives; nothing stored for a URL without a host or a scheme.
void StoreCredentialsForURLDomain(const values::Url& url, std::string_view user, std::string_view pass);

// Start-up: the list from the keychain, else the older preference "Authentication Data"
// (migrated into the keychain and then removed).
void LoadAuthItems();
// The same, done by the first caller that wants the list: reading the keychain may wait on
// the desktop's keyring, and start-up must not.
void LoadAuthItemsOnFirstUse();
// Whether the list in memory is the stored one (no read of it still to come or under way).
// The end of each read is told through AuthItemsHooks.
bool AuthItemsLoaded();
// Whether the last read found the keychain unable to say what it holds: the list in memory
// is then never saved over the stored one.
bool AuthItemsUnreadable();
// When the last read found the keychain unable to answer, reads it again: at once, or on the
// keychain's thread for a caller that must not wait on it (AuthItemsLoaded is false until
// that read ends). The items added meanwhile join what it finds, and are saved with it.
void ReadAuthItemsAgainIfUnreadable();
// False when the keychain was not written (no keychain, a list that cannot be archived,
// a keychain that refused): what it held stays as it was.
// On a main thread that must not wait on the keychain (keychain_worker.h), this and every
// change below (adding, storing, replacing) is handed to the keychain's thread, which reads
// the stored list first when it has not been read yet; the answer is then true.
bool SaveAuthItemsToKeychain();
// The archive of the list; an item whose text is not UTF-8 is left out (the global log
// says so once). Nothing when the archive cannot be made.
std::optional<values::Bytes> AuthItemsDataRepresentation();
inline constexpr const char kUnstorableAuthItemMessage[] =
    "A stored password for %@ holds text that cannot be saved; it is kept until Truvane quits.";
// Replaces the list by the archived one; an unreadable archive gives an empty list.
void LoadAuthItemsFromData(const values::Bytes& data);

std::vector<AuthItemRecord> CopyAuthItems();
// Replaces the whole list (the preferences window's Passwords pane at OK) and saves it as
// SaveAuthItemsToKeychain does; false when the keychain was not written.
bool ReplaceAuthItems(std::vector<AuthItemRecord> items);
int GetAuthItemCount();
// Empties the list in memory (tests).
void ClearAuthItems();

// What the store tells the windows: the stored list has been read (its first user reads it,
// on the keychain's thread when that user is the main thread), or found unreadable. A window
// that showed the list before it was read shows it now.
//
// Main thread. The windows install it where there is a display.
struct AuthItemsHooks {
  std::function<void()> authItemsRead;
};
using AuthItemsHooksSlot = runtime::HookSlot<AuthItemsHooks>;

}  // namespace util
