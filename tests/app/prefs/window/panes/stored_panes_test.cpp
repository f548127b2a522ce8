// The panes whose controls stand for stored settings (iTunes Integration, Safari
// Integration, Dock, the file host): OK stores what they show so that the window shows
// the same when it opens again, Reset Pane gives each its factory values, and
// Cancel stores nothing. The browser pane's list of sites: edits through the list, a site
// named twice refused, rows without a name dropped.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/prefs/window/controls/colour_well.h"
#include "app/prefs/window/panes/browser_pane.h"
#include "app/prefs/window/panes/dock_pane.h"
#include "app/prefs/window/panes/file_host_pane.h"
#include "app/prefs/window/panes/music_pane.h"
#include "app/prefs/window/preferences_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/credentials/file_host_password.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/color_chooser.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/test_keychains.h"

namespace {

using namespace prefs_window;

const char* const kStoredKeys[] = {"addSongsToiTunes",      "playlist name",         "plugin deactivated",
                                   "special cased domains", "show speeds",           "rapidshareLogin",
                                   "rapidsharePassword",    "rapidshareAccountType", "contextshowuploadmenu",
                                   "ErapidsharePassword"};

class StoredPanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    Clean();
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    toolbox::SetColorChooser(nullptr);
    presenter_.reset();
    Clean();
  }
  static void Clean() {
    for (const char* key : kStoredKeys) util::RemoveSettingNamed(key);
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }

 public:
  // Also for the table of panes below.
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static ColourWell& Well(int id) { return *static_cast<ColourWell*>(C(id)->GetView()); }
  static void ClickWell(int id) {
    Well(id).HandleMouseDown({.where = {10, 10}});
    Well(id).HandleMouseUp({.where = {10, 10}});
  }
  static void Press(int id) {
    C(id)->Click();
    toolbox::Application::Shared().ProcessPendingEvents();
  }

 protected:
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  // The stored-password cipher's key is made in a keychain of the test's own.
  testsupport::TestKeychains keychains_;
};

struct PaneCase {
  const char* name;
  int pane;
  std::function<void()> edit;     // changes every control away from its factory value
  std::function<void()> check;    // the settings after OK
  std::function<void()> factory;  // the controls after Reset Pane
};

