/*
 * Runs each upload on its own task. Create checks the start info and starts a task whose body,
 * UploadThreadMain, installs a handler for stop, answer and kept events, watches the host's
 * reachability, makes the first step through the destination table and runs a nested event loop
 * until EndUpload quits it. The loop's timers, handlers and reachability hops all share the one
 * record. Families use the shared frame below for logs, retries, stream closing and bandwidth
 * throttling. After the loop the worker stops its timers, closes its streams and posts a single
 * end report with the derived end code.
 */
#include "app/upload/engine/upload_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/task/download_run.h"
#include "app/engine/task/download_timing.h"
#include "app/upload/engine/dav_upload.h"
#include "app/upload/engine/file_host_upload.h"
#include "app/upload/engine/ftp_upload.h"
#include "app/upload/engine/peer_upload.h"
#include "app/upload/engine/upload_destinations.h"
#include "app/upload/engine/upload_record.h"
#include "app/upload/events/upload_event_codes.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/net/reachability/reachability.h"
#include "platform/net/streams/stream_error_reason.h"
#include "platform/runtime/loop/clock.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/format.h"

namespace upload {

namespace {

// Raised before a task is started and lowered when its body returns or the start fails, so the
// count includes tasks that are not yet running.
std::atomic<std::int32_t> gRunningUploadTasks{0};
// Multiplies every engine wait through ScaledSeconds; SetUploadTimeScale keeps it positive.
std::atomic<double> gTimeScale{1.0};

// Seconds before the first progress report; later reports come every kProgressInterval, and both
// are scaled.
constexpr double kProgressFirst = 0.2;
// A transport failure is tried again after this long.
constexpr double kTransportRetrySeconds = 10;
// Logged when the server could not be reached at all; its wording matches kTransportRetrySeconds,
// so changing one means changing the other.
constexpr std::string_view kUnreachedRetryLine = "\rRetrying in 10 seconds\r\r";
constexpr double kProgressInterval = 0.9;
// A worker's stack: what the libraries below need (TLS, name lookups).
constexpr std::size_t kUploadTaskStack = 1024 * 1024;

// True for steps that are still mid-work rather than end codes; a worker or a step left on one of
// these is reported as failed.
bool IsWorkingStep(std::int32_t step) {
  return step == kUploadStepConnect || step == kUploadStepSend || step == 3 || step == 16 ||
         step == kUploadStepAskServer;
}

// Trailing slashes go first so a folder still yields its own name: "/a/b/" gives "b", and "/"
// gives an empty name.
std::string LastPathComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The host name alone: the item may store a scheme, a port or a base URL, none of which
// names a host to watch.
std::string BareHostName(const std::string& host) {
  std::string h = host;
  if (const auto scheme = h.find("://"); scheme != std::string::npos) h = h.substr(scheme + 3);
  // An '@' counts only before the first slash, so one inside the path stays; with no slash, find
  // returns npos and every position is below it.
  if (const auto at = h.find('@'); at != std::string::npos && at < h.find('/')) h = h.substr(at + 1);
  if (!h.empty() && h.front() == '[') {
    const auto close = h.find(']');
    // An unclosed bracket gives an empty name, and then no reachability watch is made.
    return close == std::string::npos ? std::string() : h.substr(1, close - 1);
  }
  return h.substr(0, h.find_first_of(":/"));
}

// The host's reachability changed (on the worker's loop): an upload that waited for its
// host goes on.
void OnReachability(UploadRecord& r, unsigned flags) {
  if (r.quitting) return;
  // Neither reachable nor reachable through an automatic connection: the host is marked down, and
  // a pending retry timer will not start a step.
  if ((flags & (net::kReachabilityReachable | net::kReachabilityConnectionAutomatic)) == 0) {
    r.hostReachable = false;
    return;
  }
  // Only a change from unreachable to reachable restarts the upload, and only when no FTP
  // connection is open; the step is redone after the streams are closed.
  if (!r.hostReachable && !r.ftpConnection) {
    UploadCloseStreams(r);
    if (UploadStep(r) == kStepCannotStart) EndUpload(r, kUploadEndFailed);
  }
  r.hostReachable = true;
}

// Seconds until the retry waited for, 0 when none waits.
double RetryIn(const UploadRecord& r) {
  // retryDue is an absolute time on the values::Now clock; a due time already past clamps to 0.
  return r.retryDue > 0 ? std::max(0.0, r.retryDue - values::Now()) : 0.0;
}

void PostProgress(UploadRecord& r) {
  // Bytes not yet told to the limiter are reported first, then the byte count is sampled for the
  // rate.
  FlushUploadThrottleReport(r);
  r.rateSamples.Add(r.rateBytes, values::Now());
  auto event = MakeUploadEvent(r, kUploadEventProgress);
  // A rate needs two samples, so the first report carries bytes but no speed.
  if (r.rateSamples.count() >= 2) event->SetFloat(upload_params::kSpeed, r.rateSamples.Rate());
  event->SetInt64(upload_params::kBytes, r.UploadedBytes());
  event->SetDouble(upload_params::kRetryIn, RetryIn(r));
  PostUploadEvent(std::move(event));
  // Once the transfer has begun, each tick also lets the family restart a sender that the stream
  // stopped calling; a quitting upload is left alone.
  if (r.transferStarted && !r.quitting) {
    if (const UploadDestination* d = FindUploadDestination(r.info.hostType); d && d->restartStalledSender)
      d->restartStalledSender(r);
  }
}

void UploadThreadMain(const std::shared_ptr<UploadThreadController>& controller, UploadRecord& r) {
  r.loop = runtime::RunLoop::Current();
  r.eventQueue = r.loop->Events();
  auto target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject);
  auto handler = target->InstallHandler(
      {{kUploadControlClass, kUploadControlStop},
       {kUploadControlClass, kUploadControlAnswer},
       {kUploadControlClass, kUploadControlKept}},
      [&r](runtime::HandlerCall&, runtime::Event& event) -> runtime::Status {
        // A kept event carries either a failure, which ends the upload unless it is already
        // quitting, or a ticket number.
        if (event.kind() == kUploadControlKept) {
          if (auto failure = event.Get<std::string>(upload_params::kKeptFailure)) {
            if (!r.quitting) FailUpload(r, "\r" + *failure + "\r");
            return runtime::kNoErr;
          }
          const auto ticket = event.Get<std::int64_t>(upload_params::kKeptTicket).value_or(0);
          // Tickets may arrive in any order, so the highest seen wins; a negative ticket counts as
          // 0.
          r.attributesKept =
              std::max(r.attributesKept, static_cast<std::uint64_t>(std::max<std::int64_t>(ticket, 0)));
          // A step that UploadStep deferred runs once every posted attribute set is kept: with
          // attributesPosted 3 and tickets 1 and 3 in, attributesKept is 3 and the step starts.
          if (r.stepAwaitsKept && r.attributesKept >= r.attributesPosted && !r.quitting) {
            r.stepAwaitsKept = false;
            if (UploadStep(r) == kStepCannotStart) EndUpload(r, kUploadEndFailed);
          }
          return runtime::kNoErr;
        }
        if (event.kind() == kUploadControlStop) {
          r.cancelled = true;
          if (!r.quitting) {
            const UploadDestination* d = FindUploadDestination(r.info.hostType);
            // A family that holds the stop keeps the loop running; cancelled is already set, so
            // the end code is still cancelled.
            if (d && d->holdStopForAnswer && d->holdStopForAnswer(r)) return runtime::kNoErr;
          }
          r.quitting = true;
          runtime::QuitCurrentEventLoop();
          return runtime::kEventNotHandledErr;
        }
        // An answer without a value counts as skip; with apply-to-all it is also stored for later
        // questions.
        const auto answer =
            static_cast<std::int32_t>(event.GetInteger(runtime::kParamDirectObject).value_or(kConflictSkip));
        if (event.Get<bool>(upload_params::kApplyToAll).value_or(false)) r.answerForAll = answer;
        UploadApplyConflictAnswer(r, answer);
        return runtime::kNoErr;
      });
  r.controlTarget = target;
  controller->Attach(r.eventQueue, target);

