/*
 * Keeps preference domains in memory, keyed by name and scope, and synchronises each with its
 * file. Load creates a Domain on first use and reads its file once; getters copy values out under
 * mutex_, while setters change values in memory and record each key in pending with a rising
 * generation. Synchronize takes the domain's syncMutex and file lock, re-reads the file when its
 * identity changed, merges so that pending keys keep their in-memory values, writes the result and
 * then forgets only the pending entries the write covered. Registered defaults live apart and fill
 * keys the any-host domain lacks.
 */
#include "platform/prefs/preference_store.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>

#include "platform/prefs/value_conversions.h"
#include "platform/values/plist/plist_xml.h"

namespace prefs {

// One domain in one scope. `values` is what readers see; `pending` names the keys changed
// since the file was last read or written, with the generation of their latest change.
// Lock order: syncMutex, then the domain's file lock, then the store's mutex_.
struct PreferenceStore::Domain {
  std::string path;
  bool valid = true;    // a name that can be a file name
  bool loaded = false;  // read from the file (written under mutex_)
  bool failed = false;  // the file exists but could not be read: never replace it
  values::Dictionary values;
  // A key in pending but absent from values is a pending removal; std::less<> lets string_view
  // keys be looked up without a copy.
  std::map<std::string, std::uint64_t, std::less<>> pending;
  // Compared with a fresh stat in Synchronize: a difference means another writer replaced the
  // file.
  FileIdentity identity;  // of the file as last read or written
  std::mutex syncMutex;   // one load or synchronise at a time
};

namespace {

// Rejects empty names, names starting with a dot (so "." and ".." and hidden names), any slash or
// NUL, and names of 200 characters or more.
bool IsValidDomainName(std::string_view domain) {
  return !domain.empty() && domain.front() != '.' && domain.find('/') == std::string_view::npos &&
         domain.find('\0') == std::string_view::npos && domain.size() < 200;
}

// "/c/app.plist" gives "/c/.app.plist.lock"; with no slash, npos plus one wraps to 0, so
// "app.plist" gives ".app.plist.lock".
std::string LockPathFor(const std::string& path) {
  const auto slash = path.rfind('/');
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock";
}

}  // namespace

PreferenceStore::PreferenceStore(std::string folder, std::string hostName)
    : folder_(std::move(folder)), hostName_(std::move(hostName)) {}

PreferenceStore::~PreferenceStore() = default;

std::string PreferenceStore::CurrentHostName() {
  // One byte is kept back so the name stays terminated even when gethostname truncates it.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host(name);
  for (char& c : host) {
    // The host name becomes part of a file name in PathFor, so a slash must not open a folder.
    if (c == '/') c = '_';
  }
  return host;
}

std::string PreferenceStore::PathFor(std::string_view domain, Scope scope) const {
  // For domain "app" and host "h": folder/ByHost/app.h.plist; otherwise folder/app.plist.
  if (scope == Scope::kCurrentHost)
    return folder_ + "/ByHost/" + std::string(domain) + "." + hostName_ + ".plist";
  return folder_ + "/" + std::string(domain) + ".plist";
}

void PreferenceStore::SetLogHook(LogHook hook) {
  std::lock_guard lock(mutex_);
  logHook_ = std::move(hook);
}

void PreferenceStore::Log(const std::string& line) {
  // The hook is copied under mutex_ and called after releasing it, so a hook that calls back into
  // the store does not block on mutex_; without a hook lines go to standard error.
  LogHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = logHook_;
  }
  if (hook) {
    hook(line);
  } else {
    std::cerr << "Truvane preferences: " << line << std::endl;
  }
}

