#pragma once
// The preferences window's Connection pane: the download speed limit and the connections
// a new download opens. The limit reaches the running download limiter at OK.

#include <memory>

#include "app/prefs/window/preferences_pane.h"

namespace prefs_window {

std::unique_ptr<PreferencesPane> MakeConnectionPane(toolbox::Window& window, double top);

}  // namespace prefs_window
