#include "app/util/settings/store/settings_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/queue/history/download_filters.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/shell/startup/settings_hooks.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/app/application.h"
#include "tests/fakes/favourites_service_fake.h"
#include "tests/support/temp_home.h"

namespace {

using namespace util;
using namespace queue;
using namespace browser;

using values::Array;
using values::Dictionary;
using values::Number;
using values::Value;

Value I32(int v) {
  return Value(Number::Int32(v));
}
Value Limit(int limit, bool status) {
  return Dictionary{{"limit", I32(limit)}, {"status", status}};
}

// Each test gets its own preference folder, an empty filter table, a schedule that no load
// has read, and a fresh stand-in for the favourites; Reopen() drops the store and opens the
// folder again, as a restart of the program does.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::MakeTempDir("prefs");
    Reopen();
    SetFilters({});
    MarkScheduleUnread();
    auto favourites = std::make_unique<FakeFavouritesService>();
    favourites_ = favourites.get();
    FavouritesServiceSlot::Set(std::move(favourites));
    // The opposite of what the defaults load, so that a load is seen to apply them.
    ui::ChooseSimpleMode(true);
    toolbox::Application::SetHelpTagsEnabled(false);
    DisposeDefaultFolderAlias();
    ChangeSettings([](Settings& s) { s = Settings{}; });
    // What start-up hangs on the store: the stand-ins above are reached through it.
    shell::InstallSettingsHooks();
  }
  void TearDown() override {
    SettingsHooksSlot::Reset();
    SetSettingsPreferences(nullptr);
    SetFilters({});
    GetQueueSchedule() = QueueSchedule{};
    FavouritesServiceSlot::Set(nullptr);
    ui::ChooseSimpleMode(false);
    toolbox::Application::SetHelpTagsEnabled(true);
    DisposeDefaultFolderAlias();
  }

  // A restart: what was synchronised is all that survives.
  void Reopen() {
    if (store_) store_->SynchronizeAll();
    SetSettingsPreferences(nullptr);
    store_ = std::make_unique<prefs::PreferenceStore>(folder_);
    SetSettingsPreferences(store_.get());
    ChangeSettings([](Settings& s) { s = Settings{}; });
  }
  // Marks the schedule so that a read of it shows, even a read of none: every read starts
  // from an empty record.
  static void MarkScheduleUnread() {
    GetQueueSchedule() = QueueSchedule{};
    GetQueueSchedule().start = true;
  }
  static bool ScheduleUnread() { return GetQueueSchedule().start && !GetQueueSchedule().valid; }

  // Start-up: load, then save at once.
  void Launch() {
    LoadPreferences();
    SavePreferences();
  }

  std::string folder_;
  std::unique_ptr<prefs::PreferenceStore> store_;
  FakeFavouritesService* favourites_ = nullptr;
};

TEST_F(SettingsStoreTest, FirstLaunchStoresEveryDefault) {
  Launch();
  EXPECT_EQ(Value(6), *store_->CopyValue("Queue Length"));
  // The table the queue made for no stored filters (its five defaults), as it gave it back.
  EXPECT_EQ(5u, CopyFiltersPreference().size());
  EXPECT_EQ(Value(CopyFiltersPreference()), *store_->CopyValue("Filters"));
  runtime::RegionGuard inside(SharingUsersRegion());
  ASSERT_EQ(1u, SharingUsers().size());
  EXPECT_EQ(-1, SharingUsers().at("Guest").quota);
  EXPECT_FALSE(ui::IsSimpleMode());  // advanced interface
  EXPECT_TRUE(toolbox::Application::HelpTagsEnabled());
  // The schedule was read, and there was none.
  EXPECT_FALSE(ScheduleUnread());
  EXPECT_FALSE(GetQueueSchedule().valid);
}

