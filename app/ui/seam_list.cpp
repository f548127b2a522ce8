#include "app/ui/seam_list.h"

#include "app/ui/services/application_windows_service.h"
#include "app/ui/services/confirmation_service.h"
#include "app/ui/services/download_event_views.h"
#include "app/ui/services/folder_dialog_service.h"
#include "app/ui/services/menu_bar_hooks.h"
#include "app/ui/services/row_command_windows.h"
#include "app/ui/services/ui_services.h"
#include "app/ui/services/view_notifications.h"
#include "platform/runtime/seams/seam_list.h"

namespace ui {

void ListSeams() {
  runtime::ListServiceSlot<ApplicationWindowsServiceSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<ConfirmationServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<DownloadEventViewsSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<FolderDialogServiceSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<UiServicesSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<ViewNotificationsSlot>(runtime::WithDisplay());
  runtime::ListHooks<RowCommandWindowHooksSlot>(
      "ui::RowCommandWindowHooks",
      {
          {"showPreferencesWindow", &RowCommandWindowHooks::showPreferencesWindow, runtime::AtStartUp()},
      });
  runtime::ListHooks<MenuBarHooksSlot>(
      "ui::MenuBarHooks", {
                              {"buildMainMenuBar", &MenuBarHooks::buildMainMenuBar, runtime::WithDisplay()},
                          });
}

}  // namespace ui
