/*
 * Helpers shared by the HTTP upload families for writing a request head and streaming a file body.
 * WriteUploadPending drains what the socket takes of a head string. SendUploadBody alternates
 * between reading a limiter-granted chunk of the file into the buffer and writing it, for at most
 * four rounds per loop turn, and then queues one continuation. Progress counters on the record
 * advance only by what the socket accepted.
 */
#include "app/upload/engine/upload_body.h"

#include <algorithm>
#include <utility>

namespace upload {

namespace {

// Rounds of reading and writing per turn of the loop.
constexpr int kWriteRoundsPerTurn = 4;

}  // namespace

bool WriteUploadPending(net::ByteStream& socket, std::string& pending) {
  while (!pending.empty()) {
    const std::ptrdiff_t n = socket.Write(pending.data(), pending.size());
    // Would-block leaves the rest in pending for the caller's next writable event; a write of 0
    // counts as failure.
    if (n == net::kStreamWouldBlock) return true;
    if (n <= 0) return false;
    pending.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

UploadBodyProgress SendUploadBody(UploadRecord& r, net::ByteStream& socket, UploadBodyBuffer& body,
                                  const UploadBodyReader& read, std::function<void()> sendAgain) {
  // With nothing left to send the loop never runs and the result is kAllSent.
  for (int round = 0; r.resumeOffset + r.bytesSent < r.fileSize; ++round) {
    if (round == kWriteRoundsPerTurn) {
      // At most one continuation is queued at a time; the flag is cleared when it runs.
      if (!r.sendContinuationPending) {
        r.sendContinuationPending = true;
        r.loop->Perform([&r, sendAgain = std::move(sendAgain)] {
          r.sendContinuationPending = false;
          if (!r.quitting) sendAgain();
        });
      }
      return UploadBodyProgress::kLater;
    }
    if (body.at == body.end) {
      // At most one buffer, or the rest of the file: a 65536-byte buffer with 1000 bytes left asks
      // for 1000.
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(body.buffer.size()), r.fileSize - r.resumeOffset - r.bytesSent));
      const std::size_t grant = UploadThrottleRequest(r, want);
      const std::ptrdiff_t got =
          read(r.resumeOffset + r.bytesSent, std::span<std::uint8_t>(body.buffer.data(), grant));
      if (got <= 0) {
        // The whole grant is returned unused before the upload ends.
        UploadThrottleGiveBack(r, grant, 0);
        PostUploadLog(r, "\rThe file could not be read\r", LogStyle::kBold);
        EndUpload(r, kUploadEndFailed);
        return UploadBodyProgress::kReadFailed;
      }
      body.at = 0;
      body.end = static_cast<std::size_t>(got);
      // Tells the limiter how many of the granted bytes were actually read.
      UploadThrottleGiveBack(r, grant, body.end);
    }
    // A partial write leaves [at, end) non-empty, so the next round writes the remainder without
    // reading.
    const std::ptrdiff_t n = socket.Write(body.buffer.data() + body.at, body.end - body.at);
    if (n == net::kStreamWouldBlock) return UploadBodyProgress::kLater;
    if (n <= 0) return UploadBodyProgress::kDropped;
    // Taken by the server (once the socket's buffer is full, only as fast as it reads).
    UploadExchangeHeard(r);
    body.at += static_cast<std::size_t>(n);
    r.bytesSent += n;
    r.rateBytes += n;
  }
  return UploadBodyProgress::kAllSent;
}

}  // namespace upload
