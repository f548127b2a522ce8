// The upload queue's own rules and the handler of the workers' events, without workers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/upload/engine/upload_engine.h"
#include "app/upload/events/upload_event_codes.h"
#include "app/upload/events/upload_event_handler.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/upload/queue/uploads_journal.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/upload/upload_hooks.h"
#include "platform/values/dates/clock.h"
#include "platform/values/plist/plist.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"

namespace upload {
namespace {

class UploadQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearUploadTables();
    UploadHooksSlot::Reset();
  }
  void TearDown() override {
    ClearUploadTables();
    UploadHooksSlot::Reset();
  }
  static UploadItemRef Item(const std::string& name, std::int32_t state = kUploadWaiting) {
    auto item = std::make_shared<UploadItem>();
    item->uid = values::Uuid::Generate();
    item->name = name;
    item->stateValue = state;
    return item;
  }
  // Items A, B, C... all waiting, in that order.
  static std::vector<UploadItemRef> Waiting(const std::string& names) {
    std::vector<UploadItemRef> items;
    for (char c : names) {
      items.push_back(Item(std::string(1, c)));
      AddToQueue(items.back());
    }
    return items;
  }
  static std::string Order() {
    std::string s;
    for (const auto& item : Uploads().queueOrder) s += item->name;
    return s;
  }
  static void End(const std::string& uid, std::int32_t code, std::int64_t bytes = -1) {
    auto report = std::make_shared<UploadEndReport>();
    report->endCode = code;
    report->uid = uid;
    report->fileName = "file";
    report->bytes = bytes;
    runtime::Event event(kUploadEventClass, kUploadEventEnded);
    event.SetObject(runtime::kParamDirectObject, report);
    EXPECT_EQ(HandleUploadEvent(event), runtime::kNoErr);
  }
  static UploadItemRef Running(const std::string& name) {
    auto item = Item(name, kUploadUploading);
    Uploads().uploadQueue[item->uidString()] = item;
    Uploads().activeUploads.push_back(item);
    return item;
  }
};

// Uploads added are on the disk without waiting for the autosave, at the cost of their own
// records (the uploads journal), never by writing the whole uploads file: adds made in one
// turn of the main loop share one entry at its next turn, and a hand-off keeps them before
// it answers. The next start finds them all, in their order.
TEST_F(UploadQueueTest, AddedUploadsAreSavedAtOnce) {
  const std::string file = UploadsFileRef()->Path();
  const std::string journal = (std::filesystem::path(file).parent_path() / kUploadsJournalName).string();
  std::filesystem::remove(file);
  std::filesystem::remove(journal);
  auto entries = [&] {
    const std::string bytes = testsupport::ReadFile(journal);
    return ReadUploadsJournal(std::span<const std::uint8_t>(
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        .entries;
  };
  Waiting("ABC");
  EXPECT_TRUE(gUploadQueueDirty);
  EXPECT_FALSE(std::filesystem::exists(journal)) << "three adds in one turn wait for one entry";
  ASSERT_TRUE(
      testsupport::RunUntil([&] { return std::filesystem::exists(journal); }, std::chrono::seconds(10)));
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].records.size(), 3u);

  Waiting("D");
  SaveAddedUploads();
  EXPECT_EQ(entries().size(), 2u) << "not kept before the hand-off answers";
  EXPECT_FALSE(std::filesystem::exists(file)) << "the whole uploads file was written for an add";
  EXPECT_TRUE(gUploadQueueDirty) << "the autosave would not write them into the file";

  ClearUploadTables();
  ASSERT_TRUE(LoadUploadQueue().ok());
  EXPECT_EQ(Order(), "ABCD");
  std::filesystem::remove(file);
  std::filesystem::remove(journal);
}

TEST_F(UploadQueueTest, BlockMovesInTheWaitingList) {
  struct Case {
    const char* picked;
    std::int16_t delta;
    const char* expected;
  };
  const Case cases[] = {
      {"CE", -1, "ACBED"},  // each moves one place up
      {"AC", -1, "ACBDE"},  // A is packed at the head and stays
      {"A", -1, "ABCDE"},   // the first up: unchanged
      {"E", 1, "ABCDE"},    // the last down: unchanged
      {"BD", 2, "ACEBD"},   // D reaches the tail and stays there; B goes on
      {"B", -9, "BACDE"},   // no further than the head
  };
  for (const Case& c : cases) {
    ClearUploadTables();
    auto items = Waiting("ABCDE");
    std::vector<UploadItemRef> picked;
    for (const char* p = c.picked; *p; ++p) picked.push_back(items[static_cast<std::size_t>(*p - 'A')]);
    picked.push_back(Item("X"));  // not waiting: passed over
    MoveUploadItemsInWaitingList(picked, c.delta);
    EXPECT_EQ(Order(), c.expected) << c.picked << " by " << c.delta;
  }
}

