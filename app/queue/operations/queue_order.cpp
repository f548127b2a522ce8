/*
 * Keeps gQueueOrder, the ordered UIDs of the Queued downloads, in step with gQueuedCount and with
 * each record's 1-based queuePosition. Every change holds QueueTablesGuard while it edits the
 * order; it then renumbers from the lowest index it touched through RenumberQueue (or
 * RenumberFrom, which also resets the count) and marks the queue dirty. Change notices are sent
 * after the guard is released. Moving, enqueuing and holding all find a record's slot through
 * OrderIndex, which trusts queuePosition when it matches and otherwise searches.
 */
#include "app/queue/operations/queue_order.h"

#include <algorithm>

#include "app/engine/urls/url_list.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/services/queue_change_notices.h"

namespace queue {
namespace {

// The index of the UID in the order; the record's position is tried first.
std::optional<std::size_t> OrderIndex(const DownloadQueueElement& e) {
  // queuePosition is 1-based; the >= 1 test comes first, so a position of 0 or below never reaches
  // the index, and a stale position falls back to the linear search.
  const auto at = static_cast<std::size_t>(e.queuePosition - 1);
  if (e.queuePosition >= 1 && at < gQueueOrder.size() && gQueueOrder[at] == e.uid) return at;
  auto it = std::find(gQueueOrder.begin(), gQueueOrder.end(), e.uid);
  if (it == gQueueOrder.end()) return std::nullopt;
  return static_cast<std::size_t>(it - gQueueOrder.begin());
}

// Non-Queued and duplicate wrappers are dropped, and the rest are sorted so that the moves below
// can walk them from top or bottom.
std::vector<WrapperRef> QueuedByPosition(const std::vector<WrapperRef>& wrappers) {
  std::vector<WrapperRef> queued;
  for (const auto& w : wrappers) {
    if (w && w->status() == kStatusQueued && std::find(queued.begin(), queued.end(), w) == queued.end())
      queued.push_back(w);
  }
  std::sort(queued.begin(), queued.end(), [](const WrapperRef& a, const WrapperRef& b) {
    return a->element().queuePosition < b->element().queuePosition;
  });
  return queued;
}

void RenumberFrom(std::size_t first) {
  // The count runs from first to the end and is 0 when first is past the end; gQueuedCount is
  // reset to the order's size either way.
  RenumberQueue(first, gQueueOrder.size() > first ? gQueueOrder.size() - first : 0);
  gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
}

}  // namespace

std::int32_t CompareElementsByQueuePosition(const DownloadQueueElement& a, const DownloadQueueElement& b) {
  return a.queuePosition - b.queuePosition;
}

// Example: with the order [A,B,C,D] and gQueuedCount 4, moving C to place 1 gives from=2 and
// place=1; the erase leaves [A,B,D], the insert at index 0 gives [C,A,B,D], and renumbering starts
// at index 0.
void MoveElementToQueuePosition(const WrapperRef& wrapper, std::int32_t position, bool renumber) {
  QueueTablesGuard guard;
  DownloadQueueElement& e = wrapper->element();
  std::int32_t place = std::max(position, 1);
  const bool wasQueued = e.status == kStatusQueued;
  std::optional<std::size_t> from;
  if (wasQueued) {
    from = OrderIndex(e);
    if (!from) return;
    // A Queued download can go no further than the last place; an inactive one may take the place
    // just past the end.
    place = std::min(place, gQueuedCount);
  } else if (e.status & kInactiveMask) {
    place = std::min(place, gQueuedCount + 1);
    // An inactive download is put at the end of the order first, so that the erase and insert
    // below move it the same way as a Queued one.
    if (!OrderIndex(e)) gQueueOrder.push_back(e.uid);
    from = gQueueOrder.size() - 1;
  } else {
    return;
  }
  gQueueOrder.erase(gQueueOrder.begin() + static_cast<std::ptrdiff_t>(*from));
  const auto to = static_cast<std::size_t>(place - 1);
  gQueueOrder.insert(gQueueOrder.begin() + static_cast<std::ptrdiff_t>(to), e.uid);
  // Only entries from the lower of the two indexes change position, so renumbering starts there.
  const std::size_t lowest = std::min(*from, to);
  e.queuePosition = place;
  if (!wasQueued) wrapper->setStatus(kStatusQueued);
  gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
  if (renumber) RenumberFrom(lowest);
  MarkQueueDirty();
}

void MoveQueuedElements(const std::vector<WrapperRef>& wrappers, std::int32_t steps) {
  QueueTablesGuard guard;
  std::vector<WrapperRef> moving = QueuedByPosition(wrappers);
  auto position = [](const WrapperRef& w) { return w->element().queuePosition; };
  auto swapEntries = [](std::size_t a, std::size_t b) { std::swap(gQueueOrder[a], gQueueOrder[b]); };
  while (!moving.empty() && steps != 0) {
    if (steps < 0) {
      std::size_t packed = 0;
      // Downloads already packed at the top (positions 1, 2, …) cannot move up and leave the
      // block; the rest each swap with the entry above them, in ascending order, so neighbours in
      // the block move together.
      while (packed < moving.size() && position(moving[packed]) == static_cast<std::int32_t>(packed + 1))
        ++packed;
      moving.erase(moving.begin(), moving.begin() + static_cast<std::ptrdiff_t>(packed));
      if (moving.empty()) break;
      for (const auto& w : moving) {
        const auto at = static_cast<std::size_t>(position(w) - 1);
        swapEntries(at, at - 1);
      }
      // Renumbering covers the indexes up to the last mover's old position. The next step reads
      // the positions again, so it depends on this renumbering.
      RenumberQueue(0, static_cast<std::size_t>(position(moving.back())));
      ++steps;
    } else {
      std::size_t packed = 0;
      // Moving down mirrors moving up: downloads packed against the bottom (gQueuedCount,
      // gQueuedCount-1, …) stay, and the rest swap downward starting from the lowest so they do
      // not overtake one another.
      while (packed < moving.size() &&
             position(moving[moving.size() - 1 - packed]) == gQueuedCount - static_cast<std::int32_t>(packed))
        ++packed;
      moving.resize(moving.size() - packed);
      if (moving.empty()) break;
      for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
        const auto at = static_cast<std::size_t>(position(*it) - 1);
        swapEntries(at, at + 1);
      }
      RenumberFrom(static_cast<std::size_t>(position(moving.front()) - 1));
      --steps;
    }
  }
  MarkQueueDirty();
}