  r.uploadedPaths = std::make_shared<std::set<std::string>>();
  {
    // Hands the main thread the worker's queue and the uploading state before any step runs.
    auto started = MakeUploadEvent(r, kUploadEventProgress);
    started->SetObject(upload_params::kEventQueue, r.eventQueue);
    started->SetInt32(upload_params::kNewState, kUploadUploading);
    PostUploadEvent(std::move(started));
  }
  r.fileName = LastPathComponent(r.info.filePath);
  r.filePath = r.info.filePath;
  // Only FTP-like and WebDAV-like types check whether the path is a folder; a failed lookup treats
  // it as a file.
  switch (r.info.hostType) {
    case kHostTypeFTP:
    case kHostTypeFTPS:
    case kHostTypeIDisk:
    case kHostTypeWebDAV:
    case kHostTypeSecureWebDAV: {
      auto info = files::GetCatalogInfo(files::FileRef(r.info.filePath), files::LinkMode::kFollow);
      r.isFolder = info.ok() && info->IsFolder();
      if (r.isFolder) r.rootFolder = r.info.filePath;
      break;
    }
    default:
      break;
  }
  // Reports of the reachability watch come on the announcing thread: they hop to this
  // loop, and never once the upload is over.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<net::ReachabilityTarget> reachability;
  // A host that reduces to an empty name gets no watch, so reachability never pauses or resumes
  // such an upload.
  if (const std::string name = BareHostName(r.info.host); !name.empty()) {
    std::weak_ptr<runtime::RunLoop> loop = r.loop;
    // The loop is held weakly, so a report that comes after the loop is gone is dropped.
    reachability = net::ReachabilityTarget::Create(name, [&r, loop, alive](unsigned flags) {
      if (auto target = loop.lock()) {
        target->Perform([&r, alive, flags] {
          if (*alive) OnReachability(r, flags);
        });
      }
    });
  }
  // Assumed reachable at the start, so the first step runs; a later unreachable report is what
  // holds back a retry.
  r.hostReachable = true;
  // The reply queue for bandwidth grants is made before any write asks the limiter.
  r.throttleReplyQueue.emplace();

