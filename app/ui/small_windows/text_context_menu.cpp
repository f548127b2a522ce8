/*
 * Builds the contextual menu of text fields (Cut, Copy, Paste, Select All) and installs it, with
 * the text editing commands, on a field. Each item takes its title from the menu bar item with the
 * same command, so both read alike; when the bar has no such item, the localized English name is
 * used.
 */
#include "app/ui/small_windows/text_context_menu.h"

#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/values/text/localize.h"

namespace ui {

toolbox::MenuRef BuildTextContextMenu() {
  toolbox::MenuRef menu = toolbox::Menu::Create(kTextContextMenuID);
  const std::pair<toolbox::FourCharCode, const char*> items[] = {{toolbox::kCommandCut, "Cut"},
                                                                 {toolbox::kCommandCopy, "Copy"},
                                                                 {toolbox::kCommandPaste, "Paste"},
                                                                 {toolbox::kCommandSelectAll, "Select All"}};
  for (const auto& [command, fallback] : items) {
    auto [barMenu, index] = toolbox::GetMenuBar().FindCommand(command);
    menu->AppendItem(barMenu ? barMenu->Item(index)->text : values::Localized(fallback), command);
  }
  return menu;
}

void InstallTextContextMenu(toolbox::Control& field) {
  toolbox::InstallTextEditCommands(field);
  // Passes the builder, not a built menu, with the menu offset 16 points up from the click point.
  toolbox::SetTextContextMenu(field, BuildTextContextMenu, toolbox::Point{0, -16});
}

}  // namespace ui
