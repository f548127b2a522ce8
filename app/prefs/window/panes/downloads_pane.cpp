/*
 * Builds the My Downloads pane. BoundPane loads, resets and stores the pop-ups, checkboxes and
 * number bound to setting keys. DownloadsPane adds the parts no binding covers: the two folders,
 * the post-process types text and the two sound pop-ups. Folder choices live in strings until OK,
 * each with a flag that marks it as chosen. Store applies a folder only when its flag is set and
 * the path is not empty. The Choose and Default buttons send commands that HandleCommand answers.
 * The File Sharing pane reaches the open pane through ResetReceivedFolderInWindow.
 */
#include "app/prefs/window/panes/downloads_pane.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/controls/sounds.h"
#include "app/prefs/window/preferences_window.h"
#include "app/sharing/received/received_files.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/desktop/sound_player.h"
#include "platform/files/refs/alias.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

namespace fs = std::filesystem;
using util::SettingKey;

// A path field runs from kFieldLeft to 10 points short of the button, 330 to 580, so it is 250
// wide.
constexpr double kLabelWidth = 295;
constexpr double kFieldLeft = 330;
constexpr double kButtonLeft = 590;
constexpr double kButtonWidth = 110;
constexpr double kPopUpWidth = 370;

// Gives an empty string when the folder cannot be got. The pane then shows an empty path, and
// Store leaves an empty folder alone.
std::string DownloadFolderInForce() {
  files::FileRef folder;
  return util::GetDefaultDownloadFolder(folder) ? folder.Path() : std::string();
}

// Used only by Reset. An empty result leaves the received folder as it was, because
// SetDownloadFolder moves it only for a non-empty folder.
std::string FactoryDownloadFolder() {
  files::FileRef folder;
  return util::FindDefaultDownloadFolder(folder) ? folder.Path() : std::string();
}

// The received-files folder in force: its alias, else the folder last chosen, else
// "Received Files" in the download folder.
std::string ReceivedFolderInForce(const std::string& downloads) {
  // An empty download folder gives an empty path rather than one made of the folder name alone.
  if (std::optional<fs::path> folder = sharing::GetReceivedFilesFolder(false)) return folder->string();
  if (const std::string last = util::CurrentSettings()->lastUploadFolderPath; !last.empty()) return last;
  return downloads.empty() ? std::string()
                           : (fs::path(downloads) / sharing::kReceivedFilesFolderName).string();
}

// Reads the same defaults dictionary BoundPane resets from. A missing key or a value that is not a
// string gives "".
std::string DefaultPostProcessTypes() {
  const values::Dictionary defaults = util::trdefaults::defaultsForDownloadsPane();
  const auto entry = defaults.find("postprocesstypes");
  return entry == defaults.end() ? std::string() : entry->second.StringOr("");
}

class DownloadsPane : public BoundPane {
 public:
  // The sound list is found once, here. The menus are filled before any sound is selected, so each
  // pop-up already holds the items whose numbers SelectSound sets.
  DownloadsPane(toolbox::Window& w, std::vector<BoundSetting> bound)
      : BoundPane(w, &util::trdefaults::defaultsForDownloadsPane, std::move(bound)), sounds_(findSounds()) {
    AddControls({kDownloadFolderLabelID, kDownloadFolderPathID, kChooseDownloadFolderID,
                 kReceivedFolderLabelID, kReceivedFolderPathID, kChooseReceivedFolderID, kDownloadModeLabelID,
                 kRemoveWhenLabelID, kHistoryLabelID, kDoubleClickLabelID, kPostProcessTypesID,
                 kResetPostProcessTypesID, kDownloadSoundID, kQueueSoundID, kActionDelayLabelID});
    FillSoundMenu(kDownloadSoundID);
    FillSoundMenu(kQueueSoundID);
    Load();
    // The received folder is worked out after the download folder because its last fallback is
    // built inside it.
    downloadFolder_ = DownloadFolderInForce();
    receivedFolder_ = ReceivedFolderInForce(downloadFolder_);
    ShowFolders();
    // The types text comes from the current settings, not from a binding, because Store normalises
    // it before writing.
    Control(kPostProcessTypesID).SetText(util::CurrentSettings()->postProcessTypes);
    SelectSound(kDownloadSoundID, util::ReadSetting(util::kDownloadSoundKey));
    SelectSound(kQueueSoundID, util::ReadSetting(util::kQueueSoundKey));
    // A sound chosen is played once, so the person hears what they chose.
    for (int id : {kDownloadSoundID, kQueueSoundID}) {
      // The handler passes the pop-up's item number to Play, which does nothing when no sounds
      // were found.
      Control(id).SetValueChangedHandler([this](toolbox::Control& popUp) { Play(popUp.Value()); });
    }
  }

