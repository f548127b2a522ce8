/*
 * Finds a window's controls by number under the application signature and reads or changes them.
 * Every call accepts a null window or a missing control and then does nothing or returns empty.
 */
#include "app/ui/forms/window_controls.h"

#include "platform/toolbox/controls/control.h"

namespace ui {

toolbox::Control* FindAppControl(const toolbox::Window* window, std::int32_t id) {
  return window ? window->FindControl(toolbox::kApplicationSignature, id) : nullptr;
}

toolbox::Control* FindAppControl(const toolbox::Window& window, std::int32_t id) {
  return FindAppControl(&window, id);
}

std::string ControlText(const toolbox::Window* window, std::int32_t id) {
  const toolbox::Control* c = FindAppControl(window, id);
  // A missing control gives the same empty string as a control holding no text.
  return c ? c->Text() : std::string();
}

std::string ControlText(const toolbox::Window& window, std::int32_t id) {
  return ControlText(&window, id);
}

bool ControlIsOn(const toolbox::Window& window, std::int32_t id) {
  const toolbox::Control* c = FindAppControl(window, id);
  // Any non-zero value counts as on.
  return c && c->Value() != 0;
}

void SetControlText(const toolbox::Window* window, std::int32_t id, const std::string& text) {
  if (toolbox::Control* c = FindAppControl(window, id)) c->SetText(text);
}

void EnableControl(const toolbox::Window* window, std::int32_t id, bool enabled) {
  // A missing control is skipped silently, so callers can enable controls that only some windows
  // have.
  if (toolbox::Control* c = FindAppControl(window, id)) c->SetEnabled(enabled);
}

}  // namespace ui
