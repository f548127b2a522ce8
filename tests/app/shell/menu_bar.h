#pragma once
// A window's menu bar worked as a person works it: the first menu opened by a click on its
// title, each next one by Right. A key goes only once the menu before it is shown, and
// with it the menus' hold on the keyboard: on a loaded machine a key given sooner goes to
// the window under the bar, or nowhere, and the menu reached is not the one meant.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/x_session.h"

namespace programtest {

// The top-most shown pop-up window of a menu's size; none while there is none.
inline std::optional<XWindowInfo> ShownMenuWindow(const std::string& display) {
  std::optional<XWindowInfo> top;
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.popup && w.width > 60 && w.height > 40) top = w;
  return top;
}

// Escape until no menu is shown (bounded); false when one stays.
inline bool CloseMenus(const std::string& display) {
  if (!ShownMenuWindow(display)) return true;
  return WaitUntil(std::chrono::seconds(10), [&] {
    ActOnDisplay(display, {"key:Escape"});
    return WaitUntil(std::chrono::seconds(1), [&] { return !ShownMenuWindow(display).has_value(); });
  });
}

// A shown menu once it stands still: two reads alike (a menu just mapped may still be
// placed or sized); none when none settles.
inline std::optional<XWindowInfo> SettledMenuWindow(const std::string& display) {
  std::optional<XWindowInfo> menu, previous;
  if (!WaitUntil(std::chrono::seconds(10), [&] {
        previous = std::exchange(menu, ShownMenuWindow(display));
        return menu && previous && menu->id == previous->id && menu->x == previous->x &&
               menu->y == previous->y && menu->height == previous->height;
      }))
    return std::nullopt;
  return menu;
}

// Opens menu `index` of the bar of the window at `window` (0: its first, the application
// menu); the menu's window once it stands still, or none when a step did not show.
inline std::optional<XWindowInfo> OpenMenuBarMenu(const std::string& display, const ScreenBox& window,
                                                  int index) {
  if (!CloseMenus(display)) return std::nullopt;
  const std::string title = std::to_string(window.x + 10) + "," + std::to_string(std::max(0, window.y) + 8);
  // A click the program was not yet ready for opens nothing: given again.
  if (!WaitUntil(std::chrono::seconds(30), [&] {
        return ActOnDisplay(display, {"click:" + title}) &&
               WaitUntil(std::chrono::seconds(3), [&] { return ShownMenuWindow(display).has_value(); });
      }))
    return std::nullopt;
  std::optional<XWindowInfo> menu = SettledMenuWindow(display);
  for (int step = 0; step < index && menu; ++step) {
    const XWindowInfo before = *menu;
    // The next menu is another window, to the right of the one before.
    if (!ActOnDisplay(display, {"key:Right"}) || !WaitUntil(std::chrono::seconds(10), [&] {
          const std::optional<XWindowInfo> now = ShownMenuWindow(display);
          return now && now->id != before.id && now->x > before.x;
        }))
      return std::nullopt;
    menu = SettledMenuWindow(display);
  }
  return menu;
}

}  // namespace programtest
