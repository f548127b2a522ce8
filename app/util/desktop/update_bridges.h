#pragma once
// The menu's "check for updates" and the preferences' check interval, over the desktop's
// updater (platform/desktop/updater.h).

#include <cstdint>

#include "app/util/settings/store/settings_changes.h"

namespace util {

// The check interval in seconds that the preference "updateTag" chooses: 2 weekly, 3 so
// seldom (10000 days) that it is never, anything else daily.
double UpdateCheckInterval(std::int32_t updateTag);

// Asks the updater to check now.
void CheckForUpdates();
// Whether a build installed an updater of its own: the package manager's stand-in checks
// nothing, so without one "Check for Updates..." has nothing to do and is disabled.
bool HasUpdater();

// Stores the interval as "SUScheduledCheckInterval" (a float) in the user defaults, then
// has the updater check on that schedule.
void SetUpdateCheckInterval(double seconds);

// From now on every change of "updateTag" sets the interval it chooses. Start-up calls it;
// gUpdateCheckIntervalFollower holds its listener.
void FollowUpdateCheckInterval();
extern SettingsFollower gUpdateCheckIntervalFollower;

}  // namespace util