  // A stop asked for before Attach posted no event, so the flag is its only sign.
  if (controller->CancelRequested()) {
    r.cancelled = true;
  } else {
    const int result = UploadStep(r);
    // The loop runs only when the first step is under way; a step that could not start or had
    // nothing left goes straight to the end report.
    if (result == kStepUnderWay) {
      auto progress = runtime::Timer::Create(ScaledSeconds(kProgressFirst), ScaledSeconds(kProgressInterval),
                                             [&r](runtime::Timer&) { PostProgress(r); });
      r.loop->AddTimer(progress);
      // A stop that came while the first step was being made.
      if (controller->CancelRequested()) r.cancelled = true;
      if (!r.cancelled) runtime::RunNestedEventLoop();
      progress->Invalidate();
    }
  }

  *alive = false;
  reachability.reset();
  if (r.retryTimer) r.retryTimer->Invalidate();
  if (r.verdictTimer) r.verdictTimer->Invalidate();
  UploadCloseStreams(r);
  if (r.graveyardTimer) r.graveyardTimer->Invalidate();
  r.graveyard.clear();
  r.peerGraveyard.clear();
  r.throttleReplyQueue.reset();
  FlushUploadThrottleReport(r);

  // A stop asked for while the last step was ending (its event still in the queue) is
  // still the person's word: only an upload that finished outruns it.
  if (!r.done && controller->CancelRequested()) r.cancelled = true;
  // Each later check overrides the one before: a peer abort beats a cancel, a cancel beats a
  // finish, and a finish beats the step's own code, so a finished upload whose stop was handled
  // ends as cancelled.
  std::int32_t code = r.step;
  if (r.done) code = kUploadEndFinished;
  if (r.cancelled) code = kUploadEndCancelled;
  if (r.abortedByPeer) code = kUploadEndAbortedByPeer;
  // A worker that stopped in the middle of a step without a verdict failed.
  if (IsWorkingStep(code)) code = kUploadEndFailed;

