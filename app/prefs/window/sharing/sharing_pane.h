#pragma once
// The preferences window's File Sharing pane, in three sections chosen from a pop-up:
//  - Settings: whether this copy shares with others, on which port, how many peers may
//    fetch and send at once, advertising, secure transfers, the upload speed limit and the
//    file server's own limits for sending to and receiving from peers. OK stores them;
//    the servers follow them as their own settings (app/sharing/install/sharing_restart.h).
//  - Users: who may log in from other copies (sharing_users_editor.h).
//  - Trusted Computers: the other copies' keys this copy trusts (trusted_hosts_list.h).
// Reset Pane gives the factory values of all three, and puts the received-files folder
// (chosen on the My Downloads pane) back into the download folder.

#include <memory>

#include "app/prefs/window/preferences_pane.h"

namespace prefs_window {

class SharingUsersEditor;
class TrustedHostsList;

enum SharingControl : int {
  kSharingSectionID = 2301,
  kServerSendLimitOnID = 2302,
  kServerSendLimitID = 2303,
  kServerSendLimitUnitID = 2304,
  kServerReceiveLimitOnID = 2305,
  kServerReceiveLimitID = 2306,
  kServerReceiveLimitUnitID = 2307,
  kShowActivityOnStartID = 2308,
  kServerKeyNoteID = 2309,
  kUsersLabelID = 2310,
  kUsersListID = 2311,
  kAddUserID = 2312,
  kRemoveUserID = 2313,
  kChangePasswordID = 2314,
  kUserFoldersLabelID = 2315,
  kUserFoldersListID = 2316,
  kTrustedHostsLabelID = 2320,
  kTrustedHostsListID = 2321,
  kRemoveTrustedHostID = 2322,
  kTrustedKeyID = 2323,
  kUnknownHostPolicyLabelID = 2324,
  kUnknownHostPolicyID = 2325,
  kInsecureHostPolicyID = 2326,
};

// The pop-up's items.
inline constexpr int kSharingSettingsSection = 1;
inline constexpr int kSharingUsersSection = 2;
inline constexpr int kSharingTrustSection = 3;

inline constexpr values::FourCharCode kAddUserCommand = values::FourCC("Usr+");
inline constexpr values::FourCharCode kRemoveUserCommand = values::FourCC("Usr-");
inline constexpr values::FourCharCode kChangePasswordCommand = values::FourCC("UsPw");
inline constexpr values::FourCharCode kRemoveTrustedHostCommand = values::FourCC("Tru-");

std::unique_ptr<PreferencesPane> MakeSharingPane(toolbox::Window& window, double top);

// The open window's users and trusted keys, or nullptr.
SharingUsersEditor* GetSharingUsersEditor();
TrustedHostsList* GetTrustedHostsList();

}  // namespace prefs_window
