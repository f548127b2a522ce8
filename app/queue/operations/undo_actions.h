#pragma once
// The undoable edits of the queue, its folders and the other subsystems: what each
// registers, and the inverse that puts it back. The inverses go through the ordinary
// operations (removing downloads, moving them in the queue, the folder operations), so an
// inverse's own registrations are the redo.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/queue/folders/tr_folder.h"
#include "app/queue/undo/undoable_action.h"

namespace queue {

// Registration, one function per type; each does nothing while registration is disabled.
// Starting and stopping a download register theirs where they are made (start_download.h).
void RegisterUndoRemoveFromFolder(const WrapperRef& wrapper, ViewID folder);
void RegisterUndoDownloadRemoved(const WrapperRef& wrapper, const std::set<ViewID>& folders,
                                 bool wouldDelete);
void RegisterUndoDownloadAdded(const WrapperRef& wrapper);
void RegisterUndoFolderRenamed(const FolderRef& folder, const std::string& oldName);
void RegisterUndoFolderRemoved(const FolderRef& folder, bool itemsDeleted);
void RegisterUndoFolderAdded(const FolderRef& folder, bool undoShouldTrash);
// `oldIndex`: the upload's place in the waiting order, kUndoNotWaiting when it was not
// waiting; `fileMoved`: its file was moved (to the Trash) with it.
void RegisterUndoUploadRemoved(const std::shared_ptr<void>& upload, std::uint32_t oldIndex, bool fileMoved);
void RegisterUndoFavouriteAdded(const std::shared_ptr<void>& favourite);
void RegisterUndoFavouriteRemoved(const std::shared_ptr<void>& favourite);
void RegisterUndoDownloadFilesMoved(const WrapperRef& wrapper);
// The same for files Move to Trash takes (before they go): taking that back registers the
// move to the Trash again as its redo. A folder's removal registers the plain one, as its
// own redo trashes the files.
void RegisterUndoDownloadFilesTrashed(const WrapperRef& wrapper);
void RegisterUndoReceivedFileRemoved(const std::shared_ptr<void>& file);
void RegisterUndoReceivedFileReadded(const std::shared_ptr<void>& file);

// The downloads that one download command of the remote browser adds, registered as one
// step when the grouping ends: each still Queued one becomes undoable as added, and the
// step is named by `title` (a format with one %d) with their count. None queued: no step.
class DownloadUndoGrouping {
 public:
  explicit DownloadUndoGrouping(std::string title);
  ~DownloadUndoGrouping();
  DownloadUndoGrouping(const DownloadUndoGrouping&) = delete;
  DownloadUndoGrouping& operator=(const DownloadUndoGrouping&) = delete;

  void addDownload(WrapperRef wrapper) { items_.push_back(std::move(wrapper)); }
  const std::vector<WrapperRef>& items() const { return items_; }
  const std::string& title() const { return title_; }
  // The batch id of the grouped downloads.
  const std::string& uuid() const { return uuid_; }

 private:
  std::vector<WrapperRef> items_;
  std::string title_;
  std::string uuid_;
};

}  // namespace queue
