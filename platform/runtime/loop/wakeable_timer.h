#pragma once
// A periodic routine that sleeps while it has nothing to do. Its timer fires every interval
// while the routine reports work left; after a pass that left none it is armed for never,
// and the code that notes the next change wakes it, so an idle program is not woken for
// it. A woken routine runs one interval after the change that woke it (a routine that
// gathers changes, such as a refresh, takes in all that came meanwhile), or on the loop's
// next pass when it is made so (a routine whose first change must not wait, such as the
// queue's scheduler, which a download handed to an idle program would otherwise wait a
// whole interval for); then it runs as often as a plain periodic timer while changes keep
// coming. One woken for the next pass counts as asleep until its first pass, which a wake
// brings forward. A wake that comes while the routine runs keeps it going whatever that
// pass reported: the change came after the routine looked.
//
// The owner of the work holds the timer and wakes it; start-up only schedules it on the
// main run loop and stops it at shut-down. Before it is scheduled, and after it is
// stopped, a wake does nothing: nothing runs the routine then.
//
// Main thread only (the thread of the loop it is scheduled on).

#include <functional>
#include <memory>

#include "platform/runtime/loop/run_loop.h"

namespace runtime {

class WakeableTimer {
 public:
  // When a sleeping timer runs once woken.
  enum class WakeDelay { kOneInterval, kNextPass };

  // `routine` answers true while work is left for the next pass.
  WakeableTimer(Nanoseconds first, Nanoseconds interval, std::function<bool()> routine,
                WakeDelay wakeDelay = WakeDelay::kOneInterval);
  ~WakeableTimer() { Stop(); }
  WakeableTimer(const WakeableTimer&) = delete;
  WakeableTimer& operator=(const WakeableTimer&) = delete;

  // Adds the timer to `loop`, awake: its first pass comes `first` from now, for what was
  // noted before. A timer already scheduled is stopped first.
  void Schedule(RunLoop& loop);
  // Arms a sleeping timer for one interval from now, or for the loop's next pass (see
  // WakeDelay); an awake one keeps its time. Woken for the next pass, one that has not run
  // since it was scheduled counts as sleeping.
  void Wake();
  // Runs the routine on the loop's next pass whatever the timer was doing: asleep, waiting
  // for its first pass or for its next interval (which resumes from that pass). For work
  // that must not wait for a pass already planned; a routine that runs when it comes is
  // kept going as a wake keeps it.
  void RunOnNextPass();
  // Takes the timer off its loop.
  void Stop();
  // Whether it is scheduled and armed; false while it sleeps for want of work.
  bool IsAwake() const;

 private:
  struct State {
    std::function<bool()> routine;
    std::shared_ptr<Timer> timer;
    bool woken = false;  // woken while its routine ran
    bool ran = false;    // its routine ran since it was scheduled
  };
  Nanoseconds first_;
  Nanoseconds interval_;
  WakeDelay wakeDelay_;
  // Shared with the timer's callback, which may outlive a pass of this object's owner.
  std::shared_ptr<State> state_;
};

}  // namespace runtime
