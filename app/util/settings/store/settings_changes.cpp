/*
 * Keeps one process-wide pointer to the innermost open SettingsChangeCollection and a list of
 * numbered listeners, each guarded by its own mutex. Making a collection sets it over the one
 * before it. RecordChangedSetting adds keys only to the innermost one, and the destructor puts the
 * outer pointer back, so collections must end in the reverse order of their making. Announce swaps
 * out the collected keys and copies the listeners before calling any of them, so no lock is held
 * while a listener runs.
 */
#include "app/util/settings/store/settings_changes.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/runtime/seams/seam_list.h"

namespace util {

namespace {

// Guards the open collection's set: a task may write a typed key while OK collects.
std::mutex gCollectionLock;
// The innermost open collection; the ones it hides are chained through their outer_ members.
SettingsChangeCollection* gOpenCollection = nullptr;

struct Listener {
  int id;
  SettingsChangeListener call;
};
// An owner may start on another thread than the one that announces.
std::mutex gListenersLock;
std::vector<Listener>& Listeners() {
  static std::vector<Listener> listeners;
  return listeners;
}
// Starts at 1 so that 0 stays free to mean "not following" in SettingsFollower.
int gNextListener = 1;

}  // namespace

int ListenToSettingsChanges(SettingsChangeListener listener) {
  const std::lock_guard<std::mutex> hold(gListenersLock);
  const int id = gNextListener++;
  Listeners().push_back({id, std::move(listener)});
  return id;
}

void StopListeningToSettingsChanges(int listener) {
  const std::lock_guard<std::mutex> hold(gListenersLock);
  std::erase_if(Listeners(), [listener](const Listener& l) { return l.id == listener; });
}

bool AnyChanged(const ChangedSettingKeys& changed, std::span<const std::string_view> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return changed.contains(key); });
}

void SettingsFollower::Follow(SettingsChangeListener listener) {
  if (IsFollowing()) return;
  listener_ = ListenToSettingsChanges(std::move(listener));
}

void ListSettingsFollower(const SettingsFollower& follower) {
  // The lambda keeps a reference to the follower, so the follower must outlive the seam list. Its
  // state is read each time the seam is asked, not when it is listed.
  runtime::Seams().push_back({follower.name(), runtime::AtStartUp(), [&follower] {
                                return follower.IsFollowing() ? runtime::SeamState::kInstalled
                                                              : runtime::SeamState::kDefault;
                              }});
}

void RecordChangedSetting(std::string_view key) {
  const std::lock_guard<std::mutex> hold(gCollectionLock);
  // The keys form a set, so a key written twice while a collection is open is recorded once.
  if (gOpenCollection != nullptr) gOpenCollection->keys_.emplace(key);
}

SettingsChangeCollection::SettingsChangeCollection() {
  const std::lock_guard<std::mutex> hold(gCollectionLock);
  outer_ = gOpenCollection;
  gOpenCollection = this;
}

SettingsChangeCollection::~SettingsChangeCollection() {
  const std::lock_guard<std::mutex> hold(gCollectionLock);
  gOpenCollection = outer_;
}

void SettingsChangeCollection::Announce() {
  ChangedSettingKeys keys;
  {
    const std::lock_guard<std::mutex> hold(gCollectionLock);
    keys.swap(keys_);
  }
  // A copy: a listener may add or remove listeners while it runs.
  std::vector<Listener> listeners;
  {
    const std::lock_guard<std::mutex> hold(gListenersLock);
    listeners = Listeners();
  }
  for (const Listener& l : listeners) l.call(keys);
}

void ChangeSettingsAndAnnounce(const std::function<void()>& change) {
  SettingsChangeCollection changes;
  change();
  changes.Announce();
}

}  // namespace util
