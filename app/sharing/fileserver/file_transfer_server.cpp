/*
 * Answers peers' HTTP file requests. A ConnectionListener hands each socket to HandleConnection,
 * which reads the head, checks Digest credentials against the sharing users, then routes GET to
 * upload status, a received file or a shared item and POST to ReceiveFile. SendFile takes a
 * download slot under downloadsMutex, bounded by the max-downloads setting, enciphers with the
 * session key when one came and paces through the send limiter. Each server's read-out task sleeps
 * on an eventfd until a send begins or the activity window opens, then posts bytes per second
 * while the window is shown. TheServer holds the single running server, on the port above the
 * share port.
 */
#include "app/sharing/fileserver/file_transfer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/sharing/crypto/server_key.h"
#include "app/sharing/crypto/session_key.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/fileserver/file_server_events.h"
#include "app/sharing/fileserver/transfer_connection.h"
#include "app/sharing/fileserver/transfer_digest.h"
#include "app/sharing/fileserver/transfer_reception.h"
#include "app/sharing/fileserver/transfer_request_head.h"
#include "app/sharing/fileserver/transfer_send_limiter.h"
#include "app/sharing/listener/connection_listener.h"
#include "app/sharing/listener/share_port.h"
#include "app/sharing/server/sharing_session.h"
#include "app/sharing/services/received_files_service.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/tasks/task.h"
#include "platform/runtime/unique_fd.h"
#include "platform/values/text/decimal_digits.h"

