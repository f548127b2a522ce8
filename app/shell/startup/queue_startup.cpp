#include "app/shell/startup/queue_startup.h"

#include <memory>

#include "app/queue/adding/remote_files.h"
#include "app/queue/events/completion.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/history/history_filter_rows.h"
#include "app/queue/metalink/metalink.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/util/settings/values/download_folder.h"

namespace shell {

void InstallQueuePieces() {
  auto& hooks = queue::QueueHooksSlot::Get();
  hooks.noteElementChanged = queue::NoteElementChanged;
  hooks.removeFromHistory = queue::TakeOutOfHistoryDay;

  auto& completion = queue::CompletionHooksSlot::Get();
  completion.filterDestination = [](const std::string& fileName) -> std::optional<files::FileRef> {
    queue::FilterRef filter = queue::FindFilterForFileName(fileName);
    files::FileRef downloads;
    if (!filter || !util::GetDefaultDownloadFolder(downloads)) return std::nullopt;
    files::FileRef folder;
    if (queue::MakeFilterDestination(downloads, folder, filter->name, filter->relative) != files::noErr)
      return std::nullopt;
    return folder;
  };
  completion.openMetalinkFile = queue::OpenMetalinkFile;
  completion.addToHistory = queue::AddToHistory;
  completion.writeElementMetadata = [](const queue::WrapperRef& wrapper, const files::FileRef& file) {
    queue::WriteElementMetadata(wrapper, file);
  };

  queue::FilterTableServiceSlot::Set(std::make_unique<queue::QueueFilterTableService>());
  queue::QueueScheduleServiceSlot::Set(std::make_unique<queue::QueueScheduleStoreService>());
  queue::HistoryFilterRowsServiceSlot::Set(std::make_unique<queue::QueueHistoryFilterRows>());
  queue::RemoteFilesServiceSlot::Set(std::make_unique<queue::QueueRemoteFiles>());
}

}  // namespace shell
