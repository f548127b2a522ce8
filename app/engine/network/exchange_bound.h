#pragma once
// How long one small exchange with a server may take (a WebDAV listing, PROPFIND, MKCOL:
// a request and a reply that is read whole). Two bounds, both needed:
//  - silence: nothing heard from the server for kExchangeSilenceSeconds fails it;
//  - the whole exchange: kExchangeBaseSeconds plus the time its reply's size takes at
//    kSlowestReplyRate. The size is the one the reply announces, or what has come so far
//    when it announces none, so a large listing from a slow server still gets its time
//    while a reply that trickles (a byte every few seconds restarts the silence bound each
//    time) ends within about a minute.

#include <cstdint>

namespace engine {

inline constexpr double kExchangeSilenceSeconds = 60;
inline constexpr double kExchangeBaseSeconds = 60;
inline constexpr double kSlowestReplyRate = 2048;  // bytes per second

// The seconds the whole exchange may take for a reply of `replyBytes`, scaled.
double ExchangeSecondsAllowed(std::int64_t replyBytes);
// The silence bound, scaled.
double ExchangeSilenceSeconds();

// Tests shorten both bounds (1 is the real time).
void SetExchangeTimeScale(double scale);

}  // namespace engine