TEST_F(UploadQueueTest, QueueRulesForDuplicatesRunningItemsAndRemoval) {
  auto item = Item("a");
  EXPECT_TRUE(AddToQueue(item));
  auto twin = Item("b");
  twin->uid = item->uid;
  EXPECT_FALSE(AddToQueue(twin));
  EXPECT_EQ(Uploads().uploadQueue.size(), 1u);
  EXPECT_EQ(Order(), "a");

  auto running = Running("r");
  EXPECT_TRUE(StartUpload(running));  // already uploading: nothing changes
  EXPECT_EQ(running->stateValue, kUploadUploading);
  RemoveFromQueue(running, false);  // an uploading item stays
  EXPECT_EQ(Uploads().uploadQueue.count(running->uidString()), 1u);

  std::uint32_t undoIndex = 0;
  UploadHooksSlot::Get().registerUndoUploadRemoved = [&](const std::shared_ptr<void>&, std::uint32_t index,
                                                         bool) { undoIndex = index; };
  RemoveFromQueue(item, false);
  EXPECT_EQ(Uploads().uploadQueue.count(item->uidString()), 0u);
  EXPECT_EQ(undoIndex, 0u);
  EXPECT_EQ(WaitingIndex(*item), kNotWaiting);
}

// Each start takes the head of the waiting list, and only it: the item started is the
// one that leaves the list, and the others keep their order. (Their files are missing,
// so each start ends at once in "failed", which shows which item was started.)
TEST_F(UploadQueueTest, StartNextUploadStartsTheHeadAndKeepsTheRestWaiting) {
  const auto items = Waiting("ABCD");
  const std::string expected[] = {"BCD", "CD", "D", ""};
  for (std::size_t i = 0; i < items.size(); ++i) {
    StartNextUpload();
    EXPECT_EQ(Order(), expected[i]) << "start " << i;
    for (std::size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(items[k]->stateValue, k <= i ? kUploadFailed : kUploadWaiting)
          << items[k]->name << " after start " << i;
    }
  }
}

TEST_F(UploadQueueTest, EndCodesSetTheStates) {
  struct Case {
    std::int32_t code;
    std::int32_t state;
  };
  const Case cases[] = {{kUploadEndFinished, kUploadFinished},
                        {kUploadEndFailed, kUploadFailed},
                        {kUploadEndCancelled, kUploadCancelled},
                        {kUploadEndAuthRefused, kUploadCredentialsRefused},
                        {kUploadEndAbortedByPeer, kUploadAbortedByPeer},
                        {kUploadEndPermissionDenied, kUploadFailed},
                        {99, kUploadFailed}};  // unknown: never left "uploading" without a worker
  std::vector<std::string> messages;
  UploadHooksSlot::Get().showMessage = [&](const std::string& text) { messages.push_back(text); };
  for (const Case& c : cases) {
    auto item = Running("file");
    item->bytes = 5000;
    const std::string oldUid = item->uidString();
    End(oldUid, c.code);
    EXPECT_EQ(item->stateValue, c.state) << c.code;
    EXPECT_TRUE(Uploads().activeUploads.empty()) << c.code;
    if (c.code == kUploadEndFinished) {
      EXPECT_EQ(item->count, 1);
      EXPECT_EQ(item->bytes, 0);
      EXPECT_NE(item->uidString(), oldUid);
      // A late event of the old worker finds nothing.
      runtime::Event late(kUploadEventClass, kUploadEventProgress);
      late.SetString(runtime::kParamDirectObject, oldUid);
      late.SetInt32(upload_params::kNewState, kUploadUploading);
      HandleUploadEvent(late);
      EXPECT_EQ(item->stateValue, kUploadFinished);
    }
    ClearUploadTables();
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("553"), std::string::npos);
}

