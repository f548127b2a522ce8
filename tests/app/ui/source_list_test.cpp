// The source list's meaning: which rows may be selected together, the views a selection
// shows, folder rows sorted and removed, drags onto rows, and each row's menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/remote_browser.h"
#include "app/browser/services/favourite_connections_service.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/connect_dialog/edit_favourite_sheet.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/services/row_command_windows.h"
#include "app/ui/sharing_windows/folder_sharing_sheet.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/transfer_log/session_log_window.h"
#include "app/upload/upload_hooks.h"
#include "app/util/services/folder_dialog_service.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "app/util/text/english_texts.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/fakes/scripted_confirmations.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_seams.h"

namespace ui {
namespace {

// Checks the source list's rules against fakes held in global slots: which row identifiers may be
// selected together, which queue views a selection displays, how folder rows are ordered, added,
// renamed and removed, which drags each row accepts and what a drop does, and what each row's
// context menu offers. The fixture builds a real window with a custom list and a SourceList over
// it and fills the Library, Search For and My Folders sections. Its teardown empties the global
// folder and queue tables again, so each fixture test starts from the same state. Server-row
// fixtures put a remote-rows service into its slot before making the Remote Servers section, and
// empty it afterwards. Commands reach the list as command events sent to the control's target, and
// results are read back from global tables, settings, scripted presenters and hook slots that the
// tests reset before they end. R makes a bare row that carries only an identifier, enough for the
// selection rule.
RowRef R(std::uint32_t id) {
  return std::make_shared<TRCustomListRow>(std::nullopt, "r", id);
}

// Each case is one candidate selection. One row of any selectable kind passes; My Downloads, user,
// smart and date folders mix; a built-in row other than My Downloads, a server or a section must
// stand alone. So {1, 0x100001} passes, {2, 0x100001} is refused, and the empty set is refused
// too.
TEST(SourceSelection, WhichRowsGoTogether) {
  struct Case {
    std::vector<std::uint32_t> rows;
    bool allowed;
  } cases[] = {
      {{}, false},
      {{1}, true},
      {{2}, true},
      {{22}, true},
      {{1, 2}, false},                    // two built-in rows
      {{1, 0x100001, 0x100002}, true},    // My Downloads with folders
      {{0x400001, 200, 0x100001}, true},  // smart, date and user folders
      {{2, 0x100001}, false},             // History with a folder
      {{0x100001, 1030}, false},          // a folder with a server
      {{1030}, true},                     // one server
      {{1030, 1031}, false},              // two servers
      {{1030, 7}, false},                 // a server with a built-in row
      {{100}, false},                     // a section
      {{1, 100, 0x100001}, false},        // a section in the range
      {{4096}, false},                    // outside every range
  };
  // A fresh RowSet per case; the failure message prints the identifiers, because all rows share
  // the label "r".
  for (const auto& c : cases) {
    RowSet set;
    for (auto id : c.rows) set.insert(R(id));
    EXPECT_EQ(SourceSelectionAllowed(set), c.allowed) << ::testing::PrintToString(c.rows);
  }
}

// The folder table is rebuilt so that CompareFolderRows looks flags up only for these folders;
// 0x100003 is marked shared, and that flag alone moves it ahead of "Alpha".
TEST(SourceRows, FolderOrder) {
  queue::ClearFolderTable();
  queue::AddMissingBuiltInFolders();
  queue::AddFolder(0x100001, "beta");
  queue::AddFolder(0x100002, "Alpha");
  queue::AddFolder(0x100003, "shared");
  queue::LookUpFolder(0x100003)->setFlags(queue::kFolderFlagShared);
  const auto row = [](std::uint32_t id, const char* label) {
    return std::make_shared<TRCustomListRow>(std::nullopt, label, id);
  };
  struct Case {
    RowRef a, b;
    int expected;
  } cases[] = {
      {row(201, "Yesterday"), row(200, "Today"), 1},          // date folders by identifier
      {row(203, "z"), row(0x100002, "Alpha"), -1},            // a date folder first
      {row(0x100003, "shared"), row(0x100002, "Alpha"), -1},  // shared before plain
      {row(0x100002, "Alpha"), row(0x100001, "beta"), -1},    // labels without case
      {row(0x100001, "beta"), row(0x100001, "beta"), 0},
  };
  // CompareFolderRows gives -1, 0 or 1, like a sort comparator; a row compared with an equal one
  // gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(CompareFolderRows(*c.a, *c.b), c.expected) << c.a->label << " " << c.b->label;
  // Emptied again so that no later test sees "beta", "Alpha" or the shared flag.
  queue::ClearFolderTable();
}

// Builds a working source list over a real window: folder table, main list, control, sections and
// two user folders "Work" and "Games".
class SourceListTest : public ::testing::Test {
 protected:
  // The order matters: texts are registered before any menu is read, the tables are emptied before
  // the built-in folders are added, and the main list is installed before any selection asks it to
  // show views.
  void SetUp() override {
    util::RegisterEnglishTexts();
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    queue::AddFolder(0x100001, "Work");
    queue::AddFolder(0x100002, "Games");
    testsupport::InstallMainList();
    toolbox::WindowSpec desc;
    desc.content = {0, 0, 220, 400};
    window_ = toolbox::Window::Create(desc);
    toolbox::ControlSpec c;
    c.bounds = {0, 0, 220, 400};
    // The list is made inside a scroll view; list_ is the same control seen as a CustomList.
    control_ = CreateCustomListInScrollView(*window_, c);
    list_ = AsCustomList(control_);
    source_ = std::make_unique<SourceList>(*list_);
    // Without this handler, the command events that Send posts to the control would not reach the
    // source list.
    source_->InstallCommandHandler(*control_);
    library_ = SourceListCreateLibrarySection();
    searchFor_ = SourceListCreateSearchForSection();
    myFolders_ = SourceListCreateMyFoldersSection();
    list_->SetTopRows({library_, searchFor_, myFolders_});
    list_->SetRowChildren(library_, {SourceListCreateDownloadsRow(), SourceListCreateHistoryRow()});
    // A folder row is made only for an identifier the folder table knows, so these follow the
    // AddFolder calls in this method.
    SourceListAddFolderRow(*list_, 0x100001);
    SourceListAddFolderRow(*list_, 0x100002);
    // Sorting after both adds puts "Games" before "Work".
    SourceListSortFolderRows(*list_);
  }
  // The SourceList is destroyed before its window is released, then the displayed views, the main
  // list and the tables go, leaving global state as SetUp found it.
  void TearDown() override {
    source_.reset();
    window_->Release();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  // Reads a section's child labels in display order; the section must have children.
  std::vector<std::string> Labels(const RowRef& section) {
    std::vector<std::string> out;
    for (const auto& r : *section->children()) out.push_back(r->label);
    return out;
  }
  // Lists the items shown with no modifier key held, in order, with each separator as "-"; simple
  // selects the simple interface's menu.
  std::vector<std::string> MenuTexts(std::uint32_t id, bool simple = false) {
    std::vector<std::string> out;
    const auto menu = SourceListContextMenu(id, simple);
    for (int i : toolbox::VisibleItemIndexes(*menu, 0))
      out.push_back(menu->Item(i)->separator ? "-" : menu->Item(i)->text);
    return out;
  }

  // Builds a process-command event and returns the status of the control's target: kNoErr when the
  // source list handled it, kEventNotHandledErr when it let the event go on.
  runtime::Status Send(values::FourCharCode command) {
    auto event = toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, toolbox::Command{command});
    return control_->target()->Send(*event);
  }

