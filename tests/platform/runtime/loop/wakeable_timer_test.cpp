#include "platform/runtime/loop/wakeable_timer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/runtime/loop/clock.h"
#include "platform/runtime/loop/run_loop.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

class WakeableTimerTest : public ::testing::Test {
 protected:
  // Steps the fake clock in tenths of a second, running the loop's due timers each step.
  void PassFor(Nanoseconds span) {
    for (Nanoseconds done{}; done < span; done += 100ms) {
      clock_.Advance(100ms);
      loop_->RunFor(Nanoseconds(0));
    }
  }
  ScopedFakeClock clock_;
  std::shared_ptr<RunLoop> loop_ = RunLoop::Current();
  int runs_ = 0;
  int workLeft_ = 0;
  WakeableTimer timer_{1s, 1s, [this] {
                         ++runs_;
                         return --workLeft_ > 0;
                       }};
};

TEST_F(WakeableTimerTest, RunsWhileWorkIsLeftThenSleepsUntilWoken) {
  workLeft_ = 3;
  timer_.Schedule(*loop_);
  EXPECT_TRUE(timer_.IsAwake()) << "awake for what was noted before it was scheduled";
  PassFor(5s);
  EXPECT_EQ(runs_, 3);
  EXPECT_FALSE(timer_.IsAwake());

  workLeft_ = 1;
  timer_.Wake();
  EXPECT_TRUE(timer_.IsAwake());
  PassFor(900ms);
  EXPECT_EQ(runs_, 3) << "one interval after the wake, not at once";
  PassFor(200ms);
  EXPECT_EQ(runs_, 4);
  EXPECT_FALSE(timer_.IsAwake());
}

// A routine whose first change must not wait runs on the loop's next pass once woken, the
// clock standing still, then as often as its interval while work is left.
TEST_F(WakeableTimerTest, OneWokenForTheNextPassRunsThereThenKeepsItsInterval) {
  WakeableTimer timer(
      1s, 1s,
      [this] {
        ++runs_;
        return --workLeft_ > 0;
      },
      WakeableTimer::WakeDelay::kNextPass);
  timer.Schedule(*loop_);
  PassFor(1100ms);
  EXPECT_EQ(runs_, 1);
  EXPECT_FALSE(timer.IsAwake());

  workLeft_ = 2;
  timer.Wake();
  loop_->RunFor(Nanoseconds(0));
  EXPECT_EQ(runs_, 2) << "not on the next pass";
  EXPECT_TRUE(timer.IsAwake());
  PassFor(900ms);
  EXPECT_EQ(runs_, 2) << "again before its interval";
  PassFor(200ms);
  EXPECT_EQ(runs_, 3);
  EXPECT_FALSE(timer.IsAwake());
}

// Before its first pass a timer has looked at nothing: woken for the next pass, it runs
// there, however far off its first pass was; a gathering one keeps the time of its first
// pass, which takes in what came before it.
TEST_F(WakeableTimerTest, AWakeBeforeTheFirstPassBringsItForwardOnlyForTheNextPass) {
  struct Case {
    const char* name;
    WakeableTimer::WakeDelay delay;
    Nanoseconds before;  // from scheduling to the wake
    int runsAtOnce;      // runs on the pass after the wake, the clock standing still
  };
  const Case cases[] = {
      {"next pass, woken at once", WakeableTimer::WakeDelay::kNextPass, Nanoseconds(0), 1},
      {"next pass, woken half way", WakeableTimer::WakeDelay::kNextPass, 500ms, 1},
      {"one interval, woken at once", WakeableTimer::WakeDelay::kOneInterval, Nanoseconds(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    bool more = false;
    WakeableTimer timer(
        1s, 1s,
        [&] {
          ++runs;
          return more;
        },
        c.delay);
    timer.Schedule(*loop_);
    PassFor(c.before);
    ASSERT_EQ(runs, 0);
    timer.Wake();
    loop_->RunFor(Nanoseconds(0));
    EXPECT_EQ(runs, c.runsAtOnce);
    // Its first pass has not been put back either.
    PassFor(1s - c.before);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timer.IsAwake());
    // Once it ran, an awake timer keeps its time.
    more = true;
    timer.Wake();
    PassFor(c.delay == WakeableTimer::WakeDelay::kNextPass ? Nanoseconds(100ms) : Nanoseconds(1s));
    ASSERT_EQ(runs, 2);
    const int woken = runs;
    timer.Wake();
    loop_->RunFor(Nanoseconds(0));
    EXPECT_EQ(runs, woken) << "an awake timer was moved";
  }
}

TEST_F(WakeableTimerTest, AWakeWhileTheRoutineRunsKeepsItGoing) {
  int runs = 0;
  WakeableTimer* self = nullptr;
  WakeableTimer timer(1s, 1s, [&] {
    // The change noted during the pass came after the routine looked: it needs one more.
    if (++runs == 1) self->Wake();
    return false;
  });
  self = &timer;
  timer.Schedule(*loop_);
  PassFor(1100ms);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(timer.IsAwake());
  PassFor(1s);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(timer.IsAwake());
}

TEST_F(WakeableTimerTest, NothingWakesItBeforeItIsScheduledOrAfterItStops) {
  timer_.Wake();
  EXPECT_FALSE(timer_.IsAwake());
  timer_.Schedule(*loop_);
  timer_.Stop();
  timer_.Wake();
  EXPECT_FALSE(timer_.IsAwake());
  PassFor(3s);
  EXPECT_EQ(runs_, 0);
}

}  // namespace
}  // namespace runtime