void MoveQueuedToTop(const std::vector<WrapperRef>& wrappers) {
  {
    QueueTablesGuard guard;
    const std::vector<WrapperRef> moving = QueuedByPosition(wrappers);
    if (moving.empty()) return;
    // Erasing from the lowest-placed download upward keeps the higher entries at the indexes their
    // positions record, so OrderIndex finds them directly.
    for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
      if (auto at = OrderIndex((*it)->element()))
        gQueueOrder.erase(gQueueOrder.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    // Inserting at the front in reverse order leaves the movers in their old relative order: for A
    // then C, C goes in first and A in front of it, giving [A,C,…].
    for (auto it = moving.rbegin(); it != moving.rend(); ++it)
      gQueueOrder.insert(gQueueOrder.begin(), (*it)->uid());
    RenumberFrom(0);
    MarkQueueDirty();
  }
  QueueChangeNoticesSlot::Get().DownloadsPropertyChanged(kStatusColumn, {});
}

void ResetCompletedElement(DownloadQueueElement& e) {
  if (e.status != kStatusCompleted) return;
  e.duration = 0;
  e.progress = 0;
  // Clears the run's duration, progress and recorded keys so that the next run starts from
  // nothing.
  for (const char* key : {"fatalError", "norestarts", "dateString"}) engine::URLListRemoveKey(e.urlData, key);
}

void EnqueueElement(const WrapperRef& wrapper) {
  DownloadQueueElement& e = wrapper->element();
  // Running, Queued and Scheduled downloads have their place already.
  if ((e.status & kInactiveMask) == 0) return;
  {
    QueueTablesGuard guard;
    ResetCompletedElement(e);
    wrapper->setStatus(kStatusQueued);
    if (!OrderIndex(e)) gQueueOrder.push_back(e.uid);
    gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
    // The download takes the last place, equal to the new count.
    e.queuePosition = gQueuedCount;
  }
  AddElementToListableFolder(kMyDownloadsViewID, wrapper);
  QueueChangeNoticesSlot::Get().DownloadListed(wrapper);
  MarkQueueDirty();
}

void RequeueElement(const WrapperRef& wrapper) {
  if ((wrapper->status() & (kInactiveMask | kStatusScheduled)) == 0) return;
  // A Scheduled download is first put On Hold, which takes it off the scheduled list, and then
  // becomes inactive so that EnqueueElement accepts it.
  if (wrapper->status() == kStatusScheduled) PutElementOnHold(wrapper);
  EnqueueElement(wrapper);
  QueueChangeNoticesSlot::Get().CommandStateChanged();
}

void PutElementOnHold(const WrapperRef& wrapper) {
  DownloadQueueElement& e = wrapper->element();
  // Running, verifying and already held downloads are left as they are.
  if (e.status & (kRunningMask | kStatusVerifying | kStatusOnHold)) return;
  std::optional<std::size_t> left;
  {
    QueueTablesGuard guard;
    if (e.status == kStatusQueued) {
      left = OrderIndex(e);
      if (left) gQueueOrder.erase(gQueueOrder.begin() + static_cast<std::ptrdiff_t>(*left));
      gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
    } else if (e.status == kStatusScheduled) {
      RemoveScheduledItem(wrapper);
    }
    ResetCompletedElement(e);
    wrapper->setStatus(kStatusOnHold);
    // Only a download that left the order shifts the later ones up, so renumbering starts at its
    // old index, and only then is the position column redrawn.
    if (left) RenumberFrom(*left);
  }
  auto& notices = QueueChangeNoticesSlot::Get();
  if (left) notices.DownloadsPropertyChanged(kQueuePositionColumn, {});
  notices.DownloadChanged(e.uid);
  MarkQueueDirty();
}

}  // namespace queue
