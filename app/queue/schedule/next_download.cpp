#include "app/queue/schedule/next_download.h"

#include <cstdint>
#include <utility>

#include "app/queue/adding/start_download.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/settings/store/settings_store.h"

namespace queue {

namespace {
enum Priority : std::int32_t { kNormal = 0, kLow = 1, kHigh = 2 };
}  // namespace

WrapperRef ChooseQueuedDownloadToStart(const std::function<bool(const DownloadQueueElement&)>& allowed) {
  WrapperRef normal;
  WrapperRef low;
  for (const DownloadUID uid : gQueueOrder) {
    auto it = gQueueItems.find(uid);
    if (it == gQueueItems.end() || !it->second) continue;
    const WrapperRef& wrapper = it->second;
    const auto& element = std::as_const(*wrapper).element();
    switch (element.priority) {
      case kHigh:
        if (allowed(element)) return wrapper;
        break;
      case kNormal:
        if (!normal && allowed(element)) normal = wrapper;
        break;
      case kLow:
        if (!low && allowed(element)) low = wrapper;
        break;
      default:
        break;
    }
  }
  return normal ? normal : low;
}

WrapperRef NextDownloadToStart() {
  const auto running = static_cast<std::int64_t>(gActiveDownloads.size());
  if (!gQueueRunning || running >= util::CurrentSettings()->queueLength || gQueuedCount <= 0) return nullptr;
  // The count follows the order: a download that left it without the count following is
  // not waited for.
  gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
  // One that waits for its stored password is passed over: the others need not wait too.
  return ChooseQueuedDownloadToStart([](const DownloadQueueElement& e) {
    return !IsWaitingForStoredPasswordKey(e.uid) && CanStartUnderHostLimits(e);
  });
}

}  // namespace queue
