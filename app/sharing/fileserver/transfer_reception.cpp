/*
 * Receives the files peers send to this copy. AnswerUploadStatus finds or creates the partial
 * package for the sender's uid and replies with the bytes held and the total, which the sender
 * resumes from. ReceiveFile then takes the body in several steps. It counts the reception against
 * maxUploads and claims the package so no second reception writes it. It checks the start offset,
 * session key and free space, then announces itself to the main thread. It streams the body
 * through the optional cipher under the receive limit, and finally completes or keeps the package.
 * All connections share ReceptionCounters under its mutex.
 */
#include "app/sharing/fileserver/transfer_reception.h"

#include <sys/socket.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/engine/rate/rate_samples.h"
#include "app/sharing/fileserver/file_server_events.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/fileserver/transfer_cancel_source.h"
#include "app/sharing/received/partial_received_file.h"
#include "app/sharing/services/received_files_service.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/helpers/task_helpers.h"
#include "platform/values/uuid.h"

namespace sharing {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Longest number text that is parsed; a longer header value reads as absent.
constexpr std::size_t kMaxNumberText = 31;
// How often the partial file's recorded byte count is saved during a reception.
constexpr auto kFileInfoEvery = std::chrono::seconds(10);
// How often a progress event is posted.
constexpr auto kProgressEvery = std::chrono::milliseconds(1600);
// Time the abort marker is given to go out before the connection closes.
constexpr auto kAbortLinger = std::chrono::milliseconds(300);
// How long a request waits for the reception still writing its package to record its bytes.
constexpr auto kPackageSettle = std::chrono::seconds(10);
// Progress samples kept for the rate that is shown.
constexpr int kRateSamples = 10;
constexpr int kServerBuild = 5070;

// Bytes free for this user on the disk that holds `path`; nothing when unknown.
std::optional<std::int64_t> FreeSpace(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  // Clamped so that a very large volume cannot overflow the signed result.
  return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes);
}

// Example: 4096 bytes held of 10000 gives "X-Content-Range: 0-4096/10000". The public key header
// is added only when a key is present.
std::string StatusReply(std::int64_t downloaded, std::int64_t total, const std::string& publicKey) {
  char head[160];
  std::snprintf(head, sizeof head,
                "HTTP/1.1 200 OK\r\nX-Content-Range: 0-%lld/%lld\r\nServer: Truvane v%d\r\n",
                static_cast<long long>(downloaded), static_cast<long long>(total), kServerBuild);
  std::string reply = head;
  if (!publicKey.empty()) reply += "X-Server-Public-Key: " + publicKey + "\r\n";
  return reply + "\r\n";
}

// The whole text need not be a number: "12abc" reads as 12. Empty text, text over 31 characters,
// an out-of-range value or no digits give nothing.
std::optional<std::int64_t> OptionalInteger(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > kMaxNumberText) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text->c_str(), &end, 10);
  if (errno != 0 || end == text->c_str()) return std::nullopt;
  return v;
}

// No digits, infinity or NaN give nothing.
std::optional<double> OptionalReal(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > kMaxNumberText) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string ReceptionLog(const std::string& file, const std::string& user, const std::string& host,
                         bool finished, long long bytes, double seconds) {
  char tail[96];
  std::snprintf(tail, sizeof tail, "%lld bytes in %.1f seconds", bytes, seconds);
  return "Transfer of " + file + " from user " + user + "@" + host +
         (finished ? " finished, " : " aborted, ") + tail;
}

// Gives back the count AdmitReception took and prunes cancel sources whose reception is gone; the
// main thread is told after the lock is released.
void EndReception(ReceptionCounters& counters) {
  {
    std::lock_guard lock(counters.mutex);
    counters.running -= 1;
    std::erase_if(counters.cancels, [](const auto& c) { return c.expired(); });
  }
  util::PostUploadServersChanged();
}

