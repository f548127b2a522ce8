#include "app/shell/startup/shutdown.h"

#include <vector>

#include "app/browser/favourites/favourites.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/services/download_engine_services.h"
#include "app/engine/task/download_ranges.h"
#include "app/engine/task/download_run.h"
#include "app/engine/task/resume_file.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/download_status.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/storage/queue_file.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/received/received_files.h"
#include "app/ui/tray/dock_tile.h"
#include "app/upload/engine/upload_engine.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/credentials/file_host_password.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"

namespace shell {

namespace {

void SaveQueueIfChanged() {
  queue::FinishQueueFileSaves();
  if (!queue::gQueueChanged && !queue::gFolderSettingsChanged) return;
  if (queue::SaveQueueFile().ok()) queue::gFolderSettingsChanged = false;
}

// Signals the stop of every running upload; the quit waits for their workers.
void CancelActiveUploads() {
  for (const auto& item : upload::Uploads().activeUploads) {
    if (item->controller) item->controller->Cancel();
  }
}

// A stopping task writes its ranges file last; its finished event is never handled (the
// main loop has ended), so the record takes its progress from that file: the saved
// progress is then exactly what a restart resumes from.
void TakeProgressFromRangesFile(const queue::WrapperRef& wrapper) {
  queue::DownloadQueueElement& e = wrapper->element();
  const auto package = queue::CopyPartialPackageURL(e);
  if (!package) return;
  engine::RangeList done;
  if (!engine::ReadRangesFile(package->Child(queue::kRangesFileName), e.fileSize > 0 ? e.fileSize : -1, done)
           .ok()) {
    return;
  }
  const std::int64_t progress = engine::SumRangeLengths(done);
  if (progress == e.progress) return;
  e.progress = progress;
  queue::MarkQueueDirty();
}

// True when the stored-password key is at hand, once a search still going on ended or the
// bound passed.
bool WaitForStoredPasswordKey(const std::function<void(runtime::Nanoseconds)>& pause) {
  int polls = 0;
  const auto limit = static_cast<int>(kKeySearchWaitLimit / kShutdownPollInterval);
  while (util::StoredPasswordKeyPending() && polls++ < limit) pause(kShutdownPollInterval);
  return util::StoredPasswordKeyAtHand();
}

}  // namespace

bool TransfersRunning() {
  return engine::RunningDownloadTaskCount() > 0 || sharing::RunningUploadServers() > 0 ||
         upload::RunningUploadTaskCount() > 0;
}

void Shutdown(const std::function<void(runtime::Nanoseconds)>& pause) {
  // A search for the key going on, or one the saves below start: what they withheld for
  // want of it is saved again once it comes.
  const bool searching = util::StoredPasswordKeyPending();
  const int searches = util::StoredPasswordKeySearchesStarted();
  std::vector<queue::WrapperRef> running;
  {
    runtime::RegionGuard guard(queue::gQueueItemsLock);
    for (const auto& [uid, wrapper] : queue::gQueueItems) {
      if (wrapper && (wrapper->element().status & queue::kRunningMask) != 0) running.push_back(wrapper);
    }
  }

  SaveQueueIfChanged();

  if (!running.empty() || sharing::RunningUploadServers() > 0 || upload::RunningUploadTaskCount() > 0) {
    for (const auto& wrapper : running) {
      if (const auto& stop = wrapper->element().stopSource) stop->Signal();
    }
    // A file cut off here keeps what arrived: the peer resumes it from there next time.
    // The server's own cancel also reaches receptions whose start the list has not taken
    // (the main loop no longer runs).
    sharing::ReceivedFilesCancelAll();
    sharing::CancelFileTransferReceptions();
    // The uploads' end events are not handled any more: the saved uploads keep "uploading"
    // and wait again, first, at the next start.
    CancelActiveUploads();
    // Bounded: a task stuck in a system call must not keep the program from ending; its
    // last saved ranges still let the download resume.
    int polls = 0;
    const auto limit = static_cast<int>(kShutdownWaitLimit / kShutdownPollInterval);
    while (TransfersRunning() && polls++ < limit) pause(kShutdownPollInterval);
    if (TransfersRunning()) {
      engine::LogMessageToGlobalLog(true, "%@", {"Quitting while a transfer had not stopped yet"});
    }
    for (const auto& wrapper : running) TakeProgressFromRangesFile(wrapper);
  }

  sharing::StopFileTransferServer();
  SaveQueueIfChanged();
  if (upload::gUploadQueueDirty) upload::SaveUploadQueue();
  if (browser::FavouritesChanged()) browser::SaveFavourites();
  // The saves that withheld passwords for want of the key are made again with it.
  if ((searching || util::StoredPasswordKeySearchesStarted() != searches) &&
      WaitForStoredPasswordKey(pause)) {
    queue::MarkQueueDirty();
    SaveQueueIfChanged();
    upload::SaveUploadQueue();
    browser::SaveFavourites();
    util::StoreFileHostPasswordKeptUnstored();
  }
  util::SynchronizeSettings();
  ui::RestoreDockTile();
}

}  // namespace shell
