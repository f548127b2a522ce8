#include <gtest/gtest.h>

#include "app/queue/commands/queue_commands.h"
#include "app/queue/folders/list_filter.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/settings/store/settings_store.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/fakes/global_log_capture.h"
#include "tests/fakes/scripted_confirmations.h"

namespace queue {
namespace {

using testing_support::DownloadTest;

class QueueOrderTest : public DownloadTest {
 public:
  // n Queued downloads, then `held` On Hold ones; wrappers in that order.
  std::vector<WrapperRef> MakeQueue(int n, int held = 0) {
    std::vector<WrapperRef> out;
    for (int i = 0; i < n + held; ++i)
      out.push_back(LookUpDownloadWrapper(Add("http://h.example/f" + std::to_string(i))));
    for (int i = n; i < n + held; ++i) PutElementOnHold(out[static_cast<std::size_t>(i)]);
    return out;
  }
  // The order as indexes into `all`.
  static std::vector<int> Order(const std::vector<WrapperRef>& all) {
    std::vector<int> out;
    for (DownloadUID uid : gQueueOrder) {
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]->uid() == uid) out.push_back(static_cast<int>(i));
      }
    }
    return out;
  }
};

struct OrderCase {
  const char* name;
  int queued;
  int held;
  std::function<void(const std::vector<WrapperRef>&)> act;
  std::vector<int> order;
};

