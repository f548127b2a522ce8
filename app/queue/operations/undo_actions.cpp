#include "app/queue/operations/undo_actions.h"

#include <algorithm>
#include <filesystem>

#include "app/browser/services/favourite_undo_service.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/sharing/services/received_file_service.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/util/files/file_bridges.h"
#include "app/util/helpers/session_helpers.h"
#include "platform/files/refs/alias.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/files/tree/trash.h"
#include "platform/files/tree/tree_ops.h"
#include "platform/values/text/counted_text.h"
#include "platform/values/text/localize.h"

namespace queue {
namespace {

// Where the finished file and the partial package themselves were (paths), beside their
// folders: the record forgets a file it no longer finds (the Trash lies beyond an alias's
// search), so taking a move to the Trash back looks the items up by these.
constexpr char kUndoLastFileKey[] = "last file";
constexpr char kUndoLastPackageKey[] = "last package";
// Type 12 of Move to Trash: its undo registers the move to the Trash again, as an action
// of the same type with "to trash", whose own undo is again a type 12 of Move to Trash.
constexpr char kUndoRedoTrashesKey[] = "redo trashes";
constexpr char kUndoToTrashKey[] = "to trash";

values::Value FolderURLValue(const files::FileRef& folder) {
  auto url = values::FileUrlFromPath(folder.Path(), true);
  return url ? values::Value(url->String()) : values::Value();
}

std::optional<files::FileRef> FolderFromURLText(const std::string& text) {
  auto url = values::Url::Create(text);
  if (!url) return std::nullopt;
  auto path = values::PathFromFileUrl(*url);
  if (!path) return std::nullopt;
  return files::FileRef(*path);
}

// The folders that hold the download's finished file and its partial package.
void PutFileLocations(DownloadQueueElement& e, values::Dictionary& info) {
  if (const auto& complete = DownloadQueueElementGetCompleteURL(e)) {
    if (auto path = values::PathFromFileUrl(*complete)) {
      info[kUndoLastLocationKey] = FolderURLValue(files::FileRef(*path).Parent());
      info[kUndoLastFileKey] = *path;
    }
  }
  if (auto package = CopyPartialPackageURL(e)) {
    info[kUndoLastPartialKey] = FolderURLValue(package->Parent());
    info[kUndoLastPackageKey] = package->Path();
  }
}

// Puts an item back into `folder`: what went to the Trash from there is restored under its
// old name; anything else is moved there under its present name.
std::optional<files::FileRef> MoveItemBack(const files::FileRef& item, const files::FileRef& folder) {
  if (item.Parent() == folder) return item;
  if (auto original = files::ReadTrashInfoPath(item); original.ok() && original->Parent() == folder) {
    if (auto back = files::RestoreFromTrash(item); back.ok()) return *back;
  }
  const files::FileRef target = folder.Child(item.Name());
  if (files::Move(item, target).ok()) return target;
  return std::nullopt;
}

// The item of the home Trash that was trashed from `original`. An alias follows a moved
// item only within a bounded search, which the Trash may lie beyond.
std::optional<files::FileRef> FindTrashedItem(const std::string& original) {
  const files::FileRef trashed = files::StandardFolderRef(files::StandardFolder::kTrash).Child("files");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(trashed.Path(), error)) {
    const files::FileRef item(entry.path().string());
    if (auto was = files::ReadTrashInfoPath(item); was.ok() && was->Path() == original) return item;
  }
  return std::nullopt;
}

// The path an alias field was made for.
std::optional<std::string> RecordedPath(const std::optional<values::Bytes>& alias) {
  if (!alias) return std::nullopt;
  auto record = files::AliasFromBytes(*alias);
  if (!record.ok()) return std::nullopt;
  return record->path;
}

// Where an item that was at `original` is now: still there, in the Trash (found by its
// info file), or where the record's own reference finds it (`current`).
std::optional<files::FileRef> LocateItem(const std::optional<std::string>& original,
                                         std::optional<std::string> current) {
  if (current && files::Exists(files::FileRef(*current))) return files::FileRef(*current);
  if (!original) return std::nullopt;
  if (files::Exists(files::FileRef(*original))) return files::FileRef(*original);
  return FindTrashedItem(*original);
}

// An item an undo or a redo was to move is not where the action left it (the Trash was
// emptied, the file was moved away): the person learns it rather than seeing the step pass.
void SayItemNotFound(const std::optional<std::string>& path, const std::string& name, bool toTrash) {
  const std::string shown = path ? *path : name;
  ShowQueueMessage(values::Format(
      values::Localized(toTrash ? "%@ is no longer where it was: it was not moved to the Trash."
                                : "%@ is no longer where it was: it could not be put back."),
      {shown}));
}

void MoveDownloadFilesBack(const WrapperRef& wrapper, const TruvaneUndoableAction& action) {
  DownloadQueueElement& e = wrapper->element();
  if (auto folderText = action.infoString(kUndoLastLocationKey)) {
    auto folder = FolderFromURLText(*folderText);
    // Read before the record looks for its file: not finding it, the record forgets it.
    std::optional<std::string> original = action.infoString(kUndoLastFileKey);
    if (!original) original = RecordedPath(e.completeFile);
    const auto& complete = DownloadQueueElementGetCompleteURL(e);
    auto item = LocateItem(original, complete ? values::PathFromFileUrl(*complete) : std::nullopt);
    std::optional<files::FileRef> back;
    if (folder && item) back = MoveItemBack(*item, *folder);
    if (back) {
      e.completeURL = values::FileUrlFromPath(back->Path(), false);
      e.completeFile = MakeAliasBytes(*back);
    } else {
      SayItemNotFound(original, e.filename, false);
    }
  }
  if (auto folderText = action.infoString(kUndoLastPartialKey)) {
    auto folder = FolderFromURLText(*folderText);
    const auto recorded = RecordedPath(e.fileAlias);
    std::optional<std::string> original = action.infoString(kUndoLastPackageKey);
    if (!original && recorded) original = files::FileRef(*recorded).Parent().Path();
    const auto package = CopyPartialPackageURL(e);
    auto item = LocateItem(original, package ? std::optional<std::string>(package->Path()) : std::nullopt);
    std::optional<files::FileRef> back;
    if (folder && item && recorded) back = MoveItemBack(*item, *folder);
    if (back) {
      e.fileAlias = MakeAliasBytes(back->Child(files::FileRef(*recorded).Name()));
    } else {
      SayItemNotFound(original, e.filename, false);
    }
  }
}

void UndoDownloadRemoved(const WrapperRef& wrapper, const TruvaneUndoableAction& action) {
  DownloadQueueElement& e = wrapper->element();
  {
    QueueTablesGuard guard;
    const WrapperRef held = LookUpDownloadWrapper(e.uid);
    if (held != wrapper) {
      if (held) e.uid = NewDownloadUID();
      QueueItemsSet(e.uid, wrapper);
      if (e.status == kStatusQueued) {
        // A queued download comes back queued: at its old place, or last when the queue has
        // since shrunk below it (downloads that started meanwhile left it), never On Hold,
        // where it would wait for a person who thinks it back in line.
        const std::size_t count = gQueueOrder.size();
        const std::size_t at =
            e.queuePosition < 1 ? count : std::min(static_cast<std::size_t>(e.queuePosition - 1), count);
        gQueueOrder.insert(gQueueOrder.begin() + static_cast<std::ptrdiff_t>(at), e.uid);
        RenumberQueue(at, gQueueOrder.size() - at);
      }
    } else if (auto place = action.infoInteger(kUndoQueuePositionKey); place && e.status == kStatusOnHold) {
      MoveElementToQueuePosition(wrapper, static_cast<std::int32_t>(*place));
    }
  }
  MoveDownloadFilesBack(wrapper, action);
  auto& notices = QueueChangeNoticesSlot::Get();
  if (const values::Value* folders = action.info(kUndoFoldersKey); folders && folders->AsSet()) {
    for (const values::Value& id : folders->AsSet()->members) {
      if (id.AsNumber() == nullptr) continue;
      const auto folder = static_cast<ViewID>(id.AsNumber()->AsInt64());
      AddElementToFolder(wrapper, folder);
      if (IsViewDisplayed(folder)) notices.DownloadEnteredView(wrapper, true);
    }
  }
  if (auto& note = QueueHooksSlot::Get().noteElementChanged) note(wrapper, kChangedAll);
  for (ViewID id : GetDisplayedViewSet()) {
    if (IsSmartFolderID(id) || IsDateFolderID(id)) {
      notices.FolderContentsChanged();
      break;
    }
  }
  notices.DownloadAdded(wrapper, false, false);
  MarkQueueDirty();
}

void UndoFolderRemoved(const FolderRef& folder, const TruvaneUndoableAction& action) {
  {
    runtime::RegionGuard folders(gFoldersLock);
    if (LookUpFolder(folder->uid())) {
      folder->setUid((folder->flags() & kFolderFlagSmart) ? NewSmartFolderUID() : NewFolderUID());
    }
    AddFolderToFolderTable(folder, folder->uid());
  }
  auto& notices = QueueChangeNoticesSlot::Get();
  notices.FolderAdded(folder->uid(), folder->name(), true);
  RegisterUndoFolderAdded(folder, action.infoBool(kUndoItemsDeletedKey));
  notices.FolderOrderChanged();
  MarkFolderListsDirty();
}

void UndoUploadRemoved(const std::shared_ptr<void>& upload, const TruvaneUndoableAction& action) {
  auto& uploads = upload::UploadQueueServiceSlot::Get();
  uploads.AddToQueue(upload);
  uploads.SelectUploadRow(upload);
  uploads.RemoveFromWaitingOrder(upload);
  const auto index = action.infoInteger(kUndoOldIndexKey).value_or(kUndoNotWaiting);
  if (index != kUndoNotWaiting && index >= 0) {
    // An upload that waited waits again: at its old place, or last when the order has
    // shortened since.
    const std::size_t count = uploads.WaitingCount();
    uploads.InsertIntoWaitingOrder(upload, std::min(static_cast<std::size_t>(index), count));
  }
  if (auto folderText = action.infoString(kUndoLastLocationKey)) {
    if (auto path = uploads.ResolveFilePath(upload))
      MoveItemBack(files::FileRef(*path), files::FileRef(*folderText));
  }
  uploads.UpdateLocation(upload);
  uploads.MarkUploadsChanged();
}

void UndoFavouriteAdded(const std::shared_ptr<void>& favourite) {
  auto& favourites = browser::FavouriteUndoServiceSlot::Get();
  RegisterUndoFavouriteRemoved(favourite);
  favourites.RemoveFavourite(favourite);
  favourites.MarkFavouritesChanged();
  // My Servers lists the favourites as they now stand.
  if (IsViewDisplayed(kMyServersViewID)) QueueChangeNoticesSlot::Get().DisplayedViewsChanged();
}

void UndoFavouriteRemoved(const std::shared_ptr<void>& favourite, const TruvaneUndoableAction& action) {
  auto& favourites = browser::FavouriteUndoServiceSlot::Get();
  std::optional<std::uint64_t> connection;
  if (auto id = action.infoInteger(kUndoConnectionIdentifierKey))
    connection = static_cast<std::uint64_t>(*id);
  favourites.RestoreFavourite(favourite, connection);
  RegisterUndoFavouriteAdded(favourite);
  favourites.MarkFavouritesChanged();
  if (IsViewDisplayed(kMyServersViewID)) QueueChangeNoticesSlot::Get().DisplayedViewsChanged();
}

void UndoReceivedFileRemoved(const std::shared_ptr<void>& file, const TruvaneUndoableAction& action) {
  auto& received = sharing::ReceivedFileServiceSlot::Get();
  received.AddToList(file);
  if (auto folderText = action.infoString(kUndoLastLocationKey)) {
    if (auto path = received.UpdatePath(file)) {
      MoveItemBack(files::FileRef(*path), files::FileRef(*folderText));
      received.UpdatePath(file);
    }
  }
  RegisterUndoReceivedFileReadded(file);
  if (IsViewDisplayed(kReceivedFilesViewID)) received.SelectReceivedFileRow(file);
  upload::UploadQueueServiceSlot::Get().MarkUploadsChanged();
}

// The redo of Move to Trash: the finished file goes to the Trash again, undoably.
void TrashDownloadFileAgain(const WrapperRef& wrapper) {
  DownloadQueueElement& e = wrapper->element();
  // Read before the record looks for its file: not finding it, the record forgets it.
  const auto recorded = RecordedPath(e.completeFile);
  const auto& complete = DownloadQueueElementGetCompleteURL(e);
  const auto path = complete ? values::PathFromFileUrl(*complete) : std::nullopt;
  if (!path || !files::Exists(files::FileRef(*path))) {
    SayItemNotFound(path ? path : recorded, e.filename, true);
    return;
  }
  RegisterUndoDownloadFilesTrashed(wrapper);
  util::MoveItemsToTrash({*path});
}

void Register(std::shared_ptr<void> object, UndoActionType type, values::Dictionary info = {});

// The inverse of every type registered here, by the type.
void Perform(const TruvaneUndoableAction& action) {
  const auto wrapper = [&action] { return action.objectAs<DownloadQueueWrapper>(); };
  const auto folder = [&action] { return action.objectAs<TRFolder>(); };
  switch (action.actionType()) {
    case kUndoRemoveFromFolder:
      if (auto id = action.infoInteger(kUndoFolderIDKey)) {
        RemoveDownloadsFromFolder({wrapper()->uid()}, static_cast<ViewID>(*id), false, true);
      }
      break;
    case kUndoDownloadRemoved:
      UndoDownloadRemoved(wrapper(), action);
      break;
    case kUndoDownloadAdded:
      TruvaneUndoRemoveActionsForTarget(action.object().get());
      RemoveDownloads({wrapper()->uid()}, {}, true, true);
      break;
    case kUndoFolderRenamed:
      if (auto name = action.infoString(kUndoOldNameKey)) RenameFolder(folder()->uid(), *name);
      QueueChangeNoticesSlot::Get().FolderOrderChanged();
      break;
    case kUndoFolderRemoved:
      UndoFolderRemoved(folder(), action);
      break;
    case kUndoFolderAdded:
      RemoveFolder(folder()->uid(), action.infoBool(kUndoShouldTrashKey));
      break;
    case kUndoUploadRemoved:
      UndoUploadRemoved(action.object(), action);
      break;
    case kUndoFavouriteAdded:
      UndoFavouriteAdded(action.object());
      break;
    case kUndoFavouriteRemoved:
      UndoFavouriteRemoved(action.object(), action);
      break;
    case kUndoDownloadFilesMoved:
      if (action.infoBool(kUndoToTrashKey)) {
        TrashDownloadFileAgain(wrapper());
      } else {
        // After a folder's removal no redo of its own: taking the removal back gives its
        // items back, and redoing that removal trashes the files again.
        if (action.infoBool(kUndoRedoTrashesKey))
          Register(wrapper(), kUndoDownloadFilesMoved, {{kUndoToTrashKey, true}});
        MoveDownloadFilesBack(wrapper(), action);
      }
      RecheckDownloadFiles(wrapper());
      MarkQueueDirty();
      break;
    case kUndoReceivedFileRemoved:
      UndoReceivedFileRemoved(action.object(), action);
      break;
    case kUndoReceivedFileReadded:
      sharing::ReceivedFileServiceSlot::Get().RemoveFromList(action.object());
      upload::UploadQueueServiceSlot::Get().MarkUploadsChanged();
      break;
    case kUndoDownloadStopped:
    case kUndoDownloadStarted:
      // Registered with their own inverses by start_download.cpp.
      break;
  }
}

void Register(std::shared_ptr<void> object, UndoActionType type, values::Dictionary info) {
  RegisterUndoableAction(std::move(object), type, std::move(info), Perform);
}

}  // namespace

