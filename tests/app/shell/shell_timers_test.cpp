// Autosave, the timers that sleep while idle, the per-pass day boundaries, the network watch and the quit's
// wait.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "app/engine/services/download_engine_services.h"
#include "app/engine/services/download_event_keys.h"
#include "app/engine/task/download_run.h"
#include "app/engine/task/download_task.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/queue/smartfolders/date_notifier.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/smartfolders/flush_timers.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/shell/running/shell_timers.h"
#include "app/shell/startup/shutdown.h"
#include "app/ui/main_list/list_refresh_timer.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/net/reachability/reachability.h"
#include "platform/runtime/loop/clock.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_time.h"
#include "tests/fakes/fake_download_engine.h"
#include "tests/fakes/fake_transport.h"
#include "tests/support/temp_home.h"

namespace {

std::filesystem::path QueueFilePath() {
  auto ref = queue::QueueFileRef();
  return ref.ok() ? std::filesystem::path(ref->Path()) : std::filesystem::path();
}
std::filesystem::path UploadsFilePath() {
  auto ref = upload::UploadsFileRef();
  return ref.ok() ? std::filesystem::path(ref->Path()) : std::filesystem::path();
}

class ShellTimersTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    queue::FinishQueueFileSaves();
    queue::ClearQueueTables();
    upload::gUploadQueueDirty = false;
    std::filesystem::remove(QueueFilePath());
    std::filesystem::remove(UploadsFilePath());
  }
};

TEST_F(ShellTimersTest, AutosaveWritesTheQueueAndTheUploadsOnlyWhenTheyChanged) {
  shell::AutosaveTimer();
  EXPECT_FALSE(std::filesystem::exists(QueueFilePath()));
  EXPECT_FALSE(std::filesystem::exists(UploadsFilePath()));

  queue::MarkQueueDirty();
  upload::gUploadQueueDirty = true;
  shell::AutosaveTimer();
  queue::FinishQueueFileSaves();  // written on the worker
  EXPECT_TRUE(std::filesystem::exists(QueueFilePath()));
  EXPECT_FALSE(queue::gQueueChanged);
  EXPECT_TRUE(std::filesystem::exists(UploadsFilePath()));
  EXPECT_FALSE(upload::gUploadQueueDirty);
}

TEST_F(ShellTimersTest, FolderSettingsAloneDoNotMakeTheAutosaveWrite) {
  queue::MarkFolderSettingsDirty();
  shell::AutosaveTimer();
  EXPECT_FALSE(std::filesystem::exists(QueueFilePath()));
}

// An idle program's list refresh, smart-folder refresh and metadata flush sleep after their
// first passes; a change wakes the one it concerns, which runs once and sleeps again.
TEST_F(ShellTimersTest, RoutinesWithoutWorkSleepUntilAChangeWakesThem) {
  runtime::ScopedFakeClock clock;
  auto loop = runtime::RunLoop::Current();
  auto passFor = [&](runtime::Nanoseconds span) {
    for (runtime::Nanoseconds done{}; done < span; done += std::chrono::milliseconds(100)) {
      clock.Advance(std::chrono::milliseconds(100));
      loop->RunFor(runtime::Nanoseconds(0));
    }
  };
  struct Routine {
    const char* name;
    runtime::WakeableTimer& timer;
  };
  const Routine all[] = {{"smart folders", queue::SmartFolderFlushTimer()},
                         {"list refresh", ui::MainListRefreshTimer()},
                         {"metadata", queue::MetadataFlushTimer()}};
  runtime::WakeableTimer& smartFolders = all[0].timer;
  runtime::WakeableTimer& listRefresh = all[1].timer;
  runtime::WakeableTimer& metadata = all[2].timer;
  shell::ShellTimers timers;
  timers.Arm(*loop);
  for (const auto& routine : all) EXPECT_TRUE(routine.timer.IsAwake()) << routine.name;
  passFor(std::chrono::seconds(7));
  for (const auto& routine : all) EXPECT_FALSE(routine.timer.IsAwake()) << routine.name;

  auto wrapper = queue::DownloadQueueWrapper::Create();
  wrapper->element().uid = 9;
  queue::NoteElementChanged(wrapper, queue::kChangedAll);
  EXPECT_TRUE(smartFolders.IsAwake());
  EXPECT_TRUE(metadata.IsAwake());
  EXPECT_FALSE(listRefresh.IsAwake());
  listRefresh.Wake();
  EXPECT_TRUE(listRefresh.IsAwake());

  passFor(std::chrono::seconds(2));
  EXPECT_EQ(queue::PendingSmartFolderChanges(), 0u);
  EXPECT_EQ(queue::PendingMetadataChanges(), 0u);
  for (const auto& routine : all) EXPECT_FALSE(routine.timer.IsAwake()) << routine.name;

  // Shut down, nothing wakes them.
  timers.Disarm();
  queue::NoteElementChanged(wrapper, queue::kChangedAll);
  listRefresh.Wake();
  for (const auto& routine : all) EXPECT_FALSE(routine.timer.IsAwake()) << routine.name;
  queue::ClearSmartFolderChanges();
  queue::ClearMetadataChanges();
}

