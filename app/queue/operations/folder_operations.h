#pragma once
// The undoable changes of the folders: adding, renaming and removing a folder, and putting
// a download into one. Each registers its undo action (undo_actions.h); removing a folder
// takes its downloads out of it through the ordinary removal of downloads.

#include <string>

#include "app/queue/folders/tr_folder.h"

namespace queue {

// A new user folder (undoable); an existing folder of that id stays.
void AddFolder(ViewID uid, const std::string& name);
// Renames (undoably) unless the folder is missing or already has that name.
void RenameFolder(ViewID uid, const std::string& name);

// Adds the download to the folder when the folder lists items, keeping both sides in step,
// and registers the undo action that takes it out again (also when nothing changed).
void AddElementToFolder(const WrapperRef& wrapper, ViewID folderUID);

// What a download's row shows of its files follows the disk after a command, an undo or a
// redo moved them: a file no longer found is forgotten (no Show in Folder, no Open, as
// after Move to Trash), and the row is drawn again.
void RecheckDownloadFiles(const WrapperRef& wrapper);

// Removes a user or smart folder (other ids are ignored): its downloads leave it (they stay
// in the queue); with trashFiles their finished files and partial packages go to the Trash.
void RemoveFolder(ViewID uid, bool trashFiles);

}  // namespace queue