// A finished upload's speed, in its row and its notice, is what it sent over the time it
// took, however short: one done before its first progress report says what it sent only
// in its end report.
TEST_F(UploadQueueTest, AFinishedUploadsSpeedIsItsBytesOverItsRealTime) {
  struct Case {
    double seconds;
    std::int64_t lastReported;  // by the last progress report
    std::int64_t sent;          // by the end report
    const char* notice;
  };
  const Case cases[] = {
      {0.25, 0, 51200, "file finished at 200.0 KB/s"},
      {0.04, 0, 2048, "file finished at 50.0 KB/s"},
      {2.5, 100000, 256000, "file finished at 100.0 KB/s"},
      {4.0, 409600, -1, "file finished at 100.0 KB/s"},  // a report without a count
  };
  auto clock = std::make_shared<values::ManualClock>(1000.0);
  values::ScopedClock use(clock);
  std::vector<std::string> notices;
  UploadHooksSlot::Get().postNotice = [&](const values::Dictionary& notice) {
    const auto text = notice.find("NotificationDescription");
    if (text != notice.end() && text->second.AsString()) notices.push_back(*text->second.AsString());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    notices.clear();
    auto item = Running("file");
    item->name = "file";
    item->bytes = c.lastReported;
    item->timeTaskStarted = clock->Now() - c.seconds;
    item->useTaskTime = true;
    End(item->uidString(), kUploadEndFinished, c.sent);
    const double sent = static_cast<double>(c.sent >= 0 ? c.sent : c.lastReported);
    EXPECT_NEAR(item->speedValue, sent / 1024.0 / c.seconds, 0.01);
    EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    ClearUploadTables();
  }
}

TEST_F(UploadQueueTest, EndOfAGoneUploadAndTheAllCompleteNotice) {
  int rearmed = 0;
  int allComplete = 0;
  UploadHooksSlot::Get().armWhenDoneCheck = [&] { ++rearmed; };
  UploadHooksSlot::Get().notifyAllUploadsComplete = [&](const std::string&) { ++allComplete; };
  End(values::Uuid::Generate().ToString(), kUploadEndFinished);  // removed meanwhile
  EXPECT_EQ(rearmed, 1);

  auto cancelled = Running("c");
  End(cancelled->uidString(), kUploadEndCancelled);
  EXPECT_EQ(allComplete, 1) << "only the end of the gone upload, never a cancel";

  auto requeued = Running("q");
  requeued->requeueAfterCancellation = true;
  Waiting("W");
  End(requeued->uidString(), kUploadEndCancelled);
  EXPECT_EQ(requeued->stateValue, kUploadWaiting);
  EXPECT_EQ(Order(), "qW");
}

// The end-of-uploads notice counts what failed since the last one; a run that ends with a
// stop posts none and leaves nothing counted for the next.
TEST_F(UploadQueueTest, TheEndNoticeCountsTheUploadsThatFailed) {
  std::vector<std::string> titles;
  UploadHooksSlot::Get().notifyAllUploadsComplete = [&](const std::string& title) {
    titles.push_back(title);
  };
  struct Case {
    std::vector<std::int32_t> ends;  // in order; the last ends the run
    const char* title;
  };
  const Case cases[] = {
      {{kUploadEndFailed}, "1 upload failed"},
      {{kUploadEndFailed, kUploadEndAuthRefused}, "2 uploads failed"},
      {{kUploadEndFinished, kUploadEndFinished, kUploadEndFailed, kUploadEndFinished},
       "3 uploads complete, 1 failed"},
      {{kUploadEndFinished, kUploadEndAbortedByPeer}, "1 upload complete, 1 failed"},
      {{kUploadEndFinished, kUploadEndFinished}, "All uploads complete"},
      {{kUploadEndPermissionDenied, kUploadEndCancelled}, nullptr},  // stopped: no notice
      {{kUploadEndFinished}, "All uploads complete"},                // the stopped run's failure is gone
  };
  for (const Case& c : cases) {
    titles.clear();
    std::vector<UploadItemRef> items;
    for (std::size_t i = 0; i < c.ends.size(); ++i) items.push_back(Running("r" + std::to_string(i)));
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      std::erase(Uploads().activeUploads, items[i]);
      End(items[i]->uidString(), c.ends[i]);
    }
    if (c.title == nullptr) {
      EXPECT_TRUE(titles.empty()) << titles.front();
    } else {
      ASSERT_EQ(titles.size(), 1u) << c.title;
      EXPECT_EQ(titles[0], c.title);
    }
  }
  EXPECT_EQ(AllUploadsEndedTitle(0, 0), "All uploads complete");
}

