/*
 * Decides whether a download's row shows in the main list. The filter-bar scope is kept in one
 * main-thread variable that SetListFilterScope sets. ElementMatchesFilterAndSearch tests that
 * scope through ElementMatchesViewFilter first, then tests the search text against the file name
 * and each URL.
 */
#include "app/queue/folders/list_filter.h"

#include "platform/values/text/string_compare.h"

namespace queue {
namespace {

// Main thread only, as the list it filters.
int gListFilterScope = kScopeAll;

}  // namespace

bool ElementMatchesViewFilter(const DownloadQueueElement& e, int scope) {
  const bool completed = e.status == kStatusCompleted;
  switch (scope) {
    case kScopeInProgress:
      return e.status == kStatusDownloading;
    case kScopePaused:
      // Paused needs some progress, so an idle download at progress 0 is not paused, and it is
      // incomplete only if it is queued or scheduled.
      return e.status != kStatusDownloading && !completed && e.progress > 0;
    case kScopeCompleted:
      return completed;
    case kScopeQueued:
      // status is tested as a bit set, so either flag alone is enough to match.
      return (e.status & (kStatusQueued | kStatusScheduled)) != 0;
    case kScopeIncomplete:
      return (e.status & (kStatusQueued | kStatusScheduled | kStatusDownloading)) != 0 ||
             (!completed && e.progress > 0);
    default:
      return true;
  }
}

void SetListFilterScope(int scope) {
  gListFilterScope = scope;
}

int ListFilterScope() {
  return gListFilterScope;
}

bool ElementMatchesFilterAndSearch(const DownloadQueueElement& e, const std::string& search) {
  const int scope = ListFilterScope();
  if (scope != kScopeAll && !ElementMatchesViewFilter(e, scope)) return false;
  if (search.empty()) return true;
  if (values::FindString(e.filename, search, values::kCaseInsensitive)) return true;
  // Entries without a string "url" are passed over rather than ending the search.
  for (const values::Value& entry : e.urlData) {
    const values::Value* url = entry.Find("url");
    if (url != nullptr && url->IsString() &&
        values::FindString(*url->AsString(), search, values::kCaseInsensitive))
      return true;
  }
  return false;
}

}  // namespace queue
