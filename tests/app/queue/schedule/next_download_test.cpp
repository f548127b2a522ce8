// Which queued download the scheduler starts next, and when it starts none.
#include "app/queue/schedule/next_download.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/services/download_engine_services.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/settings/store/settings_store.h"

namespace {

using queue::DownloadUID;

struct Queued {
  DownloadUID uid;
  std::int32_t priority;  // 0 normal, 1 low, 2 high
  std::string host;
};

struct NextCase {
  std::string name;
  std::vector<Queued> queue;
  std::map<std::string, std::int32_t> runningPerHost;  // host counts of running downloads
  bool queueRunning = true;
  std::int16_t queueLength = 6;
  std::size_t activeDownloads = 0;
  std::optional<DownloadUID> next;  // nothing: none starts
};

class NextDownloadTest : public ::testing::TestWithParam<NextCase> {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    queue::ClearQueueTables();
    queue::gActiveDownloads.clear();
    queue::gQueueRunning = false;
    engine::GetHostCounts().Clear();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }

  static void Enqueue(const std::vector<Queued>& items) {
    for (const Queued& q : items) {
      auto wrapper = queue::DownloadQueueWrapper::Create();
      auto& e = wrapper->element();
      e.uid = q.uid;
      e.priority = q.priority;
      e.status = queue::kStatusQueued;
      e.domains = {q.host};
      queue::QueueItemsSet(q.uid, wrapper);
      queue::gQueueOrder.push_back(q.uid);
    }
    queue::RenumberQueue(0, queue::gQueueOrder.size());
  }
};

TEST_P(NextDownloadTest, NamesTheOneDownloadThePrioritiesAndLimitsAllow) {
  const NextCase& c = GetParam();
  Enqueue(c.queue);
  for (const auto& [host, n] : c.runningPerHost) {
    // Captured by name: clang-tidy's parser cannot capture a structured binding.
    engine::GetHostCounts().With([&name = host, count = n](auto& counts) { return counts[name] = count; });
  }
  util::ChangeSettings([&](util::Settings& s) {
    s.limitSimultaneousDownloads = true;
    s.maxDomainDownloads = 1;
    s.queueLength = c.queueLength;
  });
  for (std::size_t i = 0; i < c.activeDownloads; ++i) queue::gActiveDownloads.push_back(9000 + i);
  queue::gQueueRunning = c.queueRunning;

  const queue::WrapperRef next = queue::NextDownloadToStart();

  if (c.next) {
    ASSERT_TRUE(next);
    EXPECT_EQ(next->element().uid, *c.next);
  } else {
    EXPECT_FALSE(next) << next->element().uid;
  }
  // Naming a download starts nothing: the queue is as it was.
  EXPECT_EQ(queue::gQueueOrder.size(), c.queue.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NextDownloadTest,
    ::testing::Values(
        NextCase{"OnlyLowNamesTheFirst", {{1, 1, "a"}, {2, 1, "b"}}, {}, true, 6, 0, 1},
        NextCase{"NormalAnywhereBeatsLow", {{1, 1, "a"}, {2, 1, "b"}, {3, 0, "c"}}, {}, true, 6, 0, 3},
        NextCase{"HighAnywhereBeatsNormal",
                 {{1, 0, "a"}, {2, 1, "b"}, {3, 2, "c"}, {4, 2, "d"}},
                 {},
                 true,
                 6,
                 0,
                 3},
        NextCase{
            "HeadAtItsHostLimitIsPassedOver", {{1, 0, "busy"}, {2, 0, "free"}}, {{"busy", 1}}, true, 6, 0, 2},
        NextCase{"HighAtItsHostLimitLetsNormalStart",
                 {{1, 2, "busy"}, {2, 0, "free"}},
                 {{"busy", 1}},
                 true,
                 6,
                 0,
                 2},
        NextCase{
            "EveryHostAtItsLimitNamesNone", {{1, 0, "busy"}, {2, 2, "busy"}}, {{"busy", 1}}, true, 6, 0, {}},
        NextCase{"UnknownPriorityIsSkipped", {{1, 7, "a"}}, {}, true, 6, 0, {}},
        NextCase{"QueueStoppedNamesNone", {{1, 2, "a"}}, {}, false, 6, 0, {}},
        NextCase{"QueueLengthReachedNamesNone", {{1, 2, "a"}}, {}, true, 2, 2, {}},
        NextCase{"BelowQueueLengthNamesOne", {{1, 2, "a"}}, {}, true, 2, 1, 1},
        NextCase{"EmptyQueueNamesNone", {}, {}, true, 6, 0, {}}),
    [](const ::testing::TestParamInfo<NextCase>& info) { return info.param.name; });

}  // namespace
