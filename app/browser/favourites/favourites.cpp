/*
 * Keeps the favourites in a name-keyed map of shared TRFavourite objects, loaded from the stored
 * preference dictionary and written back whole by SaveFavourites. Passwords are stored enciphered
 * under "edata". A legacy scrambled "data" field is read and marks the store changed so it gets
 * rewritten, while an "edata" that cannot yet be deciphered is kept as it is until
 * DecipherKeptPassword succeeds. Connecting dispatches on host type. The connected flag and ID set
 * by FavouriteMarkConnected let renames and removals update the matching FTP root.
 */
#include "app/browser/favourites/favourites.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/hosts/host_type_rank.h"
#include "app/browser/services/peer_connect_hooks.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/desktop/standard_alert_service.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/string_compare.h"

namespace browser {
namespace {

// The legacy password field held at most this many bytes.
constexpr std::size_t kLegacyPasswordLimit = 127;

// The map is ordered by name bytes, which sets iteration order everywhere. Keys match each
// favourite's name when RenameFavourite or AddFavourite is used; SetFavouriteForName can store
// under another key.
std::map<std::string, FavouriteRef>& Store() {
  static std::map<std::string, FavouriteRef> store;
  return store;
}

// Set by a legacy load and MarkFavouritesChanged; cleared when the preference dictionary is built
// and by ClearFavourites.
bool& Changed() {
  static bool changed = false;
  return changed;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return values::CompareStrings(a, b, values::kCaseInsensitive) == values::ComparisonResult::kEqualTo;
}

std::string StringOf(const values::Dictionary& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  const std::string* s = it->second.AsString();
  return s ? *s : std::string();
}

std::string Cut(std::string text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

// Text with every byte that is not part of valid UTF-8 as "?".
std::string ConvertibleUTF8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Only the lead byte's length and the continuation bytes' top bits are checked. Example:
    // "a\xC3" gives "a?" because the two-byte sequence runs past the end, and a stray continuation
    // byte becomes "?" on its own.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    out.append(text, i, n);
    i += n;
  }
  return out;
}

}  // namespace

TRFavourite::TRFavourite(const std::optional<std::string>& name, const std::string& address,
                         const std::string& user, const std::optional<std::string>& password,
                         std::int32_t hostType, const std::string& localPath)
    : hostType_(hostType), address_(address), localPath_(localPath) {
  if (hostType == kHostFTP) address_ = Cut(Cut(Cut(address_, "ftp://"), "http://"), "https://");
  if (hostType == kHostFTPS) address_ = Cut(address_, "ftps://");
  name_ = name ? *name : address;
  // A peer address without any colon gets ":2550" appended.
  if (hostType == kHostPeerByAddress && address_.find(':') == std::string::npos) address_ += ":2550";
  if ((hostType == kHostFTP || hostType == kHostFTPS) && EqualsIgnoringCase(user, "anonymous") &&
      password.value_or("") == util::ReadSetting(util::kAnonymousFTPPasswordKey)) {
    // An anonymous FTP login whose password equals the anonymous-password setting returns early,
    // leaving user and password empty.
    return;
  }
  user_ = user;
  // An empty or "guest" user of either peer type is stored as "Guest"; FindFavouriteNameForLogin
  // relies on this form.
  if ((hostType == kHostBonjourPeer || hostType == kHostPeerByAddress) && (user.empty() || user == "guest"))
    user_ = "Guest";
  password_ = password.value_or("");
}

std::string UnscrambleLegacyPassword(const values::Bytes& data) {
  std::string out;
  // At most 127 bytes are read. Byte i is XORed with (23 + 17·i) mod 127: 23 for i = 0, 40 for i =
  // 1, 32 for i = 8.
  const std::size_t n = std::min(data.size(), kLegacyPasswordLimit);
  for (std::size_t i = 0; i < n; ++i)
    out += static_cast<char>(data[i] ^ static_cast<std::uint8_t>((23 + 17 * i) % 127));
  return out;
}