void PreferenceStore::Report(const DomainFile& file, const std::string& path) {
  // kMissing and kRead log nothing.
  switch (file.state) {
    case DomainFile::State::kUnreadable:
      Log(path + " could not be read (" + file.error + "); moved aside to " + file.movedTo);
      break;
    case DomainFile::State::kSalvaged:
      Log(path + " was damaged (" + file.error + "); the preferences the damage did not touch are kept, " +
          "and the damaged file was moved aside to " + file.movedTo);
      break;
    case DomainFile::State::kFailed:
      Log(file.error + "; the preferences in it are not used and it will not be replaced");
      break;
    default:
      break;
  }
}

PreferenceStore::Domain& PreferenceStore::Load(std::string_view name, Scope scope) {
  Domain* domain;
  {
    std::lock_guard lock(mutex_);
    std::pair<std::string, Scope> id(name, scope);
    auto it = domains_.find(id);
    if (it == domains_.end()) {
      auto created = std::make_unique<Domain>();
      created->path = PathFor(name, scope);
      created->valid = IsValidDomainName(name);
      created->loaded = !created->valid;  // an impossible name stays in memory only
      it = domains_.emplace(std::move(id), std::move(created)).first;
    }
    // The pointer outlives the lock because each Domain is owned by a unique_ptr and the shown
    // code never erases a domain.
    domain = it->second.get();
    if (domain->loaded) return *domain;
  }
  // First use: read the file outside mutex_, so that readers of other domains do not
  // wait for the disk, and under the file lock, so that moving a bad file aside cannot
  // race with another process replacing it.
  std::lock_guard sync(domain->syncMutex);
  {
    std::lock_guard lock(mutex_);
    // Checked again after taking syncMutex: another thread may have finished loading while this
    // one waited.
    if (domain->loaded) return *domain;
  }
  DomainFile file;
  // With no file the result stays kMissing and no lock file is created just to read.
  if (IdentityOf(domain->path).exists) {
    FileLock fileLock(LockPathFor(domain->path));
    file = ReadDomainFile(domain->path);
  }
  Report(file, domain->path);
  std::lock_guard lock(mutex_);
  // values, identity and failed are all set before loaded turns true, under the same lock the fast
  // path reads loaded with.
  domain->values = std::move(file.values);
  domain->identity = file.identity;
  domain->failed = file.state == DomainFile::State::kFailed;
  domain->loaded = true;
  return *domain;
}

std::optional<values::Value> PreferenceStore::CopyValue(std::string_view key, std::string_view name,
                                                        Scope scope) {
  Domain& domain = Load(name, scope);
  std::lock_guard lock(mutex_);
  auto it = domain.values.find(key);
  if (it == domain.values.end()) return std::nullopt;
  // Returns a copy, so the caller holds nothing guarded by mutex_.
  return it->second;
}

values::Value PreferenceStore::CopyAll(std::string_view name, Scope scope) {
  Domain& domain = Load(name, scope);
  std::lock_guard lock(mutex_);
  return values::Value(domain.values);
}

std::optional<bool> PreferenceStore::GetBool(std::string_view key, std::string_view domain, Scope scope) {
  auto v = CopyValue(key, domain, scope);
  return v ? BoolFromValue(*v) : std::nullopt;
}

std::optional<std::int64_t> PreferenceStore::GetInteger(std::string_view key, std::string_view domain,
                                                        Scope scope) {
  auto v = CopyValue(key, domain, scope);
  return v ? IntegerFromValue(*v) : std::nullopt;
}

std::optional<double> PreferenceStore::GetDouble(std::string_view key, std::string_view domain, Scope scope) {
  auto v = CopyValue(key, domain, scope);
  return v ? DoubleFromValue(*v) : std::nullopt;
}

std::optional<std::string> PreferenceStore::GetString(std::string_view key, std::string_view domain,
                                                      Scope scope) {
  auto v = CopyValue(key, domain, scope);
  if (!v || !v->IsString()) return std::nullopt;
  return *v->AsString();
}

std::optional<values::Bytes> PreferenceStore::GetData(std::string_view key, std::string_view domain,
                                                      Scope scope) {
  auto v = CopyValue(key, domain, scope);
  if (!v || !v->IsData()) return std::nullopt;
  // v is a local copy, so moving its bytes out leaves the stored value untouched.
  return std::move(v->AsData()->bytes);
}

