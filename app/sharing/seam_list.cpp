/*
 * Registers this module's service slots, the ReceivedFileHooks fields and two settings followers
 * with the runtime's seam list. Each service slot is tied to when it becomes available: most at
 * start-up, and the received-file list notices only with a display.
 */
#include "app/sharing/seam_list.h"

#include "app/sharing/install/sharing_restart.h"
#include "app/sharing/received/received_files.h"
#include "app/sharing/services/host_key_question_service.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/received_file_list_notices.h"
#include "app/sharing/services/received_file_service.h"
#include "app/sharing/services/received_files_service.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "platform/runtime/seams/seam_list.h"

namespace sharing {

void ListSeams() {
  runtime::ListServiceSlot<HostKeyQuestionServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<PeerHostsServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<ReceivedFileListNoticesSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<ReceivedFileServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<ReceivedFilesServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<SharedListingServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<SharedReceivedFilesSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<SharingRowsServiceSlot>(runtime::AtStartUp());
  // Each hook is registered by name and member pointer; received_files.cpp calls
  // registerUndoRemoved on undoable removals and listChanged after list changes.
  runtime::ListHooks<ReceivedFileHooksSlot>(
      "sharing::ReceivedFileHooks",
      {
          {"registerUndoRemoved", &ReceivedFileHooks::registerUndoRemoved, runtime::AtStartUp()},
          {"listChanged", &ReceivedFileHooks::listChanged, runtime::AtStartUp()},
      });
  util::ListSettingsFollower(gSharingServersFollower);
  util::ListSettingsFollower(gHostPolicyFollower);
}

}  // namespace sharing
