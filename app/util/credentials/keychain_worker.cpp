#include "app/util/credentials/keychain_worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runtime/loop/main_thread.h"

namespace util {
namespace {

std::atomic<bool> gOffMainThread{false};

struct Jobs {
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable idle;  // the queue is empty and no job runs
  std::deque<std::function<void()>> queue;
  bool busy = false;  // a job taken off the queue has not returned yet
  bool started = false;
};

// Never destroyed: the thread may still be inside a job, waiting on the keyring, while the
// process ends.
Jobs& TheJobs() {
  static Jobs* jobs = new Jobs;
  return *jobs;
}

void Work(Jobs& jobs) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(jobs.mutex);
      jobs.ready.wait(lock, [&] { return !jobs.queue.empty(); });
      job = std::move(jobs.queue.front());
      jobs.queue.pop_front();
      jobs.busy = true;
    }
    job();
    // What the job held goes before a waiter hears that it is done.
    job = nullptr;
    std::lock_guard lock(jobs.mutex);
    jobs.busy = false;
    if (jobs.queue.empty()) jobs.idle.notify_all();
  }
}

}  // namespace

void KeepKeychainOffMainThread(bool on) {
  gOffMainThread = on;
}

bool MustNotWaitOnKeychain() {
  return gOffMainThread.load() && runtime::IsMainThread();
}

void RunKeychainJob(std::function<void()> job) {
  Jobs& jobs = TheJobs();
  std::lock_guard lock(jobs.mutex);
  jobs.queue.push_back(std::move(job));
  if (!jobs.started) {
    jobs.started = true;
    std::thread(Work, std::ref(jobs)).detach();
  }
  jobs.ready.notify_one();
}

bool AwaitKeychainJobs(std::chrono::nanoseconds limit) {
  Jobs& jobs = TheJobs();
  std::unique_lock lock(jobs.mutex);
  return jobs.idle.wait_for(lock, limit, [&] { return jobs.queue.empty() && !jobs.busy; });
}

}  // namespace util
