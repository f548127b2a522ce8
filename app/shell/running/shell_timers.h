#pragma once
// The routines that keep the running program moving, all on the main thread: the periodic
// timers (queue scheduler, autosave, list refresh, smart-folder refresh, metadata flush),
// the one-shot timers of the launch, the proxy-settings and network-reachability
// callbacks, and the run-loop observer that ends the per-pass caches.
//
// The scheduler timer runs the queue's tick (queue::DownloadSchedulerTick, which keeps a
// start on the disk itself), then does what the queue does not reach: starts the next
// upload while fewer run than the limit, and refreshes the mini window, the tray and the
// commands' state.
//
// Per-pass state: before each pass of the main run loop handles its sources, the
// observer forgets the session identifier, the download-folder mark and the cached day
// boundaries, so that one user action or one Apple event sees one set of them even when
// midnight passes while it is handled.
//
// The list refresh, the smart-folder refresh and the metadata flush have work only after a
// change: their owners (the main list, the smart folders, the metadata writer) hold each
// one's timer and wake it at the first change (runtime::WakeableTimer). Arm schedules them
// among the others.
//
// The scheduler sleeps the same way while it has nothing to tick for: nothing queued in a
// running queue, no scheduled download or queue schedule whose moment has come, no
// download or upload running and none waiting to start. A scheduled moment wakes it by an
// alarm aimed at that moment (schedule_alarm.h). Its work is made in too many places (a script, a click, a
// finished download, a load) for each to wake it, so the main run loop's observer looks before every pass and
// before every wait, and wakes it when work has come; woken, it ticks on that pass rather than an interval
// later, so a download handed to an idle program starts at once. Its first tick, a second after start-up, is
// no reason to wait either: a hand-off that starts the program arrives within that second, and is ticked for
// on the pass that takes it. The tick itself keeps going while work is left, and one tick more after the last
// of it (the mini window and the tray then show it ended); work added while it waits out that interval (a
// hand-off just after a download ended) is ticked for on the next pass too, never an interval later. An idle
// program wakes for the autosave alone.
//
// The timers read the queue tables without taking gQueueItemsLock: the tables change on
// the main thread only, and these routines run there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/running/schedule_alarm.h"
#include "platform/net/reachability/reachability.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/loop/wakeable_timer.h"
#include "platform/values/dates/clock.h"
#include "platform/values/value.h"

namespace shell {

using namespace std::chrono_literals;

// First delay and interval of each periodic timer.
struct TimerSchedule {
  runtime::Nanoseconds first;
  runtime::Nanoseconds interval;
};
inline constexpr TimerSchedule kSchedulerTimer{1s, 2s};
inline constexpr TimerSchedule kAutosaveTimer{100s, 120s};
// The launch events are taken in an event loop this long.
inline constexpr runtime::Nanoseconds kLaunchEventDrain = 100ms;
inline constexpr runtime::Nanoseconds kReconnectFavouritesDelay = 5s;

// One scheduler tick; true when it started (or tried to start) a download or an upload.
bool SchedulerTick();
// Whether a scheduler tick has anything to do now (see above).
bool SchedulerHasWork();
// The scheduler's timer, scheduled by ShellTimers::Arm.
runtime::WakeableTimer& SchedulerTimer();
// Saves the queue and the uploads when they changed, and stores the transfer statistics.
void AutosaveTimer();
// Ends the short event loop in which start-up takes the launch events.
void QuitAppEventLoopTimer();
void ReconnectFavouritesTimer();

// The proxy credentials follow the system's proxy settings.
void ProxySettingsChanged();

// The network watch of a launch that waits for a connection: acts on its first report
// only (starting the queues the settings ask for when the host is reachable) and ends.
class ReachabilityWatch : public std::enable_shared_from_this<ReachabilityWatch> {
 public:
  // The host whose reachability tells whether the internet is.
  static constexpr const char* kProbeHost = "www.debian.org";
  // Watches `host`; the current state is the first report, handled on the main run loop.
  static std::shared_ptr<ReachabilityWatch> Start(std::string host = kProbeHost);
  bool IsActive() const { return target_ != nullptr; }
  // Ends the watch without acting.
  void Stop() { target_.reset(); }
  // The report (main thread).
  void ReachabilityChanged(unsigned flags);

 private:
  std::shared_ptr<net::ReachabilityTarget> target_;
};

// Today's, tomorrow's and the day after's starts (00:00 in the default time zone), cached
// until the next pass of the main run loop.
struct DayBoundaries {
  values::AbsoluteTime today = 0;
  values::AbsoluteTime tomorrow = 0;
  values::AbsoluteTime dayAfter = 0;
};
DayBoundaries GetRelativeDayBoundaries();
// The observer's callout: forgets the per-pass state (see above).
void InvalidateDayBoundaries();

// A desktop notice was clicked: a path as its context is revealed in the file manager.
void RevealFileFromGrowlClick(const values::Value& context);
// No help viewer: nothing to register.
inline std::int32_t RegisterHelpBook() {
  return 0;
}

// The periodic timers on a run loop, in their order; held until Disarm (shut-down). The
// owners' waking timers are scheduled among them, each awake, for what start-up noted
// before; Disarm stops them too, so that nothing wakes them any more.
class ShellTimers {
 public:
  void Arm(runtime::RunLoop& loop);
  void Disarm();
  ~ShellTimers() { Disarm(); }

 private:
  bool armed_ = false;
  std::vector<std::shared_ptr<runtime::Timer>> timers_;
  std::weak_ptr<runtime::RunLoop> loop_;
  std::shared_ptr<runtime::Observer> schedulerWatch_;
  ScheduleAlarm scheduleAlarm_;
};

}  // namespace shell