  // Detaching before the end event makes later Cancel or PostAnswer calls find no queue and post
  // nothing.
  controller->Detach();
  handler->Remove();

  auto report = std::make_shared<UploadEndReport>();
  report->endCode = code;
  report->uid = r.info.uid;
  report->fileName = r.fileName;
  report->bytes = r.UploadedBytes();
  // Only failure codes carry a reason.
  if (code == kUploadEndFailed || code == kUploadEndPermissionDenied) report->failureReason = r.failureReason;
  auto ended = runtime::Event::Create(kUploadEventClass, kUploadEventEnded);
  ended->SetObject(runtime::kParamDirectObject, report);
  PostUploadEvent(std::move(ended));
}

}  // namespace

// Scales by the current factor: with a scale of 0.01, a 10 s retry waits 0.1 s.
runtime::Nanoseconds ScaledSeconds(double seconds) {
  return std::chrono::duration_cast<runtime::Nanoseconds>(
      std::chrono::duration<double>(seconds * gTimeScale.load()));
}

void SetUploadTimeScale(double scale) {
  // A zero or negative scale resets to 1 rather than making waits vanish or run backwards.
  gTimeScale = scale > 0 ? scale : 1.0;
}

std::int32_t RunningUploadTaskCount() {
  return gRunningUploadTasks.load();
}

// ---- Controller

std::shared_ptr<UploadThreadController> UploadThreadController::Create(const UploadStartInfo& given) {
  UploadStartInfo info = given;
  // Peer types log in as "Guest" when the user is empty or "guest".
  if ((info.hostType == kHostTypeBonjourPeer || info.hostType == kHostTypePeerAddress) &&
      (info.user.empty() || info.user == "guest")) {
    info.user = "Guest";
  }
  // Host, file path and uid are required; an empty upload path becomes the root.
  if (info.host.empty() || info.filePath.empty() || info.uid.empty()) return nullptr;
  if (info.uploadPath.empty()) info.uploadPath = "/";

  auto controller = std::make_shared<UploadThreadController>();
  auto record = std::make_shared<UploadRecord>();
  record->info = std::move(info);
  // File hosting begins by asking the server; every other family begins by connecting.
  record->step = record->info.hostType == kHostTypeFileHosting ? kUploadStepAskServer : kUploadStepConnect;

  runtime::TaskOptions options;
  options.name = "upload";
  options.stack_size = kUploadTaskStack;
  // Counted before the start so the count never misses a starting task; the count is taken back
  // below if no task could be made.
  ++gRunningUploadTasks;
  // The task holds the controller weakly: if the main thread has dropped it before the task runs,
  // a cancelled report goes out with only the uid and bytes left at -1.
  std::weak_ptr<UploadThreadController> weak = controller;
  auto task = runtime::Task::Start(std::move(options), [weak, record]() {
    if (auto held = weak.lock()) {
      UploadThreadMain(held, *record);
    } else {
      // Nobody waits for this upload any more: it ends at once, cancelled.
      auto report = std::make_shared<UploadEndReport>();
      report->endCode = kUploadEndCancelled;
      report->uid = record->info.uid;
      auto ended = runtime::Event::Create(kUploadEventClass, kUploadEventEnded);
      ended->SetObject(runtime::kParamDirectObject, report);
      PostUploadEvent(std::move(ended));
    }
    --gRunningUploadTasks;
    return runtime::kNoErr;
  });
  if (!task) {
    --gRunningUploadTasks;
    std::fprintf(stderr, "creating mp task failed\n");
    return nullptr;
  }
  return controller;
}

UploadThreadController::~UploadThreadController() = default;

void UploadThreadController::Attach(std::shared_ptr<runtime::EventQueue> queue,
                                    std::shared_ptr<runtime::EventTarget> target) {
  std::lock_guard lock(mutex_);
  queue_ = std::move(queue);
  target_ = std::move(target);
}

