#include "app/prefs/window/general_pane.h"

#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/pane_layout.h"
#include "app/prefs/window/plugin_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/queue/record/queue_file.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/services/main_list_services.h"
#include "app/util/desktop/update_bridges.h"
#include "app/util/settings/default_settings.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace prefs_window {
namespace {

// "updateTag": how often the updater looks for a new version.
enum class UpdateTag : std::int32_t { kDaily = 1, kWeekly = 2, kNever = 3 };
constexpr util::SettingKey<UpdateTag> kUpdateTagKey{"updateTag"};

// The set-up answer belongs to the General pane's factory values: its reset switches the
// plug-ins on again (the switch itself sits with the plug-ins' file types).
class GeneralPane : public BoundPane {
 public:
  using BoundPane::BoundPane;
  void Reset() override {
    BoundPane::Reset();
    SetPlugInsUsedInWindow(true);
    FollowWarnOnQuit();
  }
  // "Only while downloads run" narrows the warning; without the warning it has nothing to do.
  void FollowWarnOnQuit() {
    Control(kWarnOnlyIfDownloadingID).SetEnabled(Control(kWarnOnQuitID).Value() != 0);
  }
  void Store() override {
    // What the running program follows now, to tell a change at Apply.
    encryptQueue_ = util::ReadSetting(util::kEncryptQueueKey);
    hideHiddenFiles_ = util::CurrentSettings()->hideHiddenFiles;
    BoundPane::Store();
  }
  void Apply() override {
    util::SetUpdateCheckInterval(
        util::UpdateCheckInterval(static_cast<std::int32_t>(util::ReadSetting(kUpdateTagKey))));
    if (util::ReadSetting(util::kEncryptQueueKey) != encryptQueue_) {
      // Every record's text depends on the setting: the next save makes them all anew.
      queue::MarkQueueDirty();
      queue::SaveQueueFileSoon();
    }
    if (util::CurrentSettings()->hideHiddenFiles != hideHiddenFiles_) {
      ui::MainListServicesSlot::Get().RefillMainList();
    }
  }

 private:
  bool encryptQueue_ = true;
  bool hideHiddenFiles_ = true;
};

}  // namespace

std::unique_ptr<PreferencesPane> MakeGeneralPane(toolbox::Window& w, double top) {
  AddCheck(w, kConfirmRemovalsID, 24, top, 500, "Ask before removing downloads");
  AddCheck(w, kReconnectAtStartID, 24, top += 30, 500, "Reconnect to servers at start-up");
  AddCheck(w, kHideOnStartupID, 24, top += 30, 500, "Hide the main window at start-up");
  AddCheck(w, kUseErrorLogID, 24, top += 30, 500, "Write failures to the log instead of showing alerts");
  AddCheck(w, kHideHiddenFilesID, 24, top += 30, 500, "Hide hidden files of servers");
  AddCheck(w, kEncryptQueueID, 24, top += 30, 500, "Encipher the passwords the queue file keeps");
  AddLabel(w, kUpdateCheckLabelID, 24, top += 36, 250, "Look for a new version:");
  AddPopUp(w, kUpdateCheckID, 280, top, 200, {"Every day", "Every week", "Never"});
  AddCheck(w, kWarnOnQuitID, 24, top += 36, 500, "Ask before quitting while transfers run");
  AddCheck(w, kWarnOnlyIfDownloadingID, 44, top += 30, 480, "Only while downloads run");
  using S = util::Settings;
  auto pane = std::make_unique<GeneralPane>(
      w, &util::trdefaults::defaultsForGeneralPane,
      std::vector<BoundSetting>{
          BindCheck(kConfirmRemovalsID, "confirm removals", &S::confirmRemovals),
          BindCheck(kReconnectAtStartID, "reconnectAtStart", &S::reconnectAtStart),
          BindCheck(kHideOnStartupID, "hide on startup", &S::hideOnStartup),
          BindCheck(kUseErrorLogID, "Use Error Log", &S::useErrorLog),
          BindCheck(kHideHiddenFilesID, "hideHiddenFiles", &S::hideHiddenFiles),
          BindCheck(kEncryptQueueID, util::kEncryptQueueKey),
          BindCheck(kWarnOnQuitID, util::kWarnOnQuitKey),
          BindCheck(kWarnOnlyIfDownloadingID, util::kWarnOnlyIfDownloadingKey),
          BindPopUp(kUpdateCheckID, kUpdateTagKey,
                    {UpdateTag::kDaily, UpdateTag::kWeekly, UpdateTag::kNever}),
      });
  pane->AddLabels({kUpdateCheckLabelID});
  pane->Load();
  pane->FollowWarnOnQuit();
  w.FindControl(PaneControlID(kWarnOnQuitID))->SetValueChangedHandler([p = pane.get()](toolbox::Control&) {
    p->FollowWarnOnQuit();
  });
  return pane;
}

}  // namespace prefs_window
