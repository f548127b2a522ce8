/*
 * Keeps the trust decisions for peers' server keys and for unenciphered connections, and stores
 * them. Default() builds one shared manager whose first use reads the XML property-list database
 * and then the stored defaults. CheckKey and UnsecureConnectionToHost evaluate a host, put the
 * question to the user through HostKeyQuestionService when the result is not an acceptance, pass
 * the answer to ApplyAnswer and evaluate again. Every change made through ApplyAnswer, automatic
 * acceptance or the preferences table ends in SaveHostsToPrefs, which copies the lists under their
 * locks and writes the file and the defaults with no lock held. Key lists and always-accept sets
 * sit under hostDataBaseLock_; insecure-host state sits under insecureHostsLock_.
 */
#include "app/sharing/trust/host_policy_manager.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "app/engine/log/transfer_log.h"
#include "app/sharing/services/host_key_question_service.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"

namespace sharing {
namespace {

using values::Value;

// Copies the set's strings in its sorted order, so the saved arrays come out sorted and without
// duplicates.
values::Array ToArray(const std::set<std::string, std::less<>>& set) {
  return values::Array(set.begin(), set.end());
}

// Replaces `out` with the strings under `key` and skips non-string entries. When the key is
// missing or is not an array, `out` keeps what it had, so a database lacking the key leaves the
// in-memory value alone.
void ReadStrings(const Value& root, const char* key, std::set<std::string, std::less<>>& out) {
  const values::Array* list = nullptr;
  if (root.GetArray(key, list) != values::Lookup::kOk) return;
  out.clear();
  for (const Value& v : *list) {
    if (v.IsString()) out.insert(*v.AsString());
  }
}

// The database as stored: nothing when there is none. One that cannot be read (damaged,
// not a regular file, too large) is moved aside, so that the next save does not replace
// it unseen, and the log says which file and where it went. The read never blocks: a
// FIFO in the file's place is refused, not waited on.
std::optional<Value> ReadDatabase(const std::string& path) {
  struct stat st {};
  // Only a missing file counts as no database. Any other lstat failure falls through to the read,
  // and a failed read then takes the damaged-file path below.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  auto root = values::ReadPropertyListFile(path);
  std::string why;
  // A read error keeps its own message. A readable property list whose root is not a dictionary
  // gets a message that names the path.
  if (!root) {
    why = root.error();
  } else if (!root->IsDictionary()) {
    why = path + ": not a dictionary";
  } else {
    // Moves the parsed value out of the result instead of copying it.
    return std::move(root).value();
  }
  // Never over an earlier damaged copy: each one may be somebody's only record.
  if (const auto aside = files::SetAside(files::FileRef(path), " (damaged)"); aside.ok()) {
    // SetAside succeeded, so the log gives both the reason and the new path, and the user can find
    // the kept copy.
    engine::LogMessageToGlobalLog(true,
                                  "The hosts database could not be read (%@). It was kept as \"%@\"; the "
                                  "hosts known for sharing start empty.",
                                  {why, aside->Path()});
  } else {
    // The move failed, so only the reason is logged. The file stays where it was, and the next
    // save replaces it.
    engine::LogMessageToGlobalLog(true,
                                  "The hosts database could not be read (%@); the hosts known for sharing "
                                  "start empty.",
                                  {why});
  }
  // Either way the caller sees no database and keeps the lists it started with.
  return std::nullopt;
}

}  // namespace

// Cuts at the first ':' only. "files.example.org:2121" gives "files.example.org". An address
// without ':' comes back whole, because find returns npos and substr then takes everything.
std::string HostOfAddress(std::string_view address) {
  return std::string(address.substr(0, address.find(':')));
}

// Only stores the path; nothing is read until LoadHostsFromPrefs runs. Default() calls it, but a
// manager built directly has to call it itself.
HostPolicyManager::HostPolicyManager(std::string databasePath) : databasePath_(std::move(databasePath)) {}

namespace {
// Whether the shared manager was made (and its database read) in this run.
std::atomic<bool> gDefaultLoaded{false};
}  // namespace

HostPolicyManager& HostPolicyManager::Default() {
  // A function-local static initialiser runs once even when threads race, so the database is read
  // once. The manager is never deleted, so no destructor runs for it at exit.
  static HostPolicyManager* manager = [] {
    // Set before the load, so HostPolicySaveHosts knows the shared manager exists. It says nothing
    // about whether the read succeeded.
    gDefaultLoaded = true;
    const std::string folder = files::StandardFolderRef(files::StandardFolder::kApplicationSupport).Path();
    // The database lives in the application-support folder under kHostsDatabaseName.
    auto* m = new HostPolicyManager(folder + "/" + kHostsDatabaseName);
    m->LoadHostsFromPrefs();
    return m;
  }();
  return *manager;
}

void HostPolicyManager::LoadHostsFromPrefs() {
  // An empty path means there is no file: only the defaults are loaded.
  if (!databasePath_.empty()) {
    if (auto root = ReadDatabase(databasePath_)) {
      // Both locks are held together only in this method, the host lock first and the insecure
      // lock below it.
      std::lock_guard lock(hostDataBaseLock_);
      const Value* hosts = nullptr;
      // The hosts table is replaced only when the key holds a dictionary; otherwise the current
      // lists stay.
      if (root->GetDictionary("hosts", hosts) == values::Lookup::kOk) {
        hosts_.clear();
        for (const auto& [host, list] : *hosts->AsDictionary()) {
          // A host whose value is not an array is skipped. A host whose array holds no strings
          // still gets an empty key set, which PolicyLocked treats as a known host whose key
          // changed.
          if (!list.IsArray()) continue;
          auto& set = hosts_[host];
          for (const Value& fp : *list.AsArray()) {
            if (fp.IsString()) set.insert(*fp.AsString());
          }
        }
      }
      ReadStrings(*root, "hostsToAlwaysAccept", hostsToAlwaysAccept_);
      ReadStrings(*root, "fingerprintsToAlwaysAccept", fingerprintsToAlwaysAccept_);
      std::int64_t policy = 0;
      // Only values 1 to 3 are taken; anything else leaves the current policy. LoadDefaults,
      // called below, sets unknownHostPolicy_ again from the stored setting in every case.
      if (root->GetInt64("unknownHostPolicy", policy) == values::Lookup::kOk && policy >= 1 && policy <= 3)
        unknownHostPolicy_ = static_cast<int>(policy);
      std::lock_guard insecure(insecureHostsLock_);
      ReadStrings(*root, "insecureHosts", insecureHosts_);
    }
  }
  // Runs even when there is no database or it cannot be read, so the stored settings are always
  // applied last.
  LoadDefaults();
}

void HostPolicyManager::LoadDefaults() {
  const auto policy = util::ReadStoredSetting(util::kUnknownHostPolicyKey);
  {
    std::lock_guard lock(hostDataBaseLock_);
    // A missing or out-of-range setting gives kUnknownHostAsk; for example, a stored 5 becomes 1.
    unknownHostPolicy_ = policy && *policy >= 1 && *policy <= 3 ? static_cast<int>(*policy) : kUnknownHostAsk;
  }
  std::lock_guard lock(insecureHostsLock_);
  // A missing setting means insecure hosts are not accepted all together.
  alwaysAcceptInsecureHosts_ = util::ReadStoredSetting(util::kInsecureHostPolicyKey).value_or(false);
}

// Reads each policy through its locking getter, so the defaults get the values of this moment, and
// then synchronises the store.
void HostPolicyManager::WriteDefaults() {
  util::WriteSetting(util::kUnknownHostPolicyKey, UnknownHostPolicy());
  util::WriteSetting(util::kInsecureHostPolicyKey, AlwaysAcceptInsecureHosts());
  util::SynchronizeSettings();
}

void HostPolicyManager::SaveHostsToPrefs() {
  // The whole database is built in memory first. Each lock is held only while its own lists are
  // copied, and neither lock is held during the file write.
  Value root(values::Dictionary{});
  {
    std::lock_guard lock(hostDataBaseLock_);
    Value hosts(values::Dictionary{});
    for (const auto& [host, set] : hosts_) hosts.Put(host, ToArray(set));
    root.Put("hosts", std::move(hosts));
    root.Put("hostsToAlwaysAccept", ToArray(hostsToAlwaysAccept_));
    root.Put("fingerprintsToAlwaysAccept", ToArray(fingerprintsToAlwaysAccept_));
    // The policy goes into the file as well as into the defaults, although loading takes the
    // defaults' value last.
    root.Put("unknownHostPolicy", unknownHostPolicy_);
  }
  {
    std::lock_guard lock(insecureHostsLock_);
    root.Put("insecureHosts", ToArray(insecureHosts_));
  }
  // With no path nothing is written to a file, but the defaults below are still written.
  if (!databasePath_.empty()) {
    // A host name or fingerprint that cannot be stored as text is left out, not the whole
    // database with it.
    if (const auto dropped = values::RemoveValuesXmlCannotHold(root);
        !dropped.empty() && !unwritableLogged_) {
      // unwritableLogged_ belongs to the manager and is never reset. Only the first save that
      // drops something logs it, naming the first dropped item.
      unwritableLogged_ = true;
      engine::LogMessageToGlobalLog(true, "The hosts database left out what cannot be saved as text (%@).",
                                    {dropped.front()});
    }
    // If encoding fails, bytes is empty and the file is not saved, with no log line.
    auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
    const auto folder = files::FindStandardFolder(files::StandardFolder::kApplicationSupport, true);
    // The write goes ahead only when both the encoding and the application-support folder lookup
    // succeed.
    if (bytes && folder.ok()) {
      const files::FileRef target(databasePath_);
      // Mode 0600 lets only the owning user read or write the database.
      const files::ReplaceOutcome saved =
          files::ReplaceFile(target, std::span<const std::uint8_t>(*bytes), {.mode = 0600});
      if (!saved.ok()) {
        engine::LogMessageToGlobalLog(true, "The hosts database could not be saved (%@).",
                                      {saved.Describe(target)});
      }
    }
  }
  // Runs even when the file was not written.
  WriteDefaults();
}

// sessionOnly selects the set that is never saved. Adding a host that is already there does
// nothing.
void HostPolicyManager::AddInsecureHost(std::string_view host, bool sessionOnly) {
  std::lock_guard lock(insecureHostsLock_);
  (sessionOnly ? sessionOnlyInsecureHosts_ : insecureHosts_).emplace(host);
}

// operator[] creates the host's set the first time it is used, and adding the same fingerprint
// twice does nothing. The caller must save to keep the change.
void HostPolicyManager::AddHost(std::string_view host, std::string_view fingerprint, bool sessionOnly) {
  std::lock_guard lock(hostDataBaseLock_);
  auto& lists = sessionOnly ? sessionOnlyHosts_ : hosts_;
  lists[std::string(host)].emplace(fingerprint);
}

// Expects hostDataBaseLock_ to be held. Example: the host is known with key A and the caller asks
// about key B. If the host is in hostsToAlwaysAccept_, the result is 8; if instead only B is
// always accepted, 16; if neither, 4. A host with no key list gets 32 or 2, even when it is listed
// in hostsToAlwaysAccept_.
int HostPolicyManager::PolicyLocked(std::string_view host, std::string_view fingerprint) {
  const auto permanent = hosts_.find(host);
  const auto session = sessionOnlyHosts_.find(host);
  const bool inPermanent = permanent != hosts_.end();
  const bool inSession = session != sessionOnlyHosts_.end();
  // A match in either the session or the permanent list is accepted outright.
  if ((inSession && session->second.contains(fingerprint)) ||
      (inPermanent && permanent->second.contains(fingerprint)))
    return kHostKeyAccepted;
  if (!inPermanent && !inSession) {
    return fingerprintsToAlwaysAccept_.contains(fingerprint) ? kUnknownHostFingerprintAlwaysAccepted
                                                             : kHostUnknown;
  }
  // Acceptance of the whole host takes precedence over acceptance of the fingerprint when both
  // apply.
  if (hostsToAlwaysAccept_.contains(host)) return kHostAlwaysAccepted;
  if (fingerprintsToAlwaysAccept_.contains(fingerprint)) return kKnownHostFingerprintAlwaysAccepted;
  return kHostKeyChanged;
}

int HostPolicyManager::PolicyForHost(std::string_view host, std::string_view fingerprint) {
  int result;
  int unknownPolicy;
  {
    std::lock_guard lock(hostDataBaseLock_);
    result = PolicyLocked(host, fingerprint);
    // Copied under the same lock, so the decision below uses a pair of values from one moment.
    unknownPolicy = unknownHostPolicy_;
  }
  // Every result other than unknown host, including 32, is final here.
  if (result != kHostUnknown) return result;
  // Policy 2 accepts any new host. Policy 3 accepts only a fingerprint already listed for some
  // host, session-only lists included. FingerPrintIsKnown takes the host lock itself, which is why
  // that lock is released above.
  if (unknownPolicy == kUnknownHostAccept ||
      (unknownPolicy == kUnknownHostAcceptKnownKey && FingerPrintIsKnown(fingerprint))) {
    // The host is remembered permanently, saved at once, and reported as accepted.
    AddHost(host, fingerprint, false);
    SaveHostsToPrefs();
    return kHostKeyAccepted;
  }
  return result;
}

bool HostPolicyManager::UnsecurePolicyForHost(std::string_view host) {
  std::lock_guard lock(insecureHostsLock_);
  // True for every host while the global flag is set.
  return alwaysAcceptInsecureHosts_ || insecureHosts_.contains(host) ||
         sessionOnlyInsecureHosts_.contains(host);
}

bool HostPolicyManager::FingerPrintIsKnown(std::string_view fingerprint) {
  std::lock_guard lock(hostDataBaseLock_);
  // A linear search over every host of both tables, because the per-host sets give no index by
  // fingerprint.
  for (const auto* lists : {&hosts_, &sessionOnlyHosts_}) {
    for (const auto& [host, set] : *lists) {
      if (set.contains(fingerprint)) return true;
    }
  }
  return false;
}

bool HostPolicyManager::CheckKey(std::string_view fingerprint, std::string_view address) {
  const std::string host = HostOfAddress(address);
  const int policy = PolicyForHost(host, fingerprint);
  // kAcceptMask is 57 = 1|8|16|32, so any accepting bit answers without asking the user.
  if (policy & kAcceptMask) return true;
  // Called with no lock held, because the question waits on the user.
  const HostKeyAnswer answer =
      HostKeyQuestionServiceSlot::Get().Ask(HostKeyQuestion{host, std::string(fingerprint), policy});
  // A refused question changes nothing, so the second evaluation below repeats the first result.
  if (answer.ok) {
    ApplyAnswer(host, std::string(fingerprint), policy, answer.alwaysAcceptUnknownHosts,
                answer.acceptNewKeyForOneSessionOnly, false, false);
  }
  // The result is evaluated again, so it reflects what the answer stored; a session-only choice
  // for a changed key also gives 1 here.
  return (PolicyForHost(host, fingerprint) & kAcceptMask) != 0;
}

bool HostPolicyManager::UnsecureConnectionToHost(std::string_view address, bool& interacted) {
  interacted = false;
  // The global flag answers without looking at the host and without asking.
  if (AlwaysAcceptInsecureHosts()) return true;
  const std::string host = HostOfAddress(address);
  if (UnsecurePolicyForHost(host)) return true;
  interacted = true;
  // An empty fingerprint with policy 0 is the unsecured-connection form of the question;
  // ApplyAnswer tells the two forms apart by the empty fingerprint.
  const HostKeyAnswer answer = HostKeyQuestionServiceSlot::Get().Ask(HostKeyQuestion{host, "", 0});
  if (answer.ok) {
    ApplyAnswer(host, "", 0, false, false, answer.alwaysAcceptUnsecuredConnections,
                answer.unsecuredConnectionsSpecifiedHostOnly);
  }
  // Evaluated again, so a refused question gives the same false as before.
  return UnsecurePolicyForHost(host);
}

void HostPolicyManager::ApplyAnswer(const std::string& host, const std::string& fingerprint, int policy,
                                    bool alwaysAcceptUnknownHosts, bool acceptNewKeyForOneSessionOnly,
                                    bool alwaysAcceptUnsecuredConnections,
                                    bool unsecuredConnectionsSpecifiedHostOnly) {
  // For a new host, "always accept unknown hosts" switches the policy to 2 for later hosts, and
  // this host's key is stored permanently whatever that choice.
  if (!fingerprint.empty()) {
    if (policy == kHostUnknown) {
      if (alwaysAcceptUnknownHosts) SetUnknownHostPolicy(kUnknownHostAccept);
      AddHost(host, fingerprint, false);
    } else if (policy == kHostKeyChanged) {
      // A changed key is added beside the old one, for the session or permanently; the old key
      // stays trusted.
      AddHost(host, fingerprint, acceptNewKeyForOneSessionOnly);
    }
  } else if (!alwaysAcceptUnsecuredConnections) {
    // Without "always", the host may be used unenciphered for this session only.
    AddInsecureHost(host, true);
  } else if (unsecuredConnectionsSpecifiedHostOnly) {
    // Always, but for this host only: the host is stored permanently.
    AddInsecureHost(host, false);
  } else {
    // Always, for every host: the global flag is set.
    SetAlwaysAcceptInsecureHosts(true);
  }
  // Saves even when nothing changed, for example after a fingerprint question whose policy was
  // neither 2 nor 4.
  SaveHostsToPrefs();
}

// Produces one row per stored key, per always-accepted host (fingerprint "*"), per always-accepted
// fingerprint (no hostname) and per insecure host (no fingerprint).
// ReconfigureFromPreferencesArray reads this shape back.
values::Array HostPolicyManager::ArrayForPreferences() {
  values::Array rows;
  const auto row = [](const std::string* host, const std::string* fingerprint, bool sessionOnly) {
    Value r(values::Dictionary{});
    if (host) r.Put("hostname", *host);
    if (fingerprint) r.Put("fingerprint", *fingerprint);
    r.Put("session only", sessionOnly);
    return r;
  };
  {
    std::lock_guard lock(hostDataBaseLock_);
    for (const auto& [host, set] : hosts_)
      for (const auto& fp : set) rows.push_back(row(&host, &fp, false));
    for (const auto& [host, set] : sessionOnlyHosts_)
      for (const auto& fp : set) rows.push_back(row(&host, &fp, true));
    // The "*" fingerprint marks a row that accepts the whole host.
    const std::string any = "*";
    for (const auto& host : hostsToAlwaysAccept_) rows.push_back(row(&host, &any, false));
    for (const auto& fp : fingerprintsToAlwaysAccept_) rows.push_back(row(nullptr, &fp, false));
  }
  // Taken after the host lock is released, so the two locks are never held together here.
  std::lock_guard lock(insecureHostsLock_);
  for (const auto& host : insecureHosts_) rows.push_back(row(&host, nullptr, false));
  for (const auto& host : sessionOnlyInsecureHosts_) rows.push_back(row(&host, nullptr, true));
  return rows;
}

// Builds all the new lists locally first, then swaps them in under each lock, so a reader never
// sees a table half built. The unknown-host policy and the global insecure flag are not changed.
void HostPolicyManager::ReconfigureFromPreferencesArray(const values::Array& rows) {
  KeyLists hosts, sessionOnlyHosts;
  Names alwaysHosts, alwaysFingerprints, insecure, sessionInsecure;
  for (const Value& r : rows) {
    std::string host, fingerprint;
    // An empty string counts as absent, for the host as for the fingerprint.
    const bool hasHost = r.GetString("hostname", host) == values::Lookup::kOk && !host.empty();
    const bool hasFingerprint =
        r.GetString("fingerprint", fingerprint) == values::Lookup::kOk && !fingerprint.empty();
    const Value* session = r.Find("session only");
    // A row without the key counts as permanent.
    const bool sessionOnly = session != nullptr && session->BoolOr(false);
    // A host with "*" accepts the whole host, whatever its session flag. A host with a key goes to
    // the session or the permanent table. A host alone goes to the insecure sets, and a
    // fingerprint alone to the always-accepted fingerprints. A row with neither is dropped.
    if (hasHost && hasFingerprint && fingerprint == "*") {
      alwaysHosts.insert(host);
    } else if (hasHost && hasFingerprint) {
      (sessionOnly ? sessionOnlyHosts : hosts)[host].insert(fingerprint);
    } else if (hasHost) {
      (sessionOnly ? sessionInsecure : insecure).insert(host);
    } else if (hasFingerprint) {
      alwaysFingerprints.insert(fingerprint);
    }
  }
  {
    std::lock_guard lock(hostDataBaseLock_);
    hosts_ = std::move(hosts);
    sessionOnlyHosts_ = std::move(sessionOnlyHosts);
    hostsToAlwaysAccept_ = std::move(alwaysHosts);
    fingerprintsToAlwaysAccept_ = std::move(alwaysFingerprints);
  }
  {
    std::lock_guard lock(insecureHostsLock_);
    insecureHosts_ = std::move(insecure);
    sessionOnlyInsecureHosts_ = std::move(sessionInsecure);
  }
  // Saving stores only the permanent lists; the session-only sets last until the program quits.
  SaveHostsToPrefs();
}

int HostPolicyManager::UnknownHostPolicy() {
  std::lock_guard lock(hostDataBaseLock_);
  return unknownHostPolicy_;
}

void HostPolicyManager::SetUnknownHostPolicy(int policy) {
  std::lock_guard lock(hostDataBaseLock_);
  unknownHostPolicy_ = policy;
}

bool HostPolicyManager::AlwaysAcceptInsecureHosts() {
  std::lock_guard lock(insecureHostsLock_);
  return alwaysAcceptInsecureHosts_;
}

void HostPolicyManager::SetAlwaysAcceptInsecureHosts(bool accept) {
  std::lock_guard lock(insecureHostsLock_);
  alwaysAcceptInsecureHosts_ = accept;
}

// The first call of either wrapper builds and loads the shared manager.
bool HostPolicyCheckKey(std::string_view fingerprint, std::string_view address) {
  return HostPolicyManager::Default().CheckKey(fingerprint, address);
}

bool HostPolicyAllowUnsecuredConnection(std::string_view address, bool* asked) {
  bool interacted = false;
  const bool allowed = HostPolicyManager::Default().UnsecureConnectionToHost(address, interacted);
  // `asked` may be null, in which case the answer is only returned.
  if (asked) *asked = interacted;
  return allowed;
}

void HostPolicySaveHosts() {
  // A run that never read the database has nothing to add to it.
  if (gDefaultLoaded) HostPolicyManager::Default().SaveHostsToPrefs();
}

util::SettingsFollower gHostPolicyFollower{"sharing::FollowHostPolicySettings"};

void FollowHostPolicySettings() {
  // Only changes to the two policy keys reload; other settings changes are ignored. LoadDefaults
  // rereads both keys at once.
  gHostPolicyFollower.Follow([](const util::ChangedSettingKeys& changed) {
    constexpr std::string_view kPolicyKeys[] = {util::kUnknownHostPolicyKey.name,
                                                util::kInsecureHostPolicyKey.name};
    if (util::AnyChanged(changed, kPolicyKeys)) HostPolicyManager::Default().LoadDefaults();
  });
}

}  // namespace sharing
