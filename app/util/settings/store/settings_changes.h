#pragma once
// The notice of changed settings: who applies a setting learns here which keys changed,
// and applies what concerns the keys it owns.
//
// A change is collected while a `SettingsChangeCollection` lives (the preferences
// window's OK, a reload of the domain): every write of a setting records its key when the
// value in force differs from the one before, whether it goes to the settings in memory
// (settings_store.h) or to the domain through a typed key (setting_keys.h). Announce()
// then hands the set to every listener, once, on the main thread. A write with no
// collection open is applied by whoever made it and records nothing.
//
// A listener is added by the owner of what it applies, when that owner starts (the engine
// with its first proxy credentials, the history when it loads...), and stays for the
// process; tests remove theirs.

#include <functional>
#include <set>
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

// Any thread: the key of a setting whose value in force changed. Nothing when no
// collection is open.
void RecordChangedSetting(std::string_view key);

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
