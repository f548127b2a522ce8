#include "app/shell/running/shell_timers.h"

#include <algorithm>
#include <utility>

#include "app/browser/favourites/favourites.h"
#include "app/engine/http/system_proxy_credentials.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/queue/schedule/scheduler_tick.h"
#include "app/queue/smartfolders/flush_timers.h"
#include "app/queue/storage/queue_file.h"
#include "app/shell/running/schedule_alarm.h"
#include "app/ui/main_list/list_refresh_timer.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/tray/dock_tile.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/notifier.h"
#include "platform/desktop/workspace.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/values/dates/date_time.h"

namespace shell {

namespace {

struct DayCache {
  DayBoundaries boundaries;
  bool valid = false;
};
DayCache& Days() {
  static DayCache cache;
  return cache;
}

// What waits for the scheduler's tick: the downloads and uploads in their queues, and
// whether the queues run. Work added since the last tick saw it (a hand-off, a queue
// started) is ticked for on the next pass, whatever the tick was doing; work the tick
// already saw waits for its interval, so that what cannot start yet is not looked at again
// on every pass, nor a download that failed at once started again at once.
struct WorkMark {
  std::int32_t queued = 0;
  std::size_t inOrder = 0;
  std::size_t uploadsInOrder = 0;
  bool queueRunning = false;
  bool uploadQueueRunning = false;
};

WorkMark CurrentWorkMark() {
  const upload::UploadTables& uploads = upload::Uploads();
  return {queue::gQueuedCount, queue::gQueueOrder.size(), uploads.queueOrder.size(), queue::gQueueRunning,
          queue::gUploadQueueRunning};
}

// The least of each since the last tick: work taken away and added again between two ticks
// is new to the tick as well.
WorkMark& TickedMark() {
  static WorkMark mark;
  return mark;
}

// Whether work came since the last tick; what went since is noted, so that work coming in
// its place counts as new.
bool WorkAddedSinceTheTick() {
  WorkMark& seen = TickedMark();
  const WorkMark now = CurrentWorkMark();
  const bool added = now.queued > seen.queued || now.inOrder > seen.inOrder ||
                     now.uploadsInOrder > seen.uploadsInOrder || (now.queueRunning && !seen.queueRunning) ||
                     (now.uploadQueueRunning && !seen.uploadQueueRunning);
  seen.queued = std::min(seen.queued, now.queued);
  seen.inOrder = std::min(seen.inOrder, now.inOrder);
  seen.uploadsInOrder = std::min(seen.uploadsInOrder, now.uploadsInOrder);
  seen.queueRunning = seen.queueRunning && now.queueRunning;
  seen.uploadQueueRunning = seen.uploadQueueRunning && now.uploadQueueRunning;
  return added;
}

}  // namespace

bool SchedulerTick() {
  bool started = queue::DownloadSchedulerTick();

  ui::MiniWindowUpdateLabels();

  const upload::UploadTables& uploads = upload::Uploads();
  if (queue::gUploadQueueRunning && !uploads.queueOrder.empty() &&
      static_cast<std::int64_t>(uploads.activeUploads.size()) <
          util::ReadSetting(util::kMaxSimultaneousUploadsKey)) {
    started |= upload::StartNextUpload();
  }

  if (util::ReadSetting(util::kShowSpeedsKey)) ui::UpdateDockTile();
  if (started) ui::UpdateQueueCommandState();
  return started;
}

bool SchedulerHasWork() {
  if (queue::gQueueRunning && (queue::gQueuedCount > 0 || !queue::gQueueOrder.empty())) return true;
  if (!queue::gActiveDownloads.empty()) return true;
  // What waits for a moment is work only once the moment has come: the alarm wakes the
  // scheduler then.
  if (ScheduledWorkDue(values::Now())) return true;
  const upload::UploadTables& uploads = upload::Uploads();
  return !uploads.activeUploads.empty() || (queue::gUploadQueueRunning && !uploads.queueOrder.empty());
}

runtime::WakeableTimer& SchedulerTimer() {
  // Woken, it ticks on the loop's next pass: a download handed to an idle program starts
  // at once rather than a whole interval later.
  static runtime::WakeableTimer timer(
      kSchedulerTimer.first, kSchedulerTimer.interval,
      [] {
        SchedulerTick();
        TickedMark() = CurrentWorkMark();
        return SchedulerHasWork();
      },
      runtime::WakeableTimer::WakeDelay::kNextPass);
  return timer;
}

void AutosaveTimer() {
  if (queue::gQueueChanged) queue::SaveQueueFileSoon();
  if (upload::gUploadQueueDirty) upload::SaveUploadQueue();
  const auto settings = util::CurrentSettings();
  util::WriteSetting(util::kFilesTransferredKey, settings->filesTransferred);
  util::WriteSetting(util::kBytesTransferredKey, settings->bytesTransferred);
}

void QuitAppEventLoopTimer() {
  runtime::QuitApplicationEventLoop();
}

void ReconnectFavouritesTimer() {
  browser::ConnectAutoconnectFavourites();
}

void ProxySettingsChanged() {
  engine::UpdateProxyCredentialsFromSystem();
}

std::shared_ptr<ReachabilityWatch> ReachabilityWatch::Start(std::string host) {
  auto watch = std::make_shared<ReachabilityWatch>();
  std::weak_ptr<ReachabilityWatch> weak = watch;
  auto report = [weak](unsigned flags) {
    // Reports come on the announcing thread; the watch acts on the main thread, and not
    // at all once it has ended.
    runtime::PerformOnMainThread([weak, flags] {
      if (auto self = weak.lock()) self->ReachabilityChanged(flags);
    });
  };
  watch->target_ = net::ReachabilityTarget::Create(std::move(host), report);
  // The state now is the first report: a probe reports changes only, and a launch that
  // waits for a connection must not wait for a change when the network is up already.
  report(watch->target_->Flags());
  return watch;
}

void ReachabilityWatch::ReachabilityChanged(unsigned flags) {
  if (!target_) return;  // a later report, or one that raced with the first
  if ((flags & net::kReachabilityReachable) != 0) {
    const auto settings = util::CurrentSettings();
    if (settings->startOnLaunch && settings->startIfConnected) queue::StartQueue();
    if (util::ReadSetting(util::kStartUploadsOnLaunchKey) &&
        util::ReadSetting(util::kStartUploadsIfConnectedKey)) {
      queue::StartUploadQueue();
    }
  }
  target_.reset();
}

DayBoundaries GetRelativeDayBoundaries() {
  DayCache& cache = Days();
  if (!cache.valid) {
    const values::TimeZone zone = values::DefaultTimeZone();
    const values::AbsoluteTime today = values::DayStart(values::Now(), zone);
    const values::AbsoluteTime tomorrow = values::AddDays(today, 1, zone);
    cache.boundaries = {today, tomorrow, values::AddDays(tomorrow, 1, zone)};
    cache.valid = true;
  }
  return cache.boundaries;
}

void InvalidateDayBoundaries() {
  util::ResetSessionState();
  Days().valid = false;
}

void RevealFileFromGrowlClick(const values::Value& context) {
  if (const std::string* path = context.AsString()) desktop::WorkspaceSlot::Get().RevealItem(*path);
}

void ShellTimers::Arm(runtime::RunLoop& loop) {
  Disarm();
  armed_ = true;
  TickedMark() = CurrentWorkMark();
  auto add = [&](TimerSchedule schedule, void (*routine)()) {
    auto timer =
        runtime::Timer::Create(schedule.first, schedule.interval, [routine](runtime::Timer&) { routine(); });
    loop.AddTimer(timer);
    timers_.push_back(std::move(timer));
  };
  queue::SmartFolderFlushTimer().Schedule(loop);
  SchedulerTimer().Schedule(loop);
  add(kAutosaveTimer, AutosaveTimer);
  ui::MainListRefreshTimer().Schedule(loop);
  queue::MetadataFlushTimer().Schedule(loop);
  loop_ = loop.shared_from_this();
  scheduleAlarm_.Arm(loop, [] { SchedulerTimer().Wake(); });
  schedulerWatch_ = loop.AddObserver(runtime::kActivityBeforeTimers | runtime::kActivityBeforeWaiting,
                                     [this](runtime::RunLoopActivity) {
                                       // Waking an awake timer leaves it as it is, but one
                                       // still waiting for its first tick is moved.
                                       const bool added = WorkAddedSinceTheTick();
                                       if (added) {
                                         SchedulerTimer().RunOnNextPass();
                                       } else if (SchedulerHasWork()) {
                                         SchedulerTimer().Wake();
                                       }
                                       scheduleAlarm_.Aim();
                                     });
}

void ShellTimers::Disarm() {
  if (armed_) {
    queue::SmartFolderFlushTimer().Stop();
    SchedulerTimer().Stop();
    ui::MainListRefreshTimer().Stop();
    queue::MetadataFlushTimer().Stop();
  }
  armed_ = false;
  scheduleAlarm_.Disarm();
  if (schedulerWatch_) {
    schedulerWatch_->Cancel();
    if (auto loop = loop_.lock()) loop->RemoveObserver(schedulerWatch_);
    schedulerWatch_.reset();
  }
  loop_.reset();
  for (auto& timer : timers_) timer->Invalidate();
  timers_.clear();
}

}  // namespace shell
