#pragma once
// The licence agreement in a window of the program's own: the text of the licence file,
// read-only and scrollable, with an OK button that closes the window (Return and Escape
// press it). One window at a time: asking again brings the open one to the front.
//
// The About window's License Agreement hands the licence to the desktop's program for
// text; this window shows it where no such program would show anything.

#include <string>

namespace ui {

// Controls of the window, {'Truv', id}.
inline constexpr int kLicenseText = 1;
inline constexpr int kLicenseOKButton = 2;

// Shows the file's text; false (and no window) when the file cannot be read.
bool ShowLicenseWindow(const std::string& path);

}  // namespace ui
