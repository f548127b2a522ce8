/*
 * Maps the preference "updateTag" to a check interval, stores that interval and hands it to the
 * installed updater. Once FollowUpdateCheckInterval has run, this happens again on every change of
 * that preference.
 */
#include "app/util/desktop/update_bridges.h"

#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/updater.h"
#include "platform/values/value.h"

namespace util {

double UpdateCheckInterval(std::int32_t updateTag) {
  // The interval is in seconds: tag 2 gives 7 × 86400 = 604800 (a week), tag 3 gives 10000 × 86400
  // = 864000000, and any other tag gives one day.
  switch (updateTag) {
    case 2:
      return 604800.0;
    case 3:
      return 864000000.0;
    default:
      return 86400.0;
  }
}

bool HasUpdater() {
  return !desktop::UpdaterSlot::IsDefault();
}

void CheckForUpdates() {
  desktop::UpdaterSlot::Get().CheckForUpdates();
}

void SetUpdateCheckInterval(double seconds) {
  WriteSetting(kUpdateCheckIntervalKey, values::Value(values::Number::Float32(static_cast<float>(seconds))));
  desktop::UpdaterSlot::Get().ScheduleChecks(seconds);
}

SettingsFollower gUpdateCheckIntervalFollower{"util::FollowUpdateCheckInterval"};

void FollowUpdateCheckInterval() {
  gUpdateCheckIntervalFollower.Follow([](const ChangedSettingKeys& changed) {
    if (changed.contains(kUpdateTagKey.name))
      SetUpdateCheckInterval(UpdateCheckInterval(static_cast<std::int32_t>(ReadSetting(kUpdateTagKey))));
  });
}

}  // namespace util
