#pragma once
// The timer of the main list's refresh pass (MainList::RefreshChangedRows): every 1.2 s
// while rows changed since the last pass wait to be read again, asleep otherwise. The list
// wakes it when it marks the first row of a pass; start-up schedules it on the main run
// loop (runtime::WakeableTimer).
//
// Main thread only.

#include "platform/runtime/loop/wakeable_timer.h"

namespace ui {

runtime::WakeableTimer& MainListRefreshTimer();

}  // namespace ui
