#pragma once
// The preferences window's Passwords pane: the stored authorisations the downloads, the
// uploads and the crawler give to servers that ask, one row each (kind, server, user,
// password, path), to add, edit and remove.
//
// Rows are sorted by server. A server is shown without the default port of its kind and
// gets it back when stored; a path is given its leading and trailing "/". Passwords are
// shown masked, and a text left as the window showed it (a mask, or a stored text that is
// not UTF-8 shown decoded) keeps the stored bytes. At OK the rows replace the stored list,
// which is saved to the keychain; a row without a server is dropped. Reset Pane empties the
// list (and puts the pane's registered defaults back).
//
// The stored list is read from the keychain by its first user, away from the main thread.
// Opened before that read ends, the pane says that the stored passwords are being read, and
// fills itself when the read ends (StoredPasswordsRead), rows typed meanwhile kept; a
// keychain that could not be read is said too, and read again each time the pane opens.

#include <memory>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/prefs/window/preferences_pane.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/values/fourcc.h"

namespace prefs_window {

inline constexpr int kPasswordsPane = 6;

enum PasswordsControl : int {
  kPasswordsLabelID = 2101,
  kPasswordsListID = 2102,
  kAddPasswordID = 2103,
  kRemovePasswordID = 2104,
  kPasswordsStatusID = 2105,  // what the list is waiting on, empty when nothing
};

inline constexpr const char kReadingPasswordsText[] =
    "Reading the stored passwords from the keychain\xE2\x80\xA6";
inline constexpr const char kUnreadablePasswordsText[] =
    "The keychain could not be read: added passwords last until Truvane quits.";

inline constexpr toolbox::ListPropertyID kPasswordTypeColumn = values::FourCC("PTyp");
inline constexpr toolbox::ListPropertyID kPasswordServerColumn = values::FourCC("PSrv");
inline constexpr toolbox::ListPropertyID kPasswordUserColumn = values::FourCC("PUsr");
inline constexpr toolbox::ListPropertyID kPasswordColumn = values::FourCC("PPas");
inline constexpr toolbox::ListPropertyID kPasswordPathColumn = values::FourCC("PPth");

inline constexpr values::FourCharCode kAddPasswordCommand = values::FourCC("Pwd+");
inline constexpr values::FourCharCode kRemovePasswordCommand = values::FourCC("Pwd-");

// What a stored password is shown as, whatever its length.
inline constexpr const char kPasswordMask[] =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

std::unique_ptr<PreferencesPane> MakePasswordsPane(toolbox::Window& window, double top);
// The open window's list of stored passwords, or nullptr.
toolbox::ListView* GetPasswordsPaneList();
// The rows the open window's pane holds (tests), empty without one.
std::vector<PasswordItem> PasswordsPaneRows();
// The stored list was read (util::AuthItemsHooks): an open pane that showed the list
// before shows it now.
void StoredPasswordsRead();

}  // namespace prefs_window
