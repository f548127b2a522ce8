// The local-files pane's work on the disk: renaming in place (never over another item),
// new folders, the Trash, showing an item in the file manager, moving dropped items, the
// column menu, and following changes made on the disk by others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/browser/services/remote_rows.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/local_pane/file_browser.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/files/io/rename.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::RunUntil;
using toolbox::ListItemID;
using toolbox::ListPropertyID;

// dir/ with: a.txt ("a"), b.txt ("b"), sub/ (inner.txt), dest/
std::string MakeTree() {
  // Each call makes a new temporary folder, so cases in a loop never see an earlier case's
  // renames.
  const std::string dir = testsupport::MakeTempDir("cmds");
  testsupport::WriteFile(dir + "/a.txt", "a");
  testsupport::WriteFile(dir + "/b.txt", "b");
  testsupport::WriteFile(dir + "/sub/inner.txt", "inner");
  fs::create_directory(dir + "/dest");
  return dir;
}

// The file watches report on the run loop; the list shows what they report once the
// toolbox's events are delivered.
void DeliverEvents() {
  toolbox::Application::Shared().ProcessPendingEvents();
}

// The fixture builds a 560 by 300 window to hold the pane, and a scripted presenter that records
// alerts and menus instead of showing them.
class FileBrowserCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    toolbox::WindowSpec desc;
    desc.content = {0, 0, 560, 300};
    window_ = toolbox::Window::Create(desc);
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
  }
  // The pane is destroyed before the window that holds it. The column setting is removed from both
  // the shared scope and this host's scope, so one test's choice of columns does not reach the
  // next.
  void TearDown() override {
    browser_.reset();
    window_->Release();
    util::SettingsPreferences().Remove("FB columns");
    util::SettingsPreferences().Remove("FB columns", prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  }
  // Resetting the unique_ptr destroys any earlier pane before the caller uses the new one.
  FileBrowser& Make(const std::string& folder) {
    toolbox::ControlSpec desc;
    desc.id = {toolbox::kApplicationSignature, 1};
    desc.bounds = {0, 0, 560, 300};
    browser_ = std::make_unique<FileBrowser>(*window_, desc, folder);
    return *browser_;
  }
  // Rows inside open folders are searched too. The result is 0 when no shown row has the name, and
  // the tests use that as "not shown".
  ListItemID Row(const std::string& name) {
    for (ListItemID id : browser_->list().Items(0, true))
      if (browser_->NodeForItem(id)->name == name) return id;
    return 0;
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }
  std::vector<std::string> AlertTexts() {
    std::vector<std::string> texts;
    for (const auto& a : Presenter().alerts) texts.push_back(a.message);
    return texts;
  }
  toolbox::WindowRef window_;
  std::unique_ptr<FileBrowser> browser_;
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

// The renamed item always holds "a", so each case can check by content where it ended up.
TEST_F(FileBrowserCommandsTest, RenamingInPlaceNeverReplacesAnotherItem) {
  struct Case {
    const char* what;
    const char* item;
    std::string name;
    std::string alert;  // "" when the rename is made
  } cases[] = {
      {"a new name", "a.txt", "renamed.txt", ""},
      {"the same name", "a.txt", "a.txt", ""},
      {"a name taken by a file", "a.txt", "b.txt",
       "The name \"b.txt\" is already taken. Please choose a different name."},
      {"a name taken by a folder", "a.txt", "sub",
       "The name \"sub\" is already taken. Please choose a different name."},
      {"a slash", "a.txt", "x/y", "The name \"x/y\" cannot be used."},
      {"dot dot", "a.txt", "..", "The name \"..\" cannot be used."},
      {"too long", "a.txt", std::string(256, 'n'),
       "The name \"" + std::string(256, 'n') + "\" cannot be used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTree();
    FileBrowser& pane = Make(dir);
    Presenter().alerts.clear();
    const ListItemID row = Row(c.item);
    // The edit goes through the list as typing would, not through Rename.
    ASSERT_TRUE(pane.list().BeginEdit(row, kFBColName)) << "the name is editable";
    pane.list().CommitEdit(c.name);
    if (c.alert.empty()) {
      EXPECT_TRUE(AlertTexts().empty());
      EXPECT_EQ(testsupport::ReadFile(dir + "/" + c.name), "a");
      EXPECT_EQ(pane.list().CellText(row, kFBColName), c.name);
      // When the name does not change, the old path is also the new one, so there is nothing gone
      // to check for.
      if (c.name != c.item) {
        EXPECT_FALSE(fs::exists(dir + "/" + c.item));
      }
    } else {
      // A refused name gives exactly one alert, and the disk and the row are left as they were.
      EXPECT_EQ(AlertTexts(), std::vector<std::string>{c.alert});
      EXPECT_EQ(testsupport::ReadFile(dir + "/a.txt"), "a") << "the item keeps its name";
      EXPECT_EQ(testsupport::ReadFile(dir + "/b.txt"), "b") << "the other item is untouched";
      EXPECT_TRUE(fs::exists(dir + "/sub/inner.txt"));
      EXPECT_EQ(pane.list().CellText(row, kFBColName), c.item);
    }
  }
}

// The open folder's child must follow the rename. Its node path and its drop folder both move to
// the new name, and the folder stays open.
TEST_F(FileBrowserCommandsTest, ARenamedOpenFolderTakesItsItemsAlong) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  pane.list().OpenContainer(Row("sub"));
  ASSERT_TRUE(pane.Rename(*pane.NodeForItem(Row("sub")), "moved"));
  EXPECT_TRUE(pane.list().IsOpen(Row("moved")));
  EXPECT_EQ(pane.NodeForItem(Row("inner.txt"))->path, dir + "/moved/inner.txt");
  EXPECT_EQ(pane.DropFolderForItem(Row("inner.txt")), dir + "/moved");
}

// A file system that refuses the rename, as one without write permission does (also for
// the superuser, whom permissions do not bind).
int Renameat2Denied(int, const char*, int, const char*, unsigned) {
  errno = EACCES;
  return -1;
}

TEST_F(FileBrowserCommandsTest, ARefusedRenameSaysSoAndChangesNothing) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  // The previous function is put back right after the one call, before any check that could end
  // the test.
  const files::Renameat2Function previous = files::SetRenameat2ForTesting(&Renameat2Denied);
  EXPECT_FALSE(pane.Rename(*pane.NodeForItem(Row("a.txt")), "other.txt"));
  files::SetRenameat2ForTesting(previous);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You do not have permission to rename \"a.txt\"."});
  EXPECT_EQ(pane.list().CellText(Row("a.txt"), kFBColName), "a.txt");
  EXPECT_EQ(testsupport::ReadFile(dir + "/a.txt"), "a");
}

