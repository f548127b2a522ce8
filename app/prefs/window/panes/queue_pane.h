#pragma once
// The preferences window's Queue pane: how many downloads and uploads run at once, and
// when the download queue and the uploads start and stop. The scheduler reads the counts
// on each of its ticks, so a change reaches the running queue at OK.

#include <memory>

#include "app/prefs/window/preferences_pane.h"

namespace prefs_window {

inline constexpr int kQueuePane = 1;

enum QueueControl : int {
  kQueueLengthLabelID = 601,
  kQueueLengthID = 602,
  kAutoStartQueueID = 603,
  kStartOnLaunchID = 604,
  kStartIfConnectedID = 605,
  kDownloadsStopWithQueueID = 606,
  kMaxUploadsLabelAtOnceID = 607,
  kMaxSimultaneousUploadsID = 608,
  kStartUploadsOnLaunchID = 609,
  kStartUploadsIfConnectedID = 610,
  kUploadsStopWithQueueID = 611,
};

std::unique_ptr<PreferencesPane> MakeQueuePane(toolbox::Window& window, double top);

}  // namespace prefs_window