FavouriteRef TRFavourite::FromDictionary(const std::string& name, const values::Value& value, bool* legacy) {
  if (legacy) *legacy = false;
  const values::Dictionary* d = value.AsDictionary();
  if (!d) return nullptr;
  auto f = FavouriteRef(new TRFavourite());
  f->name_ = name;
  // A missing or non-string field becomes "".
  f->address_ = StringOf(*d, "address");
  f->user_ = StringOf(*d, "user");
  f->localPath_ = StringOf(*d, "localPath");
  auto edata = d->find("edata");
  auto data = d->find("data");
  // "edata" wins over "data". Bytes that cannot be deciphered now are kept so StoredEntry writes
  // them back unchanged.
  if (edata != d->end() && edata->second.AsData()) {
    if (auto plain = util::DecryptStoredPassword(edata->second.AsData()->bytes)) {
      f->password_.assign(plain->begin(), plain->end());
    } else {
      f->keptEdata_ = edata->second.AsData()->bytes;
    }
  } else if (data != d->end() && data->second.AsData()) {
    f->password_ = UnscrambleLegacyPassword(data->second.AsData()->bytes);
    // Only a legacy password sets the flag, so the caller can rewrite it enciphered.
    if (legacy) *legacy = true;
  }
  auto type = d->find("hostType");
  // Without a numeric hostType, the boolean "rendezvous" chooses between the two peer types, the
  // same flag StoredEntry writes.
  if (type != d->end() && type->second.AsNumber()) {
    f->hostType_ = type->second.AsNumber()->AsInt32();
  } else {
    auto rendezvous = d->find("rendezvous");
    const bool r = rendezvous != d->end() && rendezvous->second.AsBool() && *rendezvous->second.AsBool();
    f->hostType_ = r ? kHostBonjourPeer : kHostPeerByAddress;
  }
  auto autoconnect = d->find("autoconnect");
  if (autoconnect != d->end() && autoconnect->second.AsBool())
    f->autoconnect_ = *autoconnect->second.AsBool();
  return f;
}

bool TRFavourite::DecipherKeptPassword() {
  // False when nothing is kept or it still cannot be deciphered. On success the kept bytes are
  // dropped, so the next save re-enciphers the password.
  if (!keptEdata_) return false;
  auto plain = util::DecryptStoredPassword(*keptEdata_);
  if (!plain) return false;
  password_.assign(plain->begin(), plain->end());
  keptEdata_.reset();
  return true;
}

void DecipherKeptFavouritePasswords() {
  // Works on a copy of the store; passwords deciphered here reach storage only at the next save.
  for (const FavouriteRef& favourite : CopyFavouritesInStore())
    if (favourite) favourite->DecipherKeptPassword();
}

bool TRFavourite::publicIDisk() const {
  // True only for kHostIDisk members whose name ends in "-Public".
  auto member = iDiskMemberName();
  return member && member->ends_with("-Public");
}

std::optional<std::string> TRFavourite::iDiskMemberName() const {
  if (hostType_ != kHostIDisk) return std::nullopt;
  // The member is the address up to its first slash, or the whole address without one.
  return address_.substr(0, address_.find('/'));
}

// Orders by host-type rank first, then by name ignoring case, returning the comparison result as
// an int; CopySortedFavourites only tests it for < 0.
int TRFavourite::compare(const TRFavourite& other) const {
  const int a = HostTypeRank(hostType_, WebDAVPlace::kLast),
            b = HostTypeRank(other.hostType_, WebDAVPlace::kLast);
  if (a != b) return a < b ? -1 : 1;
  return static_cast<int>(values::CompareStrings(name_, other.name_, values::kCaseInsensitive));
}

