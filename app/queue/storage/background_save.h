#pragma once
// The saves of the queue file made while downloads start and run (SaveQueueFileSoon,
// queue_file.h) run on a worker thread, so that their cost does not grow the main thread's
// with the queue: the main thread takes the snapshot, the worker writes it, and the main
// loop takes in its outcome once the worker is done. One save runs at a time; saves asked
// for while one runs make one more save once it ends, from the state at that time. A
// process that ends while a save runs lets it finish first.
//
// Main thread only, except the outcome, which the worker fills.

namespace queue {

// Waits for a save running on the worker and takes in its outcome; a save asked for
// meanwhile is not made, since the caller's save, made next, writes the latest state.
void WaitForBackgroundSave();

}  // namespace queue
