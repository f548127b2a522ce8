#pragma once
// The program's principal window (its main window): what a question that belongs to no
// window stands over when none of the program's windows is in front (message_frame.h),
// rather than any window that happens to be shown beside it.

namespace toolbox {

class Window;

// Names `window` the principal window; null names none. A window released stops being it.
void SetPrincipalWindow(Window* window);

}  // namespace toolbox
