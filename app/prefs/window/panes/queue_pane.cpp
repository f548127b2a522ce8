/*
 * Builds the Queue pane by laying out its labels, number fields and check boxes in the window,
 * then binding each field to a setting through a BoundPane, which loads, checks, resets and stores
 * the values.
 */
#include "app/prefs/window/panes/queue_pane.h"

#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/util/settings/keys/default_settings.h"
#include "platform/values/text/localize.h"

namespace prefs_window {

std::unique_ptr<PreferencesPane> MakeQueuePane(toolbox::Window& w, double top) {
  // Vertical distance between rows; each `top += kStep` moves the next control down one row, so
  // with top 60 the four download check boxes sit at 88, 116, 144 and 172.
  constexpr double kStep = 28;
  AddLabel(w, kQueueLengthLabelID, 24, top, 300, "Downloads running at once:");
  AddNumber(w, kQueueLengthID, 330, top, 70);
  AddCheck(w, kAutoStartQueueID, 24, top += kStep, 670,
           "Start the queue when a browser or script hands over downloads");
  AddCheck(w, kStartOnLaunchID, 24, top += kStep, 670, "Start the queue when Truvane opens");
  // Indented 20 points and 20 narrower, so it reads as part of the check box above while its right
  // edge stays at 694 like the others.
  AddCheck(w, kStartIfConnectedID, 44, top += kStep, 650, "Wait until the network is up");
  AddCheck(w, kDownloadsStopWithQueueID, 24, top += kStep, 670,
           "Stopping the queue stops the running downloads");
  // An extra 12 points sets the uploads group apart: from 172 the label and its field land at 212.
  AddLabel(w, kMaxUploadsLabelAtOnceID, 24, top += kStep + 12, 300, "Uploads running at once:");
  AddNumber(w, kMaxSimultaneousUploadsID, 330, top, 70);
  AddCheck(w, kStartUploadsOnLaunchID, 24, top += kStep, 670, "Start the uploads when Truvane opens");
  AddCheck(w, kStartUploadsIfConnectedID, 44, top += kStep, 650, "Wait until the network is up");
  AddCheck(w, kUploadsStopWithQueueID, 24, top += kStep, 670, "Stopping the queue stops the uploads");

  // Each binding pairs a control with a setting; the two number fields refuse anything outside 1
  // to 999 with the message given, and the pane's factory values come from the Queue defaults.
  auto pane = std::make_unique<BoundPane>(
      w, &util::trdefaults::defaultsForQueuePane,
      std::vector<BoundSetting>{
          // Stored as a 16-bit number; more at once than that is no queue.
          BindNumber(kQueueLengthID, util::kQueueLengthSetting, 1, 999,
                     values::Localized("The downloads running at once must be a number from 1 to 999.")),
          BindCheck(kAutoStartQueueID, util::kAutoStartQueueSetting),
          BindCheck(kStartOnLaunchID, util::kStartOnLaunchSetting),
          BindCheck(kStartIfConnectedID, util::kStartIfConnectedSetting),
          BindCheck(kDownloadsStopWithQueueID, util::kDownloadsStopWithQueueSetting),
          BindNumber(kMaxSimultaneousUploadsID, util::kMaxSimultaneousUploadsKey, 1, 999,
                     values::Localized("The uploads running at once must be a number from 1 to 999.")),
          BindCheck(kStartUploadsOnLaunchID, util::kStartUploadsOnLaunchKey),
          BindCheck(kStartUploadsIfConnectedID, util::kStartUploadsIfConnectedKey),
          BindCheck(kUploadsStopWithQueueID, util::kUploadsStopWithQueueKey),
      });
  // The labels hold no setting, so they join the pane's controls apart from the bindings.
  pane->AddLabels({kQueueLengthLabelID, kMaxUploadsLabelAtOnceID});
  // Fills the controls from the settings in force; it must follow the bindings, which say which
  // control gets which value.
  pane->Load();
  return pane;
}

}  // namespace prefs_window
