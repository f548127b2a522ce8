// LoadPreferences and SavePreferences: reading and writing the domain, and applying what
// takes effect at once. The values themselves are decided in settings_read.cpp and
// settings_write.cpp.

#include "app/util/settings/store/settings_store.h"

#include <atomic>

#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_codec.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/prefs/preference_store.h"

namespace util {

namespace {

// The published snapshot, created with default Settings on first use, so CurrentSettings returns
// the defaults until a load or change stores another; writers replace the whole pointer.
std::atomic<std::shared_ptr<const Settings>>& Published() {
  static std::atomic<std::shared_ptr<const Settings>> settings{std::make_shared<const Settings>()};
  return settings;
}

// Main thread: the keys of the settings table changed through their entries since the
// last save, whether or not the value in force differs (the save stores them all).
ChangedSettingKeys gChangedKeys;

// Null until a test sets a store through SetSettingsPreferences; SettingsPreferences then returns
// that one instead of the shared store.
prefs::PreferenceStore*& PreferencesOverride() {
  static prefs::PreferenceStore* store = nullptr;
  return store;
}

// Null when the domain has no entry for the key, which callers below treat like a missing setting.
const values::Value* Find(const values::Dictionary& domain, std::string_view key) {
  auto it = domain.find(key);
  return it == domain.end() ? nullptr : &it->second;
}

// Empty when the value is missing or stored as something other than data, so either case leaves
// the alias unknown.
std::optional<values::Bytes> DataOf(const values::Value* v) {
  if (v == nullptr || !v->IsData()) return std::nullopt;
  return v->AsData()->bytes;
}

// Records the key of every setting whose value differs between the two: the table's by
// their entries, the others by the key they are stored under.
void RecordChangedSettings(const Settings& before, const Settings& after) {
  // Each row's field holds a pointer to a Settings member; visit calls the lambda with that
  // pointer's own type, so every member is compared with its own operator==.
  for (const SettingsKey& row : kPlainSettingsKeys) {
    std::visit(
        [&](auto member) {
          if (!(before.*member == after.*member)) RecordChangedSetting(row.key);
        },
        row.field);
  }
  // The members kept outside the table, compared by the key they are saved under; a difference in
  // any of them reports that key.
  const auto compare = [&](std::string_view key, auto Settings::*member) {
    if (!(before.*member == after.*member)) RecordChangedSetting(key);
  };
  compare("domainLimits", &Settings::domainLimits);
  compare("User agent", &Settings::userAgent);
  compare(kBlackListKey.name, &Settings::blackList);
  compare(kMainWindowFrameKey.name, &Settings::mainWindow);
  compare("bandwidth window settings", &Settings::bandwidthWindow);
  compare("allow uploads", &Settings::allowUploads);
  compare("Share Files", &Settings::shareFiles);
  compare(kDownloadBandwidthKeys.store.key, &Settings::downloadBandwidth);
  compare(kUploadBandwidthKeys.store.key, &Settings::uploadBandwidth);
  compare(kServerSendBandwidthKey.key, &Settings::serverSendBandwidth);
  compare(kServerReceiveBandwidthKey.key, &Settings::serverReceiveBandwidth);
  compare("systemplug", &Settings::systemPlug);
  compare("recentSearches", &Settings::recentSearches);
  compare(kAdvancedModeKey.name, &Settings::advancedMode);
  compare("saved certs", &Settings::savedCerts);
  compare("saved cert types", &Settings::savedCertTypes);
}

}  // namespace

prefs::PreferenceStore& SettingsPreferences() {
  if (prefs::PreferenceStore* store = PreferencesOverride()) return *store;
  return prefs::SharedPreferences();
}

void SetSettingsPreferences(prefs::PreferenceStore* store) {
  PreferencesOverride() = store;
}

std::shared_ptr<const Settings> CurrentSettings() {
  return Published().load();
}

void ChangeSettings(const std::function<void(Settings&)>& change) {
  const std::shared_ptr<const Settings> before = CurrentSettings();
  // Copy on write: the change works on a private copy, so a thread still holding the old snapshot
  // never sees it half changed; the old one lives while anyone holds it.
  auto next = std::make_shared<Settings>(*before);
  change(*next);
  RecordChangedSettings(*before, *next);
  Published().store(std::move(next));
}

void ChangeSetting(const SettingsKey& setting, const std::function<void(Settings&)>& change) {
  ChangeSettings([&](Settings& s) {
    change(s);
    // DeriveSettings runs on the copy inside the change, so derived members are part of the
    // comparison and of what is published.
    DeriveSettings(s);
  });
  // Added even when the value is unchanged, so the next BuildSavedPreferences writes this row
  // although it lacks kSavedKey.
  gChangedKeys.emplace(setting.key);
}

runtime::CriticalRegion& IncomingFolderRegion() {
  static runtime::CriticalRegion region;
  return region;
}

std::optional<values::Bytes>& IncomingFolderAlias() {
  static std::optional<values::Bytes> alias;
  return alias;
}

void LoadPreferences() {
  prefs::PreferenceStore& store = SettingsPreferences();
  // A domain that cannot be read is an empty one: every default applies.
  const values::Value all = store.CopyAll();
  // A static empty dictionary keeps the reference below valid when the stored domain is not a
  // dictionary.
  static const values::Dictionary kEmpty;
  const values::Dictionary& domain = all.IsDictionary() ? *all.AsDictionary() : kEmpty;
  // Read on its own with the current-host scope; when absent, ReadSettings gets a null pointer.
  const std::optional<values::Value> systemPlug =
      store.CopyValue("systemplug", prefs::kApplicationDomain, prefs::Scope::kCurrentHost);

  // The current snapshot goes in as the second argument, beside the domain, the host-scoped
  // systemplug value and a Boolean lookup through the user-defaults view.
  auto next = std::make_shared<Settings>(ReadSettings(
      {domain, systemPlug ? &*systemPlug : nullptr, [](std::string_view key) { return PrefBoolForKey(key); }},
      *CurrentSettings()));
  // Published without recording changes, unlike ChangeSettings, and before the hook, so code it
  // runs sees the loaded values through CurrentSettings.
  Published().store(next);

  {
    runtime::RegionGuard inside(SharingUsersRegion());
    // Replaced inside the sharing users' region, so another thread inside it never sees the table
    // half replaced.
    SharingUsers() = ReadSharingUsers(Find(domain, kSharingUsersKey.name));
  }

  LoadDefaultFolderAlias(DataOf(Find(domain, "Default folder alias")));
  files::FileRef folder;
  GetDefaultDownloadFolder(folder);
  {
    runtime::RegionGuard inside(IncomingFolderRegion());
    IncomingFolderAlias() = DataOf(Find(domain, kIncomingFolderAliasKey.name));
  }

  // The hook gets the store, the domain as read and the new settings; SettingsLoad holds
  // references, valid only during this call.
  runtime::CallHook(SettingsHooksSlot::Get().settingsLoaded, SettingsLoad{store, domain, *next});
}

void SavePreferences() {
  prefs::PreferenceStore& store = SettingsPreferences();
  const std::shared_ptr<const Settings> settings = CurrentSettings();
  const values::Value all = store.CopyAll();
  static const values::Dictionary kEmpty;
  const values::Dictionary& stored = all.IsDictionary() ? *all.AsDictionary() : kEmpty;

  SavedExtras extras;
  {
    runtime::RegionGuard inside(SharingUsersRegion());
    extras.users = CopySharingUsersDictionary(SharingUsers());
  }
  // The hook may fill extras, such as the filter table; when it leaves that empty the stored
  // filters are not rewritten.
  runtime::CallHook(SettingsHooksSlot::Get().settingsSaving, extras);
  extras.defaultFolderAlias = CopyDefaultFolderAliasBytes();
  {
    runtime::RegionGuard inside(IncomingFolderRegion());
    extras.incomingFolderAlias = IncomingFolderAlias();
  }
  // A moved-from set is valid but unspecified, so clear makes it empty for the changes after this
  // save.
  extras.changed = std::move(gChangedKeys);
  gChangedKeys.clear();
  // One multiple set; any key not in the built dictionary stays as stored.
  store.SetMultiple(BuildSavedPreferences(*settings, stored, extras));
}

void SaveBandwidthSettings() {
  prefs::PreferenceStore& store = SettingsPreferences();
  const std::shared_ptr<const Settings> settings = CurrentSettings();
  const values::Value all = store.CopyAll();
  static const values::Dictionary kEmpty;
  const values::Dictionary& stored = all.IsDictionary() ? *all.AsDictionary() : kEmpty;
  values::Dictionary changes;
  // Both pairs, each written under its store key and its live key. Example: a stored live
  // dictionary {limit 1000, status true, total 5} with download limit {65536, false} in memory
  // becomes {limit 65536, status false, total 5}.
  for (const auto& [pair, limit] : {std::pair{kDownloadBandwidthKeys, settings->downloadBandwidth},
                                    std::pair{kUploadBandwidthKeys, settings->uploadBandwidth}}) {
    for (std::string_view key : {pair.store.key, pair.liveKey}) {
      changes.insert_or_assign(std::string(key), MergeBandwidthDictionary(stored, key, limit));
    }
  }
  store.SetMultiple(changes);
}

}  // namespace util
