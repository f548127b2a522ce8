#pragma once
// The window side's seams as start-up installs them where there is a display
// (app/shell/startup/window_startup.cpp): the queue's listener, the views' notifications
// and the connect-dialog hook; and, apart, the main list the displayed views fill with its
// listeners of the remote browser's (its trees' and hosts' rows), the uploads' and the
// received files' rows. For the tests of the
// windows, which put the defaults back after.

#include <memory>

#include "app/browser/services/connect_dialog_hooks.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_list/row_notices.h"
#include "app/ui/main_window/main_window_services.h"
#include "app/ui/views/resource_images.h"

namespace testsupport {

inline void InstallWindowServices() {
  ui::RegisterWindowIcons();
  queue::QueueChangeNoticesSlot::Set(ui::MakeWindowQueueListener());
  util::ViewNotificationsSlot::Set(ui::MakeWindowNotifications());
  browser::ConnectDialogHooksSlot::Get().openConnectDialog = [](const browser::ConnectDialogRequest& r) {
    ui::OpenConnectDialog(r);
  };
}

inline void RemoveWindowServices() {
  queue::QueueChangeNoticesSlot::Set(nullptr);
  util::ViewNotificationsSlot::Set(nullptr);
  browser::ConnectDialogHooksSlot::Reset();
}

inline void InstallMainList() {
  ui::SetProgramMainList(std::make_unique<ui::MainList>());
  browser::RemoteListNoticesSlot::Set(ui::MakeRemoteListListener());
  upload::UploadListNoticesSlot::Set(ui::MakeUploadListListener());
  sharing::ReceivedFileListNoticesSlot::Set(ui::MakeReceivedFileListListener());
}

inline void RemoveMainList() {
  browser::RemoteListNoticesSlot::Set(nullptr);
  upload::UploadListNoticesSlot::Set(nullptr);
  sharing::ReceivedFileListNoticesSlot::Set(nullptr);
  ui::SetProgramMainList(nullptr);
}

}  // namespace testsupport
