#pragma once
// A menu the program popped up, read from its own window: a pop-up menu is a window of its
// own on the display (one no window manager handles), so where it stands and the lines it
// shows are read from that window alone, not from what changed on the screen around the
// click (which also holds the pressed button, a highlight, a row's selection).

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/x_session.h"

namespace programtest {

struct ShownMenu {
  ScreenBox box;                 // on the screen
  std::vector<ScreenBox> lines;  // its items' lines of text, top to bottom, on the screen
};

// The top-most shown pop-up window of a menu's size with at least `lines` lines drawn in
// it; none while there is no such window.
inline std::optional<ShownMenu> ShownPopUpMenu(const std::string& display, std::size_t lines = 1) {
  std::optional<XWindowInfo> top;
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.popup && w.width > 60 && w.height > 40) top = w;
  if (!top) return std::nullopt;
  const std::optional<ScreenImage> image = XGrab(display, top->id);
  if (!image || image->width != top->width || image->height != top->height) return std::nullopt;
  ShownMenu menu{{top->x, top->y, top->width, top->height}, {}};
  for (ScreenBox line : TextLinesIn(*image, {0, 0, image->width, image->height})) {
    line.x += top->x;
    line.y += top->y;
    menu.lines.push_back(line);
  }
  if (menu.lines.size() < lines) return std::nullopt;
  return menu;
}

// Clicks (`click`: "click" or "rclick") at a point and waits, bounded, for a menu with at
// least `lines` lines to show.
inline std::optional<ShownMenu> PopUpMenuByClick(const std::string& display, const std::string& click, int x,
                                                 int y, std::size_t lines = 2) {
  if (!ActOnDisplay(display, {click + ":" + std::to_string(x) + "," + std::to_string(y)}))
    return std::nullopt;
  // Read twice alike: a window just mapped may not be drawn whole yet.
  std::optional<ShownMenu> menu, previous;
  const bool drawn = WaitUntil(std::chrono::seconds(10), [&] {
    previous = std::exchange(menu, ShownPopUpMenu(display, lines));
    return menu && previous && menu->lines.size() == previous->lines.size() &&
           menu->box.y == previous->box.y && menu->box.height == previous->box.height;
  });
  if (!drawn) menu.reset();
  return menu;
}

}  // namespace programtest