void RegisterUndoRemoveFromFolder(const WrapperRef& wrapper, ViewID folder) {
  Register(wrapper, kUndoRemoveFromFolder, {{kUndoFolderIDKey, values::Number::Int64(folder)}});
}

void RegisterUndoDownloadRemoved(const WrapperRef& wrapper, const std::set<ViewID>& folders,
                                 bool wouldDelete) {
  if (!wrapper || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  values::Set ids;
  for (ViewID id : folders) ids.Add(values::Number::Int64(id));
  values::Dictionary info{{kUndoFoldersKey, std::move(ids)}, {kUndoWouldDeleteKey, wouldDelete}};
  PutFileLocations(wrapper->element(), info);
  if (!wouldDelete && wrapper->status() == kStatusQueued) {
    info[kUndoQueuePositionKey] = values::Number::Int64(wrapper->element().queuePosition);
  }
  Register(wrapper, kUndoDownloadRemoved, std::move(info));
}

void RegisterUndoDownloadAdded(const WrapperRef& wrapper) {
  Register(wrapper, kUndoDownloadAdded);
}

void RegisterUndoFolderRenamed(const FolderRef& folder, const std::string& oldName) {
  Register(folder, kUndoFolderRenamed, {{kUndoOldNameKey, oldName}});
}

void RegisterUndoFolderRemoved(const FolderRef& folder, bool itemsDeleted) {
  Register(folder, kUndoFolderRemoved, {{kUndoItemsDeletedKey, itemsDeleted}});
}

void RegisterUndoFolderAdded(const FolderRef& folder, bool undoShouldTrash) {
  Register(folder, kUndoFolderAdded, {{kUndoShouldTrashKey, undoShouldTrash}});
}

void RegisterUndoUploadRemoved(const std::shared_ptr<void>& upload, std::uint32_t oldIndex, bool fileMoved) {
  if (!upload || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  values::Dictionary info{{kUndoOldIndexKey, values::Number::Int64(oldIndex)}};
  if (fileMoved) {
    // Registered before the file moves: its folder now is where it goes back to.
    if (auto path = upload::UploadQueueServiceSlot::Get().ResolveFilePath(upload)) {
      info[kUndoLastLocationKey] = files::FileRef(*path).Parent().Path();
    }
  }
  Register(upload, kUndoUploadRemoved, std::move(info));
}

void RegisterUndoFavouriteAdded(const std::shared_ptr<void>& favourite) {
  Register(favourite, kUndoFavouriteAdded);
}

void RegisterUndoFavouriteRemoved(const std::shared_ptr<void>& favourite) {
  if (!favourite || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  values::Dictionary info;
  if (auto id = browser::FavouriteUndoServiceSlot::Get().ConnectionIdentifier(favourite)) {
    info[kUndoConnectionIdentifierKey] = values::Number::UInt64(*id);
  }
  Register(favourite, kUndoFavouriteRemoved, std::move(info));
}

void RegisterUndoDownloadFilesMoved(const WrapperRef& wrapper) {
  if (!wrapper || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  values::Dictionary info;
  PutFileLocations(wrapper->element(), info);
  Register(wrapper, kUndoDownloadFilesMoved, std::move(info));
}

void RegisterUndoDownloadFilesTrashed(const WrapperRef& wrapper) {
  if (!wrapper || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  values::Dictionary info{{kUndoRedoTrashesKey, true}};
  PutFileLocations(wrapper->element(), info);
  Register(wrapper, kUndoDownloadFilesMoved, std::move(info));
}

void RegisterUndoReceivedFileRemoved(const std::shared_ptr<void>& file) {
  if (!file || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  values::Dictionary info;
  if (auto path = sharing::ReceivedFileServiceSlot::Get().UpdatePath(file)) {
    info[kUndoLastLocationKey] = files::FileRef(*path).Parent().Path();
  }
  Register(file, kUndoReceivedFileRemoved, std::move(info));
}

void RegisterUndoReceivedFileReadded(const std::shared_ptr<void>& file) {
  Register(file, kUndoReceivedFileReadded);
}

DownloadUndoGrouping::DownloadUndoGrouping(std::string title)
    : title_(std::move(title)), uuid_(util::CreateUUIDString()) {}

DownloadUndoGrouping::~DownloadUndoGrouping() {
  int registered = 0;
  for (const auto& wrapper : items_) {
    if (wrapper->status() != kStatusQueued) continue;
    RegisterUndoDownloadAdded(wrapper);
    ++registered;
  }
  if (registered == 0 || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  std::string name = values::LocalizedCount(title_, registered);
  if (auto at = name.find("%d"); at != std::string::npos) name.replace(at, 2, std::to_string(registered));
  TruvaneUndo::Shared().SetActionName(name);
}

}  // namespace queue
