// The scheduler tick starts, through the queue's own start, the download the queue names
// (the choice itself: next_download_test.cpp) and each scheduled download that is due;
// the engine is a recording one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/services/download_engine_services.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/schedule/scheduler_tick.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/dates/clock.h"
#include "tests/fakes/fake_download_engine.h"
#include "tests/fakes/fake_queue_listener.h"
#include "tests/support/temp_home.h"

namespace {

using queue::DownloadUID;

// Records, for each task it is given, whether undo registration was on at that moment.
class UndoWatchingEngine : public FakeDownloadEngine {
 public:
  std::vector<bool> undoOnAtStart;
  std::shared_ptr<engine::DownloadTaskController> StartDownloadTask(
      std::unique_ptr<engine::DownloadThreadState> state) override {
    undoOnAtStart.push_back(queue::TruvaneUndo::Shared().IsRegistrationEnabled());
    return FakeDownloadEngine::StartDownloadTask(std::move(state));
  }
};

class SchedulerTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    auto fake = std::make_unique<UndoWatchingEngine>();
    engine = fake.get();
    engine::DownloadEngineServicesSlot::Set(std::move(fake));
    auto listener = std::make_unique<FakeQueueListener>();
    notices = listener.get();
    queue::QueueChangeNoticesSlot::Set(std::move(listener));
    folder = testsupport::MakeTempDir("tick");
  }
  void TearDown() override {
    queue::QueueChangeNoticesSlot::Set(nullptr);
    engine::DownloadEngineServicesSlot::Set(nullptr);
    Reset();
  }

  static void Reset() {
    queue::FinishQueueFileSaves();
    queue::ClearQueueTables();
    queue::gActiveDownloads.clear();
    queue::CreateScheduledItemList();
    queue::gQueueRunning = false;
    engine::GetHostCounts().Clear();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }

  // A download of `name` into `into`, in the queue's order when `queued`.
  queue::WrapperRef Add(DownloadUID uid, const std::string& name, std::int32_t priority, bool queued,
                        const std::string& into) {
    auto wrapper = queue::DownloadQueueWrapper::Create();
    auto& e = wrapper->element();
    e.uid = uid;
    e.priority = priority;
    e.filename = name;
    e.domains = {"127.0.0.1"};
    e.urlData = values::Array{values::Value(values::Dictionary{{"url", "http://127.0.0.1:9/" + name}})};
    e.destination = queue::MakeAliasBytes(files::FileRef(into));
    queue::QueueItemsSet(uid, wrapper);
    if (queued) {
      e.status = queue::kStatusQueued;
      queue::gQueueOrder.push_back(uid);
      queue::RenumberQueue(0, queue::gQueueOrder.size());
    }
    return wrapper;
  }

  std::vector<DownloadUID> Started() const {
    std::vector<DownloadUID> uids;
    for (const auto& task : engine->tasks) uids.push_back(task.state->uid);
    return uids;
  }

  UndoWatchingEngine* engine = nullptr;
  FakeQueueListener* notices = nullptr;
  std::string folder;
};

TEST_F(SchedulerTickTest, StartsTheNamedDownloadWithoutRegisteringAnUndoStep) {
  Add(1, "normal.bin", 0, true, folder);
  Add(2, "high.bin", 2, true, folder);
  queue::gQueueRunning = true;
  const std::size_t undoSteps = queue::TruvaneUndo::Shared().UndoCount();

  EXPECT_TRUE(queue::DownloadSchedulerTick());

  EXPECT_EQ(Started(), std::vector<DownloadUID>{2});
  EXPECT_EQ(engine->undoOnAtStart, std::vector<bool>{false});
  // The start is no user action: nothing to undo, and registration is on again after it.
  EXPECT_EQ(queue::TruvaneUndo::Shared().UndoCount(), undoSteps);
  EXPECT_TRUE(queue::TruvaneUndo::Shared().IsRegistrationEnabled());
  EXPECT_EQ(queue::gQueueOrder, std::vector<DownloadUID>{1});
  EXPECT_TRUE(queue::gQueueRunning);
  // The download left the queue's order: every queued row shows its new place, not only
  // the started one.
  for (const std::uint32_t column :
       {queue::kStatusColumn, queue::kQueuePositionColumn, queue::kQueueCheckColumn}) {
    const std::pair<std::uint32_t, std::vector<std::uint32_t>> everyRow{column, {}};
    EXPECT_NE(std::find(notices->columnUpdates.begin(), notices->columnUpdates.end(), everyRow),
              notices->columnUpdates.end())
        << column;
  }
}

TEST_F(SchedulerTickTest, AStoppedQueueStartsNothing) {
  Add(1, "waiting.bin", 0, true, folder);
  EXPECT_FALSE(queue::DownloadSchedulerTick());
  EXPECT_TRUE(Started().empty());
}

// A start that cannot make its files stops the queue, so the next tick does not try again.
TEST_F(SchedulerTickTest, AStartThatCannotMakeItsFilesStopsTheQueue) {
  const std::string plain = folder + "/not-a-folder";
  testsupport::WriteFile(plain, "x");
  Add(1, "blocked.bin", 0, true, plain);
  queue::gQueueRunning = true;
  queue::gQueueReady = true;
  queue::DownloadSchedulerTick();
  EXPECT_TRUE(Started().empty());
  EXPECT_FALSE(queue::gQueueRunning);
}

TEST_F(SchedulerTickTest, DueScheduledItemStartsEvenWithTheQueueStopped) {
  auto wrapper = Add(42, "scheduled.bin", 0, false, folder);
  queue::ScheduleDownload(wrapper, values::Now() - 10);
  EXPECT_TRUE(queue::DownloadSchedulerTick());
  EXPECT_EQ(Started(), std::vector<DownloadUID>{42});
}

}  // namespace
