/*
 * Tests the undo manager that records changes to the download queue and takes them back. The
 * changes covered are adds, removals, folder changes, stops and starts, moves to the Trash, and
 * the upload, favourite and received-file services. Most tests take a text Snapshot of the queue
 * before and after an action, then check that Undo gives back the first and Redo the second. The
 * table tests fix where a removed queued download lands when downloads at the queue's head started
 * between the removal and the undo. TrashUndoTest uses a real finished file, and PeerUndoTest
 * installs fakes into the service slots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/queue/commands/queue_commands.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/files/file_bridges.h"
#include "app/util/text/english_texts.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/fakes/scripted_confirmations.h"
#include "tests/fakes/undo_peer_services_fake.h"
#include "tests/support/temp_home.h"

namespace queue {
namespace {

using testing_support::DownloadTest;
namespace fs = std::filesystem;

// Every test gets its own temporary folder as the downloads' destination, and TearDown empties the
// undo stack before the base teardown runs.
class UndoTest : public DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    // A fresh temporary directory per test, so the std::filesystem checks on packages see only
    // files this test made.
    folder = testsupport::MakeTempDir();
  }
  void TearDown() override {
    TruvaneUndoRemoveAllActions();
    DownloadTest::TearDown();
  }
  // A started download (its partial package exists) put back in the queue.
  WrapperRef AddWithPackage(const std::string& name) {
    AddDownloadRequest r = Request({"http://a.example/" + name});
    r.destination = MakeAliasBytes(files::FileRef(folder));
    WrapperRef w = LookUpDownloadWrapper(AddDownload(r));
    // The start must succeed (0) because it is what creates the partial package on disk that later
    // checks look for.
    EXPECT_EQ(StartDownload(w), 0);
    // The running state of that start is taken down by hand, so the download is stopped but its
    // package stays on disk.
    gActiveDownloads.clear();
    w->element().stopSource.reset();
    // Status goes to On Hold first and EnqueueElement then puts the record back into the queue
    // order.
    w->setStatus(kStatusOnHold);
    EnqueueElement(w);
    return w;
  }
  // What the queue looks like: the order, every record with its status and folders.
  static std::string Snapshot() {
    // Two snapshots are equal only when the queue order, every record's status, position and
    // folders, and every folder's name and plain item count all match; the first line reads like
    // "order: 1 2 3".
    std::string s = "order:";
    for (DownloadUID uid : gQueueOrder) s += " " + std::to_string(uid);
    for (const auto& [uid, w] : gQueueItems) {
      s += "\n" + std::to_string(uid) + " status " + std::to_string(w->status()) + " pos " +
           std::to_string(w->element().queuePosition) + " in";
      for (ViewID f : w->foldersContainedIn()) s += " " + std::to_string(f);
    }
    for (const auto& [id, f] : gFolders) {
      s += "\nfolder " + std::to_string(id) + " " + f->name();
      // Smart and date folders are computed from their rules, not restored by undo.
      if (f->HasItems() && !(f->flags() & kFolderFlagSmart))
        s += " items " + std::to_string(GetFolderItemCount(id));
    }
    return s;
  }
  std::string folder;
};

// Three Adds inside one grouping make a single step, and that step can be undone, redone and
// undone again, each time landing on the matching snapshot.
TEST_F(UndoTest, OnePassIsOneStepAndRedoComesBack) {
  // Cleared here so the count below counts only this test's step.
  TruvaneUndoRemoveAllActions();
  const std::string before = Snapshot();
  for (int i = 0; i < 3; ++i) Add("http://a.example/" + std::to_string(i));
  // The name is set before the group closes, and the titles carry it with "Undo " or "Redo " in
  // front.
  TruvaneUndoSetActionName("Add Download");
  TruvaneUndo::Shared().EndGrouping();
  EXPECT_EQ(TruvaneUndo::Shared().UndoCount(), 1u);
  EXPECT_EQ(TruvaneUndoCopyUndoTitle(), "Undo Add Download");
  const std::string after = Snapshot();
  TruvaneUndoPerformUndo();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_QUEUE_CONSISTENT();
  EXPECT_EQ(TruvaneUndoCopyRedoTitle(), "Redo Add Download");
  TruvaneUndoPerformRedo();
  EXPECT_EQ(Snapshot(), after);
  EXPECT_QUEUE_CONSISTENT();
  TruvaneUndoPerformUndo();
  EXPECT_EQ(Snapshot(), before);
}

// With the grouping observer on the current run loop, each loop pass closes the open group, so two
// Adds in two passes give two steps.
TEST_F(UndoTest, TheMainLoopClosesAGroupBeforeEachPass) {
  auto observer = InstallUndoGroupingObserver(*runtime::RunLoop::Current());
  auto loop = runtime::RunLoop::Current();
  Add("http://a.example/1");
  // Perform queues an empty task and RunFor with zero time runs one pass, which gives the observer
  // its chance to end the group.
  loop->Perform([] {});
  loop->RunFor(runtime::Nanoseconds(0));
  Add("http://a.example/2");
  loop->Perform([] {});
  loop->RunFor(runtime::Nanoseconds(0));
  EXPECT_EQ(TruvaneUndo::Shared().UndoCount(), 2u);
  // The observer is taken off the loop so it is not left installed on the current loop after this
  // test.
  runtime::RunLoop::Current()->RemoveObserver(observer);
}

// While registration is disabled an Add leaves no step; afterwards each Add closed by EndGrouping
// is its own step, and steps can be dropped by their target.
TEST_F(UndoTest, DisabledRegistrationAndRemovalByTarget) {
  TruvaneUndoDisableRegistration();
  Add("http://a.example/quiet");
  TruvaneUndoEnableRegistration();
  EXPECT_FALSE(TruvaneUndoCanUndo());
  WrapperRef a = LookUpDownloadWrapper(Add("http://a.example/a"));
  TruvaneUndo::Shared().EndGrouping();
  WrapperRef b = LookUpDownloadWrapper(Add("http://a.example/b"));
  TruvaneUndo::Shared().EndGrouping();
  // This drops a's step, leaving b's as the only one, so the undo below takes back b's add while a
  // stays.
  TruvaneUndoRemoveActionsForTarget(a.get());  // as when a download completes
  EXPECT_EQ(TruvaneUndo::Shared().UndoCount(), 1u);
  TruvaneUndoPerformUndo();
  EXPECT_FALSE(LookUpDownloadWrapper(b->uid()));
  EXPECT_TRUE(LookUpDownloadWrapper(a->uid()));
}

TEST_F(UndoTest, UndoingTheRemovalOfTheLastQueuedItemPutsItBackInTheQueue) {
  Add("http://a.example/1");
  WrapperRef last = LookUpDownloadWrapper(Add("http://a.example/2"));
  // Cleared so the only step left is the removal below.
  TruvaneUndoRemoveAllActions();
  RemoveDownloads({last->uid()}, {}, true, true);
  TruvaneUndoPerformUndo();
  // The undone removal comes back Queued and at the end, since it was last before.
  EXPECT_EQ(last->status(), kStatusQueued);
  EXPECT_EQ(gQueueOrder.back(), last->uid());
  EXPECT_QUEUE_CONSISTENT();
}

// A queued download removed and brought back by Undo while downloads at the queue's head
// started meanwhile: it comes back Queued, at its old place while the queue still reaches
// it, else last - never On Hold, where it would wait for no reason a person could see.
struct ShortenedQueueCase {
  // Also serves as the name of the generated test, through the instantiation's lambda.
  const char* name;
  int queued;    // downloads in the queue before the removal
  int removed;   // the removed one's place (from 1)
  int started;   // downloads started from the head between the removal and the undo
  int expected;  // its place after the undo
};

class ShortenedQueueTable : public UndoTest, public ::testing::WithParamInterface<ShortenedQueueCase> {};

TEST_P(ShortenedQueueTable, AnUndoneRemovalComesBackQueuedAtItsPlaceOrLast) {
  const ShortenedQueueCase& c = GetParam();
  std::vector<WrapperRef> all;
  for (int i = 0; i < c.queued; ++i) {
    AddDownloadRequest r = Request({"http://a.example/q" + std::to_string(i)});
    r.destination = MakeAliasBytes(files::FileRef(folder));
    all.push_back(LookUpDownloadWrapper(AddDownload(r)));
  }
  // Places count from 1, so place c.removed is index c.removed - 1; the assert confirms
  // queuePosition uses the same 1-based count.
  const WrapperRef removed = all[static_cast<std::size_t>(c.removed - 1)];
  ASSERT_EQ(removed->element().queuePosition, c.removed);
  TruvaneUndoRemoveAllActions();
  RemoveDownloads({removed->uid()}, {}, true, true);
  // The removal is closed as its own step before the starts.
  TruvaneUndo::Shared().EndGrouping();
  // The starts run with registration off, so they leave no step and the undo takes back only the
  // removal.
  TruvaneUndoDisableRegistration();
  // Each start takes the current head of gQueueOrder, which no longer holds the removed download.
  for (int i = 0; i < c.started; ++i) ASSERT_EQ(StartDownload(LookUpDownloadWrapper(gQueueOrder.front())), 0);
  TruvaneUndoEnableRegistration();
  ASSERT_TRUE(TruvaneUndoCanUndo());
  TruvaneUndoPerformUndo();
  EXPECT_EQ(removed->status(), kStatusQueued);
  EXPECT_EQ(removed->element().queuePosition, c.expected);
  // Guards the index below, so a short queue fails here instead of reading past the end.
  ASSERT_GE(gQueueOrder.size(), static_cast<std::size_t>(c.expected));
  EXPECT_EQ(gQueueOrder[static_cast<std::size_t>(c.expected - 1)], removed->uid());
  EXPECT_QUEUE_CONSISTENT();
  // The starts left stop sources and entries in gActiveDownloads; the test clears them itself.
  for (const WrapperRef& w : all)
    if (w->element().stopSource) w->element().stopSource.reset();
  gActiveDownloads.clear();
}

// Worked cases: with 5 queued, place 2 removed and the head started, 3 remain and place 2 is still
// within them, so it returns at 2. With 3 queued, place 3 removed and one started, 1 remains and
// place 3 is past its end, so it returns last at 2. With 4 queued, place 4 removed and all 3
// others started, the queue is empty and it returns at 1.
INSTANTIATE_TEST_SUITE_P(
    Starts, ShortenedQueueTable,
    ::testing::Values(ShortenedQueueCase{"NothingStarted", 4, 3, 0, 3},
                      ShortenedQueueCase{"TheHeadStartedAndItsPlaceIsStillThere", 5, 2, 1, 2},
                      ShortenedQueueCase{"OneStartedAndItsPlaceIsTheEnd", 3, 3, 1, 2},
                      ShortenedQueueCase{"TwoStartedPastItsPlace", 5, 4, 2, 3},
                      ShortenedQueueCase{"EveryOtherStarted", 4, 4, 3, 1},
                      ShortenedQueueCase{"TheFirstRemovedAndTheRestStarted", 3, 1, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Several queued downloads removed at once, in the order a selection gives them, and taken
// back after starts: they come back in their old order among themselves, whichever order
// the removal was given.
struct SeveralRemovedCase {
  const char* name;
  int queued;                 // downloads in the queue before the removal
  std::vector<int> removed;   // their places (from 1), in the order given to the removal
  int started;                // downloads started from the head between the removal and the undo
  std::vector<int> expected;  // the queue after the undo, by the downloads' first places
};

class SeveralRemovedTable : public UndoTest, public ::testing::WithParamInterface<SeveralRemovedCase> {};

TEST_P(SeveralRemovedTable, TheyComeBackQueuedInTheirOldOrder) {
  const SeveralRemovedCase& c = GetParam();
  std::vector<WrapperRef> all;
  for (int i = 0; i < c.queued; ++i) {
    AddDownloadRequest r = Request({"http://a.example/s" + std::to_string(i)});
    r.destination = MakeAliasBytes(files::FileRef(folder));
    all.push_back(LookUpDownloadWrapper(AddDownload(r)));
  }
  std::vector<DownloadUID> removing;
  // The UIDs are gathered in the order the case lists their places, so reversed selections reach
  // RemoveDownloads reversed.
  for (int place : c.removed) removing.push_back(all[static_cast<std::size_t>(place - 1)]->uid());
  TruvaneUndoRemoveAllActions();
  RemoveDownloads(removing, {kMyDownloadsViewID}, false, true);
  TruvaneUndo::Shared().EndGrouping();
  TruvaneUndoDisableRegistration();
  for (int i = 0; i < c.started; ++i) ASSERT_EQ(StartDownload(LookUpDownloadWrapper(gQueueOrder.front())), 0);
  TruvaneUndoEnableRegistration();
  TruvaneUndoPerformUndo();
  std::vector<int> order;
  // Each UID in the queue is mapped back to its first place (index + 1), so the result reads in
  // the same terms as expected.
  for (DownloadUID uid : gQueueOrder)
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i]->uid() == uid) order.push_back(static_cast<int>(i) + 1);
  EXPECT_EQ(order, c.expected);
  for (int place : c.removed) EXPECT_EQ(all[static_cast<std::size_t>(place - 1)]->status(), kStatusQueued);
  EXPECT_QUEUE_CONSISTENT();
  for (const WrapperRef& w : all)
    if (w->element().stopSource) w->element().stopSource.reset();
  gActiveDownloads.clear();
}

// Examples: removing places 4 and 3 in that order, then starting the head, gives 2, 3, 4, the same
// as when they are given as 3 and 4. Removing 1 and 2 from 4 leaves 3 and 4; starting 3 leaves 4;
// the undo then gives 1, 2, 4. Removing 2, 3 and 5 from 5 and starting 1 and 4 empties the queue,
// so the undo gives 2, 3, 5.
INSTANTIATE_TEST_SUITE_P(
    Selections, SeveralRemovedTable,
    ::testing::Values(SeveralRemovedCase{"TheLastTwoNothingStarted", 4, {3, 4}, 0, {1, 2, 3, 4}},
                      SeveralRemovedCase{"TheLastTwoOneStarted", 4, {3, 4}, 1, {2, 3, 4}},
                      SeveralRemovedCase{"TheLastTwoGivenLastFirstOneStarted", 4, {4, 3}, 1, {2, 3, 4}},
                      SeveralRemovedCase{"TheLastTwoEveryOtherStarted", 4, {3, 4}, 2, {3, 4}},
                      SeveralRemovedCase{"TheFirstTwoOneStarted", 4, {1, 2}, 1, {1, 2, 4}},
                      SeveralRemovedCase{"ThreeOfFiveTwoStarted", 5, {2, 3, 5}, 2, {2, 3, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// While the download is removed, another download is added with its UID, without registering a
// step. The undo then gives the restored one a new UID and leaves the other under the old one.
TEST_F(UndoTest, ATakenUIDGivesTheRestoredDownloadANewOne) {
  WrapperRef w = LookUpDownloadWrapper(Add("http://a.example/1"));
  const DownloadUID uid = w->uid();
  TruvaneUndoRemoveAllActions();
  RemoveDownloads({uid}, {}, true, true);
  AddDownloadRequest r = Request({"http://other.example/x"});
  r.uid = uid;
  TruvaneUndoDisableRegistration();
  // Confirms that the request's uid was taken as given, so the old UID is really occupied before
  // the undo.
  ASSERT_EQ(AddDownload(r), uid);
  TruvaneUndoEnableRegistration();
  TruvaneUndoPerformUndo();
  EXPECT_NE(w->uid(), uid);
  EXPECT_EQ(LookUpDownloadWrapper(w->uid()), w);
  EXPECT_EQ(LookUpDownloadWrapper(uid)->url(), "http://other.example/x");
  EXPECT_QUEUE_CONSISTENT();
}

TEST_F(UndoTest, AGroupWithNothingQueuedLeavesNoStep) {
  // The English texts are registered so the title's format string resolves; with a count of 1 it
  // reads "Download", not "Downloads".
  util::RegisterEnglishTexts();
  WrapperRef w = LookUpDownloadWrapper(Add("http://a.example/1"));
  TruvaneUndoRemoveAllActions();
  PutElementOnHold(w);
  // Cleared again after the hold, so only the groupings below can leave a step.
  TruvaneUndoRemoveAllActions();
  {
    // Each block ends the grouping object's life before the check. With w on hold the first leaves
    // no step; after EnqueueElement the second leaves one whose title counts 1 download.
    DownloadUndoGrouping group("Add %d Downloads from FTP server");
    group.addDownload(w);
  }
  EXPECT_FALSE(TruvaneUndoCanUndo());
  EnqueueElement(w);
  {
    DownloadUndoGrouping group("Add %d Downloads from FTP server");
    group.addDownload(w);
  }
  EXPECT_EQ(TruvaneUndoCopyUndoTitle(), "Undo Add 1 Download from FTP server");
}

// Each download action type: undo restores the queue as it was before, redo as it was after.
struct ActionCase {
  const char* name;
  // Gets the fixture, used by Add, and the three downloads that carry packages.
  std::function<void(UndoTest&, std::vector<WrapperRef>&)> act;
};

class ActionTable : public UndoTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionTable, UndoAndRedoRestoreTheQueue) {
  std::vector<WrapperRef> w;
  for (int i = 0; i < 3; ++i) w.push_back(AddWithPackage("f" + std::to_string(i)));
  // Folder 0x100001 holds w[1], so removals and folder cases act on a download that is in a
  // folder.
  AddFolder(0x100001, "A");
  AddElementToFolder(w[1], 0x100001);
  TruvaneUndoRemoveAllActions();
  const std::string before = Snapshot();
  GetParam().act(*this, w);
  TruvaneUndo::Shared().EndGrouping();
  EXPECT_QUEUE_CONSISTENT();
  const std::string after = Snapshot();
  // Makes sure the action changed something the snapshot shows; otherwise the undo and redo checks
  // would prove nothing.
  ASSERT_NE(before, after);
  ASSERT_TRUE(TruvaneUndoCanUndo());
  TruvaneUndoPerformUndo();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_QUEUE_CONSISTENT();
  ASSERT_TRUE(TruvaneUndoCanRedo());
  TruvaneUndoPerformRedo();
  EXPECT_EQ(Snapshot(), after);
  EXPECT_QUEUE_CONSISTENT();
  // Every download still in the queue after the redo has its partial package back.
  for (const auto& x : w) {
    // Downloads that the redo removed again have no record, so they are skipped.
    if (!LookUpDownloadWrapper(x->uid())) continue;
    EXPECT_TRUE(CopyPartialPackageURL(x->element())) << x->filename();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, ActionTable,
    ::testing::Values(
        ActionCase{"AddedToFolder", [](UndoTest&, auto& w) { AddElementToFolder(w[0], 0x100001); }},
        ActionCase{"RemovedFromQueue",
                   [](UndoTest&, auto& w) { RemoveDownloads({w[1]->uid()}, {}, true, true); }},
        ActionCase{"RemovedFromLibraryOnly",
                   [](UndoTest&, auto& w) { RemoveDownloadsFromFolder({w[1]->uid()}, 1, false, true); }},
        ActionCase{"Added", [](UndoTest& t, auto&) { t.Add("http://new.example/n"); }},
        ActionCase{"FolderRenamed", [](UndoTest&, auto&) { RenameFolder(0x100001, "B"); }},
        ActionCase{"FolderRemoved", [](UndoTest&, auto&) { RemoveFolder(0x100001, false); }},
        ActionCase{"FolderAdded", [](UndoTest&, auto&) { AddFolder(0x100002, "C"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Start is undone by a stop and stop by a start. The test plays the download task, setting Stopped
// and clearing the active list, since no real task runs.
TEST_F(UndoTest, StoppingAndStartingUndoEachOther) {
  WrapperRef w = AddWithPackage("s");
  ASSERT_EQ(StartDownload(w), 0);
  TruvaneUndoRemoveAllActions();
  // Kept before the stop so the check below reads the source that StopDownload signalled.
  auto stop = w->element().stopSource;
  StopDownload(w);
  EXPECT_TRUE(stop->IsSignalled());
  // The task reports the stop.
  w->setStatus(kStatusStopped);
  gActiveDownloads.clear();
  TruvaneUndoPerformUndo();  // starts it again
  EXPECT_EQ(w->status(), kStatusStarting);
  TruvaneUndoPerformRedo();  // stops it again
  // The redo's stop is checked on the element's current stop source, the one in place after the
  // undo's start.
  EXPECT_TRUE(w->element().stopSource->IsSignalled());
}

TEST_F(UndoTest, RemovalToTheTrashAndBack) {
  // The scripted confirmations answer queued prompts in order and record each one asked; here one
  // prompt is answered with Move to Trash.
  fakes::ScopedConfirmations confirm;
  WrapperRef w = AddWithPackage("doc.bin");
  const std::string package = folder + "/doc.bin.partial";
  ASSERT_TRUE(fs::exists(package));
  testing_support::ShowViews({kMyDownloadsViewID});
  TruvaneUndoRemoveAllActions();
  confirm->answers = {queue::kConfirmationMoveToTrash};
  RemoveSelectedItems(true, {queue::MakeListItem(w)});
  // Exactly one confirmation, the remove-selected one, was asked, with true as its second value.
  EXPECT_EQ(confirm->asked, (std::vector<std::pair<int, bool>>{{kConfirmRemoveSelected, true}}));
  EXPECT_FALSE(LookUpDownloadWrapper(w->uid()));
  EXPECT_FALSE(fs::exists(package));
  // A single removal is titled in the singular.
  EXPECT_EQ(TruvaneUndoCopyUndoTitle(), "Undo Remove Download");
  TruvaneUndoPerformUndo();
  EXPECT_TRUE(fs::exists(package + "/doc.bin"));
  EXPECT_EQ(LookUpDownloadWrapper(w->uid()), w);
  // The restored download is back in My Downloads only, the one view shown when it was removed.
  EXPECT_EQ(w->foldersContainedIn(), std::set<ViewID>{kMyDownloadsViewID});
  ASSERT_TRUE(CopyPartialPackageURL(w->element()));
  // The partial package is found again at its old path in the download folder.
  EXPECT_EQ(CopyPartialPackageURL(w->element())->Path(), package);
  EXPECT_QUEUE_CONSISTENT();
}

// A completed download whose file really exists in the test folder, so Move to Trash, Undo and
// Redo move a real file.
class TrashUndoTest : public UndoTest {
 public:
  // A finished download whose file is in `folder`, shown in My Downloads.
  void SetUp() override {
    UndoTest::SetUp();
    w = LookUpDownloadWrapper(Add("http://a.example/done.bin"));
    file = folder + "/done.bin";
    testsupport::WriteFile(file, "bytes");
    w->setStatus(kStatusCompleted);
    w->element().completeURL = values::FileUrlFromPath(file, false);
    w->element().completeFile = MakeAliasBytes(files::FileRef(file));
    testing_support::ShowViews({kMyDownloadsViewID});
    TruvaneUndoRemoveAllActions();
  }
  // As Queue > Move to Trash does it.
  void MoveToTrash() {
    // The undo step is registered before the file moves, and the view is rechecked afterwards so
    // the row matches the disk.
    RegisterUndoDownloadFilesTrashed(w);
    util::MoveItemsToTrash({file});
    RecheckViewItemFiles(kMyDownloadsViewID);
  }
  WrapperRef w;
  std::string file;
};

// Move to Trash, then Undo and Redo by turns: after each step the file is where the step
// put it and the row shows what the disk holds, as the command leaves it (a file in the
// Trash offers neither Show in Folder nor Open), and the row is drawn again.
TEST_F(TrashUndoTest, UndoAndRedoLeaveTheRowAsMoveToTrashDoes) {
  // inPlace drives three checks at once: the file exists, completeURL is set, and completeFile
  // holds a value.
  struct Step {
    const char* name;
    std::function<void()> act;
    bool inPlace;  // the file is where it was downloaded, and the row offers it
  };
  const Step steps[] = {{"Move to Trash", [this] { MoveToTrash(); }, false},
                        {"Undo", TruvaneUndoPerformUndo, true},
                        {"Redo", TruvaneUndoPerformRedo, false},
                        {"Undo again", TruvaneUndoPerformUndo, true},
                        {"Redo again", TruvaneUndoPerformRedo, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared before each step so the redraw check sees only that step's updates; the Move to
    // Trash step is not checked for one.
    notices->rowUpdates.clear();
    step.act();
    EXPECT_EQ(fs::exists(file), step.inPlace);
    EXPECT_EQ(bool(w->element().completeURL), step.inPlace);
    EXPECT_EQ(w->element().completeFile.has_value(), step.inPlace);
    if (std::string(step.name) != "Move to Trash") {
      EXPECT_NE(std::find(notices->rowUpdates.begin(), notices->rowUpdates.end(), w->uid()),
                notices->rowUpdates.end());
    }
  }
  // The whole round trip raises no message, since every file is found where the step before left
  // it.
  EXPECT_EQ(messages, std::vector<std::string>{});
}

// A file that an Undo or a Redo does not find where the step before left it (the Trash
// emptied, the file moved away) is said, not passed over in silence.
TEST_F(TrashUndoTest, AFileNotWhereTheStepLeftItIsSaid) {
  struct Case {
    const char* name;
    std::function<void()> loseTheFile;  // after Move to Trash
    std::function<void()> step;
    const char* said;
  };
  const Case cases[] = {
      {"Undo after the Trash was emptied",
       [] { fs::remove_all(testsupport::TempHome() + "/.local/share/Trash/files"); }, TruvaneUndoPerformUndo,
       "it could not be put back"},
      {"Redo after the file put back went away",
       [this] {
         // An undo first puts the file back, then the test deletes it, so the redo finds nothing
         // to move.
         TruvaneUndoPerformUndo();
         fs::remove(file);
       },
       TruvaneUndoPerformRedo, "it was not moved to the Trash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case restores the file, its URL and alias, and a clean stack, so the two cases do not
    // depend on each other.
    testsupport::WriteFile(file, "bytes");
    w->element().completeURL = values::FileUrlFromPath(file, false);
    w->element().completeFile = MakeAliasBytes(files::FileRef(file));
    TruvaneUndoRemoveAllActions();
    MoveToTrash();
    c.loseTheFile();
    messages.clear();
    c.step();
    // Exactly one message naming the file and the reason.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("done.bin"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(c.said), std::string::npos) << messages[0];
  }
}

// Removing a folder together with its files deletes the package; the undo brings back the folder,
// the package and both memberships, and signals the folder's row as added.
TEST_F(UndoTest, AFolderRemovedWithItsFilesComesBackWithThem) {
  WrapperRef w = AddWithPackage("in-folder.bin");
  const std::string package = folder + "/in-folder.bin.partial";
  AddFolder(0x100001, "A");
  AddElementToFolder(w, 0x100001);
  TruvaneUndoRemoveAllActions();
  RemoveFolder(0x100001, true);
  EXPECT_FALSE(fs::exists(package));
  EXPECT_FALSE(LookUpFolder(0x100001));
  TruvaneUndoPerformUndo();
  EXPECT_TRUE(fs::exists(package));
  ASSERT_TRUE(LookUpFolder(0x100001));
  EXPECT_EQ(w->foldersContainedIn(), (std::set<ViewID>{kMyDownloadsViewID, 0x100001}));
  EXPECT_EQ(notices->addedFolderRows.back().first, 0x100001u);
}

// A removal asked to record no undo deletes the package at once and leaves no step.
TEST_F(UndoTest, RemovalWithoutUndoDeletesThePackage) {
  WrapperRef w = AddWithPackage("gone.bin");
  TruvaneUndoRemoveAllActions();
  RemoveDownloads({w->uid()}, {kMyDownloadsViewID}, false, false);
  EXPECT_FALSE(fs::exists(folder + "/gone.bin.partial"));
  EXPECT_FALSE(TruvaneUndoCanUndo());
}

// With historyPosition set, removing from My Downloads keeps the record, on hold; removing it from
// the history view as well then removes the record.
TEST_F(UndoTest, ALibraryItemInTheHistoryOnlyLeavesTheLibrary) {
  WrapperRef w = AddWithPackage("h.bin");
  w->element().historyPosition = 3;
  RemoveDownloadsFromFolder({w->uid()}, kMyDownloadsViewID, false, true);
  EXPECT_TRUE(LookUpDownloadWrapper(w->uid()));
  EXPECT_EQ(w->status(), kStatusOnHold);
  RemoveDownloadsFromFolder({w->uid()}, kHistoryViewID, false, true);
  EXPECT_FALSE(LookUpDownloadWrapper(w->uid()));
  EXPECT_QUEUE_CONSISTENT();
}

// Types 9 to 14 against the uploads, favourites and received files of the fakes.
class PeerUndoTest : public UndoTest {
 public:
  // Each fake is moved into its service slot, which holds it from then on, and a raw pointer is
  // kept so tests can read its state.
  void SetUp() override {
    UndoTest::SetUp();
    auto u = std::make_unique<fakes::FakeUploads>();
    uploads = u.get();
    upload::UploadQueueServiceSlot::Set(std::move(u));
    auto f = std::make_unique<fakes::FakeFavourites>();
    favourites = f.get();
    browser::FavouriteUndoServiceSlot::Set(std::move(f));
    auto r = std::make_unique<fakes::FakeReceivedFiles>();
    received = r.get();
    sharing::ReceivedFileServiceSlot::Set(std::move(r));
    TruvaneUndoRemoveAllActions();
  }
  void TearDown() override {
    // Undo actions are removed before the slots are emptied and release the fakes.
    TruvaneUndoRemoveAllActions();
    upload::UploadQueueServiceSlot::Set(nullptr);
    browser::FavouriteUndoServiceSlot::Set(nullptr);
    sharing::ReceivedFileServiceSlot::Set(nullptr);
    UndoTest::TearDown();
  }
  fakes::FakeUploads* uploads = nullptr;
  fakes::FakeFavourites* favourites = nullptr;
  fakes::FakeReceivedFiles* received = nullptr;
};

TEST_F(PeerUndoTest, ARemovedUploadWaitsAgainAtItsPlaceWithItsFile) {
  std::vector<std::shared_ptr<void>> u;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "u" + std::to_string(i);
    testsupport::WriteFile(folder + "/" + name, "x");
    u.push_back(std::make_shared<fakes::FakeUpload>(fakes::FakeUpload{name, folder + "/" + name}));
    uploads->AddToQueue(u.back());
  }
  const std::string trash = testsupport::MakeTempDir();
  // The removal registers a step with the trash directory; the test then moves the file there
  // itself, and the undo must bring it back.
  uploads->Remove(u[1], true, trash);
  fs::rename(folder + "/u1", trash + "/u1");
  TruvaneUndoPerformUndo();
  // The removed upload waits again at its old place in the middle, and its file is back in the
  // folder.
  EXPECT_EQ(uploads->waiting, u);
  EXPECT_TRUE(fs::exists(folder + "/u1"));
}

TEST_F(PeerUndoTest, FavouritesAddedAndRemovedUndoEachOther) {
  auto fav = std::make_shared<fakes::FakeFavourite>(fakes::FakeFavourite{"srv", 42});
  favourites->table["srv"] = fav;
  testing_support::ShowViews({kMyServersViewID});
  // Undoing the add removes the favourite; the redo stores it again and reconnects it to
  // connection 42; a second undo removes it again.
  RegisterUndoFavouriteAdded(fav);
  TruvaneUndoPerformUndo();
  EXPECT_TRUE(favourites->table.empty());
  TruvaneUndoPerformRedo();  // the removal taken back: stored again, reattached to its connection
  EXPECT_EQ(favourites->table.count("srv"), 1u);
  EXPECT_EQ(fakes::FakeFavourites::Of(fav).connection, 42u);
  TruvaneUndoPerformUndo();
  EXPECT_TRUE(favourites->table.empty());
}

TEST_F(PeerUndoTest, AReceivedFileComesBackToItsFolder) {
  testsupport::WriteFile(folder + "/got.txt", "x");
  auto file = std::make_shared<fakes::FakeReceivedFile>(fakes::FakeReceivedFile{folder + "/got.txt"});
  received->AddToList(file);
  received->RemoveFromList(file);
  const std::string trash = testsupport::MakeTempDir();
  fs::rename(folder + "/got.txt", trash + "/got.txt");
  // The fake's path is pointed at the file's place in the trash, which is where the undo finds it
  // to move it back.
  fakes::FakeReceivedFiles::Of(file).path = trash + "/got.txt";
  TruvaneUndoPerformUndo();
  EXPECT_EQ(received->list.size(), 1u);
  EXPECT_TRUE(fs::exists(folder + "/got.txt"));
  EXPECT_TRUE(TruvaneUndoCanRedo());  // type 14
  TruvaneUndoPerformRedo();
  // The redo takes it off the list again, and an undo step is available once more.
  EXPECT_TRUE(received->list.empty());
  EXPECT_TRUE(TruvaneUndoCanUndo());  // type 13 again
}

}  // namespace
}  // namespace queue
