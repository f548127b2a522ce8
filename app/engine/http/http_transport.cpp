#include "app/engine/http/http_transport.h"

#include <any>
#include <set>
#include <string>
#include <vector>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/http/credentials_question.h"
#include "app/engine/http/http_content_decoding.h"
#include "app/engine/http/http_header_values.h"
#include "app/engine/http/http_request_builder.h"
#include "app/engine/http/http_response_names.h"
#include "app/engine/http/http_status_table.h"
#include "app/engine/http/http_stream_connection.h"
#include "app/engine/http/system_proxy_credentials.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/network/network_reachability.h"
#include "app/engine/network/socket_buffer.h"
#include "app/engine/services/peer_session_service.h"
#include "app/engine/task/download_timing.h"
#include "app/engine/task/server_file_version.h"
#include "app/engine/urls/url_entries.h"
#include "app/util/text/url_utilities.h"
#include "platform/net/http/http_authentication.h"
#include "platform/net/http/http_read_stream.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/status.h"
#include "platform/values/dates/clock.h"

namespace engine {

namespace {

// Download-wide state of this transport, in DownloadSlot().
constexpr std::string_view kProxyAuthenticationSlot = "http proxy authentication";
// The origins whose server asked one of the download's connections for Basic credentials.
constexpr std::string_view kBasicOriginsSlot = "http basic origins";
constexpr std::string_view kOldDateRetriesSlot = "http old date retries";
constexpr int kRangeNotSatisfiable = 416;
// The public key another copy's file server announced, once the host key policy took it.
constexpr std::string_view kPeerKeySlot = "http peer key";

constexpr std::size_t kInflateBlock = 65536;
// Pipe loads moved from one socket before the others have their turn: 32 MiB with the
// usual 1 MiB pipe, a few tens of milliseconds on loopback.
constexpr int kSplicesPerWake = 32;

// What a connection hands to the one that replaces it.
struct HttpCarried {
  std::shared_ptr<net::HttpAuthentication> authentication;
  // The credentials were sent before this connection was challenged (another connection
  // of the download was): a challenge is its first, not a refusal.
  bool preemptive = false;
  int redirects = 0;
  int authAttempts = 0;
};

HttpCarried CarriedOf(DownloadConnection& connection) {
  if (auto* carried = std::any_cast<HttpCarried>(&connection.Carried())) return *carried;
  return {};
}

std::shared_ptr<net::HttpAuthentication>& ProxyAuthentication(DownloadConnection& connection) {
  std::any& slot = connection.DownloadSlot(kProxyAuthenticationSlot);
  if (!slot.has_value()) slot = std::shared_ptr<net::HttpAuthentication>();
  return *std::any_cast<std::shared_ptr<net::HttpAuthentication>>(&slot);
}

std::set<std::string>& BasicOrigins(DownloadConnection& connection) {
  std::any& slot = connection.DownloadSlot(kBasicOriginsSlot);
  if (!slot.has_value()) slot = std::set<std::string>();
  return *std::any_cast<std::set<std::string>>(&slot);
}

PeerKey& PeerKeyOf(DownloadConnection& connection) {
  std::any& slot = connection.DownloadSlot(kPeerKeySlot);
  if (!slot.has_value()) slot = PeerKey();
  return *std::any_cast<PeerKey>(&slot);
}

int& SlotCounter(DownloadConnection& connection, std::string_view key) {
  std::any& slot = connection.DownloadSlot(key);
  if (!slot.has_value()) slot = 0;
  return *std::any_cast<int>(&slot);
}

values::Dictionary* EntryDictionary(DownloadConnection& connection) {
  return connection.Entry().AsDictionary();
}

void SetEntryFlag(DownloadConnection& connection, const char* key, bool on = true) {
  if (auto* d = EntryDictionary(connection)) (*d)[key] = values::Value(on);
}

void SetEntryString(DownloadConnection& connection, const char* key, const std::string& text) {
  if (auto* d = EntryDictionary(connection)) (*d)[key] = values::Value(text);
}

void RemoveEntryKey(DownloadConnection& connection, const char* key) {
  if (auto* d = EntryDictionary(connection)) d->erase(key);
}

// The texts the log gets for socket failures that are worth a quicker retry.
const char* SocketFailureText(int code) {
  switch (code) {
    case net::posix_code::kBrokenPipe:
      return "Broken pipe\r";
    case net::posix_code::kNetworkDown:
    case net::posix_code::kNetworkUnreachable:
      return "Host unreachable\r";
    case net::posix_code::kConnectionReset:
      return "Connection reset\r";
    case net::posix_code::kNotConnected:
      return "Connection with server was lost\r";
    case net::posix_code::kConnectionRefused:
      return "Connection refused\r";
    default:
      return nullptr;
  }
}

int EffectivePort(const values::Url& url) {
  if (url.Port() > 0) return url.Port();
  return AsciiLower(url.Scheme()) == "https" ? 443 : 80;
}

// Scheme, host and port (the port a URL names, else its scheme's), as one key.
std::string OriginKey(const values::Url& url) {
  return AsciiLower(url.Scheme()) + "://" + AsciiLower(url.Host().value_or("")) + ":" +
         std::to_string(EffectivePort(url));
}

// Same scheme, host and port (the port a URL names, else its scheme's).
bool SameOrigin(const values::Url& a, const values::Url& b) {
  return AsciiLower(a.Scheme()) == AsciiLower(b.Scheme()) &&
         AsciiLower(a.Host().value_or("")) == AsciiLower(b.Host().value_or("")) &&
         EffectivePort(a) == EffectivePort(b);
}

// `target` with the user and password of `from` when it names none of its own.
values::Url WithUserInfoOf(const values::Url& from, const values::Url& target) {
  const values::UrlComponentRange info = from.ComponentRange(values::UrlComponent::kUserInfo);
  const values::UrlComponentRange own = target.ComponentRange(values::UrlComponent::kUserInfo);
  if (!info.present || own.present || own.outerOffset == values::UrlComponentRange::kNowhere) return target;
  std::string text = target.String();
  text.insert(own.outerOffset, from.String().substr(info.outerOffset, info.outerLength));
  auto with = values::Url::Create(text);
  return with ? *with : target;
}

bool AcceptedForHost(const DownloadFacts& facts, const values::Url& url) {
  const auto host = url.Host();
  return facts.resumedAfterPrompt && facts.acceptedCertificateHost && host &&
         AsciiLower(*facts.acceptedCertificateHost) == AsciiLower(*host);
}

class HttpConnection final : public HttpStreamConnection {
 public:
  explicit HttpConnection(DownloadConnection& connection) : HttpStreamConnection(connection) {}
  ~HttpConnection() override { Close(); }

