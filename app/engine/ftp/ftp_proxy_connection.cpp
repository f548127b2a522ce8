#include "app/engine/ftp/ftp_proxy_connection.h"

#include <any>
#include <optional>
#include <string>
#include <utility>

#include "app/engine/ftp/ftp_download_version.h"
#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/http/credentials_question.h"
#include "app/engine/http/http_header_values.h"
#include "app/engine/http/http_stream_connection.h"
#include "app/engine/network/network_reachability.h"
#include "app/engine/network/socket_buffer.h"
#include "app/engine/task/download_timing.h"
#include "app/engine/urls/url_entries.h"
#include "platform/net/http/http_authentication.h"
#include "platform/net/http/http_read_stream.h"
#include "platform/values/base64.h"
#include "platform/values/text/format.h"

namespace engine {
namespace {

// The proxy's challenge, shared by the download's connections.
constexpr std::string_view kProxyAuthenticationSlot = "ftp proxy authentication";
// Answers to the proxy's challenges in a row before the user is asked.
constexpr int kMaxProxyAuthAttempts = 4;

// What a connection hands to the one that answers the proxy's challenge.
struct FTPProxyCarried {
  int authAttempts = 0;
};

std::shared_ptr<net::HttpAuthentication>& ProxyAuthentication(DownloadConnection& connection) {
  std::any& slot = connection.DownloadSlot(kProxyAuthenticationSlot);
  if (!slot.has_value()) slot = std::shared_ptr<net::HttpAuthentication>();
  return *std::any_cast<std::shared_ptr<net::HttpAuthentication>>(&slot);
}

// The FTP-proxy pair, else the user and password the proxy's own address carries.
ProxyCredentials CredentialsForProxy(const std::optional<net::ProxyServer>& proxy) {
  ProxyCredentials pair = CopyFTPProxyCredentials();
  if (pair.user && pair.password) return pair;
  if (proxy && !proxy->user.empty()) return {proxy->user, proxy->password};
  return {};
}

class FTPProxyConnection final : public HttpStreamConnection {
 public:
  FTPProxyConnection(DownloadConnection& connection, net::ProxySettings settings)
      : HttpStreamConnection(connection), settings_(std::move(settings)) {}
  ~FTPProxyConnection() override { Close(); }

  bool Start(const FTPCredentials& credentials);

 private:
  // Each true when the connection has ended (touch nothing after it).
  bool HandleResponse() override;
  bool AcceptBody(const net::HttpResponseHead& head);
  bool AnswerProxyChallenge(const net::HttpResponseHead& head);
  bool ReadBody() override;
  bool CheckOverlap(std::span<const std::uint8_t> bytes, std::size_t& used);
  // The file's length the answer names, as a version; true when the connection ended.
  bool AnotherLength(const net::HttpResponseHead& head);
  bool HandleEnd() override;
  bool HandleError() override;
  // A resumed answer ended without a byte of its body: the file is fetched again from 0.
  // True when the connection ended so.
  bool ResumeBroughtNothing();
  // The proxy does not give the file from the offset asked for: the mirror is fetched
  // again from 0, by one connection.
  bool RefetchWhole(const net::HttpResponseHead& head, const char* why);

