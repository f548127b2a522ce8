#include "app/util/settings/live/preferences_window_settings.h"

#include <cstdint>
#include <optional>

#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/plugin_file_types.h"
#include "platform/prefs/preference_store.h"
#include "platform/values/value.h"

namespace util {
namespace {
constexpr const char kAdvertiseKey[] = "advertise rendezvous";
constexpr const char kLastPaneKey[] = "last pref pane";
constexpr const char kSystemPlugKey[] = "systemplug";
constexpr const char kLastEnabledExtensionsKey[] = "last enabled extensions";
}  // namespace

bool AdvertiseSharingServices() {
  return PrefBoolForKey(kAdvertiseKey);
}

void SetAdvertiseSharingServices(bool advertise) {
  SetPreferenceValue(kAdvertiseKey, values::Value(advertise));
}

int LastPreferencesPane() {
  const std::optional<std::int64_t> stored = SettingsPreferences().GetInteger(kLastPaneKey);
  return stored ? static_cast<int>(*stored) : -1;
}

void SetLastPreferencesPane(int pane) {
  SetPreferenceValue(kLastPaneKey, values::Value(pane));
}

void SetSystemPlugSetting(bool allUsers) {
  SettingsPreferences().Set(kSystemPlugKey, values::Value(allUsers), prefs::kApplicationDomain,
                            prefs::Scope::kCurrentHost);
  // The general synchronisation writes the any-host file only.
  SettingsPreferences().Synchronize(prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  // The store never saves it, so the settings in memory follow here, not at a save.
  ChangeSettings([allUsers](Settings& s) { s.systemPlug = allUsers; });
}

std::vector<std::string> LastEnabledExtensions() {
  std::vector<std::string> out;
  const std::optional<values::Value> stored =
      SettingsPreferences().CopyUserDefault(kLastEnabledExtensionsKey);
  if (!stored || !stored->IsArray()) return out;
  for (const values::Value& v : *stored->AsArray()) {
    if (v.IsString()) out.push_back(v.StringOr(""));
  }
  return out;
}

void SetLastEnabledExtensions(const std::vector<std::string>& extensions) {
  values::Array array;
  for (const std::string& e : extensions) array.push_back(values::Value(e));
  SetPreferenceValue(kLastEnabledExtensionsKey, values::Value(std::move(array)));
}

void StorePluginTypes(const values::Array& types) {
  WriteSetting(kPluginTypesKey, values::Value(types));
  SetPreferenceValue("pluginTypes base version", values::Value(static_cast<int>(kPluginTypesBaseVersion)));
}

}  // namespace util
