// The uploads' small commands: the file-hosting links copied from the selected rows (kill
// links, and download links only when no download is selected), and the chooser that
// queues files for the file-hosting service.
#include "app/ui/upload_windows/upload_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/upload_hooks.h"
#include "app/util/commands/command_codes.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

// Builds an unqueued upload item carrying only a host type and custom attributes, which is enough
// for FileHostLinks.
upload::UploadItemRef Upload(std::int32_t type, values::Dictionary attributes) {
  auto item = std::make_shared<upload::UploadItem>();
  item->type = type;
  item->customAttributes = std::move(attributes);
  return item;
}

// Each case pairs a list of uploads and an attribute key with the links expected back, in the
// input order.
TEST(FileHostLinksTest, OnlyFileHostingUploadsWithTheLinkGiveOne) {
  const values::Dictionary both{{"downloadurl", values::Value(std::string("http://h/files/1/a.bin"))},
                                {"killurl", values::Value(std::string("http://h/kill?killcode=9"))}};
  struct Case {
    const char* what;
    std::vector<upload::UploadItemRef> uploads;
    const char* key;
    std::vector<std::string> links;
  };
  // Only a file-hosting upload whose value under the key is a non-empty string gives a link; an
  // FTP or WebDAV upload with the same key, an integer value and a null entry give nothing.
  const std::vector<Case> cases = {
      {"kill link", {Upload(upload::kHostTypeFileHosting, both)}, "killurl", {"http://h/kill?killcode=9"}},
      {"download link",
       {Upload(upload::kHostTypeFileHosting, both)},
       "downloadurl",
       {"http://h/files/1/a.bin"}},
      {"not yet sent", {Upload(upload::kHostTypeFileHosting, {})}, "killurl", {}},
      {"empty link",
       {Upload(upload::kHostTypeFileHosting, {{"killurl", values::Value(std::string())}})},
       "killurl",
       {}},
      {"not a text",
       {Upload(upload::kHostTypeFileHosting, {{"killurl", values::Value(std::int64_t{5})}})},
       "killurl",
       {}},
      {"an FTP upload carrying the key", {Upload(upload::kHostTypeFTP, both)}, "killurl", {}},
      {"order kept, others skipped",
       {Upload(upload::kHostTypeFileHosting, {{"killurl", values::Value(std::string("k1"))}}),
        Upload(upload::kHostTypeWebDAV, both), nullptr,
        Upload(upload::kHostTypeFileHosting, {{"killurl", values::Value(std::string("k2"))}})},
       "killurl",
       {"k1", "k2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FileHostLinks(c.uploads, c.key), c.links) << c.what;
}

// Tests the commands against a real main window, with the upload tables cleared and the queue,
// rows and handoff services installed before each test.
class UploadCommandsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    upload::UploadQueueServiceSlot::Set(upload::MakeUploadQueueService());
    upload::UploadRowsServiceSlot::Set(upload::MakeUploadRowsService());
    upload::UploadHandoffServiceSlot::Set(upload::MakeUploadHandoffService());
    folder_ = testsupport::MakeTempDir("upload-commands");
    // The clipboard starts as "before" so a command that copies nothing can be told apart from one
    // that copies.
    toolbox::SetClipboardText("before");
  }
  // TearDown clears the tables and hooks again so no upload outlives the test.
  void TearDown() override {
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    MainWindowFixture::TearDown();
  }
  // Writes a small file into the temporary folder and returns its full path.
  std::string File(const std::string& name) {
    testsupport::WriteFile(folder_ + "/" + name, "bytes");
    return folder_ + "/" + name;
  }
  upload::UploadItemRef FileHost(const std::string& name, const std::string& link) {
    auto item = upload::UploadItemEnqueueRapidShareFile(File(name));
    EXPECT_TRUE(item);
    if (item && !link.empty()) {
      item->customAttributes["killurl"] = values::Value("http://h/kill/" + link);
      item->customAttributes["downloadurl"] = values::Value("http://h/files/" + link);
    }
    return item;
  }
  // Shows My Uploads and selects these uploads' rows.
  void SelectUploads(const std::vector<upload::UploadItemRef>& items) {
    // Shows My Uploads and pumps so the list holds the upload rows before they are searched.
    ui::DisplayViews({queue::kMyUploadsViewID});
    Pump();
    std::vector<toolbox::ListItemID> ids;
    // Matches rows to uploads by the row's address, which is the upload item itself seen as an
    // UploadRow; a null row or a non-upload row never matches.
    for (toolbox::ListItemID id : GetMainList()->list().Items()) {
      const queue::MainListItem* row = GetMainList()->Row(id);
      for (const auto& item : items)
        if (row && row->kind() == queue::RowKind::kUpload &&
            row->address() == static_cast<upload::UploadRow*>(item.get()))
          ids.push_back(id);
    }
    // An ASSERT in a helper ends only the helper, so the calling test goes on after a failure
    // here.
    ASSERT_EQ(ids.size(), items.size()) << "every upload has a row";
    GetMainList()->list().SetSelectedItems(ids);
  }
  std::string folder_;
};

TEST_F(UploadCommandsTest, KillAndDownloadLinksOfTheSelectedUploadsReachTheClipboard) {
  Create();
  auto a = FileHost("a.bin", "1");
  auto b = FileHost("b.bin", "2");
  // With an empty link this upload has no kill or download link.
  auto unsent = FileHost("c.bin", "");
  auto ftp = upload::UploadItemCreateAndEnqueue(File("d.bin"), "127.0.0.1", std::nullopt, "u", "p", "/",
                                                upload::kHostTypeFTP);
  ASSERT_TRUE(ftp);
  // The FTP upload carries a killurl so the cases show that the host type, not the key, decides
  // whether a link is copied.
  ftp->customAttributes["killurl"] = values::Value(std::string("http://not/a/file/host"));

  struct Case {
    const char* what;
    std::vector<upload::UploadItemRef> selected;
    void (*command)();
    const char* clipboard;
  };
  const Case cases[] = {
      {"one kill link", {a}, CopyKillURLsToClipboard, "http://h/kill/1"},
      {"two kill links, one a line", {a, b}, CopyKillURLsToClipboard, "http://h/kill/1\nhttp://h/kill/2"},
      {"uploads without a link are passed over",
       {unsent, ftp, b},
       CopyKillURLsToClipboard,
       "http://h/kill/2"},
      {"no link at all leaves the clipboard", {unsent, ftp}, CopyKillURLsToClipboard, "before"},
      {"download links with no download selected",
       {a, b},
       CopyDownloadOrUploadURLsToClipboard,
       "http://h/files/1\nhttp://h/files/2"},
  };
  // The rows come in the list's order, whatever it is sorted by.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Splits on each '\n' and keeps the tail, e.g. "k1\nk2" gives {"k1", "k2"} and text without a
    // newline gives one line; sorting then makes the comparison ignore row order.
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
      out.push_back(text.substr(start, lf - start));
    out.push_back(text.substr(start));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Case& c : cases) {
    // Reset for every case, so "no link at all" checks that the command left the clipboard alone
    // rather than seeing an earlier case's text.
    toolbox::SetClipboardText("before");
    SelectUploads(c.selected);
    c.command();
    // An absent clipboard text compares as the empty string.
    EXPECT_EQ(lines(toolbox::GetClipboardText().value_or("")), lines(c.clipboard)) << c.what;
  }
}