  void Close() override {
    if (deferred_) deferred_->Invalidate();
    deferred_.reset();
    HttpStreamConnection::Close();
  }

  bool Start();
  // Ends the connection from the run loop's next pass (never from inside Open).
  void EndSoon(std::uint32_t flags);

 private:
  // True when the connection has ended (do not touch anything after it).
  bool HandleResponse() override;
  bool AcceptBody(const net::HttpResponseHead& head);
  bool WholeFileForRange(const net::HttpResponseHead& head);
  // The name the answer gives the file (Content-Disposition, else the final URL's).
  std::string ResponseName(const net::HttpResponseHead& head) const;
  // The body comes gzip-encoded and is decoded: its wire length is not the file's.
  bool BodyIsEncoded(const net::HttpResponseHead& head) const;
  // Compares the answer's version with the one the download holds, taking it when none is
  // held; true when the connection ended (another version: the download starts again).
  bool AnotherVersion(const net::HttpResponseHead& head);
  // The file is not the one the download's bytes belong to (`now`: the version the
  // answer names, when it names one): everything starts again, within the download's
  // budget. True: the connection ended.
  bool StartAgain(const net::HttpResponseHead& head, const std::optional<FileVersion>& now = std::nullopt);
  // 416 to a resume; true when the connection ended.
  bool RangePastTheEnd(const net::HttpResponseHead& head);
  bool HandleChallenge(const net::HttpResponseHead& head, bool proxy);
  // Who asks for credentials: the proxy's or the server's "host:port".
  std::string AskingServer(bool proxy) const;
  bool FollowRedirect(const net::HttpResponseHead& head);
  bool Replace(std::optional<values::Url> url, HttpCarried carried);
  bool ReadBody() override;
  bool Deliver(std::size_t count);
  bool HandleEnd() override;
  bool HandleError() override;

