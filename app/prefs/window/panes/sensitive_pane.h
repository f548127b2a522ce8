#pragma once
// The preferences window's Sensitive Servers pane: how many downloads may run at once from
// one server, the servers no download is taken from (the blocked list) and the servers with
// a limit of their own (the limit list).
//
// Each list's rows are edited in the window; a typed domain is trimmed and refused when
// its own list already holds it in any letter case (the two lists are independent). At
// OK rows without a domain are dropped, a limit left empty counts 0, and the lists are
// stored in the settings in memory, which the scheduler reads: the next download started
// follows them.

#include <memory>

#include "app/prefs/window/preferences_pane.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/values/fourcc.h"

namespace prefs_window {

inline constexpr int kSensitivePane = 10;

enum SensitiveControl : int {
  kLimitPerServerID = 901,
  kMaxDomainDownloadsID = 902,
  kBlockedLabelID = 903,
  kBlockedListID = 904,
  kAddBlockedID = 905,
  kRemoveBlockedID = 906,
  kLimitsLabelID = 907,
  kLimitsListID = 908,
  kAddLimitID = 909,
  kRemoveLimitID = 910,
};

inline constexpr toolbox::ListPropertyID kDomainColumn = values::FourCC("Domn");
inline constexpr toolbox::ListPropertyID kLimitColumn = values::FourCC("Limt");

inline constexpr values::FourCharCode kAddBlockedCommand = values::FourCC("Blk+");
inline constexpr values::FourCharCode kRemoveBlockedCommand = values::FourCC("Blk-");
inline constexpr values::FourCharCode kAddLimitCommand = values::FourCC("Lim+");
inline constexpr values::FourCharCode kRemoveLimitCommand = values::FourCC("Lim-");

std::unique_ptr<PreferencesPane> MakeSensitivePane(toolbox::Window& window, double top);
// The open window's list in the user pane `listID` (kBlockedListID, kLimitsListID), or
// nullptr.
toolbox::ListView* GetSensitivePaneList(int listID);

}  // namespace prefs_window
