/*
 * Puts the registered defaults into the application's preference store, then brings the browser
 * plug-in's file types up to date. registerDefaultPluginTypes first registers the default type
 * list, then passes the stored base version and list to UpdatePluginTypes and writes back only
 * what that update asks for.
 */
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/plugin_file_types.h"
#include "platform/prefs/preference_store.h"
#include "platform/prefs/value_conversions.h"

namespace util {

void RegisterDefaultSettings() {
  prefs::PreferenceStore& store = SettingsPreferences();
  for (const values::Dictionary& defaults : DefaultSettingsRegistrations()) store.RegisterDefaults(defaults);
}

void registerDefaultPluginTypes() {
  prefs::PreferenceStore& store = SettingsPreferences();
  store.RegisterDefaults({{"pluginTypes", defaultPluginTypes()}});

  // The base version is 0 when it is absent or not an integer.
  std::int64_t version = 0;
  if (const std::optional<values::Value> stored = store.CopyUserDefault("pluginTypes base version")) {
    version = prefs::IntegerFromValue(*stored).value_or(0);
  }
  const std::optional<values::Value> userTypes = store.CopyValue("pluginTypes");
  // A stored value that is missing or not an array reaches UpdatePluginTypes as nullptr.
  const PluginTypesUpdate update =
      UpdatePluginTypes(version, userTypes && userTypes->IsArray() ? userTypes->AsArray() : nullptr);

  values::Dictionary changes;
  if (update.storeBaseVersion)
    changes.emplace("pluginTypes base version", values::Number::Int32(kPluginTypesBaseVersion));
  if (update.pluginTypes) changes.emplace("pluginTypes", *update.pluginTypes);
  // Both changes go out in a single SetMultiple call, and nothing is written when the update
  // changes nothing.
  if (!changes.empty()) store.SetMultiple(changes);
}

}  // namespace util