namespace sharing {

namespace {

using Clock = std::chrono::steady_clock;

// A last path component longer than this is refused as an item id before any parsing, so a GET for
// a 40-digit name gets 404.
constexpr std::size_t kMaxUIDText = 31;
// Only the first 63 characters of a Range header are searched for "bytes=", so a start written
// later in the header is read as 0.
constexpr std::size_t kRangeTextLength = 63;

struct Connection {
  std::uint64_t id = 0;
  int fd = -1;
};

// A file name as it may stand between the quotes of Content-Disposition: no line breaks
// (they would end the header and let a name inject others), no quotes or backslashes.
std::string DispositionName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r' || c == '\n' || c == '\0') continue;
    // A quote or backslash gets a backslash before it, so the name say "hi" stands as say \"hi\".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The sent bytes are read out every second while files are sent, and once more after the
// last: an idle server sleeps until a send begins.
constexpr std::chrono::milliseconds kReadOutEvery{1000};

// Set through SetServerActivityWindowShown and read by the read-out tasks on their own threads,
// hence atomic.
std::atomic<bool>& ActivityWindowShown() {
  static std::atomic<bool> shown{false};
  return shown;
}

// The read-outs of the running servers, woken when the activity window comes.
struct ReadOutWakes {
  std::mutex mutex;
  std::set<int> fds;
};
// Holds the eventfd of each started server's read-out, added in Start and removed in Stop, so that
// opening the window can wake all of them.
ReadOutWakes& RunningReadOuts() {
  static ReadOutWakes wakes;
  return wakes;
}

// Adds one to the eventfd counter. A failed write is ignored, because the read-out only needs to
// be readable and drains whatever count it finds.
void WakeReadOut(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

// Opening the window wakes every running read-out so that it begins counting at once instead of at
// the next send. Closing it wakes none: each read-out notices at its next second.
void SetServerActivityWindowShown(bool shown) {
  ActivityWindowShown() = shown;
  if (!shown) return;
  std::lock_guard lock(RunningReadOuts().mutex);
  for (const int fd : RunningReadOuts().fds) WakeReadOut(fd);
}

bool ServerActivityWindowShown() {
  return ActivityWindowShown();
}

// Each reply is a bare status line and an HTML body with no Content-Length. Codes other than 400,
// 403, 404 and 421 become 500.
std::string TransferStatusReply(int code) {
  switch (code) {
    case 400:
      return "HTTP/1.1 400 Invalid request\r\n\r\n<html><body><h1>400 Invalid Request</h1></body></html>";
    case 403:
      return "HTTP/1.1 403 Forbidden\r\n\r\n<html><body><h1>403 Forbidden</h1></body></html>";
    case 404:
      return "HTTP/1.1 404 File Not Found\r\n\r\n<html><body><h1>404 File Not Found</h1></body></html>";
    case 421:
      return "HTTP/1.1 421 Server Busy\r\n\r\n<html><body><h1>421 Server Busy</h1>Please try again "
             "later</body></html>";
    default:
      return "HTTP/1.1 500 internal error\r\n\r\n<html><body><h1>500 Internal Error</h1></body></html>";
  }
}

// Without a server public key there is no challenge to give, so the reply becomes 500. The nonce
// is made from the current uptime, which TransferNonceStale later ages. With `stale` the header
// adds stale="true", the Digest way of telling a client its password was right but the nonce too
// old.
std::string TransferAuthChallengeReply(bool stale, const std::string& publicKey) {
  if (publicKey.empty()) return TransferStatusReply(500);
  return "HTTP/1.1 401 Unauthorised\r\nWWW-Authenticate: Digest realm=\"trdl_realm\", nonce=\"" +
         MakeTransferNonce(UpTimeNanoseconds()) + "\"" + (stale ? ", stale=\"true\"" : "") +
         "\r\nX-Server-Public-Key: " + publicKey +
         "\r\n\r\n<html><body><h1>401 Unauthorised</h1></body></html>";
}

// Sent when the request carried no usable session key. Like the challenge, it gives a fresh nonce
// and the public key, and it falls back to 500 when there is no key.
std::string TransferBadSessionReply(const std::string& publicKey) {
  if (publicKey.empty()) return TransferStatusReply(500);
  return "HTTP/1.1 499 Bad session\r\nWWW-Authenticate: Digest realm=\"trdl_realm\", nonce=\"" +
         MakeTransferNonce(UpTimeNanoseconds()) + "\"\r\nX-Server-Public-Key: " + publicKey +
         "\r\n\r\n<html><body><h1>499 Bad Session key</h1>No session key was found in the request, and this "
         "servers requires a valid key</body></html>";
}

// For "bytes=1000-1999" the result is 1000. A header without "bytes=", with no digits after it, or
// with a number too large for int64 gives 0, and the whole file is sent.
std::int64_t TransferRangeStart(const std::string& range) {
  const std::string text = range.substr(0, kRangeTextLength);
  const std::size_t at = text.find("bytes=");
  if (at == std::string::npos) return 0;
  std::string_view from = std::string_view(text).substr(at + 6);
  while (!from.empty() && (from.front() == ' ' || from.front() == '\t')) from.remove_prefix(1);
  // A start past what an offset holds names no byte of any file.
  return values::TakeDecimal<std::int64_t>(from).value_or(0);
}

// Shared by the listener's connection tasks, the read-out task and the owning FileTransferServer.
// It is held by shared_ptr, and the tasks reach it through weak pointers, so they stop using it
// once the server drops it.
struct FileTransferServer::State {
  FileTransferServerOptions options;
  std::shared_ptr<ConnectionListener> listener;
  std::shared_ptr<runtime::Task> readOutTask;

  // Paces sends when a bandwidth limit is set and counts sent bytes for the read-out either way.
  // sendRate starts at -1 so the first limit seen is given to the limiter; later the rate is only
  // reset when the setting changes.
  TransferSendLimiter sendLimiter{std::chrono::steady_clock::now()};
  std::atomic<std::int64_t> sendRate{-1};  // the rate last given to the limiter
  // The same pair for receptions, handed to ReceiveFile.
  TransferSendLimiter receiveLimiter{std::chrono::steady_clock::now()};
  std::atomic<std::int64_t> receiveRate{-1};

  std::mutex downloadsMutex;  // the download-servers region
  // Counts sends that passed the busy check and have not ended. Each increment in SendFile is
  // matched by exactly one EndDownload.
  std::int32_t runningDownloads = 0;
  // Send ids start at 1 and go up by one; they tie a send's started and ended events together.
  std::uint32_t nextDownloadID = 1;
  // Written when a send begins, to wake the sleeping read-out.
  runtime::UniqueFd readOutWake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  ReceptionCounters receptions;
  // Cleared when the program quits: connections accepted from then on are closed unread,
  // so that no new transfer starts while the running ones are waited for.
  std::atomic<bool> serving{true};
};

namespace {

using State = FileTransferServer::State;
using Wire = TransferWire;
using Login = TransferLogin;

// Digest authentication against the sharing users; nothing when refused, with `stale` set
// when the nonce was too old.
std::optional<Login> Authenticate(const TransferRequestHead& head, bool& stale) {
  stale = false;
  const auto header = head.Header("Authorization");
  if (!header) return std::nullopt;
  const auto fields = ParseDigestFields(*header);
  if (!fields) return std::nullopt;
  const std::string user = fields->username.empty() || fields->username == "guest"
                               ? std::string(util::kGuestUserName)
                               : fields->username;
  Login login;
  std::string password;
  {
    // The users table is read under its region, and only copies leave it, so the digest is
    // computed without holding the region.
    runtime::RegionGuard inside(util::SharingUsersRegion());
    const util::SharingUsersTable& users = util::SharingUsers();
    const auto it = users.find(user);
    if (it == users.end()) return std::nullopt;
    // A guest with no folder to view or download and no right to upload counts as unknown, so
    // guest access stays off until it is granted something.
    if (it->first == util::kGuestUserName && it->second.viewUIDs.empty() && it->second.downloadUIDs.empty() &&
        !it->second.canUpload) {
      return std::nullopt;
    }
    password = util::DecodeSharingPassword(it->second.passwordData, it->first);
    login.user = it->first;
    login.canUpload = it->second.canUpload;
    login.downloadFolders = it->second.downloadUIDs;
  }
  // The digest's uri must be this request's target, so an answer computed for one path is not
  // accepted for another.
  if (fields->uri != head.target()) return std::nullopt;
  stale = TransferNonceStale(fields->nonce, UpTimeNanoseconds());
  // Any method other than GET is hashed as POST; HandleConnection refuses other methods after
  // authentication.
  const std::string expected =
      ExpectedDigestResponse(*fields, SameNoCase(head.method(), "GET") ? "GET" : "POST", password);
  // CRYPTO_memcmp compares in constant time after the length check, so the time taken does not
  // depend on how many leading bytes match.
  const bool match = expected.size() == fields->response.size() &&
                     CRYPTO_memcmp(expected.data(), fields->response.data(), expected.size()) == 0;
  // A correct answer on a stale nonce is still refused, but `stale` lets the caller's challenge
  // say so.
  if (!match || stale) return std::nullopt;
  return login;
}

// Frees a counted send slot and tells the UI that the number of download servers changed.
void EndDownload(State& s) {
  {
    std::lock_guard lock(s.downloadsMutex);
    s.runningDownloads -= 1;
  }
  util::PostDownloadServersChanged();
}

std::string FormatTransferLog(const std::string& file, const std::string& user, const std::string& host,
                              bool finished, long long bytes, double seconds) {
  char tail[96];
  std::snprintf(tail, sizeof tail, "%lld bytes in %.1f seconds", bytes, seconds);
  return "Transfer of " + file + " to user " + user + "@" + host + (finished ? " finished, " : ", ") + tail;
}

void SendFile(State& s, Wire& wire, const TransferRequestHead& head, const Login& login,
              const std::string& host, const std::string& publicKey, const SharedItemFile& file,
              bool validation);

// Serves the finished file of a shared download item.
void ServeItem(State& s, Wire& wire, const TransferRequestHead& head, const Login& login,
               const std::string& host, const std::string& publicKey) {
  // A max-downloads setting of 0 or less shuts off downloads of shared items.
  const auto settings = util::CurrentSettings();
  if (settings->maxDownloads <= 0) {
    wire.WriteAll(TransferStatusReply(403));
    return;
  }
  // The item's uid is the last path component in decimal; uid 0 or a non-number gets 404.
  const std::string component = LastPathComponent(head.target());
  const std::optional<std::uint32_t> uid =
      component.size() <= kMaxUIDText ? values::ParseDecimal<std::uint32_t>(component) : std::nullopt;
  if (!uid || *uid == 0) {
    wire.WriteAll(TransferStatusReply(404));
    return;
  }
  SharedItemFile file;
  switch (SharedListingServiceSlot::Get().FindSharedItemFile(*uid, login.downloadFolders, file)) {
    case SharedItemAccess::kNotFound:
      wire.WriteAll(TransferStatusReply(404));
      return;
    // A known item outside the user's download folders gets a challenge for other credentials
    // rather than a refusal.
    case SharedItemAccess::kNotGranted:
      wire.WriteAll(TransferAuthChallengeReply(false, publicKey));
      return;
    case SharedItemAccess::kGranted:
      break;
  }
  // Shared items honour XValidator, so a client can get the reply head (size, name, key) without
  // the body.
  SendFile(s, wire, head, login, host, publicKey, file, true);
}

// Sends a file from the request's start offset (the range start); with `validation`, a
// request marked "XValidator: On" gets the reply head only.
void SendFile(State& s, Wire& wire, const TransferRequestHead& head, const Login& login,
              const std::string& host, const std::string& publicKey, const SharedItemFile& file,
              bool validation) {
  const auto settings = util::CurrentSettings();
  // Only a regular file, and never through a link left where the finished file was.
  runtime::UniqueFd in(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    wire.WriteAll(TransferStatusReply(404));
    return;
  }
  std::int64_t offset = TransferRangeStart(head.Header("Range").value_or(""));
  SessionCipherPtr cipher;
  // The session key is checked before a download slot is taken, so a request refused here is never
  // counted as running.
  if (!TakeTransferSessionKey(head, cipher)) {
    wire.WriteAll(TransferBadSessionReply(publicKey));
    return;
  }
  bool busy = false;
  std::uint32_t transferID = 0;
  {
    std::lock_guard lock(s.downloadsMutex);
    // With 3 downloads allowed and 3 running, a fourth request is refused with 421 and takes no
    // slot or id.
    busy = settings->maxDownloads >= 1 && s.runningDownloads >= settings->maxDownloads;
    if (!busy) {
      transferID = s.nextDownloadID++;
      s.runningDownloads += 1;
    }
  }
  // A taken slot wakes the read-out so that it counts the seconds of this send.
  if (!busy) WakeReadOut(s.readOutWake.get());
  if (busy) {
    util::PostLogMessageEvent("Failed request from@" + host + "; maximum number of clients exceeded.");
    wire.WriteAll(TransferStatusReply(421));
    return;
  }
  const std::int64_t size = st.st_size;
  // A start at or past the end is ignored and the whole file is sent with 200. For a 100-byte
  // file, start 100 becomes 0, while start 40 gives 206 with Content-Length 60 and Content-Range
  // bytes 40-99/100.
  if (offset >= size) offset = 0;
  std::string reply;
  if (offset == 0) {
    reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
  } else {
    reply = "HTTP/1.1 206 OK\r\nContent-Length: " + std::to_string(size - offset) +
            "\r\nContent-Range: bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" +
            std::to_string(size) + "\r\n";
  }
  reply += "Connection: close\r\nServer: " + std::string(kTransferServerName) +
           "\r\nContent-Disposition: attachment; filename=\"" + DispositionName(file.name) + "\"\r\n";
  if (!publicKey.empty()) reply += "X-Server-Public-Key: " + publicKey + "\r\n";
  reply += "\r\n";
  // A failed head write or a validation request frees the slot here, before any started event is
  // posted, so the UI never shows a send for it.
  if (!wire.WriteAll(reply) ||
      (validation && head.Header("XValidator") == std::optional<std::string>("On"))) {
    EndDownload(s);
    return;
  }

  // The UI is told of the new running count only once the head is out and a body will follow.
  util::PostDownloadServersChanged();
  {
    auto event = runtime::Event::Create(kFileServerEventClass, kFileServerSendStarted);
    event->SetString(kFileServerParamFileName, file.name);
    event->SetString(kFileServerParamUserName, login.user);
    event->SetString(kFileServerParamAddress, host);
    event->SetUInt32(kFileServerParamTransferID, transferID);
    PostFileServerEvent(std::move(event));
  }
  const auto start = Clock::now();
  std::int64_t position = offset;
  std::vector<char> buffer(kTransferFirstBuffer);
  while (position < size) {
    std::size_t step = buffer.size();
    std::int64_t grant = 0;
    // The limit setting is read at every step, so a change to it applies in the middle of a
    // transfer.
    const util::BandwidthLimit limit = util::CurrentSettings()->serverSendBandwidth;
    if (limit.status) {
      if (s.sendRate.exchange(limit.limit) != limit.limit) s.sendLimiter.SetRate(limit.limit);
      // Request returns how many of the asked bytes this tick allows, and the step shrinks to that
      // amount.
      grant = s.sendLimiter.Request(static_cast<std::int64_t>(step), Clock::now());
      // Nothing granted: the allowance of this tick is spent, so wait for the next one.
      if (grant <= 0) {
        if (!wire.SleepUntil(s.sendLimiter.NextTick())) break;
        continue;
      }
      step = static_cast<std::size_t>(grant);
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(step), size - position));
    // pread at an explicit position leaves the descriptor's offset alone. A read of 0 (the file
    // shrank) or an error counts as unsent and ends the loop.
    const ssize_t n = ::pread(in.get(), buffer.data(), want, position);
    const bool sent = n > 0 && [&] {
      // The cipher is applied in place to exactly the bytes read, just before they are written.
      if (cipher)
        SessionCipherApply(*cipher, reinterpret_cast<std::uint8_t*>(buffer.data()),
                           static_cast<std::size_t>(n));
      return wire.WriteAll(buffer.data(), static_cast<std::size_t>(n));
    }();
    const std::int64_t moved = sent ? n : 0;
    // Counted also while no limit is on: the read-out shows what was sent.
    s.sendLimiter.Return(limit.status ? grant - moved : 0, moved, Clock::now());
    if (!sent) break;
    position += n;
    // While the peer keeps up the steps grow, up to the largest buffer.
    if (static_cast<std::size_t>(n) == buffer.size() && buffer.size() < kTransferLargestBuffer) {
      buffer.assign(buffer.size() + kTransferBufferGrowth, 0);
    }
  }
  // The slot is freed and the ended event posted whether the loop ran to the end or broke off; the
  // log says "finished" only when the position reached the size.
  EndDownload(s);
  {
    auto event = runtime::Event::Create(kFileServerEventClass, kFileServerSendEnded);
    event->SetUInt32(kFileServerParamTransferID, transferID);
    PostFileServerEvent(std::move(event));
  }
  // Whole seconds only: a send of 2.7 s is logged as 2.0 seconds.
  const double seconds =
      static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
  util::PostLogMessageEvent(
      FormatTransferLog(file.name, login.user, host, position >= size, position - offset, seconds));
}

// Serves a received file to a user with the Received Files folder among its download
// folders: only a complete file, and only one in the folder itself, in "Guest" or in the
// user's own subfolder.
void ServeReceivedFile(State& s, Wire& wire, const TransferRequestHead& head, const Login& login,
                       const std::string& host, const std::string& publicKey) {
  const auto settings = util::CurrentSettings();
  // Received files are served only to users whose download folders include the Received Files
  // folder, and only while downloads are on.
  if (settings->maxDownloads <= 0 || std::find(login.downloadFolders.begin(), login.downloadFolders.end(),
                                               kReceivedFilesFolderUID) == login.downloadFolders.end()) {
    wire.WriteAll(TransferStatusReply(403));
    return;
  }
  const std::string query = QueryOf(head.target());
  std::optional<ListedReceivedFile> found;
  if (!query.empty()) {
    // The query is the file's uid text; if several entries match, the last one is kept.
    for (auto& r : SharedReceivedFilesSlot::Get().CopyReceivedFiles()) {
      if (r.uidString == query) found = std::move(r);
    }
  }
  const auto folder = ReceivedFilesServiceSlot::Get().GetReceivedFilesFolder(true);
  // Only an entry in the received state that has a path can be served, and only while the folder
  // is known.
  if (!found || found->status != kReceivedFileReceived || !found->path || !folder) {
    wire.WriteAll(TransferStatusReply(404));
    return;
  }
  std::error_code ec;
  // Both paths are resolved through existing links before they are compared, so a link inside the
  // folder cannot carry a request to a file outside it.
  const std::filesystem::path path = std::filesystem::weakly_canonical(*found->path, ec);
  const std::filesystem::path base = std::filesystem::weakly_canonical(*folder, ec);
  const std::filesystem::path relative = path.lexically_relative(base);
  const auto parts = std::distance(relative.begin(), relative.end());
  const std::string first = relative.empty() ? std::string() : relative.begin()->string();
  // For folder R, the file R/a.zip (one part) passes, and so does R/ann/a.zip when the user is ann
  // or ann is the guest name. R/other/a.zip fails, and so does anything starting with "..".
  const bool inside = !relative.empty() && first != ".." &&
                      (parts == 1 || (parts == 2 && (first == util::kGuestUserName || first == login.user)));
  if (ec || !inside) {
    wire.WriteAll(TransferStatusReply(404));
    return;
  }
  // With `validation` false, XValidator is ignored here and the file is always sent.
  SendFile(s, wire, head, login, host, publicKey, SharedItemFile{path.string(), found->name}, false);
}

void HandleConnection(State& s, ConnectionListener& listener, std::uint64_t id, int fd) {
  // After RefuseNewConnections, each connection is dropped unread.
  if (!s.serving) return;
  Wire wire(fd, listener.stopDescriptor(), s.options.idleTimeout);
  const std::string host = PeerAddress(fd);
  bool malformed = false;
  const auto head = wire.ReadHead(malformed);
  if (!head) {
    // Only a head marked malformed gets 400; any other failed read closes without a reply.
    if (malformed) wire.WriteAll(TransferStatusReply(400));
    return;
  }
  // The key is read for each request. An empty key turns the challenge and bad-session replies
  // into 500.
  const std::string publicKey = CopyServerPublicKeyString();
  bool stale = false;
  const auto login = Authenticate(*head, stale);
  if (!login) {
    wire.WriteAll(TransferAuthChallengeReply(stale, publicKey));
    return;
  }
  // Authenticated connections are marked settled, so the eviction of unsettled connections set in
  // Start no longer applies to them.
  listener.MarkSettled(id);
  const ReceptionRequest reception{wire, *head, *login, host, publicKey};
  // "uploadStatus" and "receivedFile" are matched without regard to case; any other GET names a
  // shared item by its uid.
  if (SameNoCase(head->method(), "GET")) {
    const std::string component = LastPathComponent(head->target());
    if (SameNoCase(component, "uploadStatus")) {
      AnswerUploadStatus(reception, s.receptions);
    } else if (SameNoCase(component, "receivedFile")) {
      ServeReceivedFile(s, wire, *head, *login, host, publicKey);
    } else {
      ServeItem(s, wire, *head, *login, host, publicKey);
    }
  } else if (SameNoCase(head->method(), "POST")) {
    ReceiveFile(reception, s.receptions, s.receiveLimiter, s.receiveRate);
  } else {
    wire.WriteAll(TransferStatusReply(400));
  }
}

// Reads out the bytes sent each second (for the activity window) from the first send on,
// until a second passes with nothing running and nothing sent, the window closed; then
// sleeps until the next send begins, the window comes, or the server stops.
void ReadOutWhileSending(const std::weak_ptr<State>& weak, int stop, int wake) {
  // Empty while idle: poll then waits with no timeout for a stop or a wake.
  std::optional<Clock::time_point> next;
  for (;;) {
    int timeout = -1;
    if (next) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, kReadOutEvery.count()));
    }
    pollfd fds[2] = {{stop, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    // EINTR retries the poll. Any other poll error, or a readable stop descriptor, ends the task.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[0].revents & POLLIN)) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Reading clears the eventfd counter so the next poll blocks again. A wake during a second
      // already running leaves the schedule as it is.
      [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
      if (!next) next = Clock::now() + kReadOutEvery;
      continue;
    }
    // A wake may come before the second is up; the read-out happens only once the second has
    // passed.
    if (!next || Clock::now() < *next) continue;
    auto state = weak.lock();
    if (!state) break;
    const std::int64_t bytes = state->sendLimiter.ReadOut(Clock::now());
    bool sending = false;
    {
      std::lock_guard lock(state->downloadsMutex);
      sending = state->runningDownloads > 0;
    }
    // Ticking goes on for one second after the last send so the final bytes are read out, and goes
    // on while the window is open even when nothing is sent.
    const bool again = sending || bytes > 0 || ServerActivityWindowShown();
    next = again ? std::optional(*next + kReadOutEvery) : std::nullopt;
    // If the task fell behind by more than a second, the next read-out is set from now rather than
    // catching up in a burst.
    if (next && *next < Clock::now()) next = Clock::now() + kReadOutEvery;
    if (!ServerActivityWindowShown()) continue;
    auto event = runtime::Event::Create(kFileServerSpeedEventClass, 1);
    // The byte count is clamped to INT32_MAX to fit the SInt32 parameter.
    event->SetInt32(runtime::kParamDirectObject,
                    static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX)));
    PostFileServerEvent(std::move(event));
  }
}

}  // namespace

