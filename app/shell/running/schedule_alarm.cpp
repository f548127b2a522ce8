/*
 * Keeps one one-shot run-loop timer aimed at the earliest wall-clock moment at which scheduled
 * work waits: the earlier of the first scheduled item's time and the queue schedule's next moment.
 * Arm creates the timer parked at kForever, adds it to the loop, listens for the clock-moved
 * notification and aims the timer. Aim turns the wall-clock distance into a delay on the timer,
 * capped at one day. When the timer fires, it either calls `due` or aims again. aimedAt_ remembers
 * the moment aimed at, so a repeated Aim with nothing moved leaves the timer alone.
 */
#include "app/shell/running/schedule_alarm.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/queue/operations/scheduled_items.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/queue/smartfolders/date_notifier.h"

namespace shell {

namespace {
// A moment further off is reached in steps of this many seconds (a wait in nanoseconds
// cannot reach centuries).
constexpr double kLongestWait = 86400;
}  // namespace

std::optional<values::AbsoluteTime> NextScheduledMoment(values::AbsoluteTime now) {
  std::optional<values::AbsoluteTime> next = queue::NextScheduledItemTime();
  // The schedule's moment replaces the item's only when it is strictly earlier, or when there is
  // no item.
  if (const auto schedule = queue::NextQueueScheduleMoment(now); schedule && (!next || *schedule < *next))
    next = schedule;
  return next;
}

bool ScheduledWorkDue(values::AbsoluteTime now) {
  const auto next = NextScheduledMoment(now);
  return next && *next <= now;
}

void ScheduleAlarm::Arm(runtime::RunLoop& loop, std::function<void()> due) {
  Disarm();
  timer_ = runtime::Timer::CreateAt(runtime::kForever, runtime::Nanoseconds(0),
                                    [this, due = std::move(due)](runtime::Timer&) {
                                      // Come early (a far moment is reached in steps, or
                                      // the clock went back unseen), it waits for the rest.
                                      aimedAt_.reset();
                                      // Whether the work is due is checked again on the wall
                                      // clock, because the timer counts on a different clock.
                                      if (ScheduledWorkDue(values::Now())) {
                                        due();
                                      } else {
                                        Aim();
                                      }
                                    });
  loop.AddTimer(timer_);
  clockMoved_ = queue::TRDateNotifier::sharedNotificationCenter().AddObserver(
      queue::kClockHasMovedNotification, {}, [this](const runtime::Notification&) { Aim(true); });
  Aim(true);
}

void ScheduleAlarm::Disarm() {
  clockMoved_.Cancel();
  if (timer_) timer_->Invalidate();
  timer_.reset();
  aimedAt_.reset();
}

void ScheduleAlarm::Aim(bool clockMoved) {
  if (!timer_) return;
  const values::AbsoluteTime now = values::Now();
  const std::optional<values::AbsoluteTime> next = NextScheduledMoment(now);
  if (next == aimedAt_ && !clockMoved) return;
  aimedAt_ = next;
  if (!next) {
    timer_->SetNextFireDate(runtime::kForever);
    return;
  }
  // A moment 200000 s away waits 86400 s and is then aimed at again; a moment already past gives a
  // wait of 0, so the timer fires at once.
  const std::chrono::duration<double> wait(std::clamp(*next - now, 0.0, kLongestWait));
  timer_->SetNextFireIn(std::chrono::duration_cast<runtime::Nanoseconds>(wait));
}

runtime::Nanoseconds ScheduleAlarm::FireDate() const {
  return timer_ ? timer_->NextFireDate() : runtime::kForever;
}

}  // namespace shell
