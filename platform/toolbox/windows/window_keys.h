#pragma once
// Keys a window sends as commands by itself. A window with a menu bar gets its keys from
// the menu items; a window without one (a small floating window) would leave a key the
// person knows from the menus dead while it has the focus. The key is the window's before
// any of its controls sees it, as a menu item's key would be.

#include "platform/toolbox/windows/window.h"

namespace toolbox {

// `key` (a letter) with Ctrl plus `modifiers` (services/modifiers.h: shift, option) sends
// `command` from the window's focus (Window::ProcessCommand) while one of the window's
// widgets has the keyboard, once the key's own handling is over, so a command that closes
// the window may do so.
void AddWindowKeyCommand(Window& window, char key, unsigned modifiers, FourCharCode command);

}  // namespace toolbox