std::unique_ptr<FileTransferServer> FileTransferServer::Start(const FileTransferServerOptions& options) {
  auto s = std::make_shared<State>();
  s->options = options;
  ConnectionListenerOptions listen;
  listen.port = options.port;
  listen.loopbackOnly = options.loopbackOnly;
  listen.maxConnections = options.maxConnections;
  // Connections that never authenticate (a peer dribbling request heads) must not lock
  // out the peers that do.
  listen.evictUnsettled = true;
  listen.listenTaskName = "file server";
  listen.connectionTaskName = "file server conn";
  std::weak_ptr<State> weak = s;
  // The listener holds only a weak pointer, so a connection that arrives as the server is
  // destroyed finds no state and is not handled.
  s->listener =
      ConnectionListener::Start(listen, [weak](ConnectionListener& listener, std::uint64_t id, int fd) {
        if (auto state = weak.lock()) HandleConnection(*state, listener, id, fd);
      });
  if (!s->listener) return nullptr;
  const int stop = s->listener->stopDescriptor();
  const int wake = s->readOutWake.get();
  runtime::TaskOptions readOut;
  readOut.name = "file server read-out";
  {
    // The wake is registered before the task starts, so a window opened in the meantime wakes it
    // too; if the window is already shown, Start wakes it below.
    std::lock_guard lock(RunningReadOuts().mutex);
    RunningReadOuts().fds.insert(wake);
  }
  s->readOutTask = runtime::Task::Start(readOut, [weak, stop, wake]() -> runtime::Status {
    ReadOutWhileSending(weak, stop, wake);
    return runtime::kNoErr;
  });
  if (ServerActivityWindowShown()) WakeReadOut(wake);
  return std::unique_ptr<FileTransferServer>(new FileTransferServer(s));
}

