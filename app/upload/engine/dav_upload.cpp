/*
 * Runs a WebDAV upload of one file or of a folder tree as a step machine driven by the record's
 * `step`. DAVUploadStep chooses the item and step, and RunStep opens it: MKCOL and PROPFIND go
 * through an HttpReadStream, and a PUT goes over a raw TCP or TLS socket that this code writes
 * itself. The event handlers judge each reply and move the step on, then call StepAgain, which
 * closes the streams and runs UploadStep again. For a file, a PROPFIND reads the size of the
 * server's copy, which leads either to the file-exists question or to a PUT. After a resumed PUT,
 * or a PUT that sent the file whole again, a second PROPFIND checks the size the server stored.
 * Per-upload state lives in r.davState and the current r.davConnection; handlers ignore events
 * from any connection that is no longer current, and a process-wide set of servers that refused
 * byte ranges makes later resumes to them start at byte 0.
 */
#include "app/upload/engine/dav_upload.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "app/engine/network/accepted_certificates.h"
#include "app/engine/network/exchange_bound.h"
#include "app/upload/contexts/propfind_readers.h"
#include "app/upload/engine/abortive_close.h"
#include "app/upload/engine/upload_body.h"
#include "app/upload/engine/upload_end_verdict.h"
#include "app/upload/events/upload_event_codes.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/file_ref.h"
#include "platform/net/http/http_message.h"
#include "platform/net/http/http_read_stream.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/net/streams/stream_error_reason.h"
#include "platform/net/streams/tcp_stream.h"
#include "platform/net/tls/tls_stream.h"
#include "platform/values/text/decimal_digits.h"
#include "platform/values/text/format.h"
#include "platform/values/url/url.h"
#include "platform/values/url/url_escape.h"

namespace upload {

// One item of a folder upload, in the order the walk sends them.
struct DAVWalkItem {
  // The file on disk that the PUT opens and reads; for a folder item, the folder itself.
  std::string localPath;
  // For example, with root folder "/a/Photos" the entry "x.jpg" gets "Photos/x.jpg", and JoinPath
  // puts that under the upload path.
  std::string relativePath;  // from the folder holding the uploaded folder: begins with its name
  bool isFolder = false;
  // Read while walking and 0 for folders. It is summed into the progress total and becomes
  // r.fileSize when the item is sent.
  std::int64_t size = 0;
};

// Kept on r.davState across steps and retries. DAVUploadStep creates it on its first call.
struct DAVUploadState {
  std::vector<DAVWalkItem> items;  // a folder upload's walk; empty before the first step
  // Index of the next item to take; once the walk has begun, items[next - 1] is the item in
  // progress.
  std::size_t next = 0;
  // Set after the tree is listed once, so a retry that enters DAVUploadStep again neither lists
  // the tree again nor starts over from the first item.
  bool walked = false;
  std::string url;  // of the item being sent
  std::shared_ptr<net::HttpAuthentication> proxyAuthentication;
  // Counts consecutive 401 and 407 replies; any other status sets it back to 0.
  int challengesInARow = 0;
};

// One per request. r.davConnection owns the current one, and each handler first compares its own
// address with it, so late events from a replaced connection do nothing.
struct DAVConnection {
  // MKCOL and PROPFIND. Every request is bounded by the exchange it begins (upload_exchange.h).
  std::shared_ptr<net::HttpReadStream> request;
  std::string method;
  // The reply head is judged once; later events only gather the body.
  bool headHandled = false;
  // The stored-certificate comparison runs once per connection, on its first event that is not an
  // error.
  bool certificateChecked = false;
  // Taken from Content-Length; 0 when the header is absent or is not a number.
  std::int64_t expectedReplyLength = 0;
  // Grows as bytes arrive; going past kMaxReplyBody fails the upload.
  std::string replyBody;
  // PUT.
  std::unique_ptr<net::ByteStream> socket;
  // A non-owning view of `socket` when the connection is secure, used to read the peer
  // certificates; null on a plain connection.
  net::TlsStream* tls = nullptr;
  std::string pending;  // request head bytes not yet written
  // Fed the bytes read until the reply head is complete.
  net::HttpHeadParser parser;
  // Once set, later bytes are dropped and an end or error no longer counts as a dropped
  // connection. While it is unset, CloseDAVConnection turns the close into a reset.
  bool putHeadHandled = false;
  // Opened before connecting; SendBody reads it by offset.
  std::optional<files::FileHandle> file;
  // Its buffer is sized to kBodyBlock before the PUT starts.
  UploadBodyBuffer body;
};

namespace {

// Seconds to wait after the server answers a PUT before the whole body is out.
constexpr double kDroppedRetry = 10;
// Seconds to wait after a 421 reply.
constexpr double kBusyRetry = 20;
// 64 KiB read from the file for each block of the body.
constexpr std::size_t kBodyBlock = 65536;
// The seventh challenge in a row ends the upload as refused.
constexpr int kMaxChallengesInARow = 6;
// No PROPFIND reply about one resource comes near this; a server sending without end
// must not fill the worker's memory.
constexpr std::size_t kMaxReplyBody = 1 << 20;
// Characters PercentEscape must always escape: left bare, '%' would start an escape, and ';', '?'
// and '#' would start a parameter, query or fragment.
constexpr std::string_view kForceEscaped = "%;?#";

// The servers (scheme, host and port) seen keeping a resumed PUT wrongly or refusing it, for
// this run.
std::string ServerOf(const std::string& url) {
  auto parsed = values::Url::Create(url);
  if (!parsed || !parsed->Host()) return {};
  return parsed->Scheme() + "://" + *parsed->Host() + ":" + std::to_string(parsed->Port());
}

// Function-local statics are built once, safely across threads. The set is shared by every upload
// in the process, so every access holds this lock.
std::mutex& WholeFilesOnlyLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& WholeFilesOnly() {
  static std::set<std::string> servers;
  return servers;
}

// True once a PUT to this server has had to be sent whole.
bool TakesOnlyWholeFiles(const std::string& url) {
  const std::scoped_lock hold(WholeFilesOnlyLock());
  return WholeFilesOnly().count(ServerOf(url)) != 0;
}

void RememberTakesOnlyWholeFiles(const std::string& url) {
  const std::string server = ServerOf(url);
  if (server.empty()) return;
  const std::scoped_lock hold(WholeFilesOnlyLock());
  WholeFilesOnly().insert(server);
}

// TLS is used when the host type is secure WebDAV or the URL itself is https.
bool Secure(const UploadRecord& r, const values::Url& url) {
  return r.info.hostType == kHostTypeSecureWebDAV || url.Scheme() == "https";
}

// Removes CR and LF from names before they go into URLs and remote paths.
std::string WithoutLineBreaks(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch != '\r' && ch != '\n') out += ch;
  }
  return out;
}

