#pragma once
// The preferences window's General pane: confirmations, start-up, where failures go,
// whether servers' hidden files show, whether the queue file enciphers the passwords it
// holds, how often to look for a new version, and whether quitting while transfers run
// asks first.
//
// Its OK reaches the running program at once: the queue file is written again when the
// enciphering changed (so that no password stays on disk in the form the user turned
// away from), the main list is refilled when hidden files are to show or hide, and the
// updater is given the chosen interval.

#include <memory>

#include "app/prefs/window/preferences_pane.h"

namespace prefs_window {

std::unique_ptr<PreferencesPane> MakeGeneralPane(toolbox::Window& window, double top);

}  // namespace prefs_window