void UploadThreadController::Detach() {
  std::lock_guard lock(mutex_);
  queue_.reset();
  target_.reset();
}

std::shared_ptr<runtime::EventQueue> UploadThreadController::eventQueue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

void UploadThreadController::Cancel() {
  // The flag is set before the lock is taken, so a worker that has not attached yet sees it in its
  // start checks; once attached, a high-priority stop event is posted as well.
  cancelRequested_ = true;
  std::lock_guard lock(mutex_);
  if (!queue_ || !target_) return;  // the worker looks at the flag before it starts
  auto stop = runtime::Event::Create(kUploadControlClass, kUploadControlStop);
  stop->SetPostTarget(target_);
  queue_->Post(std::move(stop), runtime::EventPriority::kHigh);
}

void UploadThreadController::PostAnswer(std::int32_t answer, bool applyToAll) {
  std::lock_guard lock(mutex_);
  // Answers sent before attach or after detach are dropped.
  if (!queue_ || !target_) return;
  auto event = runtime::Event::Create(kUploadControlClass, kUploadControlAnswer);
  event->SetPostTarget(target_);
  event->SetBool(upload_params::kApplyToAll, applyToAll);
  event->SetInt32(runtime::kParamDirectObject, answer);
  queue_->Post(std::move(event), runtime::EventPriority::kStandard);
}

// ---- The shared frame

runtime::EventRef MakeUploadEvent(const UploadRecord& r, std::uint32_t kind) {
  auto event = runtime::Event::Create(kUploadEventClass, kind);
  // Every event names its upload by uid in the direct object.
  event->SetString(runtime::kParamDirectObject, r.info.uid);
  return event;
}

void PostUploadEvent(runtime::EventRef event) {
  event->SetPostTarget(runtime::EventTarget::Application());
  runtime::EventQueue::Main()->Post(std::move(event), runtime::EventPriority::kStandard);
}

void PostUploadLog(const UploadRecord& r, const std::string& text, LogStyle style) {
  // Empty text posts nothing, so callers may pass lines that turned out empty.
  if (text.empty()) return;
  auto event = MakeUploadEvent(r, kUploadEventLog);
  event->SetValue(upload_params::kMessage,
                  values::Value(values::Dictionary{{"text", values::Value(text)},
                                                   {"style", values::Value(static_cast<int>(style))}}));
  PostUploadEvent(std::move(event));
}

void PostUploadAttributes(UploadRecord& r) {
  auto event = MakeUploadEvent(r, kUploadEventProgress);
  event->SetValue(upload_params::kCustomAttributes, values::Value(r.info.customAttributes));
  // Each post takes the next ticket; the main thread's UploadKeptNotice brings it back, and
  // UploadStep waits until every posted ticket is kept.
  event->SetObject(upload_params::kKeptNotice,
                   std::make_shared<UploadKeptNotice>(r.eventQueue, r.controlTarget, ++r.attributesPosted));
  PostUploadEvent(std::move(event));
}

void PostUploadCustomAttributes(UploadRecord& r, const std::string& key, values::Value value) {
  r.info.customAttributes[key] = std::move(value);
  PostUploadAttributes(r);
}

void UploadKeptNotice::Tell(const std::optional<std::string>& failure) const {
  auto queue = queue_.lock();
  auto target = target_.lock();
  // Once the worker's queue or target is gone, the notice posts nothing.
  if (!queue || !target) return;
  auto event = runtime::Event::Create(kUploadControlClass, kUploadControlKept);
  event->SetPostTarget(target);
  event->SetInt64(upload_params::kKeptTicket, static_cast<std::int64_t>(ticket_));
  if (failure) event->SetString(upload_params::kKeptFailure, *failure);
  queue->Post(std::move(event), runtime::EventPriority::kStandard);
}

void EndUpload(UploadRecord& r, std::int32_t code) {
  // The end code becomes the step, and done is set only for a finish; the timers are stopped so
  // that no retry or verdict runs after the end.
  r.step = code;
  if (code == kUploadEndFinished) r.done = true;
  r.quitting = true;
  EndUploadExchange(r);
  if (r.retryTimer) r.retryTimer->Invalidate();
  if (r.verdictTimer) r.verdictTimer->Invalidate();
  runtime::QuitCurrentEventLoop();
}

