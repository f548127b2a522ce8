/*
 * Reads and writes settings kept per machine, falling back to the shared user-defaults view. Each
 * write is saved to disk at once and reports the key as changed only when the value a reader sees
 * actually differs.
 */
#include "app/util/settings/live/host_settings.h"

#include <utility>

#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/prefs/preference_store.h"

namespace util {

std::optional<values::Value> ReadHostSetting(SettingKey<values::Value> key) {
  if (auto stored =
          SettingsPreferences().CopyValue(key.name, prefs::kApplicationDomain, prefs::Scope::kCurrentHost))
    return stored;
  return ReadSetting(key);
}

void WriteHostSetting(SettingKey<values::Value> key, values::Value value) {
  prefs::PreferenceStore& store = SettingsPreferences();
  const std::optional<values::Value> before = ReadHostSetting(key);
  store.Set(key.name, std::move(value), prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  store.Synchronize(prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  // Compares the values as ReadHostSetting sees them, fallback included. Writing the shared value
  // to this machine, or removing a host value equal to it, records no change.
  if (ReadHostSetting(key) != before) RecordChangedSetting(key.name);
}

void RemoveHostSetting(SettingKey<values::Value> key) {
  WriteHostSetting(key, values::Value());
}

}  // namespace util
