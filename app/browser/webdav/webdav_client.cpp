/*
 * Implements the WebDAV client on the main run loop. The connection builds each request from its
 * root path and the escaped item path, keeps the transaction in privateTransactions_ under its id
 * as the owning reference, and runs it. The transaction drives one HttpReadStream per attempt
 * through run-loop callbacks, rerunning itself after an OPTIONS probe, a 401 challenge or an
 * accepted certificate, and is bounded by a silence timer and an overall reply deadline. Its
 * outcome reaches the connection exactly once through transactionSuccessful, transactionHadError
 * or transactionAborted. Each of these first drops the transaction from the registry and then
 * forwards it to the base class.
 */
#include "app/browser/webdav/webdav_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/engine/network/accepted_certificates.h"
#include "app/engine/network/exchange_bound.h"
#include "platform/net/http/http_read_stream.h"
#include "platform/net/streams/byte_stream.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/text/format.h"
#include "platform/values/url/url.h"
#include "platform/values/url/url_escape.h"
#include "platform/values/uuid.h"

namespace browser {

namespace {

// Characters that are legal in a URL but would change what a path means: an item named
// "a#b", "50%" or "x?y" must reach the server as that name.
constexpr std::string_view kForceEscapedInPath = "%#?;";

// A probe is only a courtesy to the server: one that is not answered soon is given up and
// the request goes out without it (lighttpd answers OPTIONS on a missing resource with a
// chunked body it never ends).
constexpr auto kProbeWait = std::chrono::seconds(3);

// duration_cast truncates toward zero: 2.5 seconds gives 2,500,000,000 ns.
runtime::Nanoseconds Seconds(double seconds) {
  return std::chrono::duration_cast<runtime::Nanoseconds>(std::chrono::duration<double>(seconds));
}

// Destroys a stream after the callback that asked for it has returned.
void DiscardStream(std::shared_ptr<net::HttpReadStream> stream) {
  if (!stream) return;
  stream->Close();
  // The lambda holds the last reference, so the stream is destroyed on a later turn of the run
  // loop rather than inside the stream callback that may still be on the stack.
  runtime::RunLoop::Current()->Perform([stream = std::move(stream)]() mutable { stream.reset(); });
}

// These are the TLS failures a user may override by trusting the certificate; any other TLS code
// fails the exchange without a question.
bool QuestionFor(int sslCode) {
  switch (sslCode) {
    case net::tls_code::kHostNameMismatch:
    case net::tls_code::kNotYetValid:
    case net::tls_code::kBadCertificate:
    case net::tls_code::kChainInvalid:
    case net::tls_code::kExpired:
    case net::tls_code::kUnknownIssuer:
    case net::tls_code::kUnknownRoot:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- TRWebDAVTransaction

TRWebDAVTransaction::TRWebDAVTransaction(TRWebDAVConnection* parent, net::HttpRequest request,
                                         std::string path, bool secure, int transactionType)
    : path_(std::move(path)),
      transactionID_(values::NewUuidString()),
      request_(std::move(request)),
      parent_(parent),
      buffer_(kBufferSize),
      transactionType_(transactionType),
      secure_(secure) {}

TRWebDAVTransaction::~TRWebDAVTransaction() {
  // Both timers are invalidated so that neither fires for a transaction that is gone.
  if (silence_) silence_->Invalidate();
  if (exchange_) exchange_->Invalidate();
  DiscardStream(std::move(stream_));
}

void TRWebDAVTransaction::run() {
  // An open stream means an attempt is already in flight, so a second call starts nothing.
  if (stream_) return;
  doingOptionsRequest_ = false;
  const auto& auth = parent_->authenticationRef();
  std::optional<net::HttpRequest> probe;
  if (auth) {
    // The old header goes first so that a resend after a new challenge does not carry stale
    // credentials next to the fresh ones.
    request_.Headers().Remove("Authorization");
    auth->ApplyCredentials(request_, parent_->user(), parent_->password());
  } else if (!established_) {
    probe.emplace("OPTIONS", request_.Url());
    doingOptionsRequest_ = true;
  }
  // The probe uses its own request, leaving request_ untouched for the rerun that follows.
  stream_ = std::make_shared<net::HttpReadStream>(probe ? *probe : request_);
  std::weak_ptr<TRWebDAVTransaction> weak = weak_from_this();
  // A weak capture makes a callback arriving after the transaction is gone do nothing.
  stream_->SetClient(net::kEventHasBytes | net::kEventError | net::kEventEnd, [weak](net::StreamEvent event) {
    if (auto self = weak.lock()) self->handleCallback(event);
  });
  if (secure_) {
    // Chain validation is off only when the user already accepted a certificate for this URL;
    // checkCertificate then compares the presented leaf with the accepted one instead.
    const bool accepted = engine::CopyAcceptedCertificateData(request_.Url()).has_value();
    stream_->SetValidateChain(!accepted);
  }
  // Per-attempt state is cleared so that a rerun after a probe, a 401 or a certificate question
  // starts from an empty reply.
  certsValidated_ = false;
  response_.reset();
  responseBody_.clear();
  done_ = false;
  errorDescription_.reset();
  armSilenceTimer();
  if (exchange_) exchange_->Invalidate();
  exchange_.reset();
  // Only the real request gets the size-based deadline; a probe is bounded by the short silence
  // wait alone.
  if (!doingOptionsRequest_) {
    exchangeStart_ = std::chrono::steady_clock::now();
    armExchangeTimer();
  }
  if (!stream_->Open()) {
    // Reported from the run loop, as every outcome is: the caller registers the
    // operation after this returns.
    error_ = stream_->Error();
    // An open that failed without an error still reports as not connected, so errorType gives
    // kDMErrorNoConnection.
    if (!error_) error_ = {net::ErrorDomain::kPosix, net::posix_code::kNotConnected};
    DiscardStream(std::move(stream_));
    runtime::RunLoop::Current()->Perform([weak] {
      if (auto self = weak.lock(); self && !self->ended_) self->handleError();
    });
  }
}

void TRWebDAVTransaction::armSilenceTimer() {
  if (silence_) silence_->Invalidate();
  std::weak_ptr<TRWebDAVTransaction> weak = weak_from_this();
  const double silence = engine::ExchangeSilenceSeconds();
  silence_ = runtime::Timer::Create(
      doingOptionsRequest_ ? runtime::Nanoseconds(kProbeWait) : Seconds(silence), runtime::Nanoseconds(0),
      [weak, silence](runtime::Timer&) {
        auto self = weak.lock();
        // A timer left over after the stream was discarded or the outcome was told is ignored.
        if (!self || self->ended_ || !self->stream_) return;
        self->timedOut(values::Format("The server sent nothing for %.0f seconds.", {silence}));
      });
  runtime::RunLoop::Current()->AddTimer(silence_);
}

void TRWebDAVTransaction::armExchangeTimer() {
  // The size comes from the reply head or the bytes received so far, capped at kMaxReplySize. The
  // deadline always counts from exchangeStart_, so rearming never stretches an exchange past what
  // its size allows: with 60 s allowed and 45 s gone, the timer is set for 15 s.
  const std::int64_t size =
      engine::BoundedReplySize(stream_ ? stream_->ResponseHead() : nullptr,
                               static_cast<std::int64_t>(responseBody_.size()), kMaxReplySize);
  const double allowed = engine::ExchangeSecondsAllowed(size);
  const auto deadline = exchangeStart_ + Seconds(allowed);
  const auto now = std::chrono::steady_clock::now();
  // Once the deadline has passed, the exchange fails at once instead of arming a timer with no
  // time left.
  if (now >= deadline) {
    timedOut(values::Format("The server's reply did not end within %.0f seconds (%lld bytes of it came).",
                            {allowed, static_cast<long long>(responseBody_.size())}));
    return;
  }
  std::weak_ptr<TRWebDAVTransaction> weak = weak_from_this();
  // When it fires the bound is worked out again: a reply whose size is known only as it
  // comes may have earned more time meanwhile.
  exchange_ =
      runtime::Timer::Create(std::chrono::duration_cast<runtime::Nanoseconds>(deadline - now),
                             runtime::Nanoseconds(0), [weak](runtime::Timer&) {
                               auto self = weak.lock();
                               if (!self || self->ended_ || !self->stream_ || self->doingOptionsRequest_)
                                 return;
                               self->armExchangeTimer();
                             });
  runtime::RunLoop::Current()->AddTimer(exchange_);
}

void TRWebDAVTransaction::timedOut(std::string description) {
  // Timeouts use the POSIX domain, so errorType reports them as no connection, while the
  // description carries the reason in words.
  error_ = {net::ErrorDomain::kPosix, net::posix_code::kTimedOut};
  errorDescription_ = std::move(description);
  handleError();
}

// This stops the current attempt without reporting anything; callers decide whether to rerun or to
// report.
void TRWebDAVTransaction::killStream() {
  if (silence_) silence_->Invalidate();
  if (exchange_) exchange_->Invalidate();
  DiscardStream(std::move(stream_));
}

void TRWebDAVTransaction::abort() {
  // The local reference keeps the transaction alive while cleanupTransaction erases it from the
  // connection's map.
  auto self = shared_from_this();
  killStream();
  done_ = true;
  // done_ is set even when the outcome was already told, but the parent hears only once.
  if (ended_) return;
  ended_ = true;
  parent_->transactionAborted(*this);
}

// For example, a MOVE refused with 412 because of "Overwrite: F" maps to kDMErrorOther. A reply
// too large or a listing that fails to parse, both in the custom domain, also map to other.
int TRWebDAVTransaction::errorType() const {
  switch (error_.domain) {
    case net::ErrorDomain::kNone:
      return kDMErrorNone;
    case net::ErrorDomain::kHttp:
      switch (error_.code) {
        case 401:
        case 403:
        case 503:
          return kDMErrorLoginRefused;
        case 404:
          return kDMErrorNotFound;
        case 507:
          return kDMErrorOutOfSpace;
        default:
          return kDMErrorOther;
      }
    case net::ErrorDomain::kNetDb:
    case net::ErrorDomain::kPosix:
    case net::ErrorDomain::kSsl:
      return kDMErrorNoConnection;
    default:
      return kDMErrorOther;
  }
}

int TRWebDAVTransaction::httpStatusCode() const {
  // -1 when no reply head was recorded, as after a connection failure or a timeout before the
  // reply.
  return response_ ? response_->StatusCode() : -1;
}

bool TRWebDAVTransaction::certificateStillAccepted() {
  const net::CertificateChain& chain = stream_->PeerCertificates();
  // Nothing to compare, either because no chain was presented or no certificate was accepted for
  // this URL, counts as still accepted; otherwise only the leaf's DER bytes are compared.
  if (chain.empty()) return true;
  auto accepted = engine::CopyAcceptedCertificateData(request_.Url());
  if (!accepted) return true;
  return chain.front().Der() == std::vector<std::uint8_t>(accepted->begin(), accepted->end());
}

void TRWebDAVTransaction::handleCallback(unsigned event) {
  // Events after the stream was discarded or the outcome was told are dropped.
  if (!stream_ || ended_) return;
  // Every event on the real request restarts the silence timer, while a probe keeps its short
  // fixed wait.
  if (!doingOptionsRequest_) armSilenceTimer();
  // Each callback handles one kind of event, checking bytes first.
  if (event & net::kEventHasBytes) {
    handleBytes();
  } else if (event & net::kEventError) {
    error_ = stream_->Error();
    handleError();
  } else if (event & net::kEventEnd) {
    handleDone();
  }
}

bool TRWebDAVTransaction::checkCertificate() {
  // The check runs once per attempt (run clears certsValidated_), and never over plain http.
  if (certsValidated_ || !secure_) return true;
  if (!certificateStillAccepted()) {
    error_ = {net::ErrorDomain::kSsl, net::tls_code::kBadCertificate};
    handleError();
    return false;
  }
  certsValidated_ = true;
  return true;
}

void TRWebDAVTransaction::handleBytes() {
  if (!checkCertificate()) return;
  // A reply announced larger than any reply kept here is not waited for.
  if (const net::HttpResponseHead* head = stream_ ? stream_->ResponseHead() : nullptr;
      head && engine::AnnouncedReplyTooLarge(*head, kMaxReplySize)) {
    error_ = {net::ErrorDomain::kCustom, -1};
    errorDescription_ = values::Format("The server's reply announces %lld bytes, more than a reply may hold.",
                                       {static_cast<long long>(*engine::AnnouncedReplySize(*head))});
    handleError();
    return;
  }
  bool readAny = false;
  std::ptrdiff_t n = 0;
  // The buffer is reused for each read until the stream has nothing more to give right now.
  while (stream_ && (n = stream_->Read(buffer_.data(), buffer_.size())) > 0) {
    readAny = true;
    responseBody_.append(buffer_.data(), static_cast<std::size_t>(n));
    if (responseBody_.size() > kMaxReplySize) {
      // No listing is this large; a server sending without end must not fill memory.
      error_ = {net::ErrorDomain::kCustom, -1};
      handleError();
      return;
    }
  }
  // A failed read is reported here only when this event brought no bytes at all.
  if (stream_ && n == net::kStreamFailed && !readAny) {
    error_ = stream_->Error();
    handleError();
  }
}

void TRWebDAVTransaction::handleDone() {
  // An empty reply brings no bytes event: the server's certificate is checked here then.
  if (stream_ && !checkCertificate()) return;
  // A probe that ends with any reply marks the transaction established, so its rerun sends the
  // real request instead of another probe.
  if (doingOptionsRequest_) established_ = true;
  done_ = true;
  const net::HttpResponseHead* head = stream_ ? stream_->ResponseHead() : nullptr;
  if (head == nullptr) {
    error_ = {net::ErrorDomain::kHttp, net::http_code::kBadResponse};
    handleError();
    return;
  }
  // The head is copied because killStream below discards the stream that owns it.
  response_ = *head;
  const int status = head->StatusCode();
  // Only these statuses count as success. A successful probe reruns straight into the real
  // request.
  if (status == 200 || status == 201 || status == 204 || status == 207) {
    if (doingOptionsRequest_) {
      killStream();
      run();
    } else {
      killStream();
      handleSuccess();
    }
    return;
  }
  // A probe's 401 takes this path too: the learnt challenge makes the rerun send the real request
  // with credentials, without a second probe.
  if (status == 401) {
    killStream();
    // With kMaxAuthenticationRounds at 4, challenges one to four are answered and the fifth 401
    // ends the transaction.
    if (++authenticationRounds_ > kMaxAuthenticationRounds) {
      error_ = {net::ErrorDomain::kHttp, 401};
      handleError();
      return;
    }
    const auto& auth = parent_->authenticationRef();
    net::StreamError why;
    // An authentication object that still reports itself valid is reused for the resend.
    if (auth && auth->IsValid(&why)) {
      run();
      return;
    }
    if (auth && (why.code == net::http_code::kAuthenticationBadUserName ||
                 why.code == net::http_code::kAuthenticationBadPassword)) {
      error_ = {net::ErrorDomain::kHttp, 401};
      handleError();
      return;
    }
    // The object built from the challenge is stored on the connection, so later transactions send
    // credentials from the start and skip the probe.
    auto fresh = net::HttpAuthentication::CreateFromResponse(*response_);
    if (!fresh || !fresh->IsValid()) {
      // A challenge this client cannot answer: the server will not let it in.
      error_ = {net::ErrorDomain::kHttp, 401};
      handleError();
      return;
    }
    parent_->setAuthenticationRef(std::move(fresh));
    run();
    return;
  }
  // Any other status becomes an HTTP-domain error carrying that status, for example 404 becomes
  // kDMErrorNotFound. For a probe, handleError then sends the real request instead of reporting.
  error_ = {net::ErrorDomain::kHttp, status};
  handleError();
}

void TRWebDAVTransaction::handleSuccess() {
  auto self = shared_from_this();
  // Only listings read the body; a body that does not parse turns the success into an error.
  if (transactionType_ == kList) {
    parsePropFindXML();
    if (!result_) {
      handleError();
      return;
    }
  }
  if (ended_) return;
  ended_ = true;
  parent_->transactionSuccessful(*this);
}

void TRWebDAVTransaction::handleError() {
  auto self = shared_from_this();
  if (ended_) return;
  bool declined = false;
  // The question needs the peer chain, so it is asked only while the stream still exists and only
  // for codes a user may override.
  if (error_.domain == net::ErrorDomain::kSsl && QuestionFor(error_.code) && stream_) {
    const net::CertificateChain chain = stream_->PeerCertificates();
    killStream();
    if (!chain.empty()) {
      // On an answer of 1 the error is cleared and the attempt reruns; run then consults the
      // accepted-certificate store again to decide on chain validation.
      if (engine::AskUserToTrustCertificate(chain, request_.Url().AbsoluteString(), error_.code, false) ==
          1) {
        error_ = {};
        run();
        return;
      }
      declined = true;
    }
  }
  killStream();
  // Asked once is enough: a declined certificate is not put to the user again for the
  // request behind the probe.
  if (doingOptionsRequest_ && !declined) {
    // A server that cannot answer OPTIONS may still answer the request itself.
    established_ = true;
    error_ = {};
    response_.reset();
    run();
    return;
  }
  ended_ = true;
  parent_->transactionHadError(*this);
}

bool TRWebDAVTransaction::parsePropFindXML() {
  // Entries are read relative to the connection's root and this transaction's path; on failure the
  // result is cleared and the parser's code goes into the custom domain.
  PropFindParse parsed = ParsePropFindListing(responseBody_, parent_->rootPath(), path_);
  if (!parsed.ok) {
    error_ = {net::ErrorDomain::kCustom, parsed.errorCode};
    result_.reset();
    return false;
  }
  result_ = std::move(parsed.entries);
  return true;
}

// ---- TRWebDAVConnection

TRWebDAVConnection::TRWebDAVConnection(std::string host, std::string rootPath, std::string user,
                                       std::string password, bool secure)
    : userName_(std::move(user)), password_(std::move(password)), secure_(secure) {
  // The scheme is dropped because secure_ alone chooses between http and https in urlForPath.
  if (host.starts_with("http://")) {
    host.erase(0, 7);
  } else if (host.starts_with("https://")) {
    host.erase(0, 8);
  }
  if (host.ends_with('/')) host.pop_back();
  host_ = std::move(host);
  // The root always starts with a slash and loses one trailing slash, so "files/" becomes "/files"
  // and "/" becomes "" for plain joining with item paths.
  if (!rootPath.starts_with('/')) rootPath = "/" + rootPath;
  if (rootPath.ends_with('/')) rootPath.pop_back();
  rootPath_ = std::move(rootPath);
}

TRWebDAVConnection::~TRWebDAVConnection() {
  // Each private transaction is aborted, and each abort reports to this connection before the map
  // is cleared.
  cancelAllTransactions();
  cancelAllPrivateTransactions();
  privateTransactions_.clear();
  authenticationRef_.reset();
}

std::string TRWebDAVConnection::urlForPath(const std::string& path) const {
  const std::string joined = rootPath_ + path;
  // Item paths are escaped with "%#?;" forced, so with root "/disk" the path "/a#b" becomes
  // "/disk/a%23b". If escaping fails, the unescaped join is used.
  const std::string escaped = values::PercentEscape(joined, {}, kForceEscapedInPath).value_or(joined);
  return std::string(secure_ ? "https" : "http") + "://" + host_ + escaped;
}

std::shared_ptr<TRWebDAVTransaction> TRWebDAVConnection::transactionForXML(
    const std::optional<std::string>& body, const std::string& method, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& headers, int transactionType) {
  auto url = values::Url::Create(urlForPath(path));
  // A URL without a host gives no transaction, and start then returns nullptr.
  if (!url || !url->Host()) return nullptr;
  net::HttpRequest request(method, *url);
  if (body) {
    request.SetBody(*body);
    request.SetHeader("Content-Type", "text/xml");
  }
  for (const auto& [name, value] : headers) request.SetHeader(name, value);
  // Each exchange goes out on a fresh connection that the server closes after replying.
  request.SetHeader("Connection", "close");
  auto transaction =
      std::make_shared<TRWebDAVTransaction>(this, std::move(request), path, secure_, transactionType);
  // The registry holds the owning reference; the transaction keeps only a raw pointer back to this
  // connection.
  privateTransactions_[transaction->transactionID()] = transaction;
  return transaction;
}

TRDotMacTransactionRef TRWebDAVConnection::start(std::shared_ptr<TRWebDAVTransaction> transaction) {
  if (!transaction) return nullptr;
  transaction->run();
  return transaction;
}

TRDotMacTransactionRef TRWebDAVConnection::moveResourceAtPath(const std::string& source,
                                                              const std::string& destination) {
  // Destination must be a full URL, so it goes through urlForPath like the source.
  return start(transactionForXML(std::nullopt, "MOVE", source,
                                 {{"Destination", urlForPath(destination)}, {"Overwrite", "F"}},
                                 TRWebDAVTransaction::kMove));
}

TRDotMacTransactionRef TRWebDAVConnection::copyResourceAtPath(const std::string& source,
                                                              const std::string& destination) {
  return start(transactionForXML(std::nullopt, "COPY", source,
                                 {{"Destination", urlForPath(destination)}, {"Overwrite", "F"}},
                                 TRWebDAVTransaction::kCopy));
}

TRDotMacTransactionRef TRWebDAVConnection::listCollectionAtPath(const std::string& path) {
  // Depth 1 asks for the collection itself and its direct members only.
  return start(transactionForXML(std::string(kPropFindListingBody), "PROPFIND", path, {{"Depth", "1"}},
                                 TRWebDAVTransaction::kList));
}

TRDotMacTransactionRef TRWebDAVConnection::makeCollectionAtPath(const std::string& path) {
  return start(transactionForXML(std::nullopt, "MKCOL", path, {}, TRWebDAVTransaction::kMakeCollection));
}

TRDotMacTransactionRef TRWebDAVConnection::deleteResourceAtPath(const std::string& path) {
  return start(transactionForXML(std::nullopt, "DELETE", path, {}, TRWebDAVTransaction::kDelete));
}

void TRWebDAVConnection::cleanupTransaction(TRDotMacTransaction& transaction) {
  auto it = privateTransactions_.find(transaction.transactionID());
  if (it == privateTransactions_.end()) return;
  auto held = it->second;  // alive until the outcome has been told
  held->killStream();
  privateTransactions_.erase(it);
}

void TRWebDAVConnection::transactionSuccessful(TRDotMacTransaction& transaction) {
  cleanupTransaction(transaction);
  TRDotMacNodeConnection::transactionSuccessful(transaction);
}

void TRWebDAVConnection::transactionHadError(TRDotMacTransaction& transaction) {
  cleanupTransaction(transaction);
  TRDotMacNodeConnection::transactionHadError(transaction);
}

void TRWebDAVConnection::transactionAborted(TRDotMacTransaction& transaction) {
  cleanupTransaction(transaction);
  TRDotMacNodeConnection::transactionAborted(transaction);
}

void TRWebDAVConnection::cancelAllPrivateTransactions() {
  std::vector<std::shared_ptr<TRWebDAVTransaction>> pending;
  // The map is copied first because each abort calls cleanupTransaction, which erases entries from
  // it.
  for (const auto& [id, transaction] : privateTransactions_) pending.push_back(transaction);
  for (const auto& transaction : pending) transaction->abort();
}

}  // namespace browser
