/*
 * Runs a warning alert with one default OK button over the given window through the application's
 * presenter; the message is shown as passed, not localised here.
 */
#include "app/prefs/window/controls/refusal.h"

#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {

void ShowRefusal(toolbox::Window& window, const std::string& message) {
  toolbox::AlertRequest alert;
  alert.style = toolbox::AlertStyle::kWarning;
  alert.message = message;
  alert.buttons = {{.text = values::Localized("OK"), .is_default = true}};
  alert.parent = &window;
  toolbox::GetPresenter().RunAlert(alert);
}

}  // namespace prefs_window
