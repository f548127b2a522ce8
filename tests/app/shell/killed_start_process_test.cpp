// The real program killed (SIGKILL) at a random instant in the first 50 ms after a download
// first put something into the download folder, then started again: the download is
// filed, and nothing it made outlives it, neither a "<name>.partial" nor a package left
// half made. The instants are drawn anew each run; the seed is printed with a failure.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/program_process.h"
#include "tests/servers/test_servers.h"

namespace {

using namespace programtest;
namespace fs = std::filesystem;

// Names in the folder that a download of `file` left beside its filed file.
std::vector<std::string> LeftOver(const std::string& folder, const std::string& file) {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(file) || name.starts_with(".truvane-new-package-")) left.push_back(name);
  }
  return left;
}

// The lines of `log` that name `file`.
std::string LinesNaming(const std::string& log, const std::string& file) {
  std::string lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find_first_of("\r\n", at);
    if (end == std::string::npos) end = log.size();
    if (log.substr(at, end - at).find(file) != std::string::npos) lines += log.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return lines;
}

// Waits (bounded) until something is made in the folder; false when nothing was.
bool WaitForFirstItem(int watch, std::chrono::milliseconds limit) {
  pollfd p{watch, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  char events[4096];
  return ::read(watch, events, sizeof events) > 0;
}

TEST(KilledStart, NothingADownloadMakesOutlivesAKillInItsFirstInstants) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  fs::create_directories(nginx.WwwDir() + "/slow");
  fs::create_directories(DownloadsFolder());
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // Microseconds: half of the kills anywhere in the 50 ms, half in its first 5 ms, where
  // a start makes most of what it makes.
  std::uniform_int_distribution<int> anywhere(0, 50000), early(0, 5000), which(0, 1);
  SCOPED_TRACE("seed " + std::to_string(seed));

  auto program = std::make_unique<Program>();
  ASSERT_TRUE(program->WaitUntilAnswering(std::chrono::seconds(30)));
  constexpr int kKills = 16;
  for (int i = 0; i < kKills; ++i) {
    const std::string file = "killed" + std::to_string(i) + ".bin";
    // About a quarter of a second at the slow location's rate: it runs past the kill.
    testsupport::WriteFile(nginx.WwwDir() + "/slow/" + file, std::string(16384, 'k'));
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/slow/" + file;

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, DownloadsFolder().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    // The start may come before the answer: the sender runs beside the watch.
    std::string out;
    std::thread sender([&] { Send("--timeout 10 TrES AUrl '----:TEXT=" + url + "' Stqu:bool=true", out); });
    const bool made = WaitForFirstItem(watch, std::chrono::seconds(20));
    const int waited = which(random) != 0 ? anywhere(random) : early(random);
    if (made) std::this_thread::sleep_for(std::chrono::microseconds(waited));
    program->Kill();
    sender.join();
    ::close(watch);
    ASSERT_TRUE(made) << "the download made nothing in the download folder";

    program = std::make_unique<Program>();
    ASSERT_TRUE(program->WaitUntilAnswering(std::chrono::seconds(30)));
    // Started at once rather than at the queue's next tick.
    Send("--timeout 10 TrES LQue", out);
    if (const std::size_t line = out.find("/slow/" + file); line != std::string::npos) {
      const std::size_t tab = out.rfind('\t', out.rfind('\t', line) - 1);
      Send("--timeout 10 TrES StQd ----:magn=" + out.substr(tab + 1, out.rfind('\t', line) - tab - 1), out);
    }
    const std::string filed = FiledBinFolder() + "/" + file;
    const bool clean = WaitUntil(std::chrono::seconds(30), [&] {
      return fs::exists(filed) && LeftOver(DownloadsFolder(), file).empty();
    });
    std::string left;
    for (const std::string& name : LeftOver(DownloadsFolder(), file)) {
      left += " " + name + " (";
      std::error_code ec;
      for (const auto& inside : fs::directory_iterator(DownloadsFolder() + "/" + name, ec))
        left += " " + inside.path().filename().string();
      left += " )";
    }
    ASSERT_TRUE(clean) << "killed " << waited << " us after the first item appeared (run " << i << "): filed "
                       << fs::exists(filed) << ", left:" << left << "\nthe log of both runs says of it:\n"
                       << LinesNaming(ReadIfExists(LogFile()), file);
    EXPECT_EQ(fs::file_size(filed), 16384u);
  }
  EXPECT_TRUE(program->Quit(std::chrono::seconds(30)));
}

}  // namespace
