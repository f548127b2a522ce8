/*
 * Walks the window's controls in creation order, looking only at enabled one-line text fields
 * shown with the window. It focuses the first empty one at once, or else the first such field it
 * saw.
 */
#include "platform/toolbox/windows/first_empty_field.h"

#include <QWidget>

#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {

void FocusFirstEmptyField(Window& window) {
  QWidget* top = window.widget();
  if (!top) return;
  Control* first = nullptr;
  for (Control* c : window.Controls()) {
    const ControlKind kind = c->kind();
    if (kind != ControlKind::kEditText && kind != ControlKind::kPasswordText &&
        kind != ControlKind::kNumberText)
      continue;
    // Shown with the window: not in a hidden pane or tab.
    if (!c->IsEnabled() || !c->widget() || !c->widget()->isVisibleTo(top)) continue;
    if (c->Text().empty()) {
      c->SetFocus();
      return;
    }
    // Only the first field that passes the filters is kept, so a later filled field never replaces
    // it.
    if (!first) first = c;
  }
  if (first) first->SetFocus();
}

}  // namespace toolbox