  HttpCarried carried_;
  ProxyCredentials proxyCredentials_;  // for the proxy this connection goes through
  std::string proxyName_;              // that proxy's "host:port"; empty without one
  std::unique_ptr<GzipInflater> inflater_;
  std::unique_ptr<PeerSessionCipher> cipher_;  // deciphers a body from another copy
  std::vector<char> inflated_;
  std::shared_ptr<runtime::Timer> deferred_;
};

bool HttpConnection::Start() {
  const values::Url url = connection_.URL().Absolute();
  carried_ = CarriedOf(connection_);
  const DownloadFacts& facts = connection_.Download();
  // A server that asked another connection of this download for Basic credentials gets
  // them at once, as curl sends them: each connection would otherwise lose a round trip
  // to the same challenge.
  if (!carried_.authentication && BasicOrigins(connection_).count(OriginKey(url)) != 0 &&
      ResolveHttpCredentials(url, facts.user, facts.password)) {
    carried_.authentication = net::HttpAuthentication::CreateBasic();
    carried_.preemptive = true;
  }

  HttpRequestInput input;
  input.url = url;
  input.entry = &connection_.Entry();
  input.range = connection_.Range();
  input.user = facts.user;
  input.password = facts.password;
  input.userAgent = facts.userAgent;
  input.authentication = carried_.authentication;
  input.proxyAuthentication = ProxyAuthentication(connection_);
  // The stream goes through the proxy these settings name, and a challenge of that proxy
  // is answered with the credentials given for it.
  net::ProxySettings proxies = net::ProxySettingsSource::Shared().Current();
  const std::optional<net::ProxyServer> proxy = proxies.ProxyFor(url);
  proxyCredentials_ = HTTPProxyCredentialsFor(proxy, proxies);
  if (proxy) proxyName_ = ProxyServerName(proxy->host, proxy->port);
  input.proxyCredentials = proxyCredentials_;
  HttpRequestBuild built = BuildHttpRequest(input);
  if (!built.request) {
    // A challenge to answer and nothing to answer it with: the user is asked.
    connection_.SetError({net::ErrorDomain::kHttp, 401}, "HTTP/1.1 401 Unauthorized");
    LeaveCredentialsQuestion(
        connection_, {.server = AskingServer(false),
                      .realm = carried_.authentication ? carried_.authentication->Realm() : std::string(),
                      .user = {},
                      .reply = "HTTP/1.1 401 Unauthorized"});
    EndSoon(kStreamError | kStreamNeedsAuth);
    return true;
  }
  // A download from another copy whose key is known: the body comes enciphered with a
  // session key made for this request.
  if (const PeerKey& key = PeerKeyOf(connection_)) {
    std::string keyText;
    cipher_ = PeerSessionServiceSlot::Get().CreateSession(key, keyText);
    if (cipher_) built.request->SetHeader("X-Session-Key", keyText);
  }
  // The head for the log hides Authorization, Proxy-Authorization and Cookie values.
  connection_.Log("\r" + built.request->HeadForLog());

  MakeStream(std::move(*built.request), std::move(proxies));
  if (AsciiLower(url.Scheme()) == "https") {
    // A chain the user accepted is trusted for the host it was accepted for, and only
    // there: not for other mirrors or redirect targets of the same download.
    stream_->SetValidateChain(!AcceptedForHost(facts, url));
    auto accepted = CopyAcceptedCertificates(url);
    if (facts.acceptedCertificate && AcceptedForHost(facts, url))
      accepted.push_back(*facts.acceptedCertificate);
    if (!accepted.empty()) stream_->SetTrustedCertificates(std::move(accepted));
  }
  if (!OpenStream()) return false;
  connection_.WatchReachability();
  return true;
}

void HttpConnection::EndSoon(std::uint32_t flags) {
  auto loop = runtime::RunLoop::Current();
  deferred_ = runtime::Timer::Create(runtime::Nanoseconds(0), runtime::Nanoseconds(0),
                                     [this, flags](runtime::Timer&) {
                                       deferred_.reset();
                                       if (!closed_ && !ended_) End(flags);
                                     });
  loop->AddTimer(deferred_);
}

bool HttpConnection::HandleResponse() {
  headHandled_ = true;
  const net::HttpResponseHead* headPointer = stream_->ResponseHead();
  if (headPointer == nullptr)
    return Fail({net::ErrorDomain::kHttp, net::http_code::kBadResponse}, {}, kStreamError);
  const net::HttpResponseHead head = *headPointer;
  connection_.NoteActivity();

  // A certificate other than the one the user accepted for this host: ask again.
  const auto& chain = stream_->PeerCertificates();
  if (!chain.empty()) {
    if (auto accepted = CopyAcceptedCertificateData(connection_.URL().Absolute());
        accepted && *accepted != chain.front().Der()) {
      connection_.SetTimeout(kQuestionTimeout);
      connection_.SetPeerCertificates(std::vector<net::Certificate>(chain.begin(), chain.end()));
      return Fail({net::ErrorDomain::kSsl, net::tls_code::kUnknownRoot}, {},
                  kStreamError | kStreamCertChanged);
    }
  }
  if (auto keyText = head.Header("X-Server-Public-Key")) {
    const auto host = connection_.URL().Absolute().Host().value_or("");
    PeerKey key = PeerSessionServiceSlot::Get().AcceptPeerKey(*keyText, host);
    if (!key)
      return Fail({net::ErrorDomain::kHttp, head.StatusCode()}, head.StatusLine(),
                  kStreamError | kStreamFatal);
    PeerKeyOf(connection_) = std::move(key);
  }
  // Set-Cookie values are hidden by the log itself.
  connection_.Log("\r" + head.Serialized());

  const int status = head.StatusCode();
  const net::StreamError statusError{net::ErrorDomain::kHttp, status};
  if (status == kRangeNotSatisfiable && connection_.Range().location > 0) return RangePastTheEnd(head);
  switch (ActionForStatus(status)) {
    case HttpStatusAction::kBody:
    case HttpStatusAction::kPartialBody:
      return AcceptBody(head);
    case HttpStatusAction::kAuthenticate:
      return HandleChallenge(head, false);
    case HttpStatusAction::kProxyAuthenticate:
      return HandleChallenge(head, true);
    case HttpStatusAction::kBusy:
      connection_.LowerWantedConnections();
      if (auto squid = head.Header("X-Squid-Error"); squid && ContainsIgnoringCase(*squid, "ERR_DNS_FAIL")) {
        return Fail({net::ErrorDomain::kNetDb, net::netdb_code::kNoData}, head.StatusLine(),
                    kStreamError | kStreamFatal);
      }
      return Fail(statusError, head.StatusLine(), kStreamError | kStreamRetryLate);
    case HttpStatusAction::kRetryNow:
      carried_.authAttempts += 1;
      if (carried_.authAttempts > kMaxAuthAttempts) return Fail(statusError, head.StatusLine(), kStreamError);
      return Replace(std::nullopt, carried_);
    case HttpStatusAction::kRedirect:
      return FollowRedirect(head);
    case HttpStatusAction::kFail:
      break;
  }
  return Fail(statusError, head.StatusLine(), kStreamError | kStreamFatal);
}

std::string HttpConnection::ResponseName(const net::HttpResponseHead& head) const {
  return FileNameForResponse(head.Header("Content-Disposition"), stream_->FinalUrl().Absolute());
}

bool HttpConnection::BodyIsEncoded(const net::HttpResponseHead& head) const {
  const auto encoding = head.Header("Content-Encoding");
  return encoding && ContentEncodingIsGzip(*encoding) &&
         !GzipBodyIsTheFile(head.Header("Content-Type"), ResponseName(head));
}

bool HttpConnection::AnotherVersion(const net::HttpResponseHead& head) {
  const FileVersion answer{head.Header("ETag"), head.Header("Last-Modified")};
  if (IsAnotherVersion(HeldFileVersion(connection_), answer)) return StartAgain(head, answer);
  KeepFileVersion(connection_, answer);
  return false;
}

bool HttpConnection::StartAgain(const net::HttpResponseHead& head, const std::optional<FileVersion>& now) {
  ended_ = true;
  return FileChangedOnServer(connection_, now, {net::ErrorDomain::kHttp, head.StatusCode()},
                             head.StatusLine());
}

// A resume asked for bytes from past the file's end. A download whose last bytes came just
// before the program ended resumes at the end: when the server's length is exactly the
// bytes held, of the same version, nothing is missing. Any other length means the file is
// not the one the bytes came from.
bool HttpConnection::RangePastTheEnd(const net::HttpResponseHead& head) {
  if (AnotherVersion(head)) return true;
  const auto rangeText = head.Header("Content-Range");
  const auto length = rangeText ? UnsatisfiedRangeLength(*rangeText) : std::nullopt;
  if (!length || *length != connection_.Range().location) return StartAgain(head);
  connection_.Log("\rThe file is already received whole\r");
  if (connection_.NeedsValidation()) connection_.MarkValidated();
  connection_.SetServerSize(*length);
  connection_.LearnFileSize(*length);
  return End(kStreamDone);
}

// The server sent the whole file (200) although a range was asked for, or named no
// start; true when the connection ended.
bool HttpConnection::WholeFileForRange(const net::HttpResponseHead& head) {
  const std::int64_t location = connection_.Range().location;
  std::optional<std::string> rangeText = head.Header("Content-Range");
  if (!rangeText) rangeText = head.Header("Range");
  const auto range = rangeText ? ParseContentRange(*rangeText) : std::nullopt;
  if (range && range->start == location) return false;

  if (!EntryFlag(connection_.Entry(), kEntryUseIfRange)) {
    // Once more with If-Range: some servers only honour a range that names the version.
    SetEntryFlag(connection_, kEntryUseIfRange);
    return Replace(std::nullopt, carried_);
  }
  switch (ResponseDateAge(head.Header("Date"), values::Now())) {
    case DateAge::kOld: {
      // A cache answered; another try may reach the server. Bounded: a cache that keeps
      // answering would otherwise be asked every few seconds for ever.
      int& retries = SlotCounter(connection_, kOldDateRetriesSlot);
      if (retries < kMaxOldDateRetries) {
        ++retries;
        return Fail({net::ErrorDomain::kHttp, head.StatusCode()}, head.StatusLine(),
                    kStreamError | kStreamRetrySoon);
      }
      break;
    }
    case DateAge::kUnreadable:
      if (!EntryFlag(connection_.Entry(), kEntryNoDate)) {
        SetEntryFlag(connection_, kEntryNoDate);
        return Fail({net::ErrorDomain::kHttp, head.StatusCode()}, head.StatusLine(),
                    kStreamError | kStreamRetrySoon);
      }
      break;
    case DateAge::kMissing:
    case DateAge::kRecent:
      break;
  }
  // The server cannot resume: this connection fetches the whole file from 0.
  if (!rangeText) SetEntryFlag(connection_, kEntryNoRestarts);
  if (rangeText || head.StatusCode() == 206) {
    // Bytes of some other range: nothing of this body can be placed.
    const std::string asked = std::to_string(location);
    if (rangeText) {
      connection_.Log("\rThe server sent another range (" + *rangeText + ") than the one asked for from " +
                      asked + "\r");
    } else {
      connection_.Log(
          "\rThe server sent part of the file without saying which, instead of the range asked for from " +
          asked + "\r");
    }
    return Fail({net::ErrorDomain::kHttp, head.StatusCode()}, head.StatusLine(),
                kStreamError | kStreamWholeFile);
  }
  connection_.SetError({net::ErrorDomain::kHttp, head.StatusCode()}, head.StatusLine());
  // The length the file has now, which the download takes with this body: a decoded body's
  // length is known only at its end.
  connection_.SetServerSize(BodyIsEncoded(head) ? -1 : ContentLengthSize(head.Header("Content-Length")));
  // False: the engine kept this connection as the whole-file one, from offset 0.
  if (End(kStreamError | kStreamWholeFile | kStreamKeepAsWhole)) return true;
  ended_ = false;
  return false;
}

bool HttpConnection::AcceptBody(const net::HttpResponseHead& head) {
  const int status = head.StatusCode();
  SetStreamSocketBuffer(stream_->Descriptor(), connection_.Download());
  const std::int64_t location = connection_.Range().location;
  const auto contentType = head.Header("Content-Type");
  if (contentType && MultipartByterangesBoundary(*contentType)) {
    // Several ranges in one body; one was asked for. Its framing must never reach the
    // file, so the mirror is fetched whole, or given up when it already was.
    SetEntryFlag(connection_, kEntryNoRestarts);
    connection_.Log("\rThe server answered with several ranges\r");
    return Fail({net::ErrorDomain::kHttp, status}, head.StatusLine(),
                location != 0 ? (kStreamError | kStreamWholeFile) : (kStreamError | kStreamFatal));
  }
  // Before anything of the body is placed: bytes of another version than the one held
  // must not join it, whatever the status.
  if (AnotherVersion(head)) return true;
  if (location != 0 && WholeFileForRange(head)) return true;
  const bool fromZero = connection_.Range().location == 0 || connection_.WriteOffset() == 0;

  if (status == 206 && location != 0) {
    std::optional<std::string> rangeText = head.Header("Content-Range");
    if (!rangeText) rangeText = head.Header("Range");
    const auto range = rangeText ? ParseContentRange(*rangeText) : std::nullopt;
    if (range) NoteAnsweredRange(range->start, range->end);
    if (range && range->total >= 0) {
      // A file of another length than the one the bytes held belong to is another version,
      // whatever validators it has: a server that names its versions by none has only this.
      const DownloadFacts& download = connection_.Download();
      if (download.sizeKnown && download.totalSize > 0 && range->total != download.totalSize)
        return StartAgain(head);
      connection_.SetServerSize(range->total);
    }
  }

  const bool gzip = BodyIsEncoded(head);
  const std::string responseName = ResponseName(head);
  if (fromZero && status != 206 && !gzip) {
    // The file's start, of another length than the one the download holds: another version
    // (a fetch from 0 after a restart, a first answer of a download whose size was known).
    const std::int64_t length = ContentLengthSize(head.Header("Content-Length"));
    const DownloadFacts& download = connection_.Download();
    if (length > 0 && download.sizeKnown && download.totalSize > 0 && length != download.totalSize)
      return StartAgain(head);
  }
  if (gzip) {
    // The wire bytes are not the file's: no ranges, and the size is what decoding gives.
    SetEntryFlag(connection_, kEntryNoRestarts);
    if (!fromZero) {
      return Fail({net::ErrorDomain::kHttp, status}, head.StatusLine(), kStreamError | kStreamWholeFile);
    }
    inflater_ = std::make_unique<GzipInflater>();
    inflated_.resize(kInflateBlock);
    if (!inflater_->ok()) return Fail({net::ErrorDomain::kPosix, 12}, {}, kStreamError);
  }

  if (connection_.NeedsValidation() && fromZero && status != 206) {
    connection_.SetServerSize(gzip ? -1 : ContentLengthSize(head.Header("Content-Length")));
  }
  if (AcceptRangesNone(head.Header("Accept-Ranges"))) SetEntryFlag(connection_, kEntryNoRestarts);
  connection_.ApplyPendingRanges();

  if (connection_.NeedsValidation()) {
    connection_.MarkValidated();
    if ((connection_.Download().nameFlags & kNameFixed) == 0) {
      connection_.ProposeFileName(responseName, false);
    }
  }
  if (!connection_.Download().sizeKnown && connection_.ServerSize() > 0 && !gzip) {
    connection_.LearnFileSize(connection_.ServerSize());
  }
  connection_.NoteActivity();
  connection_.SetTimeout(connection_.IsSoleConnection() ? kSoleConnectionTimeout : kConnectionTimeout);
  return false;
}

std::string HttpConnection::AskingServer(bool proxy) const {
  if (proxy) return proxyName_;
  const values::Url url = connection_.URL().Absolute();
  return url.Host().value_or("") + ":" + std::to_string(EffectivePort(url));
}

bool HttpConnection::HandleChallenge(const net::HttpResponseHead& head, bool proxy) {
  const net::StreamError error{net::ErrorDomain::kHttp, head.StatusCode()};
  const std::string challengeField = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
  bool stale = false;
  for (const auto& value : head.Headers().Values(challengeField))
    stale = stale || net::HttpAuthentication::ChallengeIsStale(value);
  const DownloadFacts& facts = connection_.Download();
  const std::optional<HttpCredentials> own =
      proxy ? std::nullopt : ResolveHttpCredentials(connection_.URL().Absolute(), facts.user, facts.password);
  const ProxyCredentials& proxyCredentials = proxyCredentials_;
  const bool haveCredentials = proxy ? proxyCredentials.user && proxyCredentials.password : own.has_value();
  const std::string sentUser = proxy ? proxyCredentials.user.value_or("") : own ? own->user : std::string();
  // The question that follows says who asked, for which realm, and whether what was sent
  // was refused.
  auto ask = [&](bool refused) {
    LeaveChallengeQuestion(connection_, head, proxy, refused, AskingServer(proxy), sentUser);
    return Fail(error, head.StatusLine(), kStreamError | kStreamNeedsAuth);
  };

  carried_.authAttempts += 1;
  if (carried_.authAttempts > kMaxAuthAttempts) return ask(haveCredentials);

  if (proxy) {
    auto& shared = ProxyAuthentication(connection_);
    if (stale) shared.reset();
    net::StreamError why;
    if (shared && !shared->IsValid(&why)) {
      shared.reset();
      // Refused: the user is asked, and the next connection answers a fresh challenge
      // with what the user gives (a refused challenge takes no other credentials).
      if (why.code == net::http_code::kAuthenticationBadUserName ||
          why.code == net::http_code::kAuthenticationBadPassword) {
        return ask(true);
      }
    }
    if (!shared) shared = net::HttpAuthentication::CreateFromResponse(head);
    if (!shared->IsValid()) return Fail(error, head.StatusLine(), kStreamError | kStreamFatal);
    if (!haveCredentials) return ask(false);
    return Replace(std::nullopt, carried_);
  }

  auto& authentication = carried_.authentication;
  // A pre-emptive answer that drew a challenge is a first challenge, not a refusal.
  if (stale || carried_.preemptive) authentication.reset();
  carried_.preemptive = false;
  // An answer made with these credentials was refused.
  if (authentication && !authentication->IsValid()) return ask(true);
  if (!authentication) authentication = net::HttpAuthentication::CreateFromResponse(head);
  if (!authentication->IsValid()) return Fail(error, head.StatusLine(), kStreamError | kStreamFatal);
  if (!haveCredentials) return ask(false);
  if (authentication->scheme() == net::HttpAuthentication::Scheme::kBasic)
    BasicOrigins(connection_).insert(OriginKey(connection_.URL().Absolute()));
  return Replace(std::nullopt, carried_);
}

bool HttpConnection::FollowRedirect(const net::HttpResponseHead& head) {
  const net::StreamError error{net::ErrorDomain::kHttp, head.StatusCode()};
  const auto location = head.Header("Location");
  if (!location || TrimBlanks(*location).empty())
    return Fail(error, head.StatusLine(), kStreamError | kStreamFatal);
  if (carried_.redirects >= kMaxRedirects) {
    return Fail({net::ErrorDomain::kHttp, net::http_code::kRedirectionLoop}, head.StatusLine(),
                kStreamError | kStreamFatal);
  }
  const values::Url current = connection_.URL().Absolute();
  const std::string text(TrimBlanks(*location));
  auto target = values::Url::CreateAbsolute(text, current);
  if (!target) {
    if (auto escaped = util::CreatePercentEscapedString(text, "#%", ""))
      target = values::Url::CreateAbsolute(*escaped, current);
  }
  if (!target || !target->Host()) return Fail(error, head.StatusLine(), kStreamError | kStreamFatal);

  // Cookies a server sets on its way elsewhere keep their domain and path in the jar; a
  // name-to-value dictionary would hand them to whichever host the URL names next.
  StoreCookiesFromHeaders(head, current);
  // Sent to the next server and written to the log: never with the credentials in it.
  if (auto referer = util::RefererWithoutAccount(current.String())) {
    SetEntryString(connection_, "referer", *referer);
  } else {
    RemoveEntryKey(connection_, "referer");
  }
  RemoveEntryKey(connection_, kEntryValidated);
  carried_.redirects += 1;
  carried_.authAttempts = 0;
  if (SameOrigin(current, *target)) {
    // The URL's credentials belong to its server: they go on to the same scheme, host and
    // port, and the mirror's other connections find them in its URL.
    target = WithUserInfoOf(current, *target);
    // A challenge is answered only where credentials are known; elsewhere the request goes
    // without, and a real 401 asks.
    const DownloadFacts& facts = connection_.Download();
    if (!ResolveHttpCredentials(*target, facts.user, facts.password)) carried_.authentication.reset();
  } else {
    // A challenge and credentials belong to the server that made it, never to another one.
    carried_.authentication.reset();
  }
  KeepEntryCookieOrigin(connection_.Entry());
  SetEntryString(connection_, "url", target->String());
  return Replace(*target, carried_);
}

bool HttpConnection::Replace(std::optional<values::Url> url, HttpCarried carried) {
  if (!connection_.OpenReplacement(std::move(url), std::move(carried))) return End(kStreamError);
  return End(kStreamReplaced);
}

bool HttpConnection::ReadBody() {
  // A plain body without a limit goes from the socket into the file through a pipe, never
  // through this process's memory; whatever cannot (TLS, chunks, gzip, an enciphered body
  // from another copy, bytes that came with the head, a limit) is read below.
  //
  // What waits in the socket is moved in one go, up to a bound, before the loop turns to
  // the next connection. One thread writes every connection's bytes, and ten fast
  // connections served a pipe each in turn put ten interleaved trickles into the page
  // cache, which costs that thread far more per byte than runs from one connection at a
  // time; the bound keeps the other connections and the timers served.
  if (!inflater_ && !cipher_ && stream_->CanSpliceBody()) {
    for (int i = 0; i < kSplicesPerWake; ++i) {
      const auto pipe = connection_.SplicePipe();
      if (!pipe) break;
      const std::ptrdiff_t n = stream_->SpliceBody(pipe->descriptor, pipe->size);
      if (n == net::kStreamCannotSplice) break;
      if (n <= 0) return false;
      connection_.ReportTransfer(0, static_cast<std::size_t>(n));
      if (!connection_.WriteSpliced(static_cast<std::size_t>(n))) {
        ended_ = true;
        return true;
      }
      // At the body's end the stream posts its end event; nothing more is read here.
      if (closed_ || !stream_->CanSpliceBody() || i + 1 == kSplicesPerWake) return false;
    }
  }
  const GrantedRead read = ReadGranted();
  if (read.count == 0) return read.ended;
  if (cipher_) cipher_->Apply(connection_.ReadBuffer().data(), read.count);
  return Deliver(read.count);
}

bool HttpConnection::Deliver(std::size_t count) {
  if (!inflater_) {
    if (!connection_.WriteReceived(count)) ended_ = true;
    return ended_;
  }
  const std::span<std::uint8_t> buffer = connection_.ReadBuffer();
  const auto result =
      inflater_->Feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), count), inflated_.data(),
                      inflated_.size(), [this](const char* data, std::size_t size) {
                        if (connection_.WriteBytes({reinterpret_cast<const std::uint8_t*>(data), size}))
                          return true;
                        ended_ = true;
                        return false;
                      });
  if (ended_) return true;
  if (result == GzipInflater::Result::kError) {
    connection_.Log("zlib error: decompression failed: " + std::to_string(inflater_->ErrorCode()));
    return Fail({net::ErrorDomain::kPosix, 22}, {}, kStreamError);
  }
  return false;
}

