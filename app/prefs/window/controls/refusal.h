#pragma once
// A value the preferences window cannot take is refused with a warning over the window,
// whose only button puts the user back where the value was typed.

#include <string>

namespace toolbox {
class Window;
}

namespace prefs_window {

void ShowRefusal(toolbox::Window& window, const std::string& message);

}  // namespace prefs_window