// The same uid under two users gives two different keys.
std::string PackageKey(const std::string& user, const std::string& uid) {
  return user + '\n' + uid;
}

// Stops the reception still writing the package and waits for it to give the package back;
// false when it has not within the bound. With `claim` the package is then this caller's.
bool SettlePackage(ReceptionCounters& counters, const std::string& key,
                   const std::shared_ptr<TransferCancelSource>& claim) {
  std::unique_lock lock(counters.mutex);
  if (const auto it = counters.packages.find(key); it != counters.packages.end()) {
    // Signalling the writer's cancel source stops its reception, whose Claimed guard then frees
    // the package.
    if (const auto writer = it->second.lock()) writer->Signal();
  }
  // Waits up to kPackageSettle. The predicate is checked again on each notify, so another package
  // being freed does not end the wait.
  if (!counters.packageFreed.wait_for(lock, kPackageSettle, [&] { return !counters.packages.contains(key); }))
    return false;
  // Claimed under the same lock the wait ended with, so no other reception can take the key in
  // between.
  if (claim) counters.packages.emplace(key, claim);
  return true;
}

// Notifies after unlocking; each waiter checks its own key again.
void FreePackage(ReceptionCounters& counters, const std::string& key) {
  {
    std::lock_guard lock(counters.mutex);
    counters.packages.erase(key);
  }
  counters.packageFreed.notify_all();
}

void WatchCancel(ReceptionCounters& counters, const std::shared_ptr<TransferCancelSource>& cancel) {
  std::lock_guard lock(counters.mutex);
  // A reception that registers after CancelAllReceptions is cancelled at once.
  if (counters.cancelled) cancel->Signal();
  // Held weakly; EndReception drops the expired ones.
  counters.cancels.push_back(cancel);
}

// One file a POST fills: the request, its package in the received-files folder, the bytes
// held, and what the bytes go through.
struct FileReception {
  // Every field is a reference; it is built only inside ReceiveFile, where all the objects it
  // names outlive it.
  const ReceptionRequest& r;
  const fs::path& folder;
  const std::string& uid;
  PartialFileInfo& info;
  PartialFileWriter& writer;
  const SessionCipherPtr& cipher;
  TransferCancelSource& cancel;
};

// Counts the reception in, or answers why not; false when it was refused.
bool AdmitReception(const ReceptionRequest& r, ReceptionCounters& counters) {
  const auto settings = util::CurrentSettings();
  // 403 when this login may not send or sending is off. 421 when maxUploads receptions already
  // run. The check and the increment share one lock, so two requests cannot both take the last
  // place.
  if (!r.login.canUpload || settings->maxUploads <= 0) {
    r.wire.WriteAll(TransferStatusReply(403));
    return false;
  }
  bool busy = false;
  {
    std::lock_guard lock(counters.mutex);
    busy = counters.running >= settings->maxUploads;
    if (!busy) counters.running += 1;
  }
  if (busy) {
    util::PostLogMessageEvent("Failed request from@" + r.host + "; maximum number of clients exceeded.");
    r.wire.WriteAll(TransferStatusReply(421));
    return false;
  }
  return true;
}

// Makes the reception cancellable and tells the main thread it started; its transfer id.
std::uint32_t AnnounceReception(const FileReception& f, ReceptionCounters& counters,
                                const std::shared_ptr<TransferCancelSource>& cancel,
                                const fs::path& package) {
  std::uint32_t transferID = 0;
  {
    std::lock_guard lock(counters.mutex);
    transferID = counters.nextID++;
  }
  // From here a cancel ends any wait on the wire, so a blocked Read returns -1 at once.
  f.r.wire.SetCancelFd(cancel->fd());
  WatchCancel(counters, cancel);
  auto event = runtime::Event::Create(kFileServerEventClass, kFileServerReceptionStarted);
  // The event names the package's data file, not the finished file.
  event->SetFileRef(kFileServerParamFile, (package / "data").string());
  event->SetObject(kFileServerParamCancelSource, cancel);
  event->SetString(kFileServerParamUID, f.uid);
  event->SetString(kFileServerParamFileName, ReceivedFileNameFrom(f.info.name));
  event->SetString(kFileServerParamUserName, f.r.login.user);
  event->SetString(kFileServerParamAddress, f.r.host);
  event->SetInt64(kFileServerParamDataSize, f.info.dataSize);
  event->SetInt64(kFileServerParamSize, f.info.total());
  event->SetUInt32(kFileServerParamTransferID, transferID);
  PostFileServerEvent(std::move(event));
  util::PostUploadServersChanged();
  return transferID;
}