namespace {

// Tells the main thread when the upload tries again (or that it no longer waits), so that
// its row counts down rather than shows a transfer at no speed.
void PostRetryIn(const UploadRecord& r) {
  auto event = MakeUploadEvent(r, kUploadEventProgress);
  event->SetDouble(upload_params::kRetryIn, RetryIn(r));
  PostUploadEvent(std::move(event));
}

// Frees the closed connections on the loop's next turn.
void BuryOnNextTurn(UploadRecord& r) {
  // Without a loop nothing is scheduled, and the graveyards are cleared at teardown.
  if (!r.loop) return;
  // One pending timer is enough: replacing it leaves a single clear that frees everything buried
  // so far.
  if (r.graveyardTimer) r.graveyardTimer->Invalidate();
  r.graveyardTimer =
      runtime::Timer::Create(runtime::Nanoseconds(0), runtime::Nanoseconds(0), [&r](runtime::Timer&) {
        r.graveyard.clear();
        r.peerGraveyard.clear();
      });
  r.loop->AddTimer(r.graveyardTimer);
}

}  // namespace

void UploadCloseStreams(UploadRecord& r) {
  // Each connection is moved out of the record before it is closed, so a second call finds nothing
  // to close.
  EndUploadExchange(r);
  r.fileStream.reset();
  r.buffer.clear();
  r.buffer.shrink_to_fit();
  r.bufferPending = 0;
  r.dataWritesFinished = false;
  r.dataError.reset();
  if (r.verdictTimer) r.verdictTimer->Invalidate();
  if (auto p = std::move(r.peerConnection)) {
    // Closed now, freed on the next turn: one of its callbacks may be on the stack.
    ClosePeerConnection(*p);
    r.peerGraveyard.push_back(std::move(p));
    BuryOnNextTurn(r);
  }
  // File-hosting and WebDAV connections are freed by a task performed on the loop rather than kept
  // in a graveyard.
  if (auto f = std::move(r.fileHostConnection)) {
    CloseFileHostConnection(*f);
    r.loop->Perform([f = std::move(f)]() mutable { f.reset(); });
  }
  if (auto d = std::move(r.davConnection)) {
    CloseDAVConnection(*d);
    r.loop->Perform([d = std::move(d)]() mutable { d.reset(); });
  }
  if (auto c = std::move(r.ftpConnection)) {
    // Late reports of the old connection must not reach the upload any more.
    c->callback = nullptr;
    c->data_callback = nullptr;
    // The data transfer is aborted before the control connection closes.
    AbortFTPUploadTransfer(r, *c);
    engine::FTPConnectionClose(*c);
    r.graveyard.push_back(std::move(c));
    BuryOnNextTurn(r);
  }
}

