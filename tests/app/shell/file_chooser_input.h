#pragma once
// Naming a file in an open file chooser by keys, as a person types a path into its name
// field and presses Return.

#include <chrono>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/x_session.h"

namespace programtest {

// How many shown top-level windows carry this title: a chooser and the box it opens to
// say that a typed name names nothing share the chooser's title.
inline int CountWindowsTitled(const std::string& display, const std::string& title) {
  int count = 0;
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.name == title) ++count;
  return count;
}

// Types `path` into the name field of the chooser titled `title` and presses Return; true
// once the chooser has gone. On a loaded machine a key typed while the chooser is still
// taking the keyboard is lost and the path then names nothing: the chooser says so in a
// box of its own, which is closed, and the whole path is typed again over what was there.
// Closing that box leaves the keyboard with no window of the program's: a click on the
// name field (the chooser's row above "Files of type", 54 px over its lower edge) gives it
// back, and Alt+N (the "File name" label's mnemonic) makes sure the field has it.
inline bool ChoosePathInChooser(const std::string& display, const std::string& title,
                                const std::string& path) {
  using namespace std::chrono_literals;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::optional<ScreenBox> chooser = FindWindowBox(display, title);
    if (!chooser) return attempt > 0;  // gone late, after a slow Return
    WaitUntilSteady(display, *chooser);
    WaitUntilItHasTheKeyboard(display, title);
    if (!ActOnDisplay(display, {"click:" + std::to_string(chooser->CenterX()) + "," +
                                    std::to_string(chooser->y + chooser->height - 54),
                                "key:Alt_L+n", "key:Control_L+a", "type:" + path, "pause:300", "key:Return"}))
      return false;
    if (WaitUntil(10s, [&] { return !FindWindowBox(display, title); })) return true;
    if (WaitUntil(5s, [&] { return CountWindowsTitled(display, title) > 1; })) {
      ActOnDisplay(display, {"key:Return"});
      WaitUntil(5s, [&] { return CountWindowsTitled(display, title) <= 1; });
    }
  }
  return false;
}

}  // namespace programtest
