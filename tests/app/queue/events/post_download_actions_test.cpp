/*
 * Tests the actions that follow finished downloads: running scripts from a scripts folder, the
 * completion action picked by its type, stopping the queue, opening finished files of listed
 * types, and opening a list of items. The fixture points the scripts folder at a new temporary
 * directory and swaps the launcher for one that only records each script's path, so no process
 * starts. The system actions and the workspace are scoped fakes that record what they were asked
 * to do, and the tests check those records instead of real effects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/queue/events/post_download_actions.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/fakes/fake_system_actions.h"
#include "tests/fakes/fake_workspace.h"

namespace queue {
namespace {

using testing_support::DownloadTest;

class PostDownloadActionsTest : public DownloadTest {
 public:
  // The launcher reports success for every script, so a nonzero result below comes from the checks
  // before launching. The queue starts stopped but ready, so a later running state can only come
  // from a completion action.
  void SetUp() override {
    DownloadTest::SetUp();
    scripts = testsupport::MakeTempDir();
    SetScriptsFolder(scripts);
    SetScriptLauncher([this](const std::vector<std::string>& argv) {
      launched.push_back(argv.at(0));
      return true;
    });
    gQueueRunning = false;
    gQueueReady = true;
  }
  // Folder and launcher are cleared before the base teardown, so no later test inherits this
  // test's folder or the recording launcher, which captures this fixture by reference.
  void TearDown() override {
    SetScriptsFolder(std::nullopt);
    SetScriptLauncher(nullptr);
    DownloadTest::TearDown();
  }

  std::string scripts;
  std::vector<std::string> launched;
  // Whether the application's event loop was told to quit: a quit asked for while no loop
  // runs ends the next one at once; otherwise the guard ends it after a while.
  static bool ApplicationLoopWasToldToQuit() {
    // Only the guard sets this, so false after the loop means something else quit it first.
    bool guardFired = false;
    auto guard =
        runtime::Timer::Create(std::chrono::seconds(10), runtime::Nanoseconds(0), [&](runtime::Timer&) {
          guardFired = true;
          runtime::QuitApplicationEventLoop();
        });
    // The guard bounds the loop at ten seconds, so a missing quit fails the check instead of
    // hanging the test.
    runtime::RunLoop::Main()->AddTimer(guard);
    runtime::RunApplicationEventLoop();
    // Invalidated so the guard cannot fire later and quit a loop run by another test.
    guard->Invalidate();
    return !guardFired;
  }
  // Records each system action asked for, in call order, without performing it.
  fakes::ScopedFakeSystemActions system;
};

TEST_F(PostDownloadActionsTest, ScriptsRunFromTheScriptsFolderWithinTheSizeLimit) {
  EXPECT_EQ(RunDisconnectModemScript(), 0) << "a missing script runs nothing and is no error";
  EXPECT_TRUE(launched.empty());

  testsupport::WriteFile(scripts + "/Disconnect Modem", "#!/bin/sh\n");
  EXPECT_EQ(RunDisconnectModemScript(), 0);
  EXPECT_EQ(launched, std::vector<std::string>{scripts + "/Disconnect Modem"});

  // Exactly kMaxScriptSize bytes is already too large and returns -108 without launching; one byte
  // less runs and returns 0.
  testsupport::WriteFile(scripts + "/big", std::string(kMaxScriptSize, '#'));
  EXPECT_EQ(RunScriptResource("big"), -108);
  testsupport::WriteFile(scripts + "/small", std::string(kMaxScriptSize - 1, '#'));
  EXPECT_EQ(RunScriptResource("small"), 0);

  // A name from the queue file never leaves the folder.
  testsupport::WriteFile(scripts + "/../outside", "#!/bin/sh\n");
  // Cleared because the disconnect script and "small" were recorded above.
  launched.clear();
  EXPECT_EQ(RunScriptResource("../outside"), 0);
  EXPECT_TRUE(launched.empty());
}

TEST_F(PostDownloadActionsTest, CompletionActionsByType) {
  using desktop::SystemAction;
  testsupport::WriteFile(scripts + "/after", "#!/bin/sh\n");
  // None of these type values launches the script or asks for a system action, even though a
  // script named "after" exists.
  for (std::int32_t type : {-1, 0, 8, 99}) PerformCompletionAction("after", type);
  EXPECT_TRUE(launched.empty());
  EXPECT_TRUE(system->performed.empty());

  PerformCompletionAction(std::nullopt, kCompletionStartQueue);
  EXPECT_TRUE(gQueueRunning);
  PerformCompletionAction(std::nullopt, kCompletionQuit);
  EXPECT_TRUE(ApplicationLoopWasToldToQuit());
  PerformCompletionAction("after", kCompletionRunScript);
  // Without a name the run-script action launches nothing, so only the call before it counts
  // toward the single launch.
  PerformCompletionAction(std::nullopt, kCompletionRunScript);
  EXPECT_EQ(launched.size(), 1u);
  for (auto type : {kCompletionShutDown, kCompletionSleep, kCompletionLogOut})
    PerformCompletionAction({}, type);
  EXPECT_EQ(system->performed, (std::vector<SystemAction>{SystemAction::kShutDown, SystemAction::kSleep,
                                                          SystemAction::kLogOut}));
}

TEST_F(PostDownloadActionsTest, StopQueueActionStopsRunningDownloadsOnlyWhenTheyStopWithTheQueue) {
  WrapperRef running = LookUpDownloadWrapper(Add("http://a.example/run"));
  ASSERT_EQ(StartDownload(running), 0);
  // Taken before the loop so both rounds look at the same download's stop source.
  auto stop = running->element().stopSource;
  // false runs first, so that round checks a source no earlier round could have signalled.
  for (bool stopWithQueue : {false, true}) {
    util::ChangeSettings([stopWithQueue](util::Settings& s) { s.downloadsStopWithQueue = stopWithQueue; });
    // Set again each round because the stop action clears it either way.
    gQueueRunning = true;
    PerformCompletionAction(std::nullopt, kCompletionStopQueue);
    EXPECT_FALSE(gQueueRunning);
    EXPECT_EQ(stop->IsSignalled(), stopWithQueue);
  }
}

TEST_F(PostDownloadActionsTest, PostProcessingOpensFilesOfTheListedTypes) {
  fakes::ScopedFakeWorkspace workspace;
  util::ChangeSettings([](util::Settings& s) {
    s.postProcess = true;
    // A semicolon-separated list of endings: b.tar.gz matches ".tar.gz", while d.zipx does not
    // match ".zip" although it contains it.
    s.postProcessTypes = ".zip;.tar.gz";
  });
  ApplyFileTypeAndPostProcess(files::FileRef("/d/a.zip"), true, "a.zip", "");
  ApplyFileTypeAndPostProcess(files::FileRef("/d/b.tar.gz"), true, "b.tar.gz", "");
  // With false as the second argument nothing is opened, even for a listed type.
  ApplyFileTypeAndPostProcess(files::FileRef("/d/c.zip"), false, "c.zip", "");
  ApplyFileTypeAndPostProcess(files::FileRef("/d/d.zipx"), true, "d.zipx", "");
  EXPECT_EQ(workspace->opened, (std::vector<std::string>{"/d/a.zip", "/d/b.tar.gz"}));
  // Without a display nothing is started to open it.
  workspace->display = false;
  ApplyFileTypeAndPostProcess(files::FileRef("/d/f.zip"), true, "f.zip", "");
  EXPECT_EQ(workspace->opened.size(), 2u);
  workspace->display = true;
  util::ChangeSettings([](util::Settings& s) { s.postProcess = false; });
  ApplyFileTypeAndPostProcess(files::FileRef("/d/e.zip"), true, "e.zip", "");
  EXPECT_EQ(workspace->opened.size(), 2u);
  // Settings go back to their defaults so later tests don't inherit post-processing.
  util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
}

// A finished file is handed only to a program: never to a web browser (which would download
// it again), nor to nothing (xdg-open would then find a browser itself).
TEST_F(PostDownloadActionsTest, PostProcessingNeverHandsAFileToABrowser) {
  fakes::ScopedFakeWorkspace workspace;
  util::ChangeSettings([](util::Settings& s) {
    s.postProcess = true;
    s.postProcessTypes = ".zip";
  });
  const struct {
    desktop::DocumentOpener opener;
    bool opened;
  } cases[] = {{desktop::DocumentOpener::kProgram, true},
               {desktop::DocumentOpener::kWebBrowser, false},
               {desktop::DocumentOpener::kNone, false}};
  for (const auto& c : cases) {
    // Labels a failure with the opener's numeric value, since every case shares the loop body.
    SCOPED_TRACE(static_cast<int>(c.opener));
    workspace->opened.clear();
    workspace->opener = c.opener;
    ApplyFileTypeAndPostProcess(files::FileRef("/d/a.zip"), true, "a.zip", "");
    EXPECT_EQ(workspace->opened,
              c.opened ? std::vector<std::string>{"/d/a.zip"} : std::vector<std::string>{});
  }
  util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
}

TEST_F(PostDownloadActionsTest, FinderOpenItemsNeedsItems) {
  fakes::ScopedFakeWorkspace workspace;
  // An empty list returns -50 and opens nothing; a list of two returns 0 and opens both items.
  EXPECT_EQ(FinderOpenItems({}), -50);
  EXPECT_EQ(FinderOpenItems({files::FileRef("/a"), files::FileRef("/b")}), 0);
  EXPECT_EQ(workspace->opened.size(), 2u);
}

}  // namespace
}  // namespace queue
