#pragma once
// What the main window answers for the layers below it: the queue's listener (the list,
// the status line, the mini window, the inspectors and the tray tile follow what the queue
// tells), the source-list rows of hosts and the views' notifications. Start-up installs them where there is a
// display; every call finds its window or does nothing without it.

#include <cstdint>
#include <memory>

#include "app/queue/services/queue_change_notices.h"
#include "app/ui/services/source_list_rows.h"
#include "app/ui/services/view_notifications.h"

namespace ui {

std::unique_ptr<queue::QueueChangeNotices> MakeWindowQueueListener();
std::unique_ptr<ViewNotifications> MakeWindowNotifications();
std::unique_ptr<SourceListRowsService> MakeWindowSourceListRows();

// The rows under Remote Servers follow the host list.
void UpdateSourceListHostRows();

// The source list's row of a folder: removed, or selected and brought into view. Nothing
// without a window or for a folder without a row.
void RemoveFolderRow(std::uint32_t folderID);
void SelectFolderRow(std::uint32_t folderID);

}  // namespace ui
