/*
 * Carries out the queue's commands on the main list's selection and on whole groups of downloads
 * of one status. Each selection command first checks which view is displayed. Uploads and received
 * files go to their services, a remote server's rows go to the remote-rows service, and only
 * otherwise are download records taken from the rows by a status mask. Removals of downloads first
 * gather the finished files and partial packages that still exist, then ask through the
 * confirmation service, remove the records, and only then move those files to the Trash when that
 * was the answer. Change notices follow so the window's rows and command states refresh.
 */
#include "app/queue/commands/queue_commands.h"

#include <algorithm>

#include "app/browser/services/remote_rows.h"
#include "app/engine/services/download_engine_services.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/confirmation_service.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/sharing/services/received_file_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/files/file_bridges.h"
#include "app/util/helpers/host_ids.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/desktop/workspace.h"
#include "platform/files/refs/standard_folders.h"

namespace queue {
namespace {

// Download rows whose status shares at least one bit with `mask`, in row order. Rows of other
// kinds and rows that yield no record are skipped, so the result may be empty even for a full
// selection.
std::vector<WrapperRef> SelectedWithStatus(const std::vector<queue::MainListItem>& selection,
                                           DownloadStatus mask) {
  std::vector<WrapperRef> out;
  for (const auto& row : selection) {
    if (row.kind() != queue::RowKind::kDownload) continue;
    auto w = row.shared<DownloadQueueWrapper>();
    if (w && (w->status() & mask)) out.push_back(std::move(w));
  }
  return out;
}

// The records of the selected rows of one kind, in row order.
template <class T>
std::vector<std::shared_ptr<T>> RecordsOf(const std::vector<queue::MainListItem>& selection,
                                          queue::RowKind kind) {
  std::vector<std::shared_ptr<T>> out;
  // A row of the right kind without a record is skipped rather than added as null.
  for (const auto& row : selection)
    if (row.kind() == kind && row.hasRecord()) out.push_back(row.shared<T>());
  return out;
}

std::vector<upload::UploadRowRef> SelectedUploads(const std::vector<queue::MainListItem>& selection) {
  return RecordsOf<upload::UploadRow>(selection, queue::RowKind::kUpload);
}

std::vector<sharing::ReceivedFileRowRef> SelectedReceivedFiles(
    const std::vector<queue::MainListItem>& selection) {
  return RecordsOf<sharing::ReceivedFileRow>(selection, queue::RowKind::kReceivedFile);
}

// The confirmation of a removal from a remote server, and its answer that goes on.
constexpr int kConfirmRemoveFromServer = 4;
constexpr int kConfirmRemoveFromOnlineDisk = 5;
// The answer that lets a removal on a server go on; any other answer from
// RunNamedConfirmationAlert leaves every entry on the server.
constexpr int kConfirmRemoveFromServerAnswer = 3;

// A remote listing's file: its record is a download that never joins the queue.
bool IsRemoteFile(const DownloadQueueWrapper& w) {
  // Decided only by the host UID: a download record counts as remote when util::IsRemoteHost says
  // so for its host.
  return util::IsRemoteHost(w.hostUID());
}

// The selected rows of a remote server's view that live on the server: folders and files.
std::vector<queue::MainListItem> SelectedRemoteEntries(const std::vector<queue::MainListItem>& selection,
                                                       const WrapperRef& item) {
  std::vector<queue::MainListItem> out;
  // A given `item` replaces the selection entirely: it yields itself when it is a remote file,
  // else an empty list, and the selected rows are not looked at.
  if (item) {
    if (IsRemoteFile(*item)) out.push_back(queue::MainListItem(item));
    return out;
  }
  for (const auto& row : selection) {
    // FTP and online-disk nodes count by kind alone, while download rows count only when their
    // host is remote.
    if (row.kind() == queue::RowKind::kFTPNode || row.kind() == queue::RowKind::kDotMacNode)
      out.push_back(row);
    if (row.kind() == queue::RowKind::kDownload && IsRemoteFile(row.as<DownloadQueueWrapper>()))
      out.push_back(row);
  }
  return out;
}

// Downloads of the remote entries into a folder asked for once; false when the choice was
// cancelled. The UIDs of the WebDAV and online-disk files added go into `addedFiles`.
bool DownloadRemoteEntries(const std::vector<queue::MainListItem>& entries,
                           std::vector<DownloadUID>* addedFiles = nullptr) {
  // Nothing to fetch counts as success, so no folder is asked for and callers do not treat it as a
  // cancelled choice.
  if (entries.empty()) return true;
  files::FileRef chosen;
  // A nonzero result of the folder choice ends here, before any entry is downloaded.
  if (util::GetSessionDownloadFolder(chosen)) return false;
  std::string folder = chosen.Path();
  // An empty chosen path falls back to the standard Downloads folder; when that cannot be found
  // either, the result is false as for a cancel.
  if (folder.empty()) {
    auto standard = files::FindStandardFolder(files::StandardFolder::kDownloads, true);
    if (!standard.ok()) return false;
    folder = standard->Path();
  }
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  for (const auto& row : entries) {
    if (row.kind() == queue::RowKind::kFTPNode) {
      remote.DownloadFTPNodeTo(row.shared<browser::FTPNodeRow>(), folder);
    } else if (row.kind() == queue::RowKind::kDotMacNode) {
      const std::uint32_t uid = remote.DownloadDotMacNodeTo(row.shared<browser::DotMacNodeRow>(), folder);
      // Neither 0 nor kDotMacTreeFollows is kept as an added download, so a folder whose tree
      // arrives later adds nothing here.
      if (addedFiles && uid != 0 && uid != browser::kDotMacTreeFollows) addedFiles->push_back(uid);
    } else {
      // Every remaining entry is a remote file's download row.
      remote.DownloadRemoteFileTo(row, folder);
    }
  }
  return true;
}

// "<one>" for one, else "<many>" with the count for %d.
void NameStep(std::size_t count, const char* one, const char* many) {
  // Only the first "%d" is replaced. For example, count 3 with "Stop %d Downloads" gives "Stop 3
  // Downloads", and count 1 uses `one` as it is.
  std::string name = count == 1 ? one : many;
  if (auto at = name.find("%d"); at != std::string::npos) name.replace(at, 2, std::to_string(count));
  TruvaneUndoSetActionName(name);
}

// The finished files and partial packages of the downloads that exist now.
std::vector<std::string> ExistingFiles(const std::vector<WrapperRef>& wrappers) {
  std::vector<std::string> paths;
  for (const auto& w : wrappers) {
    DownloadQueueElement& e = w->element();
    // Each download adds up to two paths: its finished file, when the complete URL converts to a
    // path, and its partial package when one exists.
    if (const auto& complete = DownloadQueueElementGetCompleteURL(e)) {
      if (auto path = values::PathFromFileUrl(*complete)) paths.push_back(*path);
    }
    if (auto package = CopyPartialPackageURL(e)) paths.push_back(package->Path());
  }
  return paths;
}

std::vector<DownloadUID> UIDs(const std::vector<WrapperRef>& wrappers) {
  std::vector<DownloadUID> uids;
  for (const auto& w : wrappers) uids.push_back(w->uid());
  return uids;
}

// Asks about the files when there are any: true to go on, with `trash` set when they go
// to the Trash.
bool ConfirmFiles(int kind, const std::vector<std::string>& files, bool& trash) {
  // Reset first so that every false return, and the early true for no files, leaves `trash` false.
  trash = false;
  if (files.empty()) return true;
  const int answer = queue::ConfirmationServiceSlot::Get().RunConfirmationAlert(kind, true);
  if (answer == queue::kConfirmationMoveToTrash) {
    trash = true;
    return true;
  }
  // Any answer other than moving to the Trash or keeping the files, such as a cancel, stops the
  // command.
  return answer == queue::kConfirmationKeepFiles;
}

// Clears every My Downloads record of one status. Without `ask` no files are gathered, no alert is
// shown, nothing goes to the Trash and no undo name is set; `ask` is also passed to
// RemoveDownloads as its undoable flag.
void ClearWithStatus(DownloadStatus status, int kind, bool ask, bool fromLibrary, const char* name) {
  const std::vector<WrapperRef> records = CopyElementsWithStatus(status, kMyDownloadsViewID);
  if (records.empty()) return;
  bool trash = false;
  std::vector<std::string> files;
  if (ask) {
    files = ExistingFiles(records);
    if (!ConfirmFiles(kind, files, trash)) return;
  }
  RemoveDownloads(UIDs(records), {kMyDownloadsViewID}, fromLibrary, ask);
  if (ask) TruvaneUndoSetActionName(name);
  // Runs after RemoveDownloads, with the paths gathered beforehand.
  if (trash) util::MoveItemsToTrash(files);
  QueueChangeNoticesSlot::Get().TotalsChanged();
  MarkQueueDirty();
}

}  // namespace

void OpenDownloadFiles(const std::vector<WrapperRef>& wrappers) {
  for (const auto& w : wrappers) {
    const auto& complete = DownloadQueueElementGetCompleteURL(w->element());
    // Downloads without a finished file, or whose URL is not a file path, are skipped without
    // notice.
    if (!complete) continue;
    if (auto path = values::PathFromFileUrl(*complete)) desktop::WorkspaceSlot::Get().OpenFile(*path);
  }
}

std::optional<files::FileRef> GetDownloadFileRef(const WrapperRef& wrapper) {
  DownloadQueueElement& e = wrapper->element();
  // A nonzero hostID marks a peer's item, which gets no local file.
  if (e.hostID != 0) return std::nullopt;
  if (const auto& complete = DownloadQueueElementGetCompleteURL(e)) {
    if (auto path = values::PathFromFileUrl(*complete)) return files::FileRef(*path);
  }
  // The data file's alias resolves inside its partial package, so its parent, the package, is
  // returned.
  if (auto data = ResolveAliasField(e.fileAlias)) return data->Parent();
  if (auto destination = ResolveAliasField(e.destination)) return destination;
  auto folder = files::FindStandardFolder(files::StandardFolder::kDownloads, true);
  if (folder.ok()) return *folder;
  return std::nullopt;
}

void QueueSelectedDownloads(const std::vector<queue::MainListItem>& selection) {
  if (IsDisplayingUploads()) {
    upload::UploadQueueServiceSlot::Get().QueueSelectedUploads(SelectedUploads(selection));
  } else {
    if (IsDisplayingRemoteHost()) {
      // The result of the folder choice is not used here; a cancel just leaves nothing queued.
      DownloadRemoteEntries(SelectedRemoteEntries(selection, nullptr));
    } else {
      for (const auto& w : SelectedWithStatus(selection, kInactiveMask)) {
        if (w->hostUID() != 0) continue;  // a peer's item is fetched by starting it
        EnqueueElement(w);
      }
    }
    // Only the download views mark the queue dirty; uploads report their own changes through their
    // service.
    MarkQueueDirty();
  }
  QueueChangeNoticesSlot::Get().CommandStateChanged();
}

void HoldSelectedItems(const std::vector<queue::MainListItem>& selection) {
  if (IsDisplayingUploads()) {
    upload::UploadQueueServiceSlot::Get().HoldSelectedUploads(SelectedUploads(selection));
    upload::UploadQueueServiceSlot::Get().MarkUploadsChanged();
    QueueChangeNoticesSlot::Get().CommandStateChanged();
    return;
  }
  std::vector<WrapperRef> held = SelectedWithStatus(selection, kStartableMask);
  // From the last queue position to the first, so that each leaves a place the next
  // does not depend on.
  std::sort(held.begin(), held.end(), [](const WrapperRef& a, const WrapperRef& b) {
    return a->element().queuePosition > b->element().queuePosition;
  });
  bool leftOrder = false;
  for (const auto& w : held) {
    // Records whether any held download was in the queue order, not just on hold or scheduled.
    leftOrder |= w->status() == kStatusQueued;
    PutElementOnHold(w);
  }
  // When any held download was queued, both notices carry an empty UID list instead of the held
  // downloads' UIDs.
  const std::vector<DownloadUID> rows = leftOrder ? std::vector<DownloadUID>{} : UIDs(held);
  auto& notices = QueueChangeNoticesSlot::Get();
  notices.DownloadsPropertyChanged(kStatusColumn, rows);
  notices.DownloadsPropertyChanged(kQueuePositionColumn, rows);
  QueueChangeNoticesSlot::Get().CommandStateChanged();
  MarkQueueDirty();
}

void StopSelectedDownloads(const std::vector<queue::MainListItem>& selection, const WrapperRef& item) {
  if (IsDisplayingUploads()) {
    upload::UploadQueueServiceSlot::Get().StopSelectedUploads(SelectedUploads(selection));
  } else if (IsDisplayingReceivedFiles()) {
    sharing::ReceivedFileServiceSlot::Get().StopSelectedReceivedFiles(SelectedReceivedFiles(selection));
  } else {
    // A given `item` is stopped even when it is not selected. Otherwise only selected downloads
    // with a running status bit are stopped.
    const std::vector<WrapperRef> stopping =
        item ? std::vector<WrapperRef>{item} : SelectedWithStatus(selection, kRunningMask);
    for (const auto& w : stopping) StopDownload(w);
    // The undo name is set only when something was stopped, so an empty selection leaves the last
    // step's name alone.
    if (!stopping.empty()) NameStep(stopping.size(), "Stop Download", "Stop %d Downloads");
  }
  QueueChangeNoticesSlot::Get().CommandStateChanged();
}

void StartSelectedDownloads(const std::vector<queue::MainListItem>& selection) {
  if (IsDisplayingUploads()) {
    upload::UploadQueueServiceSlot::Get().StartSelectedUploads(SelectedUploads(selection));
    QueueChangeNoticesSlot::Get().CommandStateChanged();
    return;
  }
  std::vector<WrapperRef> starting;
  if (IsDisplayingRemoteHost()) {
    // FTP folders have their downloads queued; a WebDAV or online-disk entry becomes a
    // download that starts at once (a folder's files are queued as its listings arrive); a
    // file of an FTP listing starts as a local copy below.
    std::vector<queue::MainListItem> entries;
    // Only FTP and online-disk nodes are fetched here. Selected remote-file download rows are
    // picked up with the local downloads below.
    for (const auto& row : SelectedRemoteEntries(selection, nullptr))
      if (row.kind() == queue::RowKind::kFTPNode || row.kind() == queue::RowKind::kDotMacNode)
        entries.push_back(row);
    std::vector<DownloadUID> added;
    // A cancelled folder choice stops the whole command, so the selected local downloads are not
    // started either.
    if (!DownloadRemoteEntries(entries, &added)) {
      QueueChangeNoticesSlot::Get().CommandStateChanged();
      return;
    }
    for (DownloadUID uid : added)
      if (WrapperRef w = LookUpDownloadWrapper(uid)) starting.push_back(std::move(w));
  }
  for (auto& w : SelectedWithStatus(selection, kNotBusyMask)) starting.push_back(std::move(w));
  std::size_t started = 0;
  for (const auto& w : starting) {
    // A cancel from one start leaves all later downloads in `starting` unstarted.
    if (StartDownload(w) == kStartCancelled) break;
    // Counted by the status after the call, not by its result, because 0 also means already
    // running or waiting for stored credentials.
    if (w->status() & kRunningMask) ++started;
  }
  QueueChangeNoticesSlot::Get().CommandStateChanged();
  // Sent with an empty UID list after the whole loop, since starts can change queue positions.
  QueueChangeNoticesSlot::Get().DownloadsPropertyChanged(kQueuePositionColumn, {});
  if (started > 0) NameStep(started, "Start Download", "Start %d Downloads");
}

void RemoveSelectedItems(bool undoable, const std::vector<queue::MainListItem>& selection,
                         const WrapperRef& item) {
  if (IsDisplayingUploads()) {
    const std::size_t n =
        upload::UploadQueueServiceSlot::Get().RemoveSelectedUploads(SelectedUploads(selection), undoable);
    // The service returns how many it removed; no undo name is set when none were.
    if (n > 0) NameStep(n, "Remove Upload", "Remove %d Uploads");
    return;
  }
  if (IsDisplayingReceivedFiles()) {
    const std::size_t n = sharing::ReceivedFileServiceSlot::Get().RemoveSelectedReceivedFiles(
        SelectedReceivedFiles(selection), undoable);
    if (n > 0) NameStep(n, "Remove Received File", "Remove %d Received Files");
    return;
  }
  if (IsDisplayingRemoteHost()) {
    // On the servers themselves: the tree follows once each server has answered.
    const std::vector<queue::MainListItem> entries = SelectedRemoteEntries(selection, item);
    if (entries.empty()) return;
    // The online disk's and WebDAV trees ask their own question; a WebDAV server is named.
    const bool onlineDisk = std::any_of(entries.begin(), entries.end(), [](const queue::MainListItem& row) {
      return row.kind() == queue::RowKind::kDotMacNode;
    });
    std::string server;
    for (const auto& row : entries) {
      if (row.kind() != queue::RowKind::kDotMacNode) continue;
      auto named = row.shared<browser::DotMacNodeRow>()->webDAVServer();
      // A single online-disk node without a WebDAV server clears the name for all. Otherwise the
      // first server found is named: nodes on servers A and B give "A".
      if (!named) {
        server.clear();
        break;
      }
      if (server.empty()) server = *named;
    }
    if (queue::ConfirmationServiceSlot::Get().RunNamedConfirmationAlert(
            onlineDisk ? kConfirmRemoveFromOnlineDisk : kConfirmRemoveFromServer, false, server) !=
        kConfirmRemoveFromServerAnswer)
      return;
    auto& remote = browser::RemoteRowsServiceSlot::Get();
    // Each entry is deleted by its own call; the tree is updated once each server has answered.
    for (const auto& row : entries) {
      if (row.kind() == queue::RowKind::kFTPNode) {
        remote.DeleteFTPNodeFromServer(row.shared<browser::FTPNodeRow>());
      } else if (row.kind() == queue::RowKind::kDotMacNode) {
        remote.DeleteDotMacNodeFromServer(row.shared<browser::DotMacNodeRow>());
      } else {
        remote.DeleteRemoteFileOfItem(row);
      }
    }
    return;
  }
  const std::vector<WrapperRef> removing =
      item ? std::vector<WrapperRef>{item} : SelectedWithStatus(selection, kNotBusyMask);
  if (removing.empty()) return;
  const std::vector<std::string> files = ExistingFiles(removing);
  bool trash = false;
  if (!ConfirmFiles(kConfirmRemoveSelected, files, trash)) return;
  auto& notices = QueueChangeNoticesSlot::Get();
  notices.CountsChanged();
  const std::set<ViewID>& views = GetDisplayedViewSet();
  // True only when exactly one view is displayed and it is a smart folder or a date folder.
  const bool fromLibrary =
      views.size() == 1 && (IsSmartFolderID(*views.begin()) || IsDateFolderID(*views.begin()));
  RemoveDownloads(UIDs(removing), views, fromLibrary, undoable);
  // Named even when `undoable` is false; `removing` is never empty here.
  NameStep(removing.size(), "Remove Download", "Remove %d Downloads");
  if (trash) util::MoveItemsToTrash(files);
  notices.TotalsChanged();
  MarkQueueDirty();
}

void ClearCancelledDownloads(bool ask) {
  // Stopped downloads are cleared with fromLibrary true, finished ones with false.
  ClearWithStatus(kStatusStopped, kConfirmClearCancelled, ask, true, "kActionNameClearCancelledString");
}

void ClearFinishedDownloads(bool ask) {
  ClearWithStatus(kStatusCompleted, kConfirmClearFinished, ask, false, "Clear Finished Downloads");
}

bool HasCancelledDownloadsToClear() {
  // Each check copies the matching records only to test whether any exist.
  return !CopyElementsWithStatus(kStatusStopped, kMyDownloadsViewID).empty();
}

bool HasFinishedDownloadsToClear() {
  return !CopyElementsWithStatus(kStatusCompleted, kMyDownloadsViewID).empty();
}

void CleanUpQueue() {
  if (queue::ConfirmationServiceSlot::Get().RunConfirmationAlert(kConfirmCleanUpQueue, false) !=
      queue::kConfirmationOK)
    return;
  std::vector<DownloadUID> gone;
  // Only completed or stopped downloads without a finished file's URL are removed; those with one
  // stay.
  for (const auto& w : CopyElementsWithStatus(kCompletedOrStoppedMask)) {
    if (!DownloadQueueElementGetCompleteURL(w->element())) gone.push_back(w->uid());
  }
  // An empty view set is passed, with fromLibrary and undoable both true.
  if (!gone.empty()) RemoveDownloads(gone, {}, true, true);
  const bool uploadsGone = upload::UploadQueueServiceSlot::Get().DeleteUploadsWithNoFile();
  // Named when either downloads or uploads were removed.
  if (!gone.empty() || uploadsGone) TruvaneUndoSetActionName("kActionNameClearCancelledString");
  MarkQueueDirty();
}

void ClearQueue() {
  // Refused outright while any download is active, before any question is asked.
  if (!gActiveDownloads.empty()) {
    ShowQueueMessage(kClearQueueRefusedMessage);
    return;
  }
  const int answer = queue::ConfirmationServiceSlot::Get().RunConfirmationAlert(kConfirmClearQueue, true);
  if (answer == queue::kConfirmationMoveToTrash) {
    std::vector<std::string> paths;
    // The file paths are gathered and trashed before the tables are emptied.
    AppendDownloadFileURLs(paths);
    util::MoveItemsToTrash(paths);
  } else if (answer != queue::kConfirmationKeepFiles) {
    return;
  }
  {
    // The tables are emptied under one guard. Queue items, undo actions, the queued count, the
    // order and the scheduled list are reset together, and the notices go out after the guard is
    // released.
    QueueTablesGuard guard;
    FolderRemoveAllDownloads();
    for (auto& [uid, w] : gQueueItems) TakeOutOfHistoryDay(w);
    gQueueItems.clear();
    // Undo actions are dropped because they would refer to records that no longer exist.
    TruvaneUndoRemoveAllActions();
    gQueuedCount = 0;
    gQueueOrder.clear();
    // Rebuilt from the emptied tables.
    CreateScheduledItemList();
    MarkQueueDirty();
  }
  auto& notices = QueueChangeNoticesSlot::Get();
  notices.TotalsChanged();
  notices.DisplayedViewsChanged();
  notices.CommandStateChanged();
}

}  // namespace queue
