#include "app/engine/task/download_task.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "app/engine/ftp/ftp_transport.h"
#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/task/builtin_transports.h"
#include "app/engine/task/checksum_verification.h"
#include "app/engine/task/download_file_name.h"
#include "app/engine/task/package_check.h"
#include "app/engine/task/resume_file.h"
#include "app/engine/task/resume_version.h"
#include "app/engine/task/version_file.h"
#include "app/engine/urls/mirror_lists.h"
#include "app/engine/urls/sensitive_servers.h"
#include "app/engine/urls/url_entries.h"
#include "app/engine/urls/url_list.h"
#include "platform/files/io/rename.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/tasks/task.h"
#include "platform/values/text/ascii.h"
#include "platform/values/text/localize.h"

namespace engine {

namespace {

using values::FourCC;

std::mutex gRunningTasksMutex;
std::int32_t gRunningTasks = 0;

runtime::Nanoseconds Seconds(double s) {
  return std::chrono::duration_cast<runtime::Nanoseconds>(std::chrono::duration<double>(s));
}

bool SchemeIs(const values::Value& entry, std::string_view scheme) {
  auto url = EntryURL(entry);
  if (!url) return false;
  return values::AsciiLower(url->Scheme()) == scheme;
}

std::string EntryText(const values::Value& entry) {
  const values::Value* url = entry.Find("url");
  return url && url->IsString() ? *url->AsString() : std::string();
}

// The main thread's handle on a task: answers go to the task's queue once the task has
// said where it is; answers given before that wait for it.
class DownloadThreadController final : public DownloadTaskController {
 public:
  void SupplyCredentials(const std::optional<std::string>& user,
                         const std::optional<std::string>& password) override {
    auto event = runtime::Event::Create(kDownloadControlClass, kControlSupplyCredentials);
    if (user) event->SetString(download_params::kUser, *user);
    if (password) event->SetString(download_params::kPassword, *password);
    Send(std::move(event));
  }
  void ContinueAfterCertificate(bool alwaysTrust) override {
    auto event = runtime::Event::Create(kDownloadControlClass, kControlContinueAfterCertificate);
    event->SetBool(runtime::kParamDirectObject, alwaysTrust);
    Send(std::move(event));
  }
  void RefuseCertificate() override {
    Send(runtime::Event::Create(kDownloadControlClass, kControlRefuseCertificate));
  }
  void ResumeWithProxyCredentials() override {
    auto event = runtime::Event::Create(kDownloadControlClass, kControlSupplyCredentials);
    event->SetBool(download_params::kProxyAsked, true);
    Send(std::move(event));
  }
  void DeclineCredentials() override {
    Send(runtime::Event::Create(kDownloadControlClass, kControlDeclineCredentials));
  }

  // The task's side, on its own thread.
  void Attach(std::shared_ptr<runtime::EventQueue> queue, std::shared_ptr<runtime::EventTarget> target) {
    std::vector<runtime::EventRef> waiting;
    {
      std::lock_guard lock(mutex_);
      queue_ = queue;
      target_ = target;
      waiting.swap(waiting_);
    }
    for (auto& e : waiting) {
      e->SetPostTarget(target);
      queue->Post(e, runtime::EventPriority::kHigh);
    }
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    queue_.reset();
    target_.reset();
    detached_ = true;
  }

 private:
  void Send(runtime::EventRef event) {
    std::shared_ptr<runtime::EventQueue> queue;
    std::shared_ptr<runtime::EventTarget> target;
    {
      std::lock_guard lock(mutex_);
      if (detached_) return;
      queue = queue_.lock();
      target = target_;
      if (!queue) {
        waiting_.push_back(std::move(event));
        return;
      }
    }
    event->SetPostTarget(target);
    queue->Post(std::move(event), runtime::EventPriority::kHigh);
  }