// If escaping fails, the text is used unescaped.
std::string Escaped(const std::string& text) {
  return values::PercentEscape(text, {}, kForceEscaped).value_or(text);
}

// Only the secure WebDAV host type gives https; every other type gives http.
std::string SchemeFor(std::int32_t hostType) {
  return hostType == kHostTypeSecureWebDAV ? "https" : "http";
}

std::string UserOf(const UploadRecord& r) {
  return r.info.user;
}

// With a line, FailUpload reports it; without one, the upload simply ends as failed.
void Fail(UploadRecord& r, const std::string& line = {}) {
  if (!line.empty()) return FailUpload(r, line);
  EndUpload(r, kUploadEndFailed);
}

// UploadStep again after a reply; a step that cannot start ends the upload with the code
// it left.
void StepAgain(UploadRecord& r) {
  // The current streams are closed first, so the step always opens a fresh connection.
  UploadCloseStreams(r);
  const int result = UploadStep(r);
  if (result == kStepCannotStart && !r.quitting) EndUpload(r, kUploadEndFailed);
}

void PostCertificateQuestion(UploadRecord& r, const net::CertificateChain& chain,
                             const net::StreamError& error, bool changed) {
  // `changed` chooses between the "changed" event and the "untrusted" event. The event carries
  // each certificate's DER and the error as [domain, code].
  auto event =
      MakeUploadEvent(r, changed ? kUploadEventCertificateChanged : kUploadEventCertificateUntrusted);
  values::Array certificates;
  for (const auto& certificate : chain)
    certificates.push_back(values::Value(values::Data{certificate.Der()}));
  event->SetValue(upload_params::kCertificates, values::Value(std::move(certificates)));
  event->SetValue(
      upload_params::kStreamError,
      values::Value(values::Array{values::Value(static_cast<int>(error.domain)), values::Value(error.code)}));
  PostUploadEvent(std::move(event));
}

// False when an accepted certificate is stored for the host and the server showed
// another: the question is posted and the upload ends.
bool CertificateStillAccepted(UploadRecord& r, const values::Url& url, const net::CertificateChain& chain) {
  // An empty chain, as on a plain connection, always passes.
  if (chain.empty()) return true;
  auto accepted = engine::CopyAcceptedCertificateData(url);
  // Only the leaf, front(), is compared with the stored data; with nothing stored the check
  // passes.
  if (!accepted || *accepted == chain.front().Der()) return true;
  // Reported as a bad certificate with changed = true.
  PostCertificateQuestion(r, chain, {net::ErrorDomain::kSsl, net::tls_code::kBadCertificate}, true);
  Fail(r);
  return false;
}

void PostFileExistsQuestion(UploadRecord& r, const DAVFileInfo& info) {
  auto event = MakeUploadEvent(r, kUploadEventFileExists);
  // The remote size is r.resumeOffset, which HandleFileInfo has just set from the PROPFIND reply.
  event->SetInt64(upload_params::kRemoteSize, r.resumeOffset);
  if (info.lastModified) event->SetValue(upload_params::kRemoteDate, values::Value(*info.lastModified));
  const auto slash = r.filePath.rfind('/');
  const std::string name = slash == std::string::npos ? r.filePath : r.filePath.substr(slash + 1);
  // The file that exists: in a folder upload the item's own path, else the file's name in
  // the destination folder, as the request named it.
  std::string remote = r.currentFolder;
  // For example, currentFolder "/docs" or "/docs/" with name "a.txt" both give "/docs/a.txt".
  if (!r.isFolder) remote += (remote.ends_with('/') ? "" : "/") + WithoutLineBreaks(name);
  event->SetString(upload_params::kRemotePath, remote);
  event->SetBool(upload_params::kIsFolder, r.isFolder);
  event->SetString(upload_params::kLocalPath, r.filePath);
  event->SetString(upload_params::kFileName, name);
  // The local date and size are added only when the file's catalog info can be read, following
  // links.
  if (auto catalog = files::GetCatalogInfo(files::FileRef(r.filePath), files::LinkMode::kFollow);
      catalog.ok()) {
    event->SetValue(upload_params::kLocalDate, values::Value(catalog->modification_time.ToDate()));
    event->SetInt64(upload_params::kFileSize, static_cast<std::int64_t>(catalog->size));
  }
  PostUploadEvent(std::move(event));
}

