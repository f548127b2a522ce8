/*
 * Implements in-process notifications and the per-thread deferred queue. Post collects the
 * matching observers under the mutex, then calls them outside it, rechecking each entry's active
 * flag, so callbacks may add or cancel observers. NotificationQueue gathers notifications on its
 * thread and signals a run-loop source, whose Deliver hands the batch to each item's centre.
 */
#include "platform/runtime/notifications/notification_center.h"

#include <algorithm>

namespace runtime {

NotificationCenter& NotificationCenter::Default() {
  // Kept in a shared_ptr because AddObserver uses weak_from_this, which needs the centre to be
  // owned by one.
  static const std::shared_ptr<NotificationCenter> center = Create();
  return *center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::Create() {
  return std::make_shared<NotificationCenter>();
}

Subscription NotificationCenter::AddObserver(std::string name, ObjectHandle object, Callback callback) {
  std::lock_guard lock(mutex_);
  auto entry =
      std::make_shared<Entry>(Entry{next_id_++, std::move(name), std::move(object), std::move(callback)});
  entries_.push_back(entry);
  std::weak_ptr<NotificationCenter> weak = weak_from_this();
  return Subscription([weak, entry] {
    auto center = weak.lock();
    if (!center) return;
    std::lock_guard lock(center->mutex_);
    entry->active = false;
    std::erase(center->entries_, entry);
  });
}

void NotificationCenter::Post(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (!e->name.empty() && e->name != notification.name) continue;
      // Compared with ObjectHandle's ==; an empty handle in the entry matches any object.
      if (e->object && !(e->object == notification.object)) continue;
      matching.push_back(e);
    }
  }
  for (auto& e : matching) {
    bool active;
    {
      std::lock_guard lock(mutex_);
      active = e->active;
    }
    // An observer removed by an earlier one in this delivery is not called.
    if (active) e->callback(notification);
  }
}

void NotificationCenter::Post(std::string name, ObjectHandle object, values::Value user_info) {
  Post(Notification{std::move(name), std::move(object), std::move(user_info)});
}

namespace {
// One queue per thread, made on first use and destroyed when the thread exits.
thread_local std::unique_ptr<NotificationQueue> tQueue;
}

NotificationQueue& NotificationQueue::Current() {
  if (!tQueue) tQueue = std::make_unique<NotificationQueue>();
  return *tQueue;
}

NotificationQueue::NotificationQueue() {
  // The source does not keep the queue alive: the queue dies with its thread, and its
  // destructor takes the source off the loop first.
  source_ = Source::Create([this] { Deliver(); });
  // Registers on the loop of the constructing thread, which Current() makes the queue's own
  // thread.
  RunLoop::Current()->AddSource(source_);
}

NotificationQueue::~NotificationQueue() {
  source_->Invalidate();
}

void NotificationQueue::EnqueueAsap(Notification notification, Coalesce coalesce,
                                    NotificationCenter* center) {
  if (!center) center = &NotificationCenter::Default();
  // Compared only with notifications still waiting: the earlier one keeps its user info and
  // centre, and the newer is dropped; once delivered, the same name queues again.
  if (coalesce == Coalesce::kByName) {
    for (auto& item : pending_) {
      if (item.notification.name == notification.name) return;
    }
  }
  pending_.push_back({std::move(notification), center});
  source_->Signal();
}

void NotificationQueue::Deliver() {
  std::vector<Item> items;
  // Emptying pending_ before posting means notifications enqueued by observers during delivery go
  // into a fresh batch with its own signal, not into the vector being walked.
  items.swap(pending_);
  for (auto& item : items) item.center->Post(item.notification);
}

}  // namespace runtime
