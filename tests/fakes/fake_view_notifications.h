/*
 * Records each batch id posted to the views, in order, and installs itself in the view
 * notifications slot for the life of a ScopedFakeViewNotifications, which hands back whatever the
 * slot held before when it goes.
 */
#pragma once
// Records the notifications posted to the views.

#include <string>
#include <vector>

#include "app/util/services/view_notifications.h"

namespace fakes {

class FakeViewNotifications : public util::ViewNotifications {
 public:
  std::vector<std::string> batch_action_changes;
  void PostBatchActionChange(const std::string& batch_id) override {
    batch_action_changes.push_back(batch_id);
  }
};

class ScopedFakeViewNotifications {
 public:
  ScopedFakeViewNotifications() {
    auto fake = std::make_unique<FakeViewNotifications>();
    // The pointer is taken before the move: once Set owns the fake, the local unique_ptr is empty,
    // and the slot keeps the fake alive until the destructor.
    fake_ = fake.get();
    previous_ = util::ViewNotificationsSlot::Set(std::move(fake));
  }
  ~ScopedFakeViewNotifications() { util::ViewNotificationsSlot::Set(std::move(previous_)); }
  FakeViewNotifications* operator->() { return fake_; }

 private:
  FakeViewNotifications* fake_;
  std::unique_ptr<util::ViewNotifications> previous_;
};

}  // namespace fakes
