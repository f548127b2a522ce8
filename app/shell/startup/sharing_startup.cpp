/*
 * Installs peer sharing's services into their slots and supplies QueueListing, the adapter through
 * which the sharing server reads the download queue. QueueListing copies folders, folder items and
 * a shared item's file path out of the queue's global tables while holding their locks. The server
 * therefore gets plain copies, not live records. InstallSharing builds each service with its
 * factory and routes received-file list changes to the upload queue's dirty flag and to queue
 * undo. It also installs the reception handler and the sharing windows.
 */
#include "app/shell/startup/sharing_startup.h"
#include "app/ui/sharing_windows/host_key_alerts.h"
#include "app/ui/sharing_windows/peer_connect_window.h"

#include <memory>

#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/install/sharing_services.h"
#include "app/sharing/received/received_files.h"
#include "app/sharing/server/sharing_session.h"
#include "app/sharing/services/host_key_question_service.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/upload/queue/upload_queue.h"

namespace shell {
namespace {

// The queue as the sharing server lists it, read from the server's connection tasks under
// the queue's locks in their one order.
class QueueListing : public sharing::SharedListingService {
 public:
  // The folders lock is held only for the copy. Each folder contributes its uid, name and flags.
  std::vector<sharing::ListedFolder> CopyFolders() override {
    std::vector<sharing::ListedFolder> out;
    runtime::RegionGuard folders(queue::gFoldersLock);
    for (const auto& [uid, folder] : queue::gFolders) out.push_back({uid, folder->name(), folder->flags()});
    return out;
  }

  std::vector<sharing::ListedItem> CopyFolderItems(std::uint32_t folderUID) override {
    std::vector<sharing::ListedItem> out;
    // The tables guard is held for the whole method. The folder's wrappers are collected first,
    // then each is checked against gQueueItems, so an item no longer in the queue is skipped.
    queue::QueueTablesGuard tables;
    const auto folder = queue::gFolders.find(folderUID);
    // An unknown folder, or one without items, yields an empty list.
    if (folder == queue::gFolders.end() || !folder->second->HasItems()) return out;
    std::vector<queue::WrapperRef> wrappers;
    for (const auto& [uid, w] : folder->second->Items()) wrappers.push_back(w);
    for (const auto& w : wrappers) {
      if (!queue::gQueueItems.contains(w->uid())) continue;
      const queue::DownloadQueueElement& e = w->element();
      sharing::ListedItem item;
      item.uid = e.uid;
      item.folderUID = folderUID;
      item.name = e.filename;
      item.urls = queue::CopyElementURLDisplayList(e);
      if (!e.urlData.empty()) {
        // The referer comes only from the first URL entry, and only when that entry is a
        // dictionary holding a string under "referer".
        if (const auto* d = e.urlData.front().AsDictionary()) {
          if (auto r = d->find("referer"); r != d->end() && r->second.AsString())
            item.referer = *r->second.AsString();
        }
      }
      item.downloadCount = e.downloadCount;
      item.size = e.fileSize;
      item.flags = e.flags;
      // Counted as known when either a complete file or a complete URL is recorded.
      item.finishedFileKnown = e.completeFile.has_value() || e.completeURL.has_value();
      item.startDate = e.startDate;
      item.endDate = e.endDate;
      out.push_back(std::move(item));
    }
    return out;
  }

  // The outcomes are checked in this order. kNotFound means the uid is unknown. kNotGranted means
  // none of the given download folders holds it. kNotFound again means no finished local file path
  // exists. Only kGranted fills `file`.
  sharing::SharedItemAccess FindSharedItemFile(std::uint32_t uid,
                                               const std::vector<std::uint32_t>& downloadFolders,
                                               sharing::SharedItemFile& file) override {
    const queue::WrapperRef wrapper = queue::LookUpDownloadWrapper(uid);
    if (!wrapper) return sharing::SharedItemAccess::kNotFound;
    bool granted = false;
    {
      runtime::RegionGuard folders(queue::gFoldersLock);
      for (std::uint32_t folderUID : downloadFolders) {
        const auto folder = queue::gFolders.find(folderUID);
        // Smart folders and folders without items never grant access. Only a listed folder whose
        // items contain the uid does.
        if (folder == queue::gFolders.end() || (folder->second->flags() & sharing::kFolderFlagSmart) != 0 ||
            !folder->second->HasItems()) {
          continue;
        }
        // Each folder's item lock is taken while the folders lock is held, always nested in that
        // order.
        std::lock_guard items(folder->second->itemsLock());
        if (folder->second->items().contains(uid)) {
          granted = true;
          break;
        }
      }
    }
    if (!granted) return sharing::SharedItemAccess::kNotGranted;
    const queue::DownloadQueueElement& e = wrapper->element();
    if (!e.completeURL) return sharing::SharedItemAccess::kNotFound;
    const auto path = e.completeURL->FileSystemPath();
    // An empty path counts as not found, so a granted item without a local file is not served.
    if (!path || path->empty()) return sharing::SharedItemAccess::kNotFound;
    file.path = *path;
    file.name = e.filename;
    return sharing::SharedItemAccess::kGranted;
  }
};

}  // namespace

void InstallSharing(bool interactive) {
  // The interactive flag decides whether host-key questions can be put to someone at a display.
  sharing::HostKeyQuestionServiceSlot::Set(std::make_unique<ui::ToolboxHostKeyQuestions>(interactive));
  sharing::SharedListingServiceSlot::Set(std::make_unique<QueueListing>());
  sharing::PeerHostsServiceSlot::Set(sharing::MakePeerHostsService());
  sharing::SharingRowsServiceSlot::Set(sharing::MakeSharingRowsService());
  sharing::ReceivedFilesServiceSlot::Set(sharing::MakeReceivedFilesService());
  engine::PeerSessionServiceSlot::Set(sharing::MakePeerSessionService());
  upload::ReceivedFilesArchiveSlot::Set(sharing::MakeReceivedFilesArchive());
  sharing::SharedReceivedFilesSlot::Set(sharing::MakeSharedReceivedFiles());
  sharing::ReceivedFileServiceSlot::Set(sharing::MakeReceivedFileService());
  // The received files are kept in the uploads file: a change makes it due for a save.
  sharing::ReceivedFileHooksSlot::Get().listChanged = [] { upload::gUploadQueueDirty = true; };
  sharing::InstallReceptionHandler();
  // The peers' rows and the connections' windows follow the sharing client's events.
  ui::InstallSharingWindows();
  // A removed received file is registered for undo through the queue's undo actions.
  sharing::ReceivedFileHooksSlot::Get().registerUndoRemoved = [](const sharing::ReceivedFileRef& file) {
    queue::RegisterUndoReceivedFileRemoved(file);
  };
}

}  // namespace shell
