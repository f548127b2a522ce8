// "Clear List" from the real main window over My Downloads: with finished files on disk the
// question offers keeping or trashing them, and Cancel leaves everything; the rows leave
// the list (the downloads leave My Downloads) and, when asked, their files go to the Trash
// in one batch. With no file on disk nothing is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/shell/commands/application_commands.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/values/url/url.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/fakes/scripted_confirmations.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_seams.h"

namespace {

using values::FourCC;

// Each test gets a main window over freshly built built-in folders and a temporary folder to hold
// the finished files. TearDown takes these down in roughly the reverse order, and also clears undo
// actions so none point at removed downloads.
class ClearListCommandTest : public ::testing::Test {
 protected:
  // The last argument 0 keeps any platform already chosen. Otherwise the windows open offscreen,
  // without a display.
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
  void SetUp() override {
    util::RegisterEnglishTexts();
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    // Touches the shared application so it exists before the window services and the main window
    // are set up.
    toolbox::Application::Shared();
    testsupport::InstallWindowServices();
    testsupport::InstallMainList();
    ui::CreateMainWindow({});
    ASSERT_NE(ui::GetMainWindow(), nullptr);
    dir_ = testsupport::MakeTempDir("clear");
  }
  void TearDown() override {
    ui::DisposeMainWindow();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    testsupport::RemoveWindowServices();
    queue::TruvaneUndo::Shared().RemoveAllActions();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  // A finished download gets a real file holding "done" in dir_ and a complete URL pointing at it.
  // A queued one has neither. Both are registered by uid and put into My Downloads.
  void Add(const std::string& name, bool finished) {
    auto w = queue::DownloadQueueWrapper::Create();
    auto& e = w->element();
    e.filename = name;
    e.uid = ++uid_;
    e.status = finished ? queue::kStatusCompleted : queue::kStatusQueued;
    if (finished) {
      testsupport::WriteFile(dir_ + "/" + name, "done");
      e.completeURL = values::FileUrlFromPath(dir_ + "/" + name, false);
    }
    queue::QueueItemsSet(e.uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
  }
  std::size_t Rows() { return ui::GetMainList()->Rows(nullptr).size(); }

  std::string dir_;
  // Pre-incremented in Add, so the first download gets uid 9301.
  std::uint32_t uid_ = 9300;
};

TEST_F(ClearListCommandTest, FilesOnDiskAreAskedAboutAndKeptOrTrashed) {
  struct Case {
    const char* name;
    bool withFiles;
    int answer;
    std::vector<std::pair<int, bool>> asked;
    // Rows still listed after the command. Only Cancel keeps all three.
    std::size_t rowsLeft;
    // Names expected in the Trash. waiting.bin never has a file, so it is never among them.
    std::vector<std::string> trashed;
  } cases[] = {
      {"cancel", true, queue::kConfirmationCancel, {{8, true}}, 3, {}},
      {"keep the files", true, queue::kConfirmationKeepFiles, {{8, true}}, 0, {}},
      {"trash the files", true, queue::kConfirmationMoveToTrash, {{8, true}}, 0, {"a.bin", "b.bin"}},
      {"nothing on disk", false, queue::kConfirmationCancel, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tables are rebuilt for every case, so rows from the previous case cannot stay in the
    // list.
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    Add("a.bin", c.withFiles);
    Add("b.bin", c.withFiles);
    Add("waiting.bin", false);
    ui::DisplayViews({queue::kMyDownloadsViewID});
    // Lets the list fill before rows are counted.
    toolbox::Application::Shared().ProcessPendingEvents();
    ASSERT_EQ(Rows(), 3u);

    // The scoped confirmations hand out the queued answer and record each question. The fake
    // workspace records recycle requests instead of moving real files.
    fakes::ScopedConfirmations confirmations;
    confirmations->answers.push_back(c.answer);
    fakes::ScopedFakeWorkspace workspace;
    shell::ProcessApplicationCommand(FourCC("ClrQ"));
    toolbox::Application::Shared().ProcessPendingEvents();

    EXPECT_EQ(confirmations->asked, c.asked);
    EXPECT_EQ(Rows(), c.rowsLeft);
    std::vector<std::string> trashed;
    // Every recycle must come from dir_. Names are gathered across batches and sorted, so their
    // order does not matter.
    for (const auto& recycle : workspace->recycles) {
      EXPECT_EQ(recycle.folder, dir_);
      trashed.insert(trashed.end(), recycle.names.begin(), recycle.names.end());
    }
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(trashed, c.trashed);
    // Clears the displayed views before the next case rebuilds the folders.
    ui::ClearDisplayedViews();
  }
}

}  // namespace
