#pragma once
// Working a saved server in the real program on a virtual display, as a person would: the
// server written to the preferences so that it connects at start-up, its row under Remote
// Servers, what the server was asked, and the contextual menus of the lists, found by
// their size (what a grab shows inside a pop-up may come out black, so its items are
// chosen with the keys and their text is not relied on).

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/values/value.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/window_managers.h"

namespace programtest {

inline std::string At(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}

// The host row under Remote Servers, from the main window's top-left: the first row below
// the section's title, which follows the five rows of the library.
inline constexpr int kHostRowX = 90;
inline constexpr int kHostRowY = 214;
// The source list's width: the local pane starts there, and takes half of the rest.
inline constexpr int kSourceListWidth = 190;

// A favourite's password in the older scrambled form of its "data" (which the program reads
// and converts).
inline values::Data ScrambledPassword(const std::string& password) {
  values::Bytes scrambled;
  for (std::size_t i = 0; i < password.size(); ++i)
    scrambled.push_back(static_cast<std::uint8_t>(password[i] ^ ((23 + 17 * i) % 127)));
  return values::Data{scrambled};
}

// A favourite of the preferences' "Favouritesv2" that connects at start-up, its password in
// the older scrambled form.
inline values::Value SavedServerEntry(const std::string& address, const std::string& user,
                                      const std::string& password, int hostType,
                                      values::Dictionary more = {}) {
  more.emplace("address", values::Value(address));
  more.emplace("user", values::Value(user));
  more.emplace("hostType", values::Value(hostType));
  more.emplace("autoconnect", values::Value(true));
  more.emplace("data", values::Value(ScrambledPassword(password)));
  return values::Value(std::move(more));
}

// The preferences of a start with that one saved server; "Start On Launch" (the download
// queue) as given.
inline void WriteSavedServer(const std::string& name, values::Value entry, bool startOnLaunch = false) {
  WritePreferences({{"Favouritesv2", values::Value(values::Dictionary{{name, std::move(entry)}})},
                    {"Start On Launch", startOnLaunch}});
}

// The real program on a virtual display, started on preferences that hold a saved server
// which connects at start-up (WriteSavedServer first). Ready once the program answers, its
// main window shows and, when `listed` is given, the server says it was asked for its first
// listing; otherwise failure() tells which step did not come, for the test's assertion.
// Destroyed, it kills a program still running, then its window manager and the display.
class SavedServerScreen {
 public:
  // `screen`: the virtual display's size, as VirtualDisplay takes it; `windowManager`: one
  // of WindowManagerNames(), started before the program.
  explicit SavedServerScreen(const std::function<bool()>& listed = {},
                             const std::string& screen = "1280x800x24",
                             const std::string& windowManager = "none")
      : x_(screen) {
    if (x_.display().empty()) {
      failure_ = "Xvfb did not start";
      return;
    }
    wm_.emplace(x_.display(), windowManager);
    if (!wm_->ok()) {
      failure_ = windowManager + " did not take the screen";
      return;
    }
    program_.emplace(std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x_.display()},
                                                                      {"QT_QPA_PLATFORM", "xcb"}});
    if (!program_->WaitUntilAnswering(std::chrono::seconds(30))) {
      failure_ = ReadIfExists(program_->StandardErrorFile());
      return;
    }
    if (!WaitUntil(std::chrono::seconds(20),
                   [&] { return (main_ = FindWindowBox(x_.display(), "Truvane")).has_value(); })) {
      failure_ = WindowTree(x_.display());
      return;
    }
    if (listed && !WaitUntil(std::chrono::seconds(30), listed)) failure_ = "the saved server never listed";
  }

  bool ok() const { return failure_.empty() && main_.has_value(); }
  const std::string& failure() const { return failure_; }
  const std::string& display() const { return x_.display(); }
  // Only once ok().
  Program& program() { return *program_; }
  const ScreenBox& main() const { return *main_; }

 private:
  VirtualDisplay x_;  // declared first: the program goes before its window manager and display
  std::optional<WindowManagerOnDisplay> wm_;
  std::optional<Program> program_;
  std::optional<ScreenBox> main_;
  std::string failure_;
};

// Whether the server was sent that exact command line / a line that begins so.
template <class Server>
bool ServerWasSent(const Server& server, const std::string& command) {
  const auto commands = server.Commands();
  return std::any_of(commands.begin(), commands.end(), [&](const std::string& c) { return c == command; });
}
template <class Server>
bool ServerWasSentSome(const Server& server, const std::string& start) {
  const auto commands = server.Commands();
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& c) { return c.rfind(start, 0) == 0; });
}

// How a menu is told apart from what else may change near a click: its height, which
// follows from how many items it has.
struct MenuSize {
  int minHeight = 20;
  int maxHeight = INT_MAX;  // exclusive
};