values::Dictionary TRFavourite::StoredEntry() const {
  values::Dictionary e;
  e.insert_or_assign("address", values::Value(address_));
  e.insert_or_assign("user", values::Value(user_));
  e.insert_or_assign("localPath", values::Value(localPath_));
  e.insert_or_assign("hostType", values::Value(static_cast<int>(hostType_)));
  e.insert_or_assign("rendezvous", values::Value(hostType_ == kHostBonjourPeer));
  e.insert_or_assign("autoconnect", values::Value(autoconnect_));
  // Kept bytes are written only while no password is in memory, so a password set since loading
  // replaces them.
  if (password_.empty() && keptEdata_) e.insert_or_assign("edata", values::Value(values::Data{*keptEdata_}));
  if (!password_.empty()) {
    // Invalid UTF-8 bytes become "?" before enciphering, so such a password is stored changed.
    const std::string text = ConvertibleUTF8(password_);
    if (auto enciphered = util::EncryptStoredPassword(values::Bytes(text.begin(), text.end()))) {
      e.insert_or_assign("edata", values::Value(values::Data{std::move(*enciphered)}));
    } else {
      // Never in clear: the password lives for this run only. Said once per favourite.
      static std::set<std::string> told;
      // Not while the key is still being looked for: the favourites are saved again then.
      if (!util::StoredPasswordKeyPending() && told.insert(name_).second)
        std::fprintf(stderr,
                     "The password of the favourite %s cannot be saved: no key for stored passwords\n",
                     name_.c_str());
    }
  }
  return e;
}

FavouriteRef FavouriteFindByName(const std::string& name) {
  auto it = Store().find(name);
  return it == Store().end() ? nullptr : it->second;
}

void SetFavouriteForName(const FavouriteRef& favourite, const std::string& name) {
  // A null favourite is ignored; an existing entry of that name is replaced.
  if (favourite) Store()[name] = favourite;
}

void RemoveFavouriteForName(const std::string& name) {
  FavouriteRef f = FavouriteFindByName(name);
  if (!f) return;
  // Only a connected FTP or FTPS favourite has its root's favourite link cleared before it is
  // erased.
  if (f->connected() && f->connectionID()) {
    if (f->hostType() == kHostFTP || f->hostType() == kHostFTPS) {
      if (FTPNodeRef root = FTPNodeForHostID(*f->connectionID())) root->setFavourite(std::nullopt);
    }
  }
  Store().erase(name);
}

std::vector<FavouriteRef> CopyFavouritesInStore() {
  std::vector<FavouriteRef> out;
  for (auto& [name, f] : Store()) out.push_back(f);
  return out;
}

std::vector<FavouriteRef> CopySortedFavourites() {
  auto out = CopyFavouritesInStore();
  // stable_sort keeps the map's name order among favourites that compare equal.
  std::stable_sort(out.begin(), out.end(),
                   [](const FavouriteRef& a, const FavouriteRef& b) { return a->compare(*b) < 0; });
  return out;
}

// Example: "Site" when free, else "Site 1", "Site 2" and so on, up to the first free name.
std::string CopyUniqueFavouriteName(const std::string& base) {
  if (!FavouriteFindByName(base)) return base;
  for (unsigned n = 1;; ++n) {
    std::string name = base + " " + std::to_string(n);
    if (!FavouriteFindByName(name)) return name;
  }
}

std::string FavouriteAddressCacheKey(const std::string& address) {
  std::string_view a = address;
  for (std::string_view scheme : {"ftp://", "ftps://", "https://", "http://"}) {
    if (a.starts_with(scheme)) {
      a.remove_prefix(scheme.size());
      break;
    }
  }
  if (a.ends_with('/')) a.remove_suffix(1);
  return std::string(a);
}

bool FavouriteExistsForAddress(const std::string& address, std::int32_t hostType,
                               FavouriteAddressCache& cache) {
  // The cache is filled from the store only while empty, so it must serve a single host type.
  // Stored addresses lose only their trailing slash, not a scheme. With no favourite of the type
  // it stays empty, and the scan repeats on each call.
  if (cache.empty()) {
    for (auto& [name, f] : Store()) {
      if (f->hostType() != hostType) continue;
      std::string stored = f->address();
      if (stored.ends_with('/')) stored.pop_back();
      cache.insert(stored);
    }
  }
  return cache.contains(FavouriteAddressCacheKey(address));
}

