#pragma once
// The X display every test of this program runs on: an Xvfb server of 1400x900 with the
// openbox window manager, started before the first test and stopped after the last; the
// application object is made on it (Qt's xcb platform).

#include <string>

namespace testdisplay {

// The display (":21"), or "" when Xvfb or openbox could not be started (the tests skip).
const std::string& Display();

}  // namespace testdisplay