std::optional<values::Array> PreferenceStore::GetArray(std::string_view key, std::string_view domain,
                                                       Scope scope) {
  auto v = CopyValue(key, domain, scope);
  if (!v || !v->IsArray()) return std::nullopt;
  return std::move(*v->AsArray());
}

std::optional<values::Dictionary> PreferenceStore::GetDictionary(std::string_view key,
                                                                 std::string_view domain, Scope scope) {
  auto v = CopyValue(key, domain, scope);
  if (!v || !v->IsDictionary()) return std::nullopt;
  return std::move(*v->AsDictionary());
}

void PreferenceStore::Set(std::string_view key, values::Value value, std::string_view name, Scope scope) {
  Domain& domain = Load(name, scope);
  std::lock_guard lock(mutex_);
  // A null value removes the key; it still enters pending so the next Synchronize removes it from
  // the file too.
  if (value.IsNull()) {
    if (auto it = domain.values.find(key); it != domain.values.end()) domain.values.erase(it);
  } else {
    domain.values.insert_or_assign(std::string(key), std::move(value));
  }
  domain.pending.insert_or_assign(std::string(key), ++generation_);
}

void PreferenceStore::Remove(std::string_view key, std::string_view domain, Scope scope) {
  Set(key, values::Value(), domain, scope);
}

void PreferenceStore::SetMultiple(const values::Dictionary& toSet, const std::vector<std::string>& toRemove,
                                  std::string_view name, Scope scope) {
  Domain& domain = Load(name, scope);
  std::lock_guard lock(mutex_);
  // One generation covers the whole call; removals run first, so a key both removed and set ends
  // up set.
  const std::uint64_t generation = ++generation_;
  for (const auto& key : toRemove) {
    if (auto it = domain.values.find(key); it != domain.values.end()) domain.values.erase(it);
    domain.pending.insert_or_assign(key, generation);
  }
  for (const auto& [key, value] : toSet) {
    if (value.IsNull()) {
      if (auto it = domain.values.find(key); it != domain.values.end()) domain.values.erase(it);
    } else {
      domain.values.insert_or_assign(key, value);
    }
    domain.pending.insert_or_assign(key, generation);
  }
}

SyncStatus PreferenceStore::Synchronize(std::string_view name, Scope scope) {
  Domain& domain = Load(name, scope);
  // An impossible name never has a file, so it reports an error without touching disk.
  if (!domain.valid) return {"\"" + std::string(name) + "\" cannot name a preference file"};
  std::lock_guard sync(domain.syncMutex);
  FileLock fileLock(LockPathFor(domain.path));
  if (!fileLock.locked()) return {fileLock.error()};

  const FileIdentity onDisk = IdentityOf(domain.path);
  bool reload;
  {
    std::lock_guard lock(mutex_);
    // A domain whose file failed to read is re-read every time, never replaced blind.
    reload = domain.failed || onDisk != domain.identity;
  }
  if (reload) {
    DomainFile file = ReadDomainFile(domain.path);
    Report(file, domain.path);
    std::lock_guard lock(mutex_);
    domain.failed = file.state == DomainFile::State::kFailed;
    // Returns before writing, so a file that cannot be read is left as it is.
    if (domain.failed) return {"cannot read " + domain.path + ": " + file.error};
    // Keys we changed keep our value; the rest come from the file. A malformed file
    // (now moved aside) contributes nothing: we keep what we had.
    if (file.state != DomainFile::State::kUnreadable) {
      values::Dictionary merged = std::move(file.values);
      for (const auto& [key, generation] : domain.pending) {
        if (auto ours = domain.values.find(key); ours != domain.values.end()) {
          merged.insert_or_assign(key, ours->second);
        } else if (auto theirs = merged.find(key); theirs != merged.end()) {
          merged.erase(theirs);
        }
      }
      domain.values = std::move(merged);
    }
    // An unreadable file leaves an identity with exists false, which forces the write below.
    domain.identity = file.identity;
  }

  values::Value snapshot;
  std::uint64_t written;
  {
    std::lock_guard lock(mutex_);
    // After a malformed file was moved aside there is no file: write ours even without
    // changes, so the domain is on disk again.
    if (domain.pending.empty() && (domain.identity.exists || domain.values.empty())) return {};
    snapshot = values::Value(domain.values);
    // Taken under the same lock as the snapshot, so every change numbered up to `written` is in
    // what gets written.
    written = generation_;
  }
  // Encoding and writing happen outside mutex_, so readers and setters keep going; syncMutex and
  // the file lock are still held.
  auto text = values::WriteXmlPropertyList(snapshot);
  if (!text) return {"cannot write " + domain.path + ": " + text.error()};
  if (auto error = WriteFileAtomically(domain.path, *text); !error.empty()) {
    Log("cannot write " + domain.path + ": " + error);
    return {error};
  }
  // Read while the file lock is held, so the identity is that of the file just written.
  const FileIdentity identity = IdentityOf(domain.path);
  std::lock_guard lock(mutex_);
  domain.identity = identity;
  // Changes made while the file was being written stay pending for the next time.
  std::erase_if(domain.pending, [&](const auto& entry) { return entry.second <= written; });
  return {};
}

