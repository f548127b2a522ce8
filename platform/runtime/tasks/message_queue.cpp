/*
 * Keeps every queue in one process-wide registry that maps ids to shared states. Each call finds
 * the state under the registry lock, lets that lock go, then works under the state's own lock.
 * Deleting a queue takes its id out of the registry first, so later lookups fail, then marks the
 * state deleted and wakes its waiters. Waiters still hold a shared_ptr to that state, so they can
 * read the mark.
 */
#include "platform/runtime/tasks/message_queue.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/runtime/tasks/queue_waiters.h"

namespace runtime {

namespace {

struct QueueState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Message> messages;
  bool deleted = false;
  // Counts threads inside WaitOnQueue, for CountQueueWaiters.
  std::size_t waiters = 0;
};

struct Registry {
  std::mutex mutex;
  // Starts at 1 because 0 names no queue, and only ever grows, so an id is never handed out twice.
  QueueId next_id = 1;
  std::unordered_map<QueueId, std::shared_ptr<QueueState>> queues;
};

Registry& Queues() {
  static Registry registry;
  return registry;
}

// Returns a shared_ptr copy, so the state stays alive after DeleteQueue erases it from the
// registry.
std::shared_ptr<QueueState> Find(QueueId id) {
  Registry& r = Queues();
  std::lock_guard lock(r.mutex);
  auto it = r.queues.find(id);
  return it == r.queues.end() ? nullptr : it->second;
}

}  // namespace

Status CreateQueue(QueueId& out) {
  Registry& r = Queues();
  std::lock_guard lock(r.mutex);
  out = r.next_id++;
  r.queues.emplace(out, std::make_shared<QueueState>());
  return kNoErr;
}

Status DeleteQueue(QueueId queue) {
  std::shared_ptr<QueueState> state;
  {
    Registry& r = Queues();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(queue);
    if (it == r.queues.end()) return kInvalidIdErr;
    // Moved out before the erase, so waiters holding the state can still be marked and woken
    // below.
    state = std::move(it->second);
    r.queues.erase(it);
  }
  {
    std::lock_guard lock(state->mutex);
    state->deleted = true;
    state->messages.clear();
  }
  state->cv.notify_all();
  return kNoErr;
}

Status NotifyQueue(QueueId queue, Word p1, Word p2, Word p3) {
  std::shared_ptr<QueueState> state = Find(queue);
  if (!state) return kInvalidIdErr;
  {
    std::lock_guard lock(state->mutex);
    // A notifier that found the state before it was erased fails here instead of queueing into a
    // dead queue.
    if (state->deleted) return kInvalidIdErr;
    state->messages.push_back({p1, p2, p3});
  }
  state->cv.notify_one();
  return kNoErr;
}

Status WaitOnQueue(QueueId queue, Message& out) {
  return WaitOnQueue(queue, out, kForever);
}

Status WaitOnQueue(QueueId queue, Message& out, Nanoseconds timeout) {
  std::shared_ptr<QueueState> state = Find(queue);
  if (!state) return kInvalidIdErr;
  const Nanoseconds deadline = timeout == kForever ? kForever : DeadlineAfter(timeout);
  std::unique_lock lock(state->mutex);
  ++state->waiters;
  const bool ready =
      WaitUntilUpTime(lock, state->cv, deadline, [&] { return state->deleted || !state->messages.empty(); });
  --state->waiters;
  // Checked before `ready`, so deletion answers kQueueDeletedErr even when the wait also ran out.
  if (state->deleted) return kQueueDeletedErr;
  if (!ready) return kTimeoutErr;
  out = state->messages.front();
  state->messages.pop_front();
  return kNoErr;
}

std::size_t CountQueueWaiters(QueueId queue) {
  std::shared_ptr<QueueState> state = Find(queue);
  if (!state) return 0;
  std::lock_guard lock(state->mutex);
  // A queue with messages still in it reports 0, because its waiters have not yet caught up.
  return state->messages.empty() ? state->waiters : 0;
}

MessageQueue::MessageQueue() {
  CreateQueue(id_);
}

MessageQueue::~MessageQueue() {
  Delete();
}

MessageQueue& MessageQueue::operator=(MessageQueue&& other) noexcept {
  if (this != &other) {
    // The queue this object already owns is deleted before it takes over the other's id.
    Delete();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void MessageQueue::Delete() {
  // An id of 0, after a move or an earlier Delete, means there is nothing to delete.
  if (id_ != 0) DeleteQueue(id_);
  id_ = 0;
}

}  // namespace runtime
