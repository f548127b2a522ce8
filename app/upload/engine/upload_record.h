#pragma once
// The record of one running upload and the frame every destination family shares: the
// step field and its end codes, ending and retrying, the log lines, the events to the
// main thread, the bandwidth requests and the file buffer. Worker thread only (the main
// thread gets the record with the end event, after the worker let go of it).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/engine/ftp/ftp_connection.h"
#include "app/engine/rate/rate_samples.h"
#include "app/upload/engine/upload_engine.h"
#include "app/upload/engine/upload_exchange.h"
#include "app/upload/queue/upload_item.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/os_error.h"
#include "platform/net/http/http_authentication.h"
#include "platform/runtime/events/event.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/tasks/message_queue.h"

namespace upload {

class FolderUploadContext;
struct PeerConnection;
struct DAVConnection;
struct DAVUploadState;
struct FileHostConnection;
struct UploadRecord;

// What a file-hosting service has answered of one file's count: the highest and the last
// count it gave, and the counts after chunks sent whole that grew by less than a fair part
// of the chunk.
struct FileHostCountHistory {
  std::optional<std::int64_t> highest;
  std::optional<std::int64_t> last;
  std::vector<std::int64_t> shortCounts;
};

// Step values while the worker runs (the family says what each means).
inline constexpr std::int32_t kUploadStepConnect = 1;
inline constexpr std::int32_t kUploadStepSend = 2;
inline constexpr std::int32_t kUploadStepAskServer = 18;

// UploadStep results.
inline constexpr int kStepUnderWay = 0;
inline constexpr int kStepCannotStart = -1;
inline constexpr int kStepNothingLeft = files::errFSNoMoreItems;

// An FTP upload's watch of the server's size (ftp_upload.cpp): the size watched and since
// when it has not changed, what the answer to the size asked is for, and what was read back
// of the server's file before an append.
struct FTPSizeWatch {
  std::int64_t size = -1;
  double since = 0;    // when `size` was first answered (absolute time)
  double started = 0;  // when the watch before the append began
  bool growthLogged = false;
  // Called with the answer to the size asked; nothing while none is asked.
  void (*then)(UploadRecord&, engine::FTPConnectionParam&) = nullptr;
  std::shared_ptr<runtime::Timer> timer;
  // The server's bytes read back before an append, at most one block (the count goes on).
  std::string readBack;
  std::int64_t readBackBytes = 0;
  // When the last transfer command went out, whether an append answered late was withdrawn
  // (sent without a byte) to ask the size again, and how many were, for the current file.
  double commandSentAt = 0;
  bool appendWithdrawn = false;
  int lateAppends = 0;
};

inline constexpr std::size_t kInitialBufferSize = 65536;
inline constexpr std::size_t kBufferGrowth = 32768;
inline constexpr std::size_t kBufferGrowLimit = 524287;

struct UploadRecord {
  UploadStartInfo info;  // host, user, password, uploadPath, file, uid, host type, attributes
  std::string currentFolder;
  std::string fileName;  // the local item's name (the end report)
  std::string filePath;  // inside a folder upload: the file now being sent
  std::string rootFolder;
  bool isFolder = false;

  std::int32_t step = kUploadStepConnect;
  std::optional<files::FileHandle> fileStream;
  std::int64_t fileReadOffset = 0;
  std::int64_t resumeOffset = 0;
  std::int64_t fileSize = 0;
  bool transferStarted = false;
  std::shared_ptr<std::set<std::string>> uploadedPaths;

  std::vector<std::uint8_t> buffer;
  std::size_t bufferPending = 0;  // bytes read from the file and not yet written, at the start
  std::int64_t rateBytes = 0;
  std::int64_t bytesSent = 0;
  std::int64_t bytesOfFinishedFiles = 0;
  // Sends of the current file from its start after the server's size did not match
  // (upload_end_verdict.h).
  int wholeSends = 0;
  // What the whole upload has sent: its progress and the end report's count.
  std::int64_t UploadedBytes() const { return resumeOffset + bytesSent + bytesOfFinishedFiles; }

  std::unique_ptr<engine::FTPConnectionParam> ftpConnection;
  bool dataWritesFinished = false;
  bool dataCanWrite = false;  // the data connection said it takes bytes
  bool sendContinuationPending = false;
  std::optional<net::StreamError> dataError;  // a broken data connection waiting for the server's verdict
  FTPSizeWatch ftpSize;

  // Uploads to another copy (peer_upload.h): the request under way, the receiver's key and
  // the digest answered last, kept from one request to the next.
  std::shared_ptr<PeerConnection> peerConnection;
  std::shared_ptr<const void> serverKey;
  std::shared_ptr<net::HttpAuthentication> serverAuthentication;
  int peerChallengesInARow = 0;  // 401 and 499 answered since the last 200
  // Uploads to WebDAV servers and the online disk (dav_upload.h): the request under way,
  // and the walk and URL of the item being sent.
  std::shared_ptr<DAVConnection> davConnection;
  std::shared_ptr<DAVUploadState> davState;
  // Uploads to the file-hosting service (file_host_upload.h): the API question or chunk
  // POST under way.
  std::shared_ptr<FileHostConnection> fileHostConnection;
  // What the service's counts have shown of the file (file_host_upload.h), files it was
  // sent again from their start, the first chunk (offset, size) whose count the API is
  // asked next, and the file bytes sent to the service over the worker's life.
  FileHostCountHistory fileHostCounts;
  int fileHostFreshStarts = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> fileHostCountDueFor;
  std::int64_t fileHostBytesSent = 0;

