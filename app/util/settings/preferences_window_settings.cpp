#include "app/util/settings/preferences_window_settings.h"

#include <cstdint>
#include <optional>
#include "app/util/settings/settings_store.h"

#include "platform/values/value.h"

namespace util {
namespace {
constexpr const char kAdvertiseKey[] = "advertise rendezvous";
constexpr const char kLastPaneKey[] = "last pref pane";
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

}  // namespace util
