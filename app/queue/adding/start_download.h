#pragma once
// Starting a download: make (or reopen) its partial package, fill the task's context and
// hand it to the engine; stopping one; and the per-host limits the scheduler asks before it
// starts one.
//
// A download whose start fails leaves the queue order before it is marked Failed, so the
// scheduler never picks it again and again.

#include <cstdint>

#include "app/queue/record/download_queue_wrapper.h"
#include "platform/files/os_error.h"

namespace queue {

inline constexpr std::int32_t kStartCancelled = -100;
// No download folder could be had (neither the destination nor the default).
inline constexpr std::int32_t kStartNoDownloadFolder = files::dirNFErr;
// The engine could not make the task.
inline constexpr std::int32_t kStartNoTask = files::memFullErr;

// A download whose stored credentials are still enciphered while the key is being looked
// for waits for it (StoredPasswordKeySettled), rather than go to its server without them.
// 0 when the download started, was already running or waits for its credentials; kStartCancelled when a file
// or folder could not be made or the folder choice was cancelled; kStartNoDownloadFolder; kStartNoTask;
// another file-system error code when an existing package could not be reopened.
std::int32_t StartDownload(const WrapperRef& wrapper);
// Signals the running download to stop; undoable while the download is in the queue.
// Starting and stopping are each other's undo.
void StopDownload(const WrapperRef& wrapper);

// The search for the stored-password key that the main thread could not wait for is over:
// records whose credentials were kept as stored are read now, the queue is saved again
// (with what a save withheld meanwhile), and downloads that waited for their passwords
// start. Main thread.
void StoredPasswordKeySettled(bool found);
// Whether the download was asked to start and waits for that key.
bool IsWaitingForStoredPasswordKey(DownloadUID uid);

// True when every host of the download is below its per-host limit.
bool CanStartUnderHostLimits(const DownloadQueueElement& element);

}  // namespace queue