  net::ProxySettings settings_;
  FTPProxyCarried carried_;
  ProxyCredentials proxyCredentials_;
  std::string proxyName_;  // the proxy's "host:port"
  // The bytes before the range's start the answer must begin with.
  FTPResumeOverlap overlap_;
  bool bodyCame_ = false;  // a byte of the answer's body was read
};

bool FTPProxyConnection::Start(const FTPCredentials& credentials) {
  const values::Url url = connection_.URL().Absolute();
  if (auto* carried = std::any_cast<FTPProxyCarried>(&connection_.Carried())) carried_ = *carried;
  // Pieces side by side cannot be checked (see the header): one connection at a time.
  for (int i = 0; i < 32 && connection_.Download().wantedConnections > 1; ++i)
    connection_.LowerWantedConnections();

  const std::int64_t location = connection_.Range().location;
  const std::int64_t from = overlap_.Load(connection_, location) ? location - overlap_.Size() : location;

  net::HttpRequest request("GET", url);
  // The proxy logs in to the FTP server with these; the absolute form of the request line
  // never carries them.
  request.SetHeader("Authorization",
                    "Basic " + values::EncodeBase64(credentials.user + ":" + credentials.password));
  if (from > 0 || location > 0) request.SetHeader("Range", "bytes=" + std::to_string(from) + "-");
  if (!connection_.Download().userAgent.empty())
    request.SetHeader("User-Agent", connection_.Download().userAgent);
  request.SetHeader("Accept", "*/*");
  const std::optional<net::ProxyServer> proxy = settings_.ProxyFor(url);
  proxyCredentials_ = CredentialsForProxy(proxy);
  if (const auto& challenge = ProxyAuthentication(connection_);
      challenge && proxyCredentials_.user && proxyCredentials_.password) {
    challenge->ApplyCredentials(request, *proxyCredentials_.user, *proxyCredentials_.password);
  }
  if (proxy) {
    proxyName_ = ProxyServerName(proxy->host, proxy->port);
    connection_.Log(values::Format("\rThrough the FTP proxy %@:%d\r",
                                   {proxy->host, static_cast<std::int64_t>(proxy->port)}));
  }
  // The head for the log hides the Authorization values.
  connection_.Log("\r" + request.HeadForLog());

  MakeStream(std::move(request), settings_);
  return OpenStream();
}

bool FTPProxyConnection::HandleResponse() {
  headHandled_ = true;
  const net::HttpResponseHead* pointer = stream_->ResponseHead();
  if (pointer == nullptr)
    return Fail({net::ErrorDomain::kHttp, net::http_code::kBadResponse}, {}, kStreamError);
  const net::HttpResponseHead head = *pointer;
  connection_.NoteActivity();
  connection_.Log("\r" + head.Serialized());
  const int status = head.StatusCode();
  const net::StreamError error{net::ErrorDomain::kHttp, status};
  const std::string squidError = head.Header("X-Squid-Error").value_or("");
  switch (status) {
    case 200:
    case 206:
      return AcceptBody(head);
    case 407:
      return AnswerProxyChallenge(head);
    case 401:
      // The FTP server refused the login the proxy made with these credentials.
      return Fail({net::ErrorDomain::kFtp, 530}, head.StatusLine(), kStreamError | kStreamNeedsAuth);
    case 403:
      // squid says a refused FTP login (530) this way, asking for other credentials.
      if (head.Headers().Has("WWW-Authenticate") || squidError.find("530") != std::string::npos)
        return Fail({net::ErrorDomain::kFtp, 530}, head.StatusLine(), kStreamError | kStreamNeedsAuth);
      return Fail(error, head.StatusLine(), kStreamError | kStreamFatal);
    case 502:
    case 503:
    case 504:
      // The proxy could not reach the FTP server: a name it cannot resolve is for good,
      // anything else may pass.
      if (ContainsIgnoringCase(squidError, "ERR_DNS_FAIL"))
        return Fail({net::ErrorDomain::kNetDb, net::netdb_code::kNoData}, head.StatusLine(),
                    kStreamError | kStreamFatal);
      return Fail(error, head.StatusLine(), kStreamError | kStreamRetryLate);
    default:
      // 404 (no such file) and whatever else the proxy refuses.
      return Fail(error, head.StatusLine(), kStreamError | kStreamFatal);
  }
}

bool FTPProxyConnection::RefetchWhole(const net::HttpResponseHead& head, const char* why) {
  connection_.Log(values::Format("\r%@: the file is fetched again from its start\r", {std::string(why)}));
  return Fail({net::ErrorDomain::kHttp, head.StatusCode()}, head.StatusLine(),
              kStreamError | kStreamWholeFile);
}

bool FTPProxyConnection::AnotherLength(const net::HttpResponseHead& head) {
  std::int64_t length = -1;
  if (head.StatusCode() == 200) {
    length = ContentLengthSize(head.Header("Content-Length"));
  } else if (const auto range = ParseContentRange(head.Header("Content-Range").value_or(""))) {
    length = range->total;
  }
  if (length < 0) return false;
  // Before anything of the body is placed. FTP through the proxy has no time to compare:
  // the length is the version, and the bytes before the offset check the rest.
  return !ContinueWithVersion(connection_, length, std::nullopt);
}

bool FTPProxyConnection::AcceptBody(const net::HttpResponseHead& head) {
  (void)SetStreamSocketBuffer(stream_->Descriptor(), connection_.Download());
  if (AnotherLength(head)) return true;
  const std::int64_t location = connection_.Range().location;
  if (head.StatusCode() == 200) {
    overlap_.Clear();
    if (location > 0) {
      // The whole file, whatever was asked: this connection goes on with it from 0.
      connection_.Log("\rThe FTP proxy does not resume: the file is fetched again from its start\r");
      connection_.SetError({net::ErrorDomain::kHttp, 200}, head.StatusLine());
      if (End(kStreamError | kStreamWholeFile | kStreamKeepAsWhole)) return true;
      ended_ = false;
    }
    if (connection_.NeedsValidation() || !connection_.Download().sizeKnown)
      connection_.SetServerSize(ContentLengthSize(head.Header("Content-Length")));
  } else {
    const std::int64_t from = location - overlap_.Size();
    const auto range = ParseContentRange(head.Header("Content-Range").value_or(""));
    if (!range || range->start != from) return RefetchWhole(head, "The FTP proxy answered another range");
    if (location > 0 && !overlap_.Active())
      return RefetchWhole(head, "No bytes before the offset to check the FTP proxy's answer against");
    NoteAnsweredRange(range->start, range->end);
    if (range->total >= 0) connection_.SetServerSize(range->total);
  }
  connection_.ApplyPendingRanges();
  if (connection_.NeedsValidation()) connection_.MarkValidated();
  if (!connection_.Download().sizeKnown && connection_.ServerSize() > 0)
    connection_.LearnFileSize(connection_.ServerSize());
  connection_.NoteActivity();
  connection_.SetTimeout(connection_.IsSoleConnection() ? kSoleConnectionTimeout : kConnectionTimeout);
  return false;
}

bool FTPProxyConnection::AnswerProxyChallenge(const net::HttpResponseHead& head) {
  const net::StreamError error{net::ErrorDomain::kHttp, head.StatusCode()};
  bool stale = false;
  for (const auto& value : head.Headers().Values("Proxy-Authenticate"))
    stale = stale || net::HttpAuthentication::ChallengeIsStale(value);
  const bool haveCredentials = proxyCredentials_.user && proxyCredentials_.password;
  // The proxy asks, not the FTP server: the question names the proxy, and its answer is
  // the FTP proxy's pair.
  auto ask = [&](bool refused) {
    LeaveChallengeQuestion(connection_, head, true, refused, proxyName_, proxyCredentials_.user.value_or(""));
    return Fail(error, head.StatusLine(), kStreamError | kStreamNeedsAuth);
  };
  if (++carried_.authAttempts > kMaxProxyAuthAttempts) return ask(haveCredentials);
  auto& shared = ProxyAuthentication(connection_);
  if (stale) shared.reset();
  net::StreamError why;
  if (shared && !shared->IsValid(&why)) {
    shared.reset();
    // Sent and refused: the user is asked for other credentials, which the next
    // connection answers a fresh challenge with.
    if (why.code == net::http_code::kAuthenticationBadUserName ||
        why.code == net::http_code::kAuthenticationBadPassword)
      return ask(true);
  }
  if (!shared) shared = net::HttpAuthentication::CreateFromResponse(head);
  if (!shared || !shared->IsValid()) return Fail(error, head.StatusLine(), kStreamError | kStreamFatal);
  if (!haveCredentials) return ask(false);
  if (!connection_.OpenReplacement(std::nullopt, carried_)) return End(kStreamError);
  return End(kStreamReplaced);
}

// The first bytes of a resumed answer against the file's own; true when the connection
// ended. `used`: how many of `bytes` were the overlap's.
bool FTPProxyConnection::CheckOverlap(std::span<const std::uint8_t> bytes, std::size_t& used) {
  const FTPResumeOverlap::Verdict verdict = overlap_.Feed(bytes, used);
  if (verdict == FTPResumeOverlap::Verdict::kPending || verdict == FTPResumeOverlap::Verdict::kSame)
    return false;
  const net::HttpResponseHead& head = *stream_->ResponseHead();
  return RefetchWhole(head, verdict == FTPResumeOverlap::Verdict::kCannotTell
                                ? "The FTP proxy's resumed answer cannot be checked"
                                : "The FTP proxy's resumed answer is not the file's bytes");
}

bool FTPProxyConnection::ReadBody() {
  const GrantedRead read = ReadGranted();
  if (read.count == 0) return read.ended;
  bodyCame_ = true;
  const std::size_t count = read.count;
  if (!overlap_.Active()) {
    if (!connection_.WriteReceived(count)) ended_ = true;
    return ended_;
  }
  std::size_t used = 0;
  const std::span<std::uint8_t> buffer = connection_.ReadBuffer().first(count);
  if (CheckOverlap(buffer, used)) return true;
  if (used == count) return false;
  if (!connection_.WriteBytes(buffer.subspan(used))) ended_ = true;
  return ended_;
}

bool FTPProxyConnection::ResumeBroughtNothing() {
  // Nothing at all for a resume: the proxy does not resume this file (squid, when the
  // server takes REST, skips the offset once more and so runs past the end of a file
  // resumed beyond its middle, then ends an answer that promised the rest). Asking it
  // again would bring nothing again.
  if (!headHandled_ || connection_.Range().location <= 0 || bodyCame_) return false;
  const net::HttpResponseHead* head = stream_->ResponseHead();
  if (head == nullptr) return false;
  (void)RefetchWhole(*head, "The FTP proxy's resumed answer brought no byte");
  return true;
}

bool FTPProxyConnection::HandleEnd() {
  if (ResumeBroughtNothing()) return true;
  if (overlap_.Active())
    return Fail({net::ErrorDomain::kHttp, net::http_code::kBodyCutShort}, {}, kStreamError);
  return EndWithBody();
}

bool FTPProxyConnection::HandleError() {
  const net::StreamError error = stream_->Error();
  // An answer that ended short of what it promised, not a connection that broke.
  if (error == net::StreamError{net::ErrorDomain::kHttp, net::http_code::kBodyCutShort} &&
      ResumeBroughtNothing())
    return true;
  FTPFailureContext context;
  context.first_connection = connection_.NeedsValidation();
  context.network_reachable =
      context.first_connection && error.domain == net::ErrorDomain::kNetDb && IsNetworkReachable();
  context.data_received = headHandled_;
  context.range_location = connection_.Range().location;
  const FTPFailure failure = FTPFailureFlags(error, context);
  if (!failure.log.empty()) connection_.Log(failure.log);
  return Fail(error, {}, failure.flags);
}

}  // namespace

std::unique_ptr<TransportConnection> OpenFTPProxyConnection(DownloadConnection& connection,
                                                            net::ProxySettings settings,
                                                            const FTPCredentials& credentials) {
  auto c = std::make_unique<FTPProxyConnection>(connection, std::move(settings));
  if (!c->Start(credentials)) return nullptr;
  return c;
}

}  // namespace engine
