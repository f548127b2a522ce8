/*
 * Wraps OpenSSL in contexts and byte-driven sessions. A TlsContext owns one SSL_CTX set up for
 * client or server use, and each TlsSession owns one SSL bound to two memory BIOs, so ciphertext
 * enters through PutIncoming and leaves through TakeOutgoing. Handshake, Read, Write and Peek call
 * into OpenSSL and send every unsuccessful return through MapFailure, which turns the error queue
 * into a TlsResult and records the first failure in error_. On clients, RecordVerifyError collects
 * each verification error during the handshake without stopping it, and EvaluateTrust reduces that
 * list to one code once the handshake has finished.
 */
#include "platform/net/tls/tls_session.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>

namespace net {

namespace {

bool IsIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Verification results in the order the caller should hear about them: a trust problem
// first (the user can resolve it by accepting the certificate), then dates, then names.
int TlsCodeForVerifyError(int e) {
  // Any X509_V_ERR value not listed here falls to kChainInvalid.
  switch (e) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return tls_code::kUnknownRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return tls_code::kUnknownIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return tls_code::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return tls_code::kNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return tls_code::kHostNameMismatch;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return tls_code::kBadCertificate;
    default:
      return tls_code::kChainInvalid;
  }
}

// A lower rank means a more telling problem; EvaluateTrust keeps the code with the smallest rank.
// kChainInvalid and any unlisted code share rank 6. For example, kExpired (2) and
// kHostNameMismatch (4) together give kExpired.
int Rank(int tls) {
  switch (tls) {
    case tls_code::kUnknownRoot:
      return 0;
    case tls_code::kUnknownIssuer:
      return 1;
    case tls_code::kExpired:
      return 2;
    case tls_code::kNotYetValid:
      return 3;
    case tls_code::kHostNameMismatch:
      return 4;
    case tls_code::kBadCertificate:
      return 5;
    default:
      return 6;
  }
}

// Empties this thread's OpenSSL error queue, so MapFailure's ERR_peek_last_error sees only errors
// from the call that just failed.
void ClearErrors() {
  ERR_clear_error();
}

}  // namespace

// OpenSSL calls this for each check, with ok 0 on a failure. The SSL comes from the store
// context's ex data, and the session from the app data set in the TlsSession constructor. Each
// failure code is appended in order, duplicates included.
int RecordVerifyError(int ok, X509_STORE_CTX* store) {
  if (!ok) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (auto* session = ssl ? static_cast<TlsSession*>(SSL_get_app_data(ssl)) : nullptr)
      session->verify_errors_.push_back(X509_STORE_CTX_get_error(store));
  }
  // Go on: the decision is taken once the handshake is done, with the chain in hand.
  return 1;
}

// ---- TlsContext

std::shared_ptr<TlsContext> TlsContext::Client() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  // Servers that close without a close_notify are common; the HTTP framing tells whether
  // a body was complete, so an unannounced end is a plain end here.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // The context keeps no sessions of its own, so resumption happens through ResumeSessionOf, which
  // hands one session over explicitly.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  return std::shared_ptr<TlsContext>(new TlsContext(ctx, false));
}

// The first certificate in chain_pem is the leaf and every later one is sent as an intermediate;
// key_pem must hold the leaf's private key. On each early return the unique_ptrs free the SSL_CTX
// and the BIOs.
std::shared_ptr<TlsContext> TlsContext::Server(std::string_view chain_pem, std::string_view key_pem) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!ctx) return nullptr;
  std::unique_ptr<BIO, decltype(&BIO_free)> certs(
      BIO_new_mem_buf(chain_pem.data(), static_cast<int>(chain_pem.size())), &BIO_free);
  X509* leaf = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr);
  if (!leaf || SSL_CTX_use_certificate(ctx.get(), leaf) != 1) {
    // X509_free accepts nullptr, so this covers both a missing leaf and a rejected one.
    X509_free(leaf);
    ClearErrors();
    return nullptr;
  }
  X509_free(leaf);
  // Stops at the first block that does not parse, including the end of the text; the errors this
  // leaves in the queue are cleared further down.
  while (X509* extra = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr)) {
    SSL_CTX_add_extra_chain_cert(ctx.get(), extra);  // takes ownership
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> keys(
      BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())), &BIO_free);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keys.get(), nullptr, nullptr, nullptr);
  // Short-circuits, so each step runs only when the one before it succeeded; the last step fails
  // when the key does not belong to the leaf.
  bool ok = key && SSL_CTX_use_PrivateKey(ctx.get(), key) == 1 && SSL_CTX_check_private_key(ctx.get()) == 1;
  EVP_PKEY_free(key);
  ClearErrors();
  if (!ok) return nullptr;
  static const unsigned char kSessionContext[] = "truvane";
  // sizeof minus 1 leaves out the string's terminating NUL.
  SSL_CTX_set_session_id_context(ctx.get(), kSessionContext, sizeof kSessionContext - 1);
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // release hands the SSL_CTX to TlsContext, whose destructor frees it.
  return std::shared_ptr<TlsContext>(new TlsContext(ctx.release(), true));
}

