#pragma once
// The main list's side of the row notices of the remote browser, the uploads and the
// received files: what they tell about their rows, done to the program's main list, and
// the remote browser's host rows to the source list (nothing without them). Start-up installs them where
// there is a display.

#include <memory>

#include "app/browser/services/remote_list_notices.h"
#include "app/sharing/services/received_file_list_notices.h"
#include "app/upload/services/upload_list_notices.h"

namespace ui {

std::unique_ptr<browser::RemoteListNotices> MakeRemoteListListener();
std::unique_ptr<upload::UploadListNotices> MakeUploadListListener();
std::unique_ptr<sharing::ReceivedFileListNotices> MakeReceivedFileListListener();

}  // namespace ui