TEST_F(FileBrowserCommandsTest, RenamingInAFolderWithoutWritePermissionIsRefused) {
  // The superuser ignores folder permissions, so the real refusal could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  pane.list().OpenContainer(Row("sub"));
  ::chmod((dir + "/sub").c_str(), 0555);
  // With sub at 0555, renaming an item inside it fails, and the alert names the item.
  EXPECT_FALSE(pane.Rename(*pane.NodeForItem(Row("inner.txt")), "other.txt"));
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You do not have permission to rename \"inner.txt\"."});
  Presenter().alerts.clear();
  pane.list().SetSelectedItems({Row("sub")});
  // A new folder inside the selected read-only folder is refused too; nullptr is returned and the
  // alert names the folder.
  EXPECT_EQ(pane.NewFolder(), nullptr);
  EXPECT_EQ(AlertTexts(),
            std::vector<std::string>{"You do not have permission to make a folder in \"sub\"."});
  ::chmod((dir + "/sub").c_str(), 0755);
}

// The first new folder is "untitled folder". Once that name is taken the next is "untitled folder
// 2".
TEST_F(FileBrowserCommandsTest, NewFoldersTakeTheUntitledNameThenNumberedOnes) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  EXPECT_TRUE(pane.ProcessCommand(kFileBrowserNewFolderCommand));
  EXPECT_TRUE(fs::is_directory(dir + "/untitled folder"));
  ASSERT_NE(Row("untitled folder"), 0u);
  EXPECT_TRUE(pane.list().IsEditing()) << "its name is put into editing";
  EXPECT_EQ(pane.list().SelectedItems(), std::vector<ListItemID>{Row("untitled folder")});
  // The name editor is ended before the next command, so no open edit is carried into it.
  pane.list().EndEdit();
  // With nothing selected, the new folder is made at the top of the pane.
  pane.list().SetSelectedItems({});
  EXPECT_TRUE(pane.ProcessCommand(kFileBrowserNewFolderCommand));
  EXPECT_TRUE(fs::is_directory(dir + "/untitled folder 2"));
  EXPECT_NE(Row("untitled folder 2"), 0u);
  pane.list().EndEdit();
  // In a selected folder: the folder is opened and the new one shown in it.
  pane.list().SetSelectedItems({Row("sub")});
  EXPECT_TRUE(pane.ProcessCommand(kFileBrowserNewFolderCommand));
  EXPECT_TRUE(fs::is_directory(dir + "/sub/untitled folder"));
  EXPECT_TRUE(pane.list().IsOpen(Row("sub")));
  // The new folder is selected and sits under sub's row.
  EXPECT_EQ(pane.list().Parent(pane.list().SelectedItems().at(0)), Row("sub"));
  // A name typed into the new folder's editor renames it.
  pane.list().CommitEdit("photos");
  // Committing the open editor renames the new folder on disk, with no alert.
  EXPECT_TRUE(fs::is_directory(dir + "/sub/photos"));
  EXPECT_TRUE(Presenter().alerts.empty());
}

