#pragma once
// The user's queue commands: stopping, opening and finding a download's files, the
// commands on the main list's selection (in the uploads and received-files views they go
// to those lists), clearing and cleaning up. Each asks its confirmation (through
// queue::ConfirmationService) before anything is removed, and names its undo step.

#include <optional>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/services/main_list_item.h"
#include "platform/files/refs/file_ref.h"

namespace queue {

inline constexpr const char kClearQueueRefusedMessage[] =
    "You must cancel active downloads before clearing the queue";

// Confirmation kinds asked here.
inline constexpr int kConfirmRemoveSelected = 0;
inline constexpr int kConfirmClearQueue = 6;
inline constexpr int kConfirmClearCancelled = 12;
inline constexpr int kConfirmClearFinished = 13;
inline constexpr int kConfirmCleanUpQueue = 15;

// Opens the finished files with the user's programs.
void OpenDownloadFiles(const std::vector<WrapperRef>& wrappers);
// The finished file; else the partial package; else the destination; else the default
// download folder. Nothing for a peer's item.
std::optional<files::FileRef> GetDownloadFileRef(const WrapperRef& wrapper);

// The commands on the rows a person picked: `selection` is the main list's selected rows,
// in row order, handed in by the window's command (the queue never asks the window). The
// displayed views tell which of them are acted on: downloads, uploads, received files or a
// remote server's folders and files. `item`, when given, is the one download acted on
// instead (the mini window's).
void QueueSelectedDownloads(const std::vector<queue::MainListItem>& selection);
void HoldSelectedItems(const std::vector<queue::MainListItem>& selection);
void StopSelectedDownloads(const std::vector<queue::MainListItem>& selection,
                           const WrapperRef& item = nullptr);
void StartSelectedDownloads(const std::vector<queue::MainListItem>& selection);
void RemoveSelectedItems(bool undoable, const std::vector<queue::MainListItem>& selection,
                         const WrapperRef& item = nullptr);

void ClearCancelledDownloads(bool ask);
void ClearFinishedDownloads(bool ask);
// Whether My Downloads holds a download that the clearing above would take away: with none
// the commands have nothing to do and are disabled.
bool HasCancelledDownloadsToClear();
bool HasFinishedDownloadsToClear();
void CleanUpQueue();
void ClearQueue();

}  // namespace queue