// The authentication slot a 401 (server) or 407 (proxy) reply speaks about.
void AnswerChallenge(UploadRecord& r, DAVUploadState& s, const net::HttpResponseHead& head) {
  // The counter goes up before the test, so six challenges in a row are answered and the seventh
  // ends the upload.
  if (++s.challengesInARow > kMaxChallengesInARow) return EndUpload(r, kUploadEndAuthRefused);
  // A reference into the slot, so the reset and the assignment below change the stored
  // authentication itself.
  std::shared_ptr<net::HttpAuthentication>& auth =
      head.StatusCode() == 407 ? s.proxyAuthentication : r.serverAuthentication;
  // The stale test reads the server's challenge for both kinds, as the replies carry it.
  if (auto challenge = head.Header("WWW-Authenticate");
      challenge && net::HttpAuthentication::ChallengeIsStale(*challenge))
    auth.reset();
  // No authentication yet (or a stale one was just dropped): one is built from the challenge and
  // the step is sent again with it.
  if (!auth) {
    UploadCloseStreams(r);
    auth = net::HttpAuthentication::CreateFromResponse(head);
    if (!auth || !auth->IsValid()) return EndUpload(r, kUploadEndAuthRefused);
    return StepAgain(r);
  }
  // A challenge to credentials already sent: if they are no longer valid, the password was
  // refused. If they are still valid, the step is tried again, bounded by the challenge count.
  if (!auth->IsValid()) {
    PostUploadEvent(MakeUploadEvent(r, kUploadEventAuthPasswordRefused));
    return EndUpload(r, kUploadEndAuthRefused);
  }
  StepAgain(r);
}

void ApplyCredentials(UploadRecord& r, DAVUploadState& s, net::HttpRequest& request) {
  // Server credentials are the record's user and password.
  if (r.serverAuthentication) r.serverAuthentication->ApplyCredentials(request, UserOf(r), r.info.password);
  if (s.proxyAuthentication) {
    // Proxy credentials are those of the proxy settings, not of the destination.
    const auto proxies = net::ProxySettingsSource::Shared().Current();
    // Applied only when the proxy settings name a proxy for this URL.
    if (auto proxy = proxies.ProxyFor(request.Url()))
      s.proxyAuthentication->ApplyCredentials(request, proxy->user, proxy->password);
  }
}

// The file goes up again from its first byte, as a new PUT without Content-Range; its size
// is checked after it (upload_end_verdict.h).
void SendWhole(UploadRecord& r, const std::string& why) {
  PostUploadLog(r, why, LogStyle::kBold);
  // Once remembered, later resumes to this server start at byte 0 (see DAVApplyConflictAnswer).
  RememberTakesOnlyWholeFiles(r.davState->url);
  // Counts whole re-sends; FileSent clears it, and JudgeStoredFile weighs it.
  ++r.wholeSends;
  // With offset 0, SendPut sends no Content-Range and gives the whole file as Content-Length.
  r.resumeOffset = 0;
  r.step = kDAVStepPut;
  r.transferStarted = false;
  StepAgain(r);
}

// The file (or, in a folder, the item) is on the server whole.
void FileSent(UploadRecord& r) {
  r.wholeSends = 0;
  // A single file ends the upload. A folder item is marked done, so the next step takes the next
  // item.
  if (!r.isFolder) return EndUpload(r, kUploadEndFinished);
  r.done = true;
  StepAgain(r);
}

// The size the server reports after a resumed PUT, or after a whole one that followed a
// range it refused or misplaced, judged by the rule every server that tells a size shares.
void JudgeStoredSize(UploadRecord& r, std::int64_t serverSize) {
  // One of three verdicts: finished, send whole again, or fail with the judgement's log line.
  const StoredFileJudgement judged = JudgeStoredFile(serverSize, r.fileSize, r.wholeSends);
  switch (judged.verdict) {
    case StoredFileVerdict::kFinished:
      PostUploadLog(r, judged.logLine);
      return FileSent(r);
    case StoredFileVerdict::kSendWhole:
      return SendWhole(r, judged.logLine);
    case StoredFileVerdict::kFail:
      return Fail(r, judged.logLine);
  }
}

void HandleStoredSize(UploadRecord& r, DAVConnection& c) {
  // contentLength stays 0 when the reply cannot be read or lacks it, so such a reply is judged as
  // an empty copy.
  const DAVFileInfo info = ParseDAVFileInfo(
      std::span(reinterpret_cast<const std::uint8_t*>(c.replyBody.data()), c.replyBody.size()));
  JudgeStoredSize(r, info.contentLength);
}

// The PROPFIND answer is in: the size of the server's copy decides.
void HandleFileInfo(UploadRecord& r, DAVConnection& c) {
  const DAVFileInfo info = ParseDAVFileInfo(
      std::span(reinterpret_cast<const std::uint8_t*>(c.replyBody.data()), c.replyBody.size()));
  // The server's size becomes the offset a resume would start from.
  r.resumeOffset = info.contentLength;
  if (r.resumeOffset > 0) {
    // pendingAnswer is set by Dropped, a PUT timeout or DAVAnswerFileExists. It is used once and
    // then cleared.
    if (r.pendingAnswer != kConflictNone) {
      // The connection dropped while the file went out: go on from the server's end.
      const std::int32_t answer = r.pendingAnswer;
      r.pendingAnswer = kConflictNone;
      return DAVApplyConflictAnswer(r, answer);
    }
    // An answer given for all files is applied to this conflict without asking.
    if (r.answerForAll != kConflictNone) return DAVApplyConflictAnswer(r, r.answerForAll);
    // The question is posted and the streams are closed; the upload waits until
    // DAVAnswerFileExists brings the answer.
    PostFileExistsQuestion(r, info);
    r.transferStarted = false;
    UploadCloseStreams(r);
    return;
  }
  // A size of 0 or less means there is nothing to resume: a PUT from byte 0.
  r.resumeOffset = 0;
  r.step = kDAVStepPut;
  StepAgain(r);
}

