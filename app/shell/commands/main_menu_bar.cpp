/*
 * Builds the application's menu bar from a mode triple worked out from the shown view and the
 * interface, and rebuilds it only when that triple differs from the one kept in LastMode. Each
 * menu is made from a list of items by MakeMenu, with extra items appended for the advanced
 * interface or a remote view. The Window menu starts from the standard one with the application's
 * items inserted by offset, and its count of fixed items is kept for its populate handler. After a
 * build, populate handlers go on Edit, View and Window, and the bar is attached to, or rebuilt on,
 * the main window.
 */
#include "app/shell/commands/main_menu_bar.h"

#include "app/browser/hosts/host_list.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/shell/startup/startup.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/util/commands/command_codes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/menus/window_menu.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/values/text/localize.h"

namespace shell {
namespace {

using toolbox::FourCharCode;
using toolbox::Menu;
using toolbox::MenuItem;
using toolbox::MenuRef;
using values::Localized;

// Starts all zero, and MenuBarModeFor never returns that (queueKind is 1 or 2), so the first build
// always runs; ResetMainMenuBar puts it back to zero.
MenuBarMode& LastMode() {
  static MenuBarMode mode;
  return mode;
}

// The Window menu's fixed items: those before the list of open windows.
int& WindowMenuFixedItems() {
  // Set at each build before the populate handler is installed; the handler reads it each time the
  // menu opens, so it always matches the latest Window menu.
  static int count = 0;
  return count;
}

// The title goes through Localized; the key equivalent and modifiers default to empty and 0.
MenuItem Item(const char* text, FourCharCode command, const char* key = "", unsigned modifiers = 0) {
  return MenuItem{.text = Localized(text), .command = command, .key_equivalent = key, .modifiers = modifiers};
}

MenuItem Separator() {
  return MenuItem{.separator = true};
}

// Items are appended in the order given; callers append their optional items after these.
MenuRef MakeMenu(std::int16_t id, const char* title, std::initializer_list<MenuItem> items) {
  MenuRef menu = Menu::Create(id, Localized(title));
  for (const MenuItem& item : items) menu->AppendItem(item);
  return menu;
}

MenuRef ApplicationMenu() {
  return MakeMenu(kApplicationMenuID, "Truvane",
                  {Item("About Truvane", util::kCmdAbout), Separator(),
                   Item("Preferences...", util::kCmdPreferences, ","),
                   Item("Check for Updates...", util::kCmdCheckForUpdates), Separator(),
                   Item("Quit Truvane", toolbox::kCommandQuit, "Q")});
}

// The advanced interface adds six items (received folder through FTP bookmarks) before the closing
// separator and Close, so Close stays last in both interfaces.
MenuRef FileMenu(bool advanced) {
  MenuRef menu = MakeMenu(
      kFileMenuID, "File",
      {Item("New Download...", util::kCmdNew, "N"), Item("Add Files from URL...", util::kCmdAddFilesFromPage),
       Separator(), Item("New Folder", util::kCmdNewFolder, "N", toolbox::kModifierShift),
       Item("New Smart Folder...", util::kCmdNewSmartFolder), Separator(),
       Item("Open Download Folder", util::kCmdOpenDownloadFolder)});
  if (advanced) {
    for (const MenuItem& item : {Item("Open Received Files Folder", util::kCmdOpenReceivedFolder),
                                 Separator(), Item("Connect to Server...", util::kCmdConnectToServer, "K"),
                                 Item("Send File...", util::kCmdSendFile),
                                 Item("Upload to File Host...", util::kCmdUploadToFileHost),
                                 Item("Import FTP Bookmarks...", util::kCmdImportFTPBookmarks)})
      menu->AppendItem(item);
  }
  menu->AppendItem(Separator());
  menu->AppendItem(Item("Close", toolbox::kCommandClose, "W"));
  return menu;
}

// Undo and Redo must stay items 1 and 2: UpdateMainMenus sets their titles and enabling by those
// positions.
MenuRef EditMenu(bool advanced) {
  MenuRef menu = MakeMenu(
      kEditMenuID, "Edit",
      {Item("Undo", util::kCmdUndo, "Z"), Item("Redo", util::kCmdRedo, "Z", toolbox::kModifierShift),
       Separator(), Item("Cut", toolbox::kCommandCut, "X"), Item("Copy", toolbox::kCommandCopy, "C"),
       Item("Paste", toolbox::kCommandPaste, "V"), Item("Delete", toolbox::kCommandClear),
       Item("Select All", toolbox::kCommandSelectAll, "A"), Separator(),
       Item("Copy Download Addresses", util::kCmdCopyAddresses), Item("Edit...", util::kCmdEdit, "E")});
  if (advanced) menu->AppendItem(Item("Duplicate", util::kCmdDuplicate, "D"));
  return menu;
}

// The advanced interface adds a separator, Schedule and Bandwidth at the end.
MenuRef DownloadQueueMenu(bool advanced) {
  MenuRef menu = MakeMenu(kQueueMenuID, "Queue",
                          {Item("Start Queue", util::kCmdStartQueue),
                           Item("Stop Queue", util::kCmdStopQueue),
                           Separator(),
                           Item("Start", util::kCmdStartSelected),
                           Item("Stop", util::kCmdStopSelected, "."),
                           Item("Hold", util::kCmdHoldSelected),
                           Item("Queue", util::kCmdQueueSelected),
                           Separator(),
                           Item("Move Up", util::kCmdMoveUp),
                           Item("Move Down", util::kCmdMoveDown),
                           Item("Move Up 5", util::kCmdMoveUpFive),
                           Item("Move Down 5", util::kCmdMoveDownFive),
                           Separator(),
                           Item("Remove", util::kCmdRemove),
                           Item("Move to Trash", util::kCmdMoveShownFilesToTrash),
                           Separator(),
                           Item("Clear Finished Downloads...", util::kCmdClearFinished),
                           Item("Clear Stopped Downloads...", util::kCmdClearStopped),
                           Item("Clean Up Queue...", util::kCmdCleanUpQueue),
                           Item("Clear List...", util::kCmdClearList)});
  if (advanced) {
    menu->AppendItem(Separator());
    menu->AppendItem(Item("Schedule...", util::kCmdSchedule));
    menu->AppendItem(Item("Bandwidth...", util::kCmdShowBandwidth));
  }
  return menu;
}

// The interface does not change this menu; the unnamed parameter lets both queue menus be called
// the same way from the build.
MenuRef UploadQueueMenu(bool) {
  return MakeMenu(kQueueMenuID, "Queue",
                  {Item("Start Upload Queue", util::kCmdStartUploadQueue),
                   Item("Stop Upload Queue", util::kCmdStopUploadQueue), Separator(),
                   Item("Start", util::kCmdStartSelected), Item("Stop", util::kCmdStopSelected, "."),
                   Item("Hold", util::kCmdHoldSelected), Item("Queue", util::kCmdQueueSelected), Separator(),
                   Item("Move Up", util::kCmdMoveUp), Item("Move Down", util::kCmdMoveDown),
                   Item("Move Up 5", util::kCmdMoveUpFive), Item("Move Down 5", util::kCmdMoveDownFive),
                   Separator(), Item("Remove", util::kCmdRemove), Separator(),
                   Item("Clear Finished Uploads...", util::kCmdClearFinished),
                   Item("Clear Inactive Uploads...", util::kCmdClearStopped), Separator(),
                   Item("Send File...", util::kCmdSendFile)});
}

// The toggle's title names the interface the command switches to. A remote view adds the
// hidden-files and split-pane items, whose titles and commands UpdateViewMenu changes as the menu
// opens.
MenuRef ViewMenu(bool advanced, bool remote) {
  MenuRef menu = MakeMenu(
      kViewMenuID, "View",
      {Item("Mini Window", util::kCmdToggleMiniWindow, "M", toolbox::kModifierShift),
       Item("Inspector", util::kCmdShowInspector, "I"),
       Item("Transfer Information", util::kCmdShowTransferDetails, "L"), Separator(),
       Item("kHideLeftPane", util::kCmdToggleLeftPane), Item("kHideFilterBar", util::kCmdToggleFilterBar),
       Separator(), Item(advanced ? "Simple Interface" : "Advanced Interface", util::kCmdToggleSimpleMode)});
  if (remote) {
    menu->AppendItem(Separator());
    menu->AppendItem(Item("kHideInvisibles", util::kCmdToggleHiddenFiles));
    menu->AppendItem(Item("kViewInSplitPane", util::kCmdViewInSplitPane));
  }
  return menu;
}

// The platform's standard Window menu: minimise, zoom, cycle, bring all to front.
MenuRef StandardWindowMenu() {
  return MakeMenu(kWindowMenuID, "Window",
                  {Item("Minimize", util::kCmdMinimizeWindow), Item("Zoom", util::kCmdZoomWindow),
                   Separator(), Item("Cycle Through Windows", util::kCmdCycleWindows), Separator(),
                   Item("Bring All to Front", util::kCmdBringAllToFront)});
}

// The application's items go in around the zoom item, as the standard menu's own.
MenuRef WindowMenu(bool advanced) {
  // Every offset below counts from the zoom item's index z and depends on the items already
  // inserted, so reordering these inserts moves items elsewhere. The code takes the Truvane item
  // to be at z + 3 right after its insert, which is why its key equivalent is set before the
  // separator goes in at z + 2 and shifts it.
  MenuRef menu = StandardWindowMenu();
  const int z = menu->IndexOfCommand(util::kCmdZoomWindow);
  menu->InsertItem(z + 2, Item("Truvane", util::kCmdToggleMainWindow));
  // Moved in from a built string: GCC 12 takes the literal's copy here for an overlapping one
  // (-Wrestrict), a known false warning.
  if (MenuItem* main = menu->Item(z + 3)) main->key_equivalent = std::string("1");
  menu->InsertItem(z + 2, Separator());
  menu->InsertItem(z + 5, Item("View Log", util::kCmdShowLog));
  menu->InsertItem(z + 6, Item("Reveal Log File", util::kCmdRevealLogFile));
  if (advanced) {
    menu->InsertItem(z + 7, Item("View Server Activity", util::kCmdShowServerActivity));
    menu->InsertItem(z + 7, Separator());
  }
  // Looked up after all the inserts, so the separator lands just ahead of Bring All to Front in
  // both interfaces.
  const int front = menu->IndexOfCommand(util::kCmdBringAllToFront);
  menu->InsertItem(front - 1, Separator());
  return menu;
}

MenuRef HelpMenu() {
  return MakeMenu(
      kHelpMenuID, "Help",
      {Item("Truvane Home Page", util::kCmdOpenHomePage), Item("Truvane Forum", util::kCmdOpenForum),
       Item("Open Scripts Folder", util::kCmdOpenScriptsFolder)});
}

bool MainWindowInFront() {
  auto front = toolbox::Window::FrontWindow();
  return front && front.get() == ui::GetMainWindow();
}

// Any floating window in front counts, not only the mini window.
bool MainOrMiniWindowInFront() {
  auto front = toolbox::Window::FrontWindow();
  return front && (front.get() == ui::GetMainWindow() || front->kind() == toolbox::WindowKind::kFloating);
}

// Does nothing before the main window exists; a window that already has a bar rebuilds it,
// otherwise it is given the shared bar.
void ShowOnMainWindow() {
  toolbox::Window* main = ui::GetMainWindow();
  if (!main) return;
  if (main->HasMenuBar())
    main->RebuildMenuBar();
  else
    main->SetMenuBar(&toolbox::GetMenuBar());
}

}  // namespace

// A view is remote when its id lies in the peer-hosts to WebDAV-hosts range or in 1024 to 4096,
// both inclusive. For example, an id of 2000 that is not My Uploads, in the advanced interface,
// gives {queueKind 2, advanced 1, viewKind 1}.
MenuBarMode MenuBarModeFor(std::uint32_t viewID, bool simpleMode) {
  MenuBarMode mode;
  mode.queueKind = viewID == queue::kMyUploadsViewID ? 1 : 2;
  mode.advanced = simpleMode ? 0 : 1;
  const bool remote = (viewID >= queue::kPeerHostsViewID && viewID <= queue::kWebDAVHostsViewID) ||
                      (viewID >= 1024 && viewID <= 4096);
  mode.viewKind = remote ? 1 : 2;
  return mode;
}

bool BuildMainMenuBarFor(std::uint32_t viewID, bool simpleMode) {
  const MenuBarMode mode = MenuBarModeFor(viewID, simpleMode);
  // An unchanged mode skips the rebuild, but a main window created since the last build still has
  // to be given the bar.
  if (mode == LastMode()) {
    // Built before the main window existed (its creation sets the interface): it gets
    // the bar now.
    if (toolbox::Window* main = ui::GetMainWindow(); main && !main->HasMenuBar()) ShowOnMainWindow();
    return false;
  }
  const bool advanced = mode.advanced == 1;

  toolbox::MenuBar& bar = toolbox::GetMenuBar();
  // The bar is emptied and refilled in menu order; the Window menu is added last, placed by the
  // Help menu's id.
  bar.Clear();
  bar.Append(ApplicationMenu());
  bar.Append(FileMenu(advanced));
  bar.Append(EditMenu(advanced));
  bar.Append(mode.queueKind == 1 ? UploadQueueMenu(advanced) : DownloadQueueMenu(advanced));
  bar.Append(ViewMenu(advanced, mode.viewKind == 1));
  bar.Append(HelpMenu());
  LastMode() = mode;

  MenuRef window = WindowMenu(advanced);
  // Counted after all the application's items are inserted, so the refreshed window list starts
  // after them.
  WindowMenuFixedItems() = window->CountItems();
  window->SetPopulateHandler([](Menu& menu) {
    toolbox::RefreshWindowMenu(menu, WindowMenuFixedItems());
    // The main window's own item stands in the list's place for it: marked while in front.
    toolbox::Window* main = ui::GetMainWindow();
    const auto front = toolbox::Window::FrontWindow();
    // The mark is set or cleared on each open, so it follows whichever window is in front now.
    menu.SetItemMark(menu.IndexOfCommand(util::kCmdToggleMainWindow),
                     main && front.get() == main ? toolbox::kCheckMark : 0);
  });
  bar.Insert(window, kHelpMenuID);

  // The application menu holds the preferences item once.
  if (MenuRef app = bar.Find(kApplicationMenuID)) {
    // A first index of 0 means no preferences item, and the loop then runs not at all. It walks
    // down from the last item, so each deletion leaves the items still to be checked where they
    // were, and it stops above the first preferences item, which is kept.
    const int first = app->IndexOfCommand(util::kCmdPreferences);
    for (int i = app->CountItems(); i > first && first > 0; --i)
      if (app->Item(i)->command == util::kCmdPreferences) app->DeleteItem(i);
  }
  // Both handlers run as the menus open, which keeps undo titles and the view items current
  // without a rebuild.
  if (MenuRef edit = bar.Find(kEditMenuID)) edit->SetPopulateHandler(UpdateMainMenus);
  if (MenuRef view = bar.Find(kViewMenuID)) {
    ui::RetitleLayoutItems(*view);
    view->SetPopulateHandler(UpdateViewMenu);
  }
  ShowOnMainWindow();
  return true;
}

// Before the main window exists, the view comes from gCurrentViewID and the interface from the
// stored settings (simple when advancedMode is off).
bool BuildMainMenuBar() {
  const std::uint32_t view = ui::GetMainWindow() ? ui::GetMainWindowCurrentView() : gCurrentViewID;
  const bool simple = ui::GetMainWindow() ? ui::IsSimpleMode() : !util::CurrentSettings()->advancedMode;
  return BuildMainMenuBarFor(view, simple);
}

MenuBarMode CurrentMenuBarMode() {
  return LastMode();
}

// The zero mode differs from any built one, so the next BuildMainMenuBar always rebuilds.
void ResetMainMenuBar() {
  LastMode() = {};
  toolbox::GetMenuBar().Clear();
}

// The layout items are retitled on every open; the rest applies only while the main window is in
// front. IndexOfCommand gives 0 for a missing command, which the checks below treat as absent.
void UpdateViewMenu(Menu& menu) {
  ui::RetitleLayoutItems(menu);
  if (!MainWindowInFront()) return;
  if (const int i = menu.IndexOfCommand(util::kCmdToggleHiddenFiles))
    menu.SetItemText(
        i, Localized(util::CurrentSettings()->hideHiddenFiles ? "kShowInvisibles" : "kHideInvisibles"));
  // The item swaps between two commands: after one open in split-pane mode it carries
  // kCmdViewAsList, so that command is looked up when the split-pane one is not found.
  int pane = menu.IndexOfCommand(util::kCmdViewInSplitPane);
  if (pane == 0) pane = menu.IndexOfCommand(util::kCmdViewAsList);
  if (pane == 0) return;
  const browser::HostRef host = browser::HostForViewID(ui::GetMainWindowCurrentView());
  const bool split = host && host->usingSplitPanes();
  menu.SetItemCommand(pane, split ? util::kCmdViewAsList : util::kCmdViewInSplitPane);
  menu.SetItemText(pane, Localized(split ? "kViewAsList" : "kViewInSplitPane"));
}

void UpdateMainMenus(Menu& menu) {
  // Works by position, so an Edit menu with fewer than two items is left untouched.
  if (!MainOrMiniWindowInFront()) return;
  auto& undo = queue::TruvaneUndo::Shared();
  if (menu.CountItems() < 2) return;
  menu.SetItemText(1, undo.UndoMenuItemTitle());
  menu.SetItemEnabled(1, undo.CanUndo());
  menu.SetItemText(2, undo.RedoMenuItemTitle());
  menu.SetItemEnabled(2, undo.CanRedo());
}

}  // namespace shell
