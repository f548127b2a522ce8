/*
 * Provides the process-wide monotonic time and the waiting helpers, with a clock that can be
 * replaced. gClock points at the system clock unless a ScopedFakeClock swaps in its FakeClock.
 * Every change of fake time, and every swap, calls the registered listeners. DeadlineAfter
 * saturates at kForever. DelayUntil sleeps on the system clock directly but polls a fake clock
 * every millisecond.
 */
#include "platform/runtime/loop/clock.h"

#include <time.h>

#include <cerrno>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace runtime {

namespace {

class SystemClock final : public Clock {
 public:
  Nanoseconds UpTime() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Combines seconds and nanoseconds into one count: 2 s plus 5 ns gives 2000000005.
    return Nanoseconds(std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec);
  }
  bool IsSystemClock() const override { return true; }
};

const SystemClock kSystemClock;
std::atomic<const Clock*> gClock{&kSystemClock};

struct Listeners {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> entries;
};

// Never destroyed: a worker thread that is still ending while the process exits drops its
// run loop, and with it its listener, after static destructors have run.
Listeners& ClockListeners() {
  static Listeners* const listeners = new Listeners;
  return *listeners;
}

void NotifyClockMoved() {
  // Listeners are copied out and called after unlocking, so a listener may add or remove
  // listeners. The shared_ptr keeps a removed one alive until its call ends.
  std::vector<std::shared_ptr<std::function<void()>>> copy;
  {
    Listeners& l = ClockListeners();
    std::lock_guard lock(l.mutex);
    for (auto& [id, f] : l.entries) copy.push_back(f);
  }
  for (auto& f : copy) (*f)();
}

}  // namespace

const Clock& CurrentClock() {
  return *gClock.load(std::memory_order_acquire);
}
Nanoseconds UpTime() {
  return CurrentClock().UpTime();
}
double UpTimeSeconds() {
  return std::chrono::duration<double>(UpTime()).count();
}

Nanoseconds DeadlineAfter(Nanoseconds delay) {
  const Nanoseconds now = UpTime();
  // Comparing against kForever - now avoids overflow in now + delay; any delay that would reach
  // kForever saturates to it.
  if (delay >= kForever - now) return kForever;
  return now + delay;
}

void FakeClock::Advance(Nanoseconds by) {
  now_.fetch_add(by.count());
  NotifyClockMoved();
}

void FakeClock::Set(Nanoseconds to) {
  now_.store(to.count());
  NotifyClockMoved();
}

// Saves the clock in use so that nested scopes restore it in reverse order.
ScopedFakeClock::ScopedFakeClock(Nanoseconds start) : clock_(start), previous_(gClock.exchange(&clock_)) {
  NotifyClockMoved();
}

ScopedFakeClock::~ScopedFakeClock() {
  gClock.store(previous_);
  NotifyClockMoved();
}

void DelayUntil(Nanoseconds deadline) {
  const Clock& clock = CurrentClock();
  if (clock.IsSystemClock()) {
    // kForever is replaced by 2^62 ns, roughly 146 years, so the timespec holds a finite deadline.
    if (deadline == kForever) deadline = Nanoseconds(std::int64_t{1} << 62);
    timespec ts{static_cast<time_t>(deadline.count() / 1'000'000'000),
                static_cast<long>(deadline.count() % 1'000'000'000)};
    // clock_nanosleep returns the error number rather than setting errno. Because the deadline is
    // absolute, restarting after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    return;
  }
  while (CurrentClock().UpTime() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DelayFor(Nanoseconds delay) {
  DelayUntil(DeadlineAfter(delay));
}

Nanoseconds DurationToNanoseconds(std::int32_t duration) {
  // Non-negative durations are milliseconds and negative ones microseconds: 250 is 250 ms and -250
  // is 250 µs.
  if (duration >= 0) return std::chrono::milliseconds(duration);
  return std::chrono::microseconds(-static_cast<std::int64_t>(duration));
}

namespace internal {

std::uint64_t AddClockListener(std::function<void()> listener) {
  Listeners& l = ClockListeners();
  std::lock_guard lock(l.mutex);
  // Ids start at 1 and are never reused, so removing an old id cannot remove a later listener.
  const std::uint64_t id = l.next_id++;
  l.entries.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
  return id;
}

void RemoveClockListener(std::uint64_t id) {
  Listeners& l = ClockListeners();
  std::lock_guard lock(l.mutex);
  // Erasing an unknown id does nothing.
  l.entries.erase(id);
}

}  // namespace internal

}  // namespace runtime
