/*
 * Uploads a file to another copy of the program with two HTTP requests, each on its own TCP
 * connection. The first is a GET status request that reads the file's size and dates and learns
 * how much the receiver already holds. The second is a POST that streams the rest. PeerUploadStep
 * picks the request from r.step. OpenRequest builds the connection, stores it as r.peerConnection
 * and routes its stream events to OnEvent. OnEvent writes the head, parses the reply head and
 * hands it to HandleStatusReply or HandlePostReply, which move r.step on or reissue the same step
 * through AskAgain. Every callback first checks that its connection is still r.peerConnection, so
 * late events of a replaced connection do nothing.
 */
#include "app/upload/engine/peer_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "app/engine/services/peer_session_service.h"
#include "app/upload/engine/upload_body.h"
#include "app/upload/events/upload_event_codes.h"
#include "platform/net/http/http_message.h"
#include "platform/net/streams/tcp_stream.h"
#include "platform/values/text/decimal_digits.h"
#include "platform/values/uuid.h"

namespace upload {

// State of one request's connection, shared through r.peerConnection; it owns the file descriptor
// of a POST and closes it when the last reference goes.
struct PeerConnection {
  std::unique_ptr<net::TcpStream> stream;
  std::string pending;  // request head bytes not yet written
  net::HttpHeadParser parser;
  // Chooses which reply handler runs and how the end of the stream is judged in OnEvent.
  bool post = false;
  // Set once the reply head is parsed; from then on reads only scan for the abort marker, and
  // writable events send body bytes.
  bool headHandled = false;
  int file = -1;
  UploadBodyBuffer body;
  std::unique_ptr<engine::PeerSessionCipher> cipher;
  std::string tail;  // the last bytes the receiver sent after its reply head
  ~PeerConnection() {
    if (file >= 0) ::close(file);
  }
};

namespace {

constexpr std::int32_t kStepStatus = kUploadStepConnect;
constexpr std::int32_t kStepPost = kUploadStepSend;
// Set after the POST's 200; PeerUploadStep has no request for it, and SendBody runs only in it.
constexpr std::int32_t kStepBody = 3;
constexpr double kBusyRetry = 20;
// Subtracted from the Unix modification time, so a file modified at 978307200.5 is sent as "0.50".
constexpr double kSecondsFrom1970To2001 = 978307200.0;
constexpr std::size_t kBodyBlock = 65536;
// Caps consecutive 401/499 replies; any 200 resets the count.
constexpr int kMaxChallengesInARow = 6;

std::string UidText(const UploadRecord& r) {
  // A uid that parses as a UUID is sent in its normalized text, anything else as it is stored.
  const auto uuid = values::Uuid::Parse(r.info.uid);
  return uuid ? uuid->ToString() : r.info.uid;
}

std::string UserOf(const UploadRecord& r) {
  // An empty user and "guest" are both sent as "Guest".
  return r.info.user.empty() || r.info.user == "guest" ? std::string("Guest") : r.info.user;
}

void Dropped(UploadRecord& r, const net::StreamError& error) {
  RetryOrFailOnError(r, error, "\rServer dropped connection, retrying in 10 seconds\r\r");
}

void Busy(UploadRecord& r) {
  ScheduleRetry(r, kBusyRetry, "Server is busy", "\rServer is busy, retrying in 20 seconds\r\r");
}

// The receiver's key from a reply: false when the policy refuses it, or when there is no
// usable key and the host may not be used unenciphered.
bool TakeServerKey(UploadRecord& r, const net::HttpResponseHead& head) {
  auto& service = engine::PeerSessionServiceSlot::Get();
  std::string host;
  int port = 0;
  SplitPeerUploadHost(r.info.host, host, port);
  if (auto text = head.Header("X-Server-Public-Key")) {
    auto key = service.AcceptPeerKey(*text, host);
    if (!key) return false;
    r.serverKey = std::move(key);
    return true;
  }
  // Without the header, a key from an earlier reply still stands; failing that, only the policy
  // can allow the host.
  return r.serverKey || service.AllowUnsecuredConnection(host);
}

// Asks again in the same step after closing this connection.
void AskAgain(UploadRecord& r) {
  // Closing first matters: UploadStep opens a new connection for the same step, which replaces
  // r.peerConnection, so the old one's events are ignored from then on.
  UploadCloseStreams(r);
  if (UploadStep(r) == kStepCannotStart) EndUpload(r, kUploadEndFailed);
}

// 499: the receiver wants a session key (or a fresh login); 401: a login. Both carry its key
// when it has one; a login already refused once is not tried again.
void AnswerChallenge(UploadRecord& r, const net::HttpResponseHead& head) {
  // A receiver that keeps refusing what it asked for would be asked again without end.
  if (++r.peerChallengesInARow > kMaxChallengesInARow) return EndUpload(r, kUploadEndFailed);
  const auto challenge = head.Header("WWW-Authenticate");
  // A 499 or a stale challenge drops the stored login so that a fresh one is built from this
  // reply; a plain 401 while a login is still held means that login was refused.
  const bool keyWanted = head.StatusCode() == 499;
  if (challenge && (keyWanted || net::HttpAuthentication::ChallengeIsStale(*challenge)))
    r.serverAuthentication.reset();
  if (!TakeServerKey(r, head)) return EndUpload(r, kUploadEndFailed);
  if (!keyWanted && r.serverAuthentication) {
    PostUploadEvent(MakeUploadEvent(r, kUploadEventAuthUserRefused));
    return EndUpload(r, kUploadEndFailed);
  }
  if (!r.serverAuthentication) r.serverAuthentication = net::HttpAuthentication::CreateFromResponse(head);
  if (!r.serverAuthentication) return EndUpload(r, kUploadEndFailed);
  AskAgain(r);
}

void HandleStatusReply(UploadRecord& r, const net::HttpResponseHead& head) {
  PostUploadLog(r, "\r" + head.Serialized());
  switch (head.StatusCode()) {
    case 403:
      PostUploadEvent(MakeUploadEvent(r, kUploadEventAuthPasswordRefused));
      EndUpload(r, kUploadEndAuthRefused);
      return;
    case 421:
      Busy(r);
      return;
    case 499:
    case 401:
      return AnswerChallenge(r, head);
    case 200: {
      r.peerChallengesInARow = 0;
      if (!TakeServerKey(r, head)) return EndUpload(r, kUploadEndFailed);
      // Without an X-Content-Range header the upload starts from byte 0.
      r.resumeOffset = 0;
      if (auto range = head.Header("X-Content-Range")) {
        const auto offset = PeerResumeOffset(*range);
        if (!offset) return EndUpload(r, kUploadEndFailed);
        r.resumeOffset = *offset;
      }
      // With "0-4096" and a 4096-byte file, the receiver already holds everything, so the upload
      // ends as finished without a POST.
      if (r.fileSize <= r.resumeOffset) return EndUpload(r, kUploadEndFinished);
      r.step = kStepPost;
      r.transferStarted = false;
      return AskAgain(r);
    }
    default:
      EndUpload(r, kUploadEndFailed);
  }
}

void SendBody(UploadRecord& r, PeerConnection& c);

void HandlePostReply(UploadRecord& r, PeerConnection& c, const net::HttpResponseHead& head) {
  // Counts as started once the receiver answers the POST at all, whatever the status.
  r.transferStarted = true;
  PostUploadLog(r, "\r" + head.Serialized());
  switch (head.StatusCode()) {
    case 200:
      r.peerChallengesInARow = 0;
      r.step = kStepBody;
      SendBody(r, c);
      return;
    case 421:
      // A busy reply to the POST also drops the login, so the retry starts without one.
      r.serverAuthentication.reset();
      Busy(r);
      return;
    case 499:
    case 401:
      return AnswerChallenge(r, head);
    default:
      EndUpload(r, kUploadEndFailed);
  }
}

// Writes what is waiting of the request head; false when the connection failed.
bool FlushHead(UploadRecord& r, PeerConnection& c) {
  if (WriteUploadPending(*c.stream, c.pending)) return true;
  Dropped(r, c.stream->Error());
  return false;
}

void SendBody(UploadRecord& r, PeerConnection& c) {
  // Writable events can come before the POST's 200; nothing is sent until then.
  if (r.step != kStepBody) return;
  const auto read = [&c](std::int64_t offset, std::span<std::uint8_t> into) -> std::ptrdiff_t {
    const ssize_t n = ::pread(c.file, into.data(), into.size(), offset);
    if (n > 0 && c.cipher) c.cipher->Apply(into.data(), static_cast<std::size_t>(n));
    return n;
  };
  // Holds a raw pointer and checks it against r.peerConnection before use, because the
  // continuation may run after the connection was replaced.
  const auto again = [&r, connection = &c] {
    if (r.peerConnection.get() == connection) SendBody(r, *connection);
  };
  switch (SendUploadBody(r, *c.stream, c.body, read, again)) {
    case UploadBodyProgress::kAllSent:
      // All sent: the receiver closes once it has the last byte.
      c.stream->ShutdownWriting();
      return;
    case UploadBodyProgress::kDropped:
      return Dropped(r, c.stream->Error());
    case UploadBodyProgress::kLater:
    // A read failure has already ended the upload; kLater waits for the next writable event or the
    // queued continuation.
    case UploadBodyProgress::kReadFailed:
      return;
  }
}

void OnEvent(UploadRecord& r, PeerConnection& c, net::StreamEvent event) {
  if (r.quitting || r.peerConnection.get() != &c) return;
  if (event == net::kEventOpenCompleted) return UploadExchangeReached(r);
  if (event == net::kEventCanAcceptBytes) {
    if (!FlushHead(r, c)) return;
    if (c.headHandled) SendBody(r, c);
    return;
  }
  if (event == net::kEventHasBytes) {
    char buf[8192];
    // After the head only a small tail is scanned, so later reads take at most 256 bytes.
    const std::ptrdiff_t n = c.stream->Read(buf, c.headHandled ? 256 : sizeof buf);
    if (n == net::kStreamWouldBlock) return;
    if (n > 0) {
      UploadExchangeHeard(r);
      std::string_view bytes(buf, static_cast<std::size_t>(n));
      if (!c.headHandled) {
        // The parser may take only part of the bytes; what follows the head is reply body and goes
        // into the tail scan.
        const std::size_t taken = c.parser.Feed(bytes);
        bytes.remove_prefix(taken);
        if (c.parser.state() == net::HttpHeadParser::State::kError) return EndUpload(r, kUploadEndFailed);
        if (c.parser.state() != net::HttpHeadParser::State::kDone) return;
        c.headHandled = true;
        const net::HttpResponseHead head = c.parser.TakeHead();
        if (c.post) {
          HandlePostReply(r, c, head);
        } else {
          HandleStatusReply(r, head);
          return;
        }
        // The handler may have ended the upload or replaced the connection.
        if (r.quitting || r.peerConnection.get() != &c) return;
      }
      // The tail is trimmed to its last 256 bytes after the check, so a marker split across two
      // reads is still found in the joined text.
      c.tail = (c.tail + std::string(bytes)).substr(0, 512);
      if (c.tail.find(kPeerAbortMarker) != std::string::npos) {
        r.abortedByPeer = true;
        return EndUpload(r, kUploadEndAbortedByPeer);
      }
      if (c.tail.size() > 256) c.tail.erase(0, c.tail.size() - 256);
      return;
    }
    // A read of 0 is the end of the stream, a negative one an error.
    event = n == 0 ? net::kEventEnd : net::kEventError;
  }
  if (event == net::kEventEnd || event == net::kEventError) {
    // An end after the whole body counts as success: resumeOffset 400 plus bytesSent 600 of a
    // 1000-byte file.
    if (c.post && c.headHandled && r.resumeOffset + r.bytesSent >= r.fileSize) {
      return EndUpload(r, kUploadEndFinished);
    }
    // A status request closed before any reply head fails the upload outright; every other end or
    // error goes to the retry path.
    if (!c.headHandled && event == net::kEventEnd && !c.post) return EndUpload(r, kUploadEndFailed);
    Dropped(r, c.stream->Error());
  }
}

int OpenRequest(UploadRecord& r, net::HttpRequest request, bool post) {
  std::string host;
  int port = 0;
  SplitPeerUploadHost(r.info.host, host, port);
  // A host without a usable port (SplitPeerUploadHost gives 0) cannot start.
  if (host.empty() || port <= 0) return kStepCannotStart;
  // Credentials are added only after an earlier challenge created r.serverAuthentication.
  if (r.serverAuthentication &&
      !r.serverAuthentication->ApplyCredentials(request, UserOf(r), r.info.password))
    return kStepCannotStart;
  auto c = std::make_shared<PeerConnection>();
  c->post = post;
  if (post) {
    c->file = ::open(r.info.filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (c->file < 0) return kStepCannotStart;
    // Only the POST reads the file, so only it gets the 64 KiB body buffer.
    c->body.buffer.resize(kBodyBlock);
  }
  c->pending = request.SerializeHead();
  PostUploadLog(r, "\r" + c->pending);
  c->stream = net::TcpStream::Connect(host, port);
  if (!c->stream) return kStepCannotStart;
  PeerConnection* raw = c.get();
  c->stream->SetClient(net::kEventOpenCompleted | net::kEventHasBytes | net::kEventCanAcceptBytes |
                           net::kEventEnd | net::kEventError,
                       [&r, raw](net::StreamEvent event) { OnEvent(r, *raw, event); });
  r.peerConnection = c;
  // The receiver's reply to the status request, its ready head to the POST and the body it
  // takes are bounded as every exchange is: a silent receiver holds no upload place for ever.
  const std::int64_t body = post ? r.fileSize - r.resumeOffset : 0;
  // The exchange expects the head plus the remaining body: a 300-byte head, a 10000-byte file and
  // resume offset 4000 give 6300.
  BeginUploadExchange(r, {host + ":" + std::to_string(port), post ? "POST" : "status request", "",
                          static_cast<std::int64_t>(c->pending.size()) + body, nullptr});
  // r.peerConnection is already set when Open fails.
  if (!c->stream->Open(r.loop)) return kStepCannotStart;
  return kStepUnderWay;
}

int SendStatusRequest(UploadRecord& r) {
  struct stat st {};
  // Only regular files are uploaded; the size read here is what the POST later sends up to.
  if (::stat(r.info.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kStepCannotStart;
  r.fileSize = st.st_size;
  auto url = values::Url::Create("http://" + r.info.host + "/uploadStatus?" + UidText(r));
  if (!url) return kStepCannotStart;
  net::HttpRequest request("GET", *url);
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string name = r.info.filePath.substr(r.info.filePath.rfind('/') + 1);
  char number[64];
  request.SetHeader("X-Tr-Filename", PeerFileName(name));
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(st.st_size));
  request.SetHeader("X-Tr-Filesize", number);
  request.SetHeader("X-Tr-Resource-Filesize", "0");
  // Linux keeps no creation date that every file system has: the modification date stands for both.
  const double modified =
      static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 - kSecondsFrom1970To2001;
  std::snprintf(number, sizeof number, "%.2lf", modified);
  request.SetHeader("X-Tr-Creation-Date", number);
  request.SetHeader("X-Tr-Modification-Date", number);
  request.SetHeader("X-Tr-Type", "0");
  request.SetHeader("X-Tr-Creator", "0");
  request.SetHeader("X-Tr-Finderflags", "0");
  // Sends the permission bits, setuid, setgid and sticky included, in decimal.
  std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(st.st_mode & 07777));
  request.SetHeader("X-Tr-Mode", number);
  return OpenRequest(r, std::move(request), false);
}

int SendPost(UploadRecord& r) {
  auto url = values::Url::Create("http://" + r.info.host + "/" + UidText(r));
  if (!url) return kStepCannotStart;
  net::HttpRequest request("POST", *url);
  char number[64];
  // An open-ended range from the resume offset, e.g. "4096-", with Content-Length the bytes after
  // it.
  std::snprintf(number, sizeof number, "%lld-", static_cast<long long>(r.resumeOffset));
  request.SetHeader("Content-Range", number);
  request.SetHeader("Content-Type", "application/octet-stream");
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(r.fileSize - r.resumeOffset));
  request.SetHeader("Content-Length", number);
  // Progress and rate restart for each POST, counting from the resume offset.
  r.bytesSent = 0;
  r.rateSamples.Restart();
  std::unique_ptr<engine::PeerSessionCipher> cipher;
  if (r.serverKey) {
    std::string keyText;
    cipher = engine::PeerSessionServiceSlot::Get().CreateSession(r.serverKey, keyText);
    // The header goes out only when a cipher was made; without one the body is sent as read.
    if (cipher) request.SetHeader("X-Session-Key", keyText);
  }
  const int result = OpenRequest(r, std::move(request), true);
  // The cipher is kept only on a connection under way; otherwise it is discarded with the failed
  // attempt.
  if (result == kStepUnderWay) r.peerConnection->cipher = std::move(cipher);
  return result;
}

}  // namespace

void ClosePeerConnection(PeerConnection& c) {
  if (c.stream) {
    // Callbacks are cleared before Close so that no event of the closed stream reaches OnEvent.
    c.stream->SetClient(0, nullptr);
    c.stream->Close();
  }
}

int PeerUploadStep(UploadRecord& r) {
  switch (r.step) {
    case kStepStatus:
      return SendStatusRequest(r);
    case kStepPost:
      return SendPost(r);
    default:
      return kStepNothingLeft;
  }
}

std::optional<std::int64_t> PeerResumeOffset(const std::string& contentRange) {
  if (contentRange.size() > 31) return 0;
  std::string_view text = contentRange;
  // "0-4096/8192" gives 4096; "0--5" gives 0; "1-100" gives nothing.
  if (!text.starts_with("0-")) return std::nullopt;
  text.remove_prefix(2);
  if (text.starts_with("-")) return 0;
  return values::TakeDecimal<std::int64_t>(text);
}

void SplitPeerUploadHost(const std::string& host, std::string& name, int& port) {
  name.clear();
  port = 0;
  std::string_view rest;
  // "[::1]:2551" gives name "::1" and port 2551; "[::1]" gives the name with port 0.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    // An unclosed bracket, or text after it that is not a port, names no host at all.
    if (close == std::string::npos || (close + 1 < host.size() && host[close + 1] != ':')) return;
    name = host.substr(1, close - 1);
    // close + 2 skips the bracket and the colon.
    if (close + 1 < host.size()) rest = std::string_view(host).substr(close + 2);
  } else {
    const auto colon = host.find(':');
    // A second colon: an IPv6 literal written without brackets, which leaves no room for a port.
    if (colon == std::string::npos || host.find(':', colon + 1) != std::string::npos) {
      name = host;
      return;
    }
    name = host.substr(0, colon);
    rest = std::string_view(host).substr(colon + 1);
  }
  int number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  // The whole rest must be digits in 1-65535, so "80x" and "0" leave the port at 0.
  if (error == std::errc() && end == rest.data() + rest.size() && number > 0 && number < 65536) port = number;
}

std::string PeerFileName(const std::string& name) {
  std::string out;
  for (char ch : name) {
    if (ch != '\r' && ch != '\n') out += ch;
  }
  return out;
}

}  // namespace upload
