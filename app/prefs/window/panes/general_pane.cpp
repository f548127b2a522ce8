#include "app/prefs/window/panes/general_pane.h"

#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/panes/plugin_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/desktop/update_bridges.h"
#include "app/util/settings/keys/default_settings.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace prefs_window {
namespace {

using util::kUpdateTagKey;
using util::UpdateTag;
using util::UserAgentPreset;

// How a window that needs the user asks for attention while another program is in front:
// one pop-up over "NoDockBounces" and "BounceCount" (1: briefly, any other: until the
// program comes to the front).
enum AttentionItem : std::int64_t { kAttentionBriefly = 1, kAttentionUntilFront = 2, kAttentionNever = 3 };
constexpr std::int32_t kBounceUntilFront = 0;

BoundSetting BindAttention(int control) {
  BoundSetting b;
  b.control = control;
  b.kind = BoundKind::kPopUp;
  // Two keys: the pane's Reset puts it back itself.
  b.key = "";
  b.read = [] {
    if (util::ReadSetting(util::kNoDockBouncesKey)) return std::int64_t{kAttentionNever};
    return std::int64_t{util::ReadSetting(util::kBounceCountKey) == 1 ? kAttentionBriefly
                                                                      : kAttentionUntilFront};
  };
  b.write = [](std::int64_t item) {
    util::WriteSetting(util::kNoDockBouncesKey, item == kAttentionNever);
    // "Never" keeps how long the requests lasted, for when they are asked for again.
    if (item != kAttentionNever)
      util::WriteSetting(util::kBounceCountKey, item == kAttentionBriefly ? 1 : kBounceUntilFront);
  };
  b.choices = {kAttentionBriefly, kAttentionUntilFront, kAttentionNever};
  return b;
}

// The set-up answer belongs to the General pane's factory values: its reset switches the
// plug-ins on again (the switch itself sits with the plug-ins' file types).
class GeneralPane : public BoundPane {
 public:
  using BoundPane::BoundPane;
  void Reset() override {
    BoundPane::Reset();
    const values::Dictionary defaults = util::trdefaults::defaultsForGeneralPane();
    const bool never = defaults.at(std::string(util::kNoDockBouncesKey.name)).BoolOr(false);
    const bool once = defaults.at(std::string(util::kBounceCountKey.name)).Int64Or(1) == 1;
    Control(kAttentionID).SetValue(never ? kAttentionNever : once ? kAttentionBriefly : kAttentionUntilFront);
    SetPlugInsUsedInWindow(true);
    FollowWarnOnQuit();
  }
  // "Only while downloads run" narrows the warning; without the warning it has nothing to do.
  void FollowWarnOnQuit() {
    Control(kWarnOnlyIfDownloadingID).SetEnabled(Control(kWarnOnQuitID).Value() != 0);
  }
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
  AddLabel(w, kUserAgentLabelID, 24, top += 36, 250, "Identify to web servers as:");
  AddPopUp(w, kUserAgentID, 280, top, 200,
           {"Chromium on Linux", "Truvane", "iCab", "Internet Explorer", "Firefox", "OmniWeb", "Opera"});
  AddLabel(w, kAttentionLabelID, 24, top += 36, 250, "Ask for attention:");
  AddPopUp(w, kAttentionID, 280, top, 260, {"Briefly", "Until Truvane is in front", "Never"});
  auto pane = std::make_unique<GeneralPane>(
      w, &util::trdefaults::defaultsForGeneralPane,
      std::vector<BoundSetting>{
          BindCheck(kConfirmRemovalsID, util::kConfirmRemovalsSetting),
          BindCheck(kReconnectAtStartID, util::kReconnectAtStartSetting),
          BindCheck(kHideOnStartupID, util::kHideOnStartupSetting),
          BindCheck(kUseErrorLogID, util::kUseErrorLogSetting),
          BindCheck(kHideHiddenFilesID, util::kHideHiddenFilesSetting),
          BindCheck(kEncryptQueueID, util::kEncryptQueueKey),
          BindCheck(kWarnOnQuitID, util::kWarnOnQuitKey),
          BindCheck(kWarnOnlyIfDownloadingID, util::kWarnOnlyIfDownloadingKey),
          BindPopUp(kUpdateCheckID, kUpdateTagKey,
                    {UpdateTag::kDaily, UpdateTag::kWeekly, UpdateTag::kNever}),
          // The default first: a stored type of no preset of its own sends the default
          // browser's string, and the pop-up shows such a value as its first item.
          BindPopUp(kUserAgentID, util::kUserAgentTypeSetting,
                    {UserAgentPreset::kSafari, UserAgentPreset::kTruvane, UserAgentPreset::kICab,
                     UserAgentPreset::kInternetExplorer, UserAgentPreset::kFirefox, UserAgentPreset::kOmniWeb,
                     UserAgentPreset::kOpera}),
          BindAttention(kAttentionID),
      });
  pane->AddLabels({kUpdateCheckLabelID, kUserAgentLabelID, kAttentionLabelID});
  pane->Load();
  pane->FollowWarnOnQuit();
  // The distribution's package manager updates the program: without an updater of the
  // build's own nothing reads the interval, so it is shown but cannot be chosen.
  for (const int id : {kUpdateCheckLabelID, kUpdateCheckID})
    w.FindControl(PaneControlID(id))->SetEnabled(util::HasUpdater());
  w.FindControl(PaneControlID(kWarnOnQuitID))->SetValueChangedHandler([p = pane.get()](toolbox::Control&) {
    p->FollowWarnOnQuit();
  });
  return pane;
}

}  // namespace prefs_window