FileTransferServer::~FileTransferServer() {
  Stop();
}

// Unregisters the wake first, then stops the listener, whose stop descriptor also ends the
// read-out task; the task is waited for up to 5 seconds.
void FileTransferServer::Stop() {
  if (!state_) return;
  {
    std::lock_guard lock(RunningReadOuts().mutex);
    RunningReadOuts().fds.erase(state_->readOutWake.get());
  }
  state_->listener->Stop();
  if (state_->readOutTask) state_->readOutTask->WaitFor(std::chrono::seconds(5));
}

std::uint16_t FileTransferServer::port() const {
  return state_->listener->port();
}

std::int32_t FileTransferServer::runningDownloads() const {
  std::lock_guard lock(state_->downloadsMutex);
  return state_->runningDownloads;
}

// Only new connections are refused; sends and receptions under way keep running.
void FileTransferServer::RefuseNewConnections() {
  state_->serving = false;
}

void FileTransferServer::CancelReceptions() {
  CancelAllReceptions(state_->receptions);
}

std::int32_t FileTransferServer::runningReceptions() const {
  std::lock_guard lock(state_->receptions.mutex);
  return state_->receptions.running;
}

namespace {

std::unique_ptr<FileTransferServer>& TheServer() {
  static std::unique_ptr<FileTransferServer> server;
  return server;
}

}  // namespace

