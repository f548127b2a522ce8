#include "app/shell/startup/window_startup.h"

#include <memory>

#include "app/browser/services/connect_dialog_hooks.h"
#include "app/engine/services/transfer_log_window_service.h"
#include "app/prefs/window/panes/passwords_pane.h"
#include "app/queue/services/metalink_choice_service.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/shell/commands/main_menu_bar.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_list/row_notices.h"
#include "app/ui/main_window/application_windows.h"
#include "app/ui/main_window/main_window_services.h"
#include "app/ui/metalink/metalink_window.h"
#include "app/ui/services/menu_bar_hooks.h"
#include "app/ui/small_windows/folder_dialog.h"
#include "app/ui/transfer_log/log_window.h"
#include "app/ui/transfer_log/transfer_log_windows.h"
#include "app/ui/views/resource_images.h"
#include "app/util/credentials/auth_items.h"

namespace shell {

void InstallWindowPieces() {
  ui::RegisterWindowIcons();
  queue::QueueChangeNoticesSlot::Set(ui::MakeWindowQueueListener());
  ui::SetProgramMainList(std::make_unique<ui::MainList>());
  browser::RemoteListNoticesSlot::Set(ui::MakeRemoteListListener());
  upload::UploadListNoticesSlot::Set(ui::MakeUploadListListener());
  sharing::ReceivedFileListNoticesSlot::Set(ui::MakeReceivedFileListListener());
  util::ViewNotificationsSlot::Set(ui::MakeWindowNotifications());
  // The Passwords pane opened while the stored list was read fills itself once it is.
  util::AuthItemsHooksSlot::Get().authItemsRead = [] { prefs_window::StoredPasswordsRead(); };
  browser::ConnectDialogHooksSlot::Get().openConnectDialog = [](const browser::ConnectDialogRequest& r) {
    ui::OpenConnectDialog(r);
  };
  // Hidden until asked for; made before the first log line so that it holds them all.
  ui::CreateGlobalLogWindowView();
  engine::TransferLogWindowServiceSlot::Set(std::make_unique<ui::ToolboxTransferLogWindows>());
  // The menu bar follows the view and the interface; the add-URL window and the other
  // small windows answer the scripting suite.
  ui::MenuBarHooksSlot::Get().buildMainMenuBar = [] { BuildMainMenuBar(); };
  ui::ApplicationWindowsServiceSlot::Set(std::make_unique<ui::WindowedApplicationWindows>());
  util::FolderDialogServiceSlot::Set(std::make_unique<ui::ToolboxFolderDialog>());
  queue::MetalinkChoiceServiceSlot::Set(std::make_unique<ui::MetalinkWindowChoice>());
}

}  // namespace shell
