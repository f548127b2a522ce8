// OK in the preferences window tells the running program once which settings changed:
// every listener hears the keys whose values the window changed, once, and nothing else;
// the load the program made at start-up is not run again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/window/panes/interface_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace prefs_window;

class ChangedSettingsNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    hooks_ = util::SettingsHooksSlot::Get();
    util::SettingsHooksSlot::Get().settingsLoaded = [this](const util::SettingsLoad&) { ++loads_; };
    for (const char* key : {"confirm removals", "encrypt queue", "show history"})
      util::RemoveSettingNamed(key);
    // The panes' defaults, as start-up registers them: no pane refuses OK.
    util::RegisterDefaultSettings();
    util::LoadPreferences();
    for (int i = 0; i < 2; ++i) {
      listeners_.push_back(util::ListenToSettingsChanges(
          [this, i](const util::ChangedSettingKeys& keys) { heard_[i].push_back(keys); }));
    }
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    for (int id : listeners_) util::StopListeningToSettingsChanges(id);
    presenter_.reset();
    util::SettingsHooksSlot::Get() = hooks_;
    for (const char* key : {"confirm removals", "encrypt queue", "show history"})
      util::RemoveSettingNamed(key);
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static void PressOK() {
    C(kOKButtonID)->Click();
    toolbox::Application::Shared().ProcessPendingEvents();
  }

  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  util::SettingsHooks hooks_;
  int loads_ = 0;
  std::vector<int> listeners_;
  std::vector<util::ChangedSettingKeys> heard_[2];
};

TEST_F(ChangedSettingsNoticeTest, OKTellsEachListenerOnceWithTheKeysItChanged) {
  struct Case {
    const char* name;
    int control;  // its check box is turned over; 0 for none
    util::ChangedSettingKeys keys;
  };
  const Case cases[] = {
      {"nothing changed: the notice carries no key", 0, {}},
      {"a setting in memory by its entry", kConfirmRemovalsID, {"confirm removals"}},
      {"a setting of the domain by its typed key", kEncryptQueueID, {"encrypt queue"}},
      {"a setting in memory among others a pane stores at once", kShowHistoryID, {"show history"}},
  };
  ASSERT_EQ(loads_, 1);
  // The first OK writes what a fresh domain lacks (the limits' live keys, the plug-ins'
  // file types): those are changes of their own.
  ASSERT_NE(ShowPreferencesWindow(kGeneralPane), nullptr);
  PressOK();
  ASSERT_EQ(GetPreferencesWindow(), nullptr) << "OK was refused";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& heard : heard_) heard.clear();
    ASSERT_NE(ShowPreferencesWindow(kGeneralPane), nullptr);
    if (c.control != 0) C(c.control)->SetValue(C(c.control)->Value() != 0 ? 0 : 1);
    PressOK();
    ASSERT_EQ(GetPreferencesWindow(), nullptr) << "OK was refused";
    for (const auto& heard : heard_) {
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_EQ(heard.front(), c.keys);
    }
    // What start-up does with the settings it loads stays done once.
    EXPECT_EQ(loads_, 1);
  }
}

}  // namespace