TEST_F(FileBrowserCommandsTest, AChangeOnDiskIsShownAndKeepsTheOtherRows) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  pane.list().OpenContainer(Row("sub"));
  // The row id is kept to check below that the folder keeps the same row through the refresh.
  const ListItemID sub = Row("sub");
  // Made, renamed and deleted by another program.
  testsupport::WriteFile(dir + "/new.txt", "n");
  fs::rename(dir + "/b.txt", dir + "/c.txt");
  fs::remove(dir + "/a.txt");
  testsupport::WriteFile(dir + "/sub/deep.txt", "d");
  // Rows come in display order, with an open folder's items right after the folder's row.
  const std::vector<std::string> expected{"c.txt", "dest", "new.txt", "sub", "deep.txt", "inner.txt"};
  // Events are delivered between polls, because the watches report on the run loop. The wait gives
  // up after ten seconds.
  EXPECT_TRUE(RunUntil([&] { return pane.ShownNames() == expected; }, 10s, DeliverEvents));
  EXPECT_EQ(pane.ShownNames(), expected);
  EXPECT_EQ(Row("sub"), sub) << "a folder still there keeps its row";
  EXPECT_TRUE(pane.list().IsOpen(sub)) << "and stays open";
  // A file grows: its row shows the new size.
  testsupport::WriteFile(dir + "/c.txt", "longer");
  // "longer" is six bytes, so the row must show the size the file has now.
  EXPECT_TRUE(RunUntil([&] { return pane.list().CellText(Row("c.txt"), kFBColSize) == "6 bytes"; }, 10s,
                       DeliverEvents));
  // A file where a folder was: the folder's rows go.
  fs::remove_all(dir + "/sub");
  // A file now has the old folder's name, so its row must stop being a folder and lose the
  // folder's item rows.
  testsupport::WriteFile(dir + "/sub", "now a file");
  EXPECT_TRUE(RunUntil(
      [&] {
        return pane.ShownNames() == std::vector<std::string>{"c.txt", "dest", "new.txt", "sub"};
      },
      10s, DeliverEvents));
  EXPECT_FALSE(pane.NodeForItem(Row("sub"))->folder);
}