FavouriteRef AddFavourite(const std::string& name, const std::string& address, const std::string& user,
                          const std::string& password, std::int32_t hostType, const std::string& localPath) {
  // Any favourite already under `name` is replaced, and everything is saved at once.
  auto f = std::make_shared<TRFavourite>(name, address, user, password, hostType, localPath);
  SetFavouriteForName(f, name);
  SaveFavourites();
  return f;
}

bool RenameFavourite(const FavouriteRef& f, const std::string& name) {
  // Refuses a null favourite, an empty name or a name already taken, including the favourite's own
  // name.
  if (!f || name.empty() || FavouriteFindByName(name)) return false;
  const std::string old = f->name();
  // Dropped from the store without unlinking: the connection moves to the new name.
  Store().erase(old);
  f->setName(name);
  Store()[name] = f;
  if (f->connected() && f->connectionID() && (f->hostType() == kHostFTP || f->hostType() == kHostFTPS)) {
    if (FTPNodeRef root = FTPNodeForHostID(*f->connectionID())) root->setFavourite(name);
  }
  SaveFavourites();
  return true;
}

bool AddFavouriteFromPreference(const std::string& name, const values::Value& entry) {
  bool legacy = false;
  FavouriteRef f = TRFavourite::FromDictionary(name, entry, &legacy);
  if (!f) return false;
  // An entry of the same name is replaced; only a legacy entry marks the store changed, and the
  // return value says so.
  Store()[name] = f;
  if (legacy) Changed() = true;
  return legacy;
}

values::Dictionary CopyFavouritesPreferenceDictionary() {
  values::Dictionary d;
  // Keyed by each favourite's own name.
  for (auto& [key, f] : Store()) d.insert_or_assign(f->name(), values::Value(f->StoredEntry()));
  Changed() = false;
  return d;
}

void SaveFavourites() {
  util::WriteSetting(util::kFavouritesKey, values::Value(CopyFavouritesPreferenceDictionary()));
  util::SynchronizeSettings();
}

void MarkFavouritesChanged() {
  Changed() = true;
}

bool FavouritesChanged() {
  return Changed();
}

FavouriteRef FavouriteDuplicate(const FavouriteRef& f) {
  if (!f) return nullptr;
  const std::string base = f->name();
  std::string name;
  // Example: "Site" gives "Site copy", then "Site copy 1", "Site copy 2"; "Site copy" gives "Site
  // copy 1", "Site copy 2".
  if (base.ends_with(" copy")) {
    for (unsigned n = 1; name.empty() || FavouriteFindByName(name); ++n)
      name = base + " " + std::to_string(n);
  } else {
    name = base + " copy";
    for (unsigned n = 1; FavouriteFindByName(name); ++n) name = base + " copy " + std::to_string(n);
  }
  return AddFavourite(name, f->address(), f->user().value_or(""), f->password(), f->hostType(),
                      f->localPath());
}

std::optional<std::string> FindFavouriteNameForLogin(const std::string& address, const std::string& user,
                                                     const std::string& password) {
  // An empty or "guest" user is looked up as "Guest", the form the constructor stores for peers;
  // favourites without a password never match.
  const std::string wanted = user.empty() || user == "guest" ? "Guest" : user;
  for (auto& [name, f] : Store()) {
    if (f->password().empty()) continue;
    if (f->address() == address && f->user() == wanted && f->password() == password) return f->name();
  }
  return std::nullopt;
}

std::optional<std::string> FindFavouriteNameForHost(const std::string& address, const std::string& user,
                                                    const std::string& password, std::int32_t hostType) {
  for (auto& [name, f] : Store()) {
    if (f->hostType() != hostType || f->address() != address) continue;
    if (f->user().value_or("") != user) continue;
    // A favourite with no stored password matches any password; an absent user counts as "".
    if (!f->password().empty() && f->password() != password) continue;
    return f->name();
  }
  return std::nullopt;
}

