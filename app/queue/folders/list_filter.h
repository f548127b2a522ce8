#pragma once
// The main list's filter bar: the scope it shows (every download, or those in progress,
// paused, completed, queued or incomplete) and the test a download's row must pass with
// the search text. The window tells the queue the scope each time it changes; the
// displayed views and the smart folders filter their rows with it.

#include <string>

#include "app/queue/record/download_queue_element.h"

namespace queue {

// Filter-bar scopes.
enum FilterScope : int {
  kScopeAll = 1,
  kScopeInProgress = 2,
  kScopePaused = 3,
  kScopeCompleted = 4,
  kScopeQueued = 5,
  kScopeIncomplete = 6,
};

// The filter bar's scope the main list is filtered by: the window tells the queue each
// time it changes (All until then, and headless).
void SetListFilterScope(int scope);
int ListFilterScope();

bool ElementMatchesViewFilter(const DownloadQueueElement& e, int scope);
// The list's filter scope (unless All) and then the search text: empty, or found
// (ignoring case) in the file name or in any URL.
bool ElementMatchesFilterAndSearch(const DownloadQueueElement& e, const std::string& search);

}  // namespace queue