TlsContext::~TlsContext() {
  SSL_CTX_free(ctx_);
}

// ---- TlsSession

TlsSession::TlsSession(std::shared_ptr<TlsContext> context, SSL* ssl, bool server)
    : context_(std::move(context)), ssl_(ssl), server_(server) {
  // This is how RecordVerifyError finds the session from the SSL.
  SSL_set_app_data(ssl_, this);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // An empty incoming buffer means "more may come" until the carrier says it ended.
  BIO_set_mem_eof_return(in, -1);
  // The SSL now owns both BIOs: in carries the peer's ciphertext, out the ciphertext to send.
  SSL_set_bio(ssl_, in, out);
}

TlsSession::~TlsSession() {
  // Frees the SSL together with its BIOs. context_ is destroyed after this body runs, so the
  // SSL_CTX outlives its SSL.
  SSL_free(ssl_);
}

// Returns nullptr for a null context, a server context, or a failed SSL_new.
std::unique_ptr<TlsSession> TlsSession::CreateClient(std::shared_ptr<TlsContext> context,
                                                     std::string peer_name, TlsTrust trust) {
  if (!context || context->IsServer()) return nullptr;
  SSL* ssl = SSL_new(context->Raw());
  if (!ssl) return nullptr;
  std::unique_ptr<TlsSession> s(new TlsSession(std::move(context), ssl, false));
  s->trust_ = std::move(trust);
  s->peer_name_ = std::move(peer_name);
  SSL_set_connect_state(ssl);
  // An address is checked as an IP and never sent as SNI. An empty peer_name sets neither SNI nor
  // any name check, so only the chain is verified.
  const bool is_address = IsIpAddress(s->peer_name_);
  if (!s->peer_name_.empty() && !is_address) SSL_set_tlsext_host_name(ssl, s->peer_name_.c_str());

  // Each session gets a fresh store: the system roots when asked for, plus trusted_roots.
  // SSL_set1_verify_cert_store takes its own reference, so the local one is dropped right after.
  if (s->trust_.validate_chain) {
    X509_STORE* store = X509_STORE_new();
    if (s->trust_.use_system_roots) {
      // The hashed folder is read lazily, certificate by certificate as a chain needs
      // one, so a store per connection costs next to nothing.
      const char* file = std::getenv(X509_get_default_cert_file_env());
      // The bundle file is loaded only when its environment variable names one. The directory
      // falls back to OpenSSL's built-in default when its variable is unset or empty.
      if (file && *file) X509_STORE_load_file(store, file);
      const char* dir = std::getenv(X509_get_default_cert_dir_env());
      X509_STORE_load_path(store, dir && *dir ? dir : X509_get_default_cert_dir());
    }
    for (const Certificate& c : s->trust_.trusted_roots) X509_STORE_add_cert(store, c.Raw());
    // An accepted certificate is an anchor by itself, CA or not.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    SSL_set1_verify_cert_store(ssl, store);
    X509_STORE_free(store);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // A wildcard matches only a whole label: "*.example.com" matches "a.example.com", but
    // "w*.example.com" matches no name.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (is_address)
      X509_VERIFY_PARAM_set1_ip_asc(param, s->peer_name_.c_str());
    else if (!s->peer_name_.empty())
      X509_VERIFY_PARAM_set1_host(param, s->peer_name_.c_str(), 0);
    // The callback always returns 1, so the handshake completes even with a bad chain and
    // EvaluateTrust judges the result.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, RecordVerifyError);
  } else {
    // EvaluateTrust also returns kOk at once in this case.
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
  }
  ClearErrors();
  return s;
}

// Returns nullptr for a null context, a client context, or a failed SSL_new.
std::unique_ptr<TlsSession> TlsSession::CreateServer(std::shared_ptr<TlsContext> context) {
  if (!context || !context->IsServer()) return nullptr;
  SSL* ssl = SSL_new(context->Raw());
  if (!ssl) return nullptr;
  std::unique_ptr<TlsSession> s(new TlsSession(std::move(context), ssl, true));
  SSL_set_accept_state(ssl);
  return s;
}

// get1 returns its own reference and SSL_set_session takes another, so the local one is freed.
// Nothing happens when established has no session yet. This only matters before the first
// Handshake.
void TlsSession::ResumeSessionOf(const TlsSession& established) {
  if (SSL_SESSION* session = SSL_get1_session(established.ssl_)) {
    SSL_set_session(ssl_, session);
    SSL_SESSION_free(session);
  }
}

