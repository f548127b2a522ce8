#pragma once
// Completing a download: what happens between the task's "done" and the download sitting
// finished in the library.
//
// `CompleteDownload` files the data file into its destination (the download's own folder,
// else the folder of the download filter that matches its name, else the default
// download folder; below that its relative location), under a free name; stamps it with
// the server's date, a comment (the URLs it came from) and the source URL as extended
// attributes; counts it in the transfer statistics; logs it; runs the download's own
// completion action; deletes the emptied partial package; plays the finish sounds; and
// applies the "remove when" policy. Each step that fails is skipped and the next one
// runs; only a data file that cannot be found stops it at the start.
//
// The when-done check: each finished download (and upload) arms one one-shot timer on
// the main run loop, or moves it later when it is already pending; when it fires with
// nothing left to transfer, the system-wide action of "post download action" runs
// (post_download_actions.h). A check that finds work left does nothing and is not
// re-armed: the next finished transfer arms it again.
//
// The filters, the history and the search metadata stand below this layer and are called
// directly; the metalink window is a later piece of the queue, reached through
// CompletionHooks, which do nothing until its owner installs them.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"
#include "platform/files/refs/file_ref.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/seams/hook_slot.h"
#include "platform/values/value.h"

namespace queue {

struct CompletionHooks {
  // Opens the metalink selection window for a downloaded ".metalink" file.
  std::function<void(const files::FileRef& file)> openMetalinkFile;
};

using CompletionHooksSlot = runtime::HookSlot<CompletionHooks>;

// The transfer statistics in the preferences.

// Completes the download of `wrapper` whose data file is `file`; on return `file` names
// the file at its new place (unchanged when it could not be moved).
void CompleteDownload(const WrapperRef& wrapper, files::FileRef& file);

// At start-up, once the queue is loaded: the downloads whose completion the program's end
// cut short. The order of completion (saved as finished, the file moved out of its
// package, the package cleared, saved again) leaves one of these at any instant:
// - finished, its data file still in its package: filed now;
// - finished, the file filed: the package's bookkeeping (ranges, properties) is cleared;
// - not saved as finished, but its data file out of its package (`wereRunning`: the
//   downloads the file said were running, as LoadQueueFile hands them back): taken as
//   finished and filed there.
// Each is recorded finished with its filed file, and never fetched again over it.
void RecoverInterruptedCompletions(const std::vector<DownloadUID>& wereRunning);

// Sets the file's comment (the URL texts) and source URL as extended attributes. User
// information (a user name and password in a URL) is left out of both: attributes are
// readable by any program of the user and travel with copies of the file.
void SetFinderComment(const files::FileRef& file, const std::string& urlList);
void SetOriginURL(const files::FileRef& file, const std::string& url);

// Posts a notice dictionary ("ApplicationName", "NotificationName", "NotificationTitle",
// "NotificationDescription", "NotificationClickContext", "GrowlNotificationIdentifier")
// to the desktop's notifier; missing texts are empty, a missing application name is the
// program's.
void PostQueueNotice(const values::Dictionary& notice);
// "All Downloads Finished".
void NotifyAllDownloadsComplete();
// While one lives, a completion that finds the queue finished holds its "All Downloads
// Finished" back, and the last one to go posts it: the finishing download's own notice,
// posted after its completion, comes first.
class QueueEndNoticeHold {
 public:
  QueueEndNoticeHold();
  ~QueueEndNoticeHold();
  QueueEndNoticeHold(const QueueEndNoticeHold&) = delete;
  QueueEndNoticeHold& operator=(const QueueEndNoticeHold&) = delete;
};

// ---- The when-done check ----

// "inactivity timer duration" in seconds, at least 4.
std::int64_t WhenDoneDelaySeconds();
// A finished download or upload: moves the pending check to now plus the delay, or, when
// none is pending and the transfer was not stopped, arms one on `loop` (the main loop
// when null).
void ArmWhenDoneCheck(bool stopped, runtime::RunLoop* loop = nullptr);
// The pending check's timer, or null.
std::shared_ptr<runtime::Timer> PendingWhenDoneTimer();
// The timer's work: forgets the timer, then runs "post download action" when nothing is
// left to transfer and "take action when done" is on.
void CheckPostDownloadAction();
// Forgets a pending check without running it (shut-down; tests).
void CancelWhenDoneCheck();

}  // namespace queue
