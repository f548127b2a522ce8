#include "app/upload/engine/upload_exchange.h"

#include <algorithm>
#include <utility>

#include "app/engine/network/exchange_bound.h"
#include "app/upload/engine/upload_record.h"
#include "platform/net/streams/stream_error_reason.h"
#include "platform/values/text/format.h"

namespace upload {

namespace {

// Linux's EINVAL, stored unchanged (below 35): what connect() answers for a blackhole route.
constexpr int kInvalidArgument = 22;
constexpr int kPermissionDenied = 13;
constexpr int kNotPermitted = 1;
constexpr int kAddressNotAvailable = 49;

runtime::Nanoseconds Seconds(double seconds) {
  return std::chrono::duration_cast<runtime::Nanoseconds>(std::chrono::duration<double>(seconds));
}

void TimedOut(UploadRecord& r, const std::string& line) {
  UploadExchange& x = r.exchange;
  auto onTimeout = x.onTimeout;
  EndUploadExchange(r);
  if (r.quitting) return;
  if (onTimeout) return onTimeout(line);
  RetryAfterFailure(r, line, "\rRetrying in 10 seconds\r\r", LogStyle::kBold);
}

std::string SilenceLine(const UploadExchange& x, double seconds) {
  return x.what.empty()
             ? values::Format("\rThe server did not answer for %.0f seconds\r", {seconds})
             : values::Format("\rThe server did not answer for %.0f seconds (%@)\r", {seconds, x.what});
}

// Arms the silence bound for what is left of it since the server was last heard; worked out
// again when it runs out, so that hearing costs a clock reading, not a timer.
void ArmSilence(UploadRecord& r) {
  UploadExchange& x = r.exchange;
  if (x.silence) x.silence->Invalidate();
  const double seconds = engine::ExchangeSilenceSeconds();
  const auto deadline = x.lastHeard + Seconds(seconds);
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return TimedOut(r, SilenceLine(x, seconds));
  const std::uint64_t serial = x.serial;
  x.silence = runtime::Timer::Create(std::chrono::duration_cast<runtime::Nanoseconds>(deadline - now),
                                     runtime::Nanoseconds(0), [&r, serial](runtime::Timer&) {
                                       if (r.exchange.serial == serial && r.exchange.active) ArmSilence(r);
                                     });
  r.loop->AddTimer(x.silence);
}

// Arms the whole bound for what is left of the time the exchange's bytes allow, worked out
// again when it runs out (the reply may have announced more meanwhile).
void ArmWhole(UploadRecord& r) {
  UploadExchange& x = r.exchange;
  if (x.whole) x.whole->Invalidate();
  const double allowed = engine::ExchangeSecondsAllowed(x.bytes);
  const auto deadline = x.started + Seconds(allowed);
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) {
    // A server silent all that time is told as silent: the nearer reason of the two.
    const double silence = engine::ExchangeSilenceSeconds();
    if (now >= x.lastHeard + Seconds(silence)) return TimedOut(r, SilenceLine(x, silence));
    const std::string subject = x.subject.empty() ? std::string("The exchange with the server") : x.subject;
    return TimedOut(r, values::Format("\r%@ did not end within %.0f seconds\r", {subject, allowed}));
  }
  const std::uint64_t serial = x.serial;
  x.whole = runtime::Timer::Create(std::chrono::duration_cast<runtime::Nanoseconds>(deadline - now),
                                   runtime::Nanoseconds(0), [&r, serial](runtime::Timer&) {
                                     if (r.exchange.serial == serial && r.exchange.active) ArmWhole(r);
                                   });
  r.loop->AddTimer(x.whole);
}

}  // namespace

void BeginUploadExchange(UploadRecord& r, UploadExchangeStart start) {
  EndUploadExchange(r);
  UploadExchange& x = r.exchange;
  x.server = std::move(start.server);
  x.what = std::move(start.what);
  x.subject = std::move(start.subject);
  x.bytes = std::max<std::int64_t>(start.bytes, 0);
  x.onTimeout = std::move(start.onTimeout);
  x.reached = false;
  x.active = true;
  x.started = std::chrono::steady_clock::now();
  x.lastHeard = x.started;
  if (!r.loop) return;
  ArmSilence(r);
  ArmWhole(r);
}

void UploadExchangeReached(UploadRecord& r) {
  r.exchange.reached = true;
  UploadExchangeHeard(r);
}

void UploadExchangeHeard(UploadRecord& r) {
  r.exchange.lastHeard = std::chrono::steady_clock::now();
}

void UploadExchangeCounts(UploadRecord& r, std::int64_t bytes) {
  r.exchange.bytes = std::max(r.exchange.bytes, bytes);
}

void PauseUploadExchange(UploadRecord& r) {
  UploadExchange& x = r.exchange;
  ++x.serial;
  x.active = false;
  if (x.silence) x.silence->Invalidate();
  if (x.whole) x.whole->Invalidate();
}

void EndUploadExchange(UploadRecord& r) {
  PauseUploadExchange(r);
}

std::optional<std::string> UnreachedServerText(const UploadRecord& r, const net::StreamError& error) {
  const UploadExchange& x = r.exchange;
  if (x.reached || x.server.empty()) return std::nullopt;
  std::string host = x.server;
  if (error.domain == net::ErrorDomain::kNetDb) {
    // The name alone: the port plays no part in a lookup.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon)
      host.erase(colon);
    return values::Format("\rThe name %@ could not be looked up\r", {host});
  }
  if (error.domain != net::ErrorDomain::kPosix) return std::nullopt;
  switch (error.code) {
    case kInvalidArgument:
      // A blackhole route: the system's "Invalid argument" says nothing to a person.
      return values::Format("\r%@ could not be reached (No route to host)\r", {host});
    case net::posix_code::kConnectionRefused:
    case net::posix_code::kHostUnreachable:
    case net::posix_code::kNetworkUnreachable:
    case net::posix_code::kNetworkDown:
    case net::posix_code::kTimedOut:
    case kAddressNotAvailable:
    case kPermissionDenied:
    case kNotPermitted:
      return values::Format("\r%@ could not be reached (%@)\r", {host, net::StreamErrorReason(error)});
    default:
      return std::nullopt;
  }
}

}  // namespace upload
