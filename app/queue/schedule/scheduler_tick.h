#pragma once
// The download scheduler's tick, which the program's timer calls every two seconds on the
// main thread: it lets the queue's schedule start or stop the whole queue
// (CheckQueueSchedule), starts at most the one queued download the queue names
// (NextDownloadToStart), and starts the first scheduled download that is due.
//
// A start by the scheduler is no user action: the undo manager forgets the actions aimed
// at the download and records none for the start itself. A start cancelled for want of a
// download folder stops the queue, so that the next tick does not ask again.
//
// The tick tells the windows through QueueChangeNotices: a start from the queue's order
// moves every queued row's place up ("Queued (3rd)" becomes "Queued (2nd)"). A start is
// kept on the disk before the tick returns. Starting uploads and refreshing the mini window
// and the tray are left to the caller, which reaches the uploads and the windows.
//
// Reads the queue tables without taking gQueueItemsLock: they change on the main thread
// only, and the tick runs there.

namespace queue {

// One tick; true when it started (or tried to start) a download.
bool DownloadSchedulerTick();

}  // namespace queue
