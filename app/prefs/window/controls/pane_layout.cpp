/*
 * Builds the panes' controls by adding them to a window, with IDs under the application's
 * signature and titles passed through the localiser. Each helper fixes a kind and a height:
 * fields, checks and pop-ups take kRowHeight, labels 22 points starting 2 lower, and buttons 28.
 */
#include "app/prefs/window/controls/pane_layout.h"

#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {

using toolbox::ControlKind;

// The browser pane's own ID helper builds the same pair, so a number reaches the same control
// either way.
toolbox::ControlID PaneControlID(std::int32_t n) {
  return {toolbox::kApplicationSignature, n};
}

void AddCheck(toolbox::Window& w, int id, double left, double top, double width, const char* title) {
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = PaneControlID(id),
                .bounds = {left, top, width, kRowHeight},
                .text = values::Localized(title)});
}

void AddLabel(toolbox::Window& w, int id, double left, double top, double width, const char* title) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = PaneControlID(id),
                .bounds = {left, top + 2, width, 22},
                .text = values::Localized(title)});
}

void AddNumber(toolbox::Window& w, int id, double left, double top, double width) {
  // Number and text fields start with no text.
  w.AddControl(
      {.kind = ControlKind::kNumberText, .id = PaneControlID(id), .bounds = {left, top, width, kRowHeight}});
}

void AddTextField(toolbox::Window& w, int id, double left, double top, double width) {
  w.AddControl(
      {.kind = ControlKind::kEditText, .id = PaneControlID(id), .bounds = {left, top, width, kRowHeight}});
}

void AddPopUp(toolbox::Window& w, int id, double left, double top, double width,
              const std::vector<const char*>& items) {
  toolbox::MenuRef menu = toolbox::Menu::Create(0);
  for (const char* item : items) menu->AppendItem(values::Localized(item));
  // The pop-up's value is a 1-based item index starting on the first item, bounded by 1 and the
  // item count: three titles give values 1 to 3.
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = PaneControlID(id),
                .bounds = {left, top, width, kRowHeight},
                .value = 1,
                .minimum = 1,
                .maximum = menu->CountItems(),
                .menu = menu});
}

void AddButton(toolbox::Window& w, int id, double left, double top, double width, const char* title,
               std::uint32_t command) {
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = PaneControlID(id),
                .bounds = {left, top, width, 28},
                .text = values::Localized(title),
                .command = command});
}

}  // namespace prefs_window