  // SetDownloadFolder marks the folders as chosen, so OK applies the factory folder. An empty path
  // makes SelectSound fall back to item 1 unless some sound matches it.
  void Reset() override {
    BoundPane::Reset();
    SetDownloadFolder(FactoryDownloadFolder());
    Control(kPostProcessTypesID).SetText(DefaultPostProcessTypes());
    SelectSound(kDownloadSoundID, "");
    SelectSound(kQueueSoundID, "");
  }

  // Bound settings are stored first, then the normalised types. Sounds are written only when the
  // list has entries. With none, SoundAt has nothing to return, and the stored sounds stay as they
  // were.
  void Store() override {
    BoundPane::Store();
    const std::string types = NormalisePostProcessTypes(Control(kPostProcessTypesID).Text());
    util::ChangeSetting(util::kPostProcessTypesSetting, types);
    if (!sounds_.empty()) {
      util::ChangeSetting(util::kDownloadSoundSetting, SoundAt(Control(kDownloadSoundID).Value()).path);
      util::ChangeSetting(util::kQueueSoundSetting, SoundAt(Control(kQueueSoundID).Value()).path);
    }
    // Any error from create_directories is left in ec, and SetDefaultDownloadFolder is still
    // tried. The last path is written only when that call succeeds.
    if (downloadChosen_ && !downloadFolder_.empty()) {
      std::error_code ec;
      fs::create_directories(downloadFolder_, ec);
      if (util::SetDefaultDownloadFolder(files::FileRef(downloadFolder_)))
        util::WriteSetting(util::kLastDefaultPathKey, downloadFolder_);
    }
    if (receivedChosen_ && !receivedFolder_.empty()) StoreReceivedFolder();
  }

  // Both Choose commands share one dialog, opened at the folder now shown and parented to the
  // window. A cancelled dialog returns nothing and changes nothing. Returning false leaves any
  // other command to the caller.
  bool HandleCommand(values::FourCharCode command) override {
    if (command == kChooseDownloadFolderCommand || command == kChooseReceivedFolderCommand) {
      const bool downloads = command == kChooseDownloadFolderCommand;
      toolbox::FileDialogRequest request;
      request.title = values::Localized(downloads ? "Download Folder" : "Received Files Folder");
      request.directory = downloads ? downloadFolder_ : receivedFolder_;
      request.parent = &window();
      if (std::optional<std::string> chosen = toolbox::GetPresenter().ChooseFolder(request)) {
        if (downloads) {
          downloadFolder_ = *chosen;
          downloadChosen_ = true;
        } else {
          receivedFolder_ = *chosen;
          receivedChosen_ = true;
        }
        ShowFolders();
      }
      return true;
    }
    // Only the text field changes; the types are stored at OK.
    if (command == kResetPostProcessTypesCommand) {
      Control(kPostProcessTypesID).SetText(DefaultPostProcessTypes());
      return true;
    }
    return false;
  }

  // Does nothing while the pane shows no download folder. Unlike SetDownloadFolder, it leaves the
  // download folder as it is and marks only the received folder for OK.
  void ResetReceivedFolder() {
    if (downloadFolder_.empty()) return;
    receivedFolder_ = (fs::path(downloadFolder_) / sharing::kReceivedFilesFolderName).string();
    receivedChosen_ = true;
    ShowFolders();
  }

 private:
  // A new download folder takes the received files with it, into its "Received Files".
  void SetDownloadFolder(const std::string& folder) {
    // The flag is set even for an empty folder, but Store skips an empty one.
    downloadFolder_ = folder;
    downloadChosen_ = true;
    if (!folder.empty()) {
      receivedFolder_ = (fs::path(folder) / sharing::kReceivedFilesFolderName).string();
      receivedChosen_ = true;
    }
    ShowFolders();
  }

  void ShowFolders() {
    Control(kDownloadFolderPathID).SetText(downloadFolder_);
    Control(kReceivedFolderPathID).SetText(receivedFolder_);
  }

  // The file server reads the alias under its region; the path is where the folder is
  // made again when the alias is lost.
  void StoreReceivedFolder() {
    // The folder is made first so the alias has something to refer to. If no alias can be made,
    // neither the alias nor the path is stored. The guarded block holds the region only while the
    // alias bytes are replaced.
    std::error_code ec;
    fs::create_directories(receivedFolder_, ec);
    files::Result<files::AliasRecord> alias = files::MakeAlias(files::FileRef(receivedFolder_));
    if (!alias.ok()) return;
    {
      runtime::RegionGuard inside(util::IncomingFolderRegion());
      util::IncomingFolderAlias() = files::AliasToBytes(*alias);
    }
    util::ChangeSetting(util::kLastUploadFolderPathSetting, receivedFolder_);
  }

