// A complete download's data is on the disk before the download reports done: the queue
// saves it as finished and files it as soon as it hears, and a power cut after that must
// not leave a named, finished file whose bytes were still in memory.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/engine/task/builtin_transports.h"
#include "app/engine/task/download_task.h"
#include "platform/values/fourcc.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/event_log.h"
#include "tests/support/temp_home.h"
// This test program's fsync is the recorder's.
#define TRUVANE_FSYNC_RECORDER
#include "tests/support/fsync_recorder.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

TEST(FinishedDataDurableTest, TheDataFileIsFlushedBeforeTheDownloadReportsDone) {
  RegisterBuiltInTransports();
  GetHostCounts().Clear();
  testservers::ScriptedFtpServer server("plain");
  ASSERT_TRUE(server.ok());
  const std::string dir = testsupport::MakeTempDir("durable");
  const std::string dataFile = dir + "/file.bin";
  std::ofstream(dataFile, std::ios::binary).flush();
  std::ofstream(dir + "/downloadInfo").flush();
  const std::string flushedName = std::filesystem::canonical(dataFile).string();

  auto events = std::make_shared<testsupport::EventLog>();
  auto flushedWhenDone = std::make_shared<std::atomic<int>>(-1);
  DownloadRunOptions options;
  options.post = [events, flushedWhenDone, flushedName](runtime::EventRef e, runtime::EventPriority) {
    // Noted as the event goes out, before anything can act on it.
    if (e->kind() == kDownloadEventFinished) *flushedWhenDone = testsupport::WasFlushed(flushedName) ? 1 : 0;
    events->Add(std::move(e));
  };
  DownloadEngine engine(options);
  auto state = std::make_unique<DownloadThreadState>();
  state->uid = 5;
  state->urlEntries.push_back(values::Value(values::Dictionary{{"url", server.Url("/f.bin")}}));
  state->dataFile = dataFile;
  state->rangesFile = dir + "/downloadInfo";
  state->wantedConnections = 1;
  state->stopSource = std::make_shared<DownloadStopSource>();
  GetHostCounts().IncrementForURL(*values::Url::Create(server.Url("/f.bin")), &state->hostCounts);
  ASSERT_TRUE(engine.StartDownloadTask(std::move(state)));

  ASSERT_TRUE(events->WaitFor(kDownloadEventFinished, 1, 30s));
  for (int i = 0; i < 5000 && RunningDownloadTaskCount() != 0; ++i) std::this_thread::sleep_for(1ms);
  const auto finished = events->Of(kDownloadEventFinished).front();
  EXPECT_EQ(finished->Get<std::int32_t>(values::FourCC("Reas")).value_or(-1), kFinishComplete);
  EXPECT_EQ(flushedWhenDone->load(), 1)
      << "the finished data was not flushed before the download reported done";
}

}  // namespace
}  // namespace engine