  std::mutex mutex_;
  std::weak_ptr<runtime::EventQueue> queue_;
  std::shared_ptr<runtime::EventTarget> target_;
  std::vector<runtime::EventRef> waiting_;
  bool detached_ = false;
};

}  // namespace

std::int32_t RunningDownloadTaskCount() {
  std::lock_guard lock(gRunningTasksMutex);
  return gRunningTasks;
}

// ---- DownloadRun: construction, events, the task body

DownloadRun::DownloadRun(std::unique_ptr<DownloadThreadState> input, DownloadRunOptions options)
    : input_(std::move(input)), options_(std::move(options)) {
  transports_ = options_.transports ? options_.transports : &DownloadTransports();
  facts_.uid = input_->uid;
  facts_.sizeKnown = input_->totalSize > 0;
  facts_.totalSize = facts_.sizeKnown ? input_->totalSize : -1;
  facts_.wantedConnections = std::clamp(input_->wantedConnections, 1, kMaxConnections);
  facts_.urlEntryCount = input_->urlEntries.size();
  facts_.user = input_->user;
  facts_.password = input_->password;
  facts_.userAgent = input_->userAgent;
  // Bit 0 of the record's flags: a name the person or a metalink chose, which stays.
  if (input_->flags & 1) facts_.nameFlags |= kNameFixed;
}

DownloadRun::~DownloadRun() {
  ended_ = true;
  reachability_.clear();
  connections_.clear();
  graveyard_.clear();
}

double DownloadRun::Now() const {
  return runtime::UpTimeSeconds();
}

std::int32_t DownloadRun::Retries(std::size_t entryIndex) const {
  auto it = retries_.find(entryIndex);
  return it == retries_.end() ? 0 : it->second;
}

runtime::EventRef DownloadRun::MakeEvent(std::uint32_t kind) {
  auto event = runtime::Event::Create(kDownloadEventClass, kind);
  event->SetUInt32(download_params::kUID, input_->uid);
  return event;
}

void DownloadRun::Post(runtime::EventRef event, runtime::EventPriority priority) {
  if (options_.post) {
    options_.post(std::move(event), priority);
    return;
  }
  if (auto target = DownloadEventTarget()) event->SetPostTarget(std::move(target));
  runtime::EventQueue::Main()->Post(std::move(event), priority);
}

void DownloadRun::Log(std::string_view line) {
  if (options_.log) {
    options_.log(line);
  } else if (options_.post) {
    auto event = MakeEvent(kDownloadEventMessage);
    event->SetString(download_params::kMessage, std::string(line));
    Post(std::move(event), runtime::EventPriority::kHigh);
  } else {
    PostTransferLogLine(line, input_->uid);
  }
}

void DownloadRun::QuitLoop() {
  if (queue_) runtime::QuitEventLoop(*queue_);
}

void DownloadRun::PostQuestion(std::uint32_t kind, DownloadStream& s) {
  auto event = MakeEvent(kind);
  event->SetString(download_params::kURL, s.URL().String());
  if (kind == kDownloadEventUnknownRoot)
    event->SetData(download_params::kStreamError, StreamErrorBytes(s.error));
  if (kind == kDownloadEventAuthRequired) {
    CredentialsQuestion question = TakeCredentialsQuestion(s);
    event->SetBool(download_params::kCredentialsRefused, question.refused);
    event->SetBool(download_params::kProxyAsked, question.proxy);
    event->SetString(download_params::kAskingServer, question.server);
    if (!question.realm.empty()) event->SetString(download_params::kRealm, question.realm);
    if (!question.user.empty()) event->SetString(download_params::kUser, question.user);
    if (!question.reply.empty()) event->SetString(download_params::kReplyLine, question.reply);
    pendingCredentials_ = std::move(question);
  }
  if (kind != kDownloadEventAuthRequired && !s.peerCertificates.empty()) {
    values::Array chain;
    for (const auto& c : s.peerCertificates) chain.emplace_back(values::Data{c.Der()});
    event->SetValue(download_params::kTrust, values::Value(std::move(chain)));
    pendingCertificate_ = s.peerCertificates.front();
    pendingCertificateURL_ = s.URL();
  }
  Post(std::move(event), runtime::EventPriority::kHigh);
}

std::string DownloadRun::FailureText() const {
  if (!failureError_.IsError()) return errorMessage_.empty() ? std::string("unknown error") : errorMessage_;
  const std::string code = net::DescribeError(failureError_);
  return errorMessage_.empty() ? code : errorMessage_ + " (" + code + ")";
}

void DownloadRun::PostFinished(std::int32_t reason, const std::optional<std::string>& verifyFailure) {
  auto event = MakeEvent(kDownloadEventFinished);
  event->SetInt32(download_params::kReason, reason);
  if (reason == kFinishFailed) {
    event->SetData(download_params::kErrorCode, StreamErrorBytes(error_));
    event->SetString(download_params::kFailureText, FailureText());
  }
  if (verifyFailure) event->SetString(download_params::kFailureText, *verifyFailure);
  if (!errorMessage_.empty()) event->SetString(download_params::kErrorMessage, errorMessage_);
  event->SetFileRef(download_params::kFile, input_->dataFile);
  // The run's own measure, for the average speed the queue announces: the last progress
  // report is posted behind this event, and a download done within its first tick made
  // none before it.
  event->SetDouble(download_params::kTime, RunTime(Now()));
  event->SetInt64(download_params::kTotal, SumRangeLengths(done_));
  // The size as the run last knew it: a server that named none before the end of its data
  // (no SIZE, a body without a length) told it only then.
  if (facts_.sizeKnown) event->SetInt64(download_params::kSize, facts_.totalSize);
  event->SetValue(download_params::kURLData, values::Value(input_->urlEntries));
  event->SetBool(download_params::kVerificationFailed, verifyFailure.has_value());
  Post(std::move(event), runtime::EventPriority::kHigh);
}

void DownloadRun::RefuseCertificate() {
  if (!waitingForUser_ || !pendingQuestionError_) return;
  const std::string host = pendingQuestionURL_ ? pendingQuestionURL_->Host().value_or("") : std::string();
  failed_ = true;
  error_ = *pendingQuestionError_;
  failureError_ = *pendingQuestionError_;
  errorMessage_ = values::Format("The certificate of %@ is not trusted: %@",
                                 {host, CertificateProblem(*pendingQuestionError_, pendingQuestionKind_)});
  EndQuestion();
  QuitLoop();
}

void DownloadRun::QuestionTimedOut() {
  if (!waitingForUser_) return;
  if (pendingQuestionError_ && pendingQuestionKind_ != kDownloadEventAuthRequired) {
    Log("\rNobody answered the certificate question\r");
    RefuseCertificate();
    return;
  }
  failed_ = true;
  error_ = pendingQuestionError_.value_or(net::StreamError{});
  failureError_ = error_;
  errorMessage_ = "Nobody answered the request for a user name and password";
  EndQuestion();
  QuitLoop();
}

CredentialsQuestion DownloadRun::TakeCredentialsQuestion(DownloadStream& s) {
  CredentialsQuestion question;
  std::any& left = Slot(kCredentialsQuestionSlot);
  if (const auto* given = std::any_cast<CredentialsQuestion>(&left)) {
    question = *given;
    left.reset();
    return question;
  }
  const values::Url url = s.URL().Absolute();
  const std::string scheme = values::AsciiLower(url.Scheme());
  const bool ftp = scheme == "ftp" || scheme == "ftps";
  const int port = url.Port() > 0 ? url.Port() : ftp ? 21 : scheme == "https" ? 443 : 80;
  question.server = url.Host().value_or("") + ":" + std::to_string(port);
  question.reply = s.errorText;
  if (ftp && s.error.domain == net::ErrorDomain::kFtp && s.error.code == 530) {
    // An FTP login always sends a user name (the anonymous one when none is known), so a
    // 530 is always a refusal.
    question.refused = true;
    const FTPCredentials sent = ResolveFTPCredentials(url, facts_);
    if (sent.user != "anonymous") question.user = sent.user;
  }
  return question;
}

std::string DownloadRun::RefusalText(const CredentialsQuestion& q) {
  const char* format = q.proxy ? "The proxy %@ refused the user name and password: %@"
                               : "The server %@ refused the user name and password: %@";
  return values::Format(values::Localized(format), {q.server, q.reply});
}

void DownloadRun::DeclineCredentials() {
  if (!waitingForUser_ || pendingQuestionKind_ != kDownloadEventAuthRequired) return;
  failed_ = true;
  error_ = pendingQuestionError_.value_or(net::StreamError{});
  failureError_ = error_;
  errorMessage_ = pendingCredentials_ && pendingCredentials_->refused
                      ? RefusalText(*pendingCredentials_)
                      : "No user name and password were given";
  Log("\r" + errorMessage_ + "\r");
  EndQuestion();
  QuitLoop();
}

void DownloadRun::EndQuestion() {
  waitingForUser_ = false;
  pendingCredentials_.reset();
  pendingQuestionError_.reset();
  pendingQuestionURL_.reset();
  if (questionTimer_) questionTimer_->Invalidate();
  questionTimer_.reset();
}

std::string DownloadRun::CertificateProblem(const net::StreamError& error, std::uint32_t kind) {
  if (kind == kDownloadEventCertificateQuestion) return "the certificate changed since it was accepted";
  switch (error.code) {
    case net::tls_code::kUnknownRoot:
      return "it is signed by an unknown root certificate (self-signed or a private authority)";
    case net::tls_code::kUnknownIssuer:
      return "its issuer is unknown";
    case net::tls_code::kExpired:
      return "it has expired";
    case net::tls_code::kNotYetValid:
      return "it is not valid yet";
    case net::tls_code::kHostNameMismatch:
      return "it was issued for another host name";
    default:
      return net::DescribeError(error);
  }
}

void DownloadRun::ContinueAfterCertificate(bool alwaysTrust) {
  EndQuestion();
  facts_.alwaysTrust = alwaysTrust;
  if (pendingCertificate_ && pendingCertificateURL_) {
    SaveAcceptedCertificate(*pendingCertificateURL_, *pendingCertificate_, !alwaysTrust);
    facts_.acceptedCertificate = pendingCertificate_;
    facts_.acceptedCertificateHost = pendingCertificateURL_->Host();
  }
  pendingCertificate_.reset();
  pendingCertificateURL_.reset();
  startTime_ += Now() - pauseStart_;
  statistics_.Restart();
  facts_.resumedAfterPrompt = true;
  waitingForUser_ = false;
  SpawnMoreStreams();
}

void DownloadRun::SupplyCredentials(std::optional<std::string> user, std::optional<std::string> password,
                                    bool proxy) {
  EndQuestion();
  if (proxy) {
    // The transports read the proxy's pair afresh for each connection.
  } else if (user && password) {
    facts_.user = std::move(user);
    facts_.password = std::move(password);
  } else if (!user && !password) {
    facts_.user.reset();
    facts_.password.reset();
  }
  startTime_ += Now() - pauseStart_;
  statistics_.Restart();
  waitingForUser_ = false;
  SpawnMoreStreams();
}

void DownloadRun::LearnFileSize(DownloadStream& s, std::int64_t size) {
  // 2^31 - 1 is what servers and proxies say when they do not know.
  s.serverSize = (size > 0 && size != 2147483647) ? size : -1;
  if (facts_.sizeKnown || s.serverSize <= 0) {
    // A resumed download knew its size: its first answer is the moment to split, not 8 s
    // later.
    if (facts_.sizeKnown && facts_.openConnections < facts_.wantedConnections && connections_.size() == 1 &&
        CountRestartableEntries(urlEntries()) > 0) {
      SpawnMoreStreams();
    }
    return;
  }
  facts_.sizeKnown = true;
  facts_.totalSize = s.serverSize;
  versionUnsaved_ = true;
  auto info = MakeEvent(kDownloadEventFileInfo);
  info->SetInt64(download_params::kSize, facts_.totalSize);
  Post(std::move(info), runtime::EventPriority::kStandard);
  if (facts_.openConnections < facts_.wantedConnections) {
    if (options_.fitConnectionsToSize) {
      facts_.wantedConnections = LimitStreamsForFileSize(facts_.wantedConnections, facts_.totalSize);
    }
    if (facts_.wantedConnections > 1 && CountRestartableEntries(urlEntries()) > 0) {
      // Reserving the space up front keeps pieces written out of order from fragmenting
      // the file; a file system that cannot is skipped, a full disk shows at the writes.
      (void)dataFork_.Allocate(0, static_cast<std::uint64_t>(facts_.totalSize));
    }
    SpawnMoreStreams();
  }
}

bool DownloadRun::ReadReceived(std::int64_t offset, std::span<std::uint8_t> out) {
  if (offset < 0 || out.empty()) return false;
  MergeProgress();
  const std::int64_t end = offset + static_cast<std::int64_t>(out.size());
  const bool held = std::any_of(done_.begin(), done_.end(),
                                [&](const LongRange& r) { return r.location <= offset && r.End() >= end; });
  if (!held) return false;
  const auto got = dataFork_.ReadAt(static_cast<std::uint64_t>(offset), out);
  return got.ok() && *got == out.size();
}

void DownloadRun::ProposeFileName(std::string_view name, bool fromPageTitle) {
  if (facts_.nameFlags & kNameFixed) return;
  const auto clean = SanitizeServerFileName(name);
  if (!clean) return;
  const files::FileRef data(input_->dataFile);
  const files::FileRef target = data.Parent().Child(*clean);
  if (target.Path() == data.Path()) return;
  if (!files::RenameNoReplace(data, target).ok()) return;
  input_->dataFile = target.Path();
  if (fromPageTitle) facts_.nameFlags |= kNameFixed;
  auto info = MakeEvent(kDownloadEventFileInfo);
  info->SetInt64(download_params::kSize, facts_.sizeKnown ? facts_.totalSize : -1);
  info->SetString(download_params::kName, *clean);
  info->SetFileRef(download_params::kAlias, input_->dataFile);
  info->SetBool(download_params::kNameFromServer, fromPageTitle);
  Post(std::move(info), runtime::EventPriority::kStandard);
}

void DownloadRun::AnnounceFileVersion() {
  versionUnsaved_ = true;
  values::Array entries = input_->urlEntries;
  for (std::string_view key : kTaskEndEntryKeys) URLListRemoveKey(entries, key);
  auto info = MakeEvent(kDownloadEventFileInfo);
  if (facts_.sizeKnown) info->SetInt64(download_params::kSize, facts_.totalSize);
  info->SetValue(download_params::kURLData, values::Value(std::move(entries)));
  Post(std::move(info), runtime::EventPriority::kStandard);
}

bool DownloadRun::OpenReplacement(DownloadStream& old, std::optional<values::Url> url, std::any carried) {
  if (ended_) return false;
  auto s = std::make_unique<DownloadStream>(*this, old.entryIndex, old.range);
  s->writeOffset = old.writeOffset;
  s->bytesDone = old.bytesDone;
  s->serverSize = old.serverSize;
  s->needsValidation = old.needsValidation;
  s->soleConnection = old.soleConnection;
  s->timeout = old.timeout;
  s->headChecked = old.headChecked;
  s->headCount = old.headCount;
  s->headBuffer = old.headBuffer;
  s->pendingRangeSet = old.pendingRangeSet;
  s->pendingRange = old.pendingRange;
  s->SetURL(url ? std::move(*url) : old.URL());
  s->carried = std::move(carried);
  // The old connection's bytes now belong to the new one; it must not count them twice.
  old.bytesDone = 0;
  old.writeOffset = old.range.location;
  return AddAndOpen(std::move(s));
}

std::size_t DownloadRun::RequestBandwidth(std::size_t wanted) {
  if (!IsBandwidthLimitOn(TransferDirection::kDownload)) return wanted;
  const runtime::QueueId limiter = LimiterQueue(TransferDirection::kDownload);
  if (limiter == 0) return wanted;
  if (!bandwidthReplyQueue_) bandwidthReplyQueue_.emplace();
  const std::int64_t grant =
      engine::RequestBandwidth(limiter, bandwidthReplyQueue_->id(), static_cast<std::int64_t>(wanted));
  // Only a limiter that has gone (quitting) lifts the limit. A spent budget keeps the
  // request waiting in the limiter until the refill covers it; a grant of 0 (the limiter
  // stopping) reads nothing, and the next request finds it gone.
  if (grant == kLimiterGone) return wanted;
  return std::min(wanted, static_cast<std::size_t>(grant));
}

void DownloadRun::ReportTransfer(std::size_t unusedGrant, std::size_t moved) {
  const runtime::QueueId limiter = LimiterQueue(TransferDirection::kDownload);
  if (limiter == 0) return;
  // Under a limit the unused part of a grant goes back at once: other transfers wait for
  // those tokens.
  if (unusedGrant > 0 || IsBandwidthLimitOn(TransferDirection::kDownload)) {
    FlushTransferReport();
    engine::ReportBandwidth(limiter, static_cast<std::int64_t>(unusedGrant),
                            static_cast<std::int64_t>(moved));
    return;
  }
  // Without one the limiter only counts the bytes for the rate graph. A message per read
  // would wake its thread for every pipe load, thousands of times a second on a fast
  // link; the count goes with the progress report instead, or, while the graph is open,
  // a few times per limiter tick, so that each of its one-second samples holds the bytes
  // of that second.
  unreportedMoved_ += moved;
  if (StatisticsWanted() && Now() - lastTransferReport_ >= kTransferReportIntervalForGraph)
    FlushTransferReport();
}

void DownloadRun::FlushTransferReport() {
  lastTransferReport_ = Now();
  if (unreportedMoved_ == 0) return;
  const runtime::QueueId limiter = LimiterQueue(TransferDirection::kDownload);
  if (limiter != 0) engine::ReportBandwidth(limiter, 0, static_cast<std::int64_t>(unreportedMoved_));
  unreportedMoved_ = 0;
}

files::Status DownloadRun::SaveRanges() {
  MergeProgress();
  if (!rangesFork_.is_open()) return files::Status();
  // A resume file that cannot be written by the timer only costs a resume; once per run is
  // enough to say why the next start fetches more than was on disk.
  if (const files::Status st = WriteRangesFile(rangesFork_, done_); !st.ok()) {
    if (!rangesWriteFailed_) {
      rangesWriteFailed_ = true;
      Log(values::Format("\rThe resume information could not be written. Error %d.\r",
                         {static_cast<std::int64_t>(st.code())}));
    }
    return st;
  }
  ReserveRangesSpace();
  return files::Status();
}

files::Status DownloadRun::SaveVersionBeforeData() {
  if (!versionUnsaved_) return files::Status();
  // The ranges first, and flushed: once the version file names a new version, no range of
  // an older one may still be listed, not even after a power cut. A step that fails leaves
  // the version file as it was, and no byte may follow.
  files::Status st = SaveRanges();
  if (st.ok()) st = rangesFork_.Sync();
  if (st.ok()) {
    const ResumeVersion version = VersionOfEntries(urlEntries(), facts_.sizeKnown ? facts_.totalSize : -1);
    st = WriteVersionFile(files::FileRef(input_->rangesFile).Parent(), version);
  }
  if (st.ok()) versionUnsaved_ = false;
  return st;
}

void DownloadRun::TakeSavedVersion(const ResumeVersion& version) {
  bool learned = TakeVersionIntoEntries(version, urlEntries());
  if (version.size && *version.size > 0 && (!facts_.sizeKnown || facts_.totalSize != *version.size)) {
    facts_.sizeKnown = true;
    facts_.totalSize = *version.size;
    learned = true;
  }
  // The queue may not have heard of this version before the program ended: it hears now.
  if (learned) AnnounceFileVersion();
}

void DownloadRun::ReserveRangesSpace() {
  // The ranges must still be written when the data file has filled the disk: that is when
  // they matter most. A truncation gives reserved space back, so it is taken again after
  // every write; where it cannot be had, the next write simply tries its luck.
  (void)rangesFork_.Reserve(0, kRangesFileReserve);
}

void DownloadRun::Tick(bool final) {
  FlushTransferReport();
  MergeProgress();
  const std::int64_t total = SumRangeLengths(done_);
  const double now = Now();
  rate_ = statistics_.AddSample(total, now);
  auto event = MakeEvent(kDownloadEventProgress);
  event->SetInt64(download_params::kTotal, total);
  event->SetFloat(download_params::kRate, rate_);
  event->SetInt32(download_params::kPorts, facts_.openConnections);
  values::Array ranges;
  ranges.reserve(done_.size());
  for (const LongRange& r : done_) {
    ranges.emplace_back(values::Array{values::Number::Int64(r.location), values::Number::Int64(r.length)});
  }
  event->SetValue(download_params::kRanges, values::Value(std::move(ranges)));
  event->SetDouble(download_params::kTime, RunTime(now));
  // With no connection open the download only waits for its next attempt: the list says
  // so, rather than showing a run at no speed.
  event->SetDouble(download_params::kRetryIn,
                   facts_.openConnections == 0 && retryAt_ > now ? retryAt_ - now : 0.0);
  Post(std::move(event), runtime::EventPriority::kLow);
  if (final) return;
  if (IsComplete(true)) {
    QuitLoop();
    return;
  }
  std::vector<DownloadStream*> streams;
  for (const auto& s : connections_) streams.push_back(s.get());
  for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
    DownloadStream* s = *it;
    const bool stillThere =
        std::any_of(connections_.begin(), connections_.end(), [&](const auto& c) { return c.get() == s; });
    if (!stillThere || now - s->lastActivity <= s->timeout) continue;
    Log("\rTiming out connection\r");
    s->SetError({net::ErrorDomain::kPosix, net::posix_code::kTimedOut}, "Timed out");
    StreamEnded(*s, kStreamError);
  }
}