bool FavouriteConnect(const FavouriteRef& f, bool silent) {
  if (!f) return false;
  // An already connected favourite returns true without opening another connection.
  if (f->connected()) return true;
  switch (f->hostType()) {
    case kHostFTP:
    case kHostFTPS: {
      auto root = ConnectFTPServer(f->address(), f->user().value_or(""), f->password(), f->name(),
                                   f->hostType() == kHostFTPS);
      if (!root) return false;
      const int index = FindFTPHostIndex(root->ftpHostID());
      // The new root's entry in the host list gets the favourite's local folder, when it can be
      // found.
      if (index >= 0) HostSetLocalFolderPath(GetHostAtIndex(static_cast<std::size_t>(index)), f->localPath());
      return true;
    }
    case kHostPeerByAddress:
      return sharing::PeerHostsServiceSlot::Get().ConnectToSharingPeerSilently(
                 f->address(), f->user().value_or(""), f->password()) >= 0;
    case kHostBonjourPeer: {
      auto peer = sharing::SharingRowsServiceSlot::Get().PeerForBonjourName(f->address());
      auto& alerts = util::StandardAlertSlot::Get();
      if (!peer) {
        // `silent` only suppresses the not-found alert; the already-connected alert is always
        // shown.
        if (!silent)
          alerts.RunStandardAlert(
              util::AlertType::kNote,
              values::Format(values::Localized("The computer named %@ could not be found on the network."),
                             {f->address()}),
              std::nullopt);
        return false;
      }
      if (auto session = peer->connection()) {
        alerts.RunStandardAlert(
            util::AlertType::kNote,
            values::Format(values::Localized("You are already connected to %@ as %@. You need to "
                                             "disconnect first in order to re-establish a new "
                                             "connection to %@."),
                           {peer->serviceName(), session->user(), peer->serviceName()}),
            std::nullopt);
        return false;
      }
      const auto& connect = PeerConnectHooksSlot::Get().connectBonjourPeer;
      // With no hook installed the connection fails with false.
      return connect && connect(f->address(), f->user().value_or(""), f->password(), f->name(), silent);
    }
    case kHostWebDAV:
    case kHostSecureWebDAV: {
      // "http://server[:port]/path": the server and the folder the tree opens at.
      std::string rest = f->address();
      if (rest.starts_with("http://")) rest.erase(0, 7);
      if (rest.starts_with("https://")) rest.erase(0, 8);
      const std::size_t slash = rest.find('/');
      const std::string server = rest.substr(0, slash);
      const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
      return DotMacNode::connectToWebDAVServer(server, f->user().value_or(""), f->password(), path, f->name(),
                                               f->hostType() == kHostSecureWebDAV) != nullptr;
    }
    case kHostIDisk: {
      // "member[/path]"; a public disk is read as the user "public", and a disk whose user
      // is not given is its owner's.
      const std::string& address = f->address();
      const std::size_t slash = address.find('/');
      const std::string member = address.substr(0, slash);
      const std::string path = slash == std::string::npos ? "/" : address.substr(slash);
      std::string user = f->user().value_or("");
      // Example: "me-Public/x" connects as "public"; "me" with no user connects as "me".
      if (member.ends_with("-Public")) {
        user = "public";
      } else if (user.empty()) {
        user = member;
      }
      return DotMacNode::connectToIdisk(member, user, f->password(), path, f->name()) != nullptr;
    }
    default:
      return false;
  }
}

void ConnectAutoconnectFavourites() {
  // In sorted order, with the not-found alert suppressed; a favourite that fails to connect does
  // not stop the rest.
  for (const FavouriteRef& f : CopySortedFavourites())
    if (f->autoConnect()) FavouriteConnect(f, true);
}

void FavouriteMarkConnected(const std::string& name, std::uint32_t id) {
  // Unknown names are ignored, here and in FavouriteMarkDisconnected.
  if (FavouriteRef f = FavouriteFindByName(name)) {
    f->setConnected(true);
    f->setConnectionID(id);
  }
}

void FavouriteMarkDisconnected(const std::string& name) {
  if (FavouriteRef f = FavouriteFindByName(name)) {
    f->setConnected(false);
    f->setConnectionID(std::nullopt);
  }
}

void ClearFavourites() {
  // Only the memory is cleared; the stored favourites are untouched until the next save.
  Store().clear();
  Changed() = false;
}

}  // namespace browser
