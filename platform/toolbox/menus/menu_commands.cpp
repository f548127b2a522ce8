/*
 * Keeps the application's one menu bar and links menu items to commands. UpdateMenuCommandStatus
 * walks a menu and its submenus and asks either a window or the application-level
 * UpdateCommandStatus about each item that carries a command. It applies whichever of enabled
 * state, text and mark the answer holds. SelectMenuItem and both pop-up entry points end in
 * SendCommand, which builds a process-command event and delivers it. Pop-ups run the update pass
 * before the presenter shows the menu, so the items shown match the handlers' current answers.
 */
#include "platform/toolbox/menus/menu_commands.h"

#include "platform/toolbox/menus/window_menu.h"

namespace toolbox {
namespace {

// With no window, the event goes to the front window's chain when one exists, through one
// recursive call. Otherwise the application target receives it.
Status SendCommand(Window* window, const Command& command) {
  auto event = MakeCommandEvent(kEventCommandProcess, command);
  if (!window) {
    if (auto front = Window::FrontWindow()) return SendCommand(front.get(), command);
    return runtime::EventTarget::Application()->Send(*event);
  }
  // The shared reference keeps the window alive even if a handler closes it during Send.
  // shared_from_this requires the window to be owned by a shared_ptr.
  std::shared_ptr<Window> keep = window->shared_from_this();
  Control* focus = window->FocusedControl();
  // The focused control's target gets the event first; the window's own target gets it only when
  // nothing has focus.
  const Status status = (focus ? focus->target() : window->target())->Send(*event);
  // Button states are refreshed only when the command left the window unreleased.
  if (!keep->IsReleased()) keep->UpdateButtonStates();
  return status;
}

MenuSelection Present(Window* window, Point where, const MenuRef& menu, MenuPlacement placement,
                      int current) {
  if (!menu) return {};
  // The update pass runs before the menu is shown, so enabled state, titles and marks are current
  // when the user sees them.
  UpdateMenuCommandStatus(*menu, window);
  MenuRequest request{menu, placement, window, where, current};
  MenuSelection chosen = GetPresenter().ShowMenu(request);
  // A command is sent only when an item was chosen, is still enabled, and has a nonzero command.
  // Items whose command is 0 just come back in the returned selection.
  if (chosen.chosen() && chosen.menu && chosen.menu->IsItemEnabled(chosen.item) && chosen.command != 0) {
    SendCommand(window, Command{chosen.command, chosen.menu->id(), chosen.item});
  }
  return chosen;
}

}  // namespace

MenuBar& GetMenuBar() {
  static MenuBar bar;
  return bar;
}

void UpdateMenuCommandStatus(Menu& menu, Window* window) {
  // Populate runs before CountItems, so the loop sees whatever items it leaves.
  menu.Populate();
  // Items are numbered from 1, so the loop runs from 1 to CountItems inclusive.
  for (int i = 1; i <= menu.CountItems(); ++i) {
    MenuItem& item = *menu.Item(i);
    // The submenu is refreshed before the command check, so an item without a command that holds a
    // submenu still has its submenu updated.
    if (item.submenu) UpdateMenuCommandStatus(*item.submenu, window);
    if (item.command == 0 || item.separator) continue;
    const Command asked{item.command, menu.id(), i};
    const CommandStatus status = window ? window->UpdateCommandStatus(asked) : UpdateCommandStatus(asked);
    // Each field is applied only when the answer holds it; a field left unset keeps the item's
    // current value.
    if (status.enabled) item.enabled = *status.enabled;
    if (status.text) item.text = *status.text;
    if (status.mark) item.mark = *status.mark;
  }
}

void UpdateMenuBarCommandStatus() {
  for (const MenuRef& menu : GetMenuBar().menus()) UpdateMenuCommandStatus(*menu);
}

Status SelectMenuItem(Menu& menu, int item, Window* window) {
  const MenuItem* i = menu.Item(item);
  // An out-of-range item, for which Item gives null, or a disabled item is reported as not handled
  // and sends nothing.
  if (!i || !menu.IsItemEnabled(item)) return runtime::kEventNotHandledErr;
  // A window's own item carries no command for a handler to take: choosing it is the
  // window's coming forward, whichever menu lists it.
  if (i->command == 0)
    return SelectWindowMenuItem(menu, item) ? runtime::kNoErr : runtime::kEventNotHandledErr;
  return SendCommand(window, Command{i->command, menu.id(), item});
}

MenuSelection PopUpContextualMenu(Window* window, Point where, const MenuRef& menu) {
  return Present(window, where, menu, MenuPlacement::kContextual, 0);
}

MenuSelection PopUpMenuSelect(Window* window, Point where, const MenuRef& menu, int current_item) {
  return Present(window, where, menu, MenuPlacement::kPopUp, current_item);
}

}  // namespace toolbox
