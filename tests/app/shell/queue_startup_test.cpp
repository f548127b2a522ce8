// The queue's later pieces as start-up installs them: a change to a download reaches the
// smart folders' change table and the search metadata.
#include "app/shell/startup/queue_startup.h"

#include <gtest/gtest.h>

#include "app/queue/events/completion.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "tests/app/queue/queue_test_support.h"

namespace shell {
namespace {

// Installs the queue's start-up pieces and checks that renaming a queued download leaves one
// pending change in the smart-folder table and one in the search metadata. The fixture empties
// both tables around each test and resets the queue hooks afterwards, so one test's installed
// hooks don't reach the next.
class QueueStartupTest : public queue::testing_support::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    queue::ClearSmartFolderChanges();
    queue::ClearMetadataChanges();
  }
  void TearDown() override {
    queue::ClearSmartFolderChanges();
    queue::ClearMetadataChanges();
    queue::QueueHooksSlot::Get() = queue::QueueHooks{};
    QueueTest::TearDown();
  }
};

TEST_F(QueueStartupTest, InstalledPiecesNoteEveryChange) {
  queue::QueueHooksSlot::Get() = queue::QueueHooks{};
  const queue::CompletionHooks completion = queue::CompletionHooksSlot::Get();
  InstallQueuePieces();
  // Puts back the completion hooks saved before the install, so the install's change to them does
  // not outlast this line.
  queue::CompletionHooksSlot::Get() = completion;
  auto w = queue::DownloadQueueWrapper::Create();
  w->element().uid = 100;
  w->element().filename = "a.bin";
  w->element().status = queue::kStatusOnHold;
  w->element().urlData.push_back(values::Value(values::Dictionary{{"url", "http://h.example/a.bin"}}));
  queue::QueueItemsSet(w->uid(), w);
  w->setFilename("b.bin");
  // One rename gives exactly one entry in each table, since SetUp emptied both.
  EXPECT_EQ(queue::PendingSmartFolderChanges(), 1u);
  EXPECT_EQ(queue::PendingMetadataChanges(), 1u);
}

}  // namespace
}  // namespace shell
