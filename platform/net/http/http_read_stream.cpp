/*
 * Drives one HTTP request through to its response as a stream on a run loop. Open snapshots the
 * proxy settings and calls Connect, which takes a live idle connection from a per-thread pool or
 * opens TCP, wrapped in TLS or tunneled through CONNECT. Connection events reach
 * OnConnectionEvent: SendRequest and PumpOutgoing write the request, ReadConnection feeds the head
 * to HttpHeadParser, and HandleHead chooses a redirect, the tunnel's TLS or the body. Decoded
 * bytes wait in body_ up to kBufferLimit, with undecoded ones in raw_; with both empty, a length
 * or until-close body is read straight from the socket. Client events are mostly accumulated by
 * Post and delivered by PerformPosted from the run loop, bytes before the end or error.
 */
#include "platform/net/http/http_read_stream.h"

#include "platform/values/text/ascii.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/net/http/authority_host.h"
#include "platform/net/http/http_authentication.h"
#include "platform/net/streams/tcp_stream.h"
#include "platform/net/tls/tls_stream.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/base64.h"

namespace net {

namespace {

// Size of the stack buffer ReadConnection reads into while the connection's bytes are parsed or
// buffered.
constexpr std::size_t kReadChunk = 32 * 1024;
// Idle keep-alive connections kept per thread; the oldest goes first.
constexpr std::size_t kPoolLimit = 8;

bool IsHttps(const values::Url& url) {
  return values::AsciiLower(url.Scheme()) == "https";
}

int PortOf(const values::Url& url) {
  const int port = url.Port();
  if (port > 0) return port;
  return IsHttps(url) ? 443 : 80;
}

// Idle connections of this thread, by server (and proxy), oldest first.
struct IdleConnection {
  // The PoolKey of the stream that left the connection; only a stream with an equal key takes it.
  std::string key;
  std::unique_ptr<ByteStream> stream;
  // Non-owning pointer to the TLS layer inside `stream`, or null; it is restored into tls_ on
  // reuse so certificate notes and splice checks see the right layer.
  TlsStream* tls;
};
// thread_local, so only streams of one thread share connections. push_back adds at the end and
// eviction erases the front, which keeps the oldest first.
std::vector<IdleConnection>& Pool() {
  thread_local std::vector<IdleConnection> pool;
  return pool;
}

// A pooled connection is good when the server has neither closed it nor sent anything.
bool IsIdleAndAlive(const ByteStream& s) {
  // Bytes already buffered inside the stream mean the server sent something unasked, so the
  // connection is not reused.
  if (s.Status() != StreamStatus::kOpen || s.HasBytesAvailable()) return false;
  char c;
  // Peeks one byte without consuming it or blocking: a result of 0 (peer closed) or a byte
  // (unsolicited data) both reject, and only "would block" proves the socket open and silent.
  const ssize_t n = ::recv(s.Descriptor(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool ConnectionHeaderSaysClose(const HttpResponseHead& head) {
  auto v = head.Header("Connection");
  if (v && values::AsciiLower(*v).find("close") != std::string::npos) return true;
  if (head.Version() < 11) return !(v && values::AsciiLower(*v).find("keep-alive") != std::string::npos);
  return false;
}

}  // namespace

HttpReadStream::HttpReadStream(HttpRequest request) : request_(std::move(request)) {}

HttpReadStream::~HttpReadStream() {
  Close();
}

// The client is held by shared_ptr so a delivery can keep its own copy while the callback replaces
// it. A client attached after bytes or an outcome are already waiting is still told.
void HttpReadStream::SetClient(unsigned events, Client client) {
  events_ = events;
  client_ = client ? std::make_shared<Client>(std::move(client)) : nullptr;
  if (HasBytesAvailable() || phase_ == Phase::kDone || phase_ == Phase::kFailed) Post(kEventNone);
}

// Only a stream that was never opened can open; without a loop argument it uses the current
// thread's loop.
bool HttpReadStream::Open(std::shared_ptr<runtime::RunLoop> loop) {
  if (status_ != StreamStatus::kNotOpen) return false;
  loop_ = loop ? std::move(loop) : runtime::RunLoop::Current();
  if (!loop_) return false;
  if (!proxies_) proxies_ = ProxySettingsSource::Shared().Current();
  std::weak_ptr<char> alive = alive_;
  // The lambda checks the weak alive_ token, so a signal that arrives after destruction does
  // nothing.
  posted_source_ = runtime::Source::Create([this, alive] {
    if (!alive.expired()) PerformPosted();
  });
  loop_->AddSource(posted_source_);
  status_ = StreamStatus::kOpening;
  Connect();
  return true;
}

std::string HttpReadStream::PoolKey() const {
  const values::Url& url = request_.Url();
  std::string key = values::AsciiLower(url.Scheme()) + "://" + values::AsciiLower(url.Host().value_or("")) +
                    ":" + std::to_string(PortOf(url));
  if (proxy_) key += "|" + proxy_->host + ":" + std::to_string(proxy_->port);
  return key;
}

// Runs at Open and again for each followed redirect; it resets only the per-response state.
void HttpReadStream::Connect() {
  const values::Url& url = request_.Url();
  const std::string scheme = values::AsciiLower(url.Scheme());
  // Asked again per URL, so a redirect to another server may change the proxy.
  proxy_ = proxies_->ProxyFor(url);
  // An ftp URL is fetched only by a proxy that takes it (an FTP proxy of ftp_proxy's kind).
  const bool web = scheme == "http" || scheme == "https";
  if ((!web && !(scheme == "ftp" && proxy_)) || !url.Host() || url.Host()->empty()) {
    Fail({ErrorDomain::kHttp, http_code::kBadResponse});
    return;
  }
  // Only https through a proxy tunnels; plain http through a proxy sends an absolute-form request
  // instead.
  tunnel_ = proxy_ && IsHttps(url);
  parser_ = HttpHeadParser();
  head_.reset();
  decoder_.reset();
  raw_.clear();
  raw_pos_ = 0;
  reused_connection_ = false;

  // Every pooled entry with this key is removed as it is visited; dead ones are discarded and the
  // scan goes on until a live one is taken.
  if (keep_alive_) {
    auto& pool = Pool();
    const std::string key = PoolKey();
    for (auto it = pool.begin(); it != pool.end();) {
      if (it->key != key) {
        ++it;
        continue;
      }
      IdleConnection idle = std::move(*it);
      it = pool.erase(it);
      if (!IsIdleAndAlive(*idle.stream)) continue;
      connection_ = std::move(idle.stream);
      tls_ = idle.tls;
      reused_connection_ = true;
      connection_->SetClient(kEventAll, [this](StreamEvent e) { OnConnectionEvent(e); });
      phase_ = Phase::kConnecting;
      // The open-completed event is synthesized from the run loop so the request is not sent
      // inside Open; the alive and phase checks make it harmless if the stream is gone or has
      // moved on. A reused connection skips CONNECT, since its TLS to the origin was already set
      // up.
      loop_->Perform([this, alive = std::weak_ptr<char>(alive_)] {
        if (!alive.expired() && phase_ == Phase::kConnecting) OnConnectionEvent(kEventOpenCompleted);
      });
      return;
    }
  }

  // TCP goes to the proxy when there is one, otherwise to the origin server.
  std::unique_ptr<TcpStream> tcp =
      proxy_ ? TcpStream::Connect(proxy_->host, proxy_->port) : TcpStream::Connect(*url.Host(), PortOf(url));
  tls_ = nullptr;
  // In a tunnel, TLS starts only after the proxy accepts CONNECT, in StartTlsInTunnel.
  if (IsHttps(url) && !tunnel_) {
    auto tls = TlsStream::CreateClient(std::move(tcp), *url.Host(), trust_);
    tls_ = tls.get();
    connection_ = std::move(tls);
  } else {
    connection_ = std::move(tcp);
  }
  phase_ = tunnel_ ? Phase::kTunnelHead : Phase::kConnecting;
  connection_->SetClient(kEventAll, [this](StreamEvent e) { OnConnectionEvent(e); });
  connection_->Open(loop_);
}

void HttpReadStream::OnConnectionEvent(StreamEvent event) {
  switch (event) {
    // Fires for every connection (redirects, the tunnel's TLS), but the client hears
    // kEventOpenCompleted once, guarded by open_delivered_.
    case kEventOpenCompleted:
      NotePeerCertificates();
      if (!open_delivered_) {
        open_delivered_ = true;
        status_ = StreamStatus::kOpen;
        Post(kEventOpenCompleted);
      }
      SendRequest();
      break;
    case kEventCanAcceptBytes:
      PumpOutgoing();
      break;
    case kEventHasBytes:
      if (DirectBody() && (events_ & kEventHasBytes) && client_) {
        // Nothing is buffered: the reader takes the bytes from the connection itself.
        // (A client that paused its events gets them buffered as before, up to the limit.)
        // It may destroy this stream from inside the callback.
        std::shared_ptr<Client> client = client_;
        (*client)(kEventHasBytes);
        return;
      }
      ReadConnection();
      break;
    case kEventEnd:
      ConnectionEnded();
      break;
    // During the body, status and error_ are set at once, but with end_delivered_ still false
    // PerformPosted delivers kEventError only after body_ is drained; in other phases Fail drops
    // the connection and posts the error.
    case kEventError: {
      NotePeerCertificates();
      const StreamError why = connection_->Error();
      if (phase_ == Phase::kBody) {
        // The body bytes already decoded are still offered before the error.
        pending_error_ = why;
        Quiesce();
        phase_ = Phase::kFailed;
        status_ = StreamStatus::kError;
        error_ = why;
        Post(kEventNone);
      } else {
        Fail(why);
      }
      break;
    }
    default:
      break;
  }
}

// Only a non-empty chain replaces the kept one, so a failed handshake reporting none does not
// erase an earlier chain.
void HttpReadStream::NotePeerCertificates() {
  if (tls_) {
    CertificateChain chain = tls_->PeerCertificates();
    if (!chain.empty()) peer_certificates_ = std::move(chain);
  }
}

void HttpReadStream::SendRequest() {
  const values::Url& url = request_.Url();
  if (phase_ == Phase::kTunnelHead) {
    // The port is always written, e.g. "h:443", even when it is the default.
    const std::string authority = AuthorityHost(*url.Host()) + ":" + std::to_string(PortOf(url));
    std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    // The proxy reads the CONNECT line, not the request inside the tunnel: an answer to
    // its challenge is made over that line (a Digest answer for the inner request is
    // refused every time).
    std::optional<std::string> answer;
    // Each proxy authentication overwrites `answer`, so the last one applied wins; its answer is
    // computed over the CONNECT method and authority.
    for (const auto& auth : request_.AppliedAuthentications()) {
      if (auth->IsForProxy()) answer = auth->AnswerFor("CONNECT", authority);
    }
    // Failing that, a caller-set Proxy-Authorization is used, then the proxy settings' user and
    // password as Basic.
    if (!answer) answer = request_.Header("Proxy-Authorization");
    if (answer) {
      head += "Proxy-Authorization: " + *answer + "\r\n";
    } else if (!proxy_->user.empty()) {
      head += "Proxy-Authorization: Basic " + values::EncodeBase64(proxy_->user + ":" + proxy_->password) +
              "\r\n";
    }
    // User-Agent is the only request field copied onto CONNECT; the rest travel inside the tunnel.
    if (auto agent = request_.Header("User-Agent")) head += "User-Agent: " + *agent + "\r\n";
    head += "\r\n";
    outgoing_ = std::move(head);
  } else {
    // A copy, so the added Connection, Content-Length and Proxy-Authorization fields never enter
    // request_ and are not carried into a redirect.
    HttpRequest wire = request_;
    if (!keep_alive_ && !wire.Headers().Has("Connection")) wire.SetHeader("Connection", "close");
    RequestTarget target = RequestTarget::kOrigin;
    if (proxy_ && !tunnel_) {
      target = RequestTarget::kAbsolute;
      if (!wire.Headers().Has("Proxy-Authorization") && !proxy_->user.empty())
        wire.SetHeader("Proxy-Authorization",
                       "Basic " + values::EncodeBase64(proxy_->user + ":" + proxy_->password));
    } else {
      // Proxy credentials went to the proxy with CONNECT; the origin server never sees them.
      wire.Headers().Remove("Proxy-Authorization");
    }
    // Content-Length is added only for a non-empty body.
    if (!wire.Body().empty() && !wire.Headers().Has("Content-Length"))
      wire.SetHeader("Content-Length", std::to_string(wire.Body().size()));
    outgoing_ = wire.SerializeHead(target) + wire.Body();
    phase_ = Phase::kSending;
  }
  outgoing_pos_ = 0;
  PumpOutgoing();
}

// Writes until everything is out or the connection takes no more; a partial write resumes from
// outgoing_pos_ on the next kEventCanAcceptBytes. After CONNECT the phase stays kTunnelHead, so
// the reply is read as the proxy's.
void HttpReadStream::PumpOutgoing() {
  while (outgoing_pos_ < outgoing_.size()) {
    const std::ptrdiff_t n =
        connection_->Write(outgoing_.data() + outgoing_pos_, outgoing_.size() - outgoing_pos_);
    if (n == kStreamFailed) {
      Fail(connection_->Error());
      return;
    }
    if (n <= 0) return;  // the can-accept event brings us back
    outgoing_pos_ += static_cast<std::size_t>(n);
  }
  if (phase_ == Phase::kSending) phase_ = Phase::kHead;
}

void HttpReadStream::ReadConnection() {
  if (phase_ == Phase::kBody) {
    // With a full buffer nothing is read, and the bytes wait in the socket until the reader drains
    // body_.
    if (body_.size() - body_pos_ >= kBufferLimit) return;
    if (raw_pos_ == raw_.size()) {
      raw_.clear();
      raw_pos_ = 0;
    }
  }
  char buffer[kReadChunk];
  const std::ptrdiff_t n = connection_->Read(buffer, sizeof buffer);
  if (n == kStreamAtEnd) {
    ConnectionEnded();
    return;
  }
  if (n == kStreamFailed) {
    OnConnectionEvent(kEventError);
    return;
  }
  if (n <= 0) return;
  std::string_view in(buffer, static_cast<std::size_t>(n));
  // kSending is included because a server may answer before the whole request is written.
  if (phase_ == Phase::kTunnelHead || phase_ == Phase::kHead || phase_ == Phase::kSending) {
    // Feed takes only the head's bytes; the rest of this chunk is the body's start and goes into
    // raw_.
    const std::size_t used = parser_.Feed(in);
    in.remove_prefix(used);
    if (parser_.state() == HttpHeadParser::State::kError) {
      Fail({ErrorDomain::kHttp, http_code::kBadResponse});
      return;
    }
    if (parser_.state() != HttpHeadParser::State::kDone) return;
    raw_.assign(in);
    raw_pos_ = 0;
    // HandleHead may Fail or reconnect, so nothing follows it here.
    HandleHead(parser_.TakeHead());
    return;
  }
  if (phase_ == Phase::kBody) {
    raw_.append(in);
    DecodeBody();
  }
}

// Authentication objects hear every head, CONNECT answers and redirects included.
void HttpReadStream::HandleHead(HttpResponseHead head) {
  for (const auto& auth : request_.AppliedAuthentications()) auth->NoteResponse(head);
  const int code = head.StatusCode();

  if (phase_ == Phase::kTunnelHead) {
    if (code >= 200 && code < 300) {
      StartTlsInTunnel();
      return;
    }
    // Any other refusal keeps the proxy's head in head_ so the caller can inspect it alongside the
    // error.
    if (code != 407) {
      head_ = std::move(head);
      Fail({ErrorDomain::kHttp, http_code::kProxyConnectFailed});
      return;
    }
    // The proxy wants credentials: its answer is the response.
    decoder_ = HttpBodyDecoder::ForResponse(head, "CONNECT");
    head_ = std::move(head);
    phase_ = Phase::kBody;
    DecodeBody();
    return;
  }

  // FollowRedirect returns true whenever it took over, either by reconnecting or by failing.
  if (auto_redirect_ && FollowRedirect(head)) return;
  decoder_ = HttpBodyDecoder::ForResponse(head, request_.Method());
  head_ = std::move(head);
  phase_ = Phase::kBody;
  DecodeBody();
}

// The connection is a bare TcpStream here, since Connect never wraps TLS while tunneling and a
// reused connection never reaches kTunnelHead.
void HttpReadStream::StartTlsInTunnel() {
  // The TCP stream to the proxy becomes the carrier of the TLS stream to the server.
  auto* tcp = static_cast<TcpStream*>(connection_.release());
  std::unique_ptr<TcpStream> carrier(tcp);
  auto tls = TlsStream::CreateClient(std::move(carrier), *request_.Url().Host(), trust_);
  tls_ = tls.get();
  connection_ = std::move(tls);
  parser_ = HttpHeadParser();
  raw_.clear();
  raw_pos_ = 0;
  // kConnecting makes the handshake's open-completed event send the real request rather than
  // CONNECT again.
  phase_ = Phase::kConnecting;
  tunnel_ = true;
  connection_->SetClient(kEventAll, [this](StreamEvent e) { OnConnectionEvent(e); });
  // The request goes out once the handshake is done; SendRequest must not send CONNECT again.
  connection_->Open(loop_);
}

// Returns false, delivering the 3xx as is, for a non-redirect code, no Location, a Location that
// does not resolve against the current URL, or a target that is not http or https.
bool HttpReadStream::FollowRedirect(const HttpResponseHead& head) {
  const int code = head.StatusCode();
  if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308) return false;
  auto location = head.Header("Location");
  if (!location) return false;
  auto next = values::Url::CreateAbsolute(*location, request_.Url());
  if (!next) return false;
  const std::string scheme = values::AsciiLower(next->Scheme());
  if (scheme != "http" && scheme != "https") return false;
  // With the default limit of 10, ten redirects are followed and the eleventh fails.
  if (redirects_ >= redirect_limit_) {
    Fail({ErrorDomain::kHttp, http_code::kRedirectionLoop});
    return true;
  }
  ++redirects_;
  // Host compared without case, effective port and scheme all equal: http and https on one host
  // count as different servers.
  const bool same_server = values::AsciiLower(next->Host().value_or("")) ==
                               values::AsciiLower(request_.Url().Host().value_or("")) &&
                           PortOf(*next) == PortOf(request_.Url()) &&
                           scheme == values::AsciiLower(request_.Url().Scheme());
  std::string method = request_.Method();
  // 303 always becomes GET; 301 and 302 turn only POST into GET; 307 and 308 keep method and body.
  const bool to_get = code == 303 || ((code == 301 || code == 302) && method == "POST");
  HttpRequest next_request(to_get ? "GET" : method, *next);
  for (const auto& [name, value] : request_.Headers().Fields()) {
    // Host is dropped because SerializeHead writes one for the new URL.
    if (HeaderNameEquals(name, "Host")) continue;
    if (to_get && (HeaderNameEquals(name, "Content-Length") || HeaderNameEquals(name, "Content-Type")))
      continue;
    // Credentials and cookies of one server are not handed to another.
    if (!same_server && (HeaderNameEquals(name, "Authorization") || HeaderNameEquals(name, "Cookie")))
      continue;
    next_request.Headers().Add(name, value);
  }
  if (!to_get) next_request.SetBody(request_.Body());
  if (same_server)
    for (const auto& auth : request_.AppliedAuthentications()) next_request.NoteAppliedAuthentication(auth);
  request_ = std::move(next_request);
  // The old connection is closed rather than pooled, since its body was never read.
  DropConnection(false);
  Connect();
  return true;
}

// Each Advance is given the room left in body_ and answers where the body bytes lie in its input
// and how much input it consumed; a step consuming nothing stops the loop so it cannot spin.
void HttpReadStream::DecodeBody() {
  if (!decoder_) return;
  while (decoder_->state() == HttpBodyDecoder::State::kBody && raw_pos_ < raw_.size() &&
         body_.size() - body_pos_ < kBufferLimit) {
    // A fully read body_ is emptied before appending, so it never grows past the unread bytes plus
    // one step.
    if (body_pos_ > 0 && body_pos_ == body_.size()) {
      body_.clear();
      body_pos_ = 0;
    }
    const std::string_view input(raw_.data() + raw_pos_, raw_.size() - raw_pos_);
    const auto step = decoder_->Advance(input, kBufferLimit - (body_.size() - body_pos_));
    body_.append(input.substr(step.body_offset, step.body_size));
    raw_pos_ += step.consumed;
    if (step.consumed == 0) break;
  }
  // raw_ is emptied once consumed so DirectBody can see that nothing waits.
  if (raw_pos_ == raw_.size()) {
    raw_.clear();
    raw_pos_ = 0;
  }
  if (decoder_->state() == HttpBodyDecoder::State::kDone) {
    Finish();
  } else if (decoder_->state() == HttpBodyDecoder::State::kError) {
    pending_error_ = {ErrorDomain::kHttp, http_code::kBadResponse};
    Quiesce();
    phase_ = Phase::kFailed;
  }
  UpdateConnectionEvents();
  if (HasBytesAvailable() || phase_ == Phase::kDone || phase_ == Phase::kFailed) Post(kEventNone);
}

// In the body, whatever raw_ still holds is decoded first; if that settled the outcome, nothing
// more is done. Otherwise the decoder is told input ended: an until-close body completes, any
// other becomes kBodyCutShort.
void HttpReadStream::ConnectionEnded() {
  if (phase_ == Phase::kBody && decoder_) {
    DecodeBody();
    if (phase_ != Phase::kBody) return;
    decoder_->InputEnded();
    if (decoder_->state() == HttpBodyDecoder::State::kDone) {
      Finish();
    } else {
      pending_error_ = {ErrorDomain::kHttp, http_code::kBodyCutShort};
      Quiesce();
      phase_ = Phase::kFailed;
    }
    Post(kEventNone);
    return;
  }
  // An end after the outcome is settled is ignored.
  if (phase_ == Phase::kDone || phase_ == Phase::kFailed) return;
  // The server closed before a whole head came.
  Fail({ErrorDomain::kHttp, http_code::kBadResponse});
}

// Only records whether the connection may be pooled; pooling happens when the end is delivered.
// Bytes left in raw_ past the body rule reuse out, since they would be taken for the next
// response.
void HttpReadStream::Finish() {
  // A tunnel without TLS yet means the proxy itself answered CONNECT: that connection
  // leads nowhere a later request could use.
  const bool reusable = keep_alive_ && decoder_ && decoder_->ConnectionReusable() && head_ &&
                        !ConnectionHeaderSaysClose(*head_) && raw_pos_ == raw_.size() && !(tunnel_ && !tls_);
  phase_ = Phase::kDone;
  reusable_ = reusable;
  Quiesce();
}

void HttpReadStream::Quiesce() {
  // The connection stays (its descriptor readable) until the reader is told the outcome.
  if (connection_) connection_->SetClient(0, nullptr);
}

// At kPoolLimit the oldest entry is erased, destroying its connection. paused_ resets because the
// next connection starts with all events.
void HttpReadStream::DropConnection(bool reusable) {
  if (!connection_) return;
  if (reusable) {
    connection_->SetClient(0, nullptr);
    auto& pool = Pool();
    if (pool.size() >= kPoolLimit) pool.erase(pool.begin());
    pool.push_back({PoolKey(), std::move(connection_), tls_});
  } else {
    // Closing from inside the connection's own callback is allowed.
    connection_->Close();
    connection_.reset();
  }
  tls_ = nullptr;
  paused_ = false;
}

// While body_ is full or raw_ holds undecoded bytes, HasBytes and End are masked; pausing End
// keeps the close from arriving before the waiting bytes are decoded. The client is replaced only
// when that state changes.
void HttpReadStream::UpdateConnectionEvents() {
  if (!connection_ || phase_ != Phase::kBody) return;
  const bool full = body_.size() - body_pos_ >= kBufferLimit || raw_pos_ < raw_.size();
  if (full == paused_) return;
  paused_ = full;
  const unsigned events = full ? (kEventAll & ~(kEventHasBytes | kEventEnd)) : kEventAll;
  connection_->SetClient(events, [this](StreamEvent e) { OnConnectionEvent(e); });
}

// The first error wins. The connection is dropped at once, but the equal pending_error_ still lets
// body_ be read before the error event.
void HttpReadStream::Fail(StreamError error) {
  if (phase_ == Phase::kFailed && error_) return;
  error_ = error;
  pending_error_ = error;
  phase_ = Phase::kFailed;
  status_ = StreamStatus::kError;
  DropConnection(false);
  Post(kEventError);
}

// Bits are ORed, so one signal can carry several; kEventNone only wakes PerformPosted to examine
// the state again.
void HttpReadStream::Post(StreamEvent event) {
  posted_ |= event;
  if (posted_source_) posted_source_->Signal();
}

void HttpReadStream::PerformPosted() {
  const unsigned posted = std::exchange(posted_, 0u);
  std::weak_ptr<char> alive = alive_;
  // Returns false when the callback destroyed this stream, after which no member may be touched.
  auto deliver = [&](StreamEvent e) {
    if (!(events_ & e) || !client_) return true;
    std::shared_ptr<Client> client = client_;
    (*client)(e);
    return !alive.expired();
  };
  if ((posted & kEventOpenCompleted) && !deliver(kEventOpenCompleted)) return;
  if (HasBytesAvailable()) {
    if (!deliver(kEventHasBytes)) return;
    // Level-triggered: bytes still waiting are announced again on the next pass, and an
    // end or error waiting behind the bytes just read comes then.
    if ((HasBytesAvailable() && (events_ & kEventHasBytes) && client_) ||
        (!HasBytesAvailable() && (phase_ == Phase::kDone || phase_ == Phase::kFailed)))
      Post(kEventNone);
    return;
  }
  // end_delivered_ makes the end or error one-shot; Close sets it as well.
  if (end_delivered_) return;
  if (phase_ == Phase::kDone) {
    end_delivered_ = true;
    status_ = StreamStatus::kAtEnd;
    // The connection is pooled or closed only here, after the reader has taken every byte.
    DropConnection(reusable_);
    deliver(kEventEnd);
  } else if (phase_ == Phase::kFailed && pending_error_) {
    end_delivered_ = true;
    DropConnection(false);
    error_ = pending_error_;
    status_ = StreamStatus::kError;
    deliver(kEventError);
  }
}

// Only length and until-close framing, and only with both buffers empty, so direct bytes never
// overtake buffered ones.
bool HttpReadStream::DirectBody() const {
  if (phase_ != Phase::kBody || !connection_ || !decoder_ ||
      decoder_->state() != HttpBodyDecoder::State::kBody)
    return false;
  const auto framing = decoder_->framing();
  return (framing == HttpBodyDecoder::Framing::kLength || framing == HttpBodyDecoder::Framing::kUntilClose) &&
         body_pos_ == body_.size() && raw_pos_ == raw_.size();
}

// A negative Remaining means no known length (until-close). With 100 bytes remaining and a
// 32768-byte buffer, at most 100 are read.
std::ptrdiff_t HttpReadStream::ReadDirect(void* out, std::size_t size) {
  // Never past a length-delimited body: what follows belongs to the next response.
  const std::int64_t remaining = decoder_->Remaining();
  if (remaining >= 0) size = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(remaining));
  if (size == 0) return kStreamWouldBlock;
  const std::ptrdiff_t n = connection_->Read(out, size);
  if (n > 0) {
    // The framing of these bodies is their length alone: the decoder only counts.
    decoder_->Advance(std::string_view(static_cast<const char*>(out), static_cast<std::size_t>(n)),
                      static_cast<std::size_t>(n));
    if (decoder_->state() == HttpBodyDecoder::State::kDone) {
      Finish();
      Post(kEventNone);
    }
    return n;
  }
  if (n == kStreamAtEnd) {
    ConnectionEnded();
  } else if (n == kStreamFailed) {
    OnConnectionEvent(kEventError);
  }
  // The end or the error reaches the client as an event, as after buffered bytes.
  return kStreamWouldBlock;
}

bool HttpReadStream::CanSpliceBody() const {
  // Only a bare TCP connection hands its bytes to the kernel; TLS must decrypt them here.
  return !splice_refused_ && tls_ == nullptr && DirectBody() && dynamic_cast<TcpStream*>(connection_.get());
}

// CountBody advances the decoder without seeing the bytes.
std::ptrdiff_t HttpReadStream::SpliceBody(int pipe_descriptor, std::size_t size) {
  if (!CanSpliceBody()) return kStreamCannotSplice;
  auto* tcp = static_cast<TcpStream*>(connection_.get());
  // Never past a length-delimited body, as in ReadDirect.
  const std::int64_t remaining = decoder_->Remaining();
  if (remaining >= 0) size = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(remaining));
  if (size == 0) return kStreamWouldBlock;
  const std::ptrdiff_t n = tcp->SpliceInto(pipe_descriptor, size);
  if (n > 0) {
    decoder_->CountBody(static_cast<std::size_t>(n));
    if (decoder_->state() == HttpBodyDecoder::State::kDone) {
      Finish();
      Post(kEventNone);
    }
    return n;
  }
  // Remembered, so every later call refuses without asking the kernel.
  if (n == kStreamCannotSplice) {
    splice_refused_ = true;
    return kStreamCannotSplice;
  }
  if (n == kStreamAtEnd) {
    ConnectionEnded();
  } else if (n == kStreamFailed) {
    OnConnectionEvent(kEventError);
  }
  return kStreamWouldBlock;
}

// Buffered bytes come first; with none, a direct body reads the socket. kStreamFailed is returned
// only after the error event went out, so until then the reader sees kStreamWouldBlock.
std::ptrdiff_t HttpReadStream::Read(void* out, std::size_t size) {
  const std::size_t available = body_.size() - body_pos_;
  if (available == 0) {
    if (DirectBody()) return ReadDirect(out, size);
    if (phase_ == Phase::kDone) return kStreamAtEnd;
    if (phase_ == Phase::kFailed && end_delivered_) return kStreamFailed;
    return kStreamWouldBlock;
  }
  // Measured before the copy: decoding resumes only if it had stopped for room or raw_ still held
  // input.
  const bool was_full = available >= kBufferLimit || raw_pos_ < raw_.size();
  const std::size_t n = std::min(size, available);
  std::memcpy(out, body_.data() + body_pos_, n);
  body_pos_ += n;
  if (body_pos_ == body_.size()) {
    body_.clear();
    body_pos_ = 0;
  }
  if (was_full && phase_ == Phase::kBody) DecodeBody();
  return static_cast<std::ptrdiff_t>(n);
}

int HttpReadStream::Descriptor() const {
  return connection_ ? connection_->Descriptor() : -1;
}

// Safe to call twice. The posted source is invalidated and removed so no event reaches the client
// after it; the connection is closed, never pooled, and with phase kDone a later Read answers
// kStreamAtEnd unless the stream had failed.
void HttpReadStream::Close() {
  if (connection_) {
    connection_->Close();
    connection_.reset();
  }
  tls_ = nullptr;
  if (posted_source_) {
    posted_source_->Invalidate();
    if (loop_) loop_->RemoveSource(posted_source_);
    posted_source_.reset();
  }
  if (status_ != StreamStatus::kNotOpen && status_ != StreamStatus::kError) status_ = StreamStatus::kClosed;
  if (phase_ != Phase::kFailed) phase_ = Phase::kDone;
  end_delivered_ = true;
}

}  // namespace net
