#pragma once
// The notice of changed settings: who applies a setting learns here which keys changed,
// and applies what concerns the keys it owns.
//
// A change is collected while a `SettingsChangeCollection` lives (the preferences
// window's OK): every write of a setting records its key when the
// value in force differs from the one before, whether it goes to the settings in memory
// (settings_store.h) or to the domain through a typed key (setting_keys.h). Announce()
// then hands the set to every listener, once, on the main thread. A change made elsewhere
// (a menu command, a script) goes out the same way through ChangeSettingsAndAnnounce, so
// whichever way a setting changes, its owner alone applies it. A write with no collection
// open records nothing: it is for what no owner follows (window positions, counters).
//
// Each owner of what a change applies has a `Follow...` function that adds its listener
// through a `SettingsFollower`; start-up calls every one of them before the program runs,
// and the listener stays for the process. The services report lists each follower, so an
// owner that start-up forgot shows there. Tests add and remove listeners of their own.

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace util {

// The stored names of the keys that changed.
using ChangedSettingKeys = std::set<std::string, std::less<>>;

using SettingsChangeListener = std::function<void(const ChangedSettingKeys&)>;

// Any thread; a listener is called on the thread that announces, in the order they were
// added. The number identifies this one for StopListeningToSettingsChanges.
int ListenToSettingsChanges(SettingsChangeListener listener);
void StopListeningToSettingsChanges(int listener);

// Whether any of an owner's keys is among the changed ones: how every listener matches
// the keys it owns.
bool AnyChanged(const ChangedSettingKeys& changed, std::span<const std::string_view> keys);

// One owner's listener, kept by its number. Main thread.
class SettingsFollower {
 public:
  // `name` is the owner's Follow... function, as the services report shows it.
  constexpr explicit SettingsFollower(const char* name) : name_(name) {}
  SettingsFollower(const SettingsFollower&) = delete;
  SettingsFollower& operator=(const SettingsFollower&) = delete;

  // Adds the listener, unless one already follows: an owner follows once whoever asks.
  void Follow(SettingsChangeListener listener);
  bool IsFollowing() const { return listener_ != 0; }
  const char* name() const { return name_; }

 private:
  const char* name_;
  int listener_ = 0;
};

// Lists a follower among the program's seams (platform/runtime/seams/seam_list.h): start-up
// makes it follow, with or without a display.
void ListSettingsFollower(const SettingsFollower& follower);

// Any thread: the key of a setting whose value in force changed. Nothing when no
// collection is open.
void RecordChangedSetting(std::string_view key);

// Main thread: runs `change` (writes of settings) in a collection of its own and announces
// what it changed.
void ChangeSettingsAndAnnounce(const std::function<void()>& change);

// Collects the keys changed from its making to Announce(). Collections do not nest: an
// inner one collects alone until it goes, and the outer one goes on after it.
class SettingsChangeCollection {
 public:
  SettingsChangeCollection();
  ~SettingsChangeCollection();
  SettingsChangeCollection(const SettingsChangeCollection&) = delete;
  SettingsChangeCollection& operator=(const SettingsChangeCollection&) = delete;

  // Main thread: hands the keys collected so far to every listener, even when none changed
  // (a listener may keep limits of its own that the notice is the moment to enforce), and
  // starts a new set.
  void Announce();

 private:
  ChangedSettingKeys keys_;
  SettingsChangeCollection* outer_;
  friend void RecordChangedSetting(std::string_view key);
};

}  // namespace util
