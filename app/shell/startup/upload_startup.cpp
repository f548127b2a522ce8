#include "app/shell/startup/upload_startup.h"

#include "app/browser/ftp/upload_refresh.h"
#include "app/browser/services/dav_upload_hooks.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/engine/limits/limit_settings.h"
#include "app/queue/events/completion.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/shell/running/user_messages.h"
#include "app/ui/small_windows/confirmation_alerts.h"
#include "app/ui/small_windows/message_window.h"
#include "app/ui/upload_windows/send_files_window.h"
#include "app/ui/upload_windows/upload_conflict_sheet.h"
#include "app/ui/upload_windows/upload_editor_window.h"
#include "app/upload/engine/upload_engine.h"
#include "app/upload/events/upload_event_handler.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/upload/upload_hooks.h"
#include "platform/toolbox/app/application.h"

namespace shell {

runtime::HandlerRef InstallUploads() {
  upload::UploadQueueServiceSlot::Set(upload::MakeUploadQueueService());
  upload::UploadRowsServiceSlot::Set(upload::MakeUploadRowsService());
  upload::UploadHandoffServiceSlot::Set(upload::MakeUploadHandoffService());

  auto& hooks = upload::UploadHooksSlot::Get();
  hooks.showMessage = [](const std::string& text) { ui::ShowMessageWindow(nullptr, "%@", {text}); };
  hooks.saveFailed = ShowWherePersonSees;
  hooks.postNotice = [](const values::Dictionary& notice) { queue::PostQueueNotice(notice); };
  hooks.notifyAllUploadsComplete = [](const std::string& title) {
    queue::PostQueueNotice({{"ApplicationName", values::Value("Truvane")},
                            {"NotificationName", values::Value("All Uploads Finished")},
                            {"NotificationTitle", values::Value(title)}});
  };
  hooks.armWhenDoneCheck = [] { queue::ArmWhenDoneCheck(false); };
  hooks.uploadQueueRunning = [] { return queue::gUploadQueueRunning; };
  // The remote browser's folders that show where a finished upload went are listed again.
  hooks.refreshBrowsersAfterUpload = [](const std::shared_ptr<upload::UploadItem>& item) {
    browser::RefreshBrowsersAfterUpload(item->type, item->hostName, item->uploadPath);
  };
  hooks.registerUndoUploadRemoved = [](const std::shared_ptr<void>& item, std::uint32_t oldIndex,
                                       bool trashed) {
    queue::RegisterUndoUploadRemoved(item, oldIndex, trashed);
  };
  hooks.setUndoActionName = [](const std::string& name) { queue::TruvaneUndoSetActionName(name); };
  hooks.runClearConfirmation = [](int kind) {
    switch (ui::RunConfirmationAlert(kind, true)) {
      case queue::kConfirmationMoveToTrash:
        return 1;
      case queue::kConfirmationKeepFiles:
        return 2;
      default:
        return 0;
    }
  };

  // "Other..." of the send-to menu and files dropped on the lists.
  hooks.openSendFilesWindow = [](const std::vector<std::string>& paths) { ui::OpenSendFilesWindow(paths); };
  // With a display the file-exists question waits for the person in a sheet, a refused
  // login asks for another and a destination found wrong opens the editor; headless runs
  // keep the unattended answer and the failed state.
  if (!toolbox::Application::Shared().IsOffscreen()) {
    hooks.queueConflictSheet = [](const upload::UploadConflictQuestion& question) {
      ui::QueueUploadConflictSheet(question);
    };
    hooks.showAuthFailure = [](const std::shared_ptr<upload::UploadItem>& item, bool userWasValid) {
      ui::ShowUploadAuthFailureWindow(item, userWasValid);
    };
    hooks.showEditUpload = [](const std::shared_ptr<upload::UploadItem>& item) {
      ui::ShowEditUploadWindow(item);
    };
  }

  return upload::InstallUploadEventHandler(*runtime::EventTarget::Application());
}

void InstallFTPBrowserUploads() {
  // A file dropped onto a remote folder becomes an upload of the connection's host type.
  browser::FTPUploadHooksSlot::Get().uploadAliasToFTPNode = [](const std::string& path,
                                                               const browser::FTPUploadTarget& target) {
    return upload::UploadItemCreateAndEnqueue(
               path, target.host, std::nullopt, target.user, target.password, target.path,
               target.secure ? upload::kHostTypeFTPS : upload::kHostTypeFTP) != nullptr;
  };
  // The same for a folder of an online disk or a WebDAV server.
  browser::DAVUploadHooksSlot::Get().uploadAliasToDAVNode = [](const std::string& path,
                                                               const browser::DAVUploadTarget& target) {
    return upload::UploadItemCreateAndEnqueue(path, target.host, std::nullopt, target.user, target.password,
                                              target.path, target.hostType) != nullptr;
  };
}

}  // namespace shell
