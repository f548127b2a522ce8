#include "app/engine/network/exchange_bound.h"

#include <algorithm>
#include <atomic>

namespace engine {

namespace {

std::atomic<double> gScale{1.0};

}  // namespace

double ExchangeSecondsAllowed(std::int64_t replyBytes) {
  const double bytes = static_cast<double>(std::max<std::int64_t>(replyBytes, 0));
  return (kExchangeBaseSeconds + bytes / kSlowestReplyRate) * gScale.load();
}

double ExchangeSilenceSeconds() {
  return kExchangeSilenceSeconds * gScale.load();
}

void SetExchangeTimeScale(double scale) {
  gScale = scale > 0 ? scale : 1.0;
}

}  // namespace engine
