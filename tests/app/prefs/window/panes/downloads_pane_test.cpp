// The preferences window's My Downloads pane off-screen: it shows the settings in force
// (pop-ups by their stored choices, the folders, the sounds of the desktop's sound
// folders), OK stores what was changed (post-process types normalised, chosen folders as
// aliases, the chosen sounds' paths), Cancel stores nothing, Reset Pane gives the pane's
// registered defaults, choosing a sound plays it. PNG under TRUVANE_SCREENSHOT_DIR.
#include "app/prefs/window/panes/downloads_pane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prefs/window/controls/sounds.h"
#include "app/prefs/window/preferences_window.h"
#include "app/sharing/received/received_files.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/fake_sound_player.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace prefs_window;
namespace fs = std::filesystem;

// Makes the parent folders and writes one byte, so the file exists for the scans that follow.
void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// The tree lives under HOME and is removed first, so files left over from an earlier run cannot
// add names.
TEST(FindSounds, TakesSoundFilesOfEveryFolderSortedByNameIgnoringCase) {
  const fs::path root = fs::path(std::getenv("HOME")) / "find-sounds";
  fs::remove_all(root);
  struct Case {
    const char* file;
    bool listed;
  };
  const Case cases[] = {
      {"user/bell.oga", true},
      {"system/freedesktop/stereo/Complete.oga", true},
      {"system/freedesktop/stereo/alarm.WAV", true},
      {"system/.hidden/tick.oga", false},   // hidden folder
      {"system/theme/.click.oga", false},   // hidden file
      {"system/theme/index.theme", false},  // not a sound
      {"system/a/b/c/d/deep.oga", false},   // deeper than a theme's variants
  };
  // A sound is a file with a sound extension matched ignoring case, not hidden, in a folder not
  // hidden and within the depth a theme's variants reach; a folder that does not exist adds
  // nothing.
  for (const Case& c : cases) Touch(root / c.file);
  const std::vector<Sound> sounds =
      findSounds({(root / "user").string(), (root / "system").string(), (root / "missing").string()});
  std::vector<std::string> names;
  for (const Sound& s : sounds) names.push_back(s.name);
  // Names lose their extension and are sorted ignoring case across all folders, so "alarm" comes
  // before "bell" before "Complete".
  EXPECT_EQ(names, (std::vector<std::string>{"alarm", "bell", "Complete"}));
  ASSERT_EQ(sounds.size(), 3u);
  EXPECT_EQ(sounds[1].path, (root / "user/bell.oga").string());
  // The match is a pointer into the same vector, and path comparison respects case.
  EXPECT_EQ(soundMatchingPath(sounds[2].path, sounds), &sounds[2]);
  EXPECT_EQ(soundMatchingPath((root / "user/BELL.oga").string(), sounds), nullptr) << "exact comparison";
  fs::remove_all(root);
}

