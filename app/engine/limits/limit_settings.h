#pragma once
// The bandwidth limits in force while the program runs, read by the transfers on every
// read and write, and the writer that changes them.
//
// Per direction (downloads, uploads): whether the limit is on and its rate in bytes per
// second (the transports size socket buffers by it) are the settings store's values
// (`Settings::downloadBandwidth`, `uploadBandwidth`), read from its current snapshot and
// changed through it, so the limit in force and the limit saved at shut-down are one.
// The queue of each direction's limiter task, whether the rate history wants per-second
// samples and the queue those go to are run-time state here, in atomics.
//
// A limit changes in the settings, wherever it is changed (the preferences window, the
// bandwidth menus, the mini window): the window's OK stores it and tells the owners with
// the other changed settings, `ChangeBandwidthLimit` does both at once for the others. The
// follower of the changed limits (`FollowBandwidthLimits`) is what applies them, through
// `SetDownloadBandwidthLimit` and `SetUploadBandwidthLimit`: they tell the limiter when
// asked, record the rate in the settings, then store {"limit", "status"} in the
// direction's live preference dictionary ("Bandwidth Settings", "Upload Bandwidth
// Settings"), keeping the dictionary's other entries. The key and how it stays in step
// with the store's own key of the same limit ("Bandwidth settings") belong to the
// settings store (app/util/bandwidth_settings.h); the writer only uses them. A limiter is
// told a rate only when it differs from the one it was last told: switching the limit on
// or off leaves the limiter as it is.

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/values/bandwidth_settings.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/tasks/message_queue.h"

namespace engine {

enum class TransferDirection : std::uint8_t { kDownload, kUpload };

bool IsBandwidthLimitOn(TransferDirection direction);
// Main thread (the bandwidth menus' on and off commands): the preference follows with the
// next write of the limit or the settings.
void SetBandwidthLimitOn(TransferDirection direction, bool on);
std::int32_t BandwidthLimitBytesPerSecond(TransferDirection direction);

// The limiter of a direction (0 while none runs).
runtime::QueueId LimiterQueue(TransferDirection direction);
void SetLimiterQueue(TransferDirection direction, runtime::QueueId queue);

// Samples for the rate history: wanted while a rate graph is shown. A sample is the message
// (bytes moved, limiter queue, up-time in milliseconds when its second ended); a limiter
// sends none while it sleeps, so the reader counts the seconds between two samples as
// quiet ones. After each sample `wake` (when set) is signalled, so the reader sleeps
// until there is something to read.
bool StatisticsWanted();
void SetStatisticsWanted(bool wanted);
runtime::QueueId StatisticsQueue();
void SetStatisticsQueue(runtime::QueueId queue, std::shared_ptr<runtime::Source> wake = nullptr);
// A limiter's sample of `moved` bytes, to the statistics queue while one is set.
void PostStatistics(runtime::QueueId limiter, std::int64_t moved);

// Main thread. With `notifyLimiter`, first sends the rate to the direction's limiter; then
// records the rate and stores it with the current on/off state in the preferences.
void SetDownloadBandwidthLimit(bool notifyLimiter, std::int32_t bytesPerSecond);
void SetUploadBandwidthLimit(bool notifyLimiter, std::int32_t bytesPerSecond);

// Main thread: a new limit of a direction, changed in the settings and told to the owners
// at once, as the preferences window's OK tells its changes.
void ChangeBandwidthLimit(TransferDirection direction, util::BandwidthLimit limit);

// From now on each limiter and the live preference follow every change of their
// direction's limit. Start-up calls it; gBandwidthLimitsFollower holds its listener.
void FollowBandwidthLimits();
extern util::SettingsFollower gBandwidthLimitsFollower;

}  // namespace engine