bool DownloadRun::OpenFiles() {
  auto data = files::FileHandle::Open(files::FileRef(input_->dataFile), files::kOpenReadWrite);
  if (data.ok()) dataFork_ = std::move(*data);
  const files::FileRef rangesFile(input_->rangesFile);
  const files::FileRef package = rangesFile.Parent();
  // Read without cutting to any size: a range past the end is damage to be seen, not hidden.
  PackageBookkeeping held;
  std::string damage;
  (void)ReadRangesFile(rangesFile, -1, held.listed, &damage);
  // The bytes on disk belong to the version the package names, whatever the queue last
  // saved: a crash may have come before the queue file heard of it. Without bytes there is
  // nothing it could describe (a version file left from before a restart included).
  std::optional<ResumeVersion> version;
  if (!held.listed.empty()) version = ReadVersionFile(package);
  if (version) held.versionSize = version->size;
  held.recordSize = facts_.sizeKnown ? facts_.totalSize : -1;
  if (dataFork_.is_open()) {
    if (auto length = dataFork_.Size(); length.ok()) held.dataLength = static_cast<std::int64_t>(*length);
  }
  bool startOver = false;
  if (std::optional<std::string> contradiction = FindPackageContradiction(held)) {
    Log("\rThe partial download \"" + package.Path() + "\" is damaged: " + *contradiction +
        ". It is downloaded again from the start.\r");
    startOver = true;
  } else {
    done_ = std::move(held.listed);
    if (version) TakeSavedVersion(*version);
  }
  // Said once: the next write of the ranges file replaces the damaged text.
  if (!damage.empty() && !startOver)
    Log("\rThe ranges file \"" + input_->rangesFile + "\" is damaged: " + damage +
        ". Only what comes before it counts as received; the rest is downloaded again.\r");
  auto ranges = files::FileHandle::Open(rangesFile, files::kOpenReadWrite);
  if (ranges.ok()) {
    rangesFork_ = std::move(*ranges);
    ReserveRangesSpace();
  }
  if (!dataFork_.is_open() || !rangesFork_.is_open()) return false;
  if (startOver) StartOverFromZero();
  return true;
}