// Reads the body into the package until the file is whole, the peer stops sending or the
// reception is cancelled, under the server's receive limit; the rate last shown.
float ReceiveBody(FileReception& f, TransferSendLimiter& limiter, std::atomic<std::int64_t>& limiterRate,
                  Clock::time_point startTime) {
  // Starts at kTransferFirstBuffer and grows by kTransferBufferGrowth after each read that fills
  // it, up to kTransferLargestBuffer.
  std::vector<char> buffer(kTransferFirstBuffer);
  auto nextFileInfo = startTime + kFileInfoEvery;
  auto nextProgress = startTime + kProgressEvery;
  engine::RateSampleWindow samples(kRateSamples);
  float speed = 0;
  bool ok = true;
  // Also ends on a failed sleep, a cancel, a short write, or a read that returns 0 or -1.
  while (ok && f.writer.position() < f.info.total()) {
    std::size_t step = buffer.size();
    std::int64_t grant = 0;
    const util::BandwidthLimit limit = util::CurrentSettings()->serverReceiveBandwidth;
    if (limit.status) {
      // exchange stores the current limit and returns the old one, so SetRate runs only when the
      // setting changed.
      if (limiterRate.exchange(limit.limit) != limit.limit) limiter.SetRate(limit.limit);
      grant = limiter.Request(static_cast<std::int64_t>(step), Clock::now());
      // With no grant it sleeps until the limiter's next tick and tries again; a stop or a cancel
      // during the sleep ends the loop.
      if (grant <= 0) {
        ok = f.r.wire.SleepUntil(limiter.NextTick()) && !f.cancel.signalled();
        continue;
      }
      step = static_cast<std::size_t>(grant);
    }
    // Never reads past the end of the file, so body bytes beyond the total stay unread. Example:
    // total 10000, position 9000 and step 4096 read at most 1000.
    step = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(step), f.info.total() - f.writer.position()));
    const long n = f.r.wire.Read(buffer.data(), step);
    std::int64_t moved = 0;
    if (n > 0) {
      // Deciphered in place before it is written.
      if (f.cipher)
        SessionCipherApply(*f.cipher, reinterpret_cast<std::uint8_t*>(buffer.data()),
                           static_cast<std::size_t>(n));
      moved = f.writer.Write(buffer.data(), static_cast<std::size_t>(n));
    }
    // Returns the unused part of the grant and reports the bytes moved. Example: a grant of 4096
    // with 1000 written gives back 3096.
    if (limit.status)
      limiter.Return(grant - std::max<std::int64_t>(moved, 0), std::max<std::int64_t>(moved, 0),
                     Clock::now());
    if (n <= 0 || moved != n || f.cancel.signalled()) break;
    // A read that filled the buffer means more may be waiting, so the buffer grows.
    if (static_cast<std::size_t>(n) == buffer.size() && buffer.size() < kTransferLargestBuffer) {
      buffer.assign(buffer.size() + kTransferBufferGrowth, 0);
    }
    const auto now = Clock::now();
    // Keeps the recorded byte count close to the written position while the transfer runs.
    if (now >= nextFileInfo) {
      f.info.downloaded = f.writer.position();
      UpdatePartialFileInfo(f.folder, f.r.login.user, f.uid, f.info);
      nextFileInfo = now + kFileInfoEvery;
    }
    if (now >= nextProgress) {
      samples.Add(f.writer.position(), std::chrono::duration<double>(now - startTime).count());
      auto event = runtime::Event::Create(kFileServerEventClass, kFileServerReceptionProgress);
      event->SetString(kFileServerParamUID, f.uid);
      event->SetInt64(kFileServerParamTotal, f.writer.position());
      // A rate needs two samples; until then the event carries no speed.
      if (samples.count() >= 2) {
        speed = samples.Rate();
        event->SetFloat(kFileServerParamSpeed, speed);
      }
      PostFileServerEvent(std::move(event));
      nextProgress = now + kProgressEvery;
    }
  }
  return speed;
}

