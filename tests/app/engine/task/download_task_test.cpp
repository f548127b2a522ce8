// Download tasks driven end to end over the fake transport: bytes on disk, ranges,
// connections, failures, stopping and resuming, checksums and the events posted.

#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/engine/log/transfer_log.h"
#include "app/engine/task/download_task.h"
#include "app/engine/task/resume_file.h"
#include "app/engine/urls/url_entries.h"
#include "app/engine/urls/url_list.h"
#include "platform/runtime/loop/clock.h"
#include "platform/runtime/tasks/task.h"
#include "platform/values/digest.h"
#include "platform/values/fourcc.h"
#include "tests/fakes/fake_transport.h"
#include "tests/support/event_log.h"
#include "tests/support/fsync_recorder.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using engine::DownloadRun;
using engine::DownloadThreadState;
using engine::LongRange;
using values::FourCC;
using namespace std::chrono_literals;

// Waits in real time: a task's own WaitFor follows the clock in force, which a test may
// have frozen.
bool Ended(const std::shared_ptr<runtime::Task>& task, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (task->IsRunning()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testsupport::EventLog;

// A transfer-log line the download posted contains `text`.
bool Logged(EventLog& events, std::string_view text) {
  for (const auto& line : events.Texts(engine::kDownloadEventMessage, FourCC("Mess"))) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class DownloadTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("dl");
    table.Register("http", transport);
    engine::GetHostCounts().Clear();
  }

  std::unique_ptr<DownloadThreadState> MakeState(std::int32_t connections, std::int64_t knownSize = 0,
                                                 std::vector<std::string> urls = {
                                                     "http://example.test/file.bin"}) {
    auto s = std::make_unique<DownloadThreadState>();
    s->uid = 4242;
    for (const auto& u : urls) {
      s->urlEntries.push_back(values::Value(values::Dictionary{{"url", u}}));
    }
    s->dataFile = dir + "/file.bin";
    s->rangesFile = dir + "/downloadInfo";
    if (!std::ifstream(s->dataFile)) std::ofstream(s->dataFile, std::ios::binary);
    if (!std::ifstream(s->rangesFile)) std::ofstream(s->rangesFile);
    s->totalSize = knownSize;
    s->sizeKnown = knownSize > 0;
    s->wantedConnections = connections;
    s->stopSource = std::make_shared<engine::DownloadStopSource>();
    for (const auto& u : urls) {
      engine::GetHostCounts().IncrementForURL(*values::Url::Create(u), &s->hostCounts);
    }
    stop = s->stopSource;
    return s;
  }

  engine::DownloadRunOptions Options() {
    engine::DownloadRunOptions o;
    o.post = [this](runtime::EventRef e, runtime::EventPriority) { events.Add(std::move(e)); };
    o.transports = &table;
    o.fitConnectionsToSize = false;
    return o;
  }

  // Runs the task on its own thread; returns it so that the test can wait for it.
  std::shared_ptr<runtime::Task> Start(std::unique_ptr<DownloadThreadState> state,
                                       std::optional<engine::DownloadRunOptions> options = std::nullopt) {
    auto shared = std::make_shared<std::unique_ptr<DownloadThreadState>>(std::move(state));
    auto o = options ? *options : Options();
    return runtime::Task::Start({"test download"}, [shared, o]() {
      DownloadRun run(std::move(*shared), o);
      run.Run();
      return runtime::kNoErr;
    });
  }

  // Moves the fake clock on by `step` until the task ends, within a minute of real time, and
  // ends the task should it not. On a loaded machine the task may set its next retry's
  // timer well after a step: a count of steps ran out before the retries did, and the task,
  // left waiting, outlived the test and crashed it.
  bool AdvanceUntilEnded(runtime::ScopedFakeClock& clock, const std::shared_ptr<runtime::Task>& task,
                         std::chrono::seconds step) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!Ended(task, 5ms)) {
      if (std::chrono::steady_clock::now() > until) {
        stop->Signal();
        EXPECT_TRUE(Ended(task));
        return false;
      }
      clock.Advance(step);
    }
    return true;
  }

  // Runs to the end (bounded) and returns the finished event.
  runtime::EventRef RunToEnd(std::unique_ptr<DownloadThreadState> state,
                             std::optional<engine::DownloadRunOptions> options = std::nullopt) {
    const std::size_t before = events.Of(engine::kDownloadEventFinished).size();
    auto task = Start(std::move(state), options);
    EXPECT_TRUE(Ended(task, 30s)) << "the download did not end";
    auto finished = events.Of(engine::kDownloadEventFinished);
    EXPECT_EQ(finished.size(), before + 1);
    return finished.empty() ? nullptr : finished.back();
  }

  static std::int32_t Reason(const runtime::EventRef& e) {
    return e ? e->Get<std::int32_t>(FourCC("Reas")).value_or(-1) : -1;
  }

  // The download's log lines that contain `text`.
  std::size_t LinesSaying(std::string_view text) {
    const auto lines = events.Texts(engine::kDownloadEventMessage, FourCC("Mess"));
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  // Waits (bounded) until `opens` connections were opened and the download has said its
  // `retries`-th retry ("retrying in"): it then waits for its clock, which stands still, so
  // that an open it made besides at once is counted by now or by its next tick. The opens.
  int OpensOnceRetrySaid(int opens, std::size_t retries) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until &&
           (transport->OpenCount() < opens || LinesSaying("retrying in") < retries))
      std::this_thread::sleep_for(1ms);
    return transport->OpenCount();
  }

  engine::RangeList RangesOnDisk(std::int64_t size) {
    engine::RangeList list;
    (void)engine::ReadRangesFile(files::FileRef(dir + "/downloadInfo"), size, list);
    return list;
  }

  std::string dir;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  engine::DownloadTransportTable table;
  EventLog events;
  std::shared_ptr<engine::DownloadStopSource> stop;
};

