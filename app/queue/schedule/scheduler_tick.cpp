#include "app/queue/schedule/scheduler_tick.h"

#include <cstdint>

#include "app/queue/adding/start_download.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/schedule/next_download.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/truvane_undo.h"
#include "platform/values/dates/clock.h"

namespace queue {

namespace {

void StartForScheduler(const WrapperRef& wrapper) {
  TruvaneUndoRemoveActionsForTarget(wrapper.get());
  TruvaneUndoDisableRegistration();
  const std::int32_t result = StartDownload(wrapper);
  TruvaneUndoEnableRegistration();
  if (result == kStartCancelled) StopQueue(false);
}

}  // namespace

bool DownloadSchedulerTick() {
  bool started = false;
  CheckQueueSchedule();

  if (auto chosen = NextDownloadToStart()) {
    StartForScheduler(chosen);
    started = true;
    // The start takes the download out of the queue order: every queued row's ordinal
    // and position move up, not only the started row's.
    QueueChangeNotices& notices = QueueChangeNoticesSlot::Get();
    for (const std::uint32_t column : {kStatusColumn, kQueuePositionColumn, kQueueCheckColumn})
      notices.DownloadsPropertyChanged(column, {});
  }

  if (auto due = PopDueScheduledItem(values::Now())) {
    StartForScheduler(due);
    started = true;
  }
  // On the disk before the task's first request goes out, not at the pass's end: a
  // program killed during the transfer finds the download again and resumes it from its
  // package. It costs the records the start changed, never the whole queue file.
  if (started) KeepQueueChanges();
  return started;
}

}  // namespace queue