TEST_F(SettingsStoreTest, SettingsSurviveARestart) {
  Launch();
  ChangeSettings([](Settings& s) {
    s.queueLength = 3;
    s.sharePort = 4000;
    s.postProcessTypes = ".zip";
    s.domainLimits = {{"example.org", 2}};
    s.blackList = {".bank.example"};
    s.dockFore = {{1, 2, 3}, 0.25f};
    s.quitWhenDone = true;
  });
  {
    runtime::RegionGuard inside(SharingUsersRegion());
    SharingUsers()["alice"] = {{7, 7}, {1}, {1}, 100, true};
  }
  SavePreferences();
  Reopen();
  {
    runtime::RegionGuard inside(SharingUsersRegion());
    SharingUsers().clear();
  }
  LoadPreferences();

  const auto s = CurrentSettings();
  EXPECT_EQ(3, s->queueLength);
  EXPECT_EQ(4000, s->sharePort);
  EXPECT_EQ(".zip", s->postProcessTypes);
  EXPECT_EQ((DomainLimits{{"example.org", 2}}), s->domainLimits);
  EXPECT_EQ(std::vector<std::string>{".bank.example"}, s->blackList);
  EXPECT_EQ((SettingsColor{{1, 2, 3}, 0.25f}), s->dockFore);
  EXPECT_TRUE(s->quitWhenDone);
  runtime::RegionGuard inside(SharingUsersRegion());
  EXPECT_EQ((SharingUserRecord{{7, 7}, {1}, {1}, 100, true}), SharingUsers().at("alice"));
  EXPECT_TRUE(SharingUsers().contains("Guest"));
}

// A setting changed through its entry of the settings table lives in memory until the next
// save, which stores it even where the store does not save that key itself; what follows
// from it (the User-Agent of its type) follows at once.
TEST_F(SettingsStoreTest, ASettingChangedThroughItsEntryIsStoredByTheNextSave) {
  Launch();
  ChangeSetting(kUserAgentTypeSetting, 4);
  ChangeSetting(kFontSizeSetting, 1);
  ChangeSetting(kMiniBackSetting, SettingsColor{{1, 2, 3}, 0.5f});
  ChangeSetting(kHideHiddenFilesSetting, false);
  EXPECT_EQ(UserAgentForType(4), CurrentSettings()->userAgent);
  for (const char* key : {"user agent type", "fontSize", "miniBackRGBA", "hideHiddenFiles"})
    EXPECT_FALSE(store_->CopyValue(key)) << key << " before the save";

  SavePreferences();
  // A key nobody changed and the store does not save stays unwritten.
  EXPECT_FALSE(store_->CopyValue("splitpanes"));
  Reopen();
  LoadPreferences();
  const auto s = CurrentSettings();
  EXPECT_EQ(4, s->userAgentType);
  EXPECT_EQ(UserAgentForType(4), s->userAgent);
  EXPECT_EQ(1, s->fontSize);
  EXPECT_EQ((SettingsColor{{1, 2, 3}, 0.5f}), s->miniBack);
  EXPECT_FALSE(s->hideHiddenFiles);
}

TEST_F(SettingsStoreTest, ALimitSetFromTheMenuSurvivesARestartWithoutAQuit) {
  Launch();
  // The bandwidth menu changes the limit in memory and its writer stores the live key;
  // then the program ends without its shut-down save.
  ChangeSettings([](Settings& s) { s.downloadBandwidth = {30720, true}; });
  store_->Set("Bandwidth Settings", Limit(30720, true));
  Reopen();
  Launch();
  EXPECT_EQ((BandwidthLimit{30720, true}), CurrentSettings()->downloadBandwidth);
  // The save that follows the launch puts both keys in step.
  EXPECT_EQ(Value(30720), *store_->CopyValue("Bandwidth settings")->Find("limit"));
}

TEST_F(SettingsStoreTest, ALimitSetInThePreferencesWindowSurvivesARestart) {
  store_->Set("Bandwidth Settings", Limit(10240, false));  // an old menu setting
  Launch();
  // The window keeps its own entries in the store's key; its OK changes the limit in memory,
  // the live writer stores the live key, and the save that ends OK writes both.
  store_->Set(
      "Bandwidth settings",
      Dictionary{
          {"limit", I32(10240)}, {"status", false}, {"total", I32(8192)}, {"connection type", I32(3)}});
  ChangeSettings([](Settings& s) { s.downloadBandwidth = {51200, true}; });
  store_->Set("Bandwidth Settings", Limit(51200, true));
  SavePreferences();
  EXPECT_EQ((BandwidthLimit{51200, true}), CurrentSettings()->downloadBandwidth);
  Reopen();
  Launch();
  EXPECT_EQ((BandwidthLimit{51200, true}), CurrentSettings()->downloadBandwidth);
  const Value stored = *store_->CopyValue("Bandwidth settings");
  EXPECT_EQ(Value(8192), *stored.Find("total"));
  EXPECT_EQ(Value(3), *stored.Find("connection type"));
}

