// The menu bar as data: which menus and commands a build holds for the queue shown, the
// interface and a remote view; when it is rebuilt; the Window menu's order; and a picture
// of the bar on a window.
#include "app/shell/commands/main_menu_bar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/services/menu_bar_hooks.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "tests/support/window_seams.h"

namespace shell {
namespace {

using values::FourCC;

std::vector<std::int16_t> MenuIds() {
  std::vector<std::int16_t> ids;
  for (const auto& m : toolbox::GetMenuBar().menus()) ids.push_back(m->id());
  return ids;
}

// True only when the menu is on the bar and holds the command: a missing menu also gives false,
// and an index of 0 from IndexOfCommand means no such item, since items count from 1.
bool Has(std::int16_t menu, const char (&command)[5]) {
  auto m = toolbox::GetMenuBar().Find(menu);
  return m && m->IndexOfCommand(FourCC(command)) != 0;
}

// Each test starts and ends with an empty bar, so a first BuildMainMenuBarFor always counts as a
// rebuild and no mode leaks from one test into the next.
class MainMenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMainMenuBar(); }
  void TearDown() override { ResetMainMenuBar(); }
};

// In every case the middle number follows the interface: 0 for Simple, 1 for Advanced. The first
// is 1 only for My Uploads, and the last is 1 for FTP hosts, Received Files, 1025 and 4096.
TEST_F(MainMenuBarTest, TheModeFollowsTheViewAndTheInterface) {
  const struct {
    std::uint32_t view;
    bool simple;
    MenuBarMode mode;
  } cases[] = {
      {queue::kMyDownloadsViewID, false, {2, 1, 2}},
      {queue::kMyUploadsViewID, false, {1, 1, 2}},
      {queue::kMyUploadsViewID, true, {1, 0, 2}},
      {queue::kFTPHostsViewID, false, {2, 1, 1}},
      {1025, false, {2, 1, 1}},
      {4096, true, {2, 0, 1}},
      {4097, false, {2, 1, 2}},
      {queue::kReceivedFilesViewID, false, {2, 1, 1}},
      {0x100000, false, {2, 1, 2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MenuBarModeFor(c.view, c.simple), c.mode) << c.view << " " << c.simple;
}

TEST_F(MainMenuBarTest, MenusAndCommandsByQueueInterfaceAndView) {
  const struct {
    std::uint32_t view;
    bool simple;
    bool uploadQueue, advancedItems, remoteItems;
  } cases[] = {
      {queue::kMyDownloadsViewID, false, false, true, false},
      {queue::kMyDownloadsViewID, true, false, false, false},
      {queue::kMyUploadsViewID, false, true, true, false},
      {1030, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view << " simple " << c.simple);
    // BuildMainMenuBarFor returns false when the mode is unchanged, so the bar is reset first and
    // the ASSERT_TRUE holds whichever case came before.
    ResetMainMenuBar();
    ASSERT_TRUE(BuildMainMenuBarFor(c.view, c.simple));
    EXPECT_EQ(MenuIds(), (std::vector<std::int16_t>{kApplicationMenuID, kFileMenuID, kEditMenuID,
                                                    kQueueMenuID, kViewMenuID, kWindowMenuID, kHelpMenuID}));
    // Each entry is exactly four characters, "New " with its trailing space, as they are copied
    // into a four-character code below.
    for (const char* always : {"quit", "pref", "New ", "undo", "redo", "copy", "sall", "StaD", "StoD", "View",
                               "RFLo", "NQWi", "ODFo", "TadM"}) {
      // FourCC takes a char array of five, which a const char* cannot bind to, so the code is
      // copied with its terminator.
      char code[5] = {always[0], always[1], always[2], always[3], 0};
      EXPECT_TRUE(toolbox::GetMenuBar().FindCommand(FourCC(code)).first) << always;
    }
    // Exactly one of the two start commands is present, chosen by whether the view is the upload
    // queue.
    EXPECT_EQ(Has(kQueueMenuID, "StaU"), c.uploadQueue);
    EXPECT_EQ(Has(kQueueMenuID, "Star"), !c.uploadQueue);
    EXPECT_EQ(Has(kWindowMenuID, "VSAc"), c.advancedItems)
        << "server activity only in the advanced interface";
    EXPECT_EQ(Has(kFileMenuID, "Conn"), c.advancedItems);
    EXPECT_EQ(Has(kFileMenuID, "OUFo"), c.advancedItems);
    // Only the view numbered 1030 brings the remote view's items in these cases.
    EXPECT_EQ(Has(kViewMenuID, "TSin"), c.remoteItems);
    EXPECT_EQ(Has(kViewMenuID, "VSpl"), c.remoteItems);
    // Every item names a command, separators and submenus aside.
    for (const auto& menu : toolbox::GetMenuBar().menus())
      for (const auto& item : menu->items())
        EXPECT_TRUE(item.separator || item.command != 0) << menu->title() << ": " << item.text;
  }
}

// The steps run in order on one bar, each compared with the mode it leaves. With the mode table
// above, 0x100000 maps to {2, 1, 2}, the same as My Downloads, so it builds nothing. Switching
// History to Simple rebuilds, and asking for the same again does not.
TEST_F(MainMenuBarTest, RebuiltOnlyWhenTheModeChanges) {
  // Uploads and back: two builds; folder to folder, or to a smart folder: none.
  const struct {
    std::uint32_t view;
    bool simple;
    bool rebuilt;
  } steps[] = {{queue::kMyDownloadsViewID, false, true},
               {queue::kMyUploadsViewID, false, true},
               {queue::kMyDownloadsViewID, false, true},
               {0x100000, false, false},
               {0x400001, false, false},
               {queue::kHistoryViewID, false, false},
               {queue::kHistoryViewID, true, true},
               {queue::kHistoryViewID, true, false}};
  for (const auto& s : steps) EXPECT_EQ(BuildMainMenuBarFor(s.view, s.simple), s.rebuilt) << s.view;
}

// The application's items sit after the standard mini, zoom and rotw. VSAc appears only in the
// Advanced interface.
TEST_F(MainMenuBarTest, TheWindowMenuPutsTheApplicationItemsAroundTheStandardOnes) {
  const struct {
    bool simple;
    std::vector<std::string> commands;  // "-" a separator
  } cases[] = {
      {false, {"mini", "zoom", "-", "rotw", "-", "NQWi", "-", "View", "RFLo", "-", "VSAc", "-", "bfrt"}},
      {true, {"mini", "zoom", "-", "rotw", "-", "NQWi", "-", "View", "RFLo", "-", "bfrt"}},
  };
  for (const auto& c : cases) {
    ResetMainMenuBar();
    BuildMainMenuBarFor(queue::kMyDownloadsViewID, c.simple);
    auto window = toolbox::GetMenuBar().Find(kWindowMenuID);
    ASSERT_TRUE(window);
    std::vector<std::string> got;
    // Separators become "-" and other items their four-character code, so the whole menu compares
    // with one list.
    for (const auto& item : window->items())
      got.push_back(item.separator ? "-" : values::FourCCString(item.command));
    EXPECT_EQ(got, c.commands);
    // The main window's item, NQWi, carries "1" as its key equivalent in both interfaces.
    const int main = window->IndexOfCommand(FourCC("NQWi"));
    EXPECT_EQ(window->Item(main)->key_equivalent, "1");
  }
}

// An item that asks for something before it acts (a file, a server, a name) says so with
// "..."; one that acts at once has none.
TEST_F(MainMenuBarTest, ItemsThatAskBeforeActingEndInAnEllipsis) {
  BuildMainMenuBarFor(queue::kMyDownloadsViewID, false);
  const struct {
    values::FourCharCode command;
    const char* text;
  } cases[] = {{FourCC("ImpF"), "Import FTP Bookmarks..."},
               {FourCC("Conn"), "Connect to Server..."},
               {FourCC("New "), "New Download..."},
               {FourCC("ODFo"), "Open Download Folder"}};
  for (const auto& c : cases) {
    // FindCommand gives the menu and the item's index, and a null menu when no menu holds the
    // command.
    const auto [menu, index] = toolbox::GetMenuBar().FindCommand(c.command);
    ASSERT_TRUE(menu) << values::FourCCString(c.command);
    EXPECT_EQ(menu->Item(index)->text, c.text);
  }
}

TEST_F(MainMenuBarTest, EditMenuTitlesFollowTheUndoStackOnlyWithTheMainWindowInFront) {
  BuildMainMenuBarFor(queue::kMyDownloadsViewID, false);
  auto edit = toolbox::GetMenuBar().Find(kEditMenuID);
  ASSERT_TRUE(edit);
  // The text is set to a marker so that any rewrite by the populate step would show. Its surviving
  // unchanged proves the step left the menu alone with no main window.
  edit->SetItemText(1, "stale");
  // No main window in front: the populate step leaves the menu alone.
  toolbox::UpdateMenuCommandStatus(*edit);
  EXPECT_EQ(edit->Item(1)->text, "stale");
}

// The show/hide items of the View menu say what choosing them does, whatever the bar
// was built after: a pane or bar hidden before the switch between the Simple and the
// Advanced interface (which builds the bar anew) reads "Show ...".
TEST_F(MainMenuBarTest, ShowHideItemsFollowTheWindowAcrossInterfaceSwitches) {
  // The last argument 0 keeps a platform already set in the environment; otherwise offscreen lets
  // the window exist without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  util::RegisterEnglishTexts();
  queue::ClearFolderTable();
  queue::AddMissingBuiltInFolders();
  toolbox::Application::Shared();
  testsupport::InstallWindowServices();
  testsupport::InstallMainList();
  // As start-up has it: the interface switch builds the bar anew.
  ui::MenuBarHooksSlot::Get().buildMainMenuBar = [] { BuildMainMenuBar(); };
  ui::CreateMainWindow({});
  ASSERT_NE(ui::GetMainWindow(), nullptr);
  BuildMainMenuBar();
  // Populate runs before each read so the item text reflects the window at that moment. A missing
  // menu or item comes back as a marker string that fails the comparison, not a crash.
  const auto title = [](const char(&command)[5]) {
    auto view = toolbox::GetMenuBar().Find(kViewMenuID);
    if (!view) return std::string("no View menu");
    view->Populate();
    const int i = view->IndexOfCommand(FourCC(command));
    return i ? view->Item(i)->text : std::string("no item");
  };
  struct Step {
    const char* done;
    std::function<void()> act;
    const char* sources;
    const char* filterBar;
  };
  // The acts add up: each step starts from the state the previous ones left. So "simple interface"
  // still has the sources hidden, and "both shown" toggles both back.
  const Step steps[] = {
      {"shown", [] {}, "Hide Sources", "Hide Filter Bar"},
      {"sources hidden", ui::ToggleLeftPane, "Show Sources", "Hide Filter Bar"},
      {"simple interface", [] { ui::SetSimpleMode(true); }, "Show Sources", "Hide Filter Bar"},
      {"filter bar hidden", ui::ToggleFilterBar, "Show Sources", "Show Filter Bar"},
      {"advanced interface", [] { ui::SetSimpleMode(false); }, "Show Sources", "Show Filter Bar"},
      {"both shown",
       [] {
         ui::ToggleLeftPane();
         ui::ToggleFilterBar();
       },
       "Hide Sources", "Hide Filter Bar"},
      {"simple again", [] { ui::SetSimpleMode(true); }, "Hide Sources", "Hide Filter Bar"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.done);
    step.act();
    EXPECT_EQ(title("TQlp"), step.sources);
    EXPECT_EQ(title("TgSb"), step.filterBar);
  }
  // The state this test set is undone before the shared parts are removed: Advanced mode again,
  // the hook cleared, the window disposed, then the list, services and folders.
  ui::SetSimpleMode(false);
  ui::MenuBarHooksSlot::Reset();
  ui::DisposeMainWindow();
  testsupport::RemoveMainList();
  testsupport::RemoveWindowServices();
  queue::ClearFolderTable();
}

TEST_F(MainMenuBarTest, BarPicture) {
  BuildMainMenuBarFor(queue::kMyDownloadsViewID, false);
  auto window = toolbox::Window::Create({.title = "Menus", .content = {0, 0, 640, 40}});
  window->SetMenuBar(&toolbox::GetMenuBar());
  window->Show();
  const toolbox::Image image = window->Grab();
  // The grab is taller than the 40-pixel content only if the bar is drawn above it.
  EXPECT_GT(image.height(), 40) << "the bar sits above the content";
  // The picture is written only when a screenshot folder is named in the environment.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    window->GrabToPng(std::string(keep) + "/menu_bar.png");
  window->Release();
}

}  // namespace
}  // namespace shell
