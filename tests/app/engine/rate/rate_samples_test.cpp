// The rate of a transfer from a window of its newest progress samples.
#include "app/engine/rate/rate_samples.h"

#include <gtest/gtest.h>

namespace {

TEST(RateSamplesTest, TooFewSamplesOrFallingBytesReadZero) {
  const std::int64_t totals[] = {100, 200};
  const double times[] = {1, 0};
  EXPECT_EQ(engine::EstimateTransferRate(totals, times, 1), 0.0f);
  const std::int64_t falling[] = {100, 200};
  const double forward[] = {2, 1};
  EXPECT_EQ(engine::EstimateTransferRate(falling, forward, 2), 0.0f);
}

// 100 KB/s for ten seconds, then 200 KB/s: a full window reads only the newest samples,
// so the rate it gives follows the transfer, as many samples after the change as it holds.
TEST(RateSamplesTest, AFullWindowFollowsTheNewestSamples) {
  struct Case {
    int capacity;
    int fasterSamples;  // taken at 200 KB/s after the slower ones
    float rate;
  };
  const Case cases[] = {
      {3, 2, 200.0f},   // the window still holds the last slow sample, which starts the fast line
      {3, 1, 150.0f},   // one slow step and one fast step: the line between
      {10, 9, 200.0f},  // as wide a window, as many fast samples
      {30, 9, 0},       // a window wider than the transfer: slow and fast mixed, below 200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    engine::RateSampleWindow window(c.capacity);
    std::int64_t total = 0;
    double time = 0;
    for (int i = 0; i <= 10; ++i, total += 102400, time += 1) window.Add(total, time);
    total -= 102400;
    time -= 1;
    for (int i = 0; i < c.fasterSamples; ++i) window.Add(total += 204800, time += 1);
    EXPECT_EQ(window.count(), std::min(c.capacity, 11 + c.fasterSamples));
    if (c.rate > 0) {
      EXPECT_NEAR(window.Rate(), c.rate, 0.5f);
    } else {
      EXPECT_GT(window.Rate(), 100.0f);
      EXPECT_LT(window.Rate(), 200.0f);
    }
  }
}

TEST(RateSamplesTest, ARestartKeepsOnlyTheNewestSamples) {
  engine::RateSampleWindow window;
  for (int i = 0; i < 5; ++i) window.Add(i * 1024LL, i);
  EXPECT_NEAR(window.Rate(), 1.0f, 0.001f);
  window.Restart(1);
  EXPECT_EQ(window.count(), 1);
  EXPECT_EQ(window.total(0), 4 * 1024LL);
  EXPECT_EQ(window.Rate(), 0.0f);
  window.Add(6 * 1024LL, 5);
  EXPECT_NEAR(window.Rate(), 2.0f, 0.001f);
  window.Restart();
  EXPECT_EQ(window.count(), 0);
}

}  // namespace
