#include "app/engine/limits/limit_settings.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "app/engine/limits/bandwidth_limiter.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/bandwidth_settings.h"
#include "platform/runtime/loop/clock.h"

namespace engine {
namespace {

std::atomic<runtime::QueueId> gDownloadLimiter{0};
std::atomic<runtime::QueueId> gUploadLimiter{0};
std::atomic<bool> gStatisticsWanted{false};
std::atomic<runtime::QueueId> gStatisticsQueue{0};
// The rate each limiter was last told (-1: none yet), so that a change of the on/off state
// alone does not tell it again.
std::atomic<std::int64_t> gDownloadToldRate{-1};
std::atomic<std::int64_t> gUploadToldRate{-1};
// Set and read under its own lock: a shared_ptr is not atomic here.
std::mutex gStatisticsWakeLock;
std::shared_ptr<runtime::Source> gStatisticsWake;

std::atomic<runtime::QueueId>& Limiter(TransferDirection direction) {
  return direction == TransferDirection::kDownload ? gDownloadLimiter : gUploadLimiter;
}

std::atomic<std::int64_t>& ToldRate(TransferDirection direction) {
  return direction == TransferDirection::kDownload ? gDownloadToldRate : gUploadToldRate;
}

util::BandwidthLimit& LimitOf(util::Settings& s, TransferDirection direction) {
  return direction == TransferDirection::kDownload ? s.downloadBandwidth : s.uploadBandwidth;
}

util::BandwidthLimit CurrentLimit(TransferDirection direction) {
  const std::shared_ptr<const util::Settings> s = util::CurrentSettings();
  return direction == TransferDirection::kDownload ? s->downloadBandwidth : s->uploadBandwidth;
}

void SetBandwidthLimit(TransferDirection direction, bool notifyLimiter, std::int32_t bytesPerSecond) {
  if (notifyLimiter) {
    if (const runtime::QueueId limiter = LimiterQueue(direction)) {
      runtime::NotifyQueue(limiter, static_cast<runtime::Word>(std::max<std::int32_t>(bytesPerSecond, 0)), 0,
                           static_cast<runtime::Word>(LimiterMessage::kSetRate));
      ToldRate(direction).store(bytesPerSecond);
    }
  }
  util::ChangeSettings([&](util::Settings& s) { LimitOf(s, direction).limit = bytesPerSecond; });
  const util::BandwidthLimit limit = CurrentLimit(direction);
  const util::BandwidthKeyPair& pair =
      direction == TransferDirection::kDownload ? util::kDownloadBandwidthKeys : util::kUploadBandwidthKeys;
  util::WriteLiveBandwidthLimit(pair, limit);
}

}  // namespace

bool IsBandwidthLimitOn(TransferDirection direction) {
  return CurrentLimit(direction).status;
}

void SetBandwidthLimitOn(TransferDirection direction, bool on) {
  util::ChangeSettings([&](util::Settings& s) { LimitOf(s, direction).status = on; });
}

std::int32_t BandwidthLimitBytesPerSecond(TransferDirection direction) {
  return CurrentLimit(direction).limit;
}

runtime::QueueId LimiterQueue(TransferDirection direction) {
  return Limiter(direction).load();
}
void SetLimiterQueue(TransferDirection direction, runtime::QueueId queue) {
  Limiter(direction).store(queue);
  ToldRate(direction).store(-1);
}

bool StatisticsWanted() {
  return gStatisticsWanted.load();
}
void SetStatisticsWanted(bool wanted) {
  // A sleeping limiter stays asleep: the reader counts the seconds it did not report as
  // quiet ones, so nothing has to wake for them.
  gStatisticsWanted.store(wanted);
}
runtime::QueueId StatisticsQueue() {
  return gStatisticsQueue.load();
}
void SetStatisticsQueue(runtime::QueueId queue, std::shared_ptr<runtime::Source> wake) {
  const std::lock_guard lock(gStatisticsWakeLock);
  gStatisticsQueue.store(queue);
  gStatisticsWake = std::move(wake);
}

void PostStatistics(runtime::QueueId limiter, std::int64_t moved) {
  const runtime::QueueId stats = StatisticsQueue();
  if (stats == 0) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(runtime::UpTime()).count();
  runtime::NotifyQueue(stats, static_cast<runtime::Word>(std::max<std::int64_t>(moved, 0)), limiter,
                       static_cast<runtime::Word>(now));
  std::shared_ptr<runtime::Source> wake;
  {
    const std::lock_guard lock(gStatisticsWakeLock);
    wake = gStatisticsWake;
  }
  if (wake) wake->Signal();
}

void SetDownloadBandwidthLimit(bool notifyLimiter, std::int32_t bytesPerSecond) {
  SetBandwidthLimit(TransferDirection::kDownload, notifyLimiter, bytesPerSecond);
}

void SetUploadBandwidthLimit(bool notifyLimiter, std::int32_t bytesPerSecond) {
  SetBandwidthLimit(TransferDirection::kUpload, notifyLimiter, bytesPerSecond);
}

void ChangeBandwidthLimit(TransferDirection direction, util::BandwidthLimit limit) {
  util::ChangeSettingsAndAnnounce(
      [&] { util::ChangeSettings([&](util::Settings& s) { LimitOf(s, direction) = limit; }); });
}

util::SettingsFollower gBandwidthLimitsFollower{"engine::FollowBandwidthLimits"};

void FollowBandwidthLimits() {
  gBandwidthLimitsFollower.Follow([](const util::ChangedSettingKeys& changed) {
    for (const TransferDirection direction : {TransferDirection::kDownload, TransferDirection::kUpload}) {
      const bool download = direction == TransferDirection::kDownload;
      const util::BandwidthKeyPair& pair =
          download ? util::kDownloadBandwidthKeys : util::kUploadBandwidthKeys;
      if (!changed.contains(pair.store.key)) continue;
      const std::int32_t rate = BandwidthLimitBytesPerSecond(direction);
      const bool tell = ToldRate(direction).load() != rate;
      if (download)
        SetDownloadBandwidthLimit(tell, rate);
      else
        SetUploadBandwidthLimit(tell, rate);
    }
  });
}

}  // namespace engine