// Right-clicks at a point and waits (up to `wait`) for a menu to pop up there: the box of the
// pixels that changed within `reach` of the click, once it is of that size and at least 60
// wide. None when no such box came.
inline std::optional<ScreenBox> PopUpMenuAt(const std::string& display, int x, int y, MenuSize size,
                                            int reach = 400,
                                            std::chrono::seconds wait = std::chrono::seconds(10)) {
  const auto fits = [&](const std::optional<ScreenBox>& box) {
    return box && box->height >= size.minHeight && box->height < size.maxHeight && box->width >= 60;
  };
  const std::optional<ScreenImage> before = GrabScreen(display);
  if (!before || !ActOnDisplay(display, {"rclick:" + At(x, y)})) return std::nullopt;
  std::optional<ScreenBox> menu;
  WaitUntil(wait, [&] {
    const std::optional<ScreenImage> after = GrabScreen(display);
    if (!after) return false;
    menu = ChangedBoxNear(*before, *after, x, y, reach);
    return fits(menu);
  });
  if (!fits(menu)) menu.reset();
  return menu;
}

// Whether the first row under Remote Servers is there: a connected host's row carries its
// eject button at the source list's right edge, where the header below it (shown in its
// place until the saved server connects, some seconds after start-up) has nothing.
// `rowY`: the row's place from the window's top (lower than kHostRowY when the source list's
// rows are taller, in the Standard text of the lists).
inline bool HostRowShown(const std::string& display, const ScreenBox& main, int rowY = kHostRowY) {
  const std::optional<ScreenImage> screen = GrabScreen(display);
  if (!screen) return false;
  for (int y = main.y + rowY - 5; y <= main.y + rowY + 7; ++y) {
    for (int x = main.x + 172; x <= main.x + 188; ++x) {
      if (x < 0 || y < 0 || x >= screen->width || y >= screen->height) continue;
      const auto& p = screen->rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen->width) +
                                  static_cast<std::size_t>(x)];
      if (p[0] + p[1] + p[2] < 450) return true;
    }
  }
  return false;
}

// Whether the host row is the source list's chosen row: the room between its name and its
// eject button shows the selection's blue, where an unchosen row shows the list's white.
inline bool HostRowSelected(const ScreenImage& image, const ScreenBox& main, int rowY = kHostRowY) {
  int blue = 0, looked = 0;
  for (int y = main.y + rowY - 3; y <= main.y + rowY + 3; ++y) {
    for (int x = main.x + 150; x <= main.x + 165; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      ++looked;
      const auto& p = image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                static_cast<std::size_t>(x)];
      if (p[2] >= 150 && p[2] - p[0] >= 80) ++blue;
    }
  }
  return looked > 0 && blue * 4 >= looked * 3;
}

// Clicks the host row under Remote Servers and waits until the row is chosen and the screen
// changed within `reach` of a point where its list (or the pane beside it) shows. A change
// there alone is not enough: on a loaded machine the list the program started with may still
// be settling its columns when the click lands, and a click on a row the source list is still
// placing can choose nothing. A row already chosen (the click of an earlier try took) shows
// its folder already.
inline bool ShowHostRow(const std::string& display, const ScreenBox& main, int watchX, int watchY, int reach,
                        std::chrono::seconds wait = std::chrono::seconds(20), int rowY = kHostRowY) {
  const std::optional<ScreenImage> before = GrabScreen(display);
  if (!before) return false;
  if (HostRowSelected(*before, main, rowY)) return true;
  if (!ActOnDisplay(display, {"click:" + At(main.x + kHostRowX, main.y + rowY)})) return false;
  return WaitUntil(wait, [&] {
    const std::optional<ScreenImage> after = GrabScreen(display);
    return after && HostRowSelected(*after, main, rowY) &&
           ChangedBoxNear(*before, *after, watchX, watchY, reach).has_value();
  });
}

// Waits (bounded) until the list has drawn `rows` rows from the one at `firstRowY` down (dark
// text within 150 px of `x` in each) and two looks a moment apart agree there. The list
// changes as soon as a server is chosen, well before its listing is in: on a loaded machine a
// click or a press on a row the list is still filling in lands on nothing.
inline bool RowsDrawn(const std::string& display, int x, int firstRowY, int rows,
                      std::chrono::seconds wait = std::chrono::seconds(30), int rowHeight = 20) {
  const auto inked = [&](const ScreenImage& image, int rowY) {
    int ink = 0;
    for (int y = std::max(0, rowY - rowHeight / 3); y <= rowY + rowHeight / 3 && y < image.height; ++y)
      for (int px = std::max(0, x - 150); px < x + 150 && px < image.width; ++px)
        if (Luminance(image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                static_cast<std::size_t>(px)]) < 120)
          ++ink;
    return ink > 10;
  };
  const int middle = firstRowY + (rows - 1) * rowHeight / 2;
  const int reach = (rows + 1) * rowHeight / 2 + rowHeight;
  return WaitUntil(wait, [&] {
    const std::optional<ScreenImage> first = GrabScreen(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<ScreenImage> second = GrabScreen(display);
    if (!first || !second || ChangedBoxNear(*first, *second, x, middle, reach)) return false;
    for (int r = 0; r < rows; ++r)
      if (!inked(*second, firstRowY + r * rowHeight)) return false;
    return true;
  });
}

}  // namespace programtest