  // The test owns the window and releases it in TearDown; control_ and list_ point into it and are
  // not freed on their own.
  toolbox::WindowRef window_;
  toolbox::Control* control_ = nullptr;
  CustomList* list_ = nullptr;
  std::unique_ptr<SourceList> source_;
  // The section rows kept so that tests can read or replace the top rows.
  RowRef library_, searchFor_, myFolders_;
};

TEST_F(SourceListTest, FolderRowsAreSortedUnderMyFolders) {
  EXPECT_EQ(Labels(myFolders_), (std::vector<std::string>{"Games", "Work"}));
  // 0x100077 was never added to the folder table, so no row is made.
  EXPECT_EQ(SourceListAddFolderRow(*list_, 0x100077), nullptr) << "no folder, no row";
}

TEST_F(SourceListTest, SelectingRowsShowsTheirViews) {
  // A row's identifier is also the view ID it displays: selecting row 1 shows view 1.
  list_->SelectRow(list_->GetRowByIdentifier(1));
  EXPECT_EQ(queue::GetDisplayedViewSet(), std::set<queue::ViewID>{1});
  list_->SetSelection({list_->GetRowByIdentifier(1), list_->GetRowByIdentifier(0x100001)});
  EXPECT_EQ(queue::GetDisplayedViewSet(), (std::set<queue::ViewID>{1, 0x100001}));
  // A refused combination leaves the views as they were.
  EXPECT_EQ(list_->SetSelection({list_->GetRowByIdentifier(2), list_->GetRowByIdentifier(0x100001)}), -1);
  EXPECT_EQ(queue::GetDisplayedViewSet(), (std::set<queue::ViewID>{1, 0x100001}));
  list_->SelectRow(list_->GetRowByIdentifier(2));
  EXPECT_EQ(queue::GetDisplayedViewSet(), std::set<queue::ViewID>{2});
}

// Rows sorted as Games (0x100002), Work (0x100001): removing the selected Work selects Games, the
// row above it.
TEST_F(SourceListTest, RemovingTheOnlySelectedRowSelectsTheRowAbove) {
  // Shown: LIBRARY, My Downloads, History, SEARCH FOR, (date folders...), MY FOLDERS, Games, Work.
  list_->SelectRow(list_->GetRowByIdentifier(0x100001));
  SourceListRemoveRow(*list_, 0x100001);
  EXPECT_EQ(list_->GetSelectedRow()->identifier, 0x100002u);
  // One of several selected: the selection follows the view's own rules only.
  list_->SetSelection({list_->GetRowByIdentifier(1), list_->GetRowByIdentifier(0x100002)});
  // With two rows selected the test checks only that the row is gone, since the list's own rules
  // choose what stays selected.
  SourceListRemoveRow(*list_, 0x100002);
  EXPECT_EQ(list_->GetRowByIdentifier(0x100002), nullptr);
}

TEST_F(SourceListTest, RenamingRenamesTheFolderAndSortsAgain) {
  // RenameEnded writes the new name into the folder table and sorts again: "Apps" now comes before
  // "Games".
  source_->RenameEnded(*list_, list_->GetRowByIdentifier(0x100001), "Apps");
  EXPECT_EQ(queue::LookUpFolder(0x100001)->name(), "Apps");
  EXPECT_EQ(Labels(myFolders_), (std::vector<std::string>{"Apps", "Games"}));
}

// Two kinds of drag: a file URL, and an item with the flavour that a dragged download carries in
// the drop test below. Row 1 takes both, row 20 only files, a user folder only downloads; smart
// and date folders, History, the section and row 7 refuse what is offered.
TEST_F(SourceListTest, DragTargets) {
  toolbox::DragItem file;
  file.flavors[toolbox::kFlavorFileURL] = "file:///tmp/a.txt";
  toolbox::DragItem item;
  item.flavors[values::FourCC("QEl_")] = "";
  toolbox::Drag files;
  files.items = {file};
  toolbox::Drag items;
  items.items = {item};
  struct Case {
    std::uint32_t row;
    const toolbox::Drag* drag;
    bool accepted;
  } cases[] = {
      {1, &items, true},        {1, &files, true},         {20, &files, true},        {20, &items, false},
      {0x100001, &items, true}, {0x100001, &files, false}, {0x400001, &items, false}, {200, &items, false},
      {2, &items, false},       {100, &items, false},      {7, &files, false},
  };
  // The row is printed on failure because the cases differ mainly by identifier.
  for (const auto& c : cases) EXPECT_EQ(source_->SourceListDragHandler(*c.drag, c.row), c.accepted) << c.row;
}

TEST_F(SourceListTest, DroppingADownloadOnAFolderAddsItThere) {
  // The download is registered under uid 4242 and listed in My Downloads first, so the drop moves
  // an item the queue already knows.
  auto w = queue::DownloadQueueWrapper::Create();
  w->element().uid = 4242;
  w->element().filename = "x.bin";
  queue::QueueItemsSet(4242, w);
  queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
  toolbox::DragItem item;
  item.flavors[values::FourCC("QEl_")] = "";
  // The flavour carries no data; the dropped download reaches the handler only through this object
  // handle.
  item.object = runtime::ObjectHandle::Of(w);
  toolbox::Drag drag;
  drag.items = {item};
  // A drop on a user folder adds the download to that folder, counts it there and sets the global
  // gQueueChanged flag.
  EXPECT_TRUE(source_->SourceListDropHandler(drag, 0x100001));
  EXPECT_EQ(queue::GetFolderItemCount(0x100001), 1u);
  EXPECT_TRUE(queue::gQueueChanged);
}

TEST_F(SourceListTest, RowMenus) {
  // History's menu: hide it, then view options.
  EXPECT_EQ(MenuTexts(2), (std::vector<std::string>{"Hide History", "-", "View Options..."}));
  EXPECT_EQ(MenuTexts(7),
            (std::vector<std::string>{"Connect to Server", "-", "Hide My Servers", "-", "View Options..."}));
  EXPECT_EQ(MenuTexts(1), (std::vector<std::string>{"Add Download...", "Add Files from URL...", "-",
                                                    "Refresh list", "-", "View Options..."}));
  // An empty list means the menu for a date folder shows no items at all.
  EXPECT_TRUE(MenuTexts(200).empty()) << "date folders have no menu";
  // A user folder in the advanced interface offers the sharing settings; not in the simple one.
  EXPECT_EQ(MenuTexts(0x100001),
            (std::vector<std::string>{"Rename", "Remove...", "-", "Sharing Settings..."}));
  EXPECT_EQ(MenuTexts(0x100001, true), (std::vector<std::string>{"Rename", "Remove..."}));
  // Option shows the plain form of a pair.
  const auto menu = SourceListContextMenu(0x100001, false);
  const auto option = toolbox::VisibleItemIndexes(*menu, toolbox::kModifierOption);
  EXPECT_EQ(menu->Item(option[1])->text, "Remove");
}

TEST_F(SourceListTest, RemoveAllFromAFolderWithoutFilesAsksNothing) {
  // Download 77 has no filename set and is listed both in My Downloads and in the folder.
  auto w = queue::DownloadQueueWrapper::Create();
  w->element().uid = 77;
  queue::QueueItemsSet(77, w);
  queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
  queue::AddElementToListableFolder(0x100001, w);
  // Records every confirmation the code asks for; an empty record means no dialog was shown.
  fakes::ScopedConfirmations confirmations;
  list_->SelectRow(list_->GetRowByIdentifier(0x100001));
  auto event =
      toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, toolbox::Command{values::FourCC("ClrE")});
  // The command acts on the selected folder row: the folder is emptied, and the download itself
  // stays in the queue tables.
  EXPECT_EQ(control_->target()->Send(*event), runtime::kNoErr);
  EXPECT_EQ(queue::GetFolderItemCount(0x100001), 0u);
  EXPECT_TRUE(confirmations->asked.empty());
  EXPECT_NE(queue::LookUpDownloadWrapper(77), nullptr) << "the download stays in the library";
}

TEST_F(SourceListTest, PasteIsEnabledByTextOnTheClipboard) {
  // An update-status event asks whether the command may be enabled; the handler writes the answer
  // into kParamCommandEnabled.
  auto event =
      toolbox::MakeCommandEvent(toolbox::kEventCommandUpdateStatus, toolbox::Command{values::FourCC("past")});
  toolbox::SetClipboardText("http://example.org/a");
  EXPECT_EQ(control_->target()->Send(*event), runtime::kNoErr);
  EXPECT_EQ(event->Get<bool>(toolbox::kParamCommandEnabled), true);
  // Other commands go on to the window.
  auto other =
      toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, toolbox::Command{values::FourCC("RenF")});
  // A command the source list does not handle returns kEventNotHandledErr, so the event goes on to
  // the window.
  EXPECT_EQ(control_->target()->Send(*other), runtime::kEventNotHandledErr);
}