SyncStatus PreferenceStore::SynchronizeAll() {
  std::vector<std::pair<std::string, Scope>> keys;
  {
    std::lock_guard lock(mutex_);
    // Names are copied first so Synchronize can take its locks without mutex_ held.
    for (const auto& [key, domain] : domains_) keys.push_back(key);
  }
  SyncStatus first;
  for (const auto& [name, scope] : keys) {
    auto status = Synchronize(name, scope);
    // Every domain is still tried after a failure; only the first error is returned.
    if (first.ok() && !status.ok()) first = std::move(status);
  }
  return first;
}

void PreferenceStore::RegisterDefaults(const values::Dictionary& defaults, std::string_view domain) {
  std::lock_guard lock(mutex_);
  auto it = registered_.find(domain);
  if (it == registered_.end()) it = registered_.emplace(std::string(domain), values::Dictionary{}).first;
  // A later registration of the same key wins; defaults stay in memory and are never written.
  for (const auto& [key, value] : defaults) it->second.insert_or_assign(key, value);
}

std::optional<values::Value> PreferenceStore::CopyUserDefault(std::string_view key, std::string_view name) {
  // A stored value of any kind wins over a registered default.
  if (auto stored = CopyValue(key, name)) return stored;
  std::lock_guard lock(mutex_);
  auto it = registered_.find(name);
  if (it == registered_.end()) return std::nullopt;
  auto entry = it->second.find(key);
  if (entry == it->second.end()) return std::nullopt;
  return entry->second;
}

values::Value PreferenceStore::CopyUserDefaults(std::string_view name) {
  Domain& domain = Load(name, Scope::kAnyHost);
  std::lock_guard lock(mutex_);
  values::Dictionary merged;
  if (auto it = registered_.find(name); it != registered_.end()) merged = it->second;
  // Stored values override registered defaults key by key.
  for (const auto& [key, value] : domain.values) merged.insert_or_assign(key, value);
  return values::Value(std::move(merged));
}

std::string DefaultPreferencesFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise HOME, or "." when HOME is
  // unset or empty.
  if (config && config[0] == '/') return std::string(config) + "/Truvane";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : ".") + "/.config/Truvane";
}

PreferenceStore& SharedPreferences() {
  // A function-local static: built on the first call, and C++ makes that construction happen once
  // even with concurrent callers.
  static PreferenceStore store(DefaultPreferencesFolder());
  return store;
}

}  // namespace prefs
