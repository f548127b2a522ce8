#pragma once
// Whose a window is, as the window manager reads it: through the test's own connection to
// the display (x_session.h).

#include <cstdio>
#include <string>

namespace programtest {

// Window `id` written as the display's tools write it ("0x1a00007"), so that an owner read
// from one window can be compared with another window's id and shown in a failure.
inline std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// The window that window `id` says it belongs to (its WM_TRANSIENT_FOR); 0 when it names
// none.
unsigned long XTransientFor(const std::string& display, unsigned long id);
// Where window `id` stands in the stack, as a person sees it: the place of the window that
// holds it right under the root (the window manager's frame, or itself without one) among
// the root's children, 0 at the bottom; -1 when it is gone.
int XStackPlace(const std::string& display, unsigned long id);

}  // namespace programtest
