/*
 * Switches the download queue and the upload queue on and off and announces each change through
 * the queue change notices. A start that comes before the matching Ready flag is set only records
 * a pending start and returns. Starting the download queue renumbers the whole queue order under
 * the table guard, then turns the running flag on and logs the start. A download-queue stop may
 * also signal the running downloads to stop, according to the caller or the settings.
 */
#include "app/queue/operations/queue_switch.h"

#include "app/engine/log/transfer_log.h"
#include "app/engine/services/download_engine_services.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/util/settings/store/settings_store.h"

namespace queue {

bool gQueueRunning = false;
bool gQueueStartPending = false;
bool gQueueRestartAllowed = false;
bool gQueueReady = false;
bool gUploadQueueRunning = false;
bool gUploadQueueStartPending = false;
bool gUploadQueueReady = false;

namespace {

void SayQueueStopped() {
  QueueChangeNoticesSlot::Get().QueueSwitched(false, false);
  engine::LogMessageToGlobalLog(false, "%@", {kQueueStoppedMessage});
}

}  // namespace

void StartQueue() {
  // This is set before the Ready check, so a start that is only recorded as pending still allows a
  // restart.
  gQueueRestartAllowed = true;
  if (!gQueueReady) {
    gQueueStartPending = true;
    return;
  }
  {
    QueueTablesGuard guard;
    // Renumbers from place 0 over every entry, so the queue positions run on without gaps before
    // the queue goes on.
    RenumberQueue(0, gQueueOrder.size());
  }
  gQueueRunning = true;
  auto& notices = QueueChangeNoticesSlot::Get();
  notices.QueueSwitched(false, true);
  engine::LogMessageToGlobalLog(false, "%@", {kQueueStartedMessage});
  notices.CommandStateChanged();
}

void StopQueue(bool force) {
  gQueueRunning = false;
  if (force || util::CurrentSettings()->downloadsStopWithQueue) {
    QueueTablesGuard guard;
    for (auto& [uid, wrapper] : gQueueItems) {
      DownloadQueueElement& e = wrapper->element();
      // Skips a download that is not running or has no stop source to signal.
      if ((e.status & kRunningMask) == 0 || !e.stopSource) continue;
      e.stopSource->Signal();
      // Its returnToQueue choice is copied so that it applies when the task reports the stop.
      e.requeueOnStop = e.returnToQueue;
    }
    gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
  }
  SayQueueStopped();
}

void StopQueueOnly() {
  gQueueRunning = false;
  SayQueueStopped();
}

void StartUploadQueue() {
  if (!gUploadQueueReady) {
    gUploadQueueStartPending = true;
    return;
  }
  gUploadQueueRunning = true;
  QueueChangeNoticesSlot::Get().QueueSwitched(true, true);
}

void StopUploadQueue(bool stopRunning) {
  gUploadQueueRunning = false;
  // Without stopRunning, the active uploads go on and only the switch goes off.
  if (stopRunning) upload::UploadQueueServiceSlot::Get().RequeueActiveUploads();
  QueueChangeNoticesSlot::Get().QueueSwitched(true, false);
}

}  // namespace queue