bool TlsSession::IsSessionReused() const {
  return SSL_session_reused(ssl_) == 1;
}

void TlsSession::PutIncoming(const void* data, std::size_t size) {
  // The SSL consumes these bytes on the next Handshake, Read, Peek or Write.
  if (size) BIO_write(SSL_get_rbio(ssl_), data, static_cast<int>(size));
}

void TlsSession::IncomingEnded() {
  // From now on an empty read BIO means end of stream rather than retry. MapFailure then gives
  // kClosed after the handshake and kClosedAbort before it.
  BIO_set_mem_eof_return(SSL_get_rbio(ssl_), 0);
}

std::size_t TlsSession::IncomingSize() const {
  return BIO_ctrl_pending(SSL_get_rbio(ssl_));
}

std::size_t TlsSession::OutgoingSize() const {
  return BIO_ctrl_pending(SSL_get_wbio(ssl_));
}

std::size_t TlsSession::TakeOutgoing(void* out, std::size_t size) {
  if (!size) return 0;
  // The cap of 2^30 keeps the count within BIO_read's int. An empty memory BIO makes BIO_read
  // return a non-positive value, which becomes 0.
  int n = BIO_read(SSL_get_wbio(ssl_), out, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string TlsSession::TakeAllOutgoing() {
  // Sized to exactly what is pending, then trimmed to what was actually read.
  std::string out(OutgoingSize(), '\0');
  out.resize(TakeOutgoing(out.data(), out.size()));
  return out;
}

TlsResult TlsSession::Fail(int code) {
  // Only the first failure is kept; later calls keep returning kError without overwriting it.
  if (!error_) error_ = {ErrorDomain::kSsl, code};
  ClearErrors();
  return TlsResult::kError;
}

// Order: an error already recorded wins; then SSL_get_error picks out the retry and close cases;
// only the rest is classified by the reason of the last queued error. A close before the handshake
// is done counts as kClosedAbort, after it as a clean kClosed.
TlsResult TlsSession::MapFailure(int ret) {
  if (error_) return TlsResult::kError;
  const int err = SSL_get_error(ssl_, ret);
  switch (err) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      ClearErrors();
      return TlsResult::kWouldBlock;
    case SSL_ERROR_ZERO_RETURN:
      ClearErrors();
      if (!handshake_done_) return Fail(tls_code::kClosedAbort);
      return TlsResult::kClosed;
    case SSL_ERROR_SYSCALL:
      // With a memory BIO this is the carrier's end without any TLS close.
      if (!handshake_done_) return Fail(tls_code::kClosedAbort);
      ClearErrors();
      return TlsResult::kClosed;
    default:
      break;
  }
  // Example: a peer's handshake_failure alert (40) arrives as reason 1040 and maps to
  // kNegotiation.
  const unsigned long e = ERR_peek_last_error();
  const int reason = ERR_GET_REASON(e);
  if (reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    if (!handshake_done_) return Fail(tls_code::kClosedAbort);
    ClearErrors();
    return TlsResult::kClosed;
  }
  if (reason == SSL_R_NO_SHARED_CIPHER || reason == SSL_R_UNSUPPORTED_PROTOCOL ||
      reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_WRONG_VERSION_NUMBER ||
      reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION)
    return Fail(tls_code::kNegotiation);
  if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) return Fail(tls_code::kChainInvalid);
  // Alerts from the peer arrive as reasons 1000 + the alert number.
  if (reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
    switch (reason - SSL_AD_REASON_OFFSET) {
      case SSL_AD_BAD_CERTIFICATE:
      case SSL_AD_UNSUPPORTED_CERTIFICATE:
      case SSL_AD_CERTIFICATE_UNKNOWN:
        return Fail(tls_code::kBadCertificate);
      case SSL_AD_HANDSHAKE_FAILURE:
      case SSL_AD_PROTOCOL_VERSION:
        return Fail(tls_code::kNegotiation);
      default:
        return Fail(tls_code::kFatalAlert);
    }
  }
  return Fail(tls_code::kProtocol);
}

// Once done, it returns kOk without calling OpenSSL. The client trust decision runs only on the
// call that completes the handshake; if it fails, error_ is set and every later call returns
// kError.
TlsResult TlsSession::Handshake() {
  if (error_) return TlsResult::kError;
  if (handshake_done_) return TlsResult::kOk;
  ClearErrors();
  const int ret = SSL_do_handshake(ssl_);
  if (ret != 1) return MapFailure(ret);
  handshake_done_ = true;
  // Server sessions skip EvaluateTrust.
  if (!server_) return EvaluateTrust();
  return TlsResult::kOk;
}