  // With no sounds the pop-up gets one placeholder item and is disabled, so its maximum is 1.
  void FillSoundMenu(int id) {
    toolbox::Control& popUp = Control(id);
    toolbox::MenuRef menu = popUp.PopUpMenu();
    if (sounds_.empty()) {
      // Nothing to choose: the pop-up says so and keeps the stored sound.
      menu->AppendItem(values::Localized("No sounds found"));
      popUp.SetEnabled(false);
    }
    for (const Sound& s : sounds_) menu->AppendItem(s.name);
    popUp.SetMaximum(menu->CountItems());
    popUp.RefreshMenu();
  }

  // The sound at `path`, else the first of the list.
  void SelectSound(int id, const std::string& path) {
    // Item numbers are 1-based: the sound at index 2 is item 3. match must point into sounds_ for
    // the subtraction to hold.
    const Sound* match = soundMatchingPath(path, sounds_);
    Control(id).SetValue(match ? static_cast<std::int32_t>(match - sounds_.data() + 1) : 1);
  }

  // An item outside 1 to size maps to the first sound; for example, item 0, or item 4 of 3 sounds,
  // gives index 0. sounds_ must not be empty, which every caller checks first.
  const Sound& SoundAt(std::int32_t item) const {
    const std::size_t index = item >= 1 && static_cast<std::size_t>(item) <= sounds_.size()
                                  ? static_cast<std::size_t>(item - 1)
                                  : 0;
    return sounds_[index];
  }

  void Play(std::int32_t item) {
    if (sounds_.empty()) return;
    // The empty callback means nothing more is done when the sound ends.
    desktop::SoundPlayerSlot::Get().Play(SoundAt(item).path, [] {});
  }

  std::vector<Sound> sounds_;
  std::string downloadFolder_;
  std::string receivedFolder_;
  // The chosen flags are set by the dialog, by Reset or by ResetReceivedFolder. Store applies a
  // folder only when its flag is on.
  bool downloadChosen_ = false;
  bool receivedChosen_ = false;
};

}  // namespace

// The cast gives null when no downloads pane is open, and then nothing happens.
void ResetReceivedFolderInWindow() {
  if (auto* pane = dynamic_cast<DownloadsPane*>(GetPreferencesPane(kDownloadsPane)))
    pane->ResetReceivedFolder();
}