void ScheduleRetry(UploadRecord& r, double seconds, std::string_view reason, std::string_view retryLine,
                   LogStyle style) {
  const std::int64_t position = r.UploadedBytes();
  // The no-progress count restarts only when bytes moved since the last retry: with a limit of 3,
  // four failures at the same position give up, but one new byte starts the count again.
  if (position > r.positionAtLastRetry) {
    r.positionAtLastRetry = position;
    r.retriesWithoutProgress = 0;
  }
  if (++r.retriesWithoutProgress > engine::kMaxRetriesWithoutProgress) {
    // The failure reason is the reason line stripped of its framing.
    const std::string why = ReasonFromLine(reason);
    r.failureReason = why;
    PostUploadLog(r,
                  values::Format(why.empty() ? "\rGiving up on this server after %d failed attempts\r"
                                             : "\rGiving up on this server after %d failed attempts: %@\r",
                                 {static_cast<std::int64_t>(engine::kMaxRetriesWithoutProgress), why}),
                  LogStyle::kBold);
    UploadCloseStreams(r);
    EndUpload(r, kUploadEndFailed);
    return;
  }
  PostUploadLog(r, std::string(retryLine), style);
  // A retry starts over from connecting.
  r.step = kUploadStepConnect;
  UploadCloseStreams(r);
  if (r.retryTimer) r.retryTimer->Invalidate();
  const runtime::Nanoseconds wait = ScaledSeconds(seconds);
  // retryDue uses the scaled wait, so the main thread's countdown matches the timer.
  r.retryDue = values::Now() + std::chrono::duration<double>(wait).count();
  PostRetryIn(r);
  r.retryTimer = runtime::Timer::Create(wait, runtime::Nanoseconds(0), [&r](runtime::Timer&) {
    r.retryDue = 0;
    PostRetryIn(r);
    // The timer does nothing while the upload is ending or the host is down (reachability restarts
    // it then), or when an FTP, peer or WebDAV connection is already open.
    if (r.quitting || !r.hostReachable || r.ftpConnection || r.peerConnection || r.davConnection) return;
    const int result = UploadStep(r);
    if (result == kStepCannotStart) EndUpload(r, kUploadEndFailed);
  });
  r.loop->AddTimer(r.retryTimer);
}

int UploadStep(UploadRecord& r) {
  const UploadDestination* destination = FindUploadDestination(r.info.hostType);
  // A type without a table entry or step function fails at once with a log line, and the step
  // becomes the failed end code.
  if (!destination || !destination->step) {
    PostUploadLog(r, "\rUploads to this kind of destination are not available in this version\r",
                  LogStyle::kBold);
    std::fprintf(stderr, "bailing\n");
    r.step = kUploadEndFailed;
    return kStepCannotStart;
  }
  // Custom attributes not yet kept on disk hold the step back: it reports under way, and the kept
  // handler runs it later.
  if (r.attributesKept < r.attributesPosted) {
    r.stepAwaitsKept = true;
    return kStepUnderWay;
  }
  const int result = destination->step(r);
  if (result == kStepCannotStart) {
    std::fprintf(stderr, "bailing\n");
    // Only a mid-work step is turned into failed; an end code the family already set stays.
    if (IsWorkingStep(r.step)) r.step = kUploadEndFailed;
  }
  return result;
}