// Each test sees settings reset, English texts, a scripted presenter that answers alerts and
// folder choices, and exactly two sounds to offer.
class DownloadsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
    home_ = fs::path(std::getenv("HOME"));
    // The sounds the pane offers: two of the user's, none of the machine's.
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // The machine's data folders are remembered and replaced by a folder that does not exist, so
    // only the two sounds under the user's data folder are found; TearDown puts the value back.
    savedDataDirs_ = dirs ? std::optional<std::string>(dirs) : std::nullopt;
    setenv("XDG_DATA_DIRS", (home_ / "no-system-data").c_str(), 1);
    const fs::path sounds = fs::path(std::getenv("XDG_DATA_HOME")) / "sounds" / "mine";
    Touch(sounds / "Zither.oga");
    Touch(sounds / "bell.wav");
    bell_ = (sounds / "bell.wav").string();
    zither_ = (sounds / "Zither.oga").string();
  }
  // Releasing the window first lets no pane store anything afterwards; removing every key the
  // tests write leaves the next test on the registered defaults.
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    for (const char* key :
         {"remove when", "historylifetime", "downloadMode", "downloadDoubleClickAction", "playsound1",
          "playsoundall", "download sound", "queue sound", "take action when done", "post download action",
          "inactivity timer duration", "Post Process", "switchMain", "Bring to front", "postprocesstypes",
          "last upload folder path", "last default path"})
      util::SettingsPreferences().Remove(key);
    if (savedDataDirs_) {
      setenv("XDG_DATA_DIRS", savedDataDirs_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_DIRS");
    }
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
  // A pop-up's value is the 1-based index of its chosen menu item.
  static std::string Item(int popUp) { return C(popUp)->PopUpMenu()->Item(C(popUp)->Value())->text; }
  // Selects the item with that text, fails if none has it, then sends the change notice and pumps
  // events so the pane reacts as to a person's choice, e.g. by playing a sound.
  static void ChooseItem(int popUp, const std::string& text) {
    toolbox::MenuRef menu = C(popUp)->PopUpMenu();
    for (int i = 1; i <= menu->CountItems(); ++i) {
      if (menu->Item(i)->text == text) C(popUp)->SetValue(i);
    }
    ASSERT_EQ(Item(popUp), text);
    C(popUp)->NotifyValueChanged();
    Pump();
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  fs::path home_;
  std::string bell_;
  std::string zither_;
  std::optional<std::string> savedDataDirs_;
};

TEST_F(DownloadsPaneTest, ShowsTheSettingsInForce) {
  util::WriteSetting(util::kRemoveWhenKey, util::RemoveFinished::kAtQuit);
  util::WriteSetting(util::kHistoryLifetimeKey, util::HistoryLifetime::kMonth);
  util::WriteSetting(util::kDownloadModeKey, util::DownloadMode::kAskWhere);
  util::WriteSetting(util::kDownloadDoubleClickActionKey, util::DownloadDoubleClick::kOpenFiles);
  util::WriteSetting(util::kPostDownloadActionKey, util::PostDownloadAction::kSleep);
  // The wait is written as a 64-bit integer under the same key name as the pane reads.
  util::WriteSetting(util::SettingKey<std::int64_t>{util::kInactivityTimerDurationKey.name}, 30);
  util::WriteSetting(util::kDownloadSoundKey, zither_);
  // A stored path that is no offered sound leaves the queue sound pop-up on its first item,
  // "bell".
  util::WriteSetting(util::kQueueSoundKey, "/no/such/sound.oga");
  util::WriteSetting(util::kPlayQueueSoundKey, true);
  util::ChangeSettings([](util::Settings& s) {
    s.postProcessTypes = ".zip;.gz";
    s.postProcess = false;
  });
  ShowPreferencesWindow(kDownloadsPane);
  ASSERT_EQ(CurrentPreferencesPane(), kDownloadsPane);
  EXPECT_EQ(Item(kRemoveWhenID), "When Truvane quits");
  EXPECT_EQ(Item(kHistoryLifetimeID), "One month");
  EXPECT_EQ(Item(kDownloadModeID), "Where I choose each time");
  EXPECT_EQ(Item(kDoubleClickID), "Opens its file");
  EXPECT_EQ(Item(kPostDownloadActionID), "Sleep");
  EXPECT_EQ(C(kActionDelayID)->Text(), "30");
  EXPECT_EQ(C(kPostProcessTypesID)->Text(), ".zip;.gz");
  EXPECT_EQ(C(kPostProcessID)->Value(), 0);
  EXPECT_EQ(C(kPlayQueueSoundID)->Value(), 1);
  EXPECT_EQ(C(kPlayDownloadSoundID)->Value(), 0);
  // The sounds sorted by name ignoring case; a stored path that is no sound shows the first.
  ASSERT_EQ(C(kDownloadSoundID)->PopUpMenu()->CountItems(), 2);
  EXPECT_EQ(C(kDownloadSoundID)->PopUpMenu()->Item(1)->text, "bell");
  EXPECT_EQ(Item(kDownloadSoundID), "Zither");
  EXPECT_EQ(Item(kQueueSoundID), "bell");
  files::FileRef downloads;
  ASSERT_TRUE(util::GetDefaultDownloadFolder(downloads));
  EXPECT_EQ(C(kDownloadFolderPathID)->Text(), downloads.Path());
  EXPECT_FALSE(C(kReceivedFolderPathID)->Text().empty());
  for (int id : {kDownloadFolderPathID, kChooseReceivedFolderID, kSwitchMainID, kBringToFrontID})
    EXPECT_TRUE(C(id)->IsVisible()) << id;
}

// Cancel runs first on untouched settings, then OK on the same edits, so each pass can be told
// apart by what was stored.
TEST_F(DownloadsPaneTest, OKStoresTheChangesAndCancelNone) {
  const fs::path chosen = home_ / "Chosen Downloads";
  const fs::path received = home_ / "Incoming";
  for (bool ok : {false, true}) {
    ShowPreferencesWindow(kDownloadsPane);
    ChooseItem(kRemoveWhenID, "As soon as they finish");
    ChooseItem(kHistoryLifetimeID, "One week");
    ChooseItem(kPostDownloadActionID, "Log out");
    ChooseItem(kQueueSoundID, "Zither");
    C(kPlayDownloadSoundID)->SetValue(1);
    C(kBringToFrontID)->SetValue(0);
    C(kActionDelayID)->SetText("12");
    C(kPostProcessTypesID)->SetText(" .sit, .zip ;.dmg;");
    // The presenter hands out these folders in order, the first to the download folder button and
    // the second to the received folder button.
    Presenter().folder_answers = {chosen.string(), received.string()};
    Press(kChooseDownloadFolderID);
    Press(kChooseReceivedFolderID);
    EXPECT_EQ(C(kDownloadFolderPathID)->Text(), chosen.string());
    EXPECT_EQ(C(kReceivedFolderPathID)->Text(), received.string());
    Press(ok ? kOKButtonID : kCancelButtonID);
    ASSERT_EQ(GetPreferencesWindow(), nullptr) << ok;
    if (!ok) {
      EXPECT_EQ(util::ReadSetting(util::kRemoveWhenKey), util::RemoveFinished::kManually);
      EXPECT_EQ(util::ReadSetting(util::kQueueSoundKey), "");
      EXPECT_TRUE(util::CurrentSettings()->bringToFront);
      EXPECT_FALSE(fs::exists(chosen)) << "a folder is made only when OK takes it";
      continue;
    }
    EXPECT_TRUE(Presenter().alerts.empty());
    EXPECT_EQ(util::ReadSetting(util::kRemoveWhenKey), util::RemoveFinished::kWhenFinished);
    EXPECT_EQ(util::ReadSetting(util::kHistoryLifetimeKey), util::HistoryLifetime::kWeek);
    EXPECT_EQ(util::ReadSetting(util::kPostDownloadActionKey), util::PostDownloadAction::kLogOut);
    EXPECT_EQ(util::ReadSetting(util::kInactivityTimerDurationKey), 12);
    EXPECT_EQ(util::ReadSetting(util::kQueueSoundKey), zither_);
    // The download sound was never chosen, but its pop-up showed the first sound, so OK stores
    // that sound's path.
    EXPECT_EQ(util::ReadSetting(util::kDownloadSoundKey), bell_);
    EXPECT_TRUE(util::ReadSetting(util::kPlayDownloadSoundKey));
    // Read back from the domain, as the next start-up reads it.
    util::LoadPreferences();
    EXPECT_FALSE(util::CurrentSettings()->bringToFront);
    EXPECT_EQ(util::CurrentSettings()->postProcessTypes, ".sit;.zip;.dmg");
    files::FileRef downloads;
    ASSERT_TRUE(util::GetDefaultDownloadFolder(downloads));
    EXPECT_EQ(downloads.Path(), chosen.string());
    EXPECT_EQ(util::ReadSetting(util::kLastDefaultPathKey), chosen.string());
    EXPECT_EQ(sharing::GetReceivedFilesFolder(false), received);
    EXPECT_EQ(util::CurrentSettings()->lastUploadFolderPath, received.string());
  }
}

// Stored values and on-screen edits alike must give way to the registered defaults, including the
// folders chosen before the reset.
TEST_F(DownloadsPaneTest, ResetPaneGivesTheRegisteredDefaults) {
  util::WriteSetting(util::kRemoveWhenKey, util::RemoveFinished::kAtQuit);
  util::WriteSetting(util::kDownloadSoundKey, zither_);
  ShowPreferencesWindow(kDownloadsPane);
  ChooseItem(kHistoryLifetimeID, "One year");
  ChooseItem(kDoubleClickID, "Opens its file");
  ChooseItem(kPostDownloadActionID, "Sleep");
  C(kPostProcessTypesID)->SetText(".x");
  C(kPostProcessID)->SetValue(0);
  C(kActionDelayID)->SetText("50");
  Presenter().folder_answers = {(home_ / "Elsewhere").string()};
  Press(kChooseDownloadFolderID);
  Press(kResetPaneButtonID);
  EXPECT_EQ(Item(kRemoveWhenID), "Manually");
  EXPECT_EQ(Item(kHistoryLifetimeID), "Forever");
  EXPECT_EQ(Item(kDownloadModeID), "Into the download folder");
  EXPECT_EQ(Item(kDoubleClickID), "Edits it");
  EXPECT_EQ(Item(kPostDownloadActionID), "Quit Truvane");
  EXPECT_EQ(C(kActionDelayID)->Text(), "0");
  EXPECT_EQ(C(kPostProcessID)->Value(), 1);
  EXPECT_EQ(C(kPostProcessTypesID)->Text(), ".zip;.gz;.tgz;.tar;.bz2;.tbz");
  // With no registered sound, the pop-up shows its first sound.
  EXPECT_EQ(Item(kDownloadSoundID), "bell") << "the first sound";
  files::FileRef factory;
  ASSERT_TRUE(util::FindDefaultDownloadFolder(factory));
  EXPECT_EQ(C(kDownloadFolderPathID)->Text(), factory.Path());
  // After the reset, the received folder is shown as a folder inside the factory download folder.
  EXPECT_EQ(C(kReceivedFolderPathID)->Text(), (fs::path(factory.Path()) / "Received Files").string());
  // The post-process types alone go back with their own button.
  C(kPostProcessTypesID)->SetText(".y");
  // This button resets only the types field and leaves the pane's other controls alone.
  Press(kResetPostProcessTypesID);
  EXPECT_EQ(C(kPostProcessTypesID)->Text(), ".zip;.gz;.tgz;.tar;.bz2;.tbz");
}

// The fake player records each played path, so each choice must play exactly once and in order.
TEST_F(DownloadsPaneTest, AChosenSoundIsPlayedOnce) {
  fakes::ScopedFakeSoundPlayer player;
  ShowPreferencesWindow(kDownloadsPane);
  ChooseItem(kDownloadSoundID, "Zither");
  ChooseItem(kQueueSoundID, "bell");
  EXPECT_EQ(player->played, (std::vector<std::string>{zither_, bell_}));
}

// An empty text, a word and 86401 are each refused: the window stays open, one alert is shown, and
// the window switches to the Downloads pane that holds the field.
TEST_F(DownloadsPaneTest, AWaitThatIsNoNumberIsRefused) {
  for (const char* text : {"", "ten", "86401"}) {
    ShowPreferencesWindow(kGeneralPane);
    C(kActionDelayID)->SetText(text);
    Presenter().alerts.clear();
    Press(kOKButtonID);
    ASSERT_NE(GetPreferencesWindow(), nullptr) << text;
    EXPECT_EQ(Presenter().alerts.size(), 1u) << text;
    EXPECT_EQ(CurrentPreferencesPane(), kDownloadsPane) << text;
    // Releasing the refused window lets the next case open a fresh one.
    GetPreferencesWindow()->Release();
  }
}

}  // namespace
