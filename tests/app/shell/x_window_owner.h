#pragma once
// Whose a window is, as the window manager reads it: through the test's own connection to
// the display (x_session.h).

#include <string>

namespace programtest {

// The window that window `id` says it belongs to (its WM_TRANSIENT_FOR); 0 when it names
// none.
unsigned long XTransientFor(const std::string& display, unsigned long id);

}  // namespace programtest
