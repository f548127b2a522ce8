#include "app/queue/storage/background_save.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/queue/record/queue_tables.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/storage/queue_file_internal.h"
#include "app/queue/storage/queue_journal.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/tasks/task.h"

namespace queue {
namespace {

using namespace queue_file_internal;

// The save running on a worker, and whether another was asked for meanwhile. Main thread
// only, except the outcome, which the worker fills.
struct BackgroundSave {
  std::shared_ptr<runtime::Task> task;
  std::shared_ptr<SaveOutcome> outcome;
  bool queueChanged = false;
  bool foldersChanged = false;
  std::uint64_t through = 0;  // the change count its snapshot took in
  bool again = false;
  std::uint64_t generation = 0;  // of the save running now
};

BackgroundSave& Background() {
  static BackgroundSave save;
  return save;
}

// Takes in the outcome of the worker's save once it has ended (false while it runs).
bool CollectBackgroundSave(bool wait) {
  BackgroundSave& b = Background();
  if (!b.task) return true;
  if (wait) {
    b.task->Wait();
  } else if (b.task->IsRunning()) {
    return false;
  }
  b.task.reset();
  KeepSnapshotList(std::move(b.outcome->spareElements));
  NoteSaveOutcome(*b.outcome, b.queueChanged, b.foldersChanged, b.through);
  b.outcome.reset();
  return true;
}

void StartBackgroundSave();

// Posted to the main loop by the worker when it is done (the save may have been taken in
// already, by a save that had to wait for it).
void BackgroundSaveEnded(std::uint64_t generation) {
  if (generation != Background().generation || !CollectBackgroundSave(true)) return;
  BackgroundSave& b = Background();
  if (b.again) {
    b.again = false;
    if (gQueueChanged || gFolderSettingsChanged) StartBackgroundSave();
  }
}

// A process that ends while a save runs lets it finish first: its libraries (OpenSSL's
// digests) are torn down at exit, and the old file stays whole anyway.
void WaitForSaveAtExit() {
  if (auto task = Background().task) task->Wait();
}

void StartBackgroundSave() {
  BackgroundSave& b = Background();
  if (QueueFileSaveBlocked()) return;
  static const bool waitsAtExit = std::atexit(WaitForSaveAtExit) == 0;
  (void)waitsAtExit;
  auto file = QueueFileRef();
  if (!file.ok()) {
    TellSaveFailure("its folder could not be had, error " + std::to_string(file.status().code()) + ".");
    return;
  }
  b.through = QueueChangeCount();
  auto snapshot = std::make_shared<QueueSnapshot>(TakeSnapshot(false));
  const bool folded = FoldJournal(*file);
  b.queueChanged = std::exchange(gQueueChanged, false);
  b.foldersChanged = std::exchange(gFolderSettingsChanged, false);
  b.outcome = std::make_shared<SaveOutcome>();
  std::shared_ptr<runtime::RunLoop> mainLoop = runtime::RunLoop::Main();
  const std::uint64_t generation = ++b.generation;
  b.task = runtime::Task::Start({.name = "queue save"}, [snapshot, outcome = b.outcome, target = *file,
                                                         mainLoop, generation, folded]() mutable {
    *outcome = SaveSnapshot(target, *snapshot, folded);
    snapshot->elements.entries.clear();
    outcome->spareElements = std::move(snapshot->elements.entries);
    snapshot.reset();  // the memory goes back now, not when the main thread looks
    if (mainLoop) mainLoop->Perform([generation] { BackgroundSaveEnded(generation); });
    return runtime::kNoErr;
  });
  if (!b.task) {
    // No thread to be had: save here, as before.
    *b.outcome = SaveSnapshot(*file, *snapshot, folded);
    NoteSaveOutcome(*b.outcome, b.queueChanged, b.foldersChanged, b.through);
    b.outcome.reset();
  }
}

}  // namespace

void WaitForBackgroundSave() {
  CollectBackgroundSave(true);
  Background().again = false;
}

void SaveQueueFileSoon() {
  if (!CollectBackgroundSave(false)) {
    // Saves asked for while one runs make one more save, from the state at its end.
    Background().again = true;
    return;
  }
  StartBackgroundSave();
}

void FinishQueueFileSaves() {
  CollectBackgroundSave(true);
  BackgroundSave& b = Background();
  if (b.again) {
    b.again = false;
    if (gQueueChanged || gFolderSettingsChanged) {
      StartBackgroundSave();
      CollectBackgroundSave(true);
    }
  }
}

}  // namespace queue
