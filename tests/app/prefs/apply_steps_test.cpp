// What OK in the preferences window does to the running program besides storing the
// settings: the queue file is written again when the enciphering of its passwords
// changed, the main list is refilled when servers' hidden files are to show or hide, the
// updater gets the chosen interval, and the history is trimmed to its limit and to the
// lifetime now set.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prefs/window/panes/downloads_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/prefs/window/sharing/sharing_pane.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/history/history.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/url_passwords.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/ui/ui_helpers.h"
#include "app/util/desktop/update_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/app/queue/queue_test_support.h"
#include "tests/fakes/fake_queue_listener.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/fakes/fake_updater.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/test_keychains.h"

namespace {

using namespace prefs_window;
using queue::DownloadUID;

constexpr double kDay = 86400;
constexpr char kURLPassword[] = "url-pass-6613";

class ApplyStepsTest : public queue::testing_support::QueueTest {
 protected:
  // The stored-password cipher's key is made in a keychain of the test's own.
  testsupport::TestKeychains keychains_;
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    auto listener = std::make_unique<FakeQueueListener>();
    listener_ = listener.get();
    queue::QueueChangeNoticesSlot::Set(std::move(listener));
    // The owners OK's notice reaches, following as start-up makes them.
    queue::FollowQueueCipherSetting();
    queue::FollowHistoryLimits();
    queue::FollowHiddenFilesSetting();
    util::FollowUpdateCheckInterval();
    Fresh();
  }
  void TearDown() override {
    Close();
    presenter_.reset();
    Fresh();
    queue::QueueChangeNoticesSlot::Set(nullptr);
  }
  // Every case starts from an empty queue and history and the factory settings.
  void Fresh() {
    Close();
    QueueTest::Reset();
    queue::ClearHistoryTable();
    queue::QueueHooksSlot::Get().removeFromHistory = queue::TakeOutOfHistoryDay;
    queue::AddMissingBuiltInFolders();
    for (const char* key : {"updateTag", "historylifetime", "hideHiddenFiles", "SUScheduledCheckInterval",
                            "user agent type", "NoDockBounces", "BounceCount"}) {
      util::RemoveSettingNamed(key);
    }
  }
  static void Close() {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
  }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static void PressOK() {
    C(kOKButtonID)->Click();
    toolbox::Application::Shared().ProcessPendingEvents();
  }

  // The queue file as the last save left it, "" when there is none.
  static std::string QueueFileText() {
    queue::FinishQueueFileSaves();
    if (!std::filesystem::exists(QueueFilePath())) return "";
    return testsupport::ReadFile(QueueFilePath());
  }
  // One stopped download whose URL carries a password, written to the queue file with
  // the enciphering given.
  static void QueueADownloadWithAPasswordInItsURL(bool encipher) {
    util::WriteSetting(util::kEncryptQueueKey, encipher);
    auto e = std::make_unique<queue::DownloadQueueElement>();
    e->uid = 41;
    e->filename = "f.bin";
    e->status = queue::kStatusStopped;
    e->urlData = values::Array{values::Value(
        values::Dictionary{{"url", std::string("ftp://bob:") + kURLPassword + "@h.example/f.bin"}})};
    queue::QueueItemsSet(41, queue::DownloadQueueWrapper::Create(std::move(e)));
    ASSERT_TRUE(queue::SaveQueueFile().ok());
  }

