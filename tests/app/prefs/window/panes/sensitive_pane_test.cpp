// The preferences window's Sensitive Servers pane off-screen: it shows the per-server count
// and both lists in force, typed domains follow the list rules (a duplicate in other
// letters refused in its own list only), OK stores the lists without empty rows and with a
// missing limit as 0, Reset Pane empties both lists and gives the registered defaults.
#include "app/prefs/window/panes/sensitive_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace prefs_window;

class SensitivePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    util::ChangeSettings([](util::Settings& s) {
      s = util::Settings{};
      s.blackList = {"ads.example", "tracker.example"};
      s.domainLimits = {{"slow.example", 2}};
      s.limitSimultaneousDownloads = true;
      s.maxDomainDownloads = 3;
    });
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    for (const char* key : {"limit sim dls", "maxDomainDownloads", "blackList", "domainLimits"})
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
  // The list embedded in a pane's user pane.
  static toolbox::ListView& List(int id) { return *GetSensitivePaneList(id); }
  static std::vector<std::string> Column(int id, toolbox::ListPropertyID column) {
    std::vector<std::string> out;
    for (toolbox::ListItemID row = 1; row <= List(id).ItemCount(); ++row)
      out.push_back(List(id).CellText(row, column));
    return out;
  }
  static void Type(int id, toolbox::ListItemID row, toolbox::ListPropertyID column, const std::string& text) {
    ASSERT_TRUE(List(id).BeginEdit(row, column));
    List(id).CommitEdit(text);
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

TEST_F(SensitivePaneTest, EditsBothListsAndStoresThemAtOK) {
  ShowPreferencesWindow(kSensitivePane);
  ASSERT_EQ(CurrentPreferencesPane(), kSensitivePane);
  EXPECT_EQ(C(kLimitPerServerID)->Value(), 1);
  EXPECT_EQ(C(kMaxDomainDownloadsID)->Text(), "3");
  EXPECT_EQ(Column(kBlockedListID, kDomainColumn),
            (std::vector<std::string>{"ads.example", "tracker.example"}));
  EXPECT_EQ(Column(kLimitsListID, kDomainColumn), (std::vector<std::string>{"slow.example"}));
  EXPECT_EQ(Column(kLimitsListID, kLimitColumn), (std::vector<std::string>{"2"}));

  // The blocked list refuses a name it holds in other letters; the limit list does not care.
  Press(kAddBlockedID);
  Type(kBlockedListID, 1, kDomainColumn, " ADS.example ");
  EXPECT_EQ(Presenter().alerts.size(), 1u);
  Type(kBlockedListID, 1, kDomainColumn, " spam.example ");
  Press(kAddLimitID);
  Type(kLimitsListID, 1, kDomainColumn, "ads.example");
  Press(kAddLimitID);  // left without a domain: dropped at OK
  EXPECT_EQ(Presenter().alerts.size(), 1u);
  EXPECT_EQ(Column(kBlockedListID, kDomainColumn),
            (std::vector<std::string>{"ads.example", "spam.example", "tracker.example"}));
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  util::LoadPreferences();
  const auto s = util::CurrentSettings();
  EXPECT_EQ(s->blackList, (std::vector<std::string>{"ads.example", "spam.example", "tracker.example"}));
  // A limit never typed counts 0, which the store reads as 1: a domain is never held back
  // for ever.
  EXPECT_EQ(s->domainLimits, (util::DomainLimits{{"ads.example", 1}, {"slow.example", 2}}));
  EXPECT_TRUE(s->limitSimultaneousDownloads);
}

TEST_F(SensitivePaneTest, ResetPaneEmptiesBothListsAndCancelKeepsThem) {
  ShowPreferencesWindow(kSensitivePane);
  Press(kResetPaneButtonID);
  EXPECT_EQ(C(kLimitPerServerID)->Value(), 0);
  EXPECT_EQ(C(kMaxDomainDownloadsID)->Text(), "1");
  EXPECT_EQ(List(kBlockedListID).ItemCount(), 0u);
  EXPECT_EQ(List(kLimitsListID).ItemCount(), 0u);
  Press(kCancelButtonID);
  EXPECT_EQ(util::CurrentSettings()->blackList.size(), 2u);

  ShowPreferencesWindow(kSensitivePane);
  Press(kResetPaneButtonID);
  Press(kOKButtonID);
  util::LoadPreferences();
  EXPECT_TRUE(util::CurrentSettings()->blackList.empty());
  EXPECT_TRUE(util::CurrentSettings()->domainLimits.empty());
  EXPECT_FALSE(util::CurrentSettings()->limitSimultaneousDownloads);
}

}  // namespace
