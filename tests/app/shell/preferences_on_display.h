#pragma once
// The preferences window of a program shown on a virtual display, worked as a person works
// it: opened with Ctrl+, from the main window, its controls clicked at their places, and
// the sharing server it starts asked for its greeting.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"

namespace programtest {

// Where the File Sharing pane's controls stand in the window's content: the "Share with
// other copies" check box's box and the port field.
inline constexpr int kShareCheckX = 34, kShareCheckY = 72;
inline constexpr int kPortFieldX = 325, kPortFieldY = 106;

// A click on the point (dx, dy) of a window's content.
inline std::string ClickAt(const ScreenBox& box, int dx, int dy) {
  return "click:" + std::to_string(box.x + dx) + "," + std::to_string(box.y + dy);
}

// With the program running on `display`: presses Ctrl+, once the main window has the
// keyboard, and waits for the preferences window, whose box `prefs` gets, to have it in turn: keys
// pressed before then go to the window that had the keyboard.
inline void OpenWithControlComma(const std::string& display, std::optional<ScreenBox>& prefs) {
  using namespace std::chrono_literals;
  ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(display, "Truvane").has_value(); }))
      << WindowTree(display);
  ASSERT_TRUE(MainWindowTakesTheKeyboard(display)) << WindowTree(display);
  ASSERT_TRUE(PressKeys(display, "Control_L+comma"));
  ASSERT_TRUE(WaitUntil(20s, [&] { return (prefs = FindWindowBox(display, "Preferences")).has_value(); }))
      << WindowTree(display);
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Preferences", 20s)) << WindowTree(display);
}

// The first bytes a server on 127.0.0.1:`port` sends, read for at most two seconds; empty
// when nothing listens there.
inline std::string Greeting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    char buf[64];
    ssize_t n;
    while (out.size() < 42 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
      out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The program's sharing server greets on 127.0.0.1:`port`.
inline bool SharingServerAnswers(int port) {
  return Greeting(port).rfind("TR5070<", 0) == 0;
}

}  // namespace programtest