void HandleRequestHead(UploadRecord& r, DAVUploadState& s, DAVConnection& c,
                       const net::HttpResponseHead& head) {
  c.headHandled = true;
  PostUploadLog(r, "\r" + head.Serialized(), LogStyle::kFixedPitch);
  c.expectedReplyLength = 0;
  if (auto length = head.Header("Content-Length"))
    c.expectedReplyLength = values::ParseDecimal<std::int64_t>(*length).value_or(0);
  const int status = head.StatusCode();
  // Any reply other than a challenge ends a run of challenges.
  if (status != 401 && status != 407) s.challengesInARow = 0;
  switch (status) {
    case 201:
    case 405:
      // 201 (created) or 405 (already exists) to MKCOL marks the folder as done. In any other step
      // these codes fall through to the failure below.
      if (r.step == kDAVStepMakeCollection && r.isFolder) {
        // The folder is there now (or was already).
        r.done = true;
        return StepAgain(r);
      }
      break;
    // A 207 head only passes here; OnRequestEvent gathers the body and judges it at the end.
    case 207:
      // The body follows, unless it is announced larger than any such reply may be.
      if (engine::AnnouncedReplyTooLarge(head, kMaxReplyBody)) {
        return Fail(r,
                    values::Format("\rThe server's reply to %@ announces %lld bytes, more than such a reply "
                                   "may hold\r",
                                   {c.method, static_cast<long long>(*engine::AnnouncedReplySize(head))}));
      }
      return;
    case 401:
    case 407:
      return AnswerChallenge(r, s, head);
    case 404:
      // No file is a file of no bytes.
      if (r.step == kDAVStepCheckSize) return JudgeStoredSize(r, 0);
      r.resumeOffset = 0;
      r.step = kDAVStepPut;
      r.transferStarted = false;
      return StepAgain(r);
    case 409:
      // A 409 is reported as a missing destination folder.
      PostUploadEvent(MakeUploadEvent(r, kUploadEventFolderMissing));
      return Fail(r);
    default:
      break;
  }
  // 200 or 204 to PROPFIND or MKCOL, or any other answer: nothing this upload can go on
  // from (waiting would hang it).
  Fail(r, "\rThe server's reply cannot be used\r");
}

// MKCOL or PROPFIND failed on the way (the connection, or its time ran out): asked again
// after a while by the one retry rule, the same request for the same item.
void RetryRequest(UploadRecord& r, const std::string& line, std::string_view retryLine) {
  // RetryAfterFailure may change the step; it is restored so that the same request is made again,
  // unless the upload is quitting.
  const std::int32_t step = r.step;
  RetryAfterFailure(r, line, retryLine, LogStyle::kBold);
  if (!r.quitting) r.step = step;
}

void RetryRequest(UploadRecord& r, const net::StreamError& error) {
  // An unreached server or a transport failure is retried; any other error fails the upload with
  // its reason.
  if (auto line = UnreachedServerText(r, error))
    return RetryRequest(r, *line, "\rRetrying in 10 seconds\r\r");
  if (auto line = TransportFailureText(error))
    return RetryRequest(r, *line, "\rServer dropped connection, retrying in 10 seconds\r\r");
  Fail(r,
       error.IsError() ? "\r" + net::StreamErrorReason(error) + "\r" : std::string("\rThe request failed\r"));
}

// The exchange's server key, with the default port filled in: for example "host:443" for an https
// URL that names no port.
std::string ServerOfURL(const values::Url& url, bool secure) {
  const int port = url.Port() > 0 ? url.Port() : (secure ? 443 : 80);
  return url.Host().value_or("") + ":" + std::to_string(port);
}

