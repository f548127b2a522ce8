/*
 * Implements an upload's record: making it from a file alias after checking the file, its timing,
 * its test against the main list's filter, and its state changes. SetState is where a change of
 * state spreads. It clears file-hosting results, puts a cancelled item back in the waiting order
 * when asked to, drops the item from the active list, marks the queue for saving and tells the
 * list. The log helpers treat an upload's log as runs of styled text whose total is kept under a
 * limit.
 */
#include "app/upload/queue/upload_item.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_journal.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/upload/upload_hooks.h"
#include "app/util/desktop/standard_alert.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/text/byte_count.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace upload {

namespace {

// Trailing slashes are dropped first, so "/a/b/" gives "b". "/" stays "/", and a path without a
// slash is returned whole.
std::string NameOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool ContainsNoCase(const std::string& haystack, const std::string& needle) {
  auto lower = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  return lower(haystack).find(lower(needle)) != std::string::npos;
}

}  // namespace

std::string LogPlainText(const UploadLog& log) {
  std::string text;
  for (const auto& run : log) text += run.text;
  return text;
}

// Once the total text passes the limit, the oldest runs go until about three quarters of the limit
// remains. Example: limit 1000 keeps 750, and runs of 400, 300 and 500 (1200) lose the 400. The
// next drop would leave 500, so it stops at 800, and the 300 run then loses its first 50 bytes.
void BoundUploadLog(UploadLog& log, std::size_t limit) {
  std::size_t total = 0;
  for (const auto& run : log) total += run.text.size();
  if (total <= limit) return;
  const LogRun marker{kUploadLogDroppedLine, LogStyle::kBold};
  const std::size_t keep = limit / 4 * 3;
  // A marker already at the front is neither counted nor dropped, so trimming again never stacks
  // markers.
  std::size_t first = !log.empty() && log.front() == marker ? 1 : 0;
  if (first == 1) total -= marker.text.size();
  std::size_t drop = first;
  while (drop < log.size() && total - log[drop].text.size() >= keep) total -= log[drop++].text.size();
  log.erase(log.begin() + static_cast<std::ptrdiff_t>(first),
            log.begin() + static_cast<std::ptrdiff_t>(drop));
  if (total > keep && log.size() > first) {
    // One run larger than what is kept: its newest part stays, from a line start when there
    // is one, and never from inside a character.
    std::string& text = log[first].text;
    std::size_t from = total - keep;
    // The cut moves to just after the first '\r' at or past it, unless that '\r' is the run's last
    // byte.
    if (const auto line = text.find('\r', from); line != std::string::npos && line + 1 < text.size())
      from = line + 1;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    text.erase(0, from);
  }
  if (first == 0) log.insert(log.begin(), marker);
}

std::string UploadSizeText(std::int64_t bytes) {
  // Negative counts are shown as zero bytes.
  return util::CopyByteCountString(bytes < 0 ? 0 : bytes);
}

std::shared_ptr<UploadItem> UploadItem::Create(const files::AliasRecord& alias, const std::string& host,
                                               const std::optional<std::string>& domain,
                                               const std::string& user, const std::string& password,
                                               std::int32_t hostType) {
  auto item = std::make_shared<UploadItem>();
  item->type = hostType;
  files::AliasRecord copy = alias;
  auto resolved = files::ResolveAlias(copy);
  // A file that cannot be found is reported through the showMessage hook, and no item is made.
  if (!resolved.ok()) {
    CallHook(
        UploadHooksSlot::Get().showMessage,
        values::Format(values::Localized("The file %@ could not be uploaded because it could not be found"),
                       {NameOf(alias.path)}));
    return nullptr;
  }
  auto info = files::GetCatalogInfo(resolved->ref, files::LinkMode::kFollow);
  if (!info.ok()) return nullptr;
  // Peers and the file-hosting service accept only files, so a folder is refused with a stop
  // alert.
  if (info->IsFolder() && (hostType == kHostTypeBonjourPeer || hostType == kHostTypePeerAddress ||
                           hostType == kHostTypeFileHosting)) {
    util::RunStandardAlertText(
        util::AlertType::kStop,
        values::Localized("Only files may be uploaded to other copies of Truvane. If you wish "
                          "to send a folder or package you must compress it first."),
        std::nullopt);
    return nullptr;
  }
  item->isFolder = info->IsFolder();
  // Folders are given size 0 rather than their catalog size.
  item->size = info->IsFolder() ? 0 : static_cast<std::int64_t>(info->size);
  item->name = NameOf(resolved->ref.Path());
  item->path = resolved->ref.Path();
  item->stateValue = kUploadWaiting;
  item->uid = values::Uuid::Generate();
  // The stored alias is the copy that resolving may have updated.
  item->fileAlias = copy;
  item->hostName = host;
  item->domain = domain;
  item->userName = user;
  item->pass = password;
  item->bytes = 0;
  item->startDate = values::Date{values::Now()};
  // Every item made in the same session gets the same batchID from the session's UUID.
  item->batchID = util::GetSessionUUIDString();
  return item;
}

