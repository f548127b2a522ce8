// The preferences window's OK with the program's own settings hooks: the filters the Filters
// pane stored are the table in force afterwards, and a filter open in the source list stays
// open (the same record, not one read again from the saved settings).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/window/panes/filters_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/queue/history/download_filters.h"
#include "app/shell/startup/settings_hooks.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

values::Value Filter(const std::string& name, const std::string& extension) {
  return values::Value(
      values::Dictionary{{"name", values::Value(name)},
                         {"extensions", values::Value(values::Array{values::Value(extension)})},
                         {"relative", values::Value(true)}});
}

class FiltersKeptAtOK : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    hooks_ = util::SettingsHooksSlot::Get();
    shell::InstallSettingsHooks();
    util::SettingsPreferences().Set(
        util::kFiltersKey.name,
        values::Value(values::Array{Filter("Books", ".epub"), Filter("Tapes", ".wav")}));
    util::WriteSetting(util::kKeepFiltersOrganisedKey, false);
    // The panes' defaults, as start-up registers them: no pane refuses OK.
    util::RegisterDefaultSettings();
    util::LoadPreferences();
  }
  void TearDown() override {
    if (toolbox::Window* w = prefs_window::GetPreferencesWindow()) w->Release();
    presenter_.reset();
    util::SettingsHooksSlot::Get() = hooks_;
    util::SettingsPreferences().Remove(util::kFiltersKey.name);
    queue::LoadFilters(nullptr);
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static queue::FilterRef Named(const std::string& name) {
    for (const queue::FilterRef& f : queue::GetFilters())
      if (f->name == name) return f;
    return nullptr;
  }
  static void PressOK() {
    prefs_window::GetPreferencesWindow()
        ->FindControl(toolbox::kApplicationSignature, prefs_window::kOKButtonID)
        ->Click();
    toolbox::Application::Shared().ProcessPendingEvents();
  }

  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  util::SettingsHooks hooks_;
};

TEST_F(FiltersKeptAtOK, AnOpenFilterStaysOpenThroughOK) {
  const queue::FilterRef books = Named("Books");
  ASSERT_NE(books, nullptr) << "the start-up load made no table";
  books->open = true;
  // Once with the Filters pane shown, once with another: OK stores every pane either way.
  for (const int pane : {prefs_window::kFiltersPane, prefs_window::kGeneralPane}) {
    SCOPED_TRACE(pane);
    ASSERT_NE(prefs_window::ShowPreferencesWindow(pane), nullptr);
    PressOK();
    ASSERT_EQ(prefs_window::GetPreferencesWindow(), nullptr)
        << "OK was refused: "
        << (presenter_->get().alerts.empty() ? "" : presenter_->get().alerts.back().message);
    EXPECT_EQ(Named("Books"), books) << "the record was replaced";
    ASSERT_NE(Named("Books"), nullptr);
    EXPECT_TRUE(Named("Books")->open) << "the filter closed";
    ASSERT_NE(Named("Tapes"), nullptr);
    EXPECT_FALSE(Named("Tapes")->open);
  }
}

}  // namespace