void OnRequestEvent(UploadRecord& r, DAVConnection& c, net::StreamEvent event) {
  // Ignores events after a quit, once the state is gone, or from a connection that has been
  // replaced.
  if (r.quitting || r.davConnection.get() != &c || !r.davState) return;
  net::HttpReadStream& stream = *c.request;
  // Opening only marks the exchange as reached.
  if (event == net::kEventOpenCompleted) return UploadExchangeReached(r);
  if (event != net::kEventError) {
    UploadExchangeReached(r);
    // The reply bytes counted for the exchange are capped at kMaxReplyBody.
    UploadExchangeCounts(
        r, engine::BoundedReplySize(stream.ResponseHead(), static_cast<std::int64_t>(c.replyBody.size()),
                                    kMaxReplyBody));
  }
  DAVUploadState& s = *r.davState;
  const values::Url url = stream.Request().Url();
  if (event == net::kEventError) {
    const net::StreamError error = stream.Error();
    // These TLS trust failures post the certificate question and fail at once, with no retry.
    if (error.domain == net::ErrorDomain::kSsl &&
        (error.code == net::tls_code::kUnknownRoot || error.code == net::tls_code::kUnknownIssuer ||
         error.code == net::tls_code::kExpired || error.code == net::tls_code::kHostNameMismatch)) {
      PostCertificateQuestion(r, stream.PeerCertificates(), error, false);
      return Fail(r, *TransportFailureText(error));
    }
    // The log line is written only when a head had already come in during a PROPFIND.
    if (c.headHandled && r.step == kDAVStepPropFind) PostUploadLog(r, "\rPROPFind failed\r", LogStyle::kBold);
    if (r.quitting) return;
    return RetryRequest(r, error);
  }
  // The check runs on the first event that is not an error, on secure connections only.
  if (!c.certificateChecked && Secure(r, url)) {
    c.certificateChecked = true;
    if (!CertificateStillAccepted(r, url, stream.PeerCertificates())) return;
  }
  if (!c.headHandled) {
    const net::HttpResponseHead* head = stream.ResponseHead();
    // With no head yet, wait, unless the stream has already ended.
    if (head == nullptr) {
      if (event == net::kEventEnd) Fail(r, "\rThe server sent no reply\r");
      return;
    }
    // HandleRequestHead may end the upload or replace the connection, so the guard is checked
    // again before using the body.
    HandleRequestHead(r, s, c, *head);
    if (r.quitting || r.davConnection.get() != &c) return;
  }
  if (event == net::kEventHasBytes) {
    char piece[1024];
    std::ptrdiff_t n = 0;
    // Reads until the stream has nothing more, so one event drains what has arrived.
    while ((n = stream.Read(piece, sizeof piece)) > 0) {
      c.replyBody.append(piece, static_cast<std::size_t>(n));
      if (c.replyBody.size() > kMaxReplyBody) return Fail(r, "\rPROPFind failed\r");
    }
    if (n == net::kStreamFailed) return Fail(r, "\rPROPFind failed\r");
    return;
  }
  // At the end of the body, the step decides whether the reply gives the server's size before a
  // PUT or the size check after one.
  if (event == net::kEventEnd) {
    PostUploadLog(r, c.replyBody, LogStyle::kFixedPitch);
    if (r.step == kDAVStepPropFind) return HandleFileInfo(r, c);
    if (r.step == kDAVStepCheckSize) return HandleStoredSize(r, c);
    Fail(r, "\rThe server's reply cannot be used\r");
  }
}

