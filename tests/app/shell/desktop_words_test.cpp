// The words a person reads in the menu bar, the tray icon's menu, the toolbar, the
// preference panes and the connect dialog name this desktop's places, never the other
// system's (Finder, Dock, Bonjour, iDisk, Safari, iTunes, Zoom, Bring All to Front,
// Reveal), and each of those places carries this desktop's word for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/prefs/window/preferences_window.h"
#include "app/queue/folders/view_ids.h"
#include "app/shell/commands/dock_menu.h"
#include "app/shell/commands/main_menu_bar.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/values/text/localize.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/temp_home.h"

namespace shell {
namespace {

// Each word is searched for as a substring of every text, so "Finder" also catches longer labels
// that contain it; both "Finder" and "finder" are listed because the search is case sensitive.
constexpr const char* kOtherSystemWords[] = {
    "Finder", "finder", "Dock", "Bonjour", "iDisk", "Safari", "iTunes", "Zoom", "Bring All to Front",
    "Reveal"};

// Appends the menu's own title, then each non-separator item's text in order, descending depth
// first into submenus; because it only appends, repeated calls build one list across many menus.
void CollectTitles(const toolbox::Menu& menu, std::vector<std::string>& out) {
  out.push_back(menu.title());
  for (const auto& item : menu.items()) {
    if (item.separator) continue;
    out.push_back(item.text);
    if (item.submenu) CollectTitles(*item.submenu, out);
  }
}

// An exact whole-text match, unlike the substring search of the first test, so "Online Disk" is
// not found inside "Public Online Disk".
bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class DesktopWordsTest : public ::testing::Test {
 protected:
  // Order matters: the English texts are registered before anything is localized, and the settings
  // are bound to this fixture's store before the defaults are registered and loaded into it.
  void SetUp() override {
    util::RegisterEnglishTexts();
    util::SetSettingsPreferences(&store);
    util::RegisterDefaultSettings();
    util::LoadPreferences();
  }
  // The menu bar built by Places is reset, and the settings are unbound from this fixture's store
  // before reloading, so they no longer point at a store this fixture owns.
  void TearDown() override {
    ResetMainMenuBar();
    util::SetSettingsPreferences(nullptr);
    util::LoadPreferences();
  }

  // Where each text stands, by the place a person reads it in.
  struct Place {
    const char* name;
    std::vector<std::string> texts;
  };

  // The places are gathered by name in a fixed order. The menu bar is built six times, full and
  // simple for each of three views, so its texts repeat; the tests only search the lists, so the
  // repeats are harmless.
  std::vector<Place> Places() {
    std::vector<Place> places;
    Place bar{"menu bar", {}};
    for (bool simple : {false, true})
      for (std::uint32_t view :
           {queue::kMyDownloadsViewID, queue::kMyUploadsViewID, queue::kFTPHostsViewID}) {
        BuildMainMenuBarFor(view, simple);
        for (const auto& menu : toolbox::GetMenuBar().menus()) CollectTitles(*menu, bar.texts);
      }
    places.push_back(bar);
    Place tray{"tray icon menu", {}};
    // Both the full and the simple tray menu are collected into one list.
    for (bool simple : {false, true}) CollectTitles(*BuildDockMenu(simple), tray.texts);
    places.push_back(tray);
    Place toolbar{"toolbar", {}};
    for (const ui::MainToolbarItemEntry& item : ui::MainToolbarItemTable()) {
      toolbar.texts.push_back(values::Localized(item.label));
      toolbar.texts.push_back(values::Localized(item.help));
    }
    places.push_back(toolbar);
    Place panes{"preference panes", {}};
    for (const prefs_window::PreferencePane& pane : prefs_window::CopyPreferencePanes())
      panes.texts.push_back(pane.name);
    places.push_back(panes);
    Place connect{"connect dialog", {}};
    toolbox::Window* dialog = ui::OpenConnectDialog({});
    // When the dialog cannot be opened, the connect place stays empty, and the first test's
    // ASSERT_FALSE on empty texts fails for it.
    if (dialog) {
      if (toolbox::Control* popup =
              dialog->FindControl(toolbox::kApplicationSignature, ui::kConnectProtocolPopup))
        if (popup->PopUpMenu()) CollectTitles(*popup->PopUpMenu(), connect.texts);
      // The online disk's own form names it too.
      if (toolbox::Control* popup =
              dialog->FindControl(toolbox::kApplicationSignature, ui::kConnectProtocolPopup)) {
        // protocolTypeChanged is called directly after the value is set, so the server label is
        // rewritten for that protocol before it is read just below.
        popup->SetValue(4);
        if (auto controller = ui::ConnectionControllerFor(*dialog)) controller->protocolTypeChanged();
      }
      if (toolbox::Control* label =
              dialog->FindControl(toolbox::kApplicationSignature, ui::kConnectServerLabel))
        connect.texts.push_back(label->Text());
      // The dialog is released only after every text wanted from it has been copied out.
      dialog->Release();
    }
    places.push_back(connect);
    return places;
  }

  prefs::PreferenceStore store{testsupport::MakeTempDir("prefs")};
  fakes::ScopedFakeUi ui_;
};

TEST_F(DesktopWordsTest, NoPlaceNamesTheOtherSystem) {
  for (const Place& place : Places()) {
    SCOPED_TRACE(place.name);
    // A place that produced no texts at all fails here, rather than passing the word search with
    // nothing in it.
    ASSERT_FALSE(place.texts.empty());
    for (const std::string& text : place.texts)
      for (const char* word : kOtherSystemWords) EXPECT_EQ(text.find(word), std::string::npos) << text;
  }
}

TEST_F(DesktopWordsTest, EachPlaceCarriesThisDesktopsWord) {
  const struct {
    const char* place;
    const char* text;
  } cases[] = {
      {"menu bar", "Maximize"},
      {"menu bar", "Show All Windows"},
      {"menu bar", "Show Log File in Folder"},
      {"tray icon menu", "Local Network"},
      {"tray icon menu", "Online Disk"},
      {"tray icon menu", "Public Online Disk"},
      {"toolbar", "Show in Folder"},
      {"toolbar", "Open the download folder in the file manager."},
      {"preference panes", "Tray Icon"},
      {"preference panes", "Browser"},
      {"preference panes", "Music Library"},
      {"connect dialog", "Online Disk"},
      {"connect dialog", "Public Online Disk"},
      {"connect dialog", "Online Disk Name:"},
  };
  const std::vector<Place> places = Places();
  for (const auto& c : cases) {
    auto place = std::find_if(places.begin(), places.end(),
                              [&](const Place& p) { return p.name == std::string(c.place); });
    // A case naming a place that Places does not produce fails here instead of being skipped.
    ASSERT_NE(place, places.end()) << c.place;
    EXPECT_TRUE(Holds(place->texts, c.text)) << c.place << ": " << c.text;
  }
}

}  // namespace
}  // namespace shell
