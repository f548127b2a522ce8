// The preferences window off-screen: the panes it offers and the one it opens on, OK
// storing every pane and reaching the running program (the download limiter's rate, the
// sharing settings), refusals that keep the window open, Reset Pane's factory values, and
// texts that fit their controls. PNGs of each pane under TRUVANE_SCREENSHOT_DIR.
#include "app/prefs/window/preferences_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/limits/limit_settings.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace prefs_window;
using engine::TransferDirection;

// Each test starts with factory settings, no remembered pane and a scripted presenter that records
// alerts. The window a test leaves open is released at teardown, so every test builds a fresh one.
class PreferencesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    // Both the live last pane and the stored "last pref pane" key are cleared, so neither can
    // supply a pane and ShowPreferencesWindow(-1) has to fall back to its default.
    util::SetLastPreferencesPane(-1);
    util::SettingsPreferences().Remove("last pref pane");
    // A default-constructed Settings gives the factory values the tests expect, such as share port
    // 2550 and 3 connections.
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  void TearDown() override {
    // Releasing here also covers a test that stopped at a failed ASSERT with the window still
    // open.
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    // Settings are reset again because an OK in a test changes the process-wide settings that
    // later tests read.
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  // Clicks and value changes take effect only when pending events are processed, so every
  // simulated action ends with a pump.
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  // The item is the 1-based position in the pane pop-up. NotifyValueChanged delivers the new value
  // as a person's pick would, and the pump lets the pane switch happen.
  static void Choose(int item) {
    C(kPanePopUpID)->SetValue(item);
    C(kPanePopUpID)->NotifyValueChanged();
    Pump();
  }
  // Chooses the pane by its identifier in the pop-up, as a person picks its title.
  static void ChoosePane(int ident) {
    // Pop-up items count from 1, so pane index i is item i + 1. If no pane has that ident, nothing
    // is chosen and the assertion below fails.
    const std::vector<PreferencePane>& panes = CopyPreferencePanes();
    for (std::size_t i = 0; i < panes.size(); ++i) {
      if (panes[i].ident == ident) Choose(static_cast<int>(i + 1));
    }
    ASSERT_EQ(CurrentPreferencesPane(), ident);
  }
  static void Press(int id) {
    C(id)->Click();
    Pump();
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

TEST_F(PreferencesWindowTest, OpensOnTheFallbackPaneThenOnTheOneShownLast) {
  ASSERT_NE(ShowPreferencesWindow(-1), nullptr);
  Pump();
  // No pane was remembered and -1 names none, so the window opens on General.
  EXPECT_EQ(CurrentPreferencesPane(), kGeneralPane);
  // The pop-up offers the panes in the pane table's order, General first.
  const std::vector<std::string> table{"General",      "My Downloads",  "Plugin",    "Queue",
                                       "File Sharing", "Filters",       "Passwords", "Sensitive Servers",
                                       "Connection",   "Music Library", "Browser",   "Interface",
                                       "Tray Icon",    "File Host"};
  toolbox::MenuRef panes = C(kPanePopUpID)->PopUpMenu();
  // At least four items are required so that the order check below compares more than a single
  // pair.
  ASSERT_GE(panes->CountItems(), 4);
  EXPECT_EQ(panes->Item(1)->text, "General");
  // This holds the table index of the previous item. Each index must exceed it, so the items
  // follow the table's order even if some panes are not offered. For example, General (0) then
  // Plugin (2) passes, but Queue (3) then Plugin (2) fails.
  std::size_t previous = 0;
  for (int item = 1; item <= panes->CountItems(); ++item) {
    const auto at = std::find(table.begin(), table.end(), panes->Item(item)->text);
    ASSERT_NE(at, table.end()) << panes->Item(item)->text;
    const auto index = static_cast<std::size_t>(at - table.begin());
    if (item > 1) {
      EXPECT_GT(index, previous) << panes->Item(item)->text;
    }
    previous = index;
  }
  EXPECT_TRUE(C(kConfirmRemovalsID)->IsVisible());
  // No updater is installed: nothing would read how often to look for a new version.
  EXPECT_TRUE(C(kUpdateCheckID)->IsVisible());
  // The control is still laid out (visible), but it and its label are disabled.
  EXPECT_FALSE(C(kUpdateCheckID)->IsEnabled());
  EXPECT_FALSE(C(kUpdateCheckLabelID)->IsEnabled());
  EXPECT_TRUE(C(kUserAgentID)->IsEnabled());
  // The default User-Agent is a browser of this desktop, and the pop-up says which.
  EXPECT_EQ(C(kUserAgentID)->PopUpMenu()->Item(1)->text, "Chromium on Linux");
  EXPECT_EQ(C(kUserAgentID)->Value(), 1);
  // Controls of other panes are hidden while General is shown.
  EXPECT_FALSE(C(kSharePortID)->IsVisible());
  EXPECT_FALSE(C(kDownloadLimitID)->IsVisible());

  ChoosePane(kConnectionPane);
  EXPECT_EQ(CurrentPreferencesPane(), kConnectionPane);
  EXPECT_TRUE(C(kDownloadLimitID)->IsVisible());
  EXPECT_FALSE(C(kConfirmRemovalsID)->IsVisible());
  // Cancel closes the window without storing anything, yet the shown pane is still remembered.
  Press(kCancelButtonID);
  EXPECT_EQ(GetPreferencesWindow(), nullptr);
  EXPECT_EQ(util::LastPreferencesPane(), kConnectionPane);

  // With -1 the remembered Connection pane now wins over the General fallback.
  ShowPreferencesWindow(-1);
  EXPECT_EQ(CurrentPreferencesPane(), kConnectionPane);
  GetPreferencesWindow()->Release();
  // A pane asked for by name wins; a pane the window does not offer opens the first.
  const std::pair<int, int> requests[] = {
      {kSharingPane, kSharingPane}, {17, kGeneralPane}, {99, kGeneralPane}};
  for (const auto& [asked, shown] : requests) {
    ShowPreferencesWindow(asked);
    EXPECT_EQ(CurrentPreferencesPane(), shown) << asked;
    GetPreferencesWindow()->Release();
  }
}

// Showing again returns the same window object. It neither rebuilds the window nor switches to the
// requested pane, so the typed port survives.
TEST_F(PreferencesWindowTest, OpeningWhileOpenKeepsTheEditsAndThePane) {
  toolbox::Window* first = ShowPreferencesWindow(kSharingPane);
  C(kSharePortID)->SetText("4000");
  EXPECT_EQ(ShowPreferencesWindow(kConnectionPane), first);
  EXPECT_EQ(CurrentPreferencesPane(), kSharingPane);
  EXPECT_EQ(C(kSharePortID)->Text(), "4000");
}

TEST_F(PreferencesWindowTest, OKStoresEveryPaneAndSetsTheLimiterRates) {
  ShowPreferencesWindow(kConnectionPane);
  EXPECT_EQ(C(kSharePortID)->Text(), "2550");
  C(kDownloadLimitOnID)->SetValue(1);
  // The field is in KB/s: 12 becomes 12 * 1024 = 12288 bytes per second for the limiter.
  C(kDownloadLimitID)->SetText("12");
  // The connections field is stored as defaultPorts (checked below as 5).
  C(kConnectionsID)->SetText("5");
  EXPECT_EQ(C(kAnonymousPasswordID)->Text(), "truvane@example.com");
  C(kAnonymousPasswordID)->SetText("me@example.org");
  C(kUploadLimitOnID)->SetValue(1);
  C(kUploadLimitID)->SetText("3");
  C(kSharePortID)->SetText("3100");
  // A maximum of 0 uploads also turns allowUploads off.
  C(kMaxUploadsID)->SetText("0");
  C(kConfirmRemovalsID)->SetValue(0);
  C(kAdvertiseID)->SetValue(0);
  C(kRequireSecureID)->SetValue(1);
  Press(kOKButtonID);
  EXPECT_EQ(GetPreferencesWindow(), nullptr) << "OK closes the window";
  EXPECT_TRUE(Presenter().alerts.empty());

  EXPECT_TRUE(engine::IsBandwidthLimitOn(TransferDirection::kDownload));
  EXPECT_EQ(engine::BandwidthLimitBytesPerSecond(TransferDirection::kDownload), 12 * 1024);
  EXPECT_TRUE(engine::IsBandwidthLimitOn(TransferDirection::kUpload));
  EXPECT_EQ(engine::BandwidthLimitBytesPerSecond(TransferDirection::kUpload), 3 * 1024);
  const auto s = util::CurrentSettings();
  EXPECT_EQ(s->sharePort, 3100);
  EXPECT_EQ(s->maxUploads, 0);
  EXPECT_FALSE(s->allowUploads);
  EXPECT_EQ(s->defaultPorts, 5);
  EXPECT_EQ(s->anonFTPPassword, "me@example.org");
  EXPECT_FALSE(s->confirmRemovals);
  EXPECT_FALSE(util::AdvertiseSharingServices());
  // Stored, not only in memory: a load reads the same.
  util::LoadPreferences();
  EXPECT_EQ(util::CurrentSettings()->sharePort, 3100);
  EXPECT_EQ(util::CurrentSettings()->anonFTPPassword, "me@example.org");
  EXPECT_FALSE(util::CurrentSettings()->confirmRemovals);
  // A setting the store reads but does not save itself is kept all the same.
  EXPECT_TRUE(util::CurrentSettings()->requireSecureTransfer);
  // These restore the process-wide advertise flag and remove keys this test stored, since later
  // tests share the same store.
  util::SetAdvertiseSharingServices(true);
  util::SettingsPreferences().Remove("requireSecureTransfer");
  util::SettingsPreferences().Remove("anon ftp password");
}

TEST_F(PreferencesWindowTest, UnusableValuesAreRefusedAndTheWindowStays) {
  struct Case {
    int field;
    const char* text;
    int paneShown;
  };
  // Each field may sit on another pane than General. The refusal must switch to the pane that
  // holds it, shown as paneShown. For example, the upload limit is refused on the Sharing pane.
  const Case cases[] = {
      {kSharePortID, "65535", kSharingPane},
      {kSharePortID, "0", kSharingPane},
      {kSharePortID, "", kSharingPane},
      {kMaxDownloadsID, "", kSharingPane},
      {kConnectionsID, "0", kConnectionPane},
      {kDownloadLimitID, "0", kConnectionPane},
      {kUploadLimitID, "", kSharingPane},
      // The anonymous password ends a command line sent to servers: no line break, no tab.
      {kAnonymousPasswordID, "me@example.org\r\nDELE x", kConnectionPane},
      {kAnonymousPasswordID, "\n", kConnectionPane},
      {kAnonymousPasswordID, "a\tb", kConnectionPane},
  };
  for (const Case& c : cases) {
    ShowPreferencesWindow(kGeneralPane);
    C(c.field)->SetText(c.text);
    // Alerts are cleared after typing, so only those raised by OK are counted.
    Presenter().alerts.clear();
    Press(kOKButtonID);
    ASSERT_NE(GetPreferencesWindow(), nullptr) << c.text;
    EXPECT_EQ(Presenter().alerts.size(), 1u) << c.text;
    EXPECT_EQ(CurrentPreferencesPane(), c.paneShown) << c.text;
    // A refused OK stores nothing, so the factory port is still in force.
    EXPECT_EQ(util::CurrentSettings()->sharePort, 2550);
    // Each case releases the window so that the next one opens anew on General.
    GetPreferencesWindow()->Release();
  }
}

TEST_F(PreferencesWindowTest, ResetPanePutsBackTheFactoryValuesOfTheShownPaneOnly) {
  ShowPreferencesWindow(kSharingPane);
  C(kSharePortID)->SetText("4000");
  C(kShareFoldersID)->SetValue(1);
  C(kAdvertiseID)->SetValue(0);
  C(kUploadLimitID)->SetText("1");
  C(kDownloadLimitID)->SetText("99");
  C(kConfirmRemovalsID)->SetValue(0);
  Press(kResetPaneButtonID);
  // These are the Sharing pane's factory values: port 2550, folders not shared, advertising on,
  // upload limit 16 KB/s.
  EXPECT_EQ(C(kSharePortID)->Text(), "2550");
  EXPECT_EQ(C(kShareFoldersID)->Value(), 0);
  EXPECT_EQ(C(kAdvertiseID)->Value(), 1);
  EXPECT_EQ(C(kUploadLimitID)->Text(), "16");
  EXPECT_EQ(C(kDownloadLimitID)->Text(), "99") << "another pane's value";
  EXPECT_EQ(C(kConfirmRemovalsID)->Value(), 0) << "another pane's value";

  ChoosePane(kConnectionPane);
  C(kDownloadLimitOnID)->SetValue(1);
  C(kConnectionsID)->SetText("9");
  // An empty password is also put back to the factory address by Reset.
  C(kAnonymousPasswordID)->SetText("");
  Press(kResetPaneButtonID);
  EXPECT_EQ(C(kAnonymousPasswordID)->Text(), "truvane@example.com");
  EXPECT_EQ(C(kDownloadLimitOnID)->Value(), 0);
  // The limit a first start has (65536 bytes per second), not another one of its own.
  EXPECT_EQ(C(kDownloadLimitID)->Text(), "64");
  // This ties the shown 64 to the factory limit: 65536 / 1024 = 64 KB/s.
  EXPECT_EQ(util::Settings{}.downloadBandwidth.limit, 65536);
  EXPECT_EQ(C(kConnectionsID)->Text(), "3");

  ChoosePane(kGeneralPane);
  C(kHideHiddenFilesID)->SetValue(0);
  Press(kResetPaneButtonID);
  // Confirm Removals was switched off while the Sharing pane was shown. General's reset is what
  // restores it.
  EXPECT_EQ(C(kConfirmRemovalsID)->Value(), 1);
  EXPECT_EQ(C(kHideHiddenFilesID)->Value(), 1);
}

// The Connection pane shows a stored limit as it is (KB/s with decimals) and gives it back
// unchanged at an OK that did not touch it; a typed one is read with its decimals; Reset
// stores the factory dictionary.
TEST_F(PreferencesWindowTest, TheDownloadLimitComesBackAsStoredUnlessTyped) {
  // Worked numbers: 7000 / 1024 = 6.836 is shown as 6.84, 6144 is exactly 6, and 5 / 1024 = 0.0049
  // is shown as 0.005. A typed 12.5 gives 12.5 * 1024 = 12800. Typing the shown 6.84 again keeps
  // 7000 rather than 6.84 * 1024 = 7004. The padded " 7 " is read as 7, giving 7168.
  const struct {
    std::int32_t stored;
    const char* shown;
    const char* typed;  // nullptr: OK without touching the field
    std::int32_t kept;
  } cases[] = {
      {7000, "6.84", nullptr, 7000}, {6144, "6", nullptr, 6144},    {1536, "1.5", nullptr, 1536},
      {5, "0.005", nullptr, 5},      {7000, "6.84", "12.5", 12800}, {7000, "6.84", "6.84", 7000},
      {7000, "6.84", " 7 ", 7168},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // This sets c.stored as the download limit the window reads when it opens.
    engine::SetDownloadBandwidthLimit(false, c.stored);
    ShowPreferencesWindow(kConnectionPane);
    EXPECT_EQ(C(kDownloadLimitID)->Text(), c.shown);
    if (c.typed) C(kDownloadLimitID)->SetText(c.typed);
    Press(kOKButtonID);
    ASSERT_EQ(GetPreferencesWindow(), nullptr) << "OK closes the window";
    EXPECT_EQ(engine::BandwidthLimitBytesPerSecond(TransferDirection::kDownload), c.kept);
    // The stored "Bandwidth settings" dictionary must carry the same limit the engine now uses.
    const std::optional<values::Value> stored = util::SettingsPreferences().CopyValue("Bandwidth settings");
    ASSERT_TRUE(stored && stored->Find("limit"));
    EXPECT_EQ(stored->Find("limit")->Int64Or(0), c.kept);
  }

  // Reset: the factory dictionary, entries only this window owns included.
  util::SettingsPreferences().Set(
      "Bandwidth settings", values::Value(values::Dictionary{{"limit", values::Number::Int32(4096)},
                                                             {"status", true},
                                                             {"total", values::Number::Int32(5)},
                                                             {"connection type", values::Number::Int32(3)}}));
  engine::SetBandwidthLimitOn(TransferDirection::kDownload, true);
  engine::SetDownloadBandwidthLimit(false, 4096);
  ShowPreferencesWindow(kConnectionPane);
  // Reset only changes the controls. The factory values reach the store and the engine at the OK
  // that follows.
  Press(kResetPaneButtonID);
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  const std::optional<values::Value> reset = util::SettingsPreferences().CopyValue("Bandwidth settings");
  ASSERT_TRUE(reset);
  const struct {
    const char* key;
    std::int64_t value;
  } factory[] = {{"limit", 65536}, {"total", 8192}, {"connection type", 1}};
  for (const auto& f : factory) {
    ASSERT_NE(reset->Find(f.key), nullptr) << f.key << " in " << reset->Describe();
    EXPECT_EQ(reset->Find(f.key)->Int64Or(-1), f.value) << f.key;
  }
  ASSERT_NE(reset->Find("status"), nullptr);
  EXPECT_FALSE(reset->Find("status")->BoolOr(true));
  EXPECT_FALSE(engine::IsBandwidthLimitOn(TransferDirection::kDownload));
  // The key is removed so the dictionary written here does not reach later tests.
  util::SettingsPreferences().Remove("Bandwidth settings");
}

TEST_F(PreferencesWindowTest, TextsFitTheirControlsOnEveryPane) {
  ShowPreferencesWindow(kGeneralPane);
  // When the variable is set, each pane is saved as a PNG named by its pop-up item number.
  const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR");
  const int count = static_cast<int>(CopyPreferencePanes().size());
  // The count comes from the pane table and each pane is chosen by its 1-based pop-up position.
  for (int item = 1; item <= count; ++item) {
    Choose(item);
    for (toolbox::Control* control : GetPreferencesWindow()->Controls()) {
      if (!control->IsVisible()) continue;
      if (control->kind() != toolbox::ControlKind::kCheckBox &&
          control->kind() != toolbox::ControlKind::kStaticText &&
          control->kind() != toolbox::ControlKind::kPushButton) {
        continue;
      }
      // The best size must fit the bounds. The extra 0.5 allows for rounding of fractional sizes.
      EXPECT_LE(control->BestRect().width, control->Bounds().width + 0.5) << control->Text();
      // Static text wraps: a second line would be cut off.
      if (control->kind() == toolbox::ControlKind::kStaticText) {
        EXPECT_LE(control->BestRect().height, control->Bounds().height + 0.5) << control->Text();
      }
      // Every checked control must also end inside the window's content area, both to the right
      // and at the bottom.
      const toolbox::Rect content = GetPreferencesWindow()->ContentBounds();
      EXPECT_LE(control->Bounds().Right(), content.width) << control->Text();
      EXPECT_LE(control->Bounds().y + control->Bounds().height, content.height) << control->Text();
    }
    if (keep)
      GetPreferencesWindow()->GrabToPng(std::string(keep) + "/preferences_pane_" + std::to_string(item) +
                                        ".png");
  }
}

}  // namespace
