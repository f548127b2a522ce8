#pragma once
// A virtual X display for the tests that run the program's windows on a real X server
// (Xvfb), and what can be read of the screen from outside the program (through the test's
// own connection, x_session.h).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "tests/app/shell/program_process.h"
#include "tests/app/shell/x_session.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_desktop.h"

namespace programtest {

// An Xvfb server on a display number of its own; killed with the object.
//
// Tests run in parallel processes, so the number is claimed under a lock file held with
// flock from before Xvfb starts until after it has exited: an Xvfb that is shutting down
// removes its socket after its own lock file, and a new server taking the freed number in
// between would lose its socket to it ("could not connect to display"). A number a server
// outside the tests holds makes Xvfb give up, and the next number is tried. -noreset keeps
// the server as it is when its last client goes, for the program started after it.
class VirtualDisplay {
 public:
  // `screen`: Xvfb's screen, "WIDTHxHEIGHTxDEPTH".
  explicit VirtualDisplay(std::string screen = "1280x800x24") : screen_(std::move(screen)) {
    const std::string locks = "/tmp/truvane-test-displays";
    ::mkdir(locks.c_str(), 01777);
    for (int n = 20; n < 400 && display_.empty(); ++n) {
      const std::string lockPath = locks + "/" + std::to_string(n) + ".lock";
      const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (lock < 0) continue;
      if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        continue;
      }
      const std::string xlock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (::access(xlock.c_str(), F_OK) == 0 && !ServerLockIsStale(xlock)) {
        ::close(lock);
        continue;
      }
      if (Start(n)) {
        lock_ = lock;
      } else {
        ::close(lock);
      }
    }
  }
  ~VirtualDisplay() {
    Stop();
    if (lock_ >= 0) ::close(lock_);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& display() const { return display_; }

 private:
  // A lock file whose server is gone (killed without cleaning up) does not hold a number.
  static bool ServerLockIsStale(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    long pid = 0;
    const bool read = std::fscanf(f, "%ld", &pid) == 1;
    std::fclose(f);
    return read && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }

  // Starts Xvfb on :n and waits (bounded) until it says it accepts clients.
  bool Start(int n) {
    server_.emplace(":" + std::to_string(n), screen_);
    display_ = server_->display();
    if (display_.empty()) server_.reset();
    return !display_.empty();
  }

  void Stop() {
    if (!display_.empty()) CloseXSession(display_);
    server_.reset();
  }

  std::string screen_;
  std::optional<testsupport::XvfbServer> server_;
  int lock_ = -1;
  std::string display_;
};

// The names of the top-level windows on the display.
inline std::string WindowTree(const std::string& display) {
  std::string out;
  const std::string command = "timeout 5 xwininfo -display " + display + " -root -tree 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// With `window` (an X window id, "0x..."), that window's own pixels: a pop-up menu shows
// black in a grab of the whole screen, but not in its own.
inline std::optional<ScreenImage> GrabScreen(const std::string& display, const std::string& window = "") {
  return XGrab(display, window.empty() ? 0 : std::strtoul(window.c_str(), nullptr, 0));
}

// Writes the screen as an RGB PNG at `path`, for a person to look at; false when it cannot.
inline bool SaveScreenPng(const ScreenImage& image, const std::string& path) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(image.height) * (3 * static_cast<std::size_t>(image.width) + 1));
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < image.width; ++x)
      for (int c : image.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(x)])
        raw += static_cast<char>(c);
  }
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
               reinterpret_cast<const Bytef*>(raw.data()), raw.size()) != Z_OK)
    return false;
  packed.resize(packedSize);
  auto be = [](std::uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be(static_cast<std::uint32_t>(data.size())) + body + be(crc);
  };
  const std::string header = be(static_cast<std::uint32_t>(image.width)) +
                             be(static_cast<std::uint32_t>(image.height)) + std::string("\x08\x02\0\0\0", 5);
  const std::string png =
      std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  return std::fclose(out) == 0 && ok;
}

// Keeps a grab of the screen under TRUVANE_SCREENSHOT_DIR, when it is set.
inline void KeepScreen(const std::string& display, const std::string& name) {
  const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR");
  if (!dir) return;
  if (auto screen = GrabScreen(display)) SaveScreenPng(*screen, std::string(dir) + "/" + name + ".png");
}

// Pixels within `tolerance` of the colour on every channel.
inline int CountPixelsNear(const ScreenImage& image, std::array<int, 3> colour, int tolerance) {
  int count = 0;
  for (const auto& p : image.rgb)
    if (std::abs(p[0] - colour[0]) <= tolerance && std::abs(p[1] - colour[1]) <= tolerance &&
        std::abs(p[2] - colour[2]) <= tolerance)
      ++count;
  return count;
}

// Presses `keys` ("Control_L+1") on the display through the XTest extension, as a user's
// keyboard would; false when that could not be done.
inline bool PressKeys(const std::string& display, const std::string& keys) {
  std::vector<std::string> chord;
  for (std::size_t from = 0; from <= keys.size();) {
    const std::size_t plus = keys.find('+', from + 1);
    const std::size_t to = plus == std::string::npos ? keys.size() : plus;
    chord.push_back(keys.substr(from, to - from));
    from = to + 1;
  }
  return XKeyChord(display, chord);
}

}  // namespace programtest
