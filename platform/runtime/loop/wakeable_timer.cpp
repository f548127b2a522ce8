#include "platform/runtime/loop/wakeable_timer.h"

#include <utility>

namespace runtime {

WakeableTimer::WakeableTimer(Nanoseconds first, Nanoseconds interval, std::function<bool()> routine,
                             WakeDelay wakeDelay)
    : first_(first), interval_(interval), wakeDelay_(wakeDelay), state_(std::make_shared<State>()) {
  state_->routine = std::move(routine);
}

void WakeableTimer::Schedule(RunLoop& loop) {
  Stop();
  std::weak_ptr<State> weak = state_;
  state_->timer = Timer::Create(first_, interval_, [weak](Timer& t) {
    auto state = weak.lock();
    if (!state) return;
    state->woken = false;
    state->ran = true;
    if (!state->routine() && !state->woken) t.SetNextFireDate(kForever);
  });
  loop.AddTimer(state_->timer);
}

void WakeableTimer::Wake() {
  const auto& timer = state_->timer;
  if (!timer || !timer->IsValid()) return;
  state_->woken = true;
  const bool nextPass = wakeDelay_ == WakeDelay::kNextPass;
  // A routine whose change must not wait has not looked at anything before its first pass:
  // the change waits no longer for it than had it been asleep (the scheduler's first tick
  // comes a second after start-up, the very time in which a hand-off that starts the
  // program arrives). A gathering routine's first pass takes in what came before it, at
  // the time its owner chose. Due now, it fires in the loop's next timer step; its
  // interval resumes from then.
  if (timer->NextFireDate() == kForever || (nextPass && !state_->ran))
    timer->SetNextFireIn(nextPass ? Nanoseconds(0) : interval_);
}

void WakeableTimer::RunOnNextPass() {
  const auto& timer = state_->timer;
  if (!timer || !timer->IsValid()) return;
  state_->woken = true;
  timer->SetNextFireIn(Nanoseconds(0));
}

void WakeableTimer::Stop() {
  if (state_->timer) state_->timer->Invalidate();
  state_->timer.reset();
  state_->woken = false;
  state_->ran = false;
}

bool WakeableTimer::IsAwake() const {
  const auto& timer = state_->timer;
  return timer && timer->IsValid() && timer->NextFireDate() != kForever;
}

}  // namespace runtime