double UploadItem::timeElapsedThisTask() const {
  // When useTaskTime is off, the current task adds nothing to the elapsed time.
  return useTaskTime ? values::Now() - timeTaskStarted : 0;
}

double UploadItem::totalTimeElapsed() const {
  return timeElapsedBeforeTask + timeElapsedThisTask();
}

std::uint32_t UploadItem::waitingIndex() const {
  return WaitingIndex(*this);
}

double UploadItem::startTime() const {
  // NaN marks an upload with no start date; endTime does the same for a missing end date.
  return startDate ? startDate->seconds : std::numeric_limits<double>::quiet_NaN();
}

double UploadItem::endTime() const {
  return endDate ? endDate->seconds : std::numeric_limits<double>::quiet_NaN();
}

// Scope 2 is uploading, 3 is partly sent but neither finished nor uploading, 4 is finished, 5 is
// waiting and in the waiting order, and 6 is waiting or uploading. Any other scope passes every
// item. Non-empty text must then appear in the name, ignoring case.
bool UploadItem::MatchesListFilter(int scope, const std::string& text) const {
  bool passes = true;
  switch (scope) {
    case 2:
      passes = stateValue == kUploadUploading;
      break;
    case 3:
      passes = stateValue != kUploadUploading && stateValue != kUploadFinished && bytes > 0;
      break;
    case 4:
      passes = stateValue == kUploadFinished;
      break;
    case 5:
      passes = stateValue == kUploadWaiting && waitingIndex() != kNotWaiting;
      break;
    case 6:
      passes = stateValue == kUploadWaiting || stateValue == kUploadUploading;
      break;
    default:
      break;
  }
  if (!passes) return false;
  return text.empty() || ContainsNoCase(name, text);
}

void UploadItem::SetState(std::int32_t newState) {
  const std::int32_t old = stateValue;
  stateValue = newState;
  // A file-hosting upload leaving the finished state loses the fileid, killcode and ulServer
  // attributes.
  if (old == kUploadFinished && newState != kUploadFinished && type == kHostTypeFileHosting) {
    for (const char* key : {"fileid", "killcode", "ulServer"}) customAttributes.erase(key);
  }
  // The flag is cleared before the nested SetState(kUploadWaiting) so it cannot loop. This outer
  // call still runs its own steps afterwards, so listeners are told twice, both times seeing
  // waiting.
  if (newState == kUploadCancelled && requeueAfterCancellation) {
    auto& order = Uploads().queueOrder;
    order.insert(order.begin(), shared_from_this());
    requeueAfterCancellation = false;
    SetState(kUploadWaiting);
  }
  // Entering the uploading state clears the previous failure text.
  if (newState == kUploadUploading) lastFailure.clear();
  // Leaving the uploading state removes the item from the active list and announces the new
  // counts.
  if (old == kUploadUploading && newState != kUploadUploading) {
    std::erase(Uploads().activeUploads, shared_from_this());
    UploadListNoticesSlot::Get().UploadCountsChanged();
  }
  gUploadQueueDirty = true;
  NoteUploadChanged(*this);
  UploadListNoticesSlot::Get().UploadStateChanged(shared_from_this());
}

void UploadItem::UpdateLocation() {
  // Without an alias the path is cleared. If the alias no longer resolves, both path and alias are
  // cleared.
  if (!fileAlias) {
    path.reset();
    return;
  }
  auto resolved = files::ResolveAlias(*fileAlias);
  if (!resolved.ok()) {
    path.reset();
    fileAlias.reset();
    return;
  }
  path = resolved->ref.Path();
  // Only an alias that resolving updated marks the queue for saving.
  if (resolved->updated) gUploadQueueDirty = true;
}

}  // namespace upload
