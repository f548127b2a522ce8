#pragma once
// A hand-off that repeats a download added a moment ago: the download is the one asked
// for, and only its start date moves.

#include "platform/values/value.h"

namespace queue {

// The download, latest added first, whose URL entries equal these
// (engine::URLListsAreEqual) and which started less than `window` seconds before `now`:
// its start date moves to now and is kept. False when there is none.
bool RestartRecentDuplicate(const values::Array& entries, double now, double window);

}  // namespace queue