std::vector<PaneCase> Cases() {
  using T = StoredPanesTest;
  return {
      {"iTunes", kMusicPane,
       [] {
         T::C(kAddSongsID)->SetValue(0);
         T::C(kPlaylistID)->SetText("Mixes");
       },
       [] {
         EXPECT_FALSE(util::ReadSetting(util::kAddSongsToMusicLibraryKey));
         EXPECT_EQ(util::ReadSetting(util::kMusicPlaylistNameKey), "Mixes");
       },
       [] {
         EXPECT_EQ(T::C(kAddSongsID)->Value(), 1);
         EXPECT_EQ(T::C(kPlaylistID)->Text(), "Truvane");
       }},
      {"Safari", kBrowserPane, [] { T::C(kLeaveDownloadsToBrowserID)->SetValue(1); },
       [] { EXPECT_TRUE(util::ReadSetting(util::kPluginDeactivatedKey)); },
       [] { EXPECT_EQ(T::C(kLeaveDownloadsToBrowserID)->Value(), 0); }},
      {"Dock", kDockPane,
       [] {
         for (int id : {kDockDownloadCountID, kDockUploadCountID, kDockReceivedCountID, kDockSpeedsID}) {
           T::C(id)->SetValue(0);
         }
         T::C(kDockGraphID)->SetValue(1);
         toolbox::SetColorChooser([](const toolbox::ColorRequest&) {
           return std::optional<toolbox::Color>({0, 0, 1, 0.5});
         });
         T::ClickWell(kDockGraphColourID);
         toolbox::SetColorChooser([](const toolbox::ColorRequest&) {
           return std::optional<toolbox::Color>({0, 1, 0, 1});
         });
         T::ClickWell(kDockGraphBackID);
       },
       [] {
         const auto s = util::CurrentSettings();
         EXPECT_FALSE(s->displayJobsInDock);
         EXPECT_FALSE(s->displayUploadCountInDock);
         EXPECT_FALSE(s->displayReceivedFilesInDock);
         EXPECT_TRUE(s->displayGraphInDock);
         EXPECT_FALSE(util::ReadSetting(util::kShowSpeedsKey));
         EXPECT_EQ(s->dockFore, (util::SettingsColor{{0, 0, 65535}, 0.5f}));
         EXPECT_EQ(s->dockBack, (util::SettingsColor{{0, 65535, 0}, 1.0f}));
       },
       [] {
         for (int id : {kDockDownloadCountID, kDockUploadCountID, kDockReceivedCountID, kDockSpeedsID}) {
           EXPECT_EQ(T::C(id)->Value(), 1) << id;
         }
         EXPECT_EQ(T::C(kDockGraphID)->Value(), 0);
         EXPECT_EQ(T::Well(kDockGraphColourID).colour(), (toolbox::Color{1, 0, 0, 0.4f}));
         EXPECT_NEAR(T::Well(kDockGraphBackID).colour().green, 0.851575, 0.0001);
         EXPECT_EQ(T::Well(kDockGraphBackID).colour().alpha, 1.0);
       }},
      {"file host", kFileHostPane,
       [] {
         T::C(kFileHostAccountTypeID)->SetValue(2);
         T::C(kFileHostLoginID)->SetText("ann");
         T::C(kFileHostPasswordID)->SetText("s3cr\xC3\xA9t");
         T::C(kFileHostUploadMenuID)->SetValue(0);
       },
       [] {
         EXPECT_EQ(util::ReadStoredSetting(util::kFileHostAccountTypeKey), std::optional<std::int64_t>(2));
         EXPECT_EQ(util::ReadSetting(util::kFileHostLoginKey), "ann");
         // Stored as the other passwords are, never in clear text.
         EXPECT_EQ(util::ReadFileHostPassword(), "s3cr\xC3\xA9t");
         EXPECT_FALSE(util::ReadStoredSetting(util::kFileHostPasswordKey));
         const auto stored = util::ReadStoredSetting(util::kFileHostPasswordDataKey);
         ASSERT_TRUE(stored);
         EXPECT_EQ(std::string(stored->begin(), stored->end()).find("s3cr"), std::string::npos);
         EXPECT_FALSE(util::ReadSetting(util::kShowUploadMenuKey));
       },
       [] {
         EXPECT_EQ(T::C(kFileHostAccountTypeID)->Value(), 1);
         EXPECT_EQ(T::C(kFileHostLoginID)->Text(), "");
         EXPECT_EQ(T::C(kFileHostPasswordID)->Text(), "");
         EXPECT_EQ(T::C(kFileHostUploadMenuID)->Value(), 1);
       }},
  };
}

TEST_F(StoredPanesTest, OKStoresWhatEachPaneShowsAndTheWindowShowsItAgain) {
  for (const PaneCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ShowPreferencesWindow(c.pane);
    ASSERT_EQ(CurrentPreferencesPane(), c.pane);
    c.edit();
    Press(kOKButtonID);
    ASSERT_EQ(GetPreferencesWindow(), nullptr);
    c.check();
    // What the window shows next time is what was stored.
    ShowPreferencesWindow(c.pane);
    Press(kOKButtonID);
    c.check();
  }
}

// What the shown pane's controls hold: values, texts and colours.
std::vector<std::string> Shown() {
  std::vector<std::string> out;
  for (toolbox::Control* control : GetPreferencesWindow()->Controls()) {
    if (!control->IsVisible()) continue;
    std::string held = std::to_string(control->Value()) + "|" + control->Text();
    if (auto* well = dynamic_cast<ColourWell*>(control->GetView())) {
      const toolbox::Color c = well->colour();
      held += "|" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) +
              "," + std::to_string(c.alpha);
    }
    out.push_back(held);
  }
  return out;
}

TEST_F(StoredPanesTest, ResetPaneGivesTheFactoryValuesAndCancelStoresNothing) {
  for (const PaneCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ShowPreferencesWindow(c.pane);
    const std::vector<std::string> before = Shown();
    c.edit();
    Press(kResetPaneButtonID);
    c.factory();
    c.edit();
    Press(kCancelButtonID);
    ShowPreferencesWindow(c.pane);
    EXPECT_EQ(Shown(), before);
    GetPreferencesWindow()->Release();
  }
}

