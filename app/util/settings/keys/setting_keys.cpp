/*
 * Implements the typed setting reads and writes over the application's preference store. Reads
 * through the user-defaults view fall back to registered defaults, while ReadStoredSetting maps
 * each type onto the store's own typed getter. Every write passes a Value to SetPreferenceValue,
 * with integers widened to 64-bit numbers.
 */
#include "app/util/settings/keys/setting_keys.h"

#include <utility>

#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/bandwidth_settings.h"
#include "platform/prefs/preference_store.h"
#include "platform/prefs/value_conversions.h"

namespace util {

bool ReadSetting(SettingKey<bool> key) {
  return PrefBoolForKey(key.name);
}

std::int32_t ReadSetting(SettingKey<std::int32_t> key) {
  return PrefIntegerForKey(key.name);
}

// An absent value or a non-string value both read as empty text, so a caller cannot tell them
// apart from a stored empty string.
std::string ReadSetting(SettingKey<std::string> key) {
  const std::optional<values::Value> v = SettingsPreferences().CopyUserDefault(key.name);
  const std::string* text = v ? v->AsString() : nullptr;
  return text != nullptr ? *text : std::string();
}

std::optional<values::Value> ReadSetting(SettingKey<values::Value> key) {
  return SettingsPreferences().CopyUserDefault(key.name);
}

std::optional<bool> ReadStoredSetting(SettingKey<bool> key) {
  return SettingsPreferences().GetBool(key.name);
}

std::optional<std::int64_t> ReadStoredSetting(SettingKey<std::int64_t> key) {
  return SettingsPreferences().GetInteger(key.name);
}

std::optional<std::string> ReadStoredSetting(SettingKey<std::string> key) {
  return SettingsPreferences().GetString(key.name);
}

std::optional<values::Bytes> ReadStoredSetting(SettingKey<values::Bytes> key) {
  return SettingsPreferences().GetData(key.name);
}

std::optional<values::Array> ReadStoredSetting(SettingKey<values::Array> key) {
  return SettingsPreferences().GetArray(key.name);
}

std::optional<values::Dictionary> ReadStoredSetting(SettingKey<values::Dictionary> key) {
  return SettingsPreferences().GetDictionary(key.name);
}

void WriteSetting(SettingKey<bool> key, bool value) {
  SetPreferenceValue(key.name, values::Value(value));
}

// Writes 1 or 0 as a number, not a Boolean Value.
void WriteSettingAsNumber(SettingKey<bool> key, bool value) {
  SetPreferenceValue(key.name, values::Value(value ? 1 : 0));
}

// Widens to int64 so that every integer key is stored in the same 64-bit form that
// ReadStoredSetting's int64 overload reads back.
void WriteSetting(SettingKey<std::int32_t> key, std::int32_t value) {
  WriteSetting(SettingKey<std::int64_t>{key.name}, std::int64_t{value});
}

void WriteSetting(SettingKey<std::int64_t> key, std::int64_t value) {
  SetPreferenceValue(key.name, values::Value(values::Number::Int64(value)));
}

void WriteSetting(SettingKey<std::string> key, const std::string& value) {
  SetPreferenceValue(key.name, values::Value(value));
}

void WriteSetting(SettingKey<values::Bytes> key, const values::Bytes& value) {
  SetPreferenceValue(key.name, values::Value(values::Data{value}));
}

void WriteSetting(SettingKey<values::Array> key, values::Array value) {
  SetPreferenceValue(key.name, values::Value(std::move(value)));
}

void WriteSetting(SettingKey<values::Dictionary> key, values::Dictionary value) {
  SetPreferenceValue(key.name, values::Value(std::move(value)));
}

void WriteSetting(SettingKey<values::Value> key, values::Value value) {
  SetPreferenceValue(key.name, value);
}

// Removal is expressed as writing an empty Value, as RemoveHostSetting does too.
void RemoveSettingNamed(std::string_view name) {
  SetPreferenceValue(name, values::Value());
}

void SynchronizeSettings() {
  SettingsPreferences().Synchronize();
}

// Copies the whole domain so the merge can keep the other entries under the live key. If the copy
// is not a dictionary, the merge starts from an empty one.
void WriteLiveBandwidthLimit(const BandwidthKeyPair& pair, const BandwidthLimit& limit) {
  const values::Value all = SettingsPreferences().CopyAll();
  // Static, so the conditional below yields a reference rather than a copy of the domain.
  static const values::Dictionary kEmpty;
  const values::Dictionary& domain = all.IsDictionary() ? *all.AsDictionary() : kEmpty;
  SetPreferenceValue(pair.liveKey, values::Value(MergeBandwidthDictionary(domain, pair.liveKey, limit)));
}

}  // namespace util
