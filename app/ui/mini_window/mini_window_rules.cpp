/*
 * Pure rules behind the mini window: how its size grip snaps the width, which buttons a download
 * status enables, and the texts for the total rate and the display's time left.
 */
#include "app/ui/mini_window/mini_window_rules.h"

#include "app/queue/record/download_status.h"
#include "platform/values/text/format.h"

namespace ui {

double SnapMiniWindowWidth(double w, bool narrowAtStart) {
  // A narrow start widens only past 139 and a wide start collapses only at 279 or less; between
  // the collapse point and the full width the result is pushed up to kMiniFullWidth.
  const double collapseAt = narrowAtStart ? 139 : 279;
  if (w <= collapseAt) return kMiniCompactWidth;
  if (w < kMiniFullWidth) return kMiniFullWidth;
  return w;
}

MiniButtons MiniWindowButtonsFor(std::optional<std::int32_t> status) {
  if (!status) return {};
  // No status gives the default buttons; downloading sets only the middle flag, and every other
  // status sets the first and last.
  if (*status == queue::kStatusDownloading) return {false, true, false};
  return {true, false, true};
}

std::string MiniWindowRateText(double rate) {
  if (rate < 10) return values::Format("%.1f K", {rate});
  if (rate < 1000) return values::Format("%.0f K", {rate});
  // Rates are in K, so 1500 shows as "1.5 M" (1500/1024 ≈ 1.46) and 20000 as "20 M".
  if (rate < 10000) return values::Format("%.1f M", {rate / 1024});
  return values::Format("%.0f M", {rate / 1024});
}

std::optional<std::string> LCDTimeLeftText(float rate, std::int64_t size, std::int64_t done) {
  // A rate of 0.2 or less, a NaN rate or an unknown size gives no text. The rate is in K per
  // second: 3,072,000 bytes left at 100 gives 30 s, "-30s"; 307,200,000 gives 3000 s, "-50:00".
  if (!(rate > 0.2f) || size <= 0) return std::nullopt;
  const auto seconds =
      static_cast<long>(static_cast<double>(size - done) / (static_cast<double>(rate) * 1024));
  if (seconds < 60) return values::Format("-%lds", {seconds});
  if (seconds < 3600) return values::Format("-%ld:%.2ld", {seconds / 60, seconds % 60});
  return values::Format("-%ld:%.2ld:%.2ld", {seconds / 3600, (seconds % 3600) / 60, seconds % 60});
}

}  // namespace ui
