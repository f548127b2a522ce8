/*
 * Fills the queue's hook and service slots with the queue's own handlers for element changes,
 * history removal, metalink files, history and filter rows, and remote files.
 */
#include "app/shell/startup/queue_startup.h"

#include <memory>

#include "app/queue/adding/remote_files.h"
#include "app/queue/events/completion.h"
#include "app/queue/history/history.h"
#include "app/queue/history/history_filter_rows.h"
#include "app/queue/metalink/metalink.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"

namespace shell {

void InstallQueuePieces() {
  auto& hooks = queue::QueueHooksSlot::Get();
  hooks.noteElementChanged = queue::NoteElementChanged;
  hooks.removeFromHistory = queue::TakeOutOfHistoryDay;
  queue::KeepQueueChangesAtPassEnd();

  queue::CompletionHooksSlot::Get().openMetalinkFile = queue::OpenMetalinkFile;

  // Set moves ownership of each new object into its slot. The hook slots above are instead edited
  // in place through the reference Get returns.
  queue::HistoryFilterRowsServiceSlot::Set(std::make_unique<queue::QueueHistoryFilterRows>());
  queue::RemoteFilesServiceSlot::Set(std::make_unique<queue::QueueRemoteFiles>());
}

}  // namespace shell
