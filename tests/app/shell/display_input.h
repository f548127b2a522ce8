#pragma once
// Working the program's windows on a virtual X display as a person would: where a window
// stands, pointer clicks and typed keys (XTest), and finding a menu that popped up and its
// item lines in a grab of the screen.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/virtual_display.h"
#include "tests/support/temp_home.h"

namespace programtest {

struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  int CenterX() const { return x + width / 2; }
  int CenterY() const { return y + height / 2; }
};

// The mapped window with this title, in screen coordinates; none when it is not shown.
inline std::optional<ScreenBox> FindWindowBox(const std::string& display, const std::string& title) {
  const auto w = XWindowNamed(display, title);
  if (!w || !w->viewable) return std::nullopt;
  return ScreenBox{w->x, w->y, w->width, w->height};
}

// The X id of the mapped window with this title ("0x..."); "" when it is not shown.
inline std::string FindWindowId(const std::string& display, const std::string& title) {
  const auto w = XWindowNamed(display, title);
  if (!w || !w->viewable) return {};
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", w->id);
  return id;
}

// Keeps a grab of the window with this title alone under TRUVANE_SCREENSHOT_DIR, when it
// is set: its own pixels, at their size, for a look at its layout.
inline void KeepWindow(const std::string& display, const std::string& title, const std::string& name) {
  const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR");
  if (!dir) return;
  const std::string id = FindWindowId(display, title);
  if (id.empty()) return;
  if (auto image = GrabScreen(display, id)) SaveScreenPng(*image, std::string(dir) + "/" + name + ".png");
}

