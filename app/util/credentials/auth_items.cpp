#include "app/util/credentials/auth_items.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/util/credentials/keychain_worker.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/ascii.h"
#include "platform/values/text/format.h"
#include "platform/values/text/text_encoding.h"
#include "platform/values/text/utf16.h"

namespace util {
namespace {

using values::Value;

// The region guards the list in memory and is never held while the keychain is asked: the
// main thread reads the list, and must not wait behind a keyring's prompt.
struct AuthList {
  std::recursive_mutex region;  // re-entered: StoreCredentials looks up while holding it
  std::vector<AuthItemRecord> items;
  // The keychain could not say what it holds: never overwrite it. The items in memory are
  // then the ones added in this run, which join the stored ones once a read succeeds.
  std::atomic<bool> storedListUnknown{false};
  bool unstorableLogged = false;  // the global log said once that an item was left out
  // Read from the keychain by the first caller that wants the list, not at start-up; a
  // caller that must not wait on the keychain has it read on the keychain's thread.
  std::atomic<bool> loadPending{false};
  std::atomic<bool> loadHandedOver{false};
  std::mutex loadMutex;  // one load at a time; other callers off the main thread wait for it
  std::mutex saveMutex;  // saves one at a time, each writing the list as it then is
};
// Never destroyed: the keychain's thread may be loading or saving while the process ends.
AuthList& TheList() {
  static AuthList* list = new AuthList;
  return *list;
}
thread_local bool tLoading = false;

void LoadPendingAuthItems() {
  AuthList& list = TheList();
  std::lock_guard load(list.loadMutex);
  if (list.loadPending.load()) LoadAuthItems();
}

AuthList& List() {
  AuthList& list = TheList();
  if (list.loadPending.load() && !tLoading) {
    if (!MustNotWaitOnKeychain()) {
      LoadPendingAuthItems();
    } else if (!list.loadHandedOver.exchange(true)) {
      RunKeychainJob(LoadPendingAuthItems);
    }
  }
  return list;
}

std::string Lower(std::string_view s) {
  return values::AsciiLower(s);
}

std::string NormalisedPath(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (p.back() != '/') p.push_back('/');
  return p;
}

const char* DefaultPort(int type) {
  return type == kAuthItemTypeFTP ? ":21" : type == kAuthItemTypeHTTPS ? ":443" : ":80";
}

std::vector<std::string> Labels(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    out.push_back(
        Lower(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Whether the item labels from `i` match the host labels from `h` exactly to the end of
// both. A "*" skips any run of host labels up to one equal to the label after it; every
// such point is tried, so a label that occurs twice in the host does not hide a match.
// `wildcards` gets the fewest wildcards of any match.
bool MatchLabels(const std::vector<std::string>& item, std::size_t i, const std::vector<std::string>& host,
                 std::size_t h, int& wildcards) {
  if (i == item.size()) return h == host.size();
  if (item[i] == "*") {
    if (i + 1 == item.size()) return false;
    for (std::size_t at = h; at < host.size(); ++at) {
      if (host[at] != item[i + 1]) continue;
      int rest = 0;
      if (MatchLabels(item, i + 2, host, at + 1, rest)) {
        wildcards = rest + 1;
        return true;
      }
    }
    return false;
  }
  if (h == host.size() || host[h] != item[i]) return false;
  return MatchLabels(item, i + 1, host, h + 1, wildcards);
}

// The index of the best item, or nothing. The caller holds the region.
std::optional<std::size_t> FindIndex(std::string_view hostWithPort, std::string_view path, int type) {
  const std::string wanted = NormalisedPath(path);
  const auto host = Labels(hostWithPort);
  const auto& items = List().items;
  std::optional<std::size_t> best;
  int bestScore = 1000;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const AuthItemRecord& item = items[n];
    if (item.type != type) continue;
    int wildcards = 0;
    if (!MatchLabels(Labels(item.domain), 0, host, 0, wildcards)) continue;
    if (wanted.compare(0, item.path.size(), item.path) != 0) continue;
    const int score = wildcards - PathComponentCount(item.path);
    if (score < bestScore) {
      bestScore = score;
      best = n;
    }
  }
  return best;
}

AuthItem ToAuthItem(const AuthItemRecord& r) {
  return AuthItem{r.domain, r.user, r.pass, r.path, r.type};
}

std::string StringIn(const Value& d, const char* key) {
  const Value* v = d.Find(key);
  return v && v->IsString() ? *v->AsString() : std::string();
}

// Text of a fixed field: up to its first NUL, never past the field.
std::string FieldText(const std::uint8_t* field, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, size));
  // The older records hold whatever bytes were typed: read as Latin-1 where they are not
  // UTF-8, since the list is stored as text that must be UTF-8.
  return values::DecodeUtf8OrLatin1(std::string_view(reinterpret_cast<const char*>(field),
                                                     end ? static_cast<std::size_t>(end - field) : size));
}

std::int32_t HostInt32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The older preference's records, 538 bytes each; lengths and the count are taken only as
// far as the fields and the data reach.
void MigrateLegacyRecords(const values::Bytes& data, std::int64_t count) {
  constexpr std::size_t kRecord = 538, kFieldSize = 128;
  const auto available = static_cast<std::int64_t>(data.size() / kRecord);
  count = std::clamp<std::int64_t>(count, 0, available);
  for (std::int64_t n = 0; n < count; ++n) {
    const std::uint8_t* r = data.data() + n * kRecord;
    const auto unscramble = [](const std::uint8_t* field, std::int32_t length, int offset) {
      const std::size_t len = static_cast<std::size_t>(std::clamp<std::int32_t>(length, 0, kFieldSize));
      std::uint8_t plain[kFieldSize] = {};
      for (std::size_t i = 0; i < len; ++i)
        plain[i] = field[i] ^ static_cast<std::uint8_t>((i + offset) & 0xFF);
      return FieldText(plain, len);
    };
    const std::string domain = FieldText(r, 256);
    const std::string user = unscramble(r + 256, HostInt32(r + 512), 27);
    const std::string pass = unscramble(r + 384, HostInt32(r + 516), 43);
    const std::string scheme = FieldText(r + 520, 16);
    const int type = scheme == "ftp"     ? kAuthItemTypeFTP
                     : scheme == "https" ? kAuthItemTypeHTTPS
                                         : kAuthItemTypeOther;
    List().items.push_back(MakeAuthItem(type, domain, user, pass, "/", r[536] != 0));
  }
}

// Puts the items added while the stored list was unknown into the list read since: an item
// for the same kind, host and path takes the newer user and password, the others join at
// the end. True when the list changed.
bool JoinAddedItems(std::vector<AuthItemRecord>& items, const std::vector<AuthItemRecord>& added) {
  bool changed = false;
  for (const AuthItemRecord& a : added) {
    auto same = std::find_if(items.begin(), items.end(), [&](const AuthItemRecord& r) {
      return r.type == a.type && Lower(r.domain) == Lower(a.domain) && r.path == a.path;
    });
    if (same == items.end()) {
      items.push_back(a);
      changed = true;
    } else if (*same != a) {
      *same = a;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

AuthItemRecord MakeAuthItem(int type, std::string_view domain, std::string_view user, std::string_view pass,
                            std::string_view path, bool dontAsk) {
  AuthItemRecord r;
  r.type = type;
  r.user = std::string(user);
  r.pass = std::string(pass);
  r.path = NormalisedPath(path);
  r.dontAsk = dontAsk;
  r.domain = std::string(domain);
  if (r.domain.find(':') == std::string::npos) r.domain += DefaultPort(type);
  return r;
}

int PathComponentCount(std::string_view path) {
  if (path == "/") return 1;
  return static_cast<int>(std::count(path.begin(), path.end(), '/')) + 1;
}

std::optional<AuthItem> FindAuthItem(std::string_view hostWithPort, std::string_view path, int type) {
  // A password is wanted: a keyring that could not be read may have been unlocked since.
  ReadAuthItemsAgainIfUnreadable();
  std::lock_guard lock(List().region);
  if (auto n = FindIndex(hostWithPort, path, type)) return ToAuthItem(List().items[*n]);
  return std::nullopt;
}

void AddAuthItem(int type, std::string_view domain, std::string_view path, std::string_view user,
                 std::string_view pass, bool dontAsk) {
  AuthItemRecord item = MakeAuthItem(type, domain, user, pass, path, dontAsk);
  // A change is made where the stored list has been read, which may wait on the keyring.
  if (MustNotWaitOnKeychain()) {
    RunKeychainJob([item = std::move(item)] {
      AddAuthItem(item.type, item.domain, item.path, item.user, item.pass, item.dontAsk);
    });
    return;
  }
  // Kept for good only when the stored list can be read now.
  ReadAuthItemsAgainIfUnreadable();
  {
    std::lock_guard lock(List().region);
    List().items.push_back(std::move(item));
  }
  SaveAuthItemsToKeychain();
}

void StoreCredentials(std::string_view host, std::string_view user, std::string_view pass, int type,
                      std::string_view path) {
  AuthItemRecord wanted = MakeAuthItem(type, host, user, pass, path, false);
  if (MustNotWaitOnKeychain()) {
    RunKeychainJob([wanted = std::move(wanted)] {
      StoreCredentials(wanted.domain, wanted.user, wanted.pass, wanted.type, wanted.path);
    });
    return;
  }
  ReadAuthItemsAgainIfUnreadable();
  {
    std::lock_guard lock(List().region);
    std::optional<std::size_t> n = FindIndex(wanted.domain, wanted.path, type);
    // Only the item made for this very host and path changes: a wildcard item that also
    // matches serves other hosts, whose credentials these are not.
    if (n && Lower(List().items[*n].domain) == Lower(wanted.domain) && List().items[*n].path == wanted.path) {
      List().items[*n].user = wanted.user;
      List().items[*n].pass = wanted.pass;
    } else {
      List().items.push_back(std::move(wanted));
    }
  }
  SaveAuthItemsToKeychain();
}

void StoreCredentialsForURLDomain(const values::Url& url, std::string_view user, std::string_view pass) {
  const auto host = url.Host();
  const std::string scheme = Lower(url.Scheme());
  if (!host || host->empty() || scheme.empty()) return;
  // The URL's own host: widening "files.example.org" to "*.example.org" would hand these
  // credentials to every other host of the domain, some of them in other hands.
  std::string pattern = Lower(*host);
  if (url.Port() >= 0) pattern += ":" + std::to_string(url.Port());
  const int type = scheme == "ftp" || scheme == "ftps" ? kAuthItemTypeFTP
                   : scheme == "https"                 ? kAuthItemTypeHTTPS
                                                       : kAuthItemTypeOther;
  StoreCredentials(pattern, user, pass, type, "/");
}

std::optional<values::Bytes> AuthItemsDataRepresentation() {
  std::lock_guard lock(List().region);
  values::Array root;
  for (const AuthItemRecord& r : List().items) {
    // One item that cannot be stored as text is left out, never the whole list with it.
    if (!values::IsValidUtf8(r.domain) || !values::IsValidUtf8(r.user) || !values::IsValidUtf8(r.pass) ||
        !values::IsValidUtf8(r.path)) {
      if (!List().unstorableLogged) {
        List().unstorableLogged = true;
        LogStoredPasswordProblem(
            values::Format(kUnstorableAuthItemMessage, {values::DecodeUtf8OrLatin1(r.domain)}));
      }
      continue;
    }
    root.push_back(Value{{"domain", r.domain},
                         {"user", r.user},
                         {"pass", r.pass},
                         {"path", r.path},
                         {"type", r.type},
                         {"dontAsk", r.dontAsk}});
  }
  auto bytes = values::WritePropertyList(Value{{"root", std::move(root)}}, values::PlistFormat::kBinary);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

void LoadAuthItemsFromData(const values::Bytes& data) {
  std::lock_guard lock(List().region);
  List().items.clear();
  auto archive = values::ReadPropertyList(std::span<const std::uint8_t>(data));
  const values::Array* root = nullptr;
  if (!archive || archive->GetArray("root", root) != values::Lookup::kOk) return;
  for (const Value& v : *root) {
    if (!v.IsDictionary()) continue;
    std::int64_t type = 0;
    v.GetInt64("type", type);
    const Value* dontAsk = v.Find("dontAsk");
    List().items.push_back(MakeAuthItem(static_cast<int>(type), StringIn(v, "domain"), StringIn(v, "user"),
                                        StringIn(v, "pass"), StringIn(v, "path"),
                                        dontAsk != nullptr && dontAsk->BoolOr(false)));
  }
}

bool SaveAuthItemsToKeychain() {
  if (MustNotWaitOnKeychain()) {
    RunKeychainJob([] { SaveAuthItemsToKeychain(); });
    return true;
  }
  // The stored list is read before the save is entered: a load may itself save.
  AuthList& list = List();
  std::lock_guard save(list.saveMutex);
  std::optional<values::Bytes> bytes;
  {
    std::lock_guard lock(list.region);
    if (list.storedListUnknown) return false;
    // A list that cannot be written leaves the stored one as it is: never replaced by nothing.
    bytes = AuthItemsDataRepresentation();
  }
  if (!bytes) return false;
  // The credentials keychain first; past it only while none holds a list: a desktop keyring
  // may answer and keep nothing (no login keyring, nobody to make one), and the next run
  // reads the list from the first keychain that holds one. One that holds a list it will not
  // replace stops the save, since its older list would be the one read.
  for (const auto& k : GetCredentialsKeychains()) {
    keychain::Status s = k->AddGenericPassword(kAuthItemsService, "", *bytes);
    if (s == keychain::kNoErr) return true;
    if (s != keychain::kDuplicateItem) continue;
    return k->ReplaceGenericPassword(kAuthItemsService, "", *bytes) == keychain::kNoErr;
  }
  return false;
}

void LoadAuthItemsOnFirstUse() {
  TheList().loadHandedOver = false;
  TheList().loadPending = true;
}

bool AuthItemsLoaded() {
  return !TheList().loadPending.load();
}

bool AuthItemsUnreadable() {
  return TheList().storedListUnknown.load();
}

void ReadAuthItemsAgainIfUnreadable() {
  AuthList& list = TheList();
  if (tLoading || !list.storedListUnknown.load() || list.loadPending.load()) return;
  list.loadHandedOver = false;
  list.loadPending = true;
  // Read now, or on the keychain's thread by a caller that must not wait on it.
  List();
}

void LoadAuthItems() {
  AuthList& list = TheList();
  tLoading = true;
  struct Done {
    AuthList& list;
    ~Done() {
      list.loadPending = false;
      tLoading = false;
      // Told on the main thread, whichever thread read it: the windows live there.
      runtime::PerformOnMainThread([] { runtime::CallHook(AuthItemsHooksSlot::Get().authItemsRead); });
    }
  } done{list};
  // Asked outside the region: the list in memory stays readable meanwhile. From the first
  // keychain that holds one (where a save that the credentials keychain refused put it);
  // one that cannot say whether it holds one leaves the stored list unknown.
  const auto keychains = GetCredentialsKeychains();
  const std::shared_ptr<keychain::Keychain> k = keychains.empty() ? nullptr : keychains.front();
  values::Bytes stored;
  keychain::Status found = k ? keychain::kItemNotFound : keychain::kNoErr;
  for (const auto& holder : keychains) {
    found = holder->FindGenericPassword(kAuthItemsService, "", stored);
    if (found != keychain::kItemNotFound) break;
  }
  // What this run added while the stored list could not be read: kept, and stored with it
  // once it can be.
  std::vector<AuthItemRecord> added;
  bool joined = false;
  {
    std::lock_guard lock(list.region);
    if (list.storedListUnknown) added = list.items;
    if (k && found != keychain::kNoErr && found != keychain::kItemNotFound) {
      if (!list.storedListUnknown) list.items.clear();
      list.storedListUnknown = true;
      return;
    }
    list.items.clear();
    list.storedListUnknown = false;
    if (k && found == keychain::kNoErr) LoadAuthItemsFromData(stored);
    joined = JoinAddedItems(list.items, added);
  }
  if (!k) return;
  if (found == keychain::kNoErr) {
    if (joined) SaveAuthItemsToKeychain();
    return;
  }
  const auto legacy = ReadStoredSetting(kLegacyAuthenticationDataKey);
  if (!legacy) {
    if (joined) SaveAuthItemsToKeychain();
    return;
  }
  const Value dict(*legacy);
  std::int64_t count = 0;
  values::Bytes data;
  if (dict.GetInt64("count", count) == values::Lookup::kOk && count > 0 &&
      dict.GetData("data", data) == values::Lookup::kOk) {
    MigrateLegacyRecords(data, count);
    // The older preference goes only once the keychain holds what it held.
    if (!SaveAuthItemsToKeychain()) return;
  } else if (joined && !SaveAuthItemsToKeychain()) {
    return;
  }
  RemoveSetting(kLegacyAuthenticationDataKey);
  SynchronizeSettings();
}

std::vector<AuthItemRecord> CopyAuthItems() {
  std::lock_guard lock(List().region);
  return List().items;
}

bool ReplaceAuthItems(std::vector<AuthItemRecord> items) {
  if (MustNotWaitOnKeychain()) {
    RunKeychainJob([items = std::move(items)]() mutable { ReplaceAuthItems(std::move(items)); });
    return true;
  }
  {
    std::lock_guard lock(List().region);
    List().items = std::move(items);
  }
  return SaveAuthItemsToKeychain();
}

int GetAuthItemCount() {
  std::lock_guard lock(List().region);
  return static_cast<int>(List().items.size());
}

void ClearAuthItems() {
  std::lock_guard lock(List().region);
  List().items.clear();
  List().storedListUnknown = false;
}

}  // namespace util
