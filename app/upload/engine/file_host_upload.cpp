/*
 * Sends a file to a file-hosting service in chunks over plain HTTP POSTs, asking the service's
 * text API between them. FileHostUploadStep first asks the API for an upload server number unless
 * one is remembered, then sends the first chunk, whose reply names the file by an id and kill
 * code; after that, each count of held bytes decides whether the upload goes on from that count,
 * starts the file afresh or stops. The record holds one current FileHostConnection: the head and
 * form fields are written from pending, the body is read from the file through the throttle, and
 * OnEvent gathers the reply and hands it to HandleAPIReply or HandleChunkReply, which move the
 * step on. The count history and byte totals kept in the record bound how much may be sent and how
 * often the service may answer short.
 */
#include "app/upload/engine/file_host_upload.h"

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

#include "app/upload/events/upload_event_codes.h"
#include "app/util/credentials/file_host_password.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/net/http/http_message.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/net/streams/tcp_stream.h"
#include "platform/values/base64.h"
#include "platform/values/text/decimal_digits.h"
#include "platform/values/text/format.h"
#include "platform/values/text/utf16.h"

namespace upload {

// One HTTP exchange on its own TCP stream, either an API question or one chunk POST. pending holds
// what is still to be written: the head, then the form fields, and later the footer. For a chunk,
// buffer holds up to kBodyBlock bytes read from file, and [bufferAt, bufferEnd) is the part still
// waiting for the socket. The record keeps the current connection in fileHostConnection, and
// OnEvent ignores events from any other.
struct FileHostConnection {
  std::unique_ptr<net::TcpStream> stream;
  bool chunk = false;   // a chunk POST, else an API question
  std::string pending;  // request head and form fields not yet written
  std::string footer;
  bool footerQueued = false;
  net::HttpHeadParser parser;
  bool headHandled = false;
  std::string body;
  std::int64_t expectedLength = -1;  // the reply's Content-Length, -1 when none
  // Descriptor of the file being sent, opened only for a chunk. The destructor closes it, so every
  // early return of SendChunkRequest after the open releases it.
  int file = -1;
  std::vector<std::uint8_t> buffer;
  std::size_t bufferAt = 0, bufferEnd = 0;
  // The chunk's body is chunkSize bytes of the file, starting at chunkOffset. lastChunk marks the
  // chunk that reaches the file's end.
  std::int64_t chunkSize = 0;
  bool lastChunk = false;
  std::int64_t chunkOffset = 0;
  bool stopHeld = false;  // a stop waits for this chunk's answer
  // What the whole-exchange bound allows time for, besides the reply (upload_exchange.h).
  std::int64_t requestBytes = 0;
  ~FileHostConnection() {
    if (file >= 0) ::close(file);
  }
};

namespace {

// The family's steps, mapped onto the shared step values: ask for a server, ask for the held count
// (where a retry also begins), and send a chunk.
constexpr std::int32_t kStepAskServer = kUploadStepAskServer;
constexpr std::int32_t kStepAskCount = kUploadStepConnect;
constexpr std::int32_t kStepChunk = kUploadStepSend;
// Seconds before a chunk refused with status 421 is tried again.
constexpr double kBusyRetry = 20;
// An API answer is a short number, so a reply longer than this ends the upload.
constexpr std::size_t kAPIReplyCapacity = 1024;
// A chunk's reply is a few lines of links; anything far longer is no reply of the service.
constexpr std::size_t kChunkReplyCapacity = 65536;
// Size of the read buffer. The file goes out in pieces of at most this many bytes, and the
// throttle grants each piece first.
constexpr std::size_t kBodyBlock = 65536;
// Writes per call of SendChunk; the rest is queued on the loop, so one fast socket does not hold
// the loop.
constexpr int kWriteRoundsPerTurn = 3;
// A paced chunk is sized to take about this many seconds at the measured rate.
constexpr double kChunkSeconds = 45;
// Starting the file afresh mends one chunk that reached the service late; a service that
// keeps holding more than it was sent is not mended by starting again.
constexpr int kMaxFreshStarts = 2;

// Splits "name:port" only when there is exactly one colon. With no colon or several, the whole
// text is the name and the port is 80. A port that does not read as a 16-bit number becomes 0,
// which Open refuses. Example: "host:8080" gives host and 8080, while "host:x" gives port 0.
void SplitHostPort(const std::string& host, std::string& name, int& port) {
  const auto colon = host.rfind(':');
  if (colon != std::string::npos && host.find(':') == colon) {
    name = host.substr(0, colon);
    std::string_view digits = std::string_view(host).substr(colon + 1);
    port = values::TakeDecimal<std::uint16_t>(digits).value_or(0);
  } else {
    name = host;
    port = 80;
  }
}

// Returns the stored setting, or the fallback when the setting is missing or empty.
std::string Setting(util::SettingKey<std::string> key, const char* fallback) {
  auto value = util::ReadStoredSetting(key);
  return value && !value->empty() ? *value : std::string(fallback);
}

// Returns the attribute's string, or an empty string when the attribute is missing or is not a
// string.
std::string Attribute(const values::Dictionary& attributes, const char* key) {
  auto found = attributes.find(key);
  if (found == attributes.end() || !found->second.AsString()) return {};
  return *found->second.AsString();
}

// A stop held for a chunk's answer: whatever comes now ends the worker, with no retry and
// no next step.
bool EndIfStopped(UploadRecord& r) {
  if (!r.cancelled) return false;
  EndUpload(r, r.step);
  return true;
}

void Fail(UploadRecord& r, const std::string& line) {
  FailUpload(r, line);
}

// What the service holds can never become the file (more than was sent for it: a stopped
// chunk that reached it late): its name for that file is dropped, and the file goes up
// again from its start as a new one. False when that was done too often already: the
// upload has ended.
bool ForgetServiceFile(UploadRecord& r) {
  // The count is raised before the test, so the first two calls start the file again and the third
  // ends the upload.
  if (++r.fileHostFreshStarts > kMaxFreshStarts) {
    Fail(r, values::Format("\rThe service held more of the file than was sent to it %d times in a row; the "
                           "upload was stopped\r",
                           {r.fileHostFreshStarts}));
    return false;
  }
  PostUploadLog(
      r, "\rThe service holds more of the file than was sent; the file is sent again from its start\r");
  // Dropping the file's name makes the next chunk go without fileid, so the service names a new
  // file.
  for (const char* key : {"fileid", "killcode", "downloadurl", "killurl"}) r.info.customAttributes.erase(key);
  PostUploadAttributes(r);
  r.resumeOffset = 0;
  // The count history belonged to the dropped file, so the new file is judged from no counts.
  r.fileHostCounts = {};
  return true;
}

// The size of the file to send; -1 when it cannot be had.
std::int64_t LocalFileSize(const UploadRecord& r) {
  struct stat st {};
  // Only a regular file counts. A directory or a missing path gives -1, and callers then skip
  // their beyond-the-file check.
  if (::stat(r.info.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

long long AsLong(std::int64_t n) {
  return static_cast<long long>(n);
}

// Counts as a log line names them: "5", "5 and 6", "5, 6 and 7".
std::string CountList(const std::vector<std::int64_t>& counts) {
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) out += i + 1 == counts.size() ? " and " : ", ";
    out += std::to_string(counts[i]);
  }
  return out;
}

void FailCountBeyondFile(UploadRecord& r, std::int64_t count, std::int64_t size) {
  Fail(r,
       values::Format("\rThe service answered that it holds %lld bytes of a file of %lld bytes; the upload "
                      "was stopped\r",
                      {AsLong(count), AsLong(size)}));
}

void FailShortCounts(UploadRecord& r) {
  const std::vector<std::int64_t>& counts = r.fileHostCounts.shortCounts;
  // If no neighbouring pair of counts differs, the service's count stood still; otherwise it grew,
  // but too little each time. Example: {500, 500, 500} takes the first line, and {500, 700, 800}
  // takes the second.
  if (std::adjacent_find(counts.begin(), counts.end(), std::not_equal_to<>()) == counts.end()) {
    Fail(r,
         values::Format("\rThe service answered that it holds %lld bytes of the file after each of the last "
                        "%d chunks sent to it; as its count does not grow, the upload was stopped\r",
                        {AsLong(counts.front()), static_cast<int>(counts.size())}));
    return;
  }
  Fail(r, values::Format("\rThe service answered that it holds %@ bytes of the file after %d of the chunks "
                         "sent to it, each time less than half the chunk more than before; as its count "
                         "does not grow with what it is sent, the upload was stopped\r",
                         {CountList(counts), static_cast<int>(counts.size())}));
}

// A count the API gave when no chunk was just sent (after a retry or a restart): the
// service's word on what it holds now, beyond the file never true. False when the upload
// has ended.
bool TakeCount(UploadRecord& r, std::int64_t count) {
  // An unknown local size (-1) skips the check.
  if (const std::int64_t size = LocalFileSize(r); size >= 0 && count > size) {
    FailCountBeyondFile(r, count, size);
    return false;
  }
  // highest is set to this count rather than raised, so the next chunk is judged against what the
  // service says it holds now.
  r.fileHostCounts.highest = count;
  r.fileHostCounts.last = count;
  r.resumeOffset = count;
  return true;
}

// The count after the chunk [offset, offset + size) was sent whole: the upload goes on
// from it, begins the file afresh, or ends with a line that says what the service
// answered. False when the upload has ended.
bool TakeChunkCount(UploadRecord& r, std::int64_t count, std::int64_t offset, std::int64_t size) {
  if (const std::int64_t fileSize = LocalFileSize(r); fileSize >= 0 && count > fileSize) {
    FailCountBeyondFile(r, count, fileSize);
    return false;
  }
  // JudgeFileHostChunkCount adds to shortCounts and raises highest. before keeps the history from
  // ahead of that, so the failure lines quote what was known before this count.
  const FileHostCountHistory before = r.fileHostCounts;
  r.fileHostCounts.last = count;
  // Whether the service took the whole chunk or only part of it, the next chunk starts at the
  // count it gave.
  switch (JudgeFileHostChunkCount(r.fileHostCounts, count, offset, size)) {
    case FileHostCountVerdict::kGrew:
    case FileHostCountVerdict::kShort:
      r.resumeOffset = count;
      return true;
    case FileHostCountVerdict::kTooOftenShort:
      FailShortCounts(r);
      return false;
    case FileHostCountVerdict::kWentBack:
      Fail(r,
           values::Format("\rThe service answered that it holds %lld bytes of the file once it was sent the "
                          "file up to byte %lld, after it had answered %lld bytes; as its count goes back, "
                          "the upload was stopped\r",
                          {AsLong(count), AsLong(offset + size), AsLong(before.highest.value_or(0))}));
      return false;
    case FileHostCountVerdict::kBeyondSent:
      // A count beyond what was sent, after earlier short counts, is not the late-chunk case that
      // a fresh start mends, so the upload ends instead.
      if (!before.shortCounts.empty()) {
        Fail(r, values::Format("\rThe service answered that it holds %lld bytes of the file once it was sent "
                               "the file up to byte %lld, after it had answered %@ bytes after earlier "
                               "chunks; as its counts do not follow what it is sent, the upload was "
                               "stopped\r",
                               {AsLong(count), AsLong(offset + size), CountList(before.shortCounts)}));
        return false;
      }
      return ForgetServiceFile(r);
  }
  return false;
}

// The chunk from resumeOffset, unless a stop waited for the last answer.
void NextChunk(UploadRecord& r) {
  // bytesSent counts only the current chunk, so it starts at 0 for the next one.
  r.bytesSent = 0;
  if (EndIfStopped(r)) return;
  r.step = kStepChunk;
  if (UploadStep(r) == kStepCannotStart) EndUpload(r, kUploadEndFailed);
}

// A dropped connection is retried or failed by the shared rule, unless a held stop was waiting for
// this answer.
void Dropped(UploadRecord& r, const net::StreamError& error, const char* retryLine) {
  if (EndIfStopped(r)) return;
  RetryOrFailOnError(r, error, retryLine);
}

void StepAgain(UploadRecord& r) {
  // The finished exchange's stream is closed before the next step opens its own.
  UploadCloseStreams(r);
  if (UploadStep(r) == kStepCannotStart) EndUpload(r, kUploadEndFailed);
}

// Returns the first capture group of the first match. The pattern is extended and case-blind; ^
// and $ match at line breaks, and . does not cross one. The result is empty when the pattern does
// not compile or does not match.
std::string FirstGroup(const std::string& text, const char* pattern) {
  regex_t re;
  if (::regcomp(&re, pattern, REG_EXTENDED | REG_ICASE | REG_NEWLINE) != 0) return {};
  regmatch_t m[2];
  std::string out;
  if (::regexec(&re, text.c_str(), 2, m, 0) == 0 && m[1].rm_so >= 0)
    out =
        text.substr(static_cast<std::size_t>(m[1].rm_so), static_cast<std::size_t>(m[1].rm_eo - m[1].rm_so));
  ::regfree(&re);
  return out;
}

// Whether the pattern matches anywhere in text, using FirstGroup's flags.
bool Matches(const std::string& text, const char* pattern) {
  regex_t re;
  if (::regcomp(&re, pattern, REG_EXTENDED | REG_ICASE | REG_NEWLINE | REG_NOSUB) != 0) return false;
  const bool found = ::regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  ::regfree(&re);
  return found;
}

// The body is logged whole, then read as one number. At the server step it is the upload server's
// number; at the count step it is how many bytes of the named file the service holds.
void HandleAPIReply(UploadRecord& r, const std::string& body) {
  PostUploadLog(r, body);
  const auto number = ParseFileHostAPIBody(body);
  if (!number) {
    PostUploadLog(r, "\rbad response body");
    return EndUpload(r, kUploadEndFailed);
  }
  if (r.step == kStepAskServer) {
    // The number fills the server pattern's "%d". The server is also posted as the ulServer
    // attribute, so a retry or restart reuses it instead of asking again.
    r.info.host = FileHostUploadServer(
        Setting(util::kFileHostUploadServerPatternKey, kFileHostDefaultUploadServerPattern), *number);
    PostUploadCustomAttributes(r, "ulServer", values::Value(r.info.host));
    r.step = kStepAskCount;
  } else {
    // This is set only after a first chunk. The count then answers for that chunk and is judged by
    // TakeChunkCount; after a retry or restart, TakeCount takes it as the service's word.
    const auto chunk = r.fileHostCountDueFor;
    r.fileHostCountDueFor.reset();
    if (chunk ? !TakeChunkCount(r, *number, chunk->first, chunk->second) : !TakeCount(r, *number)) return;
    r.step = kStepChunk;
  }
  StepAgain(r);
}

// How a chunk reply is read depends on which chunk it answers. The first chunk's reply names the
// file, a last chunk's reply must say COMPLETE, and any other must give a CHUNK count.
void HandleChunkReply(UploadRecord& r, FileHostConnection& c) {
  PostUploadLog(r, "\rgot full response\r");
  PostUploadLog(r, c.body, LogStyle::kFixedPitch);
  // The values used below are copied out before the streams close.
  const std::string text = c.body;
  const std::int64_t chunkOffset = c.chunkOffset;
  const bool first = chunkOffset == 0;
  const bool last = c.lastChunk;
  UploadCloseStreams(r);
  if (!values::IsValidUtf8(text)) {
    PostUploadLog(r, "\rInvalid utf8 sequence in response");
    return EndUpload(r, kUploadEndFailed);
  }
  const FileHostReply reply = ParseFileHostReply(text);
  // Only the reply to a chunk from offset 0 carries the file's id, kill code and links.
  if (first) {
    values::Dictionary& attributes = r.info.customAttributes;
    if (!reply.killURL.empty()) attributes["killurl"] = values::Value(reply.killURL);
    if (!reply.downloadURL.empty()) attributes["downloadurl"] = values::Value(reply.downloadURL);
    const bool named = !reply.fileID.empty() && !reply.killCode.empty();
    if (named) {
      attributes["fileid"] = values::Value(reply.fileID);
      attributes["killcode"] = values::Value(reply.killCode);
    }
    // One posting, kept in one journal entry: the next request waits for it.
    PostUploadAttributes(r);
    if (!named) {
      PostUploadLog(r, "\rResponse did not contain fileid & killcode");
      return EndUpload(r, kUploadEndFailed);
    }
    // A file that went up whole in its first chunk is complete: asking the service for
    // the count of a finished file would only fail it.
    if (last) {
      r.bytesSent = c.chunkSize;
      return EndUpload(r, kUploadEndFinished);
    }
    // A held stop ends the upload here, after the file's name was kept, instead of asking for the
    // count.
    if (EndIfStopped(r)) return;
    // The first chunk's reply gives no count, so the API is asked. HandleAPIReply judges its
    // answer against [chunkOffset, chunkOffset + chunkSize).
    r.fileHostCountDueFor = std::make_pair(chunkOffset, c.chunkSize);
    r.step = kStepAskCount;
    if (UploadStep(r) == kStepCannotStart) EndUpload(r, kUploadEndFailed);
    return;
  }
  if (last) {
    if (!reply.complete) {
      PostUploadLog(r, "\rUnexpected response; was expecting complete.");
      return EndUpload(r, kUploadEndFailed);
    }
    // A COMPLETE line without a readable count is taken as done. With a count, it must equal the
    // local size; for example, COMPLETE,1000 for a file of 1000 bytes.
    if (!reply.completeCount || *reply.completeCount == r.fileSize) return EndUpload(r, kUploadEndFinished);
    // A completed file shorter than the file lacks bytes the service was sent and says it
    // kept: sending it again could not make that answer true.
    if (*reply.completeCount < r.fileSize) {
      return Fail(r, values::Format("\rThe service answered that the file is complete with %lld bytes of a "
                                    "file of %lld bytes; the upload was stopped\r",
                                    {AsLong(*reply.completeCount), AsLong(r.fileSize)}));
    }
    // A completed file longer than the file holds bytes that were not sent for it (a late
    // chunk kept twice): the file is begun afresh, a bounded number of times.
    if (!ForgetServiceFile(r)) return;
    // ForgetServiceFile set resumeOffset to 0, so the next chunk begins the file anew.
    return NextChunk(r);
  }
  if (!reply.chunkCount) {
    PostUploadLog(r, "\rUnexpected response");
    return EndUpload(r, kUploadEndFailed);
  }
  // When the upload goes on, TakeChunkCount has set resumeOffset to the count, and the next chunk
  // starts there.
  if (!TakeChunkCount(r, *reply.chunkCount, chunkOffset, c.chunkSize)) return;
  NextChunk(r);
}

// Writes what waits of the request head and fields (and the footer once queued); false when
// the connection failed.
bool FlushPending(UploadRecord& r, FileHostConnection& c) {
  // A full socket (would-block) also returns false; the rest stays in pending for the next
  // can-accept event. Only a write error or a closed connection goes to Dropped.
  while (!c.pending.empty()) {
    const std::ptrdiff_t n = c.stream->Write(c.pending.data(), c.pending.size());
    if (n == net::kStreamWouldBlock) return false;
    if (n <= 0) {
      Dropped(r, c.stream->Error(), "\rServer dropped connection, retrying in 10 seconds\r");
      return false;
    }
    c.pending.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

void SendChunk(UploadRecord& r, FileHostConnection& c) {
  // No body bytes are written until the head and fields are all out. Once the footer is queued,
  // the body is done, and a later call only flushes the footer.
  if (!FlushPending(r, c) || c.footerQueued) return;
  for (int round = 0; r.bytesSent < c.chunkSize; ++round) {
    if (round == kWriteRoundsPerTurn) {
      // At most one continuation is queued. It runs only if this connection is still the record's
      // and the worker is not quitting, because the loop may run it after the connection was
      // replaced.
      if (!r.sendContinuationPending) {
        r.sendContinuationPending = true;
        r.loop->Perform([&r, connection = &c] {
          r.sendContinuationPending = false;
          if (r.fileHostConnection.get() == connection && !r.quitting) SendChunk(r, *connection);
        });
      }
      return;
    }
    if (c.bufferAt == c.bufferEnd) {
      // Example: a chunk of 100,000 bytes with 65,536 already sent asks for min(65,536, 34,464) =
      // 34,464. The throttle may grant less, and pread reads at most the grant.
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(c.buffer.size()), c.chunkSize - r.bytesSent));
      const std::size_t grant = UploadThrottleRequest(r, want);
      // Reading at chunkOffset + bytesSent takes the right part of the file without using a shared
      // file position.
      const ssize_t n = ::pread(c.file, c.buffer.data(), grant, c.chunkOffset + r.bytesSent);
      // A read of 0 bytes (the file got shorter) or a read error ends the upload, and the whole
      // grant goes back.
      if (n <= 0) {
        UploadThrottleGiveBack(r, grant, 0);
        PostUploadLog(r, "\rThe file could not be read\r", LogStyle::kBold);
        return EndUpload(r, kUploadEndFailed);
      }
      c.bufferAt = 0;
      c.bufferEnd = static_cast<std::size_t>(n);
      // The grant is settled with the number of bytes actually read.
      UploadThrottleGiveBack(r, grant, static_cast<std::size_t>(n));
    }
    const std::ptrdiff_t n = c.stream->Write(c.buffer.data() + c.bufferAt, c.bufferEnd - c.bufferAt);
    // On would-block, the rest of the buffer waits for the next can-accept event.
    if (n == net::kStreamWouldBlock) return;
    if (n <= 0) return Dropped(r, c.stream->Error(), "\rServer dropped connection, retrying in 10 seconds\r");
    c.bufferAt += static_cast<std::size_t>(n);
    r.bytesSent += n;
    r.rateBytes += n;
    // fileHostBytesSent adds up over every chunk and every fresh start of this upload, and
    // FileHostSendLimit bounds it.
    r.fileHostBytesSent += n;
  }
  PostUploadLog(r, "\rSending upload footer\r");
  // footerQueued stops further body writes. The write side is shut only once the footer is all
  // out, either here or later in OnEvent.
  c.footerQueued = true;
  c.pending = c.footer;
  if (!FlushPending(r, c)) return;
  c.stream->ShutdownWriting();
}

void OnEvent(UploadRecord& r, FileHostConnection& c, net::StreamEvent event) {
  // Events are dropped if they come from a connection that is no longer the record's, or while the
  // worker is quitting. The stream's callback holds only a raw pointer, so this check guards every
  // use.
  if (r.quitting || r.fileHostConnection.get() != &c) return;
  // Something was heard from the server or taken by it (a chance to write comes only once
  // the last write was taken).
  if (event != net::kEventError) UploadExchangeReached(r);
  if (event == net::kEventOpenCompleted) return;
  if (event == net::kEventCanAcceptBytes) {
    if (c.chunk) {
      const bool footerWasPending = c.footerQueued && !c.pending.empty();
      SendChunk(r, c);
      // If the footer was still waiting before this call and is now all written, the request is
      // complete and the write side is shut. The connection check covers SendChunk having ended or
      // replaced it.
      if (footerWasPending && c.pending.empty() && r.fileHostConnection.get() == &c)
        c.stream->ShutdownWriting();
    } else {
      FlushPending(r, c);
    }
    return;
  }
  const char* retryLine = c.chunk ? "\rServer dropped connection, retrying in 10 seconds\r\r"
                                  : "\rServer dropped connection, retrying in 10 seconds\r";
  if (event == net::kEventHasBytes) {
    char buf[8192];
    const std::ptrdiff_t n = c.stream->Read(buf, sizeof buf);
    if (n == net::kStreamWouldBlock) return;
    if (n > 0) {
      std::string_view bytes(buf, static_cast<std::size_t>(n));
      if (!c.headHandled) {
        bytes.remove_prefix(c.parser.Feed(bytes));
        if (c.parser.state() == net::HttpHeadParser::State::kError) return EndUpload(r, kUploadEndFailed);
        if (c.parser.state() != net::HttpHeadParser::State::kDone) return;
        c.headHandled = true;
        const net::HttpResponseHead head = c.parser.TakeHead();
        PostUploadLog(r, "\r" + head.Serialized());
        // A 421 on a chunk means the server is busy. The stored server authentication is dropped
        // and the chunk is tried again after kBusyRetry seconds, unless a held stop ends the
        // upload.
        if (c.chunk && head.StatusCode() == 421) {
          if (EndIfStopped(r)) return;
          r.serverAuthentication.reset();
          ScheduleRetry(r, kBusyRetry, "Server is busy", "\rServer is busy, retrying in 20 seconds\r\r");
          return;
        }
        // Any other status than 200 fails the upload with no retry.
        if (head.StatusCode() != 200) return EndUpload(r, kUploadEndFailed);
        if (auto length = head.Header("Content-Length"))
          c.expectedLength = values::ParseDecimal<std::int64_t>(*length).value_or(0);
      }
      c.body.append(bytes);
      const std::size_t capacity = c.chunk ? kChunkReplyCapacity : kAPIReplyCapacity;
      // The exchange bound is given the request size plus the expected reply size: the larger of
      // what has come and the Content-Length, capped at capacity. Example: an API reply of
      // Content-Length 5 adds 5; one of 1,000,000 adds 1024.
      UploadExchangeCounts(
          r, c.requestBytes + std::min(std::max(static_cast<std::int64_t>(c.body.size()), c.expectedLength),
                                       static_cast<std::int64_t>(capacity)));
      if (c.body.size() > capacity) {
        PostUploadLog(r, "\rbad response body");
        return EndUpload(r, kUploadEndFailed);
      }
      // Without a Content-Length, the reply runs until the connection ends. With one, the reply is
      // complete once that many bytes came, and any bytes beyond are cut off.
      if (c.expectedLength < 0 || static_cast<std::int64_t>(c.body.size()) < c.expectedLength) return;
      c.body.resize(static_cast<std::size_t>(c.expectedLength));
    } else if (n == 0 && c.headHandled) {
      // The reply ends with the connection.
    } else {
      // Reached on a read error, or when the connection ended before the head was complete.
      return Dropped(r, c.stream->Error(), retryLine);
    }
    if (c.chunk) return HandleChunkReply(r, c);
    const std::string body = c.body;
    return HandleAPIReply(r, body);
  }
  // The connection ending after the head completes a reply that had no Content-Length.
  if (event == net::kEventEnd && c.headHandled) {
    if (c.chunk) return HandleChunkReply(r, c);
    const std::string body = c.body;
    return HandleAPIReply(r, body);
  }
  Dropped(r, c.stream->Error(), retryLine);
}

// An exchange whose bound ran out is given up, as a connection that failed is, and tried
// again by the one rule: a service that answers slowly or never holds no upload place for
// ever.
void TimedOut(UploadRecord& r, const std::string& line) {
  if (EndIfStopped(r)) return;
  RetryAfterFailure(r, line, "\rRetrying in 10 seconds\r\r", LogStyle::kBold);
}

// `proxy`: the request goes to it in absolute form instead of to `host`.
int Open(UploadRecord& r, const std::string& host, net::HttpRequest& request,
         std::shared_ptr<FileHostConnection> c, const std::optional<net::ProxyServer>& proxy = std::nullopt) {
  // The port is 80 when the host names none.
  std::string name;
  int port = 80;
  SplitHostPort(host, name, port);
  if (proxy) {
    name = proxy->host;
    port = proxy->port;
    // Proxy credentials go as Basic authorization, unless the request already carries a
    // Proxy-Authorization header.
    if (!proxy->user.empty() && !request.Header("Proxy-Authorization"))
      request.SetHeader("Proxy-Authorization",
                        "Basic " + values::EncodeBase64(proxy->user + ":" + proxy->password));
  }
  // An empty name, or a port of 0 from SplitHostPort, means the exchange cannot start.
  if (name.empty() || port <= 0) return kStepCannotStart;
  // The head is placed ahead of whatever pending already held (a chunk's form fields), so one
  // write path sends both. Through a proxy, the request target is the absolute URL.
  c->pending =
      request.SerializeHead(proxy ? net::RequestTarget::kAbsolute : net::RequestTarget::kOrigin) + c->pending;
  PostUploadLog(r, "\r" + request.HeadForLog());
  c->stream = net::TcpStream::Connect(name, port);
  if (!c->stream) return kStepCannotStart;
  FileHostConnection* raw = c.get();
  c->stream->SetClient(net::kEventOpenCompleted | net::kEventHasBytes | net::kEventCanAcceptBytes |
                           net::kEventEnd | net::kEventError,
                       [&r, raw](net::StreamEvent event) { OnEvent(r, *raw, event); });
  r.fileHostConnection = c;
  // The whole-exchange bound counts head and fields, footer and chunk body. An API question has no
  // footer or body, so only its head counts.
  c->requestBytes = static_cast<std::int64_t>(c->pending.size() + c->footer.size()) + c->chunkSize;
  BeginUploadExchange(r, {name + ":" + std::to_string(port), c->chunk ? "chunk" : "API question", "",
                          c->requestBytes, [&r](const std::string& line) { TimedOut(r, line); }});
  // kStepUnderWay means stream events now carry the exchange on.
  if (!c->stream->Open(r.loop)) return kStepCannotStart;
  return kStepUnderWay;
}

int AskAPI(UploadRecord& r, const std::string& query) {
  const std::string host = Setting(util::kFileHostAPIHostKey, kFileHostDefaultAPIHost);
  auto url = values::Url::Create("http://" + host + "/cgi-bin/rsapi.cgi?" + query);
  // An API host that does not form a valid URL means the step cannot start.
  if (!url) return kStepCannotStart;
  net::HttpRequest request("GET", *url);
  // The API is asked through the user's proxy; the chunks go straight to the upload server,
  // whose raw connection carries the body through the throttle.
  return Open(r, host, request, std::make_shared<FileHostConnection>(),
              net::ProxySettingsSource::Shared().Current().ProxyFor(*url));
}

int SendChunkRequest(UploadRecord& r) {
  PostUploadLog(
      r, values::Format("\rstarting upload chunk from %lld", {static_cast<long long>(r.resumeOffset)}));
  struct stat st {};
  // Only a regular file is sent. Its size is read fresh for each chunk and reported in a progress
  // event.
  if (::stat(r.info.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kStepCannotStart;
  r.fileSize = st.st_size;
  auto sizeEvent = MakeUploadEvent(r, kUploadEventProgress);
  sizeEvent->SetInt64(upload_params::kFileSize, r.fileSize);
  PostUploadEvent(std::move(sizeEvent));
  auto c = std::make_shared<FileHostConnection>();
  c->chunk = true;
  c->file = ::open(r.info.filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (c->file < 0) return kStepCannotStart;
  // A resume point beyond the file fails the upload. kStepUnderWay tells the caller the step was
  // handled, since the failure was already posted.
  if (r.resumeOffset > r.fileSize) {
    FailCountBeyondFile(r, r.resumeOffset, r.fileSize);
    return kStepUnderWay;
  }

  // The rate is passed on only from two samples on, and FileHostChunkSize paces by it only past
  // nine.
  const double rate = r.rateSamples.count() >= 2 ? r.rateSamples.Rate() : 0.0;
  const FileHostChunk chunk = FileHostChunkSize(r.fileSize, r.resumeOffset, r.rateSamples.count(), rate);
  // However the service answers, an upload never sends it more than a few times the file.
  if (r.fileHostBytesSent + chunk.size > FileHostSendLimit(r.fileSize)) {
    const std::optional<std::int64_t> last = r.fileHostCounts.last;
    Fail(r,
         last ? values::Format("\rThe service has been sent %lld bytes for this file of %lld bytes and last "
                               "answered that it holds %lld bytes of it; the upload was stopped\r",
                               {AsLong(r.fileHostBytesSent), AsLong(r.fileSize), AsLong(*last)})
              : values::Format("\rThe service has been sent %lld bytes for this file of %lld bytes and has "
                               "not answered how much of it it holds; the upload was stopped\r",
                               {AsLong(r.fileHostBytesSent), AsLong(r.fileSize)}));
    return kStepUnderWay;
  }
  c->chunkSize = chunk.size;
  c->lastChunk = chunk.last;
  c->chunkOffset = r.resumeOffset;
  c->buffer.resize(kBodyBlock);
  r.bytesSent = 0;
  r.transferStarted = true;

  const std::string& server = r.info.host;
  // A chunk from offset 0 begins a new file; any later chunk resumes the named one.
  const std::string url =
      "http://" + server + (r.resumeOffset > 0 ? "/cgi-bin/uploadresume.cgi" : "/cgi-bin/upload.cgi");
  PostUploadLog(r, "\r" + url);
  auto parsed = values::Url::Create(url);
  if (!parsed) return kStepCannotStart;

  FileHostAccount account;
  account.itemUser = r.info.user;
  account.itemPassword = r.info.password;
  if (auto login = util::ReadStoredSetting(util::kFileHostLoginKey)) {
    account.settingLoginExists = true;
    account.settingLogin = *login;
  }
  account.settingPassword = util::ReadFileHostPassword();
  // The account type is 1 unless one is stored; FileHostFields treats 2 differently from every
  // other value.
  account.accountType = util::ReadStoredSetting(util::kFileHostAccountTypeKey).value_or(1);

  // The generator is seeded once per process. The delimiter is a fixed prefix plus five numbers in
  // 0..32767, at most 39 characters, so it fits the buffer.
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 32767);
  char delimiter[96];
  std::snprintf(delimiter, sizeof delimiter, "--TRRSBoundary%d%d%d%d%d", digit(random), digit(random),
                digit(random), digit(random), digit(random));
  // The name after the last '/'; a path without one is used whole.
  const std::string fileName = r.info.filePath.substr(r.info.filePath.rfind('/') + 1);
  const FileHostBody body = BuildRapidShareUploadBody(
      delimiter, FileHostFields(r.info.customAttributes, account, r.resumeOffset, chunk.last), fileName,
      chunk.size);
  net::HttpRequest request("POST", *parsed);
  request.SetHeader("Content-Type", body.contentType);
  request.SetHeader("Content-Length", std::to_string(body.contentLength));
  request.SetHeader("Host", server);
  c->pending = body.fields;
  c->footer = body.footer;
  // Ownership of c passes to Open, which stores it in the record.
  return Open(r, server, request, std::move(c));
}

}  // namespace

// Example: with more than nine samples at 100 KB/s, paced = 100 × 1024 × 45 = 4,608,000 bytes,
// used if above kMinimumChunkSize. From offset 0 the size is kFirstChunkSize whatever the rate,
// and kMaximumChunkSize caps any size. When what remains fits, the chunk is the rest and is last,
// so a resume at or past the end gives a last chunk of 0 bytes.
FileHostChunk FileHostChunkSize(std::int64_t fileSize, std::int64_t resumeOffset, int sampleCount,
                                double rateKBps) {
  std::int64_t size = kMinimumChunkSize;
  if (sampleCount > 9) {
    const auto paced = static_cast<std::int64_t>(rateKBps * 1024 * kChunkSeconds);
    if (paced > kMinimumChunkSize) size = paced;
  }
  if (resumeOffset == 0) size = kFirstChunkSize;
  size = std::min(size, kMaximumChunkSize);
  const std::int64_t remaining = std::max<std::int64_t>(0, fileSize - resumeOffset);
  if (remaining <= size) return {remaining, true};
  return {size, false};
}

// Example: with offset 1000, size 1000 and highest 1000, a count of 900 went back, and 2100 is
// beyond what was sent. A count of 1400 grew only 400, under (1000 + 1) / 2 = 500, so it is short;
// 1600 grew. Growth is measured from the larger of the offset and what the service already held.
// shortCounts is never cleared here, so short answers add up across chunks.
FileHostCountVerdict JudgeFileHostChunkCount(FileHostCountHistory& history, std::int64_t count,
                                             std::int64_t chunkOffset, std::int64_t chunkSize) {
  if (history.highest && count < *history.highest) return FileHostCountVerdict::kWentBack;
  if (count > chunkOffset + chunkSize) return FileHostCountVerdict::kBeyondSent;
  const std::int64_t before = std::max(chunkOffset, history.highest.value_or(0));
  history.highest = std::max(count, history.highest.value_or(0));
  // Half the chunk: a service may keep less than it was sent now and then (and say so),
  // never far less every time.
  if (count - before >= (chunkSize + 1) / 2) return FileHostCountVerdict::kGrew;
  history.shortCounts.push_back(count);
  return history.shortCounts.size() >= kFileHostShortCountsAllowed ? FileHostCountVerdict::kTooOftenShort
                                                                   : FileHostCountVerdict::kShort;
}

// A negative size counts as 0, so even an empty file allows kMinimumChunkSize bytes.
std::int64_t FileHostSendLimit(std::int64_t fileSize) {
  return kFileHostSendFactor * std::max<std::int64_t>(fileSize, 0) + kMinimumChunkSize;
}

// Only the first "%d" is replaced; for example, "up%dx" with 12 gives "up12x". A pattern without
// "%d" is used as the server name as it stands.
std::string FileHostUploadServer(const std::string& pattern, std::int64_t number) {
  const auto at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 2);
}

// One form field: the delimiter line, a Content-Disposition header, a blank line, the value, then
// CRLF.
void AppendMultipartField(std::string& body, const std::string& delimiter, const std::string& name,
                          const std::string& value) {
  body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

FileHostBody BuildRapidShareUploadBody(const std::string& delimiter,
                                       const std::vector<std::pair<std::string, std::string>>& fields,
                                       const std::string& fileName, std::int64_t chunkSize) {
  FileHostBody body;
  // In the body the delimiter starts with "--". The boundary in Content-Type is the same text
  // without that prefix.
  const std::string boundary = delimiter.rfind("--", 0) == 0 ? delimiter.substr(2) : delimiter;
  body.contentType = "multipart/form-data; boundary=" + boundary;
  for (const auto& [name, value] : fields) AppendMultipartField(body.fields, delimiter, name, value);
  // The file part's header ends the fields. The file's bytes follow directly, and the footer
  // closes the body with the delimiter followed by "--".
  body.fields += delimiter + "\r\nContent-Disposition: form-data; name=\"filecontent\"; filename=\"" +
                 (fileName.empty() ? std::string("Unknown file") : fileName) + "\"\r\n\r\n";
  body.footer = "\r\n" + delimiter + "--\r\n";
  // Content-Length is fixed before any file byte is read. It counts fields, footer and exactly
  // chunkSize body bytes, so SendChunk has to send the whole chunk.
  body.contentLength = static_cast<std::int64_t>(body.fields.size() + body.footer.size()) + chunkSize;
  return body;
}

std::vector<std::pair<std::string, std::string>> FileHostFields(const values::Dictionary& attributes,
                                                                const FileHostAccount& account,
                                                                std::int64_t resumeOffset, bool last) {
  std::vector<std::pair<std::string, std::string>> fields;
  // Once the first chunk has named the file, every later chunk carries its id and kill code.
  const std::string fileID = Attribute(attributes, "fileid");
  if (!fileID.empty()) {
    fields.emplace_back("fileid", fileID);
    fields.emplace_back("killcode", Attribute(attributes, "killcode"));
  }
  // The upload's own user wins. Otherwise the stored login goes as "login" for account type 2 and
  // as "freeaccountid" for any other type.
  if (!account.itemUser.empty()) {
    fields.emplace_back("login", account.itemUser);
  } else if (account.settingLoginExists) {
    fields.emplace_back(account.accountType == 2 ? "login" : "freeaccountid", account.settingLogin);
  }
  const std::string& password =
      !account.itemPassword.empty() ? account.itemPassword : account.settingPassword;
  if (!password.empty()) fields.emplace_back("password", password);
  fields.emplace_back("rsapi_v1", "1");
  // complete marks the last chunk of a resumed file, and incomplete marks every chunk that is not
  // last. A file sent whole in one chunk carries neither.
  if (last && resumeOffset > 0) fields.emplace_back("complete", "1");
  if (!last) fields.emplace_back("incomplete", "1");
  return fields;
}

// Example: "42\r\n" gives 42, while "4 2" or "-1" give none. A body of thirteen characters or more
// also gives none; characters are counted as bytes that are not UTF-8 continuation bytes.
std::optional<std::int64_t> ParseFileHostAPIBody(const std::string& body) {
  if (!values::IsValidUtf8(body)) return std::nullopt;
  std::size_t characters = 0;
  for (unsigned char ch : body) characters += (ch & 0xC0) != 0x80;
  if (characters >= 13) return std::nullopt;
  std::string text = body;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

// With REG_NEWLINE, $ stops before '\n' but not before '\r', so on a CRLF line the link groups
// keep a '\r', which is trimmed at the end. The complete count is limited to 18 digits so it fits
// an int64.
FileHostReply ParseFileHostReply(const std::string& text) {
  FileHostReply reply;
  reply.fileID = FirstGroup(text, "files/([[:digit:]]+)");
  reply.killCode = FirstGroup(text, "File1\\.2=.+\\?killcode=([[:digit:]]+)");
  reply.killURL = FirstGroup(text, "File1\\.2=(.*)$");
  reply.downloadURL = FirstGroup(text, "File1\\.1=(.*)$");
  // Any line that starts with "COMPLETE," marks completion, even when its count cannot be read.
  reply.complete = Matches(text, "^COMPLETE,");
  const std::string held = FirstGroup(text, "^COMPLETE,([[:digit:]]{1,18})[[:space:]]*$");
  if (!held.empty()) reply.completeCount = values::ParseDecimal<std::int64_t>(held).value_or(0);
  const std::string count = FirstGroup(text, "^CHUNK,([[:digit:]]+)");
  if (!count.empty()) reply.chunkCount = values::ParseDecimal<std::int64_t>(count).value_or(0);
  for (std::string* link : {&reply.killURL, &reply.downloadURL})
    while (!link->empty() && link->back() == '\r') link->pop_back();
  return reply;
}

// The client is cleared before Close, so OnEvent is not reached through this stream afterwards.
void CloseFileHostConnection(FileHostConnection& c) {
  if (c.stream) {
    c.stream->SetClient(0, nullptr);
    c.stream->Close();
  }
}

// Returns true when a stop should wait. That is when the current connection is a chunk whose body
// and footer are all written, so the service may keep it. A timer of kFileHostStopAnswerWait
// replaces any retry timer and ends the upload if no answer comes; an earlier answer ends it
// through EndIfStopped. A repeated call returns true without setting a second timer.
bool FileHostHoldStopForAnswer(UploadRecord& r) {
  FileHostConnection* c = r.fileHostConnection.get();
  // A chunk cut short is no chunk to the service, and an API question changes nothing there:
  // only a chunk sent whole is waited for.
  if (!c || !c->chunk || !c->footerQueued || !c->pending.empty()) return false;
  if (c->stopHeld) return true;
  c->stopHeld = true;
  PostUploadLog(r, "\rStopping once the service has answered the chunk it was sent\r");
  if (r.retryTimer) r.retryTimer->Invalidate();
  r.retryTimer = runtime::Timer::Create(ScaledSeconds(kFileHostStopAnswerWait), runtime::Nanoseconds(0),
                                        [&r](runtime::Timer&) { EndUpload(r, r.step); });
  r.loop->AddTimer(r.retryTimer);
  return true;
}

int FileHostUploadStep(UploadRecord& r) {
  switch (r.step) {
    case kStepAskServer: {
      // A server already remembered in the attributes skips the question.
      const std::string server = Attribute(r.info.customAttributes, "ulServer");
      if (!server.empty()) {
        r.step = kStepAskCount;
        return FileHostUploadStep(r);
      }
      PostUploadLog(r, "\rAsking for upload server");
      return AskAPI(r, "sub=nextuploadserver_v1");
    }
    case kStepAskCount: {
      // A retry starts here: without an upload server named yet the API is asked first; with
      // one, the chunks go back to it.
      const std::string server = Attribute(r.info.customAttributes, "ulServer");
      if (server.empty()) {
        r.step = kStepAskServer;
        return FileHostUploadStep(r);
      }
      r.info.host = server;
      const std::string fileID = Attribute(r.info.customAttributes, "fileid");
      // Without a file id the service holds nothing yet, so the file starts from 0.
      if (fileID.empty()) {
        r.resumeOffset = 0;
        r.step = kStepChunk;
        return SendChunkRequest(r);
      }
      PostUploadLog(r, "Asking for upload status");
      // With a file id, the service is asked how much of the file it holds before the next chunk
      // goes.
      return AskAPI(r, "sub=checkincomplete_v1&fileid=" + fileID +
                           "&killcode=" + Attribute(r.info.customAttributes, "killcode"));
    }
    case kStepChunk:
      return SendChunkRequest(r);
    default:
      // Any other step value means this family has nothing left to do.
      return kStepNothingLeft;
  }
}

}  // namespace upload