// The scheduler sleeps while it has nothing to tick for, so an idle program is not woken
// every two seconds; work of any kind wakes it at the next pass of the loop, where it
// ticks, and keeps it ticking while the work stays; once the work is gone it goes back to
// sleep after its next tick.
TEST_F(ShellTimersTest, TheSchedulerSleepsUntilSomethingIsQueuedDueOrRunning) {
  runtime::ScopedFakeClock clock;
  auto loop = runtime::RunLoop::Current();
  auto passFor = [&](runtime::Nanoseconds span) {
    for (runtime::Nanoseconds done{}; done < span; done += std::chrono::milliseconds(100)) {
      clock.Advance(std::chrono::milliseconds(100));
      loop->RunFor(runtime::Nanoseconds(0));
    }
  };
  auto record = queue::DownloadQueueWrapper::Create();
  record->element().uid = 41;
  record->element().status = queue::kStatusScheduled;
  // Not due yet: the tick of the pass that finds it leaves it scheduled.
  record->element().scheduleTime = values::Now() + 3600;
  struct Work {
    const char* name;
    std::function<void()> make;
    std::function<void()> end;
    bool wakes;
    // Work that one tick takes whole: woken, the scheduler ticked for it on that very pass
    // (and sleeps again).
    std::function<bool()> ticked = nullptr;
  };
  const Work cases[] = {
      {"a download queued in a running queue",
       [] {
         queue::gQueueRunning = true;
         queue::gQueueOrder.push_back(41);
         queue::gQueuedCount = 1;
       },
       [] {
         queue::gQueueOrder.clear();
         queue::gQueuedCount = 0;
         queue::gQueueRunning = false;
       },
       true},
      {"a download queued in a stopped queue",
       [] {
         queue::gQueueOrder.push_back(41);
         queue::gQueuedCount = 1;
       },
       [] {
         queue::gQueueOrder.clear();
         queue::gQueuedCount = 0;
       },
       false},
      // What waits for a moment an hour ahead wakes the scheduler at that moment, not now.
      {"a download scheduled an hour ahead", [&] { queue::gScheduledItems.push_back(record); },
       [] { queue::gScheduledItems.clear(); }, false},
      {"a schedule set to start the queue an hour ahead",
       [] {
         queue::QueueSchedule& s = queue::GetQueueSchedule();
         s.valid = s.start = true;
         s.startDateTime = values::Now() + 3600;
       },
       [] { queue::GetQueueSchedule() = {}; }, false},
      {"a download scheduled and due",
       [&] {
         record->element().scheduleTime = values::Now() - 1;
         queue::gScheduledItems.push_back(record);
       },
       [&] {
         queue::gScheduledItems.clear();
         record->element().scheduleTime = values::Now() + 3600;
       },
       true, [] { return queue::gScheduledItems.empty(); }},
      {"a schedule set to stop the queue now",
       [] {
         queue::QueueSchedule& s = queue::GetQueueSchedule();
         s.valid = s.stop = true;
         s.stopDateTime = values::Now() - 1;
       },
       [] { queue::GetQueueSchedule() = {}; }, true,
       [] { return queue::GetQueueSchedule().stopDateTime < values::Now() - 30; }},
      {"a download running", [] { queue::gActiveDownloads.push_back(41); },
       [] { queue::gActiveDownloads.clear(); }, true},
  };
  runtime::WakeableTimer& scheduler = shell::SchedulerTimer();
  shell::ShellTimers timers;
  timers.Arm(*loop);
  EXPECT_TRUE(scheduler.IsAwake());  // its first tick, a second after the start
  passFor(std::chrono::seconds(3));
  EXPECT_FALSE(scheduler.IsAwake()) << "idle, the scheduler still ticks";

  for (const Work& work : cases) {
    SCOPED_TRACE(work.name);
    work.make();
    loop->RunFor(runtime::Nanoseconds(0));  // the next pass, before any tick
    if (work.ticked) {
      EXPECT_TRUE(work.ticked()) << "not ticked for on the pass that found it";
    } else {
      EXPECT_EQ(scheduler.IsAwake(), work.wakes);
    }
    work.end();
    passFor(std::chrono::seconds(5));
    EXPECT_FALSE(scheduler.IsAwake());
  }

  timers.Disarm();
  queue::gActiveDownloads.push_back(41);
  loop->RunFor(runtime::Nanoseconds(0));
  EXPECT_FALSE(scheduler.IsAwake()) << "woken after shut-down";
  queue::gActiveDownloads.clear();
}