// The command's false result means it passed the event on after doing its work; both items still
// leave the list.
TEST_F(FileBrowserCommandsTest, MovingToTheTrashPutsTheItemsAndTheirInfoInTheTrash) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  pane.list().SetSelectedItems({Row("a.txt"), Row("sub")});
  EXPECT_FALSE(pane.ProcessCommand(kFileBrowserMoveToTrashCommand)) << "passed on after its work";
  EXPECT_EQ(pane.ShownNames(), (std::vector<std::string>{"b.txt", "dest"}));
  // The trash lives under the temporary home, in files/ and info/ folders as the desktop trash
  // layout uses.
  const std::string trash = testsupport::TempHome() + "/.local/share/Trash";
  EXPECT_EQ(testsupport::ReadFile(trash + "/files/a.txt"), "a");
  EXPECT_EQ(testsupport::ReadFile(trash + "/files/sub/inner.txt"), "inner");
  for (const char* name : {"a.txt", "sub"}) {
    const std::string info = testsupport::ReadFile(trash + "/info/" + name + ".trashinfo");
    // rfind at position 0 is a starts-with check. Only the part before the deletion date is
    // compared, because the date changes from run to run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir + "/" + name + "\nDeletionDate=", 0), 0u) << info;
  }
  // The trash is emptied so the next test does not find these items in it.
  fs::remove_all(trash);
}

TEST_F(FileBrowserCommandsTest, ShowInFolderAsksTheFileManager) {
  const std::string dir = MakeTree();
  // The fake workspace records what it was asked to reveal. It is removed from its slot at the
  // end.
  auto workspace = std::make_unique<fakes::FakeWorkspace>();
  fakes::FakeWorkspace* w = workspace.get();
  desktop::WorkspaceSlot::Set(std::move(workspace));
  FileBrowser& pane = Make(dir);
  pane.list().SetSelectedItems({Row("b.txt")});
  EXPECT_TRUE(pane.ProcessCommand(kFileBrowserRevealCommand));
  EXPECT_EQ(w->revealed, std::vector<std::string>{dir + "/b.txt"});
  desktop::WorkspaceSlot::Set(nullptr);
}

// Each case sets a selection and reads the items of the context menu built for it.
TEST_F(FileBrowserCommandsTest, TheMenuOffersWhatFitsTheSelection) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  const std::string newFolder = "New Folder", rename = "Rename", show = "Show in Folder",
                    trash = "Move to Trash";
  struct Case {
    const char* what;
    std::vector<std::string> selected;
    std::vector<std::string> items;
  } cases[] = {
      {"nothing", {}, {newFolder}},
      {"a folder", {"sub"}, {newFolder, rename, show, trash}},
      {"a file", {"a.txt"}, {rename, show, trash}},
      {"two", {"a.txt", "sub"}, {trash}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ListItemID> rows;
    for (const auto& name : c.selected) rows.push_back(Row(name));
    pane.list().SetSelectedItems(rows);
    std::vector<std::string> texts;
    const toolbox::MenuRef menu = pane.ContextMenu(false);
    for (const auto& item : menu->items()) texts.push_back(item.text);
    EXPECT_EQ(texts, c.items);
  }
  // Chosen through the list as a click would: the command runs.
  pane.list().SetSelectedItems({});
  // The first showing gets the empty answer, so nothing is chosen and the menu is only recorded.
  // The item to choose is then looked up in that recorded menu, and the second showing carries out
  // the choice.
  Presenter().menu_answers.push_back({});
  pane.list().ShowContextMenu(false);
  ASSERT_EQ(Presenter().menus.size(), 1u);
  Presenter().ChooseMenuItemByText(Presenter().menus.back().menu, newFolder);
  pane.list().ShowContextMenu(false);
  EXPECT_TRUE(fs::is_directory(dir + "/untitled folder"));
}

