#pragma once
// The main list filled from the queue's displayed views (app/queue/folders/displayed_views.h).
//
// The first view shown in an empty list is the current view: its layout folder gives the
// list its columns, widths and sort and the fixed columns its kind needs, and the list's
// layout goes back into that folder when the views are cleared. Rows are the views' items
// (queue::CopyViewItems), each once; the search text and the filter bar take out the rows
// that fail them, and a history day, a filter or a remote host's root is opened when it was
// open before.
//
// The queue keeps the set of views; these functions keep the list in step with it. Without
// a main list (headless) the set is kept all the same and filling costs nothing.
//
// Main thread only.

#include <set>
#include <string>

#include "app/queue/folders/view_ids.h"

namespace ui {

// Shows exactly these views: the views cleared (the layout saved), each view added, the
// list refilled. The smallest id becomes the current view.
void DisplayViews(std::set<queue::ViewID> views);
// Adds one view's rows to the list (the current view, with its layout, when none was shown).
void DisplayView(queue::ViewID id);
// Saves the current view's layout into its layout folder, removes every row, empties the set.
void ClearDisplayedViews();
// Rebuilds every row from the displayed views, keeping the selection.
void RefillMainList();
// Removes the top-level rows that fail the search text (and the filter bar for downloads).
void RemoveRowsNotMatchingSearch(const std::string& text);
// Looks again for the files of the view's items; a displayed view's file column is drawn
// again.
void RecheckViewItemFiles(queue::ViewID id);

}  // namespace ui