  // A finished download filed in the history at `position`, ended `age` seconds ago.
  static void Filed(DownloadUID uid, std::int32_t position, double age = 0) {
    auto w = queue::DownloadQueueWrapper::Create();
    w->element().uid = uid;
    w->element().status = queue::kStatusCompleted;
    w->element().endDate = values::Now() - age;
    w->element().filename = "f" + std::to_string(uid);
    w->element().historyPosition = position;
    queue::QueueItemsSet(uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
  }
  static bool InHistory(DownloadUID uid) {
    for (const auto& [key, day] : queue::GetHistoryDays()) {
      for (DownloadUID filed : day.uids) {
        if (filed == uid) return true;
      }
    }
    return false;
  }
  static std::size_t HistoryCount() {
    std::size_t count = 0;
    for (const auto& [key, day] : queue::GetHistoryDays()) count += day.uids.size();
    return count;
  }

  // The main list is filled again from the queue.
  int Refills() const { return listener_->refills; }

  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  FakeQueueListener* listener_ = nullptr;
};

TEST_F(ApplyStepsTest, OKBringsEachChangeToTheRunningProgram) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // before the window opens
    std::function<void()> edit;     // in the open window
    std::function<void()> expect;   // after OK
  };
  fakes::ScopedFakeUpdater updater;
  int refillsBefore = 0;
  // The interval follows a change of the choice: each case starts from another one.
  const auto updateCase = [&](const char* name, util::UpdateTag from, int item, double interval) {
    return Case{name, [from] { util::WriteSetting(util::kUpdateTagKey, from); },
                [item] { C(kUpdateCheckID)->SetValue(item); },
                [&updater, interval] {
                  ASSERT_FALSE(updater->intervals.empty());
                  EXPECT_EQ(updater->intervals.back(), interval);
                  const std::optional<values::Value> stored =
                      util::SettingsPreferences().CopyValue("SUScheduledCheckInterval");
                  ASSERT_TRUE(stored && stored->AsNumber());
                  EXPECT_EQ(stored->AsNumber()->d, interval);
                }};
  };
  // How a window that needs the user asks for attention with another program in front.
  const std::string begin = "BeginAttentionRequest", cancel = "CancelAttentionRequest";
  const auto attentionCase = [&](const char* name, int item, std::vector<std::string> calls) {
    return Case{name, [] {}, [item] { C(kAttentionID)->SetValue(item); },
                [calls] {
                  fakes::ScopedFakeUi fake;
                  fake->frontmost = false;
                  ui::RequestUserAttention();
                  EXPECT_EQ(fake->calls, calls);
                }};
  };
  const auto userAgentCase = [&](const char* name, int item, std::int32_t type) {
    return Case{name, [] {}, [item] { C(kUserAgentID)->SetValue(item); },
                [type] {
                  // What the next download and the page crawler send.
                  EXPECT_EQ(util::CurrentSettings()->userAgent, util::UserAgentForType(type));
                  EXPECT_EQ(util::ReadSetting(util::SettingKey<std::int32_t>{"user agent type"}), type);
                }};
  };
  const Case cases[] = {
      userAgentCase("identify as Firefox", 5, 4),
      userAgentCase("identify as Truvane", 2, 1),
      userAgentCase("identify as Safari", 1, 7),
      attentionCase("attention briefly: the request is cancelled at once", 1, {begin, cancel}),
      attentionCase("attention until the program is in front", 2, {begin}),
      attentionCase("no attention requests", 3, {}),
      {"enciphering switched on: the queue file is written again without the password in clear",
       [] {
         QueueADownloadWithAPasswordInItsURL(false);
         ASSERT_NE(QueueFileText().find(kURLPassword), std::string::npos);
       },
       [] { C(kEncryptQueueID)->SetValue(1); },
       [] {
         const std::string text = QueueFileText();
         EXPECT_EQ(text.find(kURLPassword), std::string::npos);
         EXPECT_NE(text.find(queue::kEntryEncipheredURLPassword), std::string::npos);
       }},
      {"enciphering switched off: the queue file is written again as the URL stands",
       [] {
         QueueADownloadWithAPasswordInItsURL(true);
         ASSERT_EQ(QueueFileText().find(kURLPassword), std::string::npos);
       },
       [] { C(kEncryptQueueID)->SetValue(0); },
       [] { EXPECT_NE(QueueFileText().find(kURLPassword), std::string::npos); }},
      {"enciphering unchanged: the queue file is not written again",
       [] {
         QueueADownloadWithAPasswordInItsURL(true);
         queue::FinishQueueFileSaves();
         std::filesystem::remove(QueueFilePath());
       },
       [] { C(kConfirmRemovalsID)->SetValue(0); }, [] { EXPECT_EQ(QueueFileText(), ""); }},
      {"hidden files to show: the main list is refilled", [&] { refillsBefore = Refills(); },
       [] { C(kHideHiddenFilesID)->SetValue(0); }, [&] { EXPECT_EQ(Refills(), refillsBefore + 1); }},
      {"hidden files as they were: the main list stays", [&] { refillsBefore = Refills(); },
       [] { C(kConfirmRemovalsID)->SetValue(0); }, [&] { EXPECT_EQ(Refills(), refillsBefore); }},
      updateCase("look for a new version every day", util::UpdateTag::kNever, 1, 86400.0),
      updateCase("every week", util::UpdateTag::kDaily, 2, 604800.0),
      updateCase("never: every 10000 days", util::UpdateTag::kWeekly, 3, 864000000.0),
      {"the history keeps its 1000 newest entries",
       [] {
         for (DownloadUID uid = 1; uid <= 1001; ++uid) Filed(uid, static_cast<std::int32_t>(uid));
         queue::LoadHistory();
         ASSERT_EQ(HistoryCount(), 1001u);
       },
       [] {},
       [] {
         EXPECT_EQ(HistoryCount(), 1000u);
         EXPECT_FALSE(InHistory(1001));
         EXPECT_TRUE(InHistory(1000));
       }},
      {"a shorter history lifetime drops the older days at once",
       [] {
         util::WriteSetting(util::kHistoryLifetimeKey, util::HistoryLifetime::kUnlimited);
         Filed(1, 1);
         Filed(2, 2, 10 * kDay);
         queue::LoadHistory();
         ASSERT_TRUE(InHistory(2));
       },
       [] { C(kHistoryLifetimeID)->SetValue(2); },  // "One week"
       [] {
         EXPECT_TRUE(InHistory(1));
         EXPECT_FALSE(InHistory(2));
         EXPECT_EQ(util::ReadSetting(util::kHistoryLifetimeKey), util::HistoryLifetime::kWeek);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.arrange();
    ASSERT_NE(ShowPreferencesWindow(kGeneralPane), nullptr);
    c.edit();
    PressOK();
    ASSERT_EQ(GetPreferencesWindow(), nullptr) << "OK was refused";
    c.expect();
  }
}

TEST_F(ApplyStepsTest, AnUpdateTagOfNoKnownChoiceChecksDaily) {
  for (std::int32_t tag : {0, 1, 4, -1, 1000}) {
    EXPECT_EQ(util::UpdateCheckInterval(tag), 86400.0) << tag;
  }
}

// Stored values the pop-ups have no item of show as what the program does with them; Reset
// Pane gives the factory choices.
TEST_F(ApplyStepsTest, TheGeneralPaneShowsTheUserAgentAndTheAttentionRequestsInForce) {
  const struct {
    const char* name;
    std::int32_t userAgentType;
    bool noBounces;
    std::int32_t bounceCount;
    int userAgentItem;
    int attentionItem;
  } cases[] = {
      {"factory values", 7, false, 1, 1, 1},
      {"Opera, until in front", 6, false, 0, 7, 2},
      {"a type of no preset sends Safari's string", 0, false, 5, 1, 2},
      {"turned off whatever the count", 1, true, 1, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    util::SettingsPreferences().Set("user agent type", values::Value(c.userAgentType));
    util::WriteSetting(util::kNoDockBouncesKey, c.noBounces);
    util::SettingsPreferences().Set("BounceCount", values::Value(c.bounceCount));
    // The user agent's type is one of the settings in memory: a load puts the stored one there.
    util::LoadPreferences();
    ShowPreferencesWindow(kGeneralPane);
    EXPECT_EQ(C(kUserAgentID)->Value(), c.userAgentItem);
    EXPECT_EQ(C(kAttentionID)->Value(), c.attentionItem);
    C(kResetPaneButtonID)->Click();
    toolbox::Application::Shared().ProcessPendingEvents();
    EXPECT_EQ(C(kUserAgentID)->Value(), 1);
    EXPECT_EQ(C(kAttentionID)->Value(), 1);
    Close();
  }
  // "Never" keeps how long requests lasted for when they are turned on again.
  util::SettingsPreferences().Set("BounceCount", values::Value(0));
  ShowPreferencesWindow(kGeneralPane);
  C(kAttentionID)->SetValue(3);
  PressOK();
  EXPECT_TRUE(util::ReadSetting(util::kNoDockBouncesKey));
  EXPECT_EQ(util::ReadSetting(util::kBounceCountKey), 0);
}

TEST_F(ApplyStepsTest, TheGeneralPaneShowsAndResetsTheQueueCipherAndTheUpdateInterval) {
  util::WriteSetting(util::kEncryptQueueKey, false);
  util::SettingsPreferences().Set("updateTag", values::Value(3));
  ShowPreferencesWindow(kGeneralPane);
  EXPECT_EQ(C(kEncryptQueueID)->Value(), 0);
  EXPECT_EQ(C(kUpdateCheckID)->Value(), 3);
  C(kResetPaneButtonID)->Click();
  toolbox::Application::Shared().ProcessPendingEvents();
  EXPECT_EQ(C(kEncryptQueueID)->Value(), 1);
  EXPECT_EQ(C(kUpdateCheckID)->Value(), 1);
}

// Settings the running program reads when it needs them: stored at OK, shown when the
// window opens again.
TEST_F(ApplyStepsTest, TheQuitWarningAndTheServerActivityAtStartUpAreStored) {
  const struct {
    int control;
    util::SettingKey<bool> key;
  } checks[] = {{kWarnOnQuitID, util::kWarnOnQuitKey},
                {kWarnOnlyIfDownloadingID, util::kWarnOnlyIfDownloadingKey},
                {kShowActivityOnStartID, util::kShowActivityOnStartKey}};
  for (const auto& c : checks) {
    SCOPED_TRACE(c.key.name);
    const bool before = util::ReadSetting(c.key);
    ShowPreferencesWindow(kGeneralPane);
    C(kWarnOnQuitID)->SetValue(1);
    C(c.control)->SetValue(before ? 0 : 1);
    PressOK();
    ASSERT_EQ(GetPreferencesWindow(), nullptr);
    EXPECT_EQ(util::ReadSetting(c.key), !before);
    ShowPreferencesWindow(kGeneralPane);
    EXPECT_EQ(C(c.control)->Value(), before ? 0 : 1);
    Close();
    util::RemoveSetting(c.key);
  }
}

TEST_F(ApplyStepsTest, OnlyWhileDownloadsRunIsOffWithoutTheQuitWarning) {
  util::WriteSetting(util::kWarnOnQuitKey, false);
  ShowPreferencesWindow(kGeneralPane);
  EXPECT_FALSE(C(kWarnOnlyIfDownloadingID)->IsEnabled());
  C(kWarnOnQuitID)->Click();
  toolbox::Application::Shared().ProcessPendingEvents();
  EXPECT_TRUE(C(kWarnOnlyIfDownloadingID)->IsEnabled());
  C(kResetPaneButtonID)->Click();
  toolbox::Application::Shared().ProcessPendingEvents();
  EXPECT_EQ(C(kWarnOnQuitID)->Value(), 0) << "off by factory";
  EXPECT_FALSE(C(kWarnOnlyIfDownloadingID)->IsEnabled());
  util::RemoveSetting(util::kWarnOnQuitKey);
}

}  // namespace
