#pragma once
// The rate of a transfer from its progress: a window of the newest samples {total bytes
// done, time}, newest first, and the slope of the least-squares line through them. Each
// transfer that shows a rate (a download, an upload, a file another copy sends) takes a
// sample at its progress tick; the oldest falls out of a full window, so the rate follows
// the last seconds of the transfer, not its whole life.

#include <array>
#include <cstdint>

namespace engine {

// The most samples a window holds.
inline constexpr int kRateSampleCount = 30;

// Least-squares slope of bytes over time of the first `count` samples (newest first), in
// KB/s (1 KB = 1024 bytes); 0 with fewer than two samples or a negative slope.
float EstimateTransferRate(const std::int64_t* totals, const double* times, int count);

class RateSampleWindow {
 public:
  // A window of `capacity` samples (at most kRateSampleCount).
  explicit RateSampleWindow(int capacity = kRateSampleCount);
  // Takes a sample; the oldest falls out of a full window.
  void Add(std::int64_t totalBytes, double time);
  // Forgets every sample but the newest `keep`.
  void Restart(int keep = 0);
  int count() const { return count_; }
  std::int64_t total(int newest) const { return totals_[static_cast<std::size_t>(newest)]; }
  // The slope through the samples held (EstimateTransferRate).
  float Rate() const;

 private:
  int capacity_;
  std::array<std::int64_t, kRateSampleCount> totals_{};
  std::array<double, kRateSampleCount> times_{};
  int count_ = 0;
};

}  // namespace engine
