#pragma once
// What the main window answers for the layers below it: the queue's listener (the list,
// the status line, the mini window, the inspectors and the tray tile follow what the queue
// tells), the source-list rows of hosts and folders and the views' notifications.
// Start-up installs the listeners where there is a display; every call finds its window or
// does nothing without it.

#include <cstdint>
#include <memory>

#include "app/queue/services/queue_change_notices.h"
#include "app/util/services/view_notifications.h"

namespace ui {

std::unique_ptr<queue::QueueChangeNotices> MakeWindowQueueListener();
std::unique_ptr<util::ViewNotifications> MakeWindowNotifications();
// The rows under Remote Servers follow the host list: a host's row (view id 1025 + its
// index) added, sorted among the others (nothing when the host is unknown or has its row),
// removed (when it was the only selected row, the row above it is selected); its spinning
// arrows; every host row read again.
void AddSourceListHostRow(std::uint32_t viewID);
void RemoveSourceListHostRow(std::uint32_t viewID);
void SetSourceListHostRowBusy(std::uint32_t viewID, bool busy);
void UpdateSourceListHostRows();

// The source list's row of a folder: removed, or selected and brought into view. Nothing
// without a window or for a folder without a row.
void RemoveFolderRow(std::uint32_t folderID);
void SelectFolderRow(std::uint32_t folderID);

}  // namespace ui