TEST_F(SettingsStoreTest, AStaleWindowDoesNotUndoAMenuChange) {
  Launch();
  ChangeSettings([](Settings& s) { s.downloadBandwidth = {20480, true}; });
  store_->Set("Bandwidth Settings", Limit(20480, true));
  // The window writes back the store key as it read it at launch; the save of its OK
  // follows.
  store_->Set("Bandwidth settings", *store_->CopyValue("Bandwidth settings"));
  SavePreferences();
  EXPECT_EQ((BandwidthLimit{20480, true}), CurrentSettings()->downloadBandwidth);
  EXPECT_EQ(Value(20480), *store_->CopyValue("Bandwidth settings")->Find("limit"));
}

TEST_F(SettingsStoreTest, ShutDownWritesBothKeysOfEachPair) {
  Launch();
  ChangeSettings([](Settings& s) { s.uploadBandwidth = {5120, true}; });
  SaveBandwidthSettings();
  Reopen();
  Launch();
  EXPECT_EQ((BandwidthLimit{5120, true}), CurrentSettings()->uploadBandwidth);
  EXPECT_EQ(*store_->CopyValue("Upload Bandwidth settings"), *store_->CopyValue("Upload Bandwidth Settings"));
}

TEST_F(SettingsStoreTest, OlderFavouritesAreConvertedAndWrittenBack) {
  store_->Set("Favourites", Dictionary{{"Mirror", Dictionary{{"host", "ftp.example"}}}});
  Launch();
  ASSERT_EQ(1u, favourites_->added.size());
  EXPECT_EQ("Mirror", favourites_->added[0].first);
  const std::optional<Value> v2 = store_->CopyValue("Favouritesv2");
  ASSERT_TRUE(v2.has_value());
  EXPECT_EQ(Value(2), *v2->Find("Mirror")->Find("version"));
}

TEST_F(SettingsStoreTest, TheNewerFavouritesKeyWins) {
  store_->Set("Favourites", Dictionary{{"Old", Dictionary{}}});
  store_->Set("Favouritesv2", Dictionary{{"New", Dictionary{{"version", 2}}}});
  Launch();
  ASSERT_EQ(1u, favourites_->added.size());
  EXPECT_EQ("New", favourites_->added[0].first);
}

TEST_F(SettingsStoreTest, SystemPlugIsReadForThisHostOnly) {
  store_->Set("systemplug", true);
  Launch();
  EXPECT_FALSE(CurrentSettings()->systemPlug);
  store_->Set("systemplug", true, prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  Reopen();
  Launch();
  EXPECT_TRUE(CurrentSettings()->systemPlug);
}

TEST_F(SettingsStoreTest, BridgesReadRegisteredDefaultsUnderStoredValues) {
  store_->RegisterDefaults({{"downloadMode", 1}, {"confirm removals", true}});
  EXPECT_EQ(1, PrefIntegerForKey("downloadMode"));
  EXPECT_TRUE(PrefBoolForKey("confirm removals"));
  EXPECT_FALSE(PrefBoolForKey("never registered"));
  EXPECT_EQ(0, PrefIntegerForKey("never registered"));
  SetPreferenceValue("downloadMode", 2);
  SetPreferenceValue("confirm removals", false);
  EXPECT_EQ(2, PrefIntegerForKey("downloadMode"));
  EXPECT_FALSE(PrefBoolForKey("confirm removals"));
  SetPreferenceValue("downloadMode", Value());
  EXPECT_EQ(1, PrefIntegerForKey("downloadMode"));

  store_->RegisterDefaults({{"confirm removals", true}});
  SetPreferenceValue("confirm removals", Value());
  Launch();
  EXPECT_TRUE(CurrentSettings()->confirmRemovals);
}

}  // namespace
