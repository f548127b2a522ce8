#pragma once
// The preferences window: one window, a pop-up of panes at the top, the chosen pane's
// controls below, and "Reset Pane", "Reset All Panes", "Cancel" and "OK" along the bottom.
//
// The window reads the settings in force when it opens and changes nothing until OK: OK
// stores every pane's values, pushes them into the running program (the bandwidth
// limiters get the new rates at once; the sharing servers restart when their port
// changed, stop or start as sharing and the peers' directions say) and closes. Cancel or
// the close box drop the edits. "Reset Pane" puts the shown pane's controls back to the
// factory values, "Reset All Panes" those of every pane; OK stores them.
//
// Panes are known by their identifier (the pane table's "ident"). Only panes whose
// controls are built are offered; a request for any other pane opens the window on the
// first pane. The pane shown when the window closes is remembered for the next opening.
// Each pane lives in a file of its own (preferences_pane.h has what a pane does); the
// window holds the table of panes and runs OK, Cancel and Reset Pane over them.
//
// Main thread only.

#include <string>
#include <vector>

namespace toolbox {
class Window;
}

namespace prefs_window {

class BrowserPane;
class FiltersPane;
class PreferencesPane;

inline constexpr int kGeneralPane = 4;
inline constexpr int kConnectionPane = 3;
inline constexpr int kSharingPane = 8;
// The pane a window opens on when nothing else says which.
inline constexpr int kFallbackPane = 17;

struct PreferencePane {
  std::string name;  // localised title
  int ident = 0;
};

// The panes the window offers, in the pane table's order.
const std::vector<PreferencePane>& CopyPreferencePanes();

// Opens the window on `pane` (-1: the pane shown last), or brings the open window forward
// as it is.
toolbox::Window* ShowPreferencesWindow(int pane);
// The open window, or nullptr.
toolbox::Window* GetPreferencesWindow();
// The identifier of the pane the open window shows.
int CurrentPreferencesPane();
// The open window's Filters pane, or nullptr.
FiltersPane* GetFiltersPane();
// The open window's browser pane, or nullptr.
BrowserPane* GetBrowserPane();
// The open window's pane of that identifier, or nullptr.
PreferencesPane* GetPreferencesPane(int ident);

// The window's controls ('Truv', n): the pane pop-up, the buttons, then per pane.
enum PreferencesControl : int {
  kPanePopUpID = 1,
  kResetPaneButtonID = 2,
  kCancelButtonID = 3,
  kOKButtonID = 4,
  kFactoryResetButtonID = 2201,
  // General.
  kConfirmRemovalsID = 101,
  kReconnectAtStartID = 102,
  kHideOnStartupID = 103,
  kUseErrorLogID = 104,
  kHideHiddenFilesID = 105,
  kEncryptQueueID = 106,
  kUpdateCheckLabelID = 107,
  kUpdateCheckID = 108,
  kWarnOnQuitID = 109,
  kWarnOnlyIfDownloadingID = 110,
  kUserAgentLabelID = 111,
  kUserAgentID = 112,
  kAttentionLabelID = 113,
  kAttentionID = 114,
  // Connection.
  kDownloadLimitOnID = 201,
  kDownloadLimitID = 202,
  kDownloadLimitUnitID = 203,
  kConnectionsLabelID = 204,
  kConnectionsID = 205,
  kAnonymousPasswordLabelID = 206,
  kAnonymousPasswordID = 207,
  // File Sharing.
  kShareFoldersID = 301,
  kSharePortLabelID = 302,
  kSharePortID = 303,
  kMaxDownloadsLabelID = 304,
  kMaxDownloadsID = 305,
  kMaxUploadsLabelID = 306,
  kMaxUploadsID = 307,
  kAdvertiseID = 308,
  kRequireSecureID = 309,
  kUploadLimitOnID = 310,
  kUploadLimitID = 311,
  kUploadLimitUnitID = 312,
};

// The commands of the bottom row.
inline constexpr unsigned kResetPaneCommand = ('r' << 24) | ('P' << 16) | ('a' << 8) | 'n';
inline constexpr unsigned kFactoryResetCommand = ('r' << 24) | ('A' << 16) | ('l' << 8) | 'l';

}  // namespace prefs_window