// One FTPS server behind view 1030.
class OneFTPServer : public browser::NoRemoteRows {
 public:
  OneFTPServer() {
    // Node name and host name are the same string, and the server row's label comes from it.
    node->nodeName = "files.example.org";
    node->hostName = "files.example.org";
  }
  std::optional<browser::RemoteHost> GetHostForViewID(std::uint32_t id) override {
    if (id != 1030) return std::nullopt;
    browser::RemoteHost h;
    h.hostType = browser::kHostFTPS;
    h.ftpID = 9;
    return h;
  }
  std::shared_ptr<browser::FTPNodeRow> FTPNodeForHostID(std::uint32_t id) override {
    return id == 9 ? node : nullptr;
  }
  std::string FTPNodeLog(const std::shared_ptr<browser::FTPNodeRow>& n) override {
    // CR line separators; the session log window is expected to show them as LF.
    return n == node ? "220 ready\rUSER u\r331 password\r" : "";
  }
  bool UploadToFTPNode(const std::shared_ptr<browser::FTPNodeRow>& folder, const std::string& path) override {
    uploads.emplace_back(folder.get(), path);
    return true;
  }
  bool DownloadFTPNodeTo(const std::shared_ptr<browser::FTPNodeRow>& n, const std::string& folder) override {
    downloads.emplace_back(n.get(), folder);
    return true;
  }
  // Public so a test can set it to null and make FTPNodeForHostID find nothing, as a lost
  // connection would.
  std::shared_ptr<fakes::FakeFTPNode> node = std::make_shared<fakes::FakeFTPNode>();
  // Each entry pairs the node, compared by address, with the local path or destination folder.
  std::vector<std::pair<const void*, std::string>> uploads, downloads;
};

// "Studio Mac", a copy found on the local network, logged in to as Guest or not.
class StudioSession : public sharing::PeerHostRow {
 public:
  std::string address() const override { return "192.0.2.5:2550"; }
  std::string user() const override { return "Guest"; }
  std::optional<std::string> bonjourServiceName() const override { return "Studio Mac"; }
};
// A found copy whose one flag decides both whether connection() returns a session and what
// wasOpen() reports.
class StudioMac : public sharing::BonjourPeerRow {
 public:
  explicit StudioMac(bool session = true) : session_(session) {}
  std::string serviceName() const override { return "Studio Mac"; }
  std::shared_ptr<sharing::PeerHostRow> connection() const override {
    return session_ ? std::make_shared<StudioSession>() : nullptr;
  }
  bool wasOpen() const override { return session_; }

