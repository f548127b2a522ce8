#include "app/upload/engine/ftp_upload.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "app/engine/ftp/ftp_request_queue.h"
#include "app/engine/ftp/ftp_socket_io.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/upload/contexts/folder_upload_context.h"
#include "app/upload/engine/abortive_close.h"
#include "app/upload/engine/upload_end_verdict.h"
#include "app/upload/events/upload_event_codes.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/runtime/status.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/format.h"
#include "platform/values/url/url_escape.h"

namespace upload {

using engine::FTPConnectionParam;
using engine::FTPMessage;

namespace {

constexpr double kDroppedRetrySeconds = 10;
constexpr double kTryLaterSeconds = 7;
// How long a broken data connection waits for the server's own verdict on the control
// connection before the break itself decides.
constexpr double kVerdictWaitSeconds = 10;
constexpr int kWriteRoundsPerTurn = 3;
// Before an append, the server's size is asked until it has not changed for this long: a
// store cut off a moment ago (a stop, a program killed) may still be writing what had
// reached the server, and an append from a size that is still growing doubles those bytes.
constexpr double kSizeSteadySeconds = 1;
// A size that keeps growing for this long is someone else's store: the file is sent whole.
constexpr double kSizeWatchLimitSeconds = 30;
// What is read back of the server's file before an append: its last bytes before the
// append's offset. Bytes another store wrote there, or a head of another version, show in
// any block that ends at that offset; a larger one costs a resume more of the server's time.
constexpr std::int64_t kReadBackBlock = 65536;
// An append answered later than this has let the server's file change under it (an earlier
// store that was still being written, the size watch having been fooled by a pause). Not
// scaled with the engine's waits: a server's own answer takes the time it takes.
constexpr double kLateAnswerSeconds = 1;
// The custom attribute that keeps the local file as its store from the first byte found it.
constexpr char kFTPResumeFileKey[] = "FTPResumeFile";

const values::Value* FindKey(const values::Dictionary& d, std::string_view key) {
  const auto found = d.find(key);
  return found == d.end() ? nullptr : &found->second;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool HasFTPScheme(const std::string& host) {
  return StartsWithNoCase(host, "ftp://") || StartsWithNoCase(host, "ftps://");
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The remote folder as a URL path. Escapes already there are kept, the top-folder mark
// among them, so that the URL starts where the folder does (app/engine/ftp/ftp_path.h):
// "/" and an empty folder both name the login folder.
std::optional<std::string> EscapedFolder(const std::string& folder) {
  return values::PercentEscape(folder, "%");
}

std::string LastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string JoinRemote(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void ClearTimer(std::shared_ptr<runtime::Timer>& timer) {
  if (timer) timer->Invalidate();
  timer.reset();
}

bool OpenFile(UploadRecord& r, const std::string& path) {
  auto handle = files::FileHandle::Open(files::FileRef(path), files::kOpenRead);
  if (!handle.ok()) return false;
  r.fileStream.emplace(std::move(handle.value()));
  r.fileReadOffset = 0;
  r.bufferPending = 0;
  return true;
}

// The credentials: the item's when it has both; else a stored FTP item for the host
// and path; else anonymous.
std::pair<std::string, std::string> ChooseCredentials(const UploadRecord& r, const values::Url& url) {
  if (!r.info.user.empty() && !r.info.password.empty()) return {r.info.user, r.info.password};
  const std::string host = url.Host().value_or("");
  const int port = url.Port() > 0 ? url.Port() : 21;
  const std::string path = "/" + url.StrictPath();
  if (auto item = util::FindAuthItem(host + ":" + std::to_string(port), path, util::kAuthItemTypeFTP)) {
    if (!item->user.empty() && !item->password.empty()) return {item->user, item->password};
  }
  if (!r.info.user.empty() && r.info.user != "anonymous") return {r.info.user, r.info.password};
  return {"anonymous", util::CurrentSettings()->anonFTPPassword};
}

void PostCertificateQuestion(UploadRecord& r, const FTPConnectionParam& c) {
  const net::CertificateChain chain = c.io ? c.io->ControlPeerCertificates() : net::CertificateChain{};
  std::string host = r.info.host;
  if (!HasFTPScheme(host)) host = "ftps://" + host;
  bool changed = false;
  if (auto url = values::Url::Create(host); url && !chain.empty()) {
    if (auto accepted = engine::CopyAcceptedCertificateData(*url)) changed = *accepted != chain.front().Der();
  }
  auto event =
      MakeUploadEvent(r, changed ? kUploadEventCertificateChanged : kUploadEventCertificateUntrusted);
  values::Array certificates;
  for (const auto& certificate : chain)
    certificates.push_back(values::Value(values::Data{certificate.Der()}));
  event->SetValue(upload_params::kCertificates, values::Value(std::move(certificates)));
  event->SetValue(upload_params::kStreamError,
                  values::Value(values::Array{values::Value(static_cast<int>(c.error.domain)),
                                              values::Value(c.error.code)}));
  PostUploadEvent(std::move(event));
}

void PostFileExistsQuestion(UploadRecord& r, const FTPConnectionParam& c) {
  auto event = MakeUploadEvent(r, kUploadEventFileExists);
  const std::string remote = c.current_directory.empty() || c.current_file_name.empty()
                                 ? std::string()
                                 : JoinRemote(c.current_directory, c.current_file_name);
  if (!remote.empty()) event->SetString(upload_params::kRemotePath, remote);
  if (c.remote_size != 0) event->SetInt64(upload_params::kRemoteSize, c.remote_size);
  if (c.file_date) event->SetValue(upload_params::kRemoteDate, values::Value(*c.file_date));
  event->SetBool(upload_params::kIsFolder, r.isFolder);
  event->SetString(upload_params::kLocalPath, r.filePath);
  event->SetString(upload_params::kFileName, LastComponent(r.filePath));
  if (auto info = files::GetCatalogInfo(files::FileRef(r.filePath), files::LinkMode::kFollow); info.ok()) {
    event->SetValue(upload_params::kLocalDate, values::Value(info->modification_time.ToDate()));
    event->SetInt64(upload_params::kFileSize, static_cast<std::int64_t>(info->size));
  }
  PostUploadEvent(std::move(event));
}

// A failure of the connection (message 0), turned into a retry or an end code.
void HandleConnectionFailure(UploadRecord& r, FTPConnectionParam& c, const std::optional<std::string>& text) {
  const net::StreamError error = c.error;
  constexpr std::string_view kRetryLine = "\rServer dropped connection, retrying in 10 seconds\r\r";
  switch (error.domain) {
    case net::ErrorDomain::kFtp:
      switch (error.code) {
        case 503:
          ScheduleRetry(r, kDroppedRetrySeconds, "Server dropped connection", kRetryLine, LogStyle::kBold);
          return;
        case 530:
          PostUploadEvent(MakeUploadEvent(r, kUploadEventAuthUserRefused));
          EndUpload(r, kUploadEndFailed);
          return;
        case 550:
          if (c.state == engine::kFTPStateTransferCommand) {
            PostUploadEvent(MakeUploadEvent(r, kUploadEventAuthPasswordRefused));
            EndUpload(r, kUploadEndAuthRefused);
          } else if (c.state == engine::kFTPStateCwd) {
            auto missing = MakeUploadEvent(r, kUploadEventFolderMissing);
            // Where the folder was looked for: a path without the top-folder mark is read from it.
            if (c.login_folder_known && c.base_path)
              missing->SetString(upload_params::kLoginFolder, *c.base_path);
            PostUploadEvent(std::move(missing));
            EndUpload(r, kUploadEndFailed);
          } else {
            EndUpload(r, kUploadEndFailed);
          }
          return;
        case 553:
          EndUpload(r, kUploadEndPermissionDenied);
          return;
        default:
          PostUploadLog(r, "\rError occured. Server message:\r", LogStyle::kBold);
          PostUploadLog(r, text.value_or(""), LogStyle::kFixedPitch);
          r.failureReason = ReasonFromLine(text.value_or(""));
          EndUpload(r, kUploadEndFailed);
          return;
      }
    case net::ErrorDomain::kSsl:
      if (!c.logged_in &&
          (error.code == net::tls_code::kUnknownRoot || error.code == net::tls_code::kUnknownIssuer ||
           error.code == net::tls_code::kExpired || error.code == net::tls_code::kHostNameMismatch)) {
        // A question for the person, not a failure that trying again could mend.
        PostUploadLog(r, "\rThe server's certificate is not trusted\r", LogStyle::kBold);
        PostCertificateQuestion(r, c);
        r.failureReason = ReasonFromLine(*TransportFailureText(error));
        EndUpload(r, kUploadEndFailed);
        return;
      }
      PostUploadLog(r, "\rSSL session setup failed\r", LogStyle::kBold);
      break;
    case net::ErrorDomain::kMacOsStatus:
      if (error.code == runtime::kParamErr) {
        FailUpload(r, "\rA name holds a line break and cannot be sent to the server\r");
        return;
      }
      break;
    default:
      break;
  }
  // The connection itself failed (unreachable, refused, reset, timed out, its name or its
  // secure set-up): tried again by the one rule, then failed with the reason.
  RetryOrFailOnError(r, error, kRetryLine, LogStyle::kBold);
}

// The end of a transfer that was not 226 (message 3): a transient reply tries again in
// 7 s; a permanent one (5xx) or "not enough space" (452) ends with the server's text,
// since trying again could not change it.
void HandleTransferFailed(UploadRecord& r, FTPConnectionParam& c, const std::optional<std::string>& text) {
  const int code = c.error.domain == net::ErrorDomain::kFtp ? c.error.code : 0;
  if (code >= 500 || code == 452) {
    if (code == 553) {
      EndUpload(r, kUploadEndPermissionDenied);
      return;
    }
    PostUploadLog(r, "\rError occured. Server message:\r", LogStyle::kBold);
    PostUploadLog(r, text.value_or(""), LogStyle::kFixedPitch);
    EndUpload(r, kUploadEndFailed);
    return;
  }
  ScheduleRetry(r, kTryLaterSeconds, text.value_or("The transfer did not end"),
                "\r retrying in 7 seconds\r\r", LogStyle::kBold);
}

// A broken data connection when the server gave no verdict: the stream-error rules.
void ApplyDataError(UploadRecord& r, const net::StreamError& error) {
  if (r.bytesSent + r.resumeOffset >= r.fileSize && !r.isFolder) {
    EndUpload(r, kUploadEndFinished);
    return;
  }
  constexpr std::string_view kRetryLine = "\rServer dropped connection, retrying in 10 seconds\r";
  if (error == net::StreamError{net::ErrorDomain::kFtp, 503}) {
    ScheduleRetry(r, kDroppedRetrySeconds, "Server dropped connection", kRetryLine, LogStyle::kBold);
    return;
  }
  if (error.domain == net::ErrorDomain::kSsl)
    PostUploadLog(r, "\rSSL session setup failed\r", LogStyle::kBold);
  RetryOrFailOnError(r, error, kRetryLine, LogStyle::kBold);
}

void OnDataError(UploadRecord& r, FTPConnectionParam& c) {
  r.dataError = c.error;
  // The server's reply on the control connection says what happened (552 no space, 426
  // aborted, a dropped server); it is read once the data connection is closed.
  engine::FTPConnectionCloseDataConnection(c);
  if (r.quitting || r.ftpConnection.get() != &c || !r.dataError) return;
  ClearTimer(r.verdictTimer);
  r.verdictTimer = runtime::Timer::Create(ScaledSeconds(kVerdictWaitSeconds), runtime::Nanoseconds(0),
                                          [&r](runtime::Timer&) {
                                            if (r.quitting || !r.dataError) return;
                                            const net::StreamError error = *r.dataError;
                                            r.dataError.reset();
                                            ApplyDataError(r, error);
                                          });
  r.loop->AddTimer(r.verdictTimer);
}

void FinishWrites(UploadRecord& r, FTPConnectionParam& c) {
  // Not before the data connection could take bytes: a protected one may still be in its
  // handshake, which an end of writing would break off (an empty file sends nothing else).
  const bool handshakeMayRun = c.data_protected && c.control_tls && !r.dataCanWrite;
  if (r.dataWritesFinished || handshakeMayRun) return;
  r.dataWritesFinished = true;
  engine::FTPConnectionFinishDataWrites(c);
}

// Message 8: the folder upload wants its next file.
void BeginNextFile(UploadRecord& r, FTPConnectionParam& c, bool& stop) {
  std::shared_ptr<FolderUploadContext> context;
  if (c.has_current_request && !c.request_queue.empty())
    context = std::static_pointer_cast<FolderUploadContext>(c.request_queue.front().client);
  if (!context) {
    c.current_file_name.clear();
    return;
  }
  if (auto next = context->NextFileInfo()) {
    if (!OpenFile(r, next->path)) {
      PostUploadLog(r, "\rThe file " + next->path + " could not be opened\r", LogStyle::kBold);
      EndUpload(r, kUploadEndFailed);
      stop = true;
      return;
    }
    c.current_file_name = next->name;
    c.local_file_size = next->size;
    r.filePath = next->path;
    r.bytesOfFinishedFiles += r.fileSize;
    r.bytesSent = 0;
    r.transferStarted = false;
    r.resumeOffset = 0;
    r.fileSize = next->size;
    r.dataWritesFinished = false;
    r.wholeSends = 0;
    r.ftpSize.lateAppends = 0;
    return;
  }
  // The client goes on with the connection after this message: no stop (it would leave
  // the replies unread); an empty name tells it that no file follows.
  c.current_file_name.clear();
  const engine::FTPRequest request = c.request_queue.front();
  const std::string parent = JoinRemote(request.path, request.new_folder_name.value_or(""));
  for (const auto& sub : context->ClientsForSubUploads()) {
    engine::FTPConnectionQueueUpload(c, parent, sub->FolderName(), sub);
  }
  c.state = engine::kFTPStateIdle;
  engine::FTPConnectionFinishRequest(c);
  if (r.quitting) stop = true;
}

std::string ServerOf(const values::Url& url) {
  return url.Host().value_or("") + ":" + std::to_string(url.Port() > 0 ? url.Port() : 21);
}

// Each command and its reply is an exchange; a store's takes in the data as well, which the
// server is to read and confirm (226) within the exchange's bounds.
void BeginCommandExchange(UploadRecord& r, const FTPConnectionParam& c, const std::string& command) {
  std::string verb = command.substr(0, command.find_first_of(" \r\n"));
  for (char& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const bool store = verb == "STOR" || verb == "APPE";
  if (store) r.ftpSize.commandSentAt = values::Now();
  const bool append = c.upload_transfer.kind == engine::FTPUploadTransfer::Kind::kAppend;
  const std::int64_t bytes = store ? r.fileSize - (append ? c.upload_transfer.offset : 0) : 0;
  const std::string server = r.exchange.server;
  BeginUploadExchange(r, {server, verb, "", bytes, nullptr});
  // The connection is up: a failure now is no server that could not be reached.
  r.exchange.reached = true;
}

double Seconds(runtime::Nanoseconds span) {
  return std::chrono::duration<double>(span).count();
}

using SizeAnswer = void (*)(UploadRecord&, FTPConnectionParam&);

// Asks the server's size of the file being stored, `then` taking the answer; a connection
// that cannot take the command has dropped.
void AskSize(UploadRecord& r, FTPConnectionParam& c, SizeAnswer then) {
  r.ftpSize.then = then;
  if (engine::FTPConnectionAskSize(c)) return;
  r.ftpSize.then = nullptr;
  HandleConnectionFailure(r, c, std::nullopt);
}

std::string CurrentFilePath(const UploadRecord& r) {
  return r.isFolder ? r.filePath : r.info.filePath;
}

// The local file as it is now: its path, size and modification time.
std::optional<values::Dictionary> LocalFileIdentity(const std::string& path) {
  auto info = files::GetCatalogInfo(files::FileRef(path), files::LinkMode::kFollow);
  if (!info.ok()) return std::nullopt;
  return values::Dictionary{
      {"Path", values::Value(path)},
      {"Size", values::Value(static_cast<std::int64_t>(info->size))},
      {"Modified", values::Value(info->modification_time.seconds)},
      {"ModifiedNs", values::Value(static_cast<std::int64_t>(info->modification_time.nanoseconds))}};
}

// A store from the first byte is about to send the file: what it is now is kept with the
// upload (and so in the uploads file), so that a resume, in this run or after a kill, appends
// only to bytes of this same file. A record lost to a kill before it was saved leaves the one
// before, which can only send the file whole.
void KeepLocalFileIdentity(UploadRecord& r) {
  auto identity = LocalFileIdentity(CurrentFilePath(r));
  if (!identity) {
    if (r.info.customAttributes.erase(kFTPResumeFileKey) > 0) PostUploadAttributes(r);
    return;
  }
  const values::Value value(std::move(*identity));
  if (const values::Value* kept = FindKey(r.info.customAttributes, kFTPResumeFileKey); kept && *kept == value)
    return;
  PostUploadCustomAttributes(r, kFTPResumeFileKey, value);
}

// Whether the file is another than the one whose bytes the server holds: its size or time
// changed since its store from the first byte began. Unknown (false) when no store of this
// file was kept: the bytes read back decide then.
bool LocalFileChangedSinceStore(const UploadRecord& r) {
  const values::Value* kept = FindKey(r.info.customAttributes, kFTPResumeFileKey);
  const values::Dictionary* d = kept ? kept->AsDictionary() : nullptr;
  if (!d) return false;
  const std::string path = CurrentFilePath(r);
  if (const values::Value* p = FindKey(*d, "Path"); !p || p->StringOr("") != path) return false;
  auto now = LocalFileIdentity(path);
  return !now || *now != *d;
}

// The stored file is whole on the server: a single file is finished, a folder upload goes
// on with its next file (the client waits for that after a size was asked).
void FinishStoredFile(UploadRecord& r, FTPConnectionParam& c) {
  r.ftpSize.then = nullptr;
  if (!c.queue_mode) return EndUpload(r, kUploadEndFinished);
  (void)engine::FTPConnectionBeginTransfer(c);
}

// The file goes up from its first byte (STOR) on the same connection.
void StartStore(UploadRecord& r, FTPConnectionParam& c) {
  r.ftpSize.then = nullptr;
  ClearTimer(r.ftpSize.timer);
  // A connection that drops meanwhile sends it whole as well.
  r.pendingAnswer = kConflictReplace;
  r.resumeOffset = 0;
  r.bytesSent = 0;
  r.fileReadOffset = 0;
  r.bufferPending = 0;
  r.transferStarted = false;
  r.dataWritesFinished = false;
  r.dataCanWrite = false;
  engine::FTPConnectionStartUploadTransfer(c, {engine::FTPUploadTransfer::Kind::kStore, 0});
}

// After a check that found the server's file other than what was sent: whole again, and its
// size checked after the 226 as well.
void SendWholeAgain(UploadRecord& r, FTPConnectionParam& c, const std::string& line) {
  PostUploadLog(r, line, LogStyle::kBold);
  ++r.wholeSends;
  StartStore(r, c);
}

// The server holds the file's first `size` bytes: the rest is appended, or nothing is left.
void AppendFrom(UploadRecord& r, FTPConnectionParam& c, std::int64_t size) {
  if (size == r.fileSize) {
    PostUploadLog(r, "\rThe server's file already has all the bytes of this one\r", LogStyle::kBold);
    return FinishStoredFile(r, c);
  }
  engine::FTPConnectionStartUploadTransfer(c, {engine::FTPUploadTransfer::Kind::kAppend, size});
}

// The size the append starts from stands (a store cut off a moment ago has ended, whatever
// follows): a file changed since its store began is sent whole; else the server's last block
// before that size is read back and compared with the file's before anything is added to it.
void StartAppend(UploadRecord& r, FTPConnectionParam& c) {
  r.ftpSize.then = nullptr;
  ClearTimer(r.ftpSize.timer);
  const std::int64_t size = r.ftpSize.size;
  if (size > r.fileSize) {
    return SendWholeAgain(
        r, c,
        values::Format(
            "\rThe server's file has %lld bytes, more than the %lld of this file: it is sent again "
            "whole\r",
            {static_cast<long long>(size), static_cast<long long>(r.fileSize)}));
  }
  if (LocalFileChangedSinceStore(r)) {
    return SendWholeAgain(r, c,
                          "\rThe file changed since its upload began: the server's part is of another "
                          "version, and the file is sent again whole\r");
  }
  if (size <= 0) return StartStore(r, c);
  r.ftpSize.readBack.clear();
  r.ftpSize.readBackBytes = 0;
  const std::int64_t block = std::min<std::int64_t>(size, kReadBackBlock);
  engine::FTPConnectionStartUploadTransfer(c, {engine::FTPUploadTransfer::Kind::kReadBack, size - block});
}

// The server's bytes before the append are in (the read-back's 226): they must be the file's.
void CompareReadBack(UploadRecord& r, FTPConnectionParam& c) {
  const std::int64_t size = r.ftpSize.size;
  const std::int64_t offset = c.upload_transfer.offset;
  const std::int64_t block = size - offset;
  if (r.ftpSize.readBackBytes != block) {
    return SendWholeAgain(
        r, c,
        values::Format("\rThe server's file changed while it was read back (%lld bytes from "
                       "%lld instead of %lld): the file is sent again whole\r",
                       {static_cast<long long>(r.ftpSize.readBackBytes), static_cast<long long>(offset),
                        static_cast<long long>(block)}));
  }
  std::string local(static_cast<std::size_t>(block), '\0');
  auto got = r.fileStream->ReadAt(
      static_cast<std::uint64_t>(offset),
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(local.data()), local.size()));
  if (!got.ok() || *got != local.size() || local != r.ftpSize.readBack) {
    return SendWholeAgain(r, c,
                          values::Format("\rThe server's file holds other bytes than this one's before %lld: "
                                         "the file is sent again whole\r",
                                         {static_cast<long long>(size)}));
  }
  PostUploadLog(r, values::Format("\rThe server's bytes before %lld are this file's\r",
                                  {static_cast<long long>(size)}));
  AppendFrom(r, c, size);
}

void ReadBackData(UploadRecord& r, FTPConnectionParam& c) {
  std::uint8_t chunk[16384];
  for (;;) {
    std::size_t got = 0;
    const engine::FTPDataResult result = engine::FTPConnectionReadData(c, chunk, sizeof chunk, got);
    if (got > 0) {
      UploadExchangeHeard(r);
      const std::size_t room = static_cast<std::size_t>(kReadBackBlock) -
                               std::min<std::size_t>(r.ftpSize.readBack.size(), kReadBackBlock);
      r.ftpSize.readBack.append(reinterpret_cast<const char*>(chunk), std::min(got, room));
      r.ftpSize.readBackBytes += static_cast<std::int64_t>(got);
    }
    if (result == engine::FTPDataResult::kOk) continue;
    // At its end (or a break, which the count then shows) the server's 226 is read.
    if (result != engine::FTPDataResult::kWouldBlock) engine::FTPConnectionCloseDataConnection(c);
    return;
  }
}

void OnSizeBeforeAppend(UploadRecord& r, FTPConnectionParam& c);

// A resume answer for a file the server holds part of: its size is asked now, when the
// append is about to start, and again until it stands.
void WatchSizeBeforeAppend(UploadRecord& r, FTPConnectionParam& c) {
  r.ftpSize.started = values::Now();
  r.ftpSize.growthLogged = false;
  AskSize(r, c, OnSizeBeforeAppend);
}

void OnSizeBeforeAppend(UploadRecord& r, FTPConnectionParam& c) {
  // The server no longer tells: the size it told before stands, and the check after the
  // append decides.
  if (!c.remote_size_known) return StartAppend(r, c);
  const double now = values::Now();
  if (c.remote_size != r.ftpSize.size) {
    r.ftpSize.size = c.remote_size;
    r.ftpSize.since = now;
    if (!r.ftpSize.growthLogged) {
      r.ftpSize.growthLogged = true;
      PostUploadLog(r,
                    values::Format("\rThe server's file is still changing (%lld bytes): its size is asked "
                                   "again until it stands\r",
                                   {static_cast<long long>(c.remote_size)}),
                    LogStyle::kBold);
    }
  }
  const double steady = Seconds(ScaledSeconds(kSizeSteadySeconds));
  if (now - r.ftpSize.since >= steady) return StartAppend(r, c);
  if (now - r.ftpSize.started >= Seconds(ScaledSeconds(kSizeWatchLimitSeconds))) {
    return SendWholeAgain(r, c, "\rThe server's file does not stop changing: the file is sent again whole\r");
  }
  ClearTimer(r.ftpSize.timer);
  const auto wait = std::chrono::duration_cast<runtime::Nanoseconds>(
      std::chrono::duration<double>(r.ftpSize.since + steady - now));
  r.ftpSize.timer =
      runtime::Timer::Create(wait, runtime::Nanoseconds(0), [&r, connection = &c](runtime::Timer&) {
        if (r.quitting || r.ftpConnection.get() != connection) return;
        AskSize(r, *connection, OnSizeBeforeAppend);
      });
  r.loop->AddTimer(r.ftpSize.timer);
}

// After the 226 of an append (or of a whole send that followed a check): the server's size
// must be the file's.
void CheckStoredSize(UploadRecord& r, FTPConnectionParam& c) {
  const StoredFileJudgement judged =
      JudgeStoredFile(c.remote_size_known ? std::optional<std::int64_t>(c.remote_size) : std::nullopt,
                      r.fileSize, r.wholeSends);
  switch (judged.verdict) {
    case StoredFileVerdict::kFinished:
      PostUploadLog(r, judged.logLine, c.remote_size_known ? LogStyle::kPlain : LogStyle::kBold);
      return FinishStoredFile(r, c);
    case StoredFileVerdict::kSendWhole:
      return SendWholeAgain(r, c, judged.logLine);
    case StoredFileVerdict::kFail:
      return FailUpload(r, judged.logLine);
  }
}

void OnSizeChecked(UploadRecord& r, FTPConnectionParam& c) {
  const SizeAnswer then = r.ftpSize.then;
  r.ftpSize.then = nullptr;
  if (then) then(r, c);
}

// The 150 of a transfer command: the bytes go, from where the command said.
void OnTransferAnswered(UploadRecord& r, FTPConnectionParam& c) {
  if (c.state != engine::kFTPStateTransferRunning) return;
  const engine::FTPUploadTransfer transfer = c.upload_transfer;
  if (transfer.kind == engine::FTPUploadTransfer::Kind::kReadBack) {
    PostUploadLog(r, values::Format("Reading back the server's bytes from %lld\r",
                                    {static_cast<long long>(transfer.offset)}));
    return;
  }
  r.transferStarted = true;
  r.dataWritesFinished = false;
  r.pendingAnswer = kConflictNone;
  r.bytesSent = 0;
  r.bufferPending = 0;
  r.fileReadOffset = transfer.kind == engine::FTPUploadTransfer::Kind::kAppend ? transfer.offset : 0;
  r.resumeOffset = r.fileReadOffset;
  if (transfer.kind == engine::FTPUploadTransfer::Kind::kStore) {
    KeepLocalFileIdentity(r);
  } else {
    PostUploadLog(r, values::Format("Setting local file offset to %lld\r", {transfer.offset}));
    // A server that answers an append only after a while may have been finishing an earlier
    // store meanwhile: the size the append was to follow is stale. Nothing is sent (the
    // append adds no byte), and the size is watched again.
    // Once for a file: a server slow to answer every append is left to the check after it.
    if (r.ftpSize.lateAppends == 0 && values::Now() - r.ftpSize.commandSentAt >= kLateAnswerSeconds) {
      ++r.ftpSize.lateAppends;
      PostUploadLog(r,
                    "\rThe server answered the append late: nothing is sent until its size has been asked "
                    "again\r",
                    LogStyle::kBold);
      r.ftpSize.appendWithdrawn = true;
    }
  }
  PostUploadLog(r, "Starting data transfer\r");
  if (c.io && c.io->IsDataOpen()) UploadSendFTPData(r);
}

// The 226 of a transfer.
void OnTransferComplete(UploadRecord& r, FTPConnectionParam& c, bool& stop) {
  ClearTimer(r.verdictTimer);
  r.dataError.reset();
  const engine::FTPUploadTransfer transfer = c.upload_transfer;
  if (transfer.kind == engine::FTPUploadTransfer::Kind::kReadBack) return CompareReadBack(r, c);
  PostUploadLog(r, "Server has confirmed reception of file\r");
  if (r.ftpSize.appendWithdrawn) {
    r.ftpSize.appendWithdrawn = false;
    return WatchSizeBeforeAppend(r, c);
  }
  // An append, and a file sent again whole after a check, are believed only at the size
  // the server then has: bytes of an earlier store may have been added after the size the
  // append started from.
  if (transfer.kind == engine::FTPUploadTransfer::Kind::kAppend || r.wholeSends > 0)
    return AskSize(r, c, CheckStoredSize);
  if (!c.has_current_request ||
      c.current_request_type != static_cast<int>(engine::FTPRequestType::kUploadFiles)) {
    stop = true;
    EndUpload(r, kUploadEndFinished);
  }
}

// A 2xx SIZE reply before the transfer: a file of that name is there.
void OnSizeHandled(UploadRecord& r, FTPConnectionParam& c, bool& stop) {
  if (c.remote_size <= 0) return;
  r.ftpSize.size = c.remote_size;
  r.ftpSize.since = values::Now();
  const std::int32_t answer = r.pendingAnswer != kConflictNone ? r.pendingAnswer : r.answerForAll;
  r.pendingAnswer = kConflictNone;
  if (answer == kConflictNone) {
    c.state = engine::kFTPStateStat;  // the client asks STAT, then message 11
    return;
  }
  FTPApplyConflictAnswer(r, answer);
  if (r.quitting) stop = true;
}

void OnStatHandled(UploadRecord& r, FTPConnectionParam& c) {
  // The remote file exists: the connection waits for the answer, however long the person
  // takes.
  PauseUploadExchange(r);
  c.state = engine::kFTPStateHeldAfterStat;
  PostFileExistsQuestion(r, c);
}

void OnReadBackFailed(UploadRecord& r, FTPConnectionParam& c) {
  PostUploadLog(r, "\rThe server does not give its file back: its size alone says where the upload goes on\r",
                LogStyle::kBold);
  AppendFrom(r, c, r.ftpSize.size);
}

void HandleMessage(UploadRecord& r, FTPConnectionParam& c, FTPMessage message,
                   const std::optional<std::string>& text, bool& stop);

void OnMessage(UploadRecord& r, FTPConnectionParam& c, FTPMessage message,
               const std::optional<std::string>& text, bool& stop) {
  stop = false;
  if (r.quitting || r.ftpConnection.get() != &c) {
    stop = true;
    return;
  }
  HandleMessage(r, c, message, text, stop);
  // An upload that ended or dropped this connection while handling the message: the client
  // must not go on with it.
  if (r.quitting || r.ftpConnection.get() != &c) stop = true;
}

void HandleMessage(UploadRecord& r, FTPConnectionParam& c, FTPMessage message,
                   const std::optional<std::string>& text, bool& stop) {
  switch (message) {
    case FTPMessage::kFailed:
      stop = true;
      return HandleConnectionFailure(r, c, text);
    case FTPMessage::kTransferAnswered:
      return OnTransferAnswered(r, c);
    case FTPMessage::kTransferComplete:
      return OnTransferComplete(r, c, stop);
    case FTPMessage::kTransferFailed:
      ClearTimer(r.verdictTimer);
      r.dataError.reset();
      stop = true;
      return HandleTransferFailed(r, c, text);
    case FTPMessage::kDataOpened:
      r.dataCanWrite = false;
      return PostUploadLog(r, "\rData connections created\r\r");
    case FTPMessage::kQueueEmpty:
      stop = true;
      return EndUpload(r, kUploadEndFinished);
    case FTPMessage::kBeginFile:
      return BeginNextFile(r, c, stop);
    case FTPMessage::kCommandSent:
      PostUploadLog(r, "\r" + text.value_or(""), LogStyle::kBold);
      return BeginCommandExchange(r, c, text.value_or(""));
    case FTPMessage::kReplyReceived:
      UploadExchangeReached(r);
      return PostUploadLog(r, text.value_or(""), LogStyle::kFixedPitch);
    case FTPMessage::kStatHandled:
      return OnStatHandled(r, c);
    case FTPMessage::kSizeChecked:
      return OnSizeChecked(r, c);
    case FTPMessage::kSizeHandled:
      return OnSizeHandled(r, c, stop);
    case FTPMessage::kReadBackFailed:
      return OnReadBackFailed(r, c);
    default:
      return;
  }
}

void OnDataEvent(UploadRecord& r, FTPConnectionParam& c, engine::FTPDataEvent event) {
  if (r.quitting || r.ftpConnection.get() != &c) return;
  switch (event) {
    case engine::FTPDataEvent::kCanWrite:
      UploadExchangeHeard(r);
      r.dataCanWrite = true;
      UploadSendFTPData(r);
      return;
    case engine::FTPDataEvent::kEnd:
      if (c.upload_transfer.kind == engine::FTPUploadTransfer::Kind::kReadBack) return ReadBackData(r, c);
      // Everything went out: the server's 226 follows on the control connection.
      engine::FTPConnectionCloseDataConnection(c);
      return;
    case engine::FTPDataEvent::kError:
      if (c.upload_transfer.kind == engine::FTPUploadTransfer::Kind::kReadBack) {
        // What came short says it: the server's reply decides as the count does.
        engine::FTPConnectionCloseDataConnection(c);
        return;
      }
      OnDataError(r, c);
      return;
    case engine::FTPDataEvent::kHasBytes:
      if (c.upload_transfer.kind == engine::FTPUploadTransfer::Kind::kReadBack) ReadBackData(r, c);
      return;
  }
}

}  // namespace

std::string FTPUploadURLText(const std::string& host, std::int32_t hostType, const std::string& uploadPath,
                             const std::string* fileName) {
  std::string base = host;
  if (!HasFTPScheme(base)) base = (hostType == kHostTypeFTPS ? "ftps://" : "ftp://") + base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!fileName) return base;
  auto folder = EscapedFolder(uploadPath);
  auto name = values::PercentEscape(*fileName, "", "%;?#");
  if (!folder || !name) return {};
  std::string path = JoinRemote(*folder, *name);
  return base + "/" + (path.front() == '/' ? path.substr(1) : path);
}

int FTPUploadStep(UploadRecord& r) {
  r.transferStarted = false;
  r.bytesSent = 0;
  r.dataWritesFinished = false;
  r.dataError.reset();
  std::string urlText;
  if (r.isFolder) {
    urlText = FTPUploadURLText(r.info.host, r.info.hostType, r.info.uploadPath, nullptr);
    auto event = MakeUploadEvent(r, kUploadEventProgress);
    event->SetInt64(upload_params::kFileSize, FolderTreeSize(r.rootFolder));
    PostUploadEvent(std::move(event));
    // The file being sent when the connection dropped is handed out again: it must not
    // count as finished twice.
    r.fileSize = 0;
  } else {
    const std::string name = LastComponent(r.info.filePath);
    if (HasLineBreak(name) || HasLineBreak(r.info.uploadPath)) {
      PostUploadLog(r, "\rA name holds a line break and cannot be sent to the server\r", LogStyle::kBold);
      r.step = kUploadEndFailed;
      return kStepCannotStart;
    }
    if (!OpenFile(r, r.info.filePath)) {
      PostUploadLog(r, "\rThe file could not be opened\r", LogStyle::kBold);
      r.step = kUploadEndFailed;
      return kStepCannotStart;
    }
    if (auto size = r.fileStream->Size(); size.ok()) r.fileSize = static_cast<std::int64_t>(*size);
    PostUploadLog(r, "\rFile opened for upload");
    urlText = FTPUploadURLText(r.info.host, r.info.hostType, r.info.uploadPath, &name);
  }
  if (urlText.empty()) {
    PostUploadLog(r, "\rNull url string", LogStyle::kBold);
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  auto url = values::Url::Create(urlText);
  if (!url || !url->Host()) {
    PostUploadLog(r, "\rcould not form url", LogStyle::kBold);
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  const auto [user, password] = ChooseCredentials(r, *url);
  net::StreamError error;
  auto connection = engine::FTPConnectionCreate(*url, user, password, &error);
  if (!connection) {
    PostUploadLog(r, "\rcould not create ftp connection", LogStyle::kBold);
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  connection->tls_level = r.info.hostType == kHostTypeFTPS ? engine::kFTPTlsRequired : engine::kFTPTlsNone;
  if (r.isFolder) {
    connection->queue_mode = true;
  } else {
    connection->upload_mode = true;
  }
  connection->callback = [&r](FTPConnectionParam& c, FTPMessage m, const std::optional<std::string>& text,
                              bool& stop) { OnMessage(r, c, m, text, stop); };
  connection->data_callback = [&r](FTPConnectionParam& c, engine::FTPDataEvent event) {
    OnDataEvent(r, c, event);
  };
  PostUploadLog(r, "\rAttempting ftp connection\r", LogStyle::kBold);
  r.buffer.assign(kInitialBufferSize, 0);
  r.bufferPending = 0;
  r.ftpConnection = std::move(connection);
  FTPConnectionParam& c = *r.ftpConnection;
  if (r.isFolder) {
    auto context = std::make_shared<FolderUploadContext>(r.rootFolder, "", r.uploadedPaths);
    engine::FTPConnectionQueueUpload(c, r.info.uploadPath, context->FolderName(), context);
  }
  // Bounded from the connect on: a server that takes the connection and never greets holds
  // the upload no longer than one that stops answering later.
  BeginUploadExchange(r, {ServerOf(*url), "connection", "", 0, nullptr});
  engine::FTPConnectionOpen(c);
  return kStepUnderWay;
}

void FTPApplyConflictAnswer(UploadRecord& r, std::int32_t answer) {
  FTPConnectionParam* c = r.ftpConnection.get();
  if (!c || r.quitting) return;
  // Asked while the file-exists question held the connection, or with the size itself
  // (an answer kept from before a drop, or one for all).
  const bool held = c->state == engine::kFTPStateHeldAfterStat || c->state == engine::kFTPStateSize;
  switch (answer) {
    case kConflictReplace:
      if (held) StartStore(r, *c);
      return;
    case kConflictResume:
      if (!held) return;
      if (c->remote_size <= 0) return StartStore(r, *c);
      // Kept until the transfer starts: a connection that drops meanwhile applies it again.
      r.pendingAnswer = answer;
      return WatchSizeBeforeAppend(r, *c);
    case kConflictSkip:
      if (r.isFolder) {
        // The next file of the walk; the client asks its size in turn.
        engine::FTPConnectionBeginTransfer(*c);
        return;
      }
      EndUpload(r, kUploadEndCancelled);
      return;
    case kConflictStop:
      EndUpload(r, kUploadEndCancelled);
      return;
    default:
      return;
  }
}

void AbortFTPUploadTransfer(UploadRecord& r, FTPConnectionParam& c) {
  ClearTimer(r.ftpSize.timer);
  r.ftpSize.then = nullptr;
  if (!c.io) return;
  const bool storing =
      c.state == engine::kFTPStateTransferCommand || c.state == engine::kFTPStateTransferRunning;
  const int data = c.io->DataDescriptor();
  if (!storing && data < 0) return;
  DropUnsentBytesOnClose(data);
  if (storing && engine::FTPConnectionIsUsable(c)) {
    // Servers that read commands during a transfer end it at once.
    PostUploadLog(r, "\rABOR", LogStyle::kBold);
    (void)engine::FTPConnectionSendCommand(c, "ABOR\r\n");
  }
}

void UploadSendFTPData(UploadRecord& r) {
  FTPConnectionParam* c = r.ftpConnection.get();
  if (!c || !r.transferStarted || r.quitting || r.dataWritesFinished || !r.fileStream) return;
  if (!c->io || !c->io->IsDataOpen()) return;
  if (r.buffer.empty()) r.buffer.assign(kInitialBufferSize, 0);
  for (int round = 0;; ++round) {
    if (round == kWriteRoundsPerTurn) {
      // The socket still takes bytes: go on in the next turn of the loop, so that a stop
      // request (and everything else of the worker) is served in between.
      if (!r.sendContinuationPending) {
        r.sendContinuationPending = true;
        r.loop->Perform([&r, connection = c] {
          r.sendContinuationPending = false;
          if (r.ftpConnection.get() == connection) UploadSendFTPData(r);
        });
      }
      return;
    }
    if (r.bufferPending == 0) {
      if (r.bytesSent + r.resumeOffset >= r.fileSize || r.ftpSize.appendWithdrawn) {
        FinishWrites(r, *c);
        return;
      }
      auto got = r.fileStream->ReadAt(static_cast<std::uint64_t>(r.fileReadOffset),
                                      std::span<std::uint8_t>(r.buffer.data(), r.buffer.size()));
      if (!got.ok()) {
        // A local read error would otherwise stall the upload for ever.
        PostUploadLog(r,
                      values::Format("\rThe file could not be read. Error %d.\r",
                                     {static_cast<std::int64_t>(got.status().code())}),
                      LogStyle::kBold);
        EndUpload(r, kUploadEndFailed);
        return;
      }
      if (*got == 0) {
        FinishWrites(r, *c);
        return;
      }
      r.bufferPending = *got;
      r.fileReadOffset += static_cast<std::int64_t>(*got);
    }
    const std::size_t grant = UploadThrottleRequest(r, r.bufferPending);
    std::size_t written = 0;
    const engine::FTPDataResult result = engine::FTPConnectionWriteData(*c, r.buffer.data(), grant, written);
    UploadThrottleGiveBack(r, grant, written);
    if (written > 0) {
      UploadExchangeHeard(r);
      r.dataCanWrite = true;
      const bool whole = written == r.buffer.size();
      std::memmove(r.buffer.data(), r.buffer.data() + written, r.bufferPending - written);
      r.bufferPending -= written;
      r.bytesSent += static_cast<std::int64_t>(written);
      r.rateBytes += static_cast<std::int64_t>(written);
      if (whole && r.buffer.size() <= kBufferGrowLimit) r.buffer.resize(written + kBufferGrowth);
    }
    switch (result) {
      case engine::FTPDataResult::kOk:
        continue;
      case engine::FTPDataResult::kWouldBlock:
        return;
      case engine::FTPDataResult::kEnd:
      case engine::FTPDataResult::kError:
        OnDataError(r, *c);
        return;
    }
  }
}

}  // namespace upload
