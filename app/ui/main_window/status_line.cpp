/*
 * Keeps the text under the main list, giving the shown item count and total size, in one cached
 * StatusTotals with one pending timer. RefreshStatusBar marks the cache stale and schedules a
 * single zero-delay timer. While that timer is still valid, further refreshes add no second timer.
 * When it fires it runs StatusTextDrawHandler, which walks every row and its children only if the
 * cache is stale. AdjustStatusTotals moves the cached byte total without a walk, and only while
 * the cache is fresh. ResetStatusLine must run when the window goes, so that a pending timer
 * cannot draw later.
 */
#include "app/ui/main_window/status_line.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app/browser/services/remote_rows.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/text/byte_count.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/counted_text.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {

namespace {

// The module's only state: the last totals, with count -1 meaning stale, and the timer of a
// refresh not yet drawn.
struct Cache {
  StatusTotals totals;
  std::shared_ptr<runtime::Timer> pending;
};

// A function-local static, made on first use and shared by every function here.
Cache& State() {
  static Cache cache;
  return cache;
}

toolbox::Control* StatusControl() {
  return FindMainControl(mainwindow::kStatusText);
}

// Adds one row and, recursively, all of its children to the totals. Downloads, uploads and
// received files add their file size. Online-disk nodes add theirs only when they are not
// directories. FTP nodes and favourites count with no size. Other kinds are not counted, but their
// children are still walked.
void AddRow(MainList& list, const queue::MainListItem& row, StatusTotals& totals) {
  std::int64_t size = 0;
  bool counts = true;
  switch (row.kind()) {
    case queue::RowKind::kDownload:
      size = row.as<queue::DownloadQueueWrapper>().element().fileSize;
      break;
    case queue::RowKind::kUpload:
      size = row.as<upload::UploadRow>().fileSize();
      break;
    case queue::RowKind::kReceivedFile:
      size = row.as<sharing::ReceivedFileRow>().fileSize();
      break;
    case queue::RowKind::kDotMacNode: {
      const auto& node = row.as<browser::DotMacNodeRow>();
      if (!node.isDirectory()) size = node.contentLength();
      break;
    }
    case queue::RowKind::kFTPNode:
    case queue::RowKind::kFavourite:
      break;
    default:
      counts = false;
      break;
  }
  if (counts) ++totals.count;
  // Zero and negative sizes add nothing, so an unknown size of -1 cannot lower the total.
  if (size > 0) totals.bytes += static_cast<std::uint64_t>(size);
  for (const queue::MainListItem& child : list.Rows(&row)) AddRow(list, child, totals);
}

}  // namespace

std::string FormatStatusSize(std::uint64_t bytes) {
  // As the rows above it show their sizes: a total cut to whole megabytes read "1 MB"
  // under a list of 1.8 MB.
  return util::CopyByteCountString(static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX)));
}

std::string DrawStatusText(std::int64_t count, std::uint64_t bytes, toolbox::Control* control) {
  const std::string size = FormatStatusSize(bytes);
  const std::string text = values::Format(values::LocalizedCount("kItemCountSummary", count), {size, count});
  if (control) control->SetText(text);
  return text;
}

// The cache goes stale even without a window, so the first draw after the window appears walks the
// rows.
void RefreshStatusBar() {
  Cache& c = State();
  c.totals.count = -1;
  if (!GetMainWindow()) return;
  // Coalescing: a timer still waiting will draw the new state, so ten refreshes in one pass cost
  // one walk.
  if (c.pending && c.pending->IsValid()) return;
  // A timer with zero delay and zero interval runs once from the main run loop. It invalidates
  // itself before drawing, which lets the next RefreshStatusBar schedule again.
  c.pending = runtime::Timer::Create(runtime::Nanoseconds(0), runtime::Nanoseconds(0), [](runtime::Timer& t) {
    t.Invalidate();
    StatusTextDrawHandler();
  });
  runtime::RunLoop::Main()->AddTimer(c.pending);
}

void StatusTextDrawHandler() {
  Cache& c = State();
  // With a fresh cache the stored totals are drawn as they are. A stale one is rebuilt from the
  // top-level rows (Rows(nullptr)) and their children.
  if (c.totals.count < 0) {
    StatusTotals totals;
    totals.count = 0;
    if (MainList* list = GetMainList())
      for (const queue::MainListItem& row : list->Rows(nullptr)) AddRow(*list, row, totals);
    c.totals = totals;
  }
  DrawStatusText(c.totals.count, c.totals.bytes, StatusControl());
}

void AdjustStatusTotals(const std::shared_ptr<queue::DownloadQueueWrapper>& download, std::int64_t newSize,
                        std::int64_t oldSize) {
  Cache& c = State();
  MainList* list = GetMainList();
  // Downloads the list does not show, and changes made with no list, leave the total untouched.
  if (!download || !list || list->DownloadRow(download->uid()) == 0) return;
  if (c.totals.count < 0) return;  // the next walk counts it
  if (newSize == -1) newSize = 0;
  // When the old size was unknown (0 or less), the whole new size is added. For example, an old
  // size of -1 and a new one of 500 add 500. An old size of 300 with a new size of -1 (read as 0)
  // takes 300 away.
  const std::int64_t delta = oldSize > 0 ? newSize - oldSize : newSize;
  const std::int64_t total = static_cast<std::int64_t>(c.totals.bytes) + delta;
  // A delta larger than the cached total stops at 0 rather than wrapping the unsigned byte count.
  c.totals.bytes = total > 0 ? static_cast<std::uint64_t>(total) : 0;
  DrawStatusText(c.totals.count, c.totals.bytes, StatusControl());
}

StatusTotals CurrentStatusTotals() {
  return State().totals;
}

void ResetStatusLine() {
  Cache& c = State();
  // The pending timer is invalidated first so it cannot fire after the window is gone. Assigning
  // Cache{} then leaves count at -1, which is stale.
  if (c.pending) c.pending->Invalidate();
  c = Cache{};
}

}  // namespace ui