 private:
  bool session_;
};

// Adds the Remote Servers section, second among the top rows, after putting OneFTPServer into the
// slot the section reads.
class ServerRowTest : public SourceListTest {
 protected:
  void SetUp() override {
    SourceListTest::SetUp();
    browser::RemoteRowsServiceSlot::Set(std::make_unique<OneFTPServer>());
    remote_ = SourceListCreateRemoteServersSection();
    list_->SetTopRows({library_, remote_, searchFor_, myFolders_});
  }
  // The slot is emptied before the base teardown destroys the source list.
  void TearDown() override {
    browser::RemoteRowsServiceSlot::Set(nullptr);
    SourceListTest::TearDown();
  }
  RowRef remote_;
};

TEST_F(ServerRowTest, AConnectedServerHasItsNameLockAndEjectButton) {
  // Looks up view 1030 through the service, then makes its row under Remote Servers.
  const RowRef row =
      SourceListAddHostRow(*list_, *browser::RemoteRowsServiceSlot::Get().GetHostForViewID(1030), 1030);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label, "files.example.org");
  // An FTPS host gets the secondary icon (the lock) and, while connected, the eject button.
  EXPECT_TRUE(row->secondaryIcon.has_value());
  EXPECT_TRUE(row->buttonIcon.has_value());
  EXPECT_EQ(list_->GetRowByIdentifier(1030), row);
  // The row's parent is the Remote Servers section row.
  EXPECT_EQ(row->parentRow, remote_.get());
  // Without its connection the row has no label and no eject button.
  static_cast<OneFTPServer&>(browser::RemoteRowsServiceSlot::Get()).node = nullptr;
  browser::RemoteHost gone;
  gone.hostType = browser::kHostFTP;
  gone.ftpID = 9;
  const RowRef bare = SourceListAddHostRow(*list_, gone, 1031);
  EXPECT_EQ(bare->label, "");
  EXPECT_FALSE(bare->buttonIcon.has_value());
}

// An open server's row in the source list reads as the path bar's first segment names the
// server (the host, with "~" while the login folder is not known yet; the folders are the
// path bar's), or the favourite's name; never the tree's top node ("127.0.0.1:2110/" where
// the path bar says "127.0.0.1:2110 ~"), when the row is added and when the rows are
// brought up to date.
class OpenServerRowTest : public SourceListTest {
 protected:
  // Uses the browser's own host list instead of a fake, emptied first so that each case's host
  // takes kFirstHostViewID.
  void SetUp() override {
    SourceListTest::SetUp();
    browser::ClearHosts();
    browser::RemoteRowsServiceSlot::Set(std::make_unique<browser::BrowserRemoteRows>());
    remote_ = SourceListCreateRemoteServersSection();
    list_->SetTopRows({library_, remote_, searchFor_, myFolders_});
  }
  void TearDown() override {
    browser::ClearHosts();
    browser::RemoteRowsServiceSlot::Set(nullptr);
    SourceListTest::TearDown();
  }
  RowRef remote_;
};

// A location without the encoded leading slash is relative to a login folder not yet known, so the
// label is the host plus " ~"; with it, the host alone; a favourite name replaces both. Whether
// the connection is secure does not change the label.
TEST_F(OpenServerRowTest, AServersRowReadsAsThePathBarNamesIt) {
  const struct {
    const char* location;
    std::optional<std::string> favourite;
    bool secure;
    const char* label;
  } cases[] = {
      {"127.0.0.1:2110/", std::nullopt, false, "127.0.0.1:2110 ~"},
      {"127.0.0.1:2110/incoming", std::nullopt, false, "127.0.0.1:2110 ~"},
      {"127.0.0.1:2110/%2F", std::nullopt, true, "127.0.0.1:2110"},
      {"127.0.0.1:2110/%2Fsrv/up2", std::nullopt, false, "127.0.0.1:2110"},
      {"127.0.0.1:2110/%2F", std::string("Work"), false, "Work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const browser::FTPNodeRef root =
        browser::FTPNodeCreateRoot(c.location, std::nullopt, std::nullopt, c.favourite, c.secure);
    ASSERT_TRUE(root);
    browser::AddFTPHost(root->ftpHostID(), c.secure);
    const auto host = browser::RemoteRowsServiceSlot::Get().GetHostForViewID(browser::kFirstHostViewID);
    ASSERT_TRUE(host);
    const RowRef row = SourceListAddHostRow(*list_, *host, browser::kFirstHostViewID);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label, c.label);
    // The label is cleared so that SourceListUpdateHostRows has to work it out again instead of
    // keeping it.
    row->label.clear();
    SourceListUpdateHostRows(*list_);
    EXPECT_EQ(list_->GetRowByIdentifier(browser::kFirstHostViewID)->label, c.label);
    // The host is disconnected and the section emptied so that the next case gets kFirstHostViewID
    // again.
    browser::HostDisconnect(browser::HostForViewID(browser::kFirstHostViewID));
    list_->SetRowChildren(remote_, {});
  }
}

// Adding the host of the selected server to the blackList setting twice leaves one entry; removing
// it leaves none.
TEST_F(ServerRowTest, SensitiveServersNeverTwice) {
  SourceListAddHostRow(*list_, *browser::RemoteRowsServiceSlot::Get().GetHostForViewID(1030), 1030);
  list_->SelectRow(list_->GetRowByIdentifier(1030));
  // Both command codes are built from bytes, since their last byte is not printable.
  const auto add = values::FourCCFromBytes('S', 'S', 'b', 0xBF);
  const auto remove = values::FourCCFromBytes('S', 'S', 'R', 0xBF);
  const auto count = [] {
    const auto& rules = util::CurrentSettings()->blackList;
    // Counts the exact host-name entries in the current settings' blackList.
    return std::count(rules.begin(), rules.end(), "files.example.org");
  };
  EXPECT_EQ(count(), 0);
  Send(add);
  Send(add);
  EXPECT_EQ(count(), 1);
  const auto menu = SourceListContextMenu(1030, false);
  // Once the host is listed, the row's menu carries the remove command.
  EXPECT_GT(menu->IndexOfCommand(remove), 0) << "the menu offers the removal now";
  Send(remove);
  EXPECT_EQ(count(), 0);
}