  // What the service has taken (its file id, kill code, server) must be on the disk before
  // the next request goes: a program killed after that request would otherwise begin the
  // file anew at its next start. Each posting of the custom attributes has a ticket; the
  // main thread answers with the last one kept, and a step due meanwhile waits for it.
  std::uint64_t attributesPosted = 0;
  std::uint64_t attributesKept = 0;
  bool stepAwaitsKept = false;

  bool cancelled = false;
  bool done = false;
  engine::RateSampleWindow rateSamples;  // rateBytes at each progress tick
  bool abortedByPeer = false;
  std::int32_t answerForAll = kConflictNone;
  std::int32_t pendingAnswer = kConflictNone;
  bool hostReachable = true;
  bool quitting = false;
  // Retries after failures: how many came in a row without the upload getting further
  // than before (bounded as a download's are), how far it had got, and when the one
  // waited for is due (absolute time, 0 when none waits).
  int retriesWithoutProgress = 0;
  std::int64_t positionAtLastRetry = 0;
  double retryDue = 0;
  // Why the upload failed, for its row (the log holds the whole story); empty while none.
  std::string failureReason;
  // The exchange with the server under way and its bounds (upload_exchange.h).
  UploadExchange exchange;

  // Worker machinery.
  std::shared_ptr<runtime::RunLoop> loop;
  std::shared_ptr<runtime::EventQueue> eventQueue;
  std::shared_ptr<runtime::EventTarget> controlTarget;
  std::optional<runtime::MessageQueue> throttleReplyQueue;
  std::int64_t unreportedBytes = 0;  // written without a limit, not yet told the limiter
  std::chrono::steady_clock::time_point lastThrottleReport;
  std::shared_ptr<runtime::Timer> retryTimer;
  std::shared_ptr<runtime::Timer> verdictTimer;
  std::vector<std::unique_ptr<engine::FTPConnectionParam>> graveyard;
  std::vector<std::shared_ptr<PeerConnection>> peerGraveyard;
  std::shared_ptr<runtime::Timer> graveyardTimer;
};

// Posting to the main thread.
runtime::EventRef MakeUploadEvent(const UploadRecord& r, std::uint32_t kind);
void PostUploadEvent(runtime::EventRef event);
void PostUploadLog(const UploadRecord& r, const std::string& text, LogStyle style = LogStyle::kPlain);
void PostUploadCustomAttributes(UploadRecord& r, const std::string& key, values::Value value);
// Posts the record's custom attributes as they stand (after keys were set or dropped); the
// next step waits until the main thread has kept them.
void PostUploadAttributes(UploadRecord& r);

// Ends the worker with `code` (4 also sets done): the event loop is told to quit.
void EndUpload(UploadRecord& r, std::int32_t code);
// Logs `retryLine`, closes every stream and connection and calls the step again after
// `seconds`. After engine::kMaxRetriesWithoutProgress retries in a row that found the
// upload no further on than the one before, the upload ends as failed instead, its log
// giving `reason` (what failed, in a log line's words): a server that cannot be reached or
// that keeps failing is not tried for ever.
void ScheduleRetry(UploadRecord& r, double seconds, std::string_view reason, std::string_view retryLine,
                   LogStyle style = LogStyle::kPlain);
// Releases streams, buffer and the connection (the connection's record is kept alive
// until the next turn of the run loop: a callback of it may still be on the stack).
void UploadCloseStreams(UploadRecord& r);
// The step due, through the destination table.
int UploadStep(UploadRecord& r);
// A failure of the transport (the connection refused, reset or broken, a host or network
// that cannot be reached, a name that cannot be looked up, a secure connection that could
// not be set up, a connection that ended inside a reply): its log line. Nothing for an
// error that is no transport failure. Every family retries these after 10 s by the one
// rule of ScheduleRetry. With the record, a connection of the exchange under way that was
// never made is told as such (UnreachedServerText).
std::optional<std::string> TransportFailureText(const net::StreamError& error);
std::optional<std::string> TransportFailureText(const UploadRecord& r, const net::StreamError& error);
// Logs `line` (what failed) and retries after 10 s by ScheduleRetry's rule, `line` being
// the reason given when the upload ends.
void RetryAfterFailure(UploadRecord& r, std::string_view line, std::string_view retryLine,
                       LogStyle style = LogStyle::kPlain);
// A transport failure is retried as above; any other error ends the upload as failed, its
// log and row saying what it was. `retryLine` as ScheduleRetry's, but for a server that was
// never reached: no connection dropped there.
void RetryOrFailOnError(UploadRecord& r, const net::StreamError& error, std::string_view retryLine,
                        LogStyle style = LogStyle::kPlain);
// Ends the upload as failed, `line` logged (in bold) and kept as the reason its row gives.
void FailUpload(UploadRecord& r, std::string_view line);
// A line of the log as the reason of a row: without its line breaks and blanks around.
std::string ReasonFromLine(std::string_view line);

// Bandwidth: the grant for `wanted` bytes (whole when the limit is off), and the report
// of what was written. Without a limit the limiter only counts the bytes for the rate
// graph: they are kept and sent with the progress report (or, while the graph is open, a
// few times per limiter tick) rather than a message per write, which would wake the
// limiter's thread for every chunk.
std::size_t UploadThrottleRequest(UploadRecord& r, std::size_t wanted);
void UploadThrottleGiveBack(UploadRecord& r, std::size_t granted, std::size_t written);
// Sends the limiter the bytes written and not yet reported.
void FlushUploadThrottleReport(UploadRecord& r);

// Engine waits scaled for tests.
runtime::Nanoseconds ScaledSeconds(double seconds);

// The file-exists answer for the record's family.
void UploadApplyConflictAnswer(UploadRecord& r, std::int32_t answer);

}  // namespace upload
