#pragma once
// A queue as a user's grows, for the queue benchmarks: mostly finished downloads, a third
// still queued (none with kAllFinished, every one with kAllQueued), a tenth of them in a
// folder of the user's "Work", made as the user makes one, its undo dropped.

#include <malloc.h>

#include <cstdint>
#include <string>

#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/undo/truvane_undo.h"

namespace bench {

enum class QueueMix { kAsUsersHaveIt, kAllFinished, kAllQueued };

inline void FillQueue(int count, QueueMix mix = QueueMix::kAsUsersHaveIt) {
  queue::ClearQueueTables();
  queue::ClearFolderTable();
  // Each round starts as a fresh process would: what the allocator kept of the last
  // round's records is given back, so the peak is one queue's, not the rounds' residue.
  ::malloc_trim(0);
  queue::AddMissingBuiltInFolders();
  queue::AddFolder(0x100001, "Work");
  // A start-up has no undo to keep the folder, and with it a tenth of the old queue, alive
  // past the load.
  queue::TruvaneUndoRemoveAllActions();
  for (int i = 0; i < count; ++i) {
    auto w = queue::DownloadQueueWrapper::Create();
    queue::DownloadQueueElement& e = w->element();
    e.uid = static_cast<queue::DownloadUID>(i + 1);
    e.filename = "file-" + std::to_string(i) + ".tar.gz";
    e.urlData = {values::Value(values::Dictionary{
        {"url", "https://mirror" + std::to_string(i % 17) + ".example.org/pub/releases/" + e.filename},
        {"referer", "https://www.example.org/downloads/"}})};
    e.domains = {"mirror" + std::to_string(i % 17) + ".example.org"};
    const bool queued = mix == QueueMix::kAllQueued || (mix == QueueMix::kAsUsersHaveIt && i % 3 == 0);
    e.status = queued ? queue::kStatusQueued : queue::kStatusCompleted;
    e.fileSize = 1000000 + i;
    e.progress = e.fileSize;
    e.connections = 4;
    e.startDate = 700000000.0 + i;
    e.endDate = 700000100.0 + i;
    e.batchID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    e.destination = values::Bytes(120, 0x41);
    if (e.status == queue::kStatusQueued) {
      queue::gQueueOrder.push_back(e.uid);
      e.queuePosition = static_cast<std::int32_t>(queue::gQueueOrder.size());
    }
    queue::QueueItemsSet(e.uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
    if (i % 10 == 0) queue::AddElementToListableFolder(0x100001, w);
  }
  queue::gQueuedCount = static_cast<std::int32_t>(queue::gQueueOrder.size());
}

}  // namespace bench
