#pragma once
// One undoable edit: the object it concerns, the kind of edit (UndoActionType), an info
// dictionary with what the inverse needs, and the inverse itself.
//
// The undo layer only stores and replays actions. The code that makes an edit registers it
// together with the closure that takes it back, so that the inverse may call the ordinary
// operations of the object's owner, which live above this layer; whatever those register
// while the inverse runs becomes the redo (see truvane_undo.h). The queue's and the other
// subsystems' edits are registered through operations/undo_actions.h, starting and
// stopping a download by adding/start_download.cpp.
//
// Downloads, folders and the objects of the other subsystems (uploads, favourites,
// received files, opaque handles of theirs) are all held as the action's object; the type
// says which it is.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/queue/undo/truvane_undo.h"
#include "platform/values/value.h"

namespace queue {

enum UndoActionType : std::int32_t {
  kUndoRemoveFromFolder = 1,  // a download was added to a folder
  kUndoDownloadRemoved = 2,
  kUndoDownloadAdded = 3,
  kUndoFolderRenamed = 4,
  kUndoFolderRemoved = 5,
  kUndoDownloadStopped = 6,
  kUndoDownloadStarted = 7,
  kUndoFolderAdded = 8,
  kUndoUploadRemoved = 9,
  kUndoFavouriteAdded = 10,
  kUndoFavouriteRemoved = 11,
  kUndoDownloadFilesMoved = 12,
  kUndoReceivedFileRemoved = 13,
  kUndoReceivedFileReadded = 14,
};

// Info dictionary keys.
inline constexpr const char kUndoFolderIDKey[] = "folder id";
inline constexpr const char kUndoFoldersKey[] = "folders";
inline constexpr const char kUndoWouldDeleteKey[] = "would delete";
inline constexpr const char kUndoLastLocationKey[] = "last location";
inline constexpr const char kUndoLastPartialKey[] = "last partial";
inline constexpr const char kUndoOldNameKey[] = "old name";
inline constexpr const char kUndoItemsDeletedKey[] = "items deleted";
inline constexpr const char kUndoShouldTrashKey[] = "undo should trash";
inline constexpr const char kUndoOldIndexKey[] = "old index";
inline constexpr const char kUndoConnectionIdentifierKey[] = "connectionIdentifier";
// The queue place of a Queued download that left My Downloads but stayed in the queue
// (going On Hold); undoing puts it back there.
inline constexpr const char kUndoQueuePositionKey[] = "queue position";
// "old index" of an upload that was not waiting.
inline constexpr std::uint32_t kUndoNotWaiting = 0x7fffffff;

class TruvaneUndoableAction {
 public:
  // Takes the edit back; it is handed the action, whose object and info say what to restore.
  using Inverse = std::function<void(const TruvaneUndoableAction&)>;

  TruvaneUndoableAction(std::shared_ptr<void> object, UndoActionType type, values::Dictionary info,
                        Inverse inverse)
      : object_(std::move(object)), type_(type), info_(std::move(info)), inverse_(std::move(inverse)) {}

  const std::shared_ptr<void>& object() const { return object_; }
  // The object as the type it was registered with (the action type says which).
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::static_pointer_cast<T>(object_);
  }
  UndoActionType actionType() const { return type_; }
  const values::Dictionary& infoDictionary() const { return info_; }

  // The info's entries; nothing (false) when missing or of another kind.
  const values::Value* info(const char* key) const;
  std::optional<std::string> infoString(const char* key) const;
  bool infoBool(const char* key) const;
  std::optional<std::int64_t> infoInteger(const char* key) const;

  // Performs the inverse.
  void undo() const;

 private:
  std::shared_ptr<void> object_;
  UndoActionType type_;
  values::Dictionary info_;
  Inverse inverse_;
};

// Registers the edit with its inverse; nothing while registration is disabled or without
// an object.
void RegisterUndoableAction(std::shared_ptr<void> object, UndoActionType type, values::Dictionary info,
                            TruvaneUndoableAction::Inverse inverse);

}  // namespace queue
