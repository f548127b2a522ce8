#pragma once
// The preferences window's My Downloads pane: where downloads and received files go, what
// becomes of finished downloads and of the history, what a double-click does, which
// finished files are opened (post-processed), the finish sounds and what the computer does
// when the queue is done.
//
// A folder chosen here is taken at OK: the download folder's alias and path are stored,
// the received-files folder's alias replaces the one the file server uses (under its
// lock). The post-process types are stored normalised (NormalisePostProcessTypes).
// Choosing a sound plays it once.

#include <memory>

#include "app/prefs/window/preferences_pane.h"
#include "platform/values/fourcc.h"

namespace prefs_window {

inline constexpr int kDownloadsPane = 0;

enum DownloadsControl : int {
  kDownloadFolderLabelID = 501,
  kDownloadFolderPathID = 502,
  kChooseDownloadFolderID = 503,
  kReceivedFolderLabelID = 504,
  kReceivedFolderPathID = 505,
  kChooseReceivedFolderID = 506,
  kDownloadModeLabelID = 507,
  kDownloadModeID = 508,
  kRemoveWhenLabelID = 509,
  kRemoveWhenID = 510,
  kHistoryLabelID = 511,
  kHistoryLifetimeID = 512,
  kDoubleClickLabelID = 513,
  kDoubleClickID = 514,
  kPostProcessID = 515,
  kPostProcessTypesID = 516,
  kResetPostProcessTypesID = 517,
  kPlayDownloadSoundID = 518,
  kDownloadSoundID = 519,
  kPlayQueueSoundID = 520,
  kQueueSoundID = 521,
  kTakeActionID = 522,
  kPostDownloadActionID = 523,
  kActionDelayLabelID = 524,
  kActionDelayID = 525,
  kSwitchMainID = 526,
  kBringToFrontID = 527,
};

inline constexpr values::FourCharCode kChooseDownloadFolderCommand = values::FourCC("DlCh");
inline constexpr values::FourCharCode kChooseReceivedFolderCommand = values::FourCC("RcCh");
inline constexpr values::FourCharCode kResetPostProcessTypesCommand = values::FourCC("PPdf");

// The File Sharing pane's reset: the open window's received-files folder goes back to
// "Received Files" in the download folder the window shows (taken at OK, as a folder
// chosen).
void ResetReceivedFolderInWindow();

std::unique_ptr<PreferencesPane> MakeDownloadsPane(toolbox::Window& window, double top);

}  // namespace prefs_window