class OrderTable : public QueueOrderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTable, KeepsTheInvariant) {
  const OrderCase& c = GetParam();
  auto all = MakeQueue(c.queued, c.held);
  c.act(all);
  EXPECT_QUEUE_CONSISTENT();
  EXPECT_EQ(Order(all), c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, OrderTable,
    ::testing::Values(
        OrderCase{"SecondToFirst", 3, 0, [](auto& w) { MoveElementToQueuePosition(w[1], 1); }, {1, 0, 2}},
        OrderCase{"FirstBeyondTheEnd", 3, 0, [](auto& w) { MoveElementToQueuePosition(w[0], 9); }, {1, 2, 0}},
        OrderCase{
            "HeldToTenOfThree", 3, 1, [](auto& w) { MoveElementToQueuePosition(w[3], 10); }, {0, 1, 2, 3}},
        OrderCase{"HeldToTheHead", 3, 1, [](auto& w) { MoveElementToQueuePosition(w[3], 0); }, {3, 0, 1, 2}},
        OrderCase{"UpFirstTwoDoesNothing",
                  4,
                  0,
                  [](auto& w) {
                    MoveQueuedElements({w[0], w[1]}, -1);
                  },
                  {0, 1, 2, 3}},
        OrderCase{"UpFirstAndThird",
                  4,
                  0,
                  [](auto& w) {
                    MoveQueuedElements({w[0], w[2]}, -1);
                  },
                  {0, 2, 1, 3}},
        OrderCase{"UpTwoStepsCatchesUp",
                  5,
                  0,
                  [](auto& w) {
                    MoveQueuedElements({w[1], w[4]}, -2);
                  },
                  {1, 0, 4, 2, 3}},
        OrderCase{"DownLastTwoDoesNothing",
                  5,
                  0,
                  [](auto& w) {
                    MoveQueuedElements({w[3], w[4]}, 1);
                  },
                  {0, 1, 2, 3, 4}},
        OrderCase{"DownABlock",
                  5,
                  0,
                  [](auto& w) {
                    MoveQueuedElements({w[0], w[1]}, 2);
                  },
                  {2, 3, 0, 1, 4}},
        OrderCase{"ToTopKeepsTheirOrder",
                  5,
                  0,
                  [](auto& w) {
                    MoveQueuedToTop({w[4], w[2]});
                  },
                  {2, 4, 0, 1, 3}},
        OrderCase{"HoldTheMiddle", 3, 0, [](auto& w) { PutElementOnHold(w[1]); }, {0, 2}},
        OrderCase{"EnqueueHeldAtTheEnd", 2, 1, [](auto& w) { EnqueueElement(w[2]); }, {0, 1, 2}},
        OrderCase{"EnqueueQueuedDoesNothing", 2, 0, [](auto& w) { EnqueueElement(w[0]); }, {0, 1}},
        OrderCase{"RemoveTheHeadFromTheLibrary",
                  3,
                  0,
                  [](auto& w) { RemoveDownloads({w[0]->uid()}, {}, true, true); },
                  {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueOrderTest, HoldingACompletedDownloadForgetsItsLastRun) {
  auto all = MakeQueue(1, 1);
  DownloadQueueElement& e = all[1]->element();
  all[1]->setStatus(kStatusCompleted);
  e.progress = 500;
  e.duration = 3;
  e.urlData[0].Put("fatalError", true);
  PutElementOnHold(all[1]);
  EXPECT_EQ(e.status, kStatusOnHold);
  EXPECT_EQ(e.progress, 0);
  EXPECT_EQ(e.duration, 0);
  EXPECT_EQ(e.urlData[0].Find("fatalError"), nullptr);
  EXPECT_QUEUE_CONSISTENT();
}

TEST_F(QueueOrderTest, ForcedStopSendsRunningDownloadsBackToTheHead) {
  GlobalLogCapture globalLog;
  gQueueReady = true;
  auto all = MakeQueue(2);
  ASSERT_EQ(StartDownload(all[0]), 0);
  all[0]->setStatus(kStatusDownloading);
  StartQueue();
  EXPECT_TRUE(gQueueRunning);
  EXPECT_TRUE(globalLog.Logged(kQueueStartedMessage));
  util::ChangeSettings([](util::Settings& s) { s.downloadsStopWithQueue = false; });
  StopQueue(false);  // the running download goes on
  EXPECT_FALSE(all[0]->element().stopSource->IsSignalled());
  all[0]->element().returnToQueue = true;
  StopQueue(true);
  EXPECT_TRUE(all[0]->element().stopSource->IsSignalled());
  EXPECT_TRUE(all[0]->element().requeueOnStop);
  EXPECT_FALSE(gQueueRunning);
  EXPECT_EQ(notices->queueSwitch.back(), std::make_pair(false, false));
  EXPECT_QUEUE_CONSISTENT();
  gQueueReady = false;
}

TEST_F(QueueOrderTest, AStartBeforeTheQueueIsReadyIsOnlyRecorded) {
  gQueueReady = false;
  gQueueStartPending = false;
  StartQueue();
  EXPECT_FALSE(gQueueRunning);
  EXPECT_TRUE(gQueueStartPending);
  EXPECT_TRUE(gQueueRestartAllowed);
}

struct ScopeCase {
  DownloadStatus status;
  std::int64_t progress;
  int scope;
  bool matches;
};

TEST(QueueQueries, ViewFilterScopes) {
  const ScopeCase cases[] = {
      {kStatusFailed, 0, kScopePaused, false},         {kStatusFailed, 1, kScopePaused, true},
      {kStatusDownloading, 5, kScopePaused, false},    {kStatusCompleted, 5, kScopePaused, false},
      {kStatusDownloading, 0, kScopeInProgress, true}, {kStatusScheduled, 0, kScopeQueued, true},
      {kStatusOnHold, 0, kScopeIncomplete, false},     {kStatusOnHold, 1, kScopeIncomplete, true},
      {kStatusCompleted, 0, kScopeCompleted, true},    {kStatusCompleted, 0, 9, true},
  };
  for (const ScopeCase& c : cases) {
    DownloadQueueElement e;
    e.status = c.status;
    e.progress = c.progress;
    EXPECT_EQ(ElementMatchesViewFilter(e, c.scope), c.matches)
        << c.status << " " << c.progress << " " << c.scope;
  }
}

TEST_F(QueueOrderTest, URLTextsAndSearch) {
  DownloadQueueElement e;
  e.filename = "Report.PDF";
  e.urlData = {Entry("http://ann:secret@a.example/r.pdf"), Entry("ftp://b.example/r.pdf")};
  EXPECT_EQ(CopyElementURLList(e), "http://ann:secret@a.example/r.pdf\rftp://b.example/r.pdf");
  EXPECT_EQ(CopyElementURLDisplayList(e), "http://a.example/r.pdf\rftp://b.example/r.pdf");
  EXPECT_TRUE(ElementMatchesFilterAndSearch(e, "report"));
  EXPECT_TRUE(ElementMatchesFilterAndSearch(e, "B.EXAMPLE"));
  EXPECT_FALSE(ElementMatchesFilterAndSearch(e, "c.example"));
  SetListFilterScope(kScopeCompleted);
  EXPECT_FALSE(ElementMatchesFilterAndSearch(e, ""));
}

TEST_F(QueueOrderTest, ClearingTheQueueIsRefusedWhileDownloadsRun) {
  fakes::ScopedConfirmations confirm;
  auto all = MakeQueue(2);
  ASSERT_EQ(StartDownload(all[0]), 0);
  ClearQueue();
  EXPECT_EQ(messages, std::vector<std::string>{kClearQueueRefusedMessage});
  EXPECT_TRUE(confirm->asked.empty());
  gActiveDownloads.clear();
  ClearQueue();  // Cancel
  EXPECT_EQ(gQueueItems.size(), 2u);
  confirm->answers = {queue::kConfirmationKeepFiles};
  ClearQueue();
  EXPECT_TRUE(gQueueItems.empty());
  EXPECT_EQ(GetFolderItemCount(kMyDownloadsViewID), 0u);
  EXPECT_FALSE(TruvaneUndoCanUndo());
  EXPECT_EQ(confirm->asked.back(), std::make_pair(kConfirmClearQueue, true));
  EXPECT_QUEUE_CONSISTENT();
}

TEST_F(QueueOrderTest, HoldingTheSelectionTakesItOutOfTheQueue) {
  auto all = MakeQueue(4);
  const std::vector<queue::MainListItem> selection = {queue::MakeListItem(all[1]),
                                                      queue::MakeListItem(all[3])};
  HoldSelectedItems(selection);
  EXPECT_EQ(Order(all), (std::vector<int>{0, 2}));
  EXPECT_EQ(all[1]->status(), kStatusOnHold);
  EXPECT_QUEUE_CONSISTENT();
  QueueSelectedDownloads(selection);  // back at the end, in selection order
  EXPECT_EQ(Order(all), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_QUEUE_CONSISTENT();
}

}  // namespace
}  // namespace queue