TEST_F(UploadCommandsTest, SelectedDownloadsTakeTheURLCommandBeforeUploads) {
  auto download = Add("movie.mkv", queue::kStatusCompleted);
  auto upload = FileHost("a.bin", "1");
  // The window is created after both items exist, and the download row is found straight by its
  // uid.
  Create();
  std::vector<toolbox::ListItemID> ids = {GetMainList()->DownloadRow(download->uid())};
  GetMainList()->list().SetSelectedItems(ids);
  CopyDownloadOrUploadURLsToClipboard();
  EXPECT_EQ(toolbox::GetClipboardText().value_or(""), "http://example.org/movie.mkv");
}

TEST_F(UploadCommandsTest, ChosenFilesAreQueuedForTheFileHostInOrderAndCancelQueuesNothing) {
  fakes::ScopedScriptedPresenter presenter;
  const std::string first = File("first.bin"), second = File("second.bin");
  // Answers are served in order: the first run picks second.bin then first.bin, and the empty
  // second answer stands for a cancelled chooser.
  presenter->open_files_answers.push_back({second, first});
  presenter->open_files_answers.push_back({});
  ChooseRapidShareUploadFiles();
  ASSERT_EQ(presenter->open_files_requests.size(), 1u);
  EXPECT_TRUE(presenter->open_files_multiple[0]) << "several files at once";
  EXPECT_EQ(presenter->open_files_requests[0].title, "Choose Files to Upload to the File Host");
  const auto& order = upload::Uploads().queueOrder;
  ASSERT_EQ(order.size(), 2u);
  // The queue keeps the chooser's order, not name order.
  EXPECT_EQ(order[0]->name, "second.bin");
  EXPECT_EQ(order[1]->name, "first.bin");
  for (const auto& item : order) EXPECT_EQ(item->type, upload::kHostTypeFileHosting);

  ChooseRapidShareUploadFiles();
  EXPECT_EQ(upload::Uploads().queueOrder.size(), 2u) << "a cancelled chooser queues nothing";
  EXPECT_EQ(presenter->unscripted, 0);
}