int OpenRequest(UploadRecord& r, const std::string& method) {
  DAVUploadState& s = *r.davState;
  auto url = values::Url::Create(s.url);
  if (!url || !url->Host()) {
    PostUploadLog(r, "\rcould not form url", LogStyle::kBold);
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  net::HttpRequest request(method, *url);
  request.SetHeader("User-Agent", "Truvane/4.1");
  // Depth 0 asks only about the resource itself, not its members.
  if (method == "PROPFIND") {
    request.SetHeader("Depth", "0");
    request.SetHeader("Content-Type", "text/xml");
    request.SetBody(kDAVPropFindBody);
  }
  ApplyCredentials(r, s, request);
  PostUploadLog(r, "\r" + request.HeadForLog(), LogStyle::kFixedPitch);
  auto c = std::make_shared<DAVConnection>();
  c->method = method;
  c->request = std::make_shared<net::HttpReadStream>(std::move(request));
  // Redirects are not followed; a 3xx reply ends in the failure at the end of HandleRequestHead.
  c->request->SetAutoRedirect(false);
  c->request->SetKeepAlive(true);
  // With a stored certificate, the system's chain validation is turned off and
  // CertificateStillAccepted compares the leaf instead.
  if (Secure(r, *url) && engine::CopyAcceptedCertificateData(*url)) c->request->SetValidateChain(false);
  // The callback captures a raw pointer; r.davConnection owns the connection, and OnRequestEvent
  // checks that it is still current before using it.
  DAVConnection* raw = c.get();
  c->request->SetClient(net::kEventOpenCompleted | net::kEventHasBytes | net::kEventEnd | net::kEventError,
                        [&r, raw](net::StreamEvent event) { OnRequestEvent(r, *raw, event); });
  r.davConnection = c;
  // Bounded from before the connection is made: a server that takes the connection and
  // never answers holds the upload no longer than one that answers slowly.
  const std::int32_t step = r.step;
  BeginUploadExchange(r, {ServerOfURL(*url, Secure(r, *url)), method, "The server's reply to " + method,
                          static_cast<std::int64_t>(method == "PROPFIND" ? std::strlen(kDAVPropFindBody) : 0),
                          [&r, step](const std::string& line) {
                            r.step = step;
                            RetryRequest(r, line, "\rRetrying in 10 seconds\r\r");
                          }});
  if (!c->request->Open(r.loop)) {
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  return kStepUnderWay;
}

// ---- PUT

void Dropped(UploadRecord& r, const net::StreamError& error) {
  // The retry asks the server's size again and goes on from there.
  if (TransportFailureText(r, error)) r.pendingAnswer = kConflictResume;
  RetryOrFailOnError(r, error, "\rServer dropped connection, retrying in 10 seconds\r\r");
}

// Writes the request head bytes still pending. Returns false after a write failure has been
// handled as a dropped connection.
bool FlushHead(UploadRecord& r, DAVConnection& c) {
  if (WriteUploadPending(*c.socket, c.pending)) return true;
  Dropped(r, c.socket->Error());
  return false;
}

void SendBody(UploadRecord& r, DAVConnection& c) {
  // The body waits until the head is written in full and the transfer has started.
  if (!c.pending.empty() || !r.transferStarted) return;
  // Returns -1 when a read fails.
  const auto read = [&c](std::int64_t offset, std::span<std::uint8_t> into) -> std::ptrdiff_t {
    auto got = c.file->ReadAt(static_cast<std::uint64_t>(offset), into);
    return got.ok() ? static_cast<std::ptrdiff_t>(*got) : -1;
  };
  // Runs again only while this connection is still the current one.
  const auto again = [&r, connection = &c] {
    if (r.davConnection.get() == connection) SendBody(r, *connection);
  };
  if (SendUploadBody(r, *c.socket, c.body, read, again) == UploadBodyProgress::kDropped)
    Dropped(r, c.socket->Error());
}

// The reply to the PUT (the server may answer before the body is all out).
void HandlePutHead(UploadRecord& r, DAVConnection& c, const net::HttpResponseHead& head) {
  c.putHeadHandled = true;
  PostUploadLog(r, "\r" + head.Serialized(), LogStyle::kFixedPitch);
  DAVUploadState& s = *r.davState;
  const int status = head.StatusCode();
  if (status != 401 && status != 407) s.challengesInARow = 0;
  switch (status) {
    case 200:
    case 201:
    case 204:
      // For example, fileSize 1000, resumeOffset 400 and bytesSent 300 give 700 < 1000: the server
      // stopped early, so the retry resumes from its size.
      if (r.resumeOffset + r.bytesSent < r.fileSize) {
        r.pendingAnswer = kConflictResume;
        ScheduleRetry(r, kDroppedRetry, "The server ended the upload before the whole file was sent",
                      "\rServer dropped connection, retrying in 10 seconds\r\r");
        return;
      }
      // After a resumed PUT or a whole re-send, a PROPFIND checks the size the server stored.
      if (r.resumeOffset > 0 || r.wholeSends > 0) {
        PostUploadLog(r, "\rChecking the size of the file on the server\r", LogStyle::kBold);
        r.step = kDAVStepCheckSize;
        return StepAgain(r);
      }
      return FileSent(r);
    case 401:
    case 407:
      // Stops SendBody before the challenge is answered.
      r.transferStarted = false;
      return AnswerChallenge(r, s, head);
    case 421:
      ScheduleRetry(r, kBusyRetry, "Server is busy", "\rServer is busy, retrying in 20 seconds\r\r");
      return;
    case 400:
    case 416:
    case 501:
      // A refused range (400, 416 or 501) on a resumed PUT sends the file whole. The same codes on
      // a PUT from byte 0 fail.
      if (r.resumeOffset > 0) {
        return SendWhole(r, values::Format("\rThe server does not take part of a file (it answered %d). The "
                                           "file is sent again whole.\r",
                                           {status}));
      }
      return Fail(r);
    default:
      Fail(r);
  }
}

void OnPutEvent(UploadRecord& r, DAVConnection& c, net::StreamEvent event) {
  if (r.quitting || r.davConnection.get() != &c) return;
  if (event == net::kEventOpenCompleted) {
    UploadExchangeReached(r);
    // On TLS, the leaf is checked against any stored certificate as soon as the connection opens.
    if (c.tls) {
      const auto url = values::Url::Create(r.davState->url);
      if (url && !CertificateStillAccepted(r, *url, c.tls->PeerCertificates())) return;
    }
    return;
  }
  if (event == net::kEventCanAcceptBytes) {
    if (!FlushHead(r, c)) return;
    SendBody(r, c);
    return;
  }
  if (event == net::kEventHasBytes) {
    char buf[4096];
    // One read per event. A read that would block waits for the next event.
    const std::ptrdiff_t n = c.socket->Read(buf, sizeof buf);
    if (n == net::kStreamWouldBlock) return;
    if (n > 0) {
      UploadExchangeHeard(r);
      // Replies are logged by their head only.
      if (c.putHeadHandled) return;  // the reply's body: logged only as its head
      c.parser.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
      if (c.parser.state() == net::HttpHeadParser::State::kError) return Fail(r);
      if (c.parser.state() != net::HttpHeadParser::State::kDone) return;
      return HandlePutHead(r, c, c.parser.TakeHead());
    }
    // A read of 0 becomes the end of the stream; any other failure becomes an error, and both are
    // handled below.
    event = n == 0 ? net::kEventEnd : net::kEventError;
  }
  if (event == net::kEventEnd || event == net::kEventError) {
    // After the head, the close is the normal end (the request asked for Connection: close).
    if (c.putHeadHandled) return;
    const net::StreamError error = c.socket->Error();
    if (c.tls && error.domain == net::ErrorDomain::kSsl &&
        (error.code == net::tls_code::kUnknownRoot || error.code == net::tls_code::kUnknownIssuer ||
         error.code == net::tls_code::kExpired || error.code == net::tls_code::kHostNameMismatch)) {
      PostCertificateQuestion(r, c.tls->PeerCertificates(), error, false);
      return Fail(r, *TransportFailureText(error));
    }
    // An end with no error counts as a connection reset, so the retry rule treats it as a drop.
    Dropped(r, error.IsError()
                   ? error
                   : net::StreamError{net::ErrorDomain::kPosix, net::posix_code::kConnectionReset});
  }
}

int SendPut(UploadRecord& r) {
  DAVUploadState& s = *r.davState;
  auto url = values::Url::Create(s.url);
  if (!url || !url->Host()) {
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  const bool secure = Secure(r, *url);
  net::HttpRequest request("PUT", *url);
  request.SetHeader("User-Agent", "Truvane/5.0");
  ApplyCredentials(r, s, request);
  char number[96];
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(r.fileSize - r.resumeOffset));
  request.SetHeader("Content-Length", number);
  if (r.resumeOffset > 0) {
    std::snprintf(number, sizeof number, "bytes %lld-%lld/*", static_cast<long long>(r.resumeOffset),
                  static_cast<long long>(r.fileSize - 1));
    request.SetHeader("Content-Range", number);
  }
  // Each PUT uses its own connection.
  request.SetHeader("Connection", "close");
  request.SetHeader("Host", request.HostHeaderValue());
  // Counters and rate samples restart with each PUT, so bytesSent counts from resumeOffset.
  r.bytesSent = 0;
  r.rateSamples.Restart();
  auto c = std::make_shared<DAVConnection>();
  auto file = files::FileHandle::Open(files::FileRef(r.filePath), files::kOpenRead);
  if (!file.ok()) {
    std::fprintf(stderr, "bailing\n");
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  c->file.emplace(std::move(*file));
  c->body.buffer.resize(kBodyBlock);
  c->pending = request.SerializeHead();
  PostUploadLog(r, "\r" + request.HeadForLog(), LogStyle::kFixedPitch);
  const int port = url->Port() > 0 ? url->Port() : (secure ? 443 : 80);
  auto tcp = net::TcpStream::Connect(*url->Host(), port);
  if (!tcp) {
    std::fprintf(stderr, "bailing\n");
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  if (secure) {
    net::TlsTrust trust;
    auto accepted = engine::CopyAcceptedCertificates(*url);
    // If certificates were accepted for this host, they become the trusted roots and chain
    // validation is off. Otherwise the usual validation applies.
    trust.validate_chain = accepted.empty();
    trust.trusted_roots = std::move(accepted);
    auto tls = net::TlsStream::CreateClient(std::move(tcp), *url->Host(), std::move(trust));
    if (!tls) {
      r.step = kUploadEndFailed;
      return kStepCannotStart;
    }
    // The TLS view is kept before ownership moves into `socket`.
    c->tls = tls.get();
    c->socket = std::move(tls);
  } else {
    c->socket = std::move(tcp);
  }
  DAVConnection* raw = c.get();
  c->socket->SetClient(net::kEventAll, [&r, raw](net::StreamEvent event) { OnPutEvent(r, *raw, event); });
  r.davConnection = c;
  // Set before opening; SendBody still waits until the head is written.
  r.transferStarted = true;
  // A server that stops taking the body, or takes it and never answers, is silent: given up
  // and tried again as a dropped connection is, from what the server then holds.
  BeginUploadExchange(r, {ServerOfURL(*url, secure), "PUT", "The PUT",
                          static_cast<std::int64_t>(c->pending.size()) + r.fileSize - r.resumeOffset,
                          [&r](const std::string& line) {
                            // A timed-out PUT resumes from whatever the server then holds.
                            r.pendingAnswer = kConflictResume;
                            RetryAfterFailure(r, line, "\rRetrying in 10 seconds\r\r", LogStyle::kBold);
                          }});
  if (!c->socket->Open(r.loop)) {
    std::fprintf(stderr, "bailing\n");
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  return kStepUnderWay;
}

// ---- the walk

void Walk(const std::filesystem::path& folder, const std::string& relative, std::vector<DAVWalkItem>& out) {
  // A listing error just ends the listing: the folder yields what it had, or nothing.
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  // Sorted by name, so the order does not depend on the order the system lists entries in.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Links are not followed: they would send files from outside the folder, or loop.
    if (entry.is_symlink(ec)) continue;
    const std::string rel = relative + "/" + name;
    if (entry.is_directory(ec)) {
      // A folder is added before its contents, so its MKCOL comes before the PUTs into it.
      out.push_back({entry.path().string(), rel, true, 0});
      Walk(entry.path(), rel, out);
    } else if (entry.is_regular_file(ec)) {
      out.push_back({entry.path().string(), rel, false, static_cast<std::int64_t>(entry.file_size(ec))});
    }
  }
}

std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& rest) {
  // Adds a slash only when the folder does not already end with one.
  return folder.ends_with('/') ? folder + rest : folder + "/" + rest;
}

std::string ItemURL(const UploadRecord& r, const std::string& path) {
  const std::string escaped = Escaped(path);
  // For the iDisk host type the host string is used as given, with no scheme added.
  if (r.info.hostType == kHostTypeIDisk) return r.info.host + escaped;
  return SchemeFor(r.info.hostType) + "://" + r.info.host + escaped;
}

int RunStep(UploadRecord& r) {
  switch (r.step) {
    case kDAVStepMakeCollection:
      return OpenRequest(r, "MKCOL");
    case kDAVStepPropFind:
    // Both steps send a PROPFIND; the step at reply time tells them apart.
    case kDAVStepCheckSize:
      return OpenRequest(r, "PROPFIND");
    case kDAVStepPut:
      return SendPut(r);
    default:
      return kStepNothingLeft;
  }
}

}  // namespace

std::string UploadBuildDestinationURL(const std::string& host, const std::string& path,
                                      const std::string& name, std::int32_t hostType) {
  const std::string escapedName = Escaped(WithoutLineBreaks(name));
  const std::string escapedPath = Escaped(path);
  const std::string joined =
      escapedPath.ends_with('/') ? escapedPath + escapedName : escapedPath + "/" + escapedName;
  if (hostType == kHostTypeIDisk) return host + joined;
  return SchemeFor(hostType) + "://" + host + joined;
}

int DAVUploadStep(UploadRecord& r) {
  if (!r.davState) r.davState = std::make_shared<DAVUploadState>();
  DAVUploadState& s = *r.davState;
  // Reset on every entry; in a folder upload the lines below set it to the current item's path.
  r.currentFolder = r.info.uploadPath;
  if (!r.isFolder) {
    struct stat st {};
    // A single upload needs a regular file; anything else cannot start.
    if (::stat(r.info.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      PostUploadLog(r, "\rThe file could not be opened\r", LogStyle::kBold);
      r.step = kUploadEndFailed;
      return kStepCannotStart;
    }
    r.fileSize = st.st_size;
    r.filePath = r.info.filePath;
    s.url = UploadBuildDestinationURL(r.info.host, r.info.uploadPath, LastComponent(r.info.filePath),
                                      r.info.hostType);
    return RunStep(r);
  }
  if (!s.walked) {
    std::error_code ec;
    if (!std::filesystem::is_directory(r.rootFolder, ec)) {
      r.step = kUploadEndFailed;
      return kStepCannotStart;
    }
    // Item paths start with the root folder's own name.
    Walk(r.rootFolder, LastComponent(r.rootFolder), s.items);
    s.walked = true;
    s.next = 0;
    r.done = false;
    r.fileSize = 0;
    r.bytesSent = 0;
    r.resumeOffset = 0;
    std::int64_t total = 0;
    for (const auto& item : s.items) total += item.size;
    // One progress event gives the total size of every file in the tree.
    auto event = MakeUploadEvent(r, kUploadEventProgress);
    event->SetInt64(upload_params::kFileSize, total);
    PostUploadEvent(std::move(event));
    // The first step creates the root folder itself on the server.
    r.step = kDAVStepMakeCollection;
    s.url = UploadBuildDestinationURL(r.info.host, r.info.uploadPath, LastComponent(r.rootFolder),
                                      r.info.hostType);
    return RunStep(r);
  }
  if (r.done) {
    // The finished item's size is added to the bytes already done.
    r.bytesOfFinishedFiles += r.fileSize;
    r.bytesSent = 0;
    r.resumeOffset = 0;
    if (s.next >= s.items.size()) {
      EndUpload(r, kUploadEndFinished);
      return kStepNothingLeft;
    }
    const DAVWalkItem& item = s.items[s.next++];
    // A folder item gets an MKCOL; a file item first gets a PROPFIND for an existing copy.
    if (item.isFolder) {
      r.fileSize = 0;
      r.step = kDAVStepMakeCollection;
    } else {
      r.fileSize = item.size;
      r.step = kDAVStepPropFind;
      r.filePath = item.localPath;
    }
    r.currentFolder = JoinPath(r.info.uploadPath, item.relativePath);
    s.url = ItemURL(r, r.currentFolder);
    r.done = false;
  } else if (s.next > 0) {
    r.currentFolder = JoinPath(r.info.uploadPath, s.items[s.next - 1].relativePath);
  }
  return RunStep(r);
}

void DAVApplyConflictAnswer(UploadRecord& r, std::int32_t answer) {
  if (r.quitting) return;
  switch (answer) {
    case kConflictReplace:
      r.resumeOffset = 0;
      break;
    case kConflictResume:
      // A server copy longer than the local file is not resumed.
      if (r.resumeOffset > r.fileSize) {
        // The server's copy is longer than the file: resuming it would corrupt it.
        return Fail(r, "\rThe file on the server is larger than this one and cannot be resumed\r");
      }
      // Equal sizes mean the copy is already complete: the file counts as sent.
      if (r.resumeOffset == r.fileSize) {
        if (!r.isFolder) return EndUpload(r, kUploadEndFinished);
        r.done = true;
        return StepAgain(r);
      }
      // A server remembered as refusing ranges gets the whole file instead.
      if (r.davState && TakesOnlyWholeFiles(r.davState->url)) {
        PostUploadLog(r, "\rThe server does not take part of a file: the file is sent whole.\r",
                      LogStyle::kBold);
        r.resumeOffset = 0;
      }
      break;
    case kConflictSkip:
      // In a folder, skipping moves on to the next item; for a single file it ends the upload as
      // cancelled.
      if (r.isFolder) {
        r.resumeOffset = 0;
        r.done = true;
        return StepAgain(r);
      }
      return EndUpload(r, kUploadEndCancelled);
    case kConflictStop:
      return EndUpload(r, kUploadEndCancelled);
    default:
      // An unknown answer is ignored.
      return;
  }
  // Replace and Resume both continue with a PUT from the chosen offset.
  r.step = kDAVStepPut;
  StepAgain(r);
}

void DAVAnswerFileExists(UploadRecord& r, std::int32_t answer) {
  // A Resume with no connection open and state present asks for the server's size again;
  // HandleFileInfo applies the answer through pendingAnswer. Every other case applies it at once.
  if (answer != kConflictResume || r.quitting || r.davConnection || !r.davState)
    return DAVApplyConflictAnswer(r, answer);
  // The question may have waited while an earlier PUT of the file was still being written:
  // the size the resume starts from is asked again now, and the answer applied to it.
  r.pendingAnswer = answer;
  r.step = kDAVStepPropFind;
  StepAgain(r);
}

void UploadSendDAVData(UploadRecord& r) {
  DAVConnection* c = r.davConnection.get();
  // Does nothing without a PUT socket or while quitting.
  if (!c || !c->socket || r.quitting) return;
  if (!FlushHead(r, *c)) return;
  SendBody(r, *c);
}

void CloseDAVConnection(DAVConnection& c) {
  // Handlers are cleared before closing, so the close sends no events into them.
  if (c.request) {
    c.request->SetClient(0, nullptr);
    c.request->Close();
  }
  if (c.socket) {
    c.socket->SetClient(0, nullptr);
    // A PUT cut off before the server answered: what was not sent is dropped, and the server
    // learns at once that the body was cut rather than go on taking what had left.
    if (!c.putHeadHandled) DropUnsentBytesOnClose(c.socket->Descriptor());
    c.socket->Close();
  }
}

}  // namespace upload
