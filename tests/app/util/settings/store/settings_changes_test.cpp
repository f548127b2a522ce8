// The notice of changed settings: every way a setting is written records its key when the
// value in force changes, and only while a collection is open; an announce hands the set
// to every listener once.
#include "app/util/settings/store/settings_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/live/host_settings.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/prefs/preference_store.h"

namespace {

using namespace util;

// SetUp clears what an earlier test could leave: it resets the settings in memory, removes the
// domain keys these tests write and the host key, and registers true as the default of "encrypt
// queue". Only then does it add the listener, which appends each announced set to heard_. TearDown
// stops that listener before its own clean-up.
class SettingsChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChangeSettings([](Settings& s) { s = Settings{}; });
    for (const char* key : kKeys) RemoveSettingNamed(key);
    RemoveHostSetting(kHostTestKey);
    // The cases below depend on this default. Removing "encrypt queue" after it was written false
    // puts true back in force, which counts as a change. Writing true over the absent key leaves
    // true in force, which records nothing.
    SettingsPreferences().RegisterDefaults({{"encrypt queue", true}});
    listener_ = ListenToSettingsChanges([this](const ChangedSettingKeys& keys) { heard_.push_back(keys); });
  }
  void TearDown() override {
    StopListeningToSettingsChanges(listener_);
    for (const char* key : kKeys) RemoveSettingNamed(key);
    RemoveHostSetting(kHostTestKey);
    ChangeSettings([](Settings& s) { s = Settings{}; });
  }

  static constexpr const char* kKeys[] = {"encrypt queue", "updateTag"};
  static constexpr SettingKey<values::Value> kHostTestKey{"host test setting"};
  int listener_ = 0;
  std::vector<ChangedSettingKeys> heard_;
};

// The cases share state and run in order, so later ones rely on earlier ones. The first case sets
// Queue Length to 9, so "the value in force written again" records nothing. The removal case
// records "encrypt queue" only because the typed-key case just wrote false.
TEST_F(SettingsChangesTest, EveryWritePathRecordsTheKeyOfAChangedValue) {
  struct Case {
    const char* name;
    std::function<void()> write;
    ChangedSettingKeys keys;
  };
  const Case cases[] = {
      {"an entry of the settings table", [] { ChangeSetting(kQueueLengthSetting, 9); }, {"Queue Length"}},
      {"the settings in memory at once, those outside the table too",
       [] {
         // A single ChangeSettings call that alters three fields records all three keys in one
         // set.
         ChangeSettings([](Settings& s) {
           s.blackList = {"*.example"};
           s.domainLimits["example.org"] = 2;
           s.showHistory = false;
         });
       },
       {"blackList", "domainLimits", "show history"}},
      {"the User-Agent that follows its type",
       [] { ChangeSetting(kUserAgentTypeSetting, 4); },
       {"user agent type", "User agent"}},
      {"a bandwidth limit",
       [] { ChangeSettings([](Settings& s) {
              s.downloadBandwidth = {4096, true};
            }); },
       {std::string(kDownloadBandwidthKeys.store.key)}},
      {"a typed key of the domain", [] { WriteSetting(kEncryptQueueKey, false); }, {"encrypt queue"}},
      {"a key of the domain removed: its registered default is in force again",
       [] { RemoveSettingNamed("encrypt queue"); },
       {"encrypt queue"}},
      {"a key of this host",
       [] { WriteHostSetting(kHostTestKey, values::Value(true)); },
       {"host test setting"}},
      {"the value in force written again", [] { ChangeSetting(kQueueLengthSetting, 9); }, {}},
      {"the registered default written over an absent key", [] { WriteSetting(kEncryptQueueKey, true); }, {}},
      {"several writes of one key",
       [] {
         // Two writes of "updateTag", first 2 and then 3, leave one entry, because the set holds
         // each key once.
         WriteSetting(SettingKey<std::int64_t>{"updateTag"}, 2);
         WriteSetting(SettingKey<std::int64_t>{"updateTag"}, 3);
       },
       {"updateTag"}},
  };
  // heard_ is cleared and a new collection is opened for each case. The one Announce then delivers
  // exactly one set that holds only this case's keys.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard_.clear();
    // The collection must exist before the write, because a write made while none is open is not
    // recorded.
    SettingsChangeCollection changes;
    c.write();
    changes.Announce();
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_.front(), c.keys);
  }
}

// Queue Length changes before any collection exists, so the first Announce delivers an empty set.
// The second Announce delivers only "encrypt queue", not the earlier key again.
TEST_F(SettingsChangesTest, NothingIsRecordedWithoutACollectionAndAnAnnounceStartsAfresh) {
  ChangeSetting(kQueueLengthSetting, 3);
  SettingsChangeCollection changes;
  changes.Announce();
  WriteSetting(kEncryptQueueKey, false);
  changes.Announce();
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[0], ChangedSettingKeys{});
  EXPECT_EQ(heard_[1], ChangedSettingKeys{"encrypt queue"});
}

// The fixture's listener stays registered, so heard_ gets both announces, while the stopped
// listener counts only the first.
TEST_F(SettingsChangesTest, AListenerThatStoppedHearsNothing) {
  int other = 0;
  const int id = ListenToSettingsChanges([&](const ChangedSettingKeys&) { ++other; });
  SettingsChangeCollection changes;
  changes.Announce();
  StopListeningToSettingsChanges(id);
  changes.Announce();
  EXPECT_EQ(other, 1);
  EXPECT_EQ(heard_.size(), 2u);
}

// An owner's Follow... may be reached more than once (start-up, a test's set-up): its
// listener is added the first time only, so a change is applied once.
TEST_F(SettingsChangesTest, AFollowerListensOnceHoweverOftenItIsMadeToFollow) {
  // For the process, as an owner's: what it counts outlives the test.
  static SettingsFollower follower("test::FollowSomething");
  // calls is static so that the capture-less lambda can reach it. It is reset here because the
  // follower and the listener it added outlive each run of the test.
  static int calls = 0;
  calls = 0;
  // Follow is called twice, and one Announce raises calls to 1, so only one listener was added.
  for (int i = 0; i < 2; ++i) follower.Follow([](const ChangedSettingKeys&) { ++calls; });
  EXPECT_TRUE(follower.IsFollowing());
  SettingsChangeCollection changes;
  changes.Announce();
  EXPECT_EQ(calls, 1);
}

}  // namespace
