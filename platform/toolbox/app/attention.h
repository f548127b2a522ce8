#pragma once
// Asking the desktop for the user's attention: the program's task-bar entry is marked
// (the window's urgency), for a while or until the program comes to the front. The mark
// cannot be taken back once made; how long it lasts is said when it is asked for.
//
// Main thread only.

#include <chrono>

namespace toolbox {

// Marks the program for `duration`, or until it comes to the front when `duration` is
// zero; nothing when it is in front or shows no window.
void RequestAttentionFor(std::chrono::milliseconds duration);

}  // namespace toolbox