bool HttpConnection::HandleEnd() {
  if (inflater_ && !inflater_->Finished()) {
    connection_.Log("zlib error: decompression failed: " + std::to_string(-5));
    return Fail({net::ErrorDomain::kHttp, net::http_code::kBodyCutShort}, {}, kStreamError);
  }
  return EndWithBody();
}

bool HttpConnection::HandleError() {
  const net::StreamError error = stream_->Error();
  connection_.SetError(error);
  switch (error.domain) {
    case net::ErrorDomain::kPosix:
      if (const char* text = SocketFailureText(error.code)) {
        connection_.Log(text);
        return End(kStreamError | kStreamRetryLate);
      }
      return End(kStreamError);
    case net::ErrorDomain::kNetDb:
      // A name that does not resolve on the first try while the network is up: the
      // mirror is wrong, not the network.
      if (connection_.NeedsValidation() && IsNetworkReachable()) {
        return End(kStreamError | kStreamFatal);
      }
      return End(kStreamError);
    case net::ErrorDomain::kSsl: {
      const int code = error.code;
      const bool askable = code == net::tls_code::kUnknownRoot || code == net::tls_code::kUnknownIssuer ||
                           code == net::tls_code::kExpired || code == net::tls_code::kHostNameMismatch;
      if (!askable || AcceptedForHost(connection_.Download(), connection_.URL().Absolute())) {
        connection_.Log("SSL setup failure");
        return End(kStreamError);
      }
      connection_.SetTimeout(kQuestionTimeout);
      const auto& chain = stream_->PeerCertificates();
      connection_.SetPeerCertificates(std::vector<net::Certificate>(chain.begin(), chain.end()));
      return End(kStreamError | kStreamUnknownRoot);
    }
    default:
      return End(kStreamError);
  }
}

}  // namespace

std::unique_ptr<TransportConnection> HttpTransport::Open(DownloadConnection& connection) {
  const values::Url url = connection.URL().Absolute();
  if (!url.Host()) {
    connection.SetError({net::ErrorDomain::kMacOsStatus, runtime::kParamErr});
    return nullptr;
  }
  auto http = std::make_unique<HttpConnection>(connection);
  if (!http->Start()) return nullptr;
  return http;
}

void RegisterHttpTransport() {
  auto transport = std::make_shared<HttpTransport>();
  DownloadTransports().Register("http", transport);
  DownloadTransports().Register("https", transport);
}

}  // namespace engine
