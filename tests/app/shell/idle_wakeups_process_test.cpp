// The real program left idle sleeps: with sharing on, and with a download scheduled an hour
// ahead, it wakes for its own slow timers alone, not once a second for a file server with
// nothing to send nor every two seconds for a moment an hour off. A wake-up is counted
// as the kernel counts a thread going to sleep of its own accord (its voluntary context
// switches, summed over every thread); being pushed off a core by a busy neighbour is not
// the program waking, and is left out so the count holds on a loaded machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "platform/values/dates/clock.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/two_copies.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Voluntary context switches of every thread of `pid`, by thread id.
std::map<std::string, std::int64_t> SleepsByThread(pid_t pid) {
  std::map<std::string, std::int64_t> sleeps;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        sleeps[task.path().filename().string()] = std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return sleeps;
}

// Wake-ups a second over one window; a thread that began inside it counts whole.
double WakeupsPerSecond(pid_t pid, std::chrono::seconds window) {
  const auto before = SleepsByThread(pid);
  std::this_thread::sleep_for(window);
  std::int64_t woke = 0;
  for (const auto& [tid, count] : SleepsByThread(pid)) {
    const auto was = before.find(tid);
    woke += count - (was == before.end() ? 0 : was->second);
  }
  return static_cast<double>(woke) / static_cast<double>(window.count());
}

// The fewest wake-ups a second over up to `windows` windows, stopping at the first at or
// below `most`: the start-up's one-off timers and a burst of load fall into single windows,
// while a routine that wakes on an interval shows in every one.
double FewestWakeupsPerSecond(pid_t pid, double most, int windows = 4) {
  double fewest = 1e9;
  for (int i = 0; i < windows && fewest > most; ++i) fewest = std::min(fewest, WakeupsPerSecond(pid, 15s));
  return fewest;
}

constexpr double kMostWakeupsPerSecond = 0.5;

TEST(IdleWakeupsProcess, WithSharingOnTheIdleProgramSleeps) {
  const int port = FreePortPair(24000);
  ASSERT_GT(port, 0);
  WritePreferences({{"Share Folders", values::Value(true)},
                    {"Share port", values::Value(values::Number::Int64(port))},
                    {"advertise rendezvous", values::Value(false)}});
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(30s));
  ASSERT_TRUE(WaitUntil(20s, [&] { return Listening(port) && Listening(port + 1); }))
      << ReadIfExists(program.StandardErrorFile());
  const double woke = FewestWakeupsPerSecond(program.Pid(), kMostWakeupsPerSecond);
  EXPECT_LE(woke, kMostWakeupsPerSecond) << "wake-ups a second with sharing on and nothing sent";
  EXPECT_TRUE(program.Quit(30s));
  WritePreferences({{"Share Folders", values::Value(false)}});
}

TEST(IdleWakeupsProcess, WithADownloadScheduledAnHourAheadTheIdleProgramSleeps) {
  queue::ClearQueueTables();
  queue::ClearFolderTable();
  queue::AddMissingBuiltInFolders();
  auto wrapper = queue::DownloadQueueWrapper::Create();
  queue::DownloadQueueElement& e = wrapper->element();
  e.uid = 7;
  e.filename = "later.bin";
  e.urlData = {values::Value(values::Dictionary{{"url", "http://127.0.0.1:9/later.bin"}})};
  e.domains = {"127.0.0.1"};
  e.status = queue::kStatusScheduled;
  e.scheduleTime = values::Now() + 3600;
  e.startDate = values::Now();
  queue::QueueItemsSet(e.uid, wrapper);
  queue::AddElementToListableFolder(queue::kMyDownloadsViewID, wrapper);
  ASSERT_TRUE(queue::SaveQueueFile().ok());
  queue::ClearQueueTables();

  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(30s));
  std::string out;
  ASSERT_EQ(Send("--timeout 10 TrES GQSt", out), 0);
  const double woke = FewestWakeupsPerSecond(program.Pid(), kMostWakeupsPerSecond);
  EXPECT_LE(woke, kMostWakeupsPerSecond) << "wake-ups a second with a download an hour ahead";
  EXPECT_TRUE(program.Quit(30s));
  // Still waiting for its moment, not started early.
  const auto kept = SavedRecord("7");
  ASSERT_TRUE(kept.has_value()) << testsupport::ReadFile(QueueFile());
  std::int64_t status = 0;
  kept->GetInt64("status", status);
  EXPECT_EQ(status, queue::kStatusScheduled);
  std::filesystem::remove(QueueFile());
}

}  // namespace