// The pane's commands are lines of the command table: a command or a status question that
// reaches the pane's control runs the line for that pane; with no pane asking, the table
// enables none of them (nothing would carry them out).
TEST_F(FileBrowserCommandsTest, TheCommandsAreCommandTableLinesRunForThePaneTheyReach) {
  // Before any pane exists, each of the four commands has a line in the local pane's scope.
  const values::FourCharCode commands[] = {kFileBrowserNewFolderCommand, kFileBrowserRenameCommand,
                                           kFileBrowserRevealCommand, kFileBrowserMoveToTrashCommand};
  for (values::FourCharCode code : commands) {
    SCOPED_TRACE(CommandCodeText(code));
    const CommandEntry* entry = FindCommand(CommandScope::kLocalPane, code);
    ASSERT_NE(entry, nullptr);
    // No entry may be pending.
    EXPECT_FALSE(entry->pending());
    // The table reports every command as disabled.
    EXPECT_EQ(CommandTableEnabling(code), std::optional<bool>(false));
    // Dispatching is not handled, since no pane could carry it out.
    EXPECT_EQ(DispatchCommand(CommandScope::kLocalPane, code), runtime::kEventNotHandledErr);
  }

  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  // No pane was there when the commands were dispatched, so none of them made a folder.
  EXPECT_FALSE(fs::exists(dir + "/untitled folder")) << "no pane asked: nothing was made";
  const auto target = pane.control()->target();
  // The status is asked by sending an update-status event to the pane's control target. The answer
  // is nullopt when the target does not handle the event, and otherwise the enabled flag the
  // handler set.
  const auto status = [&](values::FourCharCode code) -> std::optional<bool> {
    const runtime::EventRef event =
        toolbox::MakeCommandEvent(toolbox::kEventCommandUpdateStatus, toolbox::Command{code, 0, 0});
    if (target->Send(*event) != runtime::kNoErr) return std::nullopt;
    return event->Get<bool>(toolbox::kParamCommandEnabled);
  };
  struct Case {
    const char* what;
    std::vector<std::string> selected;
    bool newFolder, rename, reveal, trash;
  } cases[] = {
      {"nothing", {}, true, false, false, false},
      {"a folder", {"sub"}, true, true, true, true},
      {"a file", {"a.txt"}, false, true, true, true},
      {"a file and a folder", {"a.txt", "sub"}, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ListItemID> rows;
    for (const auto& name : c.selected) rows.push_back(Row(name));
    pane.list().SetSelectedItems(rows);
    // The flags line up with the order of the commands array above.
    const bool expected[] = {c.newFolder, c.rename, c.reveal, c.trash};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
      SCOPED_TRACE(CommandCodeText(commands[i]));
      // The pane's own answer and the event sent through its target must agree for each command.
      EXPECT_EQ(pane.CommandEnabled(commands[i]), expected[i]);
      EXPECT_EQ(status(commands[i]), std::optional<bool>(expected[i]));
    }
  }
  // A code that is not one of the pane's lines is not handled by the pane's target.
  EXPECT_EQ(status(values::FourCC("StaD")), std::nullopt) << "other commands go on to the window";

  // Sent to the pane as a key or a menu would: the table's line works on this pane.
  pane.list().SetSelectedItems({});
  const auto process = [&](values::FourCharCode code) {
    const runtime::EventRef event =
        toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, toolbox::Command{code, 0, 0});
    return target->Send(*event);
  };
  EXPECT_EQ(process(kFileBrowserNewFolderCommand), runtime::kNoErr);
  EXPECT_TRUE(fs::is_directory(dir + "/untitled folder"));
  pane.list().EndEdit();
  pane.list().SetSelectedItems({Row("b.txt")});
  // Like ProcessCommand, the trash line reports "not handled" even though b.txt is gone.
  EXPECT_EQ(process(kFileBrowserMoveToTrashCommand), runtime::kEventNotHandledErr)
      << "passed on after its work";
  EXPECT_FALSE(fs::exists(dir + "/b.txt"));
  fs::remove_all(testsupport::TempHome() + "/.local/share/Trash");
}