void DownloadRun::StartOverFromZero() {
  // As after a change of the file on the server: neither the bytes nor the size they were
  // listed for count, and the first answer learns the size again.
  done_.clear();
  facts_.sizeKnown = false;
  facts_.totalSize = -1;
  (void)dataFork_.Truncate(0);
  (void)SaveRanges();
}

void DownloadRun::StartFirstConnection() {
  auto& entries = urlEntries();
  if (entries.empty()) return;
  if (IsComplete(true)) return;
  LongRange r{0, kOpenEndLength};
  if (CountRestartableEntries(entries) > 0) {
    if (facts_.sizeKnown) {
      if (options_.fitConnectionsToSize) {
        facts_.wantedConnections = LimitStreamsForFileSize(facts_.wantedConnections, facts_.totalSize);
      }
      SpawnAfter(kFirstSplitDelay);
    }
    if (!done_.empty() && done_[0].location == 0) r.location = done_[0].length;
  }
  OpenNewStream(0, r, true);
}

void DownloadRun::BeginTask() {
  loop_ = runtime::RunLoop::Current();
  queue_ = loop_->Events();
  startTime_ = Now();
  stopSource_ = runtime::Source::Create([this] {
    stopped_ = true;
    QuitLoop();
  });
  loop_->AddSource(stopSource_);
  if (input_->stopSource) input_->stopSource->SetPerform([source = stopSource_] { source->Signal(); });

  URLListRemoveKey(urlEntries(), kEntryFatalError);
  auto started = MakeEvent(kDownloadEventStarted);
  started->SetObject(download_params::kEventQueue, queue_);
  Post(std::move(started), runtime::EventPriority::kHigh);
}

