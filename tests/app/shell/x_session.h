#pragma once
// The test's own connection to a virtual X display: what the window tests read of the
// screen (the windows and their names, boxes and pixels, the clipboard) and the input they
// give (XTest keys, clicks and pointer moves), all inside the test process.
//
// A helper program per look or per key (xwd, xwininfo, a Python script for XTest) costs a
// process start each time, and on a machine loaded by parallel builds a Python start alone
// takes seconds, while a walk through the menus looks thousands of times. One connection
// per display is opened at its first use and kept; the display's owner closes it
// (`CloseXSession`) before the server goes, since Xlib ends the process when its server
// vanishes under an open connection.
//
// Xlib's headers define words such as Status, None and Bool as macros, so they stay in
// x_session.cpp and this header speaks in plain types.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace programtest {

// The screen's or a window's pixels, row by row, as red, green and blue.
struct ScreenImage {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> rgb;
};

// A window of the display as the server keeps it.
struct XWindowInfo {
  unsigned long id = 0;
  std::string name;
  bool viewable = false;                    // mapped, and its ancestors too
  bool popup = false;                       // override-redirect: a menu or tool tip no window manager handles
  int x = 0, y = 0, width = 0, height = 0;  // x, y: the upper-left corner
};

// Input through XTest; false when the display or the extension cannot be had.
// `keys` are key names ("Control_L", "a", "Return"), pressed in order and let go in reverse.
bool XKeyChord(const std::string& display, const std::vector<std::string>& keys);
// One key pressed (`down`) or let go, as a modifier held across other input.
bool XKey(const std::string& display, const std::string& key, bool down);
// A character typed on its key, with Shift when it is on the key's shifted level.
bool XTypeCharacter(const std::string& display, char c);
bool XMovePointer(const std::string& display, int x, int y);
bool XButton(const std::string& display, unsigned button, bool down);

// The windows right under the root, bottom to top (their x, y relative to the root).
std::vector<XWindowInfo> XTopLevelWindows(const std::string& display);
// The frame the window manager put around window `client`: the smallest viewable window
// under the root that holds it (the client itself when nothing frames it).
std::optional<XWindowInfo> XFrameAround(const std::string& display, const XWindowInfo& client);
// The first window named `title` in a walk of the whole tree (a window before its
// children, children bottom to top), as xwininfo -name finds it, with its upper-left
// corner on the screen; none when no window has the name.
std::optional<XWindowInfo> XWindowNamed(const std::string& display, const std::string& title);
// Window `id` as XWindowNamed tells it (without its name); none when it is gone.
std::optional<XWindowInfo> XWindowWithId(const std::string& display, unsigned long id);
// The ids of every shown window named `title`, in the walk's order (windows of one title
// told apart, such as the main window and an alert titled with the program's name).
std::vector<unsigned long> XViewableWindowsNamed(const std::string& display, const std::string& title);
// The pixels of window `id` (0: the whole screen).
std::optional<ScreenImage> XGrab(const std::string& display, unsigned long id = 0);
// Whether the keyboard's focus is on window `id` or a window inside it.
bool XHasKeyboard(const std::string& display, unsigned long id);
// The clipboard's text, asked of its owner (bounded); "" when no one holds it.
std::string XClipboardText(const std::string& display);

// Closes the test's connection to `display`, if one is open; the next call opens another.
void CloseXSession(const std::string& display);

}  // namespace programtest
