#pragma once
// How long one small exchange with a server may take (a WebDAV listing, PROPFIND, MKCOL:
// a request and a reply that is read whole). Two bounds, both needed:
//  - silence: nothing heard from the server for kExchangeSilenceSeconds fails it;
//  - the whole exchange: kExchangeBaseSeconds plus the time its reply's size takes at
//    kSlowestReplyRate. The size is the one the reply announces, or what has come so far
//    when it announces none, so a large listing from a slow server still gets its time
//    while a reply that trickles (a byte every few seconds restarts the silence bound each
//    time) ends within about a minute.
// The announced size is the server's word, not a fact: it counts only up to the most the
// reader keeps of such a reply (its own size limit), and a reply that announces more than
// that is too large to be read at all - it fails at once, so that a server announcing a
// gigabyte it sends a byte at a time cannot hold the exchange for days.

#include <cstdint>
#include <optional>

#include "platform/net/http/http_message.h"

namespace engine {

inline constexpr double kExchangeSilenceSeconds = 60;
inline constexpr double kExchangeBaseSeconds = 60;
inline constexpr double kSlowestReplyRate = 2048;  // bytes per second

// The seconds the whole exchange may take for a reply of `replyBytes`, scaled.
double ExchangeSecondsAllowed(std::int64_t replyBytes);
// What a reply's head announces of its body (Content-Length); nothing when it announces
// no readable size.
std::optional<std::int64_t> AnnouncedReplySize(const net::HttpResponseHead& head);
// Whether the head announces a body larger than `limit` bytes.
bool AnnouncedReplyTooLarge(const net::HttpResponseHead& head, std::int64_t limit);
// The size the whole-exchange bound is worked out from: the announced size (when `head`
// is there) or the bytes received, whichever is larger, never more than `limit`.
std::int64_t BoundedReplySize(const net::HttpResponseHead* head, std::int64_t received, std::int64_t limit);

// The silence bound, scaled.
double ExchangeSilenceSeconds();

// Tests shorten both bounds (1 is the real time).
void SetExchangeTimeScale(double scale);

}  // namespace engine
