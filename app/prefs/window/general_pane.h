#pragma once
// The preferences window's General pane: confirmations, start-up, where failures go and
// whether servers' hidden files show.

#include <memory>

#include "app/prefs/window/preferences_pane.h"

namespace prefs_window {

std::unique_ptr<PreferencesPane> MakeGeneralPane(toolbox::Window& window, double top);

}  // namespace prefs_window