// Maps a stream error to a log line for a retry; nullopt means it is not a transport failure, and
// the caller fails instead.
std::optional<std::string> TransportFailureText(const net::StreamError& error) {
  switch (error.domain) {
    case net::ErrorDomain::kPosix:
      switch (error.code) {
        case net::posix_code::kBrokenPipe:
          return "\rBroken pipe\r";
        case net::posix_code::kNetworkDown:
        case net::posix_code::kNetworkUnreachable:
          return "\rHost unreachable\r";
        case net::posix_code::kConnectionReset:
          return "\rConnection reset by host\r";
        case net::posix_code::kConnectionRefused:
          return "\rConnection refused\r";
        default:
          // No route to host, timed out, aborted...: the system's words for it.
          return "\r" + net::StreamErrorReason(error) + "\r";
      }
    case net::ErrorDomain::kNetDb:
    case net::ErrorDomain::kSsl:
      return "\r" + net::StreamErrorReason(error) + "\r";
    case net::ErrorDomain::kHttp:
      // Of the HTTP errors, only a body cut short counts; the others go back to the caller.
      if (error.code == net::http_code::kBodyCutShort) return "\r" + net::StreamErrorReason(error) + "\r";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> TransportFailureText(const UploadRecord& r, const net::StreamError& error) {
  // The unreached-server text takes precedence over the generic mapping.
  if (auto unreached = UnreachedServerText(r, error)) return unreached;
  return TransportFailureText(error);
}

std::string ReasonFromLine(std::string_view line) {
  // Strips framing from both ends: a line wrapped in carriage returns gives its words alone, and
  // one made only of framing gives an empty reason.
  std::string why(line);
  while (!why.empty() && (why.front() == '\r' || why.front() == '\n' || why.front() == ' ')) why.erase(0, 1);
  while (!why.empty() && (why.back() == '\r' || why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return why;
}

void RetryAfterFailure(UploadRecord& r, std::string_view line, std::string_view retryLine, LogStyle style) {
  PostUploadLog(r, std::string(line), style);
  ScheduleRetry(r, kTransportRetrySeconds, line, retryLine, style);
}

void RetryOrFailOnError(UploadRecord& r, const net::StreamError& error, std::string_view retryLine,
                        LogStyle style) {
  // Three outcomes: an unreached server retries with the fixed retry line, another transport
  // failure retries with the caller's line, and anything else fails, with a generic line when the
  // status is not an error.
  if (auto unreached = UnreachedServerText(r, error))
    return RetryAfterFailure(r, *unreached, kUnreachedRetryLine, style);
  if (auto line = TransportFailureText(error)) return RetryAfterFailure(r, *line, retryLine, style);
  FailUpload(r, error.IsError() ? "\r" + net::StreamErrorReason(error) + "\r"
                                : std::string("\rThe connection failed\r"));
}

void FailUpload(UploadRecord& r, std::string_view line) {
  PostUploadLog(r, std::string(line), LogStyle::kBold);
  r.failureReason = ReasonFromLine(line);
  EndUpload(r, kUploadEndFailed);
}

std::size_t UploadThrottleRequest(UploadRecord& r, std::size_t wanted) {
  // With no limit, no limiter queue or a limiter that is gone, the full amount is allowed.
  if (wanted == 0 || !engine::IsBandwidthLimitOn(engine::TransferDirection::kUpload)) return wanted;
  const runtime::QueueId limiter = engine::LimiterQueue(engine::TransferDirection::kUpload);
  if (limiter == 0) return wanted;
  if (!r.throttleReplyQueue) r.throttleReplyQueue.emplace();
  const std::int64_t grant =
      engine::RequestBandwidth(limiter, r.throttleReplyQueue->id(), static_cast<std::int64_t>(wanted));
  if (grant == engine::kLimiterGone) return wanted;
  // Nothing granted: a small write all the same, so that the upload never stands still.
  if (grant <= 0) return std::min<std::size_t>(wanted, 256);
  // A grant larger than the request is cut down to wanted.
  return std::min(wanted, static_cast<std::size_t>(grant));
}

void UploadThrottleGiveBack(UploadRecord& r, std::size_t granted, std::size_t written) {
  const runtime::QueueId limiter = engine::LimiterQueue(engine::TransferDirection::kUpload);
  if (limiter == 0) return;
  // Under a limit the unused part of a grant goes back at once: other transfers wait for
  // those tokens.
  if (engine::IsBandwidthLimitOn(engine::TransferDirection::kUpload)) {
    FlushUploadThrottleReport(r);
    const std::int64_t unused = granted > written ? static_cast<std::int64_t>(granted - written) : 0;
    engine::ReportBandwidth(limiter, unused, static_cast<std::int64_t>(written));
    return;
  }
  r.unreportedBytes += static_cast<std::int64_t>(written);
  if (engine::StatisticsWanted() &&
      std::chrono::steady_clock::now() - r.lastThrottleReport >=
          std::chrono::duration<double>(engine::kTransferReportIntervalForGraph)) {
    FlushUploadThrottleReport(r);
  }
}

void FlushUploadThrottleReport(UploadRecord& r) {
  // The report time resets even when there is nothing to send, so the interval counts from the
  // last flush.
  r.lastThrottleReport = std::chrono::steady_clock::now();
  if (r.unreportedBytes == 0) return;
  const runtime::QueueId limiter = engine::LimiterQueue(engine::TransferDirection::kUpload);
  if (limiter != 0) engine::ReportBandwidth(limiter, 0, r.unreportedBytes);
  r.unreportedBytes = 0;
}

void UploadApplyConflictAnswer(UploadRecord& r, std::int32_t answer) {
  const UploadDestination* destination = FindUploadDestination(r.info.hostType);
  // Families without an answer hook ignore file-exists answers.
  if (destination && destination->applyAnswer) destination->applyAnswer(r, answer);
}

}  // namespace upload
