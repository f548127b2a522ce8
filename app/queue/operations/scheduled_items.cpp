/*
 * Keeps gScheduledItems sorted by each record's scheduleTime. Scheduling a download takes it out
 * of the queue order and files it in the list. The scheduler pops due entries from the front and
 * skips stale ones.
 */
#include "app/queue/operations/scheduled_items.h"

#include <algorithm>

#include "app/engine/urls/url_list.h"
#include "app/queue/record/queue_tables.h"

namespace queue {

std::vector<WrapperRef> gScheduledItems;

void CreateScheduledItemList() {
  gScheduledItems.clear();
}

void InsertScheduledItemSorted(const WrapperRef& wrapper) {
  const double time = wrapper->element().scheduleTime;
  // Inserts before the first strictly later time, so equal times stay in scheduling order. For
  // example, adding a 7 to the times 5, 7, 9 places it after the existing 7 and before the 9.
  auto at = std::find_if(gScheduledItems.begin(), gScheduledItems.end(),
                         [time](const WrapperRef& w) { return w->element().scheduleTime > time; });
  gScheduledItems.insert(at, wrapper);
}

void ScheduleDownload(const WrapperRef& wrapper, double absoluteTime) {
  DownloadQueueElement& e = wrapper->element();
  e.scheduleTime = absoluteTime;
  if (e.status == kStatusCompleted) {
    e.duration = 0;
    e.progress = 0;
    for (const char* key : {"fatalError", "norestarts", "dateString"})
      engine::URLListRemoveKey(e.urlData, key);
  }
  // A queued download must leave the queue order before it becomes Scheduled.
  if (e.status == kStatusQueued) RemoveFromQueueOrder(e.uid);
  wrapper->setStatus(kStatusScheduled);
  MarkQueueDirty();
  InsertScheduledItemSorted(wrapper);
}

WrapperRef PopDueScheduledItem(double now) {
  while (!gScheduledItems.empty()) {
    WrapperRef head = gScheduledItems.front();
    // Because the list is sorted, a front entry that is not yet due means that no entry is due.
    if (head->element().scheduleTime > now) return nullptr;
    gScheduledItems.erase(gScheduledItems.begin());
    // An entry whose record is no longer Scheduled, or is no longer the one held in the queue for
    // its uid, is dropped, and the loop tries the next entry.
    if (head->status() == kStatusScheduled && LookUpDownloadWrapper(head->uid()) == head) return head;
  }
  return nullptr;
}

void RemoveScheduledItem(const WrapperRef& wrapper) {
  // This erases every entry that refers to this wrapper.
  std::erase(gScheduledItems, wrapper);
}

std::optional<double> NextScheduledItemTime() {
  if (gScheduledItems.empty()) return std::nullopt;
  return gScheduledItems.front()->element().scheduleTime;
}

}  // namespace queue