// ---- Byte-exact downloads

struct ConnectionCase {
  const char* name;
  std::int32_t connections;
  std::size_t size;
};

class ByteExactTest : public DownloadTaskTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ByteExactTest, FileMatchesTheServersBytes) {
  const auto& c = GetParam();
  transport->content = testsupport::RandomByteVector(c.size, 7);
  transport->chunk = 4096;
  auto finished = RunToEnd(MakeState(c.connections));
  ASSERT_TRUE(finished);
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_FALSE(finished->Get<bool>(FourCC("Veri")).value_or(true));
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
  EXPECT_EQ(RangesOnDisk(-1), (engine::RangeList{{0, static_cast<std::int64_t>(c.size)}}));
  EXPECT_LE(transport->MaxSimultaneous(), c.connections);
  if (c.connections > 1) {
    EXPECT_GT(transport->MaxSimultaneous(), 1) << "the file was never split";
  }
  // The host counts taken at the start are given back.
  EXPECT_EQ(engine::GetHostCounts().Count("example.test"), 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, ByteExactTest,
                         ::testing::Values(ConnectionCase{"one", 1, 300000},
                                           ConnectionCase{"three", 3, 1500000},
                                           ConnectionCase{"ten", 10, 3000000},
                                           ConnectionCase{"ten_on_an_odd_size", 10, 2999999}),
                         [](const auto& info) { return std::string(info.param.name); });

// Connections that end together each split what is left; a piece given to a connection
// that has not received its first bytes yet is that connection's, not a gap to hand out
// again.
TEST_F(DownloadTaskTest, EveryByteIsFetchedOnceWhenConnectionsEndTogether) {
  transport->content = testsupport::RandomByteVector(6000000, 7);
  transport->chunk = 4096;
  transport->slowChunks[1] = 256;  // the first piece after the opening connection's
  auto finished = RunToEnd(MakeState(10));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
  EXPECT_GT(transport->OpenCount(), 10) << "the slow connection's rest was never split";
  std::vector<std::int64_t> starts;
  for (const auto& r : transport->RangesAsked()) starts.push_back(r.location);
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end())
      << "one place was asked for twice";
}

// Write calls of this process so far (every thread, the ended ones too); none where the
// kernel does not count them.
std::optional<std::int64_t> ProcessWriteCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (in >> key >> value) {
    if (key == "syscw:") return value;
  }
  return std::nullopt;
}

// A folio as large as a big write needs contiguous memory, which a busy machine pays for
// by compacting memory in the writing thread: received bytes go into the file in pieces
// of kFileWritePiece however much one read brought.
TEST_F(DownloadTaskTest, ReceivedBytesGoIntoTheFileInPiecesOfBoundedSize) {
  const auto before = ProcessWriteCalls();
  if (!before) GTEST_SKIP() << "this kernel does not count write calls";
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  transport->content = testsupport::RandomByteVector(kSize, 7);
  transport->chunk = kSize;  // every read as large as the read buffer has grown
  auto finished = RunToEnd(MakeState(1));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
  const auto after = ProcessWriteCalls();
  ASSERT_TRUE(after);
  EXPECT_GE(*after - *before, static_cast<std::int64_t>(kSize / engine::kFileWritePiece))
      << "the data file was written in larger pieces";
}

TEST_F(DownloadTaskTest, SizeLimitsTheConnectionCount) {
  transport->content = testsupport::RandomByteVector(400000, 7);  // below 500 KiB: one connection
  auto options = Options();
  options.fitConnectionsToSize = true;
  auto finished = RunToEnd(MakeState(10), options);
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(transport->OpenCount(), 1);
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
}

TEST_F(DownloadTaskTest, BodyWithoutSizeCompletesAtItsEnd) {
  transport->content = testsupport::RandomByteVector(100000, 7);
  transport->omitSize = true;
  auto finished = RunToEnd(MakeState(4));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(transport->OpenCount(), 1);
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
}

// ---- Failures

TEST_F(DownloadTaskTest, ConnectionFailingMidWayHasItsRestTakenOver) {
  transport->content = testsupport::RandomByteVector(2000000, 7);
  transport->chunk = 4096;
  // The second connection dies after 100000 bytes of its piece.
  transport->failures[1] = {100000, engine::kStreamError | engine::kStreamRetrySoon, {}};
  auto finished = RunToEnd(MakeState(3));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
  EXPECT_GE(transport->OpenCount(), 4) << "nobody took over the failed connection's rest";
}

