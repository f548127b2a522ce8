#pragma once
// How the window manager holds a program's window, read through the test's own connection
// to the display (x_session.h): a window counts as shown only when the window manager says
// so too. The window's own map state is not enough: a managed window sits inside a frame
// the window manager made, and while the window manager keeps it minimized (iconic) the
// frame is unmapped even if the window is not, so nothing of it is on the screen.

#include <optional>
#include <string>

namespace programtest {

// ICCCM's WM_STATE values; kNoWindowState when the window carries no WM_STATE (the window
// manager never managed it, or let it go).
inline constexpr long kNoWindowState = -1;
inline constexpr long kWithdrawnState = 0;
inline constexpr long kNormalState = 1;
inline constexpr long kIconicState = 3;

struct XManagedWindow {
  unsigned long id = 0;
  bool viewable = false;  // mapped, and its ancestors too
  long wm_state = kNoWindowState;
  unsigned long frame = 0;  // its ancestor right under the root; itself when not reparented
  bool frame_viewable = false;
};

// The window named `title` that the window manager holds (it carries WM_STATE), one that
// belongs to no other window (no WM_TRANSIENT_FOR, as a main window and unlike an alert)
// before one that does, the first in a walk of the tree; else the first window of that
// name; none when no window has it.
std::optional<XManagedWindow> XManagedWindowNamed(const std::string& display, const std::string& title);

// Shown as a person sees it: mapped and viewable, in the window manager's normal state, in
// a frame of the window manager's that is viewable too.
inline bool ShownByWindowManager(const XManagedWindow& w) {
  return w.viewable && w.wm_state == kNormalState && w.frame != w.id && w.frame_viewable;
}
// Minimized: the window manager holds it iconic and its frame is off the screen.
inline bool MinimizedByWindowManager(const XManagedWindow& w) {
  return w.wm_state == kIconicState && !w.viewable && !w.frame_viewable;
}

}  // namespace programtest
