#pragma once
// The preferences window's File Sharing pane: whether this copy shares with others, on
// which port, how many peers may fetch and send at once, advertising, secure transfers and
// the upload speed limit. At OK the sharing servers are brought in line with the new
// settings (restarted on a new port, stopped, started; sharing_restart.h).

#include <memory>

#include "app/prefs/window/preferences_pane.h"

namespace prefs_window {

std::unique_ptr<PreferencesPane> MakeSharingPane(toolbox::Window& window, double top);

}  // namespace prefs_window