void DownloadRun::FailToOpenFiles() {
  dataFork_ = {};
  rangesFork_ = {};
  failed_ = true;
  errorMessage_ = values::Localized("The download file could not be opened.");
  Log("\rDownload failed: " + FailureText() + "\r");
  GiveBackAllHostCounts();
  PostFinished(kFinishFailed, std::nullopt);
}

void DownloadRun::ChooseConnectionCount() {
  auto& entries = urlEntries();
  const std::string first = entries.empty() ? std::string() : EntryText(entries[0]);
  bool single = URLListHasSensitiveServer(entries) || first.find("/receivedFile?") != std::string::npos;
  if (!options_.storeScriptPath.empty() && first.find(options_.storeScriptPath) != std::string::npos) {
    single = true;
    if (auto* d = entries[0].AsDictionary()) (*d)[kEntryNoRestarts] = true;
  }
  if (std::any_of(entries.begin(), entries.end(), [](const auto& e) { return SchemeIs(e, "afp"); })) {
    single = true;
  }
  // A form's answer is made for one submission: every further connection would post the
  // form again, and the server would act on it again.
  if (std::any_of(entries.begin(), entries.end(),
                  [](const auto& e) { return e.Find(kEntryFormData) != nullptr; })) {
    single = true;
  }
  if (single) facts_.wantedConnections = 1;
}

