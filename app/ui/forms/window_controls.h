#pragma once
// A window's controls by their number under the application signature, as the dialogs and
// sheets name them. Every call takes a window that may be gone (nullptr) or a control the
// window does not have, and then does nothing or answers empty: a controller keeps working
// through the moment its window closes.

#include <cstdint>
#include <string>

#include "platform/toolbox/windows/window.h"

namespace ui {

toolbox::Control* FindAppControl(const toolbox::Window* window, std::int32_t id);
toolbox::Control* FindAppControl(const toolbox::Window& window, std::int32_t id);

// The control's text; "" without the control.
std::string ControlText(const toolbox::Window* window, std::int32_t id);
std::string ControlText(const toolbox::Window& window, std::int32_t id);

// Whether the control (a check box, a disclosure) is on; false without the control.
bool ControlIsOn(const toolbox::Window& window, std::int32_t id);

void SetControlText(const toolbox::Window* window, std::int32_t id, const std::string& text);
void EnableControl(const toolbox::Window* window, std::int32_t id, bool enabled);

}  // namespace ui