// With My Uploads shown, "Clear Finished Uploads..." (and the toolbar's Clear Inactive,
// which gives the same command) is offered only while an upload is finished, and "Clear
// Inactive Uploads..." only while one is stopped: a command that would clear nothing is
// disabled, in the menu and in the toolbar.
TEST_F(UploadCommandsTest, ClearingUploadsIsOfferedOnlyWithUploadsToClear) {
  Create();
  auto a = FileHost("a.bin", "");
  auto b = FileHost("b.bin", "");
  ui::DisplayViews({queue::kMyUploadsViewID});
  Pump();
  // A Queue menu is built by hand with the two commands so UpdateMenuCommandStatus can enable or
  // disable them against the main window.
  auto menu = toolbox::Menu::Create(kQueueMenuID, "Queue");
  toolbox::MenuItem finished;
  finished.text = "Clear Finished Uploads...";
  finished.command = util::kCmdClearFinished;
  menu->AppendItem(finished);
  toolbox::MenuItem inactive;
  inactive.text = "Clear Inactive Uploads...";
  inactive.command = util::kCmdClearStopped;
  menu->AppendItem(inactive);
  toolbox::GetMenuBar().Append(menu);
  struct Case {
    const char* what;
    std::int32_t a, b;
    bool clearFinished, clearInactive;
  };
  // A failed upload counts as neither finished nor stopped; a cancelled one counts as stopped.
  const Case cases[] = {
      {"both waiting", upload::kUploadWaiting, upload::kUploadWaiting, false, false},
      {"one failed", upload::kUploadFailed, upload::kUploadWaiting, false, false},
      {"one finished", upload::kUploadFinished, upload::kUploadWaiting, true, false},
      {"one stopped", upload::kUploadCancelled, upload::kUploadFailed, false, true},
      {"one of each", upload::kUploadCancelled, upload::kUploadFinished, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // States carry over from the previous case, so each item leaves the waiting list before it
    // takes another state and rejoins it only when waiting again.
    for (const auto& [item, state] : {std::pair{a, c.a}, std::pair{b, c.b}}) {
      if (state != upload::kUploadWaiting) upload::RemoveFromWaitingList(item);
      item->SetState(state);
      if (state == upload::kUploadWaiting) upload::AddToWaitingList(item);
    }
    // Refilling and pumping lets the list reflect the new states before the menu status is
    // computed.
    ui::RefillMainList();
    Pump();
    toolbox::UpdateMenuCommandStatus(*menu, GetMainWindow());
    // The items appended in order sit at 1 and 2, so indices here start at 1.
    EXPECT_EQ(menu->IsItemEnabled(1), c.clearFinished);
    EXPECT_EQ(menu->IsItemEnabled(2), c.clearInactive);
    EXPECT_EQ(
        ToolbarItemsByIdentifier().at(std::string(kMainToolbarItemPrefix) + "ClearInactive")->IsEnabled(),
        c.clearFinished);
  }
  // Removes the hand-built menu so later tests see the menu bar without it.
  toolbox::GetMenuBar().Remove(kQueueMenuID);
}

}  // namespace
}  // namespace ui