// What the uploads tell the list, recorded: "+name" added, "~name" changed, "state name"
// its state changed, "-name" removed, "*" the list as a whole, "#" the counts, "log name" a
// log grown.
class RecordingListNotices : public UploadListNotices {
 public:
  explicit RecordingListNotices(std::vector<std::string>& told) : told_(told) {}
  void UploadRowAdded(const UploadRowRef& row) override { told_.push_back("+" + row->fileName()); }
  void UploadRowChanged(const UploadRowRef& row) override { told_.push_back("~" + row->fileName()); }
  void UploadStateChanged(const UploadRowRef& row) override { told_.push_back("state " + row->fileName()); }
  void UploadRowRemoved(const UploadRowRef& row) override { told_.push_back("-" + row->fileName()); }
  void UploadListChanged() override { told_.push_back("*"); }
  void UploadCountsChanged() override { told_.push_back("#"); }
  void UploadLogChanged(const UploadRowRef& row) override { told_.push_back("log " + row->fileName()); }
  void UploadRowRestored(const UploadRowRef& row) override { told_.push_back("restored " + row->fileName()); }

 private:
  std::vector<std::string>& told_;
};

// A worker's report of one upload tells the list about that upload's row alone, as a
// download's does; adds, removals, the running count and the log are told row by row too,
// and only a change of the waiting order lists the rows again. An upload's end is told as a
// change of its state, which the commands on the uploads follow, not as a redrawn row only.
TEST_F(UploadQueueTest, ReportsTellTheListRowByRow) {
  std::vector<std::string> told;
  UploadListNoticesSlot::Set(std::make_unique<RecordingListNotices>(told));
  const auto items = Waiting("AB");
  EXPECT_EQ(told, (std::vector<std::string>{"+A", "+B"}));

  told.clear();
  runtime::Event progress(kUploadEventClass, kUploadEventProgress);
  progress.SetString(runtime::kParamDirectObject, items[1]->uidString());
  progress.SetInt64(upload_params::kBytes, 4096);
  progress.SetFloat(upload_params::kSpeed, 3.5f);
  for (int i = 0; i < 3; ++i) HandleUploadEvent(progress);
  EXPECT_EQ(told, (std::vector<std::string>{"~B", "~B", "~B"}));

  told.clear();
  runtime::Event log(kUploadEventClass, kUploadEventLog);
  log.SetString(runtime::kParamDirectObject, items[0]->uidString());
  log.SetValue(upload_params::kMessage, values::Value(values::Dictionary{{"text", values::Value("hi")}}));
  HandleUploadEvent(log);
  EXPECT_EQ(told, (std::vector<std::string>{"log A"}));

  told.clear();
  Uploads().activeUploads.push_back(items[1]);
  items[1]->stateValue = kUploadUploading;
  std::erase(Uploads().queueOrder, items[1]);
  End(items[1]->uidString(), kUploadEndFailed);
  EXPECT_EQ(told, (std::vector<std::string>{"#", "state B"}));

  told.clear();
  RemoveFromQueue(items[1], false);
  EXPECT_EQ(told, (std::vector<std::string>{"-B"}));
  UploadListNoticesSlot::Set(nullptr);
}

TEST_F(UploadQueueTest, FirstReportOfAWorkerSetsState) {
  auto item = Item("f");
  AddToQueue(item);
  runtime::Event first(kUploadEventClass, kUploadEventProgress);
  first.SetString(runtime::kParamDirectObject, item->uidString());
  first.SetInt32(upload_params::kNewState, kUploadUploading);
  first.SetInt64(upload_params::kBytes, 1234);
  first.SetFloat(upload_params::kSpeed, 12.5f);
  HandleUploadEvent(first);
  EXPECT_EQ(item->stateValue, kUploadUploading);
  EXPECT_EQ(item->bytes, 1234);
  EXPECT_FLOAT_EQ(item->speedValue, 12.5f);

  runtime::Event log(kUploadEventClass, kUploadEventLog);
  log.SetString(runtime::kParamDirectObject, item->uidString());
  log.SetValue(upload_params::kMessage, values::Value(values::Dictionary{{"text", values::Value("220 hi")},
                                                                         {"style", values::Value(2)}}));
  HandleUploadEvent(log);
  ASSERT_EQ(item->log.size(), 1u);
  EXPECT_EQ(item->log[0].style, LogStyle::kFixedPitch);
  runtime::Event other(values::FourCC("TRDc"), 1);
  EXPECT_EQ(HandleUploadEvent(other), runtime::kEventNotHandledErr);
}

}  // namespace
}  // namespace upload