TEST_F(DownloadTaskTest, FatalErrorOnOneMirrorGoesOnWithTheOther) {
  transport->content = testsupport::RandomByteVector(50000, 7);
  transport->failures[0] = {0, engine::kStreamError | engine::kStreamFatal, {}};
  auto state = MakeState(1, 0, {"http://a.test/f", "http://b.test/f"});
  auto finished = RunToEnd(std::move(state));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  const auto entries = finished->Get<values::Value>(FourCC("UrlD"));
  ASSERT_TRUE(entries && entries->IsArray());
  EXPECT_TRUE(engine::EntryFlag((*entries)[0], "fatalError"));
  EXPECT_EQ(engine::GetHostCounts().Count("a.test"), 0);
  EXPECT_EQ(engine::GetHostCounts().Count("b.test"), 0);
}

TEST_F(DownloadTaskTest, FatalErrorOnEveryMirrorFailsWithTheLastError) {
  transport->content = testsupport::RandomByteVector(50000, 7);
  transport->failures[0] = {0, engine::kStreamError | engine::kStreamFatal, {net::ErrorDomain::kHttp, 404}};
  auto finished = RunToEnd(MakeState(1));
  EXPECT_EQ(Reason(finished), engine::kFinishFailed);
  const auto* code = finished->Find<values::Data>(FourCC("ErrC"));
  ASSERT_TRUE(code);
  EXPECT_EQ(engine::StreamErrorFromBytes(code->bytes), (net::StreamError{net::ErrorDomain::kHttp, 404}));
  EXPECT_EQ(engine::GetHostCounts().Count("example.test"), 0);
}

