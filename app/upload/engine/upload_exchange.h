#pragma once
// The bounds of every exchange an upload has with a server, kept in one place so that no
// request, reply, body or FTP command can hold an upload (and one of the upload places)
// for ever:
//  - silence: nothing heard from the server and nothing taken by it (a body it stops
//    reading is silence as much as a reply that does not come) for the silence bound of
//    exchange_bound.h;
//  - the whole exchange: the base time plus what its bytes (request body and reply) take
//    at the slowest rate allowed, as exchange_bound.h works it out.
// A bound that runs out gives the exchange up and retries it by the engine's one rule
// (ScheduleRetry), so a server that keeps going silent ends the upload as failed, the reason
// in its row and its log. A family begins each exchange here, reports what it hears, and the
// engine ends the exchange with the connection (UploadCloseStreams, EndUpload).
//
// The exchange also knows whether its connection was ever made, so that a failure before
// that is told as one: the server "could not be reached" or its name "could not be looked
// up", never a connection that dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/streams/stream_error.h"
#include "platform/runtime/loop/run_loop.h"

namespace upload {

struct UploadRecord;

struct UploadExchange {
  std::string server;   // "host:port" the connection goes to, for the words of a failure
  std::string subject;  // the whole-bound line's subject: "The server's reply to PROPFIND"
  std::string what;     // the request in a word or two, for the silence line: "PUT", "STOR"
  bool reached = false;
  bool active = false;
  std::int64_t bytes = 0;  // request body and reply bytes the whole bound allows time for
  std::chrono::steady_clock::time_point started, lastHeard;
  // Called instead of the engine's retry when a bound runs out, with the line that says which.
  std::function<void(const std::string& line)> onTimeout;
  std::shared_ptr<runtime::Timer> silence, whole;
  std::uint64_t serial = 0;  // a timer of an exchange that has ended does nothing
};

struct UploadExchangeStart {
  std::string server;
  std::string what;
  std::string subject;     // empty: "The exchange with the server"
  std::int64_t bytes = 0;  // what is known at the start: the request body's size
  std::function<void(const std::string& line)> onTimeout;
};

// Begins an exchange (ending the one before): both bounds run from now.
void BeginUploadExchange(UploadRecord& r, UploadExchangeStart start);
// The connection is up (the server was reached); also heard.
void UploadExchangeReached(UploadRecord& r);
// Something came from the server or was taken by it: the silence bound starts again.
void UploadExchangeHeard(UploadRecord& r);
// The exchange's bytes as now known (a reply's announced size): the whole bound allows for them.
void UploadExchangeCounts(UploadRecord& r, std::int64_t bytes);
// A person is asked (a file exists): no bound runs until the next exchange begins.
void PauseUploadExchange(UploadRecord& r);
// The exchange is over (its connection closed, the upload ending).
void EndUploadExchange(UploadRecord& r);

// The words for a connection that was never made, when `error` is such a failure of the
// exchange under way: "The name x.invalid could not be looked up", "10.0.0.1:80 could not be
// reached (No route to host)"; nothing otherwise.
std::optional<std::string> UnreachedServerText(const UploadRecord& r, const net::StreamError& error);

}  // namespace upload
