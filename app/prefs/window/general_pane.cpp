#include "app/prefs/window/general_pane.h"

#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/pane_layout.h"
#include "app/prefs/window/plugin_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/default_settings.h"

namespace prefs_window {
namespace {

// The set-up answer belongs to the General pane's factory values: its reset switches the
// plug-ins on again (the switch itself sits with the plug-ins' file types).
class GeneralPane : public BoundPane {
 public:
  using BoundPane::BoundPane;
  void Reset() override {
    BoundPane::Reset();
    SetPlugInsUsedInWindow(true);
  }
};

}  // namespace

std::unique_ptr<PreferencesPane> MakeGeneralPane(toolbox::Window& w, double top) {
  AddCheck(w, kConfirmRemovalsID, 24, top, 500, "Ask before removing downloads");
  AddCheck(w, kReconnectAtStartID, 24, top += 30, 500, "Reconnect to servers at start-up");
  AddCheck(w, kHideOnStartupID, 24, top += 30, 500, "Hide the main window at start-up");
  AddCheck(w, kUseErrorLogID, 24, top += 30, 500, "Write failures to the log instead of showing alerts");
  AddCheck(w, kHideHiddenFilesID, 24, top += 30, 500, "Hide hidden files of servers");
  using S = util::Settings;
  auto pane = std::make_unique<GeneralPane>(
      w, &util::trdefaults::defaultsForGeneralPane,
      std::vector<BoundSetting>{
          BindCheck(kConfirmRemovalsID, "confirm removals", &S::confirmRemovals),
          BindCheck(kReconnectAtStartID, "reconnectAtStart", &S::reconnectAtStart),
          BindCheck(kHideOnStartupID, "hide on startup", &S::hideOnStartup),
          BindCheck(kUseErrorLogID, "Use Error Log", &S::useErrorLog),
          BindCheck(kHideHiddenFilesID, "hideHiddenFiles", &S::hideHiddenFiles),
      });
  pane->Load();
  return pane;
}

}  // namespace prefs_window