// Nothing starts when both downloads and uploads are off or no share port is usable. The server
// listens on the share port plus one.
bool StartFileTransferServer() {
  if (TheServer()) return true;
  const auto settings = util::CurrentSettings();
  if (settings->maxDownloads <= 0 && settings->maxUploads <= 0) return false;
  const std::optional<std::uint16_t> port = UsableSharePort();
  if (!port) return false;
  FileTransferServerOptions options;
  options.port = static_cast<std::uint16_t>(*port + 1);
  TheServer() = FileTransferServer::Start(options);
  if (!TheServer()) return false;
  // The file service is advertised only when uploads are allowed and the advertise setting is on.
  if (settings->maxUploads > 0 && util::ReadSetting(util::kAdvertiseRendezvousKey))
    RegisterFileTransferService(TheServer()->port());
  return true;
}

void StopFileTransferServer() {
  if (!TheServer()) return;
  TheServer()->Stop();
  TheServer().reset();
  // The service is withdrawn after the server stops, so peers stop being told of a port that no
  // longer answers.
  UnregisterFileTransferService();
}

void RefuseFileTransferConnections() {
  if (TheServer()) TheServer()->RefuseNewConnections();
}

void CancelFileTransferReceptions() {
  if (TheServer()) TheServer()->CancelReceptions();
}

bool FileTransferServerRunning() {
  return TheServer() != nullptr;
}

// Counts the receptions in progress, read by runningReceptions under the reception counters' own
// lock.
std::int32_t RunningUploadServers() {
  return TheServer() ? TheServer()->runningReceptions() : 0;
}

}  // namespace sharing
