/*
 * Registers the user-interface layer's seams with the runtime: service slots, hook tables and the
 * interface settings follower. The window service and the menu-bar hook are listed with
 * WithDisplay(), while the control look-up, menu items, nib, attention and About slots use
 * AtStartUp().
 */
#include "app/ui/seam_list.h"

#include "app/ui/main_window/interface_settings.h"
#include "app/ui/services/about_window_service.h"
#include "app/ui/services/application_windows_service.h"
#include "app/ui/services/attention_service.h"
#include "app/ui/services/control_lookup_service.h"
#include "app/ui/services/menu_bar_hooks.h"
#include "app/ui/services/menu_items_service.h"
#include "app/ui/services/nib_service.h"
#include "app/ui/services/row_command_windows.h"
#include "platform/runtime/seams/seam_list.h"

namespace ui {

void ListSeams() {
  runtime::ListServiceSlot<ApplicationWindowsServiceSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<ControlLookupSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<MenuItemsSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<NibSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<AttentionSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<AboutWindowSlot>(runtime::AtStartUp());
  // Each hook entry pairs a name with a member pointer and the phase in which it applies.
  runtime::ListHooks<RowCommandWindowHooksSlot>(
      "ui::RowCommandWindowHooks",
      {
          {"showPreferencesWindow", &RowCommandWindowHooks::showPreferencesWindow, runtime::AtStartUp()},
      });
  runtime::ListHooks<MenuBarHooksSlot>(
      "ui::MenuBarHooks", {
                              {"buildMainMenuBar", &MenuBarHooks::buildMainMenuBar, runtime::WithDisplay()},
                          });
  // Registers gInterfaceSettingsFollower so it follows changes to the interface settings.
  util::ListSettingsFollower(gInterfaceSettingsFollower);
}

}  // namespace ui
