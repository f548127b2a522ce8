#pragma once
// Waiting in a test for what the run loop brings about: a reply read, a timer fired, a
// listing come in. The calling thread's loop turns in short slices and `done` is asked
// after each, so a wait ends as soon as its condition holds and a loaded machine only makes
// it slower; `limit` bounds it, so a lost event fails the test instead of hanging it. On
// the main thread, where the tests run, the calling thread's loop is the main loop.

#include <chrono>
#include <functional>

#include "platform/runtime/loop/run_loop.h"

namespace testsupport {

// True when `done` held within `limit`. `afterSlice` runs after each slice: window tests
// deliver the toolbox's pending events there, which turning the run loop alone leaves
// queued.
inline bool RunUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(20),
                     const std::function<void()>& afterSlice = {}) {
  const auto loop = runtime::RunLoop::Current();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    loop->RunFor(std::chrono::milliseconds(20), true);
    if (afterSlice) afterSlice();
  }
  return true;
}

}  // namespace testsupport