// Rows are 28 points apart. The buttons sit 2 points higher than their row so they line up with
// the 24-high fields beside them.
std::unique_ptr<PreferencesPane> MakeDownloadsPane(toolbox::Window& w, double top) {
  constexpr double kStep = 28;
  AddLabel(w, kDownloadFolderLabelID, 24, top, kLabelWidth, "Download folder:");
  w.AddControl({.kind = toolbox::ControlKind::kPlacard,
                .id = PaneControlID(kDownloadFolderPathID),
                .bounds = {kFieldLeft, top, kButtonLeft - kFieldLeft - 10, kRowHeight}});
  AddButton(w, kChooseDownloadFolderID, kButtonLeft, top - 2, kButtonWidth, "Choose…",
            kChooseDownloadFolderCommand);
  AddLabel(w, kReceivedFolderLabelID, 24, top += kStep, kLabelWidth, "Received files folder:");
  w.AddControl({.kind = toolbox::ControlKind::kPlacard,
                .id = PaneControlID(kReceivedFolderPathID),
                .bounds = {kFieldLeft, top, kButtonLeft - kFieldLeft - 10, kRowHeight}});
  AddButton(w, kChooseReceivedFolderID, kButtonLeft, top - 2, kButtonWidth, "Choose…",
            kChooseReceivedFolderCommand);
  AddLabel(w, kDownloadModeLabelID, 24, top += kStep, kLabelWidth, "New downloads go:");
  AddPopUp(w, kDownloadModeID, kFieldLeft, top, kPopUpWidth,
           {"Into the download folder", "Where I choose each time"});
  AddLabel(w, kRemoveWhenLabelID, 24, top += kStep, kLabelWidth, "Remove finished downloads:");
  AddPopUp(w, kRemoveWhenID, kFieldLeft, top, kPopUpWidth,
           {"Manually", "As soon as they finish", "When Truvane quits"});
  AddLabel(w, kHistoryLabelID, 24, top += kStep, kLabelWidth, "Keep the history:");
  AddPopUp(w, kHistoryLifetimeID, kFieldLeft, top, kPopUpWidth,
           {"Forever", "One week", "Two weeks", "One month", "One year"});
  AddLabel(w, kDoubleClickLabelID, 24, top += kStep, kLabelWidth, "Double-clicking a download:");
  AddPopUp(w, kDoubleClickID, kFieldLeft, top, kPopUpWidth, {"Opens its file", "Edits it"});
  AddCheck(w, kPostProcessID, 24, top += kStep, kLabelWidth, "Open finished files of types:");
  AddTextField(w, kPostProcessTypesID, kFieldLeft, top, kButtonLeft - kFieldLeft - 10);
  AddButton(w, kResetPostProcessTypesID, kButtonLeft, top - 2, kButtonWidth, "Default",
            kResetPostProcessTypesCommand);
  AddCheck(w, kPlayDownloadSoundID, 24, top += kStep, kLabelWidth, "Sound when a download ends:");
  // The sound pop-ups start empty; the pane's constructor adds their items.
  AddPopUp(w, kDownloadSoundID, kFieldLeft, top, kPopUpWidth, {});
  AddCheck(w, kPlayQueueSoundID, 24, top += kStep, kLabelWidth, "Sound when the queue ends:");
  AddPopUp(w, kQueueSoundID, kFieldLeft, top, kPopUpWidth, {});
  AddCheck(w, kTakeActionID, 24, top += kStep, kLabelWidth, "When the queue is done:");
  AddPopUp(w, kPostDownloadActionID, kFieldLeft, top, kPopUpWidth,
           {"Disconnect", "Quit Truvane", "Shut down", "Sleep", "Log out"});
  AddLabel(w, kActionDelayLabelID, 24, top += kStep, kLabelWidth, "Seconds to wait before that:");
  AddNumber(w, kActionDelayID, kFieldLeft, top, 90);
  AddCheck(w, kSwitchMainID, 24, top += kStep, 670, "Show each new download in the list");
  AddCheck(w, kBringToFrontID, 24, top += kStep, 670,
           "Bring Truvane to the front when a browser hands it a download");

  using util::DownloadDoubleClick;
  using util::DownloadMode;
  using util::HistoryLifetime;
  using util::PostDownloadAction;
  using util::RemoveFinished;
  // A pop-up's item n stands for the nth value in its list, so each list must keep the order of
  // the menu's items: "As soon as they finish", item 2, is RemoveFinished::kWhenFinished. The wait
  // before the last action is held to 0 to 86400 seconds, which is one day.
  return std::make_unique<DownloadsPane>(
      w,
      std::vector<BoundSetting>{
          BindPopUp(kDownloadModeID, util::kDownloadModeKey,
                    {DownloadMode::kDirect, DownloadMode::kAskWhere}),
          BindPopUp(kRemoveWhenID, util::kRemoveWhenKey,
                    {RemoveFinished::kManually, RemoveFinished::kWhenFinished, RemoveFinished::kAtQuit}),
          BindPopUp(kHistoryLifetimeID, util::kHistoryLifetimeKey,
                    {HistoryLifetime::kUnlimited, HistoryLifetime::kWeek, HistoryLifetime::kTwoWeeks,
                     HistoryLifetime::kMonth, HistoryLifetime::kYear}),
          BindPopUp(kDoubleClickID, util::kDownloadDoubleClickActionKey,
                    {DownloadDoubleClick::kOpenFiles, DownloadDoubleClick::kEdit}),
          BindCheck(kPostProcessID, util::kPostProcessSetting),
          BindCheck(kPlayDownloadSoundID, util::kPlayDownloadSoundKey),
          BindCheck(kPlayQueueSoundID, util::kPlayQueueSoundKey),
          BindCheck(kTakeActionID, util::kTakeActionWhenDoneKey),
          BindPopUp(kPostDownloadActionID, util::kPostDownloadActionKey,
                    {PostDownloadAction::kDisconnect, PostDownloadAction::kQuit,
                     PostDownloadAction::kShutDown, PostDownloadAction::kSleep, PostDownloadAction::kLogOut}),
          BindNumber(
              kActionDelayID, util::kInactivityTimerDurationKey, 0, 86400,
              values::Localized("The wait before the queue's last action must be a number of seconds.")),
          BindCheck(kSwitchMainID, util::kSwitchMainSetting),
          BindCheck(kBringToFrontID, util::kBringToFrontSetting),
      });
}

}  // namespace prefs_window
