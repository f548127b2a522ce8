/*
 * Puts a new dialog in front: centred first, then the application raised, and the window selected
 * last.
 */
#include "app/ui/forms/dialog_controllers.h"

#include "app/ui/services/application_windows_service.h"

namespace ui {

void PresentDialog(toolbox::Window& window) {
  window.Center();
  ApplicationWindowsServiceSlot::Get().BringApplicationToFront();
  window.Select();
}

}  // namespace ui