// Records what was received in `elapsed` seconds: a whole file goes to the sender's folder,
// a part stays for a resume (the peer told when this side stopped it). Then the main thread
// learns that the reception ended.
void EndFileReception(FileReception& f, std::int64_t start, std::uint32_t transferID, double elapsed,
                      float speed) {
  const ReceptionRequest& r = f.r;
  PartialFileInfo& info = f.info;
  // Seconds add up across resumes. A whole file's speed is total / seconds / 1024; example: 2 MiB
  // over 4 seconds in all gives 512.
  info.seconds += elapsed;
  info.downloaded = f.writer.position();
  UpdatePartialFileInfo(f.folder, r.login.user, f.uid, info);
  const bool complete = f.writer.position() >= info.total();
  std::optional<fs::path> received;
  if (complete) {
    util::PostLogMessageEvent(
        ReceptionLog(info.name, r.login.user, r.host, true, info.total(), info.seconds));
    speed =
        info.seconds > 0 ? static_cast<float>(static_cast<double>(info.total()) / info.seconds / 1024.0) : 0;
    received = CompletePartialReceivedFile(f.folder, r.login.user, f.uid, info);
  } else {
    // The aborted log counts only this connection's bytes, from its start offset.
    util::PostLogMessageEvent(
        ReceptionLog(info.name, r.login.user, r.host, false, f.writer.position() - start, info.seconds));
    // The sender is told only when this side stopped the reception (cancel or server stop); a peer
    // that stopped sending gets no marker.
    if (f.cancel.signalled() || r.wire.Stopped()) {
      // The sending copy learns that this one stopped, and keeps the upload for later.
      ::send(r.wire.fd(), kTransferAbortMarker, sizeof kTransferAbortMarker - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(kAbortLinger);
    }
  }
  auto event = runtime::Event::Create(kFileServerEventClass, kFileServerReceptionEnded);
  event->SetUInt32(kFileServerParamTransferID, transferID);
  event->SetString(kFileServerParamUID, f.uid);
  // Only a completed file adds its path, name and sender host to the end event.
  if (received) {
    event->SetFileRef(kFileServerParamFile, received->string());
    event->SetString(kFileServerParamReceivedName, received->filename().string());
    event->SetString(kFileServerParamSenderHost, r.host);
    if (speed > 0) event->SetFloat(kFileServerParamSpeed, speed);
  }
  PostFileServerEvent(std::move(event));
}

}  // namespace

// Sets cancelled first so that receptions registering later are signalled by WatchCancel; the
// signals are sent outside the lock.
void CancelAllReceptions(ReceptionCounters& counters) {
  std::vector<std::shared_ptr<TransferCancelSource>> running;
  {
    std::lock_guard lock(counters.mutex);
    counters.cancelled = true;
    for (const auto& c : counters.cancels)
      if (auto live = c.lock()) running.push_back(std::move(live));
  }
  for (const auto& cancel : running) cancel->Signal();
}

// Reads the leading number of the Content-Range value: "500-999/1000" gives 500. Text that cannot
// be read or is out of range gives 0; any negative number gives -1, which the caller refuses.
std::int64_t ReceptionStartOffset(const std::string& contentRange) {
  const std::string text = contentRange.substr(0, kMaxNumberText);
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno != 0) return 0;
  return v < 0 ? -1 : v;
}