TEST_F(DownloadTaskTest, PlainFailuresAreRetriedAFewTimesNotForEver) {
  runtime::ScopedFakeClock clock;
  transport->content = testsupport::RandomByteVector(50000, 7);
  transport->failEveryConnection = true;
  auto task = Start(MakeState(1));
  // Every retry waits its 60 s; move the clock until the task gives up.
  ASSERT_TRUE(AdvanceUntilEnded(clock, task, 61s));
  auto finished = events.Of(engine::kDownloadEventFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(Reason(finished[0]), engine::kFinishFailed);
  EXPECT_EQ(transport->OpenCount(), engine::kMaxRetriesWithoutProgress + 1);
  EXPECT_TRUE(Logged(events, "Giving up"));
}

// The retry comes after the delay its log line names, not sooner: the check that opens a
// connection when none could be opened leaves an announced retry to its own timer.
TEST_F(DownloadTaskTest, EachRetryWaitsTheDelayItsLogLineNames) {
  struct Case {
    std::uint32_t flags;
    int delay;  // seconds, as the log says
  };
  for (const Case& c :
       {Case{engine::kStreamError, 60}, Case{engine::kStreamError | engine::kStreamRetryLate, 25},
        Case{engine::kStreamError | engine::kStreamRetrySoon, 4}}) {
    SCOPED_TRACE(c.delay);
    transport = std::make_shared<FakeTransport>();
    table.Register("http", transport);
    runtime::ScopedFakeClock clock;
    transport->content = testsupport::RandomByteVector(50000, 7);
    for (int i = 0; i < 4; ++i) transport->failures[i] = {0, c.flags, {}};
    const std::string said = "retrying in " + std::to_string(c.delay) + " s";
    // Counted before the task starts: its first failure may be logged before this thread
    // looks again.
    const std::size_t saidBefore = LinesSaying(said);
    const std::size_t retriedBefore = LinesSaying("retrying in");
    auto task = Start(MakeState(1));
    // However the case ends, its task ends before the clock and transport it uses go.
    struct EndsTask {
      std::shared_ptr<engine::DownloadStopSource> stop;
      std::shared_ptr<runtime::Task> task;
      ~EndsTask() {
        stop->Signal();
        EXPECT_TRUE(Ended(task));
      }
    } endsTask{stop, task};
    for (int opens = 1; opens <= 3; ++opens) {
      ASSERT_EQ(OpensOnceRetrySaid(opens, retriedBefore + opens), opens);
      ASSERT_EQ(LinesSaying(said), saidBefore + opens)
          << ::testing::PrintToString(events.Texts(engine::kDownloadEventMessage, FourCC("Mess")));
      // A second at a time, each once the task has ticked for the one before: whatever the
      // clock starts has started by the next tick.
      for (int second = 1; second < c.delay; ++second) {
        const std::size_t ticks = events.Of(engine::kDownloadEventProgress).size();
        clock.Advance(1s);
        ASSERT_TRUE(events.WaitFor(engine::kDownloadEventProgress, ticks + 1, 10s));
      }
      EXPECT_EQ(transport->OpenCount(), opens) << "a retry came before its " << c.delay << " s";
      clock.Advance(2s);
    }
    EXPECT_EQ(OpensOnceRetrySaid(4, retriedBefore + 4), 4);
    stop->Signal();
    ASSERT_TRUE(Ended(task));
    std::filesystem::remove(dir + "/file.bin");
    std::filesystem::remove(dir + "/downloadInfo");
  }
}

// A mirror that refuses its connection does not hold the download up while another mirror
// of the same file has not failed: the next connection goes there at once (the clock stands
// still, so no retry timer could fire), and the refusing mirror is not asked again.
TEST_F(DownloadTaskTest, ARefusingMirrorIsPassedOverForTheNextAtOnce) {
  struct Case {
    const char* name;
    std::int32_t connections;
    std::vector<std::string> urls;
    std::vector<std::string> refusing;
  } cases[] = {
      {"first of two", 1, {"http://a.test/f", "http://b.test/f"}, {"a.test"}},
      {"first two of three",
       1,
       {"http://a.test/f", "http://b.test/f", "http://c.test/f"},
       {"a.test", "b.test"}},
      {"first of two, four connections", 4, {"http://a.test/f", "http://b.test/f"}, {"a.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    table.Register("http", transport);
    transport->content = testsupport::RandomByteVector(3000000, 7);
    transport->refusingHosts = {c.refusing.begin(), c.refusing.end()};
    runtime::ScopedFakeClock clock;
    auto finished = RunToEnd(MakeState(c.connections, 0, c.urls));
    EXPECT_EQ(Reason(finished), engine::kFinishComplete);
    EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
    const std::vector<std::string> hosts = transport->HostsAsked();
    for (const std::string& refusing : c.refusing) {
      EXPECT_EQ(std::count(hosts.begin(), hosts.end(), refusing), 1) << refusing << " was asked again";
    }
    EXPECT_TRUE(Logged(events, "trying another mirror"));
    std::filesystem::remove(dir + "/file.bin");
    std::filesystem::remove(dir + "/downloadInfo");
  }
}

// When every mirror has failed, each is asked again in turn, one per retry delay, the one
// that failed longest ago first; the bound on failures without progress still ends it.
TEST_F(DownloadTaskTest, MirrorsThatAllRefuseAreAskedInTurnUntilTheBound) {
  runtime::ScopedFakeClock clock;
  transport->content = testsupport::RandomByteVector(50000, 7);
  transport->refusingHosts = {"a.test", "b.test"};
  auto task = Start(MakeState(1, 0, {"http://a.test/f", "http://b.test/f"}));
  // Both at once, then one a retry, and nothing else while the clock stands still.
  EXPECT_EQ(OpensOnceRetrySaid(2, 1), 2);
  clock.Advance(26s);
  EXPECT_EQ(OpensOnceRetrySaid(3, 2), 3);
  clock.Advance(26s);
  EXPECT_EQ(OpensOnceRetrySaid(4, 3), 4);
  ASSERT_TRUE(AdvanceUntilEnded(clock, task, 26s));
  auto finished = events.Of(engine::kDownloadEventFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(Reason(finished[0]), engine::kFinishFailed);
  EXPECT_TRUE(Logged(events, "Giving up"));
  const std::vector<std::string> hosts = transport->HostsAsked();
  ASSERT_EQ(hosts.size(), 2u * (engine::kMaxRetriesWithoutProgress + 1));
  for (std::size_t i = 0; i < hosts.size(); ++i) EXPECT_EQ(hosts[i], i % 2 == 0 ? "a.test" : "b.test") << i;
}

// A connection from 0 asked for no offset, so a whole-file answer to it says nothing about
// resuming: starting it again at once would ask the same server the same thing for ever.
// It is a plain failure instead: a bounded burst, then the retry delay, then giving up.
struct WholeFileFromZeroCase {
  const char* name;
  std::int32_t connections;
  int burstAtMost;  // opens before any retry timer: the first ones and one restart from 0
};

class WholeFileFromZeroTest : public DownloadTaskTest,
                              public ::testing::WithParamInterface<WholeFileFromZeroCase> {};

TEST_P(WholeFileFromZeroTest, WaitsForTheRetryInsteadOfReconnectingAtOnce) {
  const WholeFileFromZeroCase& c = GetParam();
  runtime::ScopedFakeClock clock;
  transport->content = testsupport::RandomByteVector(1000000, 7);
  // Every connection, wherever it starts, ends before its first byte saying the server
  // sends the whole file. Past these a connection would succeed, so a loop ends too.
  for (int i = 0; i < 2000; ++i) {
    transport->failures[i] = {
        0, engine::kStreamError | engine::kStreamWholeFile, {net::ErrorDomain::kHttp, 200}};
  }
  auto task = Start(MakeState(c.connections));
  ASSERT_TRUE(events.WaitFor(engine::kDownloadEventStarted));
  // The clock stands still: whatever opens now opens without waiting for a timer.
  int opens = -1;
  for (int i = 0; i < 100 && transport->OpenCount() != opens; ++i) {
    opens = transport->OpenCount();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(opens, 1);
  EXPECT_LE(opens, c.burstAtMost);
  ASSERT_TRUE(AdvanceUntilEnded(clock, task, 61s));
  auto finished = events.Of(engine::kDownloadEventFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(Reason(finished[0]), engine::kFinishFailed);
  EXPECT_TRUE(Logged(events, "Giving up"));
  EXPECT_LE(transport->OpenCount(), c.burstAtMost + engine::kMaxRetriesWithoutProgress + 1);
}

INSTANTIATE_TEST_SUITE_P(Connections, WholeFileFromZeroTest,
                         ::testing::Values(WholeFileFromZeroCase{"one", 1, 1},
                                           WholeFileFromZeroCase{"four", 4, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTaskTest, ServerIgnoringRangesLeavesOneWholeFileConnection) {
  transport->content = testsupport::RandomByteVector(1000000, 7);
  transport->reportsWholeFile = true;
  auto finished = RunToEnd(MakeState(4));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
}

TEST_F(DownloadTaskTest, ServerSendingTheStartForARangeIsCaughtByTheResumeCheck) {
  transport->content = testsupport::RandomByteVector(1000000, 7);
  transport->sendsStartForRanges = true;
  auto finished = RunToEnd(MakeState(4));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_TRUE(Logged(events, "Server resume error detected, switching to compatibility mode"));
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
}

TEST_F(DownloadTaskTest, AllZeroStartIsNoResumeError) {
  // A file of zeros looks the same from any offset: that is no proof of a bad server.
  transport->content.assign(1000000, 0);
  auto finished = RunToEnd(MakeState(4));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_FALSE(Logged(events, "Server resume error"));
  EXPECT_GT(transport->MaxSimultaneous(), 1);
}

TEST_F(DownloadTaskTest, UnopenableDataFileFailsAtOnceAndGivesBackHostCounts) {
  auto state = MakeState(2);
  state->dataFile = dir + "/missing/file.bin";
  auto finished = RunToEnd(std::move(state));
  EXPECT_EQ(Reason(finished), engine::kFinishFailed);
  EXPECT_EQ(finished->Get<std::string>(FourCC("ErrM")).value_or(""),
            "The download file could not be opened.");
  EXPECT_EQ(engine::GetHostCounts().Count("example.test"), 0);
}

TEST_F(DownloadTaskTest, NoConnectionOpensFailsWithTheTransportsError) {
  transport->content = testsupport::RandomByteVector(1000, 7);
  transport->refuseOpens = 100;
  auto finished = RunToEnd(MakeState(2));
  EXPECT_EQ(Reason(finished), engine::kFinishFailed);
  const auto* code = finished->Find<values::Data>(FourCC("ErrC"));
  ASSERT_TRUE(code);
  EXPECT_EQ(engine::StreamErrorFromBytes(code->bytes),
            (net::StreamError{net::ErrorDomain::kPosix, net::posix_code::kConnectionRefused}));
}

TEST_F(DownloadTaskTest, DiskFullEndsTheDownloadWithAClearError) {
  const std::string mountPoint = dir + "/small";
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  dir = mountPoint;
  transport->content = testsupport::RandomByteVector(1000000, 7);
  auto finished = RunToEnd(MakeState(1));
  EXPECT_EQ(Reason(finished), engine::kFinishFailed);
  EXPECT_NE(finished->Get<std::string>(FourCC("ErrM")).value_or("").find("disk is full"), std::string::npos);
  EXPECT_EQ(transport->OpenCount(), 1) << "a full disk must not be retried";
}

// ---- Stopping and resuming

TEST_F(DownloadTaskTest, StopThenResumeFromTheRangesFile) {
  const auto content = testsupport::RandomByteVector(1200000, 7);
  transport->content = content;
  transport->stallAfter = 150000;
  auto task = Start(MakeState(3));
  ASSERT_TRUE(events.WaitFor(engine::kDownloadEventStarted));
  // Wait until the connections went silent with their bytes on disk, then stop.
  for (int i = 0; i < 2000; ++i) {
    if (transport->OpenCount() >= 3 && !events.Of(engine::kDownloadEventProgress).empty()) break;
    std::this_thread::sleep_for(1ms);
  }
  stop->Signal();
  ASSERT_TRUE(Ended(task));
  auto first = events.Of(engine::kDownloadEventFinished);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(Reason(first[0]), engine::kFinishStopped);
  const auto saved = RangesOnDisk(-1);
  ASSERT_FALSE(saved.empty());
  EXPECT_LT(engine::SumRangeLengths(saved), 1200000);
  EXPECT_EQ(engine::GetHostCounts().Count("example.test"), 0);

  // The second run asks only for what is missing.
  auto fresh = std::make_shared<FakeTransport>();
  fresh->content = content;
  table.Register("http", fresh);
  auto second = RunToEnd(MakeState(3, 1200000));
  EXPECT_EQ(Reason(events.Of(engine::kDownloadEventFinished).back()), engine::kFinishComplete);
  EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(content));
  ASSERT_FALSE(fresh->RangesAsked().empty());
  EXPECT_EQ(fresh->RangesAsked().front().location, saved.front().location == 0 ? saved.front().length : 0);
}

TEST_F(DownloadTaskTest, StoppingAlreadyCompleteDownloadStillSaysStopped) {
  transport->content = testsupport::RandomByteVector(1000, 7);
  transport->stall = true;
  auto task = Start(MakeState(1));
  ASSERT_TRUE(events.WaitFor(engine::kDownloadEventStarted));
  stop->Signal();
  ASSERT_TRUE(Ended(task));
  EXPECT_EQ(Reason(events.Of(engine::kDownloadEventFinished).back()), engine::kFinishStopped);
}

TEST_F(DownloadTaskTest, ResumeWithEverythingOnDiskFinishesWithoutConnecting) {
  const auto content = testsupport::RandomByteVector(5000, 7);
  std::ofstream(dir + "/file.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), 5000);
  std::ofstream(dir + "/downloadInfo") << "0,5000\n";
  auto finished = RunToEnd(MakeState(2, 5000));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(transport->OpenCount(), 0);
}

// A ranges file whose text stops being ranges half way: what came before counts, the rest
// is fetched again, and the download's log says which file and what was left out; a
// sound file says nothing.
TEST_F(DownloadTaskTest, DamagedRangesFileIsToldAndOnlyItsGoodLinesCount) {
  struct Case {
    const char* name;
    const char* ranges;
    bool damaged;
    int opens;  // connections the rest of the file needs
  };
  const Case cases[] = {
      {"sound", "0,5000\n", false, 0},
      {"garbage after a good line", "0,2000\n\x01\xff garbage\n2000,3000\n", true, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    transport = std::make_shared<FakeTransport>();
    table.Register("http", transport);
    transport->content = testsupport::RandomByteVector(5000, 7);
    std::ofstream(dir + "/file.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(transport->content.data()), 5000);
    std::ofstream(dir + "/downloadInfo") << c.ranges;
    auto finished = RunToEnd(MakeState(1, 5000));
    EXPECT_EQ(Reason(finished), engine::kFinishComplete) << c.name;
    EXPECT_EQ(transport->OpenCount(), c.opens) << c.name;
    EXPECT_EQ(Logged(events, "The ranges file \"" + dir +
                                 "/downloadInfo\" is damaged: line 2 is not a received range"),
              c.damaged)
        << c.name;
    EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content))
        << c.name;
  }
}

// A package whose files contradict each other or the record counts for nothing: the
// download is fetched again from byte 0 and its log says so, instead of finishing at once
// with the zeros of bytes never received. A package that holds together resumes.
TEST_F(DownloadTaskTest, ContradictoryPackageIsFetchedAgainFromZero) {
  constexpr std::int64_t kSize = 5000;
  struct Case {
    const char* name;
    std::int64_t recordSize;  // 0: not known
    std::int64_t dataBytes;   // the data file's length (the server's bytes, then zeros)
    const char* ranges;
    const char* version;  // nullptr: no version file
    bool damaged;
    std::int64_t firstAsked;  // the first connection's start
  };
  const Case cases[] = {
      {"version size below the listed bytes", kSize, kSize, "0,5000\n", "version\nsize=100\nend\n", true, 0},
      {"version size below, record size unknown", 0, kSize, "0,3000\n", "version\nsize=100\nend\n", true, 0},
      {"a range past the record's size", kSize, kSize, "0,99999999999\n", nullptr, true, 0},
      {"a range past the version's size", 0, kSize, "0,4000\n4500,800\n", "version\nsize=5000\nend\n", true,
       0},
      {"ranges past the data file's end", kSize, 2000, "0,4000\n", nullptr, true, 0},
      {"ranges past the data file's end, size unknown", 0, 2000, "0,4000\n", nullptr, true, 0},
      {"a data file longer than the size", kSize, kSize + 1000, "0,5000\n", nullptr, true, 0},
      {"complete and whole", kSize, kSize, "0,5000\n", "version\nsize=5000\nend\n", false, -1},
      {"some bytes received, data file at full length", kSize, kSize, "0,2000\n", "version\nsize=5000\nend\n",
       false, 2000},
      {"some bytes received, data file as long as them", 0, 2000, "0,2000\n", nullptr, false, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    transport = std::make_shared<FakeTransport>();
    table.Register("http", transport);
    transport->content = testsupport::RandomByteVector(kSize, 7);
    {
      std::vector<std::uint8_t> onDisk(static_cast<std::size_t>(c.dataBytes), 0);
      std::copy_n(transport->content.begin(), std::min(c.dataBytes, kSize), onDisk.begin());
      std::ofstream(dir + "/file.bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(onDisk.data()), static_cast<std::streamsize>(onDisk.size()));
    }
    std::ofstream(dir + "/downloadInfo") << c.ranges;
    if (c.version != nullptr) std::ofstream(dir + "/downloadVersion") << c.version;
    auto finished = RunToEnd(MakeState(1, c.recordSize));
    EXPECT_EQ(Reason(finished), engine::kFinishComplete);
    EXPECT_EQ(Logged(events, "The partial download \"" + dir + "\" is damaged"), c.damaged);
    EXPECT_EQ(testsupport::Sha1Of(ReadBytes(dir + "/file.bin")), testsupport::Sha1Of(transport->content));
    const auto asked = transport->RangesAsked();
    if (c.firstAsked < 0) {
      EXPECT_TRUE(asked.empty()) << "a whole package needs no server";
    } else {
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.front().location, c.firstAsked);
    }
  }
}

// The ranges are flushed and the version file replaced before the first byte of a version
// reaches the data file. When either fails, no byte may follow: a crash would leave bytes
// beside bookkeeping that does not describe them. The download stops with the reason, as it
// does when the data file cannot be written, and the version file is not written after the
// failure.
TEST_F(DownloadTaskTest, BookkeepingThatCannotBeWrittenStopsTheDownloadBeforeItsBytes) {
  struct Case {
    const char* name;
    const char* failingFlush;  // in the package; "" for the package folder itself
    bool versionFileWritten;   // whether the version file may exist after the failure
  };
  const Case cases[] = {
      {"the ranges file's flush fails", "downloadInfo", false},
      {"the version file's folder flush fails", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    transport = std::make_shared<FakeTransport>();
    table.Register("http", transport);
    transport->content = testsupport::RandomByteVector(200000, 7);
    auto state = MakeState(1);
    const std::string package = std::filesystem::canonical(dir).string();
    testsupport::FailingFlushes failing(*c.failingFlush ? package + "/" + c.failingFlush : package);
    auto finished = RunToEnd(std::move(state));
    EXPECT_EQ(Reason(finished), engine::kFinishFailed);
    EXPECT_NE(finished->Get<std::string>(FourCC("ErrM"))
                  .value_or("")
                  .find("resume information could not be written"),
              std::string::npos)
        << finished->Get<std::string>(FourCC("ErrM")).value_or("");
    if (!c.versionFileWritten) {
      EXPECT_FALSE(std::filesystem::exists(dir + "/downloadVersion"));
    }
    EXPECT_EQ(std::filesystem::file_size(dir + "/file.bin"), 0u) << "bytes were written after the failure";
    EXPECT_EQ(transport->OpenCount(), 1) << "a failing disk must not be retried";
  }
}

// ---- Checksums

struct ChecksumCase {
  const char* name;
  std::string checksum;  // "%md5", "%MD5" and "%sha" stand for the content's digests
  bool verifyFailed;
  std::string why;  // the reason the finished event and the log give, with the same stand-ins
};

class ChecksumTest : public DownloadTaskTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(ChecksumTest, FinishedEventSaysWhetherTheChecksumHeldAndWhyNot) {
  transport->content = testsupport::RandomByteVector(70000, 7);
  const auto& c = GetParam();
  const std::string md5 =
      values::HexLower(values::ComputeDigest(values::DigestAlgorithm::kMd5, transport->content));
  const std::string sha = testsupport::Sha1Of(transport->content);
  auto fill = [&](std::string text) {
    std::string upper = md5;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    for (const auto& [mark, digest] : {std::pair{"%md5", md5}, {"%MD5", upper}, {"%sha", sha}}) {
      if (auto at = text.find(mark); at != std::string::npos) text.replace(at, 4, digest);
    }
    return text;
  };
  auto state = MakeState(1);
  state->checksum = fill(c.checksum);
  auto finished = RunToEnd(std::move(state));
  EXPECT_EQ(Reason(finished), engine::kFinishComplete);
  EXPECT_EQ(finished->Get<bool>(FourCC("Veri")).value_or(!c.verifyFailed), c.verifyFailed);
  EXPECT_EQ(events.Of(engine::kDownloadEventVerifying).size(), 1u);
  const std::string* why = finished->Find<std::string>(FourCC("ErrT"));
  if (c.why.empty()) {
    EXPECT_EQ(why, nullptr);
  } else {
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(*why, fill(c.why));
    EXPECT_TRUE(Logged(events, "Verification failed: " + fill(c.why)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Checksums, ChecksumTest,
    ::testing::Values(ChecksumCase{"md5_lower", "md5;%md5", false, ""},
                      ChecksumCase{"md5_upper", "md5;%MD5", false, ""},
                      ChecksumCase{"prefix_in_capitals", "MD5;%md5", false, ""},
                      ChecksumCase{"sha1", "sha;%sha", false, ""},
                      ChecksumCase{"sha1_as_metalinks_give_it", "sha1;%sha", false, ""},
                      ChecksumCase{"sha1_mismatch", "sha1;%md5", true, "expected SHA-1 %md5, computed %sha"},
                      ChecksumCase{"md5_mismatch", "md5;00000000000000000000000000000000", true,
                                   "expected MD5 00000000000000000000000000000000, computed %md5"},
                      ChecksumCase{"sha1_given_as_md5", "md5;%sha", true, "expected MD5 %sha, computed %md5"},
                      ChecksumCase{
                          "unknown_algorithm", "crc;12345678", true,
                          "expected crc 12345678, computed nothing: the checksum type is not known"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Progress events

// The finished report carries the run's time and bytes itself: a download done before its
// first tick has sent no progress, and the last progress report is posted behind it.
TEST_F(DownloadTaskTest, TheFinishedEventCarriesTheMeasuredTimeAndBytes) {
  transport->content = testsupport::RandomByteVector(300000, 7);
  const auto before = std::chrono::steady_clock::now();
  auto finished = RunToEnd(MakeState(1));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  ASSERT_EQ(Reason(finished), engine::kFinishComplete);
  const double time = finished->Get<double>(FourCC("Time")).value_or(-1);
  EXPECT_GT(time, 0);
  EXPECT_LE(time, wall);
  EXPECT_EQ(finished->Get<std::int64_t>(FourCC("Tot_")).value_or(-1), 300000);
}

TEST_F(DownloadTaskTest, ProgressComesEveryTickWithTheElapsedTime) {
  runtime::ScopedFakeClock clock;
  transport->content = testsupport::RandomByteVector(100000, 7);
  transport->stallAfter = 30000;
  auto task = Start(MakeState(1));
  ASSERT_TRUE(events.WaitFor(engine::kDownloadEventStarted));
  // Let the connection write its bytes and go silent.
  const auto written = std::chrono::steady_clock::now() + 20s;
  while (transport->BytesHandedOver() < 30000 && std::chrono::steady_clock::now() < written)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(transport->BytesHandedOver(), 30000);
  EXPECT_TRUE(events.Of(engine::kDownloadEventProgress).empty()) << "progress before the first tick";
  clock.Advance(300ms);
  ASSERT_TRUE(events.WaitFor(engine::kDownloadEventProgress, 1, 5s));
  for (int tick = 2; tick <= 5; ++tick) {
    clock.Advance(800ms);
    ASSERT_TRUE(events.WaitFor(engine::kDownloadEventProgress, static_cast<std::size_t>(tick), 5s));
  }
  std::this_thread::sleep_for(20ms);
  auto progress = events.Of(engine::kDownloadEventProgress);
  ASSERT_EQ(progress.size(), 5u) << "one progress event per tick, no more";
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_NEAR(progress[i]->Get<double>(FourCC("Time")).value_or(-1), 0.3 + 0.8 * static_cast<double>(i),
                1e-6);
    EXPECT_EQ(progress[i]->Get<std::int64_t>(FourCC("Tot_")).value_or(-1), 30000);
    EXPECT_EQ(progress[i]->Get<std::int32_t>(FourCC("Port")).value_or(-1), 1);
  }
  // Nothing moves: the rate stays 0.
  EXPECT_EQ(progress.back()->Get<float>(FourCC("C___")).value_or(-1), 0.0f);
  stop->Signal();
  ASSERT_TRUE(Ended(task));
}

TEST_F(DownloadTaskTest, SilentConnectionIsTimedOutAndRetried) {
  runtime::ScopedFakeClock clock;
  transport->content = testsupport::RandomByteVector(100000, 7);
  transport->stall = true;
  auto task = Start(MakeState(1));
  ASSERT_TRUE(events.WaitFor(engine::kDownloadEventStarted));
  for (int i = 0; i < 20000 && transport->OpenCount() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(transport->OpenCount(), 1);
  // The task starts its tick just after opening the connection: move the clock in small
  // steps until the first tick has come.
  for (int i = 0; i < 600 && events.Of(engine::kDownloadEventProgress).empty(); ++i) {
    clock.Advance(100ms);
    events.WaitFor(engine::kDownloadEventProgress, 1, 100ms);
  }
  ASSERT_FALSE(events.Of(engine::kDownloadEventProgress).empty());
  // The clock moves a second at a time, each step only once the task has ticked for the
  // one before (a tick comes every 0.8 s), so that the task never lags the clock by more
  // than a step however loaded the machine is. Returns the seconds moved until `done`.
  const auto stepUntil = [&](const std::function<bool()>& done) {
    int seconds = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done() && seconds < 300 && std::chrono::steady_clock::now() < until) {
      const std::size_t ticks = events.Of(engine::kDownloadEventProgress).size();
      clock.Advance(1s);
      ++seconds;
      if (!events.WaitFor(engine::kDownloadEventProgress, ticks + 1, 10s)) break;
    }
    return seconds;
  };
  // The silence limit passes until the time-out is logged.
  const int silent = stepUntil([&] { return Logged(events, "Timing out connection"); });
  ASSERT_TRUE(Logged(events, "Timing out connection"))
      << silent << " s moved, " << events.Of(engine::kDownloadEventProgress).size() << " ticks";
  EXPECT_GE(silent, 29);
  // The retry comes a minute later (the step that saw the time-out may be one late).
  const int waited = stepUntil([&] { return transport->OpenCount() >= 2; });
  EXPECT_EQ(transport->OpenCount(), 2);
  EXPECT_GE(waited, 59);
  EXPECT_LE(waited, 62);
  stop->Signal();
  ASSERT_TRUE(Ended(task));
}

}  // namespace