void DownloadRun::StartTimers() {
  tickTimer_ = runtime::Timer::Create(Seconds(0.3), Seconds(options_.tickInterval),
                                      [this](runtime::Timer&) { Tick(); });
  saveTimer_ = runtime::Timer::Create(Seconds(0.3), Seconds(options_.saveInterval),
                                      [this](runtime::Timer&) { (void)SaveRanges(); });
  loop_->AddTimer(tickTimer_);
  loop_->AddTimer(saveTimer_);
}

void DownloadRun::RunUntilDone() {
  if (IsComplete(true)) return;
  if (connections_.empty()) {
    failed_ = true;
    error_ = lastOpenError_;
    failureError_ = lastOpenError_;
    errorMessage_ = lastOpenErrorText_;
    return;
  }
  loopRunning_ = true;
  runtime::RunNestedEventLoop();
  loopRunning_ = false;
}

void DownloadRun::StopEverything() {
  ended_ = true;
  bandwidthReplyQueue_.reset();
  Tick(true);
  GiveBackAllHostCounts();
  tickTimer_->Invalidate();
  saveTimer_->Invalidate();
  if (emptyCheckTimer_) emptyCheckTimer_->Invalidate();
  if (questionTimer_) questionTimer_->Invalidate();
  for (auto& t : oneShots_) t->Invalidate();
  oneShots_.clear();
  MergeProgress();
  (void)SaveRanges();
  for (const auto& s : connections_) s->Close();
}

