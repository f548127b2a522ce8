/*
 * Registers the upload subsystem's seams with the runtime: five service slots and the UploadHooks
 * struct, each paired with the stage that installs it, either start-up or the display.
 */
#include "app/upload/seam_list.h"

#include "app/upload/services/received_files_archive.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/upload/services/upload_rows.h"
#include "app/upload/upload_hooks.h"
#include "platform/runtime/seams/seam_list.h"

namespace upload {

void ListSeams() {
  // Listed at start-up, so the kept default can hold the received files a load reads until peer
  // sharing sets its own.
  runtime::ListServiceSlot<ReceivedFilesArchiveSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<UploadHandoffServiceSlot>(runtime::AtStartUp());
  // Of the five slots, only the list notices slot is tied to the display; the other four are
  // installed at start-up.
  runtime::ListServiceSlot<UploadListNoticesSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<UploadQueueServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<UploadRowsServiceSlot>(runtime::AtStartUp());
  // Each hook is listed by a name text beside its member pointer; of the fourteen, the
  // conflict-sheet, auth-failure and edit-upload hooks wait for the display, and the other eleven
  // come at start-up.
  runtime::ListHooks<UploadHooksSlot>(
      "upload::UploadHooks",
      {
          {"showMessage", &UploadHooks::showMessage, runtime::AtStartUp()},
          {"saveFailed", &UploadHooks::saveFailed, runtime::AtStartUp()},
          {"postNotice", &UploadHooks::postNotice, runtime::AtStartUp()},
          {"notifyAllUploadsComplete", &UploadHooks::notifyAllUploadsComplete, runtime::AtStartUp()},
          {"armWhenDoneCheck", &UploadHooks::armWhenDoneCheck, runtime::AtStartUp()},
          {"uploadQueueRunning", &UploadHooks::uploadQueueRunning, runtime::AtStartUp()},
          {"registerUndoUploadRemoved", &UploadHooks::registerUndoUploadRemoved, runtime::AtStartUp()},
          {"setUndoActionName", &UploadHooks::setUndoActionName, runtime::AtStartUp()},
          {"runClearConfirmation", &UploadHooks::runClearConfirmation, runtime::AtStartUp()},
          {"queueConflictSheet", &UploadHooks::queueConflictSheet, runtime::WithDisplay()},
          {"showAuthFailure", &UploadHooks::showAuthFailure, runtime::WithDisplay()},
          {"showEditUpload", &UploadHooks::showEditUpload, runtime::WithDisplay()},
          {"refreshBrowsersAfterUpload", &UploadHooks::refreshBrowsersAfterUpload, runtime::AtStartUp()},
          {"openSendFilesWindow", &UploadHooks::openSendFilesWindow, runtime::AtStartUp()},
      });
}

}  // namespace upload