// An absent, unreadable, zero or negative size all read as 0.
std::int64_t ReceptionSizeHeader(const std::optional<std::string>& text) {
  const auto v = OptionalInteger(text);
  return v && *v > 0 ? *v : 0;
}

void AnswerUploadStatus(const ReceptionRequest& r, ReceptionCounters& counters) {
  const auto settings = util::CurrentSettings();
  if (!r.login.canUpload || settings->maxUploads <= 0) {
    r.wire.WriteAll(TransferStatusReply(403));
    return;
  }
  // The uid comes from the query: the whole text after '?' up to any '#' must parse as a UUID.
  const std::string query = QueryOf(r.head.target());
  const auto uuid = values::Uuid::Parse(query);
  if (!uuid) {
    r.wire.WriteAll(TransferStatusReply(400));
    return;
  }
  const auto folder = ReceivedFilesServiceSlot::Get().GetReceivedFilesFolder(true);
  if (!folder) {
    r.wire.WriteAll(TransferStatusReply(500));
    return;
  }
  // Keys and folders use the parsed UUID's own text, not the query text.
  const std::string uid = uuid->ToString();
  // What a stopped stream's reception still holds counts: the sender resumes from it.
  if (!SettlePackage(counters, PackageKey(r.login.user, uid), nullptr)) {
    // 421 when the writer has not freed the package within kPackageSettle.
    r.wire.WriteAll(TransferStatusReply(421));
    return;
  }
  // An existing package is answered with what it holds, and the headers describing the file are
  // ignored.
  if (const auto info = ReadPartialFileInfo(*folder, r.login.user, uid)) {
    r.wire.WriteAll(StatusReply(info->downloaded, info->total(), r.publicKey));
    return;
  }
  // A missing or invalid size counts as 0.
  const std::int64_t dataSize = ReceptionSizeHeader(r.head.Header("X-Tr-Filesize"));
  const std::int64_t rsrcSize = ReceptionSizeHeader(r.head.Header("X-Tr-Resource-Filesize"));
  values::Dictionary metadata;
  const std::pair<const char*, const char*> integers[] = {{"creator", "X-Tr-Creator"},
                                                          {"type", "X-Tr-Type"},
                                                          {"mode", "X-Tr-Mode"},
                                                          {"finderFlags", "X-Tr-Finderflags"}};
  for (const auto& [key, header] : integers) {
    if (auto v = OptionalInteger(r.head.Header(header)))
      metadata[key] = values::Value(values::Number::Int64(*v));
  }
  const std::pair<const char*, const char*> reals[] = {{"modified", "X-Tr-Modification-Date"},
                                                       {"created", "X-Tr-Creation-Date"}};
  for (const auto& [key, header] : reals) {
    if (auto v = OptionalReal(r.head.Header(header))) metadata[key] = values::Value(*v);
  }
  // A file that cannot fit is refused before a package is made for it.
  const auto free = FreeSpace(*folder);
  // rsrcSize is compared with the room left after dataSize so the sum cannot overflow. Example:
  // with a maximum M, a dataSize of M-10 and an rsrcSize of 20 are refused. Unknown free space
  // does not refuse.
  const bool fits = dataSize <= kMaxReceivedFileSize && rsrcSize <= kMaxReceivedFileSize - dataSize &&
                    (!free || dataSize + rsrcSize <= *free);
  if (!fits ||
      !CreatePartialReceivedFile(*folder, r.login.user, uid, r.head.Header("X-Tr-Filename").value_or(""),
                                 dataSize, rsrcSize, metadata)) {
    r.wire.WriteAll(TransferStatusReply(500));
    return;
  }
  // A new package holds 0 bytes of dataSize + rsrcSize.
  r.wire.WriteAll(StatusReply(0, dataSize + rsrcSize, r.publicKey));
}

