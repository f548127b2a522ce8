#pragma once
// The About window: two tabs, "About" (the program's name, its version and its copyright)
// and "Credits" (who made it and the free software it is built on), with a button that
// opens the licence agreement in the desktop's program for text - in a window of the
// program's own when that program would show nothing (none set, one that runs in a
// terminal, one that cannot start) - and an OK button that closes the window (Return and
// Escape press it). One window at a time: asking again
// brings the open one to the front.
//
// The licence is a plain-text file shipped with the program ("license.txt" in its
// resource folder); without it the button is disabled rather than doing nothing.

#include <cstdint>
#include <string>

namespace ui {

// Controls of the window, {'Truv', id}.
inline constexpr std::int32_t kAboutNameText = 1;
inline constexpr std::int32_t kAboutVersionText = 2;
inline constexpr std::int32_t kAboutOKButton = 3;
inline constexpr std::int32_t kAboutLicenseButton = 4;
inline constexpr std::int32_t kAboutCopyrightText = 5;
inline constexpr std::int32_t kAboutCreditsText = 6;
inline constexpr std::int32_t kAboutTabs = 7;
inline constexpr std::int32_t kAboutIcon = 8;

// The tabs, numbered as the strip numbers them.
inline constexpr int kAboutTab = 0;
inline constexpr int kCreditsTab = 1;

inline constexpr const char kLicenseResourceName[] = "license.txt";

void ShowAboutWindow(const std::string& version);
// Chooses a tab of the open About window, as a click on it does (nothing when none is open).
void ShowAboutWindowTab(int tab);

}  // namespace ui