// A download handed to the program starts on the loop's next pass, whenever it comes: to
// an idle program the sleeping scheduler is woken for it, and in the program's first
// second (a hand-off that starts the program) the scheduler's first tick, still a while
// off, is brought forward. The clock stands still from the hand-off on, so no interval can
// have elapsed: only a tick of that pass can have started it.
TEST_F(ShellTimersTest, ADownloadHandedToTheProgramStartsOnTheNextPass) {
  struct Case {
    const char* name;
    int passesBefore;  // tenths of a second from start-up to the hand-off
    bool idle;         // the scheduler asleep at the hand-off
    int endedBefore;   // tenths of a second from the end of a download to the hand-off; -1: none ran
  };
  const Case cases[] = {
      {"idle, four seconds after start-up", 40, true, -1},
      {"on start-up's first pass", 0, false, -1},
      {"half a second after start-up", 5, false, -1},
      // The tick waits out one interval more after the last download: a hand-off then
      // does not wait for it.
      {"0.3 s after the last download ended", 35, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::ScopedFakeClock clock;
    auto loop = runtime::RunLoop::Current();
    auto recording = std::make_unique<FakeDownloadEngine>();
    FakeDownloadEngine& downloads = *recording;
    engine::DownloadEngineServicesSlot::Set(std::move(recording));
    queue::gQueueReady = true;
    queue::StartQueue();
    shell::ShellTimers timers;
    timers.Arm(*loop);
    // A download of another copy's running since start-up, as far as the tick can tell.
    constexpr queue::DownloadUID kRunning = 0x7F000001;
    if (c.endedBefore >= 0) queue::gActiveDownloads.push_back(kRunning);
    for (int pass = 0; pass < c.passesBefore; ++pass) {
      if (pass == c.passesBefore - c.endedBefore) std::erase(queue::gActiveDownloads, kRunning);
      clock.Advance(std::chrono::milliseconds(100));
      loop->RunFor(runtime::Nanoseconds(0));
    }
    EXPECT_EQ(shell::SchedulerTimer().IsAwake(), !c.idle);

    queue::AddDownloadRequest handed;
    handed.urlEntries = {values::Value(values::Dictionary{{"url", "http://127.0.0.1:9/handed.bin"}})};
    handed.updateList = false;
    const queue::DownloadUID uid = queue::AddDownload(handed);
    ASSERT_NE(uid, 0u);
    EXPECT_TRUE(downloads.tasks.empty()) << "started before any pass";
    loop->RunFor(runtime::Nanoseconds(0));
    ASSERT_EQ(downloads.tasks.size(), 1u) << "the handed download waits for a later tick";
    EXPECT_EQ(downloads.tasks[0].state->uid, uid);
    // Then the tick keeps its interval while the download runs.
    EXPECT_TRUE(shell::SchedulerTimer().IsAwake());

    timers.Disarm();
    queue::StopQueue(false);
    queue::gQueueReady = false;
    queue::gActiveDownloads.clear();
    engine::DownloadEngineServicesSlot::Set(nullptr);
    Reset();
  }
}

// A download scheduled an hour ahead starts at its moment of the wall clock with the
// scheduler asleep until then, and so does one whose moment the clock was set past (the
// date notifier says so as when the kernel cancels its clock-set timer). Nothing ticks
// meanwhile: no interval of the up-time clock passes after the clock is set.
TEST_F(ShellTimersTest, AScheduledDownloadStartsAtItsTimeAndWhenTheClockIsSetPastIt) {
  runtime::ScopedFakeClock clock;
  auto wall = std::make_shared<values::ManualClock>(values::AbsoluteTime{800000000.0});
  values::ScopedClock useWall(wall);
  queue::TRDateNotifier::ResetSharedInstance();
  auto loop = runtime::RunLoop::Current();
  auto recording = std::make_unique<FakeDownloadEngine>();
  FakeDownloadEngine& downloads = *recording;
  engine::DownloadEngineServicesSlot::Set(std::move(recording));
  queue::gQueueReady = true;
  shell::ShellTimers timers;
  timers.Arm(*loop);
  // Both clocks move on together, as they do while the machine is awake.
  const auto pass = [&](std::chrono::seconds span) {
    clock.Advance(span);
    wall->Advance(static_cast<double>(span.count()));
    loop->RunFor(runtime::Nanoseconds(0));
    loop->RunFor(runtime::Nanoseconds(0));
  };
  const auto schedule = [&](const char* name, double in) {
    queue::AddDownloadRequest request;
    request.urlEntries = {
        values::Value(values::Dictionary{{"url", std::string("http://127.0.0.1:9/") + name}})};
    request.updateList = false;
    const queue::DownloadUID uid = queue::AddDownload(request);
    queue::ScheduleDownload(queue::LookUpDownloadWrapper(uid), values::Now() + in);
    loop->RunFor(runtime::Nanoseconds(0));
    return uid;
  };
  pass(std::chrono::seconds(3));

  const queue::DownloadUID first = schedule("first.bin", 3600);
  EXPECT_FALSE(shell::SchedulerTimer().IsAwake()) << "a download an hour ahead keeps the scheduler awake";
  pass(std::chrono::seconds(3599));
  EXPECT_TRUE(downloads.tasks.empty()) << "started before its time";
  pass(std::chrono::seconds(1));
  ASSERT_EQ(downloads.tasks.size(), 1u) << "not started at its time";
  EXPECT_EQ(downloads.tasks[0].state->uid, first);
  queue::gActiveDownloads.clear();
  pass(std::chrono::seconds(3));

  const queue::DownloadUID second = schedule("second.bin", 3600);
  EXPECT_FALSE(shell::SchedulerTimer().IsAwake());
  wall->Advance(7200);
  queue::TRDateNotifier::sharedInstance().userChangedDateTime();
  loop->RunFor(runtime::Nanoseconds(0));
  loop->RunFor(runtime::Nanoseconds(0));
  ASSERT_EQ(downloads.tasks.size(), 2u) << "not started when the clock was set past its time";
  EXPECT_EQ(downloads.tasks[1].state->uid, second);

  timers.Disarm();
  queue::gQueueReady = false;
  queue::gActiveDownloads.clear();
  engine::DownloadEngineServicesSlot::Set(nullptr);
  queue::TRDateNotifier::ResetSharedInstance();
}

TEST_F(ShellTimersTest, DayBoundariesStayFixedWithinOnePassAcrossMidnight) {
  values::ScopedDefaultTimeZone zone(*values::TimeZone::Named("Europe/Berlin"));
  auto clock = std::make_shared<values::ManualClock>();
  values::ScopedClock use(clock);
  // 2024-03-30 23:59:59 in Berlin; the night after changes to summer time.
  const double beforeMidnight = values::AssembleDate({2024, 3, 30, 23, 59, 59});
  clock->Set(beforeMidnight);
  shell::InvalidateDayBoundaries();
  const auto first = shell::GetRelativeDayBoundaries();
  clock->Set(beforeMidnight + 2);
  const auto second = shell::GetRelativeDayBoundaries();
  EXPECT_EQ(first.today, second.today);
  EXPECT_EQ(first.tomorrow, values::AssembleDate({2024, 3, 31}));
  // The day of the change is 23 hours long.
  EXPECT_EQ(first.dayAfter - first.tomorrow, 23 * 3600);

  shell::InvalidateDayBoundaries();  // the next pass
  const auto third = shell::GetRelativeDayBoundaries();
  EXPECT_EQ(third.today, first.tomorrow);
}

class FixedProbe : public net::ReachabilityProbe {
 public:
  explicit FixedProbe(unsigned flags) : flags(flags) {}
  unsigned FlagsForHost(std::string_view) override { return flags; }
  unsigned flags;
};

TEST_F(ShellTimersTest, NetworkWatchActsOnItsFirstReportOnly) {
  util::ChangeSettings([](util::Settings& s) {
    s.startOnLaunch = true;
    s.startIfConnected = true;
  });
  queue::gQueueReady = true;
  for (const bool reachable : {false, true}) {
    SCOPED_TRACE(reachable ? "reachable" : "unreachable");
    queue::gQueueRunning = false;
    auto probe = std::make_shared<FixedProbe>(reachable ? net::kReachabilityReachable : 0u);
    net::SetReachabilityProbe(probe);
    auto watch = shell::ReachabilityWatch::Start("example.org");
    runtime::RunLoop::Current()->RunFor(runtime::Nanoseconds(0));
    EXPECT_FALSE(watch->IsActive());
    EXPECT_EQ(queue::gQueueRunning, reachable);
    // A later change is not acted on.
    queue::gQueueRunning = false;
    probe->flags = reachable ? 0u : net::kReachabilityReachable;
    net::ReachabilityTarget::AnnounceChange();
    runtime::RunLoop::Current()->RunFor(runtime::Nanoseconds(0));
    EXPECT_FALSE(queue::gQueueRunning);
  }
  net::SetReachabilityProbe(nullptr);
}

// A real download task, connected to a server that says nothing: the quit writes the queue
// first, then signals the task and waits until it has ended.
TEST_F(ShellTimersTest, QuitSavesTheQueueThenWaitsForARunningDownloadToEnd) {
  const std::string dir = testsupport::MakeTempDir("quit");
  auto transport = std::make_shared<FakeTransport>();
  transport->content.assign(50000, 'a');
  transport->stall = true;
  engine::DownloadTransportTable table;
  table.Register("http", transport);

  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool ended = false;
  bool savedBeforeTheTaskEnded = false;
  engine::DownloadRunOptions options;
  options.transports = &table;
  options.post = [&](runtime::EventRef event, runtime::EventPriority) {
    std::lock_guard lock(mutex);
    if (event->kind() == engine::kDownloadEventStarted) started = true;
    if (event->kind() == engine::kDownloadEventFinished) {
      ended = true;
      savedBeforeTheTaskEnded = std::filesystem::exists(QueueFilePath());
    }
    changed.notify_all();
  };
  engine::DownloadEngine downloads(options);

  auto wrapper = queue::DownloadQueueWrapper::Create();
  wrapper->element().uid = 7;
  wrapper->element().status = queue::kStatusDownloading;
  auto stop = std::make_shared<engine::DownloadStopSource>();
  wrapper->element().stopSource = stop;
  queue::QueueItemsSet(7, wrapper);
  queue::MarkQueueDirty();

  auto state = std::make_unique<engine::DownloadThreadState>();
  state->uid = 7;
  state->urlEntries.push_back(values::Value(values::Dictionary{{"url", "http://127.0.0.1/x"}}));
  state->dataFile = dir + "/x";
  state->rangesFile = dir + "/downloadInfo";
  testsupport::WriteFile(state->dataFile, "");
  testsupport::WriteFile(state->rangesFile, "");
  state->wantedConnections = 1;
  state->stopSource = stop;
  auto controller = downloads.StartDownloadTask(std::move(state));
  ASSERT_TRUE(controller);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return started; }));
  }
  ASSERT_EQ(engine::RunningDownloadTaskCount(), 1);

  shell::Shutdown([](runtime::Nanoseconds step) {
    EXPECT_EQ(step, shell::kShutdownPollInterval);
    runtime::DelayFor(step);
  });

  EXPECT_TRUE(stop->IsSignalled());
  EXPECT_EQ(engine::RunningDownloadTaskCount(), 0) << "the quit did not wait for the task";
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return ended; }));
    EXPECT_TRUE(savedBeforeTheTaskEnded);
  }
  EXPECT_FALSE(queue::gQueueChanged);
}

TEST_F(ShellTimersTest, QuitWithNothingRunningDoesNotWait) {
  int polls = 0;
  shell::Shutdown([&](runtime::Nanoseconds) { ++polls; });
  EXPECT_EQ(polls, 0);
  EXPECT_FALSE(std::filesystem::exists(QueueFilePath()));
}

}  // namespace
