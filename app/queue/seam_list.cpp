#include "app/queue/seam_list.h"

#include "app/queue/events/completion.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/services/confirmation_service.h"
#include "app/queue/services/download_event_views.h"
#include "app/queue/services/history_filter_rows_service.h"
#include "app/queue/services/metalink_choice_service.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/services/remote_files_service.h"
#include "app/queue/storage/queue_file.h"
#include "platform/runtime/seams/seam_list.h"

namespace queue {

void ListSeams() {
  runtime::ListServiceSlot<ConfirmationServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<DownloadEventViewsSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<HistoryFilterRowsServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<MetalinkChoiceServiceSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<QueueChangeNoticesSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<RemoteFilesServiceSlot>(runtime::AtStartUp());
  runtime::ListHooks<CompletionHooksSlot>(
      "queue::CompletionHooks",
      {
          {"openMetalinkFile", &CompletionHooks::openMetalinkFile, runtime::AtStartUp()},
      });
  runtime::ListHooks<QueueHooksSlot>(
      "queue::QueueHooks", {
                               {"noteElementChanged", &QueueHooks::noteElementChanged, runtime::AtStartUp()},
                               {"removeFromHistory", &QueueHooks::removeFromHistory, runtime::AtStartUp()},
                               {"showMessage", &QueueHooks::showMessage, runtime::AtStartUp()},
                               {"saveFailed", &QueueHooks::saveFailed, runtime::AtStartUp()},
                               {"keepChanges", &QueueHooks::keepChanges, runtime::AtStartUp()},
                           });
  util::ListSettingsFollower(gHistoryLimitsFollower);
  util::ListSettingsFollower(gQueueCipherFollower);
  util::ListSettingsFollower(gHiddenFilesFollower);
  util::ListSettingsFollower(gFilterSettingsFollower);
}

}  // namespace queue
