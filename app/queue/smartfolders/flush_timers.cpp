/*
 * Creates on first use the two function-local timers that write out pending smart-folder and
 * metadata changes; each callback flushes, then reports whether changes still remain.
 */
#include "app/queue/smartfolders/flush_timers.h"

#include <chrono>

#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/smartfolders/smart_folder.h"

namespace queue {

using namespace std::chrono_literals;

runtime::WakeableTimer& SmartFolderFlushTimer() {
  static runtime::WakeableTimer timer(1s, 1s, [] {
    FlushSmartFolderChanges();
    return PendingSmartFolderChanges() > 0;
  });
  return timer;
}

runtime::WakeableTimer& MetadataFlushTimer() {
  static runtime::WakeableTimer timer(5s, 1500ms, [] {
    FlushMetadataChanges();
    return PendingMetadataChanges() > 0;
  });
  return timer;
}

}  // namespace queue