std::int32_t DownloadRun::FinishReasonNow() const {
  if (stopped_) return kFinishStopped;
  if (failed_) return kFinishFailed;
  if (IsCompleteEmptyFile()) return kFinishComplete;
  if (done_.size() == 1 && done_[0].location == 0 && done_[0].length > 0 && facts_.sizeKnown &&
      done_[0].length >= facts_.totalSize) {
    return kFinishComplete;
  }
  return kFinishIncomplete;
}

bool DownloadRun::MakeDataDurable() {
  // The queue saves the download as finished and files the data file as soon as it hears
  // of it: bytes still only in memory then would be lost by a power cut, leaving a named,
  // finished file with holes.
  if (dataFork_.Sync().ok()) return true;
  failed_ = true;
  errorMessage_ = values::Localized("The downloaded file could not be written to the disk.");
  return false;
}

std::optional<std::string> DownloadRun::VerifyChecksum() {
  if (!input_->checksum || input_->checksum->empty()) return std::nullopt;
  Post(MakeEvent(kDownloadEventVerifying), runtime::EventPriority::kHigh);
  const ChecksumCheck check = VerifyDownloadChecksum(dataFork_, *input_->checksum);
  if (check.result == ChecksumResult::kMatch) return std::nullopt;
  std::string why = DescribeChecksumFailure(check);
  Log("\rVerification failed: " + why + "\r");
  return why;
}

void DownloadRun::CloseFiles() {
  // Closing is where a delayed write error of the file system shows.
  if (const files::Status st = dataFork_.Close(); !st.ok()) {
    Log(values::Format("\rThe download file could not be closed. Error %d.\r",
                       {static_cast<std::int64_t>(st.code())}));
  }
  if (const files::Status st = rangesFork_.Close(); !st.ok()) {
    Log(values::Format("\rThe resume information could not be closed. Error %d.\r",
                       {static_cast<std::int64_t>(st.code())}));
  }
}

void DownloadRun::ClearTaskEndKeys() {
  for (auto& entry : urlEntries()) {
    if (auto* d = entry.AsDictionary()) {
      for (std::string_view key : kTaskEndEntryKeys) {
        auto it = d->find(key);
        if (it != d->end()) d->erase(it);
      }
    }
  }
}

