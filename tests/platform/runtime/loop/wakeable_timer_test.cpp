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
