// The preferences window's Queue pane off-screen: it shows the counts and switches in
// force, OK stores them where the scheduler reads them (also after a start-up load), Cancel
// stores nothing, Reset Pane gives the pane's registered defaults, counts no queue can
// use are refused.
#include "app/prefs/window/panes/queue_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace prefs_window;

// The settings are reset before each test; TearDown also removes the stored keys the Queue pane
// writes, so values never carry into the next test.
class QueuePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    // Stored keys are removed before the reset, so a later load cannot bring them back.
    for (const char* key : {"Queue Length", "autoStartQueue", "Start On Launch", "Start if Connected",
                            "Downloads stop with queue", "max sim uploads", "start ul on launch",
                            "start ul if connected", "Uploads stop with queue"})
      util::SettingsPreferences().Remove(key);
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static void Press(int id) {
    C(id)->Click();
    Pump();
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

TEST_F(QueuePaneTest, ShowsStoresAndResetsTheCountsAndSwitches) {
  util::ChangeSettings([](util::Settings& s) {
    s.queueLength = 9;
    s.startOnLaunch = false;
  });
  // The upload count is written straight to the store, while the queue length is set in memory;
  // the pane shows both.
  util::WriteSetting(util::SettingKey<std::int64_t>{util::kMaxSimultaneousUploadsKey.name}, 2);
  util::WriteSetting(util::kUploadsStopWithQueueKey, false);
  ShowPreferencesWindow(kQueuePane);
  ASSERT_EQ(CurrentPreferencesPane(), kQueuePane);
  EXPECT_EQ(C(kQueueLengthID)->Text(), "9");
  EXPECT_EQ(C(kMaxSimultaneousUploadsID)->Text(), "2");
  EXPECT_EQ(C(kStartOnLaunchID)->Value(), 0);
  EXPECT_EQ(C(kUploadsStopWithQueueID)->Value(), 0);
  // Not set by the test, so it shows the default of on.
  EXPECT_EQ(C(kAutoStartQueueID)->Value(), 1);

  // Cancel keeps what is in force.
  C(kQueueLengthID)->SetText("3");
  Press(kCancelButtonID);
  EXPECT_EQ(util::CurrentSettings()->queueLength, 9);

  ShowPreferencesWindow(kQueuePane);
  C(kQueueLengthID)->SetText("3");
  C(kMaxSimultaneousUploadsID)->SetText("7");
  C(kStartIfConnectedID)->SetValue(0);
  C(kStartUploadsOnLaunchID)->SetValue(0);
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  EXPECT_EQ(util::CurrentSettings()->queueLength, 3);
  EXPECT_EQ(util::ReadSetting(util::kMaxSimultaneousUploadsKey), 7);
  EXPECT_FALSE(util::ReadSetting(util::kStartUploadsOnLaunchKey));
  // Reloading from the store, as at start-up, keeps the values OK stored.
  util::LoadPreferences();
  EXPECT_EQ(util::CurrentSettings()->queueLength, 3);
  EXPECT_FALSE(util::CurrentSettings()->startIfConnected);
  EXPECT_FALSE(util::CurrentSettings()->startOnLaunch);

  ShowPreferencesWindow(kQueuePane);
  // Reset Pane gives the registered defaults: 6 queued, 4 uploads and every switch on, while the
  // settings in force still hold 3.
  Press(kResetPaneButtonID);
  EXPECT_EQ(C(kQueueLengthID)->Text(), "6");
  EXPECT_EQ(C(kMaxSimultaneousUploadsID)->Text(), "4");
  for (int id : {kAutoStartQueueID, kStartOnLaunchID, kStartIfConnectedID, kDownloadsStopWithQueueID,
                 kStartUploadsOnLaunchID, kStartUploadsIfConnectedID, kUploadsStopWithQueueID})
    EXPECT_EQ(C(id)->Value(), 1) << id;
  EXPECT_EQ(util::CurrentSettings()->queueLength, 3) << "nothing stored before OK";
}

TEST_F(QueuePaneTest, CountsNoQueueCanUseAreRefused) {
  struct Case {
    int field;
    const char* text;
  };
  // The queue length is refused at 0, empty and 40000, and the upload count at 0 and at text that
  // is not a number.
  const Case cases[] = {{kQueueLengthID, "0"},
                        {kQueueLengthID, ""},
                        {kQueueLengthID, "40000"},
                        {kMaxSimultaneousUploadsID, "0"},
                        {kMaxSimultaneousUploadsID, "x"}};
  for (const Case& c : cases) {
    // The window opens on General, yet the Queue pane's field is found and edited, because C
    // searches the whole window.
    ShowPreferencesWindow(kGeneralPane);
    C(c.field)->SetText(c.text);
    Presenter().alerts.clear();
    Press(kOKButtonID);
    // A refused count keeps the window open with one alert and turns to the Queue pane, while the
    // queue length stays at the default of 6.
    ASSERT_NE(GetPreferencesWindow(), nullptr) << c.text;
    EXPECT_EQ(Presenter().alerts.size(), 1u) << c.text;
    EXPECT_EQ(CurrentPreferencesPane(), kQueuePane) << c.text;
    EXPECT_EQ(util::CurrentSettings()->queueLength, 6) << c.text;
    // Released each time so the next case opens a fresh window.
    GetPreferencesWindow()->Release();
  }
}

}  // namespace
