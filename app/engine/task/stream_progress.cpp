#include "app/engine/task/stream_progress.h"

#include <algorithm>

namespace engine {

float RateStatistics::AddSample(std::int64_t totalBytes, double now) {
  for (int i = kRateSampleCount - 1; i > 0; --i) estimates_[i] = estimates_[i - 1];
  samples_.Add(totalBytes, now);
  if (samples_.count() >= 2 && totalBytes < samples_.total(1)) samples_.Restart(1);
  estimates_[0] = samples_.Rate();
  const int averaged = std::min(samples_.count(), kRateEstimatesAveraged);
  double sum = 0;
  for (int i = 0; i < averaged; ++i) sum += estimates_[i];
  return averaged > 0 ? static_cast<float>(sum / averaged) : 0.0f;
}

std::int32_t LimitStreamsForFileSize(std::int32_t wanted, std::int64_t size) {
  // Below each limit (in KiB) a file is worth at most the paired count: splitting a small
  // file costs more in handshakes than it gains.
  struct Step {
    std::int64_t belowKiB;
    std::int32_t atMost;
  };
  static constexpr Step kSteps[] = {{500, 1},    {2000, 2},   {6000, 3},   {10000, 4}, {20000, 5},
                                    {100000, 6}, {150000, 7}, {200000, 8}, {300000, 9}};
  std::int32_t limit = 10;
  for (const Step& step : kSteps) {
    if (size < step.belowKiB * 1024) {
      limit = step.atMost;
      break;
    }
  }
  return std::min(wanted, limit);
}

}  // namespace engine
