#include "app/shell/running/shell_timers.h"

#include <utility>

#include "app/browser/favourites/favourites.h"
#include "app/engine/http/system_proxy_credentials.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/schedule/scheduler_tick.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/services/main_list_hooks.h"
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

}  // namespace

bool SchedulerTick() {
  bool started = queue::DownloadSchedulerTick();
  // A download that has just started is written to the queue file at once rather than at
  // the next autosave, up to two minutes later: a program killed during the transfer then
  // finds the download again at its next start, and resumes it from its partial package.
  // The writing happens on a worker, so a long queue does not hold up this tick. The
  // queue's scheduler does not ask for it itself: the storage is not among what it reaches.
  if (started && queue::gQueueChanged) queue::SaveQueueFileSoon();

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

void AutosaveTimer() {
  if (queue::gQueueChanged) queue::SaveQueueFileSoon();
  if (upload::gUploadQueueDirty) upload::SaveUploadQueue();
  const auto settings = util::CurrentSettings();
  util::WriteSetting(util::kFilesTransferredKey, settings->filesTransferred);
  util::WriteSetting(util::kBytesTransferredKey, settings->bytesTransferred);
}

bool RefreshListTimer() {
  // Headless runs have no list.
  ui::MainList* list = ui::GetMainList();
  return list != nullptr && list->RefreshChangedRows();
}

bool SmartFolderDateTimer() {
  queue::FlushSmartFolderChanges();
  return queue::PendingSmartFolderChanges() > 0;
}

bool FlushMetadataTimer() {
  queue::FlushMetadataChanges();
  return queue::PendingMetadataChanges() > 0;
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
  loop_ = loop.shared_from_this();
  auto add = [&](TimerSchedule schedule, void (*routine)()) {
    auto timer =
        runtime::Timer::Create(schedule.first, schedule.interval, [routine](runtime::Timer&) { routine(); });
    loop.AddTimer(timer);
    timers_.push_back(std::move(timer));
  };
  waking_.assign(3, nullptr);
  auto addWaking = [&](WakingRoutine which, TimerSchedule schedule, bool (*routine)()) {
    auto waking = std::make_shared<Waking>();
    waking->interval = schedule.interval;
    std::weak_ptr<Waking> weak = waking;
    waking->timer =
        runtime::Timer::Create(schedule.first, schedule.interval, [routine, weak](runtime::Timer& t) {
          auto self = weak.lock();
          if (!self) return;
          self->woken = false;
          if (!routine() && !self->woken) t.SetNextFireDate(runtime::kForever);
        });
    loop.AddTimer(waking->timer);
    timers_.push_back(waking->timer);
    waking_[static_cast<std::size_t>(which)] = std::move(waking);
  };
  addWaking(WakingRoutine::kSmartFolderDate, kSmartFolderDateTimer, SmartFolderDateTimer);
  add(kSchedulerTimer, [] { SchedulerTick(); });
  add(kAutosaveTimer, AutosaveTimer);
  addWaking(WakingRoutine::kRefreshList, kRefreshListTimer, RefreshListTimer);
  addWaking(WakingRoutine::kFlushMetadata, kFlushMetadataTimer, FlushMetadataTimer);

  auto waker = [this](WakingRoutine which) {
    return [weak = std::weak_ptr<Waking>(waking_[static_cast<std::size_t>(which)])] {
      if (auto waking = weak.lock()) WakeTimer(*waking);
    };
  };
  auto& queueHooks = queue::QueueHooksSlot::Get();
  queueHooks.smartFolderChangesWaiting = waker(WakingRoutine::kSmartFolderDate);
  queueHooks.metadataChangesWaiting = waker(WakingRoutine::kFlushMetadata);
  ui::MainListHooksSlot::Get().rowsWaiting = waker(WakingRoutine::kRefreshList);
}

void ShellTimers::Disarm() {
  if (loop_) {
    auto& queueHooks = queue::QueueHooksSlot::Get();
    queueHooks.smartFolderChangesWaiting = nullptr;
    queueHooks.metadataChangesWaiting = nullptr;
    ui::MainListHooksSlot::Get().rowsWaiting = nullptr;
  }
  for (auto& timer : timers_) timer->Invalidate();
  timers_.clear();
  waking_.clear();
  loop_.reset();
}

bool ShellTimers::IsAwake(WakingRoutine routine) const {
  const auto i = static_cast<std::size_t>(routine);
  return i < waking_.size() && waking_[i]->timer->IsValid() &&
         waking_[i]->timer->NextFireDate() != runtime::kForever;
}

void ShellTimers::Wake(WakingRoutine routine) {
  const auto i = static_cast<std::size_t>(routine);
  if (i < waking_.size()) WakeTimer(*waking_[i]);
}

void ShellTimers::WakeTimer(Waking& waking) {
  waking.woken = true;
  if (waking.timer->NextFireDate() == runtime::kForever) waking.timer->SetNextFireIn(waking.interval);
}

}  // namespace shell