// A file dragged over a server row is accepted at once; the server's view shows only after a
// delay, and ending the drag brings back the views from before.
TEST_F(ServerRowTest, HoveringADragOverAServerSpringsItOpenAndEndingTheDragRestores) {
  SourceListAddHostRow(*list_, *browser::RemoteRowsServiceSlot::Get().GetHostForViewID(1030), 1030);
  list_->SelectRow(list_->GetRowByIdentifier(1));
  const std::set<queue::ViewID> before = queue::GetDisplayedViewSet();
  toolbox::DragItem file;
  file.flavors[toolbox::kFlavorFileURL] = "file:///tmp/a.txt";
  toolbox::Drag drag;
  drag.items = {file};
  EXPECT_TRUE(source_->SourceListDragHandler(drag, 1030));
  EXPECT_EQ(queue::GetDisplayedViewSet(), before) << "not before the delay";
  // The spring timer fires on the main run loop after 0.6 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Pumps pending events every 20 ms until the displayed views change or three seconds pass, so a
  // timer that never fires fails the test rather than hanging it.
  while (queue::GetDisplayedViewSet() == before && std::chrono::steady_clock::now() < deadline) {
    toolbox::Application::Shared().ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(queue::GetDisplayedViewSet(), std::set<queue::ViewID>{1030});
  // The spring-loaded row blinks, and the list selection stays on row 1 while only the displayed
  // view changes.
  EXPECT_TRUE(list_->GetRowByIdentifier(1030)->state & kRowStateBlinkMask);
  EXPECT_EQ(list_->GetSelectedRow()->identifier, 1u) << "the selection stays";
  source_->SourceListEndDrag();
  EXPECT_EQ(queue::GetDisplayedViewSet(), before);
}

// ---- row commands ----

TEST_F(SourceListTest, SmartFolderSavedSearchIsMadeRevealedAndForgottenWhenGone) {
  // The scripted presenter answers the save dialog and the fake workspace records the paths it is
  // asked to open.
  fakes::ScopedScriptedPresenter presenter;
  fakes::ScopedFakeWorkspace workspace;
  // A smart folder with an identifier in the 0x400000 range, matching zip file types.
  const auto folder = queue::TRSmartFolder::addSmartFolderToListWithName(
      "Zips", 0x40000A, queue::TRSearchPredicate::WithStringOfTypes("zip", queue::kOpTypeIn));
  SourceListAddFolderRow(*list_, 0x40000A);
  list_->SelectRow(list_->GetRowByIdentifier(0x40000A));
  // The last menu item follows the saved search file: "Save as Search File..." while none exists
  // on disk, "Show in Folder" once it does.
  const auto lastItem = [&] { return MenuTexts(0x40000A).back(); };
  EXPECT_EQ(lastItem(), "Save as Search File...");

  const std::string dir = testsupport::MakeTempDir("savedsearch");
  const std::string file = dir + "/Zips.savedSearch";
  // Queued answer for the next put-file dialog; the presenter also records the request, which
  // gives the suggested file name and the prompt.
  presenter->put_file_answers.push_back(file);
  EXPECT_EQ(Send(values::FourCC("CrSF")), runtime::kNoErr);
  ASSERT_EQ(presenter->put_file_requests.size(), 1u);
  EXPECT_EQ(presenter->put_file_requests[0].file_name, "Zips.savedSearch");
  EXPECT_EQ(presenter->put_file_requests[0].message, "Specify a name and location for your smart folder");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(lastItem(), "Show in Folder");

  // Opens the saved file through the workspace service.
  EXPECT_EQ(Send(values::FourCC("RFin")), runtime::kNoErr);
  EXPECT_EQ(workspace->opened, std::vector<std::string>{file});

  // Gone from disk: the menu offers to make it again and the folder forgets it.
  std::filesystem::remove(file);
  EXPECT_EQ(lastItem(), "Save as Search File...");
  EXPECT_FALSE(folder->savedSearchAlias().has_value());
  // Cancelling the dialog writes nothing.
  presenter->put_file_answers.push_back(std::nullopt);
  Send(values::FourCC("CrSF"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(workspace->opened.size(), 1u) << "nothing more was opened";
}

TEST_F(SourceListTest, SharingCommandsOpenTheSharingWindows) {
  std::vector<int> panes;
  // The hook records which preferences pane is asked for instead of opening a window.
  RowCommandWindowHooksSlot::Get().showPreferencesWindow = [&](int pane) { panes.push_back(pane); };
  queue::LookUpFolder(0x100002)->setFlags(queue::kFolderFlagShared);
  // Two folders selected, Games already shared: a sheet opens for Work only.
  list_->SetSelection({list_->GetRowByIdentifier(0x100001), list_->GetRowByIdentifier(0x100002)});
  EXPECT_EQ(Send(values::FourCC("Shar")), runtime::kNoErr);
  // The folder-sharing sheets opened, by the folder each is for.
  std::vector<std::pair<std::int64_t, std::string>> sheets;
  // Finds the open sharing sheets by the folder UID property set on each, reads its title, and
  // cancels each one so that no window outlives the test.
  for (const auto& w : toolbox::Window::AllWindows()) {
    const values::Value* uid =
        w->IsReleased() ? nullptr : w->Property(toolbox::kApplicationSignature, kFolderSharingUIDProperty);
    if (!uid || !uid->AsNumber()) continue;
    sheets.emplace_back(uid->AsNumber()->AsInt64(),
                        w->FindControl(toolbox::kApplicationSignature, kFolderSharingTitleID)->Text());
    w->ProcessCommand(toolbox::kCommandCancel);
  }
  EXPECT_EQ(sheets, (std::vector<std::pair<std::int64_t, std::string>>{
                        {0x100001, "Users who can see and download from \"Work\":"}}))
      << "a shared folder is not offered again";
  // This command opens the preferences window through the hook, at pane 8.
  EXPECT_EQ(Send(values::FourCC("ShrS")), runtime::kNoErr);
  EXPECT_EQ(panes, std::vector<int>{8});
  // The hooks are reset so that later tests do not call into this test's lambda.
  RowCommandWindowHooksSlot::Get() = {};
}

// The two files exist on disk, one with a space in its name, to show that the dropped URL is
// decoded.
TEST_F(SourceListTest, FilesDroppedOnMyUploadsGoToTheSendFilesWindow) {
  const std::string dir = testsupport::MakeTempDir("send");
  for (const char* name : {"a.txt", "b c.txt"}) std::ofstream(dir + "/" + name) << "x";
  std::vector<std::string> opened;
  // The hook records the paths that would open the send-files window.
  upload::UploadHooksSlot::Get().openSendFilesWindow = [&](const std::vector<std::string>& paths) {
    opened = paths;
  };
  toolbox::Drag drag;
  // A file URL is kept even though nothing exists at its path, while an http URL is skipped, so
  // the file scheme alone decides.
  for (const char* url : {"file:///nowhere-but-a-url", "http://example.org/not-a-file"}) {
    toolbox::DragItem item;
    item.flavors[toolbox::kFlavorFileURL] = url;
    drag.items.push_back(item);
  }
  for (const char* name : {"a.txt", "b%20c.txt"}) {
    toolbox::DragItem item;
    item.flavors[toolbox::kFlavorFileURL] = "file://" + dir + "/" + name;
    drag.items.push_back(item);
  }
  // An item with no file URL flavour gives no path.
  drag.items.push_back(toolbox::DragItem{});  // no file URL: skipped
  EXPECT_TRUE(source_->SourceListDropHandler(drag, queue::kMyUploadsViewID));
  // Paths arrive in drag order with "%20" decoded into a space.
  EXPECT_EQ(opened, (std::vector<std::string>{"/nowhere-but-a-url", dir + "/a.txt", dir + "/b c.txt"}));
  // Nothing to send: the window stays shut.
  opened.clear();
  toolbox::Drag none;
  none.items.push_back(toolbox::DragItem{});
  // When no item yields a path, the hook is not called at all.
  source_->SourceListDropHandler(none, queue::kMyUploadsViewID);
  EXPECT_TRUE(opened.empty());
  upload::UploadHooksSlot::Get().openSendFilesWindow = nullptr;
}

TEST_F(ServerRowTest, SessionLogOfTheSelectedFTPServer) {
  SourceListAddHostRow(*list_, *browser::RemoteRowsServiceSlot::Get().GetHostForViewID(1030), 1030);
  list_->SelectRow(list_->GetRowByIdentifier(1030));
  // Opens the session log of the selected FTP server, titled with its host name, showing the
  // CR-separated log with LF line ends.
  EXPECT_EQ(Send(values::FourCC("SL*g")), runtime::kNoErr);
  toolbox::Window* log = FindSessionLogWindow("files.example.org");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->Title(), "files.example.org");
  EXPECT_EQ(log->FindControl(toolbox::kApplicationSignature, kSessionLogTextID)->Text(),
            "220 ready\nUSER u\n331 password\n");
  // Asked again: the same window.
  Send(values::FourCC("SL*g"));
  // A second request brings back the same window instead of opening another.
  EXPECT_EQ(FindSessionLogWindow("files.example.org"), log);
  CloseSessionLogWindows();
}

// "Add to My Servers" on a host's row keeps the connection as a saved server: the row then
// offers to edit it instead, and asking again makes nothing more.
TEST_F(ServerRowTest, AddToMyServersKeepsTheConnectionAndTheRowThenOffersEdit) {
  // Replaces the fake with the browser's own remote rows so that the command acts on a real host
  // and a real favourites list.
  browser::ClearHosts();
  browser::ClearFavourites();
  browser::RemoteRowsServiceSlot::Set(std::make_unique<browser::BrowserRemoteRows>());
  const browser::FTPNodeRef root =
      browser::FTPNodeCreateRoot("ftps://files.example.org/pub", "u", "p", std::nullopt, true);
  ASSERT_TRUE(root);
  browser::AddFTPHost(root->ftpHostID(), true);
  const std::uint32_t id = browser::kFirstHostViewID;
  // Guards against adding a second row for an identifier the list already shows.
  if (!list_->GetRowByIdentifier(id))
    SourceListAddHostRow(*list_, *browser::RemoteRowsServiceSlot::Get().GetHostForViewID(id), id);
  list_->SelectRow(list_->GetRowByIdentifier(id));
  // Built from bytes because the last byte is not printable.
  const auto kAdd = values::FourCCFromBytes('A', 'M', 'y', 0xC4);
  ASSERT_GT(SourceListContextMenu(id, false)->IndexOfCommand(kAdd), 0);

  EXPECT_EQ(Send(kAdd), runtime::kNoErr);
  // The favourite is named after the connection's URL and keeps its type and connected state; the
  // row now resolves to it.
  const browser::FavouriteRef favourite = browser::FavouriteFindByName("ftps://files.example.org/pub");
  ASSERT_TRUE(favourite);
  EXPECT_EQ(favourite->hostType(), browser::kHostFTPS);
  EXPECT_TRUE(favourite->connected());
  EXPECT_EQ(FavouriteOfHostRow(id), favourite);
  const auto menu = SourceListContextMenu(id, false);
  EXPECT_GT(menu->IndexOfCommand(values::FourCC("Edit")), 0);
  // With a favourite, the menu offers Edit and no longer offers to add one.
  EXPECT_LE(menu->IndexOfCommand(kAdd), 0);
  Send(kAdd);
  // Asking again makes no second favourite.
  EXPECT_EQ(browser::CopySortedFavourites().size(), 1u);
  browser::ClearHosts();
  browser::ClearFavourites();
}

TEST_F(ServerRowTest, DropsOnServerRowsAndRemoteFoldersOnMyDownloads) {
  // The slot's service is the fixture's OneFTPServer, so its recorded uploads and downloads can be
  // read.
  auto& server = static_cast<OneFTPServer&>(browser::RemoteRowsServiceSlot::Get());
  SourceListAddHostRow(*list_, *browser::RemoteRowsServiceSlot::Get().GetHostForViewID(1030), 1030);
  const std::string dir = testsupport::MakeTempDir("drop");
  std::ofstream(dir + "/up.bin") << "x";
  std::filesystem::create_directory(dir + "/folder");
  toolbox::Drag files;
  for (const char* name : {"up.bin", "folder"}) {
    toolbox::DragItem item;
    item.flavors[toolbox::kFlavorFileURL] = "file://" + dir + "/" + name;
    files.items.push_back(item);
  }
  // A drop of files on a server row uploads only the plain file to the server's node; the
  // directory in the same drop is left out.
  EXPECT_TRUE(source_->SourceListDropHandler(files, 1030));
  EXPECT_EQ(server.uploads,
            (std::vector<std::pair<const void*, std::string>>{{server.node.get(), dir + "/up.bin"}}))
      << "files are sent to the server's folder; folders are not";

  // FTP folders dropped on My Downloads go into the download folder; a cancelled choice
  // stops the drop.
  const auto remoteFolder = std::make_shared<fakes::FakeFTPNode>();
  toolbox::DragItem node;
  node.flavors[values::FourCC("FTPN")] = "";
  node.object = runtime::ObjectHandle::Of(std::static_pointer_cast<browser::FTPNodeRow>(remoteFolder));
  toolbox::Drag nodes;
  nodes.items = {node, node};
  EXPECT_TRUE(source_->SourceListDragHandler(nodes, queue::kMyDownloadsViewID));
  // With the default download mode, each dropped node goes to the default download folder, once
  // per item, without a dialog.
  EXPECT_TRUE(source_->SourceListDropHandler(nodes, queue::kMyDownloadsViewID));
  files::FileRef defaultFolder;
  util::GetDefaultDownloadFolder(defaultFolder);
  EXPECT_EQ(server.downloads,
            (std::vector<std::pair<const void*, std::string>>{{remoteFolder.get(), defaultFolder.Path()},
                                                              {remoteFolder.get(), defaultFolder.Path()}}));
  // A folder dialog that always reports cancel and counts how often it was asked.
  class Cancelled : public util::FolderDialogService {
   public:
    util::ChooseFolderAnswer ChooseFolder(const std::string&, values::FourCharCode) override {
      ++asked;
      return {util::ChooseFolderAnswer::Kind::kCancelled, {}};
    }
    int asked = 0;
  };
  auto dialog = std::make_unique<Cancelled>();
  Cancelled* cancelled = dialog.get();
  util::FolderDialogServiceSlot::Set(std::move(dialog));
  // Download mode 2 makes the drop ask for a folder; the cancel stops every download, and the
  // dialog is asked once however many items are dropped.
  util::SetPreferenceValue("downloadMode", values::Value(values::Number::Int64(2)));
  server.downloads.clear();
  source_->SourceListDropHandler(nodes, queue::kMyDownloadsViewID);
  EXPECT_TRUE(server.downloads.empty());
  EXPECT_EQ(cancelled->asked, 1) << "asked once for the whole drop";
  // The mode and the dialog slot are put back so that later tests use the defaults.
  util::SetPreferenceValue("downloadMode", values::Value(values::Number::Int64(0)));
  util::FolderDialogServiceSlot::Set(nullptr);
}

TEST_F(ServerRowTest, TheViewItemOffersTheOtherLayout) {
  // The browser's own host list, up to the host of view 1030 (the sixth).
  browser::ClearHosts();
  // Six FTP hosts, so the last of them is the host of view 1030.
  for (std::uint32_t ftpHost = 71; ftpHost <= 76; ++ftpHost) browser::AddFTPHost(ftpHost, false);
  const browser::HostRef host = browser::HostForViewID(1030);
  ASSERT_NE(host, nullptr);
  // The menu always offers the layout the host is not using: "View as List" in split panes, "View
  // in Split Pane" in one pane.
  for (bool split : {true, false}) {
    // 1: split panes, 2: one pane.
    host->viewType = split ? 1 : 2;
    const auto menu = SourceListContextMenu(1030, false);
    const int item = menu->IndexOfCommand(values::FourCC(split ? "ViAl" : "VSpl"));
    ASSERT_GT(item, 0) << split;
    EXPECT_EQ(menu->Item(item)->text, split ? "View as List" : "View in Split Pane");
  }
  browser::ClearHosts();
}

// A copy found on the local network is named by its row while it is seen there, logged in
// to or not (its name is what a person clicks to log in); only a session adds the eject
// button. A copy no longer seen leaves its row bare until the row goes.
TEST_F(ServerRowTest, AFoundCopysRowIsNamedWithOrWithoutASession) {
  // Sharing rows where "Studio Mac" is seen or not, with a session or without, as each case sets.
  class Peers : public sharing::NoSharingRows {
   public:
    explicit Peers(std::optional<bool> seen) : seen_(seen) {}
    std::shared_ptr<sharing::BonjourPeerRow> PeerForBonjourName(const std::string& name) override {
      return seen_ && name == "Studio Mac" ? std::make_shared<StudioMac>(*seen_) : nullptr;
    }
    std::optional<bool> seen_;  // with a session or not; none: not seen
  };
  browser::RemoteHost host;
  host.hostType = browser::kHostBonjourPeer;
  host.bonjourName = "Studio Mac";
  const struct {
    const char* name;
    std::optional<bool> seen;
    const char* label;
    bool eject;
  } cases[] = {
      {"seen, not logged in", false, "Studio Mac", false},
      {"logged in", true, "Studio Mac", true},
      {"no longer seen", std::nullopt, "", false},
  };
  // Each case gets a new identifier so that its row does not replace the previous one.
  std::uint32_t id = 1040;
  for (const auto& c : cases) {
    sharing::SharingRowsServiceSlot::Set(std::make_unique<Peers>(c.seen));
    const RowRef row = SourceListAddHostRow(*list_, host, id++);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->label, c.label) << c.name;
    EXPECT_EQ(row->buttonIcon.has_value(), c.eject) << c.name;
    // A found copy never shows the secondary icon, logged in or not.
    EXPECT_FALSE(row->secondaryIcon.has_value()) << c.name;
  }
  sharing::SharingRowsServiceSlot::Set(nullptr);
}

// A host opened from a favourite that still exists offers "Edit..." (the application's Edit
// opens the favourite's window); without a favourite, or with one since removed, the row
// offers to make one. The same for a copy reached by address and one found by Bonjour (whose
// session is found by the service name, in any case).
TEST_F(ServerRowTest, AHostRowOffersToEditTheFavouriteItWasOpenedFrom) {
  // The rows of the browser's own host list.
  class Hosts : public OneFTPServer {
   public:
    // Maps the browser's host list to RemoteHost values, falling back to the single FTP server for
    // any view not in the list.
    std::optional<browser::RemoteHost> GetHostForViewID(std::uint32_t id) override {
      const browser::HostRef host = browser::HostForViewID(id);
      if (!host) return OneFTPServer::GetHostForViewID(id);
      browser::RemoteHost h;
      h.hostType = host->type;
      h.peerID = host->hostID;
      h.bonjourName = host->rendezvousName;
      return h;
    }
  };
  // The sessions: peer 4 reached by address, peer 5 found by Bonjour as "Studio Mac".
  class Sessions : public sharing::NoPeerHostsService {
   public:
    explicit Sessions(std::optional<std::string> favourite) : favourite_(std::move(favourite)) {}
    // Looks a host up by ID among the two sessions that CopyPeerHosts builds.
    std::optional<sharing::PeerHost> CopyPeerHost(std::uint32_t id) override {
      for (const auto& p : CopyPeerHosts())
        if (p.hostID == id) return p;
      return std::nullopt;
    }
    std::vector<sharing::PeerHost> CopyPeerHosts() override {
      sharing::PeerHost byAddress;
      byAddress.hostID = 4;
      byAddress.favouriteName = favourite_;
      sharing::PeerHost bonjour;
      bonjour.hostID = 5;
      // The lower-case name must still match the favourite "Studio Mac", so the Bonjour match does
      // not depend on case.
      bonjour.bonjourName = "studio mac";
      bonjour.favouriteName = favourite_;
      return {byAddress, bonjour};
    }
    std::optional<std::string> favourite_;
  };
  class BonjourPeers : public sharing::NoSharingRows {
   public:
    std::shared_ptr<sharing::BonjourPeerRow> PeerForBonjourName(const std::string& name) override {
      return name == "Studio Mac" ? std::make_shared<StudioMac>() : nullptr;
    }
  };
  browser::ClearFavourites();
  browser::ClearHosts();
  ASSERT_TRUE(
      browser::AddFavourite("Office", "office.example:2550", "", "", browser::kHostPeerByAddress, ""));
  ASSERT_TRUE(browser::AddFavourite("Studio", "Studio Mac", "", "", browser::kHostBonjourPeer, ""));
  // One host reached by address (peer 4) and one found by Bonjour; their indexes in the host list
  // give their view identifiers.
  browser::AddPeerHost(4, std::nullopt);
  browser::AddBonjourPeerHost("Studio Mac");
  // A host's view identifier is kFirstHostViewID plus its index in the host list.
  const auto row = [](int index) { return browser::kFirstHostViewID + static_cast<std::uint32_t>(index); };
  const std::uint32_t byAddress = row(browser::FindPeerHostIndex(4));
  const std::uint32_t bonjour = row(browser::FindBonjourHostIndex("Studio Mac"));
  browser::RemoteRowsServiceSlot::Set(std::make_unique<Hosts>());
  sharing::SharingRowsServiceSlot::Set(std::make_unique<BonjourPeers>());
  const auto kAdd = values::FourCCFromBytes('A', 'M', 'y', 0xC4);
  const struct {
    const char* name;
    std::uint32_t row;
    std::optional<std::string> favourite;
    bool offersEdit;
  } cases[] = {
      {"by address, from Office", byAddress, "Office", true},
      {"by address, from none", byAddress, std::nullopt, false},
      {"by address, from a removed one", byAddress, "Gone", false},
      {"Bonjour, from Studio", bonjour, "Studio", true},
      {"Bonjour, from none", bonjour, std::nullopt, false},
      {"Bonjour, from a removed one", bonjour, "Gone", false},
  };
  for (const auto& c : cases) {
    // Each case installs sessions naming its own favourite; "Gone" is never added, so it stands
    // for a favourite since removed.
    sharing::PeerHostsServiceSlot::Set(std::make_unique<Sessions>(c.favourite));
    const auto menu = SourceListContextMenu(c.row, false);
    const int edit = menu->IndexOfCommand(values::FourCC("Edit"));
    EXPECT_EQ(edit > 0, c.offersEdit) << c.name;
    if (edit > 0) {
      EXPECT_EQ(menu->Item(edit)->text, "Edit...") << c.name;
      EXPECT_TRUE(menu->IsItemEnabled(edit)) << c.name;
      // Edit points at the favourite the session names, found by name.
      EXPECT_EQ(FavouriteOfHostRow(c.row), browser::FavouriteFindByName(*c.favourite)) << c.name;
    }
    // Add to My Servers shows exactly when Edit does not.
    EXPECT_EQ(menu->IndexOfCommand(kAdd) > 0, !c.offersEdit) << c.name;
  }
  sharing::PeerHostsServiceSlot::Set(nullptr);
  sharing::SharingRowsServiceSlot::Set(nullptr);
  // The fixture's fake is put back for its teardown; the hosts and favourites are emptied.
  browser::RemoteRowsServiceSlot::Set(std::make_unique<OneFTPServer>());
  browser::ClearHosts();
  browser::ClearFavourites();
}

// Grabs the window and renders four row menus, saving them as PNG files only when the
// screenshot-directory environment variable is set.
TEST_F(ServerRowTest, PictureOfTheSourceListAndItsMenus) {
  queue::TRSmartFolder::addSmartFolderToListWithName(
      "Zips", 0x40000A, queue::TRSearchPredicate::WithStringOfTypes("zip", queue::kOpTypeIn));
  SourceListAddFolderRow(*list_, 0x40000A);
  SourceListAddHostRow(*list_, *browser::RemoteRowsServiceSlot::Get().GetHostForViewID(1030), 1030);
  list_->SelectRow(list_->GetRowByIdentifier(0x100001));
  // Lets queued events run before the window is captured.
  toolbox::Application::Shared().ProcessPendingEvents();
  const toolbox::Image list = window_->Grab();
  ASSERT_FALSE(list.IsNull());
  const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR");
  if (keep) {
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(list.SavePng(std::string(keep) + "/source_list.png"));
  }
  for (std::uint32_t id : {1u, 1030u, 0x40000Au, 0x100001u}) {
    const toolbox::Image menu = toolbox::RenderMenu(SourceListContextMenu(id, false));
    ASSERT_FALSE(menu.IsNull()) << id;
    // A rendered menu taller than 40 pixels shows that it has items to draw.
    EXPECT_GT(menu.height(), 40) << id;
    if (keep) {
      EXPECT_TRUE(menu.SavePng(std::string(keep) + "/source_list_menu_" + std::to_string(id) + ".png"));
    }
  }
}

}  // namespace
}  // namespace ui
