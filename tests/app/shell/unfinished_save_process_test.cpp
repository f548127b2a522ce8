// The real program killed (SIGKILL) in the middle of a whole save of a large queue, at the
// instant the save's new file appears beside the queue file: that file is never renamed,
// and the next start removes it (and leaves the queue file as it was).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/program_process.h"

namespace {

using namespace programtest;
namespace fs = std::filesystem;

constexpr char kLeftoverPrefix[] = ".Truvane Queue.plist.";

std::string DataFolder() {
  return fs::path(QueueFile()).parent_path().string();
}

std::vector<std::string> Leftovers() {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(DataFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kLeftoverPrefix)) left.push_back(name);
  }
  return left;
}

// A queue file of `count` downloads on hold: large enough that its whole save takes a while,
// small enough that a loaded machine starts the program with it twice within the test's bound.
std::string QueueText(int count) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Elements</key>\n\t<array>\n";
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    text += "\t\t<dict>\n\t\t\t<key>Filename</key>\n\t\t\t<string>held" + n +
            ".bin</string>\n\t\t\t<key>UID</key>\n\t\t\t<integer>" + std::to_string(100000 + i) +
            "</integer>\n\t\t\t<key>status</key>\n\t\t\t<integer>32</integer>\n\t\t\t<key>url "
            "data</key>\n\t\t\t<array>\n\t\t\t\t<dict>\n\t\t\t\t\t<key>url</key>\n\t\t\t\t\t<string>http://"
            "127.0.0.1:9/held" +
            n + ".bin</string>\n\t\t\t\t</dict>\n\t\t\t</array>\n\t\t</dict>\n";
  }
  text += "\t</array>\n</dict>\n</plist>\n";
  return text;
}

// Waits (bounded) until an item whose name starts with `prefix` is made in the watched
// folder.
bool WaitForItemNamed(int watch, const std::string& prefix, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  alignas(inotify_event) char events[8192];
  while (Clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 1))) != 1) continue;
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name).starts_with(prefix)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

TEST(UnfinishedSave, AKillDuringAWholeSaveLeavesNothingAfterTheNextStart) {
  fs::create_directories(DataFolder());
  for (const char* name : {"Truvane Queue.journal", "Truvane Queue.journal.folding"})
    fs::remove(DataFolder() + "/" + name);
  for (const std::string& name : Leftovers()) fs::remove(DataFolder() + "/" + name);
  testsupport::WriteFile(QueueFile(), QueueText(10000));
  // A first run writes the file in the program's own form, with the folders it adds to a
  // queue that has none: the run below then has nothing to save but the change it is given.
  {
    Program writer;
    ASSERT_TRUE(writer.WaitUntilAnswering(std::chrono::seconds(60)));
    ASSERT_TRUE(writer.Quit(std::chrono::seconds(60)));
  }
  for (const char* name : {"Truvane Queue.journal", "Truvane Queue.journal.folding"})
    fs::remove(DataFolder() + "/" + name);
  const std::string queue = testsupport::ReadFile(QueueFile());
  ASSERT_NE(queue.find("held10000.bin"), std::string::npos);

  {
    Program first;
    ASSERT_TRUE(first.WaitUntilAnswering(std::chrono::seconds(60)));
    // A change the quit's whole save takes in.
    std::string out;
    ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=http://127.0.0.1:9/changed.bin' Stqu:bool=false", out),
              0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, DataFolder().c_str(), IN_CREATE), 0);
    std::thread quitter([] {
      std::string answer;
      Send("--timeout 10 aevt quit", answer);
    });
    const bool saving = WaitForItemNamed(watch, kLeftoverPrefix, std::chrono::seconds(30));
    first.Kill();
    quitter.join();
    ::close(watch);
    ASSERT_TRUE(saving) << "the quit made no new queue file";
  }
  ASSERT_FALSE(Leftovers().empty()) << "the save ended before the kill";
  // Compared whole without a diff of megabytes in the failure.
  const std::string after = testsupport::ReadFile(QueueFile());
  EXPECT_TRUE(after == queue) << "the queue file changed: " << after.size() << " bytes, " << queue.size()
                              << " before";

  Program second;
  ASSERT_TRUE(second.WaitUntilAnswering(std::chrono::seconds(60)));
  EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
  EXPECT_TRUE(WaitUntil(std::chrono::seconds(30), [] {
    return ReadIfExists(LogFile()).find("left by a save that did not finish") != std::string::npos;
  }));
  EXPECT_TRUE(second.Quit(std::chrono::seconds(60)));
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