// The header menu lists the six optional columns; Name is never in it. Kind, Date Modified and
// Size are checked when no setting is stored.
TEST_F(FileBrowserCommandsTest, TheHeaderMenuShowsAndHidesColumnsAndStoresThem) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  toolbox::MenuRef menu = pane.ContextMenu(true);
  std::vector<std::string> texts, checked;
  for (const auto& item : menu->items()) texts.push_back(item.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Kind", "Date Modified", "Size", "Permissions", "Owner", "Group"}));
  // Menu items are counted from 1.
  for (int i = 1; i <= menu->CountItems(); ++i)
    if (menu->ItemMark(i)) checked.push_back(menu->Item(i)->text);
  EXPECT_EQ(checked, (std::vector<std::string>{"Kind", "Date Modified", "Size"}));
  pane.MenuChosen({menu, menu->IndexOfText("Kind"), 0});
  // The menu is built again after each choice so its marks and indices match the columns now
  // shown.
  const toolbox::MenuRef again = pane.ContextMenu(true);
  pane.MenuChosen({again, again->IndexOfText("Owner"), 0});
  // Kind is gone, and the Owner column just turned on is added after the others.
  EXPECT_EQ(pane.list().Columns(),
            (std::vector<ListPropertyID>{kFBColName, kFBColDate, kFBColSize, kFBColOwner}));
  // Written for this machine only, and to its file at once.
  prefs::PreferenceStore& store = util::SettingsPreferences();
  // The choice is not written to the scope every host shares.
  EXPECT_FALSE(store.CopyValue("FB columns")) << "not among the settings every host shares";
  const auto stored = store.CopyValue("FB columns", prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  ASSERT_TRUE(stored && stored->AsArray());
  std::vector<std::int64_t> ids;
  for (const auto& v : *stored->AsArray()) ids.push_back(v.AsNumber()->AsInt64());
  // Three ids are stored, one for each shown column other than Name.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1027, 1028, 1029}));
  const std::string hostFile = store.PathFor(prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  // The host file already contains the key, so the setting was written out at once and not only
  // kept in memory.
  EXPECT_NE(testsupport::ReadFile(hostFile).find("<key>FB columns</key>"), std::string::npos) << hostFile;
  // The next pane shows them in that order.
  FileBrowser& next = Make(dir);
  // A new pane made on the same folder reads the stored columns back.
  EXPECT_EQ(next.list().Columns(),
            (std::vector<ListPropertyID>{kFBColName, kFBColDate, kFBColSize, kFBColOwner}));
}

// The pane reads this machine's columns before the ones every host shares.
TEST_F(FileBrowserCommandsTest, ColumnsOfThisMachineComeBeforeTheSharedOnes) {
  const std::string dir = MakeTree();
  prefs::PreferenceStore& store = util::SettingsPreferences();
  const auto ids = [](std::initializer_list<std::int64_t> list) {
    values::Array array;
    for (std::int64_t id : list) array.emplace_back(values::Number::Int64(id));
    return values::Value(std::move(array));
  };
  // With only the shared scope set, the pane still uses it.
  store.Set("FB columns", ids({1025}));
  EXPECT_EQ(Make(dir).list().Columns(), (std::vector<ListPropertyID>{kFBColName, kFBColPermissions}))
      << "another host's choice is still read";
  // Once this host's scope has a list, it wins over the shared one. Its columns follow Name in the
  // order the list gives them, not the fixed order used for storing.
  store.Set("FB columns", ids({1030, 1026}), prefs::kApplicationDomain, prefs::Scope::kCurrentHost);
  EXPECT_EQ(Make(dir).list().Columns(), (std::vector<ListPropertyID>{kFBColName, kFBColGroup, kFBColKind}));
  // Only the shared scope is removed here; TearDown removes this host's scope.
  store.Remove("FB columns");
}

// Stored lists leave out Name and keep a fixed order whatever the shown order. The cases give
// Kind, Date, Size in the first group and Permissions, Owner, Group in the second, and Name alone
// stores an empty list.
TEST(FileBrowserColumns, AreStoredInTheFixedOrder) {
  struct Case {
    std::vector<ListPropertyID> shown, stored;
  } cases[] = {
      {{kFBColName, kFBColDate, kFBColKind, kFBColSize}, {kFBColKind, kFBColDate, kFBColSize}},
      {{kFBColName, kFBColGroup, kFBColOwner, kFBColPermissions},
       {kFBColPermissions, kFBColOwner, kFBColGroup}},
      {{kFBColName}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FileBrowserColumnsToStore(c.shown), c.stored);
}

// Each item is a path paired with whether it is a folder. Anything inside a folder that is also
// moved is dropped. "Inside" means below a path separator, so "/d/fx" is not inside "/d/f".
// Duplicates appear once, and the results come out sorted by path.
TEST(FileBrowserItemsToMove, AFoldersOwnItemsMoveWithIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, bool>> items;
    std::vector<std::string> moved;
  } cases[] = {
      {"a folder and a file in it", {{"/d/f/x.txt", false}, {"/d/f", true}}, {"/d/f"}},
      {"a file beside a folder of a longer name", {{"/d/fx", false}, {"/d/f", true}}, {"/d/f", "/d/fx"}},
      {"nested folders", {{"/d/f/g", true}, {"/d/f", true}, {"/e", false}}, {"/d/f", "/e"}},
      {"the same item twice", {{"/d/a", false}, {"/d/a", false}}, {"/d/a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FileBrowserItemsToMove(c.items), c.moved) << c.what;
}

TEST_F(FileBrowserCommandsTest, LocalItemsDroppedOnAFolderAreMovedWithoutReplacing) {
  const std::string dir = MakeTree();
  testsupport::WriteFile(dir + "/dest/b.txt", "kept");
  FileBrowser& pane = Make(dir);
  pane.list().OpenContainer(Row("sub"));
  auto item = [](const std::string& path, bool folder) {
    toolbox::DragItem i;
    i.flavors[toolbox::kFlavorFileURL] = values::FileUrlFromPath(path, folder)->String();
    return i;
  };
  toolbox::Drag drag;
  drag.items = {item(dir + "/sub/inner.txt", false), item(dir + "/sub", true), item(dir + "/b.txt", false)};
  drag.from_this_program = true;
  EXPECT_TRUE(pane.list().AcceptsDrag(drag, Row("dest")));
  // A file row does not accept the drop.
  EXPECT_FALSE(pane.list().AcceptsDrag(drag, Row("a.txt"))) << "a file row is no place to drop";
  EXPECT_TRUE(pane.list().ReceiveDrag(drag, Row("dest")));
  EXPECT_EQ(testsupport::ReadFile(dir + "/dest/sub/inner.txt"), "inner") << "moved with its folder";
  EXPECT_EQ(testsupport::ReadFile(dir + "/dest/b.txt"), "kept") << "never replaced";
  EXPECT_EQ(testsupport::ReadFile(dir + "/b.txt"), "b") << "left where it was";
  // b.txt stays in the top folder because its move was refused. dest is closed, so the items moved
  // into it are not shown as rows.
  EXPECT_EQ(pane.ShownNames(), (std::vector<std::string>{"a.txt", "b.txt", "dest"}));
  // Rows dragged out carry their file URLs.
  pane.list().SetSelectedItems({Row("a.txt")});
  const toolbox::Drag out = pane.list().DragOfSelection();
  ASSERT_EQ(out.items.size(), 1u);
  // A dragged-out row carries a file URL built from its full path.
  EXPECT_EQ(out.items[0].Flavor(toolbox::kFlavorFileURL), "file://" + dir + "/a.txt");
}

// A folder of an online disk or WebDAV server, as a drag from the remote list carries it.
struct DavFolder : browser::DotMacNodeRow {
  bool isDirectory() const override { return true; }
  bool hasParent() const override { return true; }
  std::string name() const override { return "shared"; }
  std::string iDiskMemberName() const override { return ""; }
  std::string path() const override { return "/shared"; }
  std::optional<std::string> iconExtension() const override { return std::nullopt; }
  std::int64_t contentLength() const override { return 0; }
  std::optional<std::string> kind() const override { return std::nullopt; }
  std::string user() const override { return "u"; }
  std::optional<double> lastModified() const override { return std::nullopt; }
  bool wasOpen() const override { return false; }
  void Rename(const std::string&) override {}
};

TEST_F(FileBrowserCommandsTest, RemoteItemsDroppedOnTheListAreDownloadedIntoTheFolderThere) {
  // Both download calls are recorded as kind and target folder instead of being carried out, so
  // the test can check where each item would go.
  class Remote : public browser::NoRemoteRows {
   public:
    bool DownloadFTPNodeTo(const std::shared_ptr<browser::FTPNodeRow>&, const std::string& folder) override {
      into.push_back("ftp " + folder);
      return true;
    }
    std::uint32_t DownloadDotMacNodeTo(const std::shared_ptr<browser::DotMacNodeRow>&,
                                       const std::string& folder) override {
      into.push_back("dav " + folder);
      return 1;
    }
    std::vector<std::string> into;
  };
  auto owned = std::make_unique<Remote>();
  Remote* remote = owned.get();
  browser::RemoteRowsServiceSlot::Set(std::move(owned));
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  toolbox::DragItem ftp, dav;
  // Each remote item is marked by its flavor code with empty data, and the row it stands for
  // travels as the drag item's object.
  ftp.flavors[values::FourCC("FTPN")] = "";
  ftp.object = runtime::ObjectHandle::Of(
      std::static_pointer_cast<browser::FTPNodeRow>(std::make_shared<fakes::FakeFTPNode>()));
  dav.flavors[values::FourCC(".McN")] = "";
  dav.object = runtime::ObjectHandle::Of(
      std::static_pointer_cast<browser::DotMacNodeRow>(std::make_shared<DavFolder>()));
  toolbox::Drag drag;
  drag.items = {ftp, dav};
  drag.from_this_program = true;
  struct Case {
    const char* row;  // "" for the list's empty space
    std::string folder;
  } cases[] = {
      {"sub", dir + "/sub"},
      {"a.txt", dir},  // a file: its folder
      {"", dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    remote->into.clear();
    const ListItemID row = *c.row ? Row(c.row) : 0;
    EXPECT_TRUE(pane.list().AcceptsDrag(drag, row));
    EXPECT_TRUE(pane.list().ReceiveDrag(drag, row));
    // Both remote kinds are downloaded, in drag order, into the same folder.
    EXPECT_EQ(remote->into, (std::vector<std::string>{"ftp " + c.folder, "dav " + c.folder}));
  }
  // The recording service is taken out of its slot so later tests do not use it.
  browser::RemoteRowsServiceSlot::Set(nullptr);
}

TEST_F(FileBrowserCommandsTest, ThePaneAndItsMenusLookRight) {
  const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR");
  // The pictures are only made when a screenshot directory is set.
  if (!keep) GTEST_SKIP() << "pictures only when asked for";
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  pane.list().SetSize(560, 300);
  // The columns are sized after the list gets its full size, so the picture shows them at their
  // real widths.
  pane.list().AutoSizeColumns();
  pane.list().OpenContainer(Row("sub"));
  pane.list().SetSelectedItems({Row("b.txt")});
  toolbox::Application::Shared().ProcessPendingEvents();
  fs::create_directories(keep);
  EXPECT_TRUE(pane.list().GrabToPng(std::string(keep) + "/local_pane.png"));
  EXPECT_TRUE(
      toolbox::RenderMenu(pane.ContextMenu(false)).SavePng(std::string(keep) + "/local_pane_menu.png"));
  EXPECT_TRUE(
      toolbox::RenderMenu(pane.ContextMenu(true)).SavePng(std::string(keep) + "/local_pane_header_menu.png"));
}

}  // namespace
}  // namespace ui
