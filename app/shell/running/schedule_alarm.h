#pragma once
// The scheduler's alarm for what waits for a moment of the wall clock: a download
// scheduled to start at a time, and the queue schedule's start and stop. Rather than the
// scheduler ticking every two seconds to see whether the moment has come, one one-shot
// timer is aimed at the earliest such moment and wakes the scheduler then.
//
// Run-loop timers count on the up-time clock, which stands still while the machine sleeps
// and does not follow the wall clock when it is set; the alarm therefore derives its delay
// from the wall clock again whenever the moment may have moved: before every wait of the
// loop (a download was scheduled, a schedule set), and when the date notifier says the
// clock was set or the machine woke (queue::kClockHasMovedNotification). A time zone
// change moves no moment: they are absolute times.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/notifications/notification_center.h"
#include "platform/values/dates/clock.h"

namespace shell {

// The earliest moment at which the scheduler has scheduled work, seen at `now`: the first
// scheduled download's start, or the queue schedule's next start or stop still within its
// firing window. Nothing when nothing waits.
std::optional<values::AbsoluteTime> NextScheduledMoment(values::AbsoluteTime now);
// Whether such a moment has come.
bool ScheduledWorkDue(values::AbsoluteTime now);

class ScheduleAlarm {
 public:
  ScheduleAlarm() = default;
  ScheduleAlarm(const ScheduleAlarm&) = delete;
  ScheduleAlarm& operator=(const ScheduleAlarm&) = delete;
  // Keeps a timer on `loop` that calls `due` when the next scheduled moment comes.
  void Arm(runtime::RunLoop& loop, std::function<void()> due);
  void Disarm();
  ~ScheduleAlarm() { Disarm(); }
  // Aims the timer at the next moment; cheap when nothing moved.
  void Aim(bool clockMoved = false);
  // The timer's fire date on the up-time clock; kForever when nothing waits (tests).
  runtime::Nanoseconds FireDate() const;

 private:
  std::shared_ptr<runtime::Timer> timer_;
  runtime::Subscription clockMoved_;
  std::optional<values::AbsoluteTime> aimedAt_;
};

}  // namespace shell
