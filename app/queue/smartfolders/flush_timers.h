#pragma once
// The timers that write out what the smart folders and the search metadata noted: each
// sleeps while its table of pending changes is empty, and the first change noted wakes it
// (runtime::WakeableTimer). The smart folders are brought up to date a second after the
// first change, every second while changes come; the metadata 1.5 s after, its first pass
// a few seconds after the launch. Start-up schedules both on the main run loop.
//
// Main thread only.

#include "platform/runtime/loop/wakeable_timer.h"

namespace queue {

runtime::WakeableTimer& SmartFolderFlushTimer();
runtime::WakeableTimer& MetadataFlushTimer();

}  // namespace queue