void DownloadRun::EndTask() {
  stopSource_->Invalidate();
  loop_->RemoveSource(stopSource_);
}

void DownloadRun::Run() {
  BeginTask();
  if (!OpenFiles()) {
    FailToOpenFiles();
    EndTask();
    return;
  }
  if (!done_.empty() && done_[0].length >= 256) {
    // The file's start, for the check that catches a server ignoring ranges.
    std::vector<std::uint8_t> head(kFirstBytesLength);
    if (auto got = dataFork_.ReadAt(0, head); got.ok()) {
      head.resize(*got);
      firstBytes_ = std::move(head);
    }
  }
  ChooseConnectionCount();
  StartFirstConnection();
  StartTimers();
  RunUntilDone();
  StopEverything();
  std::int32_t reason = FinishReasonNow();
  if (reason == kFinishComplete && !MakeDataDurable()) reason = kFinishFailed;
  if (reason == kFinishFailed) Log("\rDownload failed: " + FailureText() + "\r");
  const std::optional<std::string> verifyFailure =
      reason == kFinishComplete ? VerifyChecksum() : std::nullopt;
  CloseFiles();
  ClearTaskEndKeys();
  connections_.clear();
  graveyard_.clear();
  slots_.clear();
  reachability_.clear();
  PostFinished(reason, verifyFailure);
  EndTask();
}

// ---- The engine service

namespace {

void CountRunningTask(int change) {
  std::lock_guard lock(gRunningTasksMutex);
  gRunningTasks += change;
}

// The task's thread: the run, with the controller's answers delivered to it.
void RunTask(DownloadThreadController& controller, std::unique_ptr<DownloadThreadState> state,
             const DownloadRunOptions& options) {
  DownloadRun run(std::move(state), options);
  auto target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject);
  auto handler = target->InstallHandler(
      {{kDownloadControlClass, kControlContinueAfterCertificate},
       {kDownloadControlClass, kControlSupplyCredentials},
       {kDownloadControlClass, kControlRefuseCertificate},
       {kDownloadControlClass, kControlDeclineCredentials}},
      [&run](runtime::HandlerCall&, runtime::Event& event) -> runtime::Status {
        if (event.kind() == kControlContinueAfterCertificate) {
          run.ContinueAfterCertificate(event.Get<bool>(runtime::kParamDirectObject).value_or(false));
        } else if (event.kind() == kControlRefuseCertificate) {
          run.RefuseCertificate();
        } else if (event.kind() == kControlDeclineCredentials) {
          run.DeclineCredentials();
        } else {
          run.SupplyCredentials(event.Get<std::string>(download_params::kUser),
                                event.Get<std::string>(download_params::kPassword),
                                event.Get<bool>(download_params::kProxyAsked).value_or(false));
        }
        return runtime::kNoErr;
      });
  controller.Attach(runtime::RunLoop::Current()->Events(), target);
  run.Run();
  controller.Detach();
  handler->Remove();
}

}  // namespace

std::shared_ptr<DownloadTaskController> DownloadEngine::StartDownloadTask(
    std::unique_ptr<DownloadThreadState> state) {
  if (!state) return nullptr;
  auto controller = std::make_shared<DownloadThreadController>();
  const std::uint32_t uid = state->uid;
  auto shared = std::make_shared<std::unique_ptr<DownloadThreadState>>(std::move(state));
  runtime::TaskOptions task_options;
  task_options.name = "download " + std::to_string(uid);
  // Counted before the thread exists and until it has left the run: the quit waits while
  // tasks are counted and then lets the process's tables go, which a thread not yet in its
  // run, or still leaving it, would read.
  CountRunningTask(+1);
  auto task = runtime::Task::Start(std::move(task_options), [controller, shared, options = options_]() {
    RunTask(*controller, std::move(*shared), options);
    CountRunningTask(-1);
    return runtime::kNoErr;
  });
  if (!task) {
    CountRunningTask(-1);
    return nullptr;
  }
  return controller;
}

values::Bytes StreamErrorBytes(const net::StreamError& error) {
  const auto domain = static_cast<std::int32_t>(error.domain);
  const auto code = static_cast<std::int32_t>(error.code);
  values::Bytes bytes(8);
  std::memcpy(bytes.data(), &domain, 4);
  std::memcpy(bytes.data() + 4, &code, 4);
  return bytes;
}

std::optional<net::StreamError> StreamErrorFromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 8) return std::nullopt;
  std::int32_t domain = 0;
  std::int32_t code = 0;
  std::memcpy(&domain, bytes.data(), 4);
  std::memcpy(&code, bytes.data() + 4, 4);
  return net::StreamError{static_cast<net::ErrorDomain>(domain), code};
}

std::unique_ptr<DownloadEngineServices> MakeDownloadEngine(DownloadRunOptions options) {
  if (!options.transports) RegisterBuiltInTransports();
  return std::make_unique<DownloadEngine>(std::move(options));
}

}  // namespace engine