// An exact match of the leaf against trusted_roots passes before any recorded error is looked at;
// after that a clean verification passes. Otherwise the lowest-ranked code is reported. Example:
// {CERT_HAS_EXPIRED, HOSTNAME_MISMATCH} gives kExpired, and adding
// UNABLE_TO_GET_ISSUER_CERT_LOCALLY makes it kUnknownIssuer.
TlsResult TlsSession::EvaluateTrust() {
  if (!trust_.validate_chain) return TlsResult::kOk;
  X509* leaf = SSL_get0_peer_certificate(ssl_);
  if (!leaf) return Fail(tls_code::kBadCertificate);
  if (!trust_.trusted_roots.empty()) {
    const Certificate presented = Certificate::FromX509(leaf);
    for (const Certificate& accepted : trust_.trusted_roots)
      if (accepted == presented) return TlsResult::kOk;
  }
  if (verify_errors_.empty() && SSL_get_verify_result(ssl_) == X509_V_OK) return TlsResult::kOk;
  // When the callback recorded nothing but OpenSSL still reports a failure, that result is ranked
  // on its own.
  if (verify_errors_.empty()) verify_errors_.push_back(static_cast<int>(SSL_get_verify_result(ssl_)));
  int best = TlsCodeForVerifyError(verify_errors_.front());
  for (int e : verify_errors_) {
    const int code = TlsCodeForVerifyError(e);
    if (Rank(code) < Rank(best)) best = code;
  }
  return Fail(best);
}

// A Read can drive the handshake. got is zeroed on every path and set only from a successful
// SSL_read_ex.
TlsResult TlsSession::Read(void* out, std::size_t size, std::size_t& got) {
  got = 0;
  if (error_) return TlsResult::kError;
  if (!handshake_done_) {
    TlsResult r = Handshake();
    if (r != TlsResult::kOk) return r;
  }
  ClearErrors();
  std::size_t n = 0;
  // SSL_read_ex returns the contents of at most one record per call; TlsStream::Read loops to get
  // more.
  const int ret = SSL_read_ex(ssl_, out, size, &n);
  if (ret == 1) {
    got = n;
    return TlsResult::kOk;
  }
  return MapFailure(ret);
}

std::size_t TlsSession::PendingPlain() const {
  const int n = SSL_pending(ssl_);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

TlsResult TlsSession::Peek() {
  if (error_) return TlsResult::kError;
  if (!handshake_done_) {
    TlsResult r = Handshake();
    if (r != TlsResult::kOk) return r;
  }
  if (PendingPlain() > 0) return TlsResult::kOk;
  ClearErrors();
  char byte = 0;
  std::size_t n = 0;
  // Peeking one byte makes OpenSSL decrypt a whole record into its buffer without consuming it, so
  // PendingPlain then reports what that record held.
  const int ret = SSL_peek_ex(ssl_, &byte, 1, &n);
  if (ret == 1) return TlsResult::kOk;
  return MapFailure(ret);
}

TlsResult TlsSession::Write(const void* data, std::size_t size, std::size_t& written) {
  written = 0;
  if (error_) return TlsResult::kError;
  if (!handshake_done_) {
    TlsResult r = Handshake();
    if (r != TlsResult::kOk) return r;
  }
  // A zero size returns kOk with written 0 and never calls OpenSSL.
  if (!size) return TlsResult::kOk;
  ClearErrors();
  std::size_t n = 0;
  const int ret = SSL_write_ex(ssl_, data, size, &n);
  if (ret == 1) {
    written = n;
    return TlsResult::kOk;
  }
  return MapFailure(ret);
}

void TlsSession::Close() {
  // Only a completed, unfailed session queues close_notify. The return of SSL_shutdown is ignored,
  // and the alert reaches the peer only when the carrier takes the outgoing bytes.
  if (handshake_done_ && !error_) SSL_shutdown(ssl_);
  ClearErrors();
}

CertificateChain TlsSession::PeerCertificates() const {
  CertificateChain chain;
  STACK_OF(X509)* stack = SSL_get_peer_cert_chain(ssl_);
  // On the server side OpenSSL's peer chain leaves out the client's own certificate, so the leaf
  // is added first. On the client the stack already starts with the leaf.
  if (server_) {
    if (X509* leaf = SSL_get0_peer_certificate(ssl_)) chain.push_back(Certificate::FromX509(leaf));
  }
  for (int i = 0; stack && i < sk_X509_num(stack); ++i)
    chain.push_back(Certificate::FromX509(sk_X509_value(stack, i)));
  return chain;
}

std::string TlsSession::NegotiatedVersion() const {
  return SSL_get_version(ssl_);
}

}  // namespace net
