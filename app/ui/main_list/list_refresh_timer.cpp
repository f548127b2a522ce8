/*
 * Builds the main list's refresh timer once, on first call, with a callback that runs the list's
 * refresh pass whenever a list exists.
 */
#include "app/ui/main_list/list_refresh_timer.h"

#include <chrono>

#include "app/ui/main_list/main_list.h"

namespace ui {

runtime::WakeableTimer& MainListRefreshTimer() {
  using namespace std::chrono_literals;
  static runtime::WakeableTimer timer(500ms, 1200ms, [] {
    // Headless runs have no list.
    MainList* list = GetMainList();
    return list != nullptr && list->RefreshChangedRows();
  });
  return timer;
}

}  // namespace ui
