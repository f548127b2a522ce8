/*
 * Keeps the newest samples in fixed arrays and fits a least-squares line through them to give a
 * transfer rate.
 */
#include "app/engine/rate/rate_samples.h"

#include <algorithm>

namespace engine {

float EstimateTransferRate(const std::int64_t* totals, const double* times, int count) {
  if (count < 2) return 0;
  // Times relative to the oldest valid sample keep the sums small and exact enough.
  const double origin = times[count - 1];
  double sumT = 0, sumB = 0, sumTT = 0, sumTB = 0;
  for (int i = 0; i < count; ++i) {
    const double t = times[i] - origin;
    const double b = static_cast<double>(totals[i]);
    sumT += t;
    sumB += b;
    sumTT += t * t;
    sumTB += t * b;
  }
  const double n = count;
  const double denominator = n * sumTT - sumT * sumT;
  // The denominator is zero when every sample has the same time, since no slope can be fitted.
  if (denominator <= 0) return 0;
  const double slope = (n * sumTB - sumT * sumB) / denominator;
  if (slope < 0) return 0;
  // For example, 0 bytes at t=0 and 2048 bytes at t=2 give a slope of 1024 bytes/s, returned as
  // 1.0.
  return static_cast<float>(slope / 1024.0);
}

// Capacities out of range are clamped: 0 becomes 1 and 50 becomes 30.
RateSampleWindow::RateSampleWindow(int capacity) : capacity_(std::clamp(capacity, 1, kRateSampleCount)) {}

void RateSampleWindow::Add(std::int64_t totalBytes, double time) {
  // Shifts each held sample one slot older so index 0 is free for the newest; the sample at
  // capacity_-1 is overwritten.
  for (int i = capacity_ - 1; i > 0; --i) {
    totals_[static_cast<std::size_t>(i)] = totals_[static_cast<std::size_t>(i - 1)];
    times_[static_cast<std::size_t>(i)] = times_[static_cast<std::size_t>(i - 1)];
  }
  totals_[0] = totalBytes;
  times_[0] = time;
  count_ = std::min(count_ + 1, capacity_);
}

void RateSampleWindow::Restart(int keep) {
  // Only count_ shrinks, because the newest samples already sit at the front.
  count_ = std::clamp(keep, 0, count_);
}

float RateSampleWindow::Rate() const {
  return EstimateTransferRate(totals_.data(), times_.data(), count_);
}

}  // namespace engine
