#pragma once
// The server activity window of the sharing file server: how many connections send or
// receive files now (control 2), one row per running transfer with its file, user and
// address (list control 3), and the sending rate ('Truv'/1): the mean of the last five
// one-second counts ('Coun'), "%.1f KB/s", so one busy second does not make the rate jump.
// There is at most one; opening it again brings it to the front. Its place is kept in
// "server activity bounds"; a saved place with a negative edge or inverted sides is
// ignored, and a saved height below 50 shows it folded (disclosure control 4 closed).
//
// The disclosure ('Togg') folds the window to its top line and unfolds it again: folding
// keeps the height it hid in 'Size' and fixes the size; unfolding grows by that height
// (142 when none was kept) and lets the window be resized again. The change of height is
// animated; the end height is reached however the steps fall.
//
// The running transfers are this module's table (transfer id -> file, user, address),
// filled from the file server's started and ended events whether or not the window is
// open, so that the window shows them all when it opens.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>

#include "platform/toolbox/windows/window.h"

namespace ui {

inline constexpr std::int32_t kActivityRateTextID = 1;
inline constexpr std::int32_t kActivityCountTextID = 2;
inline constexpr std::int32_t kActivityListID = 3;
inline constexpr std::int32_t kActivityDisclosureID = 4;
inline constexpr values::FourCharCode kActivityRateProperty = values::FourCC("Coun");
inline constexpr values::FourCharCode kActivityHiddenHeightProperty = values::FourCC("Size");
inline constexpr values::FourCharCode kActivityToggleCommand = values::FourCC("Togg");
// The folded window's content height (its top line) and the height unfolded when the
// window was never folded by hand.
inline constexpr double kActivityFoldedHeight = 40;
inline constexpr double kActivityDefaultUnfoldHeight = 142;
inline constexpr char kServerActivityBoundsKey[] = "server activity bounds";

struct ServerTransfer {
  std::string file;
  std::string user;
  std::string ip;
};

toolbox::Window* ShowServerActivityWindow();
// The window while open, else null.
toolbox::Window* ServerActivityWindow();

// The running transfers (the window's rows).
const std::map<std::uint32_t, ServerTransfer>& ServerTransfers();
void RecordServerTransfer(std::uint32_t id, ServerTransfer transfer);
// False when the id was not recorded.
bool EndServerTransfer(std::uint32_t id);
void ForgetServerTransfers();  // tests

// A count of the bytes sent in the last second: while the window is open it joins the last
// five and their mean is shown. Returns the text shown, or "" when the window is closed.
std::string ServerActivitySpeedSample(std::int32_t bytesLastSecond);

// Folds (false) or unfolds (true) the window as its disclosure does; true while the change
// of height is still being animated.
void SetServerActivityUnfolded(bool unfolded);
bool ServerActivityResizing();

}  // namespace ui