// Runs input actions in order through XTest, each one of:
//   "click:X,Y" (left button), "rclick:X,Y" (right button), "dclick:X,Y" (a double-click),
//   "key:Control_L+a" (one chord),
//   "press:X,Y", "move:X,Y", "release:X,Y" (the left button held between, for drags),
//   "pause:MS" (a wait), "hold:Control_L" and "letgo:Control_L" (a key held down across
//   the actions between, as a modifier held through a drag),
//   "until:PATH|TEXT" (waits, at most 30 s, until the file holds the text: a drag's
//   source says its target answered; the run fails when it never does),
//   "type:text" (letters, digits, blanks and the punctuation of URLs, one key each).
// False when the display could not be reached.
inline bool ActOnDisplay(const std::string& display, const std::vector<std::string>& actions) {
  using std::chrono::milliseconds;
  // The pauses give the program's event loop its turn between a pointer's arrival and its
  // click, and between the keys of a chord and the next, as a hand's pace would.
  auto rest = [](int ms) { std::this_thread::sleep_for(milliseconds(ms)); };
  auto point = [](const std::string& arg, int& x, int& y) {
    return std::sscanf(arg.c_str(), "%d,%d", &x, &y) == 2;
  };
  auto chord = [&](const std::string& keys) {
    std::vector<std::string> names;
    for (std::size_t from = 0; from <= keys.size();) {
      const std::size_t plus = keys.find('+', from + 1);
      const std::size_t to = plus == std::string::npos ? keys.size() : plus;
      names.push_back(keys.substr(from, to - from));
      from = to + 1;
    }
    const bool ok = XKeyChord(display, names);
    rest(30);
    return ok;
  };
  for (const std::string& action : actions) {
    const auto colon = action.find(':');
    const std::string kind = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    int x = 0, y = 0;
    bool ok = true;
    if (kind == "click" || kind == "rclick") {
      const unsigned button = kind == "click" ? 1 : 3;
      ok = point(arg, x, y) && XMovePointer(display, x, y);
      rest(100);
      ok = ok && XButton(display, button, true);
      rest(50);
      ok = ok && XButton(display, button, false);
      rest(100);
    } else if (kind == "dclick") {
      ok = point(arg, x, y) && XMovePointer(display, x, y);
      rest(100);
      for (int i = 0; i < 2 && ok; ++i) {
        ok = XButton(display, 1, true);
        rest(30);
        ok = ok && XButton(display, 1, false);
        rest(30);
      }
      rest(100);
    } else if (kind == "press" || kind == "move" || kind == "release") {
      // A drag by hand: the button held from press to release, the pointer moved in between.
      ok = point(arg, x, y) && XMovePointer(display, x, y);
      rest(150);
      if (kind != "move") {
        ok = ok && XButton(display, 1, kind == "press");
        rest(150);
      }
    } else if (kind == "pause") {
      rest(std::atoi(arg.c_str()));
    } else if (kind == "until") {
      const auto bar = arg.find('|');
      const std::string path = arg.substr(0, bar), text = bar == std::string::npos ? "" : arg.substr(bar + 1);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (ReadIfExists(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        rest(20);
      }
    } else if (kind == "key") {
      ok = chord(arg);
    } else if (kind == "hold" || kind == "letgo") {
      ok = XKey(display, arg, kind == "hold");
      rest(100);
    } else if (kind == "type") {
      for (char c : arg) {
        ok = ok && XTypeCharacter(display, c);
        rest(30);
      }
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

inline int Luminance(const std::array<int, 3>& p) {
  return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
}

// The main window's toolbar buttons in a grab, found by their labels under the icons (dark
// ink while enabled, grey while not), in the row 60 to 76 below the window's top: each
// label's left and right edge and its darkest ink. The buttons end at the first wide gap
// (the flexible space before the search field); a separator's line of a pixel or two is
// no button.
struct ToolbarLabel {
  int left = 0, right = 0, darkest = 255;
};
inline std::vector<ToolbarLabel> ToolbarLabelsIn(const ScreenImage& image, const ScreenBox& window) {
  std::vector<ToolbarLabel> labels;
  int gap = 0;
  for (int x = window.x + 4; x < window.x + window.width - 4; ++x) {
    int darkest = 255;
    for (int y = window.y + 60; y < window.y + 76; ++y)
      darkest = std::min(
          darkest, Luminance(image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                       static_cast<std::size_t>(x)]));
    if (darkest >= 200) {
      ++gap;
      if (gap > 80 && !labels.empty()) break;
      continue;
    }
    if (labels.empty() || gap > 8) labels.push_back({x, x, darkest});
    labels.back().right = x;
    labels.back().darkest = std::min(labels.back().darkest, darkest);
    gap = 0;
  }
  std::erase_if(labels, [](const ToolbarLabel& b) { return b.right - b.left < 4; });
  return labels;
}

// The box of the pixels that differ between two grabs of the screen within `reach` of a
// point: where a menu popped up near the click that opened it. None when nothing changed.
inline std::optional<ScreenBox> ChangedBoxNear(const ScreenImage& before, const ScreenImage& after, int px,
                                               int py, int reach) {
  if (before.width != after.width || before.height != after.height) return std::nullopt;
  int left = after.width, top = after.height, right = -1, bottom = -1;
  for (int y = std::max(0, py - reach); y < std::min(after.height, py + reach); ++y)
    for (int x = std::max(0, px - reach); x < std::min(after.width, px + reach); ++x) {
      const auto i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(after.width) + static_cast<std::size_t>(x);
      const auto& a = before.rgb[i];
      const auto& b = after.rgb[i];
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  if (right < 0) return std::nullopt;
  return ScreenBox{left, top, right - left + 1, bottom - top + 1};
}

// Whether two grabs of one screen show `box` alike, pixel for pixel.
inline bool SameIn(const ScreenImage& a, const ScreenImage& b, const ScreenBox& box) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = std::max(0, box.y); y < std::min(a.height, box.y + box.height); ++y)
    for (int x = std::max(0, box.x); x < std::min(a.width, box.x + box.width); ++x) {
      const auto i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x);
      if (a.rgb[i] != b.rgb[i]) return false;
    }
  return true;
}

// The screen once `box` of it has been the same in three grabs in a row, within `limit`: what
// it shows is done drawing. Only the box is read, so a caret or a tray icon elsewhere cannot
// hold the wait. nullopt when the box never stayed still.
inline std::optional<ScreenImage> SettledIn(const std::string& display, const ScreenBox& box,
                                            std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<ScreenImage> last;
  for (int same = 0; std::chrono::steady_clock::now() < deadline;) {
    std::optional<ScreenImage> now = GrabScreen(display);
    same = now && last && SameIn(*last, *now, box) ? same + 1 : 0;
    last = std::move(now);
    if (same >= 2) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// Waits (bounded) until a window just shown has been drawn and taken the keyboard: two grabs
// a little apart show its box the same. Keys pressed before that may go nowhere on a
// loaded machine.
inline bool WaitUntilSteady(const std::string& display, const ScreenBox& box,
                            std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<ScreenImage> before = GrabScreen(display);
  while (before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::optional<ScreenImage> after = GrabScreen(display);
    if (!after) return false;
    if (!ChangedBoxNear(*before, *after, box.x + box.width / 2, box.y + box.height / 2,
                        std::max(box.width, box.height) / 2 + 1))
      return true;
    before = std::move(after);
  }
  return false;
}

// Waits (bounded) until the window with this title has the keyboard: the display has no
// window manager, and keys typed before the program has handed the keyboard to a window it
// just showed go to the window that had it. False when the limit passed first.
inline bool WaitUntilItHasTheKeyboard(const std::string& display, const std::string& title,
                                      std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto w = XWindowNamed(display, title);
    if (w && w->viewable && XHasKeyboard(display, w->id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Gives the main window the keyboard as a person does, by a click on its status line (which
// acts on nothing), unless it has it already, and waits (bounded) until it has it. Without a
// window manager nothing else hands it the keys: a window just shown takes them when the
// program gets to it, which on a loaded machine may be seconds later, and a closed window
// hands them to no one; a key pressed meanwhile goes to whoever had them, or nowhere.
inline bool MainWindowTakesTheKeyboard(const std::string& display,
                                       std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto w = XWindowNamed(display, "Truvane");
  if (w && w->viewable && XHasKeyboard(display, w->id)) return true;
  const std::optional<ScreenBox> main = FindWindowBox(display, "Truvane");
  return main &&
         ActOnDisplay(display, {"click:" + std::to_string(main->x + main->width - 40) + "," +
                                std::to_string(main->y + main->height - 10)}) &&
         WaitUntilItHasTheKeyboard(display, "Truvane", limit);
}

// Whether an alert or a question of the program is up and ready for its keys: a second
// window with the program's name beside the main one, the top-most of them holding the
// keyboard.
inline bool AlertShown(const std::string& display) {
  int named = 0;
  unsigned long top = 0;
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.name == "Truvane") {
      ++named;
      top = w.id;
    }
  return named >= 2 && XHasKeyboard(display, top);
}

// The lines of text inside a box (a menu's items, enabled or dimmed), top to bottom: runs
// of pixel rows holding pixels much darker than the box's background. Thin runs (separator
// lines) are left out.
inline std::vector<ScreenBox> TextLinesIn(const ScreenImage& image, const ScreenBox& box) {
  std::vector<ScreenBox> lines;
  // The background: the most common luminance along the box's inner left edge.
  std::array<int, 256> counts{};
  for (int y = box.y; y < box.y + box.height; ++y)
    ++counts[static_cast<std::size_t>(
        Luminance(image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(box.x + std::min(3, box.width - 1))]))];
  const int background = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  int start = -1;
  for (int y = box.y; y <= box.y + box.height; ++y) {
    bool ink = false;
    if (y < box.y + box.height)
      for (int x = box.x + 4; x < box.x + box.width - 4 && !ink; ++x)
        ink = background -
                  Luminance(image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                      static_cast<std::size_t>(x)]) >
              60;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      if (y - start >= 5) lines.push_back({box.x, start, box.width, y - start});
      start = -1;
    }
  }
  return lines;
}

// The lines of an open pop-up menu's own grab, enabled or dimmed (dimmed text is light):
// runs of rows that hold anything but its background (its most common luminance). Thin
// runs, the separators, are left out.
inline std::vector<ScreenBox> MenuLinesIn(const ScreenImage& image) {
  std::vector<ScreenBox> lines;
  std::array<int, 256> counts{};
  for (const auto& p : image.rgb) ++counts[static_cast<std::size_t>(Luminance(p))];
  const int background = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  int start = -1;
  for (int y = 0; y <= image.height; ++y) {
    bool ink = false;
    for (int x = 4; y < image.height && x < image.width - 4 && !ink; ++x)
      ink = std::abs(background -
                     Luminance(image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                         static_cast<std::size_t>(x)])) > 25;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      if (y - start >= 5) lines.push_back({0, start, image.width, y - start});
      start = -1;
    }
  }
  return lines;
}

// The lines of the open pop-up menu `menu` (an X window id); none when it cannot be grabbed.
inline std::vector<ScreenBox> MenuLines(const std::string& display, unsigned long menu) {
  const auto image = XGrab(display, menu);
  return image ? MenuLinesIn(*image) : std::vector<ScreenBox>{};
}

// Rows of the screen inside a box that hold at least `minimum` pixels of this colour:
// where a list draws its selection.
inline std::optional<ScreenBox> ColourBandIn(const ScreenImage& image, const ScreenBox& box,
                                             std::array<int, 3> colour, int minimum) {
  int top = -1, bottom = -1;
  for (int y = box.y; y < box.y + box.height; ++y) {
    int count = 0;
    for (int x = box.x; x < box.x + box.width; ++x) {
      const auto& p = image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                static_cast<std::size_t>(x)];
      if (std::abs(p[0] - colour[0]) <= 6 && std::abs(p[1] - colour[1]) <= 6 &&
          std::abs(p[2] - colour[2]) <= 6)
        ++count;
    }
    if (count >= minimum) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0) return std::nullopt;
  return ScreenBox{box.x, top, box.width, bottom - top + 1};
}

// The menu's selection colour, the style's highlight.
inline constexpr std::array<int, 3> kMenuSelection{48, 140, 198};

// The line of a menu's grab the highlight is on, counting its lines (MenuLinesIn) from the
// top; -1 for none.
inline int HighlightedMenuLine(const ScreenImage& image) {
  const std::vector<ScreenBox> lines = MenuLinesIn(image);
  const auto band = ColourBandIn(image, {0, 0, image.width, image.height}, kMenuSelection, image.width / 2);
  if (!band) return -1;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].CenterY() >= band->y && lines[i].CenterY() <= band->y + band->height)
      return static_cast<int>(i);
  return -1;
}

}  // namespace programtest
