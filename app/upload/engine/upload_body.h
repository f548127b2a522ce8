#pragma once
// The body of an upload request, sent from the file by the families that speak HTTP to
// their receiver (WebDAV and the online disk, another copy of the program).
//
// The file is read into a buffer as the upload limiter grants bytes and written to the
// socket as far as it takes them; the bytes sent count towards the record's progress and
// rate. A few rounds per turn of the worker's loop: when the socket still takes bytes after
// them, the rest goes on in the next turn, so that a stop request (and everything else of
// the worker) is served in between.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/upload/engine/upload_record.h"
#include "platform/net/streams/byte_stream.h"

namespace upload {

// The bytes read from the file and not yet written: [at, end) of buffer.
struct UploadBodyBuffer {
  std::vector<std::uint8_t> buffer;
  std::size_t at = 0, end = 0;
};

// Reads the file at the offset into the span (a family may encipher what it read); the
// count read, 0 or less when nothing could be read.
using UploadBodyReader = std::function<std::ptrdiff_t(std::int64_t offset, std::span<std::uint8_t> into)>;

enum class UploadBodyProgress {
  kAllSent,     // the whole file has gone out
  kLater,       // the socket is full, or the rest goes on in the next turn
  kReadFailed,  // the upload has ended: the file could not be read (logged)
  kDropped,     // the socket failed: the family answers its error
};

// Writes what the socket takes of `pending` (a request head); false when the socket
// failed.
bool WriteUploadPending(net::ByteStream& socket, std::string& pending);

// Sends the body from resumeOffset + bytesSent on. `sendAgain` is called in a later turn
// of the loop when the rounds of this one are used up (not when the upload is quitting);
// it checks that its connection is still the one under way.
UploadBodyProgress SendUploadBody(UploadRecord& r, net::ByteStream& socket, UploadBodyBuffer& body,
                                  const UploadBodyReader& read, std::function<void()> sendAgain);

}  // namespace upload