TEST_F(StoredPanesTest, SitesAreEditedInTheListAndStoredWithoutEmptyRows) {
  util::WriteSetting(util::kSpecialCasedDomainsKey,
                     values::Array{values::Value("video.example"), values::Value(".Example.org")});
  ShowPreferencesWindow(kBrowserPane);
  BrowserPane& pane = *GetBrowserPane();
  EXPECT_EQ(pane.hosts(), (std::vector<std::string>{".Example.org", "video.example"}));

  // Typed into a new row: kept trimmed; a name already listed (ignoring case) refused.
  const struct {
    const char* typed;
    std::size_t refusals;
    std::vector<std::string> hosts;
  } steps[] = {
      {"  files.example ", 0, {".Example.org", "files.example", "video.example"}},
      {".example.ORG", 1, {"", ".Example.org", "files.example", "video.example"}},
  };
  for (const auto& step : steps) {
    Presenter().alerts.clear();
    Press(kAddSpecialHostID);
    ASSERT_TRUE(pane.list().IsEditing());
    pane.list().CommitEdit(step.typed);
    EXPECT_EQ(Presenter().alerts.size(), step.refusals) << step.typed;
    EXPECT_EQ(pane.hosts(), step.hosts) << step.typed;
  }
  pane.list().SetSelectedItems({4});
  Press(kRemoveSpecialHostID);
  EXPECT_EQ(pane.hosts(), (std::vector<std::string>{"", ".Example.org", "files.example"}));

  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  EXPECT_EQ(util::ReadStoredSetting(util::kSpecialCasedDomainsKey),
            (values::Array{values::Value(".Example.org"), values::Value("files.example")}))
      << "the row left without a name is dropped";
}

// Panes are built by different hands; two controls of one id would make one pane's
// control answer for another's.
TEST_F(StoredPanesTest, EveryPaneOwnsItsControlsAlone) {
  ShowPreferencesWindow(-1);
  std::set<int> seen;
  for (const PreferencePane& p : CopyPreferencePanes()) {
    for (int id : GetPreferencesPane(p.ident)->Controls()) {
      EXPECT_TRUE(seen.insert(id).second) << p.name << " " << id;
    }
  }
}

// A password an older version stored in clear text is enciphered at the next start and the
// clear value leaves the preferences file; one that no key can encipher is kept in memory
// only, and the clear value stays untouched for a later start rather than be lost.
TEST_F(StoredPanesTest, AClearFileHostPasswordIsMovedOverAndNeverWrittenInClearAgain) {
  const std::string secret = "zq-older-p\xC3\xA4ss-17";
  util::WriteSetting(util::kFileHostPasswordKey, secret);
  util::SynchronizeSettings();
  util::MoveClearFileHostPassword();
  EXPECT_FALSE(util::ReadStoredSetting(util::kFileHostPasswordKey));
  EXPECT_TRUE(util::ReadStoredSetting(util::kFileHostPasswordDataKey));
  EXPECT_EQ(util::ReadFileHostPassword(), secret);
  const std::string file = prefs::SharedPreferences().PathFor(prefs::kApplicationDomain);
  std::ifstream in(file, std::ios::binary);
  const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(onDisk.find("ErapidsharePassword"), std::string::npos) << file;
  EXPECT_EQ(onDisk.find("zq-older"), std::string::npos) << onDisk;

  // No key to be had: the given password lives in memory only.
  keychains_.Lock();
  EXPECT_FALSE(util::StoreFileHostPassword("new one"));
  EXPECT_EQ(util::ReadFileHostPassword(), "new one");
  EXPECT_FALSE(util::ReadStoredSetting(util::kFileHostPasswordKey));
  EXPECT_FALSE(util::ReadStoredSetting(util::kFileHostPasswordDataKey));
  util::WriteSetting(util::kFileHostPasswordKey, secret);
  util::MoveClearFileHostPassword();
  EXPECT_EQ(util::ReadStoredSetting(util::kFileHostPasswordKey), secret);
  EXPECT_TRUE(util::StoreFileHostPassword(""));
}

}  // namespace
