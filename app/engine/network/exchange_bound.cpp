/*
 * Turns the reply size and the silence bound into seconds, reading the announced size from a reply
 * head's Content-Length. One process-wide scale, read atomically, multiplies both bounds.
 */
#include "app/engine/network/exchange_bound.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace engine {

namespace {

std::atomic<double> gScale{1.0};

}  // namespace

double ExchangeSecondsAllowed(std::int64_t replyBytes) {
  // Negative sizes count as 0. For example, 204800 bytes at scale 1 gives 60 + 204800 / 2048 = 160
  // seconds.
  const double bytes = static_cast<double>(std::max<std::int64_t>(replyBytes, 0));
  return (kExchangeBaseSeconds + bytes / kSlowestReplyRate) * gScale.load();
}

std::optional<std::int64_t> AnnouncedReplySize(const net::HttpResponseHead& head) {
  const auto length = head.Header("Content-Length");
  if (!length) return std::nullopt;
  const std::string& text = *length;
  // Leading spaces and tabs are skipped, so a header holding only those gives no size.
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + at, end, value);
  // A number too long for int64 counts as the largest size, so AnnouncedReplyTooLarge holds for
  // any smaller limit.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
  // from_chars accepts a leading minus, so negative values are refused here, as is text that does
  // not start with a digit.
  if (error != std::errc() || stop == text.data() + at || value < 0) return std::nullopt;
  return value;
}

bool AnnouncedReplyTooLarge(const net::HttpResponseHead& head, std::int64_t limit) {
  const auto announced = AnnouncedReplySize(head);
  return announced && *announced > limit;
}

std::int64_t BoundedReplySize(const net::HttpResponseHead* head, std::int64_t received, std::int64_t limit) {
  std::int64_t size = std::max<std::int64_t>(received, 0);
  if (head != nullptr) {
    if (const auto announced = AnnouncedReplySize(*head)) size = std::max(size, *announced);
  }
  // For example, 5000 received, 100000 announced and a limit of 65536 gives 65536.
  return std::min(size, limit);
}

double ExchangeSilenceSeconds() {
  return kExchangeSilenceSeconds * gScale.load();
}

void SetExchangeTimeScale(double scale) {
  // Zero, negative and NaN scales all fall back to 1.
  gScale = scale > 0 ? scale : 1.0;
}

}  // namespace engine
