#pragma once
// What the main list tells the shell: a row has changed since the list's last refresh
// pass, the first since then. The shell's list-refresh timer sleeps while no row waits and
// is woken here; until the shell installs the hook nothing happens.
//
// Main thread only.

#include <functional>

#include "platform/runtime/seams/hook_slot.h"

namespace ui {

struct MainListHooks {
  std::function<void()> rowsWaiting;
};
using MainListHooksSlot = runtime::HookSlot<MainListHooks>;

}  // namespace ui