void ReceiveFile(const ReceptionRequest& r, ReceptionCounters& counters, TransferSendLimiter& limiter,
                 std::atomic<std::int64_t>& limiterRate) {
  // A refused request returns before the guard exists, so a count is given back only when one was
  // taken.
  if (!AdmitReception(r, counters)) return;
  // From here every way out gives the count back.
  struct Counted {
    ReceptionCounters& counters;
    ~Counted() { EndReception(counters); }
  } counted{counters};

  // The uid is the target's last path segment. One that cannot be parsed claims no package and
  // gets the 404 below.
  const auto uuid = values::Uuid::Parse(LastPathComponent(r.head.target()));
  const auto folder = ReceivedFilesServiceSlot::Get().GetReceivedFilesFolder(true);
  const std::string uid = uuid ? uuid->ToString() : std::string();
  auto cancel = std::make_shared<TransferCancelSource>();
  const std::string key = PackageKey(r.login.user, uid);
  // Two receptions never write one package at once.
  if (uuid && !SettlePackage(counters, key, cancel)) {
    // 421 when another reception still holds the package after kPackageSettle.
    r.wire.WriteAll(TransferStatusReply(421));
    return;
  }
  // Frees the package on every return, but only when a claim was made, which is when a uid was
  // parsed.
  struct Claimed {
    ReceptionCounters& counters;
    const std::string& key;
    bool held;
    ~Claimed() {
      if (held) FreePackage(counters, key);
    }
  } claimed{counters, key, uuid.has_value()};
  // With no package left by an earlier status request, the answer is 404.
  auto info = uuid && folder ? ReadPartialFileInfo(*folder, r.login.user, uid) : std::nullopt;
  if (!info) {
    r.wire.WriteAll(TransferStatusReply(404));
    return;
  }
  const fs::path package = *PartialFolderPath(*folder, r.login.user, uid);
  const std::int64_t start = ReceptionStartOffset(r.head.Header("Content-Range").value_or(""));
  // A start past the bytes held would leave a hole in the file that nobody ever fills.
  PartialFileWriter writer(package, *info);
  // Example: with 4096 bytes held, starts from 0 to 4096 are accepted; 5000 or -1 gets 500.
  if (start < 0 || start > info->downloaded || !writer.Open(start)) {
    r.wire.WriteAll(TransferStatusReply(500));
    return;
  }
  SessionCipherPtr cipher;
  // A key that is refused gets the bad-session reply, which carries this copy's public key.
  if (!TakeTransferSessionKey(r.head, cipher)) {
    r.wire.WriteAll(TransferBadSessionReply(r.publicKey));
    return;
  }
  // The space needed is the smaller of Content-Length and the bytes left, and unknown free space
  // passes. Example: total 10000 and start 4000 with no Content-Length need 6000.
  const std::int64_t left = info->total() - start;
  const auto length = OptionalInteger(r.head.Header("Content-Length"));
  const auto free = FreeSpace(package);
  if (free && std::min<std::int64_t>(length.value_or(left), left) > *free) {
    r.wire.WriteAll(TransferStatusReply(500));
    return;
  }

  FileReception f{r, *folder, uid, *info, writer, cipher, *cancel};
  // Announced before the 200 reply. If that reply cannot be sent, no body is read, but the end is
  // still recorded below.
  const std::uint32_t transferID = AnnounceReception(f, counters, cancel, package);
  const auto startTime = Clock::now();
  float speed = 0;
  if (r.wire.WriteAll("HTTP/1.1 200 OK\r\nServer: Truvane v5070\r\nConnection: close\r\n\r\n"))
    speed = ReceiveBody(f, limiter, limiterRate, startTime);
  // Reached on every path after the announce, so a started reception is always followed by an
  // ended event.
  EndFileReception(f, start, transferID, std::chrono::duration<double>(Clock::now() - startTime).count(),
                   speed);
}

}  // namespace sharing
