/*
 * Builds the main window once from a fixed first layout (the nib), then fits it to a
 * MainWindowStartState read from the settings, and later saves that state back. CreateMainWindow
 * runs the steps in order: it creates the window, sizes the source pane, embeds the main list,
 * puts the source list in the placeholder's place, fills and selects it, and restores the bars,
 * the simple mode and the frame. Every step finds its controls through the window held in the
 * single Module returned by State(), so the window must be stored there before any lookup. Badge
 * counts reach the source list's rows through default-center notifications that
 * MainWindowNotificationHandler turns into SetBadge calls. DisposeMainWindow undoes the creation
 * and resets the shared state, after which CreateMainWindow can build the window again.
 */
#include "app/ui/main_window/main_window.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/list_filter.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/main_window/window_commands.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "app/ui/toolbar/search_field.h"
#include "app/ui/tray/dock_tile.h"
#include "app/ui/views/resource_images.h"
#include "app/ui/views/small_views.h"
#include "app/ui/views/split_views.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/util/commands/command_codes.h"
#include "app/util/desktop/icon_types.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/notifications/distributed_notification_center.h"
#include "platform/runtime/notifications/notification_center.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/windows/principal_window.h"
#include "platform/values/text/localize.h"

namespace ui {

using toolbox::ControlSpec;
using toolbox::Rect;
using values::FourCC;

namespace {

// The window as first laid out ("MainC"): the frames creation starts from.
constexpr double kNibWidth = 860;
constexpr double kNibHeight = 560;
// Width of the source pane in the nib; ApplyPaneWidth and ReplaceSourcePlaceholder shift and widen
// the controls from this layout by the difference to the saved width.
constexpr double kNibPaneWidth = 190;
// Height of the bottom bar: the nib's content above it ends at 560 - 23 = 537.
constexpr double kBottomBar = 23;
constexpr double kFilterBarHeight = 25;
constexpr double kButtonWidth = 26;
// Floor for a saved pane width: a saved 100 is laid out as 140.
constexpr double kMinimumPaneWidth = 140;

// Extends the shared MainWindowModule with what only this file owns; DisposeMainWindow releases
// these members and then resets the base part to its defaults.
struct Module : MainWindowModule {
  // Wraps the CustomList made in the placeholder's place; DisposeMainWindow resets it before the
  // window that holds that list is released.
  std::unique_ptr<SourceList> sourceList;
  // Default-center subscriptions made by ObserveBadgesAndDrags; clearing the vector ends them.
  std::vector<runtime::Subscription> observers;
  runtime::HandlerRef closeHandler;
  runtime::HandlerRef sheetHandler;
  // Set only by ObservePluginBrowserConfig; it can stay null, and then no plugin observer is made.
  std::shared_ptr<runtime::DistributedNotificationCenter> distributed;
  runtime::Subscription pluginObserver;
};

// Function-local static: one module per process, created on first use, so every function here and
// MainWindowState() see the same state.
Module& State() {
  static Module module;
  return module;
}

// Every control in the window is keyed by the application signature plus a mainwindow id; lookups
// must build the key the same way to find it.
toolbox::ControlID ID(std::int32_t id) {
  return {toolbox::kApplicationSignature, id};
}

// Adds a control backed by a view object at the given frame and bindings, and returns the new
// control.
toolbox::Control* AddView(toolbox::Window& w, std::int32_t id, Rect frame, unsigned bindings,
                          std::shared_ptr<toolbox::View> view) {
  ControlSpec desc;
  desc.id = ID(id);
  desc.bounds = frame;
  desc.bindings = bindings;
  return w.AddView(desc, std::move(view));
}

using toolbox::kBindBottom;
using toolbox::kBindLeft;
using toolbox::kBindRight;
using toolbox::kBindTop;

// The nib: every control at its first frame, the source list's place held by a placeholder.
void BuildNib(toolbox::Window& w) {
  // With the nib's numbers: bottom = 560 - 23 = 537, so the placeholder is 190 by 537 at the
  // origin.
  const double W = kNibWidth, H = kNibHeight, P = kNibPaneWidth, bottom = H - kBottomBar;
  ControlSpec placeholder;
  placeholder.kind = toolbox::ControlKind::kUserPane;
  placeholder.id = ID(mainwindow::kSourcePlaceholder);
  placeholder.bounds = {0, 0, P, bottom};
  placeholder.bindings = kBindLeft | kBindTop | kBindBottom;
  w.AddControl(placeholder);

  auto filterBar = std::make_shared<FilterBar>();
  AddView(w, mainwindow::kFilterBar, {P, 0, W - P, kFilterBarHeight}, kBindLeft | kBindTop | kBindRight,
          filterBar);

  ControlSpec listArea;
  listArea.kind = toolbox::ControlKind::kUserPane;
  listArea.id = ID(mainwindow::kListArea);
  // The list area fills the space under the 25-high filter bar: from y 25, with height 537 - 25 =
  // 512 and width 860 - 190 = 670.
  listArea.bounds = {P, kFilterBarHeight, W - P, bottom - kFilterBarHeight};
  listArea.bindings = kBindLeft | kBindTop | kBindRight | kBindBottom;
  w.AddControl(listArea);

  const unsigned bottomLeft = kBindLeft | kBindBottom;
  // The buttons overlap by a pixel so that their borders make one line.
  AddView(w, mainwindow::kActionButton, {0, bottom, kButtonWidth, kBottomBar}, bottomLeft,
          std::make_shared<SmallButton>());
  // Each button starts one pixel before the previous one ends: x = 0, 25 and 50, each 26 wide.
  AddView(w, mainwindow::kBandwidthButton, {kButtonWidth - 1, bottom, kButtonWidth, kBottomBar}, bottomLeft,
          std::make_shared<SmallButton>());
  AddView(w, mainwindow::kUploadsButton, {2 * (kButtonWidth - 1), bottom, kButtonWidth, kBottomBar},
          bottomLeft, std::make_shared<SmallButton>());
  // The grip starts where the third button ends (3 * 25 = 75) and runs to the pane's edge: 190 -
  // 75 = 115 wide.
  const double gripX = 3 * (kButtonWidth - 1);
  AddView(w, mainwindow::kPaneGrip, {gripX, bottom, P - gripX, kBottomBar}, bottomLeft,
          std::make_shared<PaneGrip>());
  // Starts one pixel inside the pane (x 189) so its border meets the grip's.
  AddView(w, mainwindow::kBottomArea, {P - 1, bottom, W - P + 1, kBottomBar},
          kBindLeft | kBindRight | kBindBottom, std::make_shared<BevelledText>());
  ControlSpec status;
  status.kind = toolbox::ControlKind::kStaticText;
  status.id = ID(mainwindow::kStatusText);
  // The status text is inset within the bottom area: x 198, y 541, 646 wide and 16 high.
  status.bounds = {P + 8, bottom + 4, W - P - 24, kBottomBar - 7};
  status.font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem);
  status.bindings = kBindLeft | kBindRight | kBindBottom;
  w.AddControl(status);
}

// Builds the action button's menu: new folder, new smart folder and the two layout toggles. The
// toggle items are retitled once now and again each time the menu is populated, so their titles
// follow the pane and bar state when the menu opens.
toolbox::MenuRef MakeActionMenu() {
  auto menu = toolbox::Menu::Create(0, "actionMenu");
  menu->AppendItem(values::Localized("New Folder"), util::kCmdNewFolder);
  menu->AppendItem(values::Localized("New Smart Folder..."), util::kCmdNewSmartFolder);
  menu->AppendSeparator();
  menu->AppendItem(values::Localized("kHideLeftPane"), util::kCmdToggleLeftPane);
  menu->AppendItem(values::Localized("kHideFilterBar"), util::kCmdToggleFilterBar);
  RetitleLayoutItems(*menu);
  menu->SetPopulateHandler([](toolbox::Menu& m) { RetitleLayoutItems(m); });
  return menu;
}

// Returns the control's view only when it has the requested dynamic type; a missing control or a
// view of another type gives null.
template <class T>
T* ViewOf(std::int32_t id) {
  return dynamic_cast<T*>(FindMainControl(id) ? FindMainControl(id)->GetView() : nullptr);
}

// Does nothing without a folder list or a row with that identifier; otherwise it invalidates the
// row so the new count is drawn.
void SetBadge(std::uint32_t row, std::int32_t count) {
  CustomList* list = GetMainFolderList();
  if (!list) return;
  if (const RowRef r = list->GetRowByIdentifier(row)) {
    r->badgeValue = count;
    list->InvalidateRow(r.get());
  }
}

// The filter bar's buttons, in their order, and the scopes their commands choose.
struct ScopeButton {
  const char* label;
  values::FourCharCode command;
  FilterScope scope;
};
// The array index is the filter bar's button index: LabelFilterBar labels the buttons in this
// order, and RestoreBarsAndMode selects buttons by these numbers.
constexpr ScopeButton kScopeButtons[] = {
    {"kSearchBarAllLabel", util::kCmdFilterScopeAll, kFilterScopeAll},
    {"kSearchBarInProgressLabel", util::kCmdFilterScopeInProgress, kFilterScopeInProgress},
    {"kSearchBarQueuedLabel", util::kCmdFilterScopeQueued, kFilterScopeQueued},
    {"kSearchBarPausedLabel", util::kCmdFilterScopePaused, kFilterScopePaused},
    {"kSearchBarCompletedLabel", util::kCmdFilterScopeCompleted, kFilterScopeCompleted},
    {"kSearchBarIncompleteLabel", util::kCmdFilterScopeIncomplete, kFilterScopeIncomplete},
};

}  // namespace

// Gives other files the shared base part of the single module.
MainWindowModule& MainWindowState() {
  return State();
}

// Null both before creation and after the window is released, so callers need not test those cases
// themselves.
toolbox::Window* GetMainWindow() {
  auto& w = State().window;
  return w && !w->IsReleased() ? w.get() : nullptr;
}

toolbox::Control* FindMainControl(std::int32_t id) {
  toolbox::Window* w = GetMainWindow();
  return w ? w->FindControl(ID(id)) : nullptr;
}

CustomList* GetMainFolderList() {
  return AsCustomList(FindMainControl(mainwindow::kSourceList));
}

SourceList* GetSourceList() {
  return State().sourceList.get();
}

bool IsLeftPaneShown() {
  return State().leftPaneShown;
}
bool IsFilterBarShown() {
  return State().filterBarShown;
}
FilterScope GetFilterScope() {
  return State().filterScope;
}
bool IsSimpleMode() {
  return State().simpleMode;
}
// The queue's currently shown view wins; a zero id falls back to the view this window last
// recorded.
queue::ViewID GetMainWindowCurrentView() {
  const queue::ViewID shown = queue::GetCurrentViewID();
  return shown ? shown : State().currentView;
}

// Takes one snapshot of the window-related settings for CreateMainWindow. The simple mode is the
// inverse of the advanced-mode setting. The section states stay optional so that FillSourceList
// can open a section that was never saved; the hide and mini flags default to false.
MainWindowStartState ReadMainWindowStartState(queue::ViewID currentView) {
  MainWindowStartState s;
  const auto settings = util::CurrentSettings();
  s.xpos = settings->mainWindow.xpos;
  s.ypos = settings->mainWindow.ypos;
  s.xsize = settings->mainWindow.xsize;
  s.ysize = settings->mainWindow.ysize;
  s.windowAlpha = settings->mainWindow.windowAlpha;
  s.splitterXpos = settings->splitterXpos;
  s.fontSize = settings->fontSize;
  s.hideOnStartup = settings->hideOnStartup;
  s.simpleMode = !settings->advancedMode;
  s.showUploads = settings->showUploads;
  s.showReceivedFiles = settings->showReceivedFiles;
  s.showServers = settings->showServers;
  s.showHistory = settings->showHistory;
  // Order fixes the wasOpen index: 0 Library, 1 Search For, 2 Remote Servers, 3 My Folders, which
  // is the order FillSourceList reads them in.
  const util::SettingKey<bool> keys[] = {util::kWasOpenLibraryKey, util::kWasOpenSearchForKey,
                                         util::kWasOpenRemoteKey, util::kWasOpenMyFoldersKey};
  for (std::size_t i = 0; i < 4; ++i) s.wasOpen[i] = util::ReadStoredSetting(keys[i]);
  s.hideLeftPane = util::ReadStoredSetting(util::kHideLeftPaneKey).value_or(false);
  s.hideSearchBar = util::ReadStoredSetting(util::kHideSearchBarKey).value_or(false);
  s.previousQueueState = util::ReadStoredSetting(util::kPreviousQueueStateKey);
  s.defaultToMini = util::ReadStoredSetting(util::kDefaultToMiniKey).value_or(false);
  s.currentView = currentView;
  return s;
}

namespace {

// Creates an 860 by 560 content window at 80,80 and builds the nib in it.
toolbox::Window& CreateWindowAsFirstLaidOut(Module& m) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDocument;
  desc.title = "Truvane";
  desc.content = {80, 80, kNibWidth, kNibHeight};
  desc.resizable = true;
  // The Window menu names it once, by its own item with its key, not again in the list.
  desc.in_window_menu = false;
  // Stored in the module before any control is looked up: GetMainWindow and FindMainControl read
  // the window from here.
  m.window = toolbox::Window::Create(desc);
  toolbox::Window& w = *m.window;
  // What a question that belongs to no window stands over when no window is in front.
  toolbox::SetPrincipalWindow(&w);
  w.SetMinimumSize({480, 300});
  BuildNib(w);
  return w;
}

// Each button is decorated only if its control holds a SmallButton; only the action button gets a
// menu.
void DecorateBottomButtons() {
  if (auto* b = ViewOf<SmallButton>(mainwindow::kBandwidthButton)) {
    b->SetIcon(GetIcon(kAppCreator, util::kIconBandwidth));
    b->SetHideMenuArrow(true);
  }
  if (auto* b = ViewOf<SmallButton>(mainwindow::kActionButton)) {
    b->SetIcon(GetIcon(kAppCreator, util::kIconAction));
    b->SetMenu(MakeActionMenu());
  }
  if (auto* b = ViewOf<SmallButton>(mainwindow::kUploadsButton))
    b->SetIcon(GetIcon(kAppCreator, util::kIconMyUploads));
}

// Closing hides the window; sheets cover it with the shader. Its commands (the filter bar's
// scopes, the pane, the bar...) go through the command table: InstallMainWindowCommands.
void InstallWindowHandlers(Module& m, toolbox::Window& w) {
  // Closing only hides the window, so its controls and state survive until DisposeMainWindow;
  // kNoErr marks the event as handled.
  m.closeHandler = w.InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
                                    [](runtime::HandlerCall&, runtime::Event&) {
                                      if (auto* win = GetMainWindow()) win->Hide();
                                      return runtime::kNoErr;
                                    });
  // The frame's maximize button (or a double-click on the title bar) maximizes, as every
  // window on this desktop does; the mini window is View > Mini Window and its key.
  m.sheetHandler = w.InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowSheetOpening},
                                     {toolbox::kEventClassWindow, toolbox::kEventWindowSheetClosing}},
                                    [](runtime::HandlerCall&, runtime::Event& e) {
                                      // Returning not-handled lets the default sheet handling go
                                      // on after the shader is updated.
                                      MainWindowSheetHandler(e.kind());
                                      return runtime::kEventNotHandledErr;
                                    });
}

// Result of ApplyPaneWidth, which ReplaceSourcePlaceholder uses to widen the source list by the
// same amount.
struct PaneWidth {
  double width = 0;
  double delta = 0;  // how far what lies right of the pane moved
};

// The saved width, at least the minimum; what lies right of the pane moves by the difference.
PaneWidth ApplyPaneWidth(double saved) {
  // Example: a saved 250 gives width 250; the grip's nib right edge is 190, so delta = 60, the
  // grip grows to 250 - 75 = 175 wide, and the bottom area, list area, filter bar and status text
  // move 60 right and shrink by 60. A saved 100 gives width 140 and delta -50, so they widen
  // instead. Without a grip, nothing moves and delta stays 0.
  PaneWidth pane{std::max(saved, kMinimumPaneWidth), 0};
  toolbox::Control* grip = FindMainControl(mainwindow::kPaneGrip);
  if (!grip) return pane;
  grip->SetVisible(true);
  const Rect g = grip->Bounds();
  pane.delta = pane.width - g.Right();
  grip->SetBounds({g.x, g.y, pane.width - g.x, g.height});
  for (std::int32_t id :
       {mainwindow::kBottomArea, mainwindow::kListArea, mainwindow::kFilterBar, mainwindow::kStatusText}) {
    if (toolbox::Control* c = FindMainControl(id)) {
      const Rect r = c->Bounds();
      c->SetBounds({r.x + pane.delta, r.y, r.width - pane.delta, r.height});
    }
  }
  return pane;
}

// The main list in the list area; the views it shows choose the bars above it.
void EmbedMainList() {
  // Without a main list nothing is embedded and no updater is set.
  MainList* list = GetMainList();
  if (!list) return;
  if (toolbox::Control* area = FindMainControl(mainwindow::kListArea)) {
    toolbox::ListView& view = list->list();
    view.Embed(*area);
    view.SetTextFont(MainListTextFont());
    // The first view's columns were sized before the list took the window's font and
    // style: a title measured then may no longer fit ("Est. Time" lost its last letters).
    for (std::uint32_t property : view.Columns()) {
      const auto desc = view.ColumnDesc(property);
      const auto width = view.ColumnWidth(property);
      const auto title = view.ColumnTitleWidth(property);
      // Only columns with a title and a nonzero width that is narrower than the title are widened
      // to the title's width; a zero-width column stays as it is.
      if (desc && !desc->title.empty() && width && title && *width != 0 && *width < *title)
        view.SetColumnWidth(property, *title);
    }
  }
  // From here the list's view changes also update the bars above it; DisposeMainWindow clears this
  // updater.
  list->SetFilterBarUpdater(UpdateBarsForView);
}

// Labels the buttons in kScopeButtons order, selects All (index 0) and gives each of the six
// buttons its scope command.
void LabelFilterBar() {
  auto* bar = ViewOf<FilterBar>(mainwindow::kFilterBar);
  if (!bar) return;
  std::vector<std::string> labels;
  for (const auto& b : kScopeButtons) labels.push_back(values::Localized(b.label));
  bar->SetLabels(labels);
  bar->SetSelectedIndex(0);
  for (int i = 0; i < 6; ++i) bar->SetButtonCommand(i, kScopeButtons[i].command);
}

// A remote host is not restored; a view without folder falls back to My Downloads.
queue::ViewID RestorableView(queue::ViewID saved) {
  // Saved ids from 1024 to 4096, bounds included, are not restored; any other id is kept only
  // while a folder with that id exists.
  if (saved >= 1024 && saved <= 4096) return queue::kMyDownloadsViewID;
  if (!queue::LookUpFolder(saved)) return queue::kMyDownloadsViewID;
  return saved;
}

// The source list in the placeholder's place, widened by the pane's change.
toolbox::Control* ReplaceSourcePlaceholder(toolbox::Window& w, const PaneWidth& pane, int fontSize) {
  // Fallback frame if the placeholder is gone: 0,0 with the pane's width and the nib's 537 height.
  Rect sourceFrame{0, 0, pane.width, kNibHeight - kBottomBar};
  unsigned sourceBindings = kBindLeft | kBindTop | kBindBottom;
  if (toolbox::Control* placeholder = FindMainControl(mainwindow::kSourcePlaceholder)) {
    const Rect r = placeholder->Bounds();
    // The placeholder's frame widened by the pane's delta: 190 + 60 = 250 for a saved width of
    // 250, matching the shifted controls.
    sourceFrame = {r.x, r.y, r.width + pane.delta, r.height};
    sourceBindings = placeholder->bindings();
    w.RemoveControl(placeholder);
  }
  ControlSpec listSpec;
  listSpec.id = ID(mainwindow::kSourceList);
  listSpec.bounds = sourceFrame;
  listSpec.bindings = sourceBindings;
  toolbox::Control* sourceControl = CreateCustomListInScrollView(w, listSpec);
  CustomList* list = AsCustomList(sourceControl);
  // A saved font size of 1 keeps the list's own size; any other value sets size 2.
  if (fontSize != 1 && list) list->SetFontSize(2);
  return sourceControl;
}

// The Library's rows: the simple mode shows only downloads and the history.
std::vector<RowRef> LibraryRows(const MainWindowStartState& start) {
  // Counts are read once here; MainWindowNotificationHandler keeps them current after that through
  // SetBadge.
  RowRef downloads = SourceListCreateDownloadsRow();
  downloads->badgeValue = static_cast<std::int32_t>(queue::gActiveDownloads.size());
  std::vector<RowRef> rows{downloads};
  if (!start.simpleMode) {
    if (start.showUploads) {
      RowRef uploads = SourceListCreateUploadsRow();
      uploads->badgeValue = upload::UploadHandoffServiceSlot::Get().CountActiveUploads();
      rows.push_back(uploads);
    }
    if (start.showReceivedFiles) {
      RowRef received = SourceListCreateReceivedRow();
      received->badgeValue = sharing::PeerHostsServiceSlot::Get().RunningUploadServers();
      rows.push_back(received);
    }
    if (start.showServers) rows.push_back(SourceListCreateServersRow());
  }
  // History is the only optional row shown in the simple mode as well.
  if (start.showHistory) rows.push_back(SourceListCreateHistoryRow());
  return rows;
}

struct FolderRows {
  std::vector<RowRef> smart;  // under Search For: smart and date folders
  std::vector<RowRef> mine;   // under My Folders: the user's and shared folders
};

// Sorts the folders into the two section lists under the folder lock, then sorts each list after
// the lock is released. Folders that are neither date, user nor smart folders are skipped. Date
// folders and smart folders that are not shared go under Search For, and every other kept folder
// goes under My Folders. stable_sort keeps the table's order among rows that compare equal.
FolderRows CollectFolderRows() {
  FolderRows rows;
  {
    std::lock_guard lock(queue::gFoldersLock);
    for (const auto& [id, folder] : queue::gFolders) {
      const bool date = queue::IsDateFolderID(id);
      if (!date && !queue::IsUserFolderID(id) && !queue::IsSmartFolderID(id)) continue;
      const std::uint32_t flags = folder->flags();
      if (date) {
        rows.smart.push_back(
            std::make_shared<TRCustomListRow>(GetIcon(kAppCreator, util::kIconHistory), folder->name(), id));
        continue;
      }
      RowRef row = std::make_shared<TRCustomListRow>(GetIcon(kAppCreator, FolderRowIconType(flags)),
                                                     folder->name(), id);
      ((flags & queue::kFolderFlagSmart) && !(flags & queue::kFolderFlagShared) ? rows.smart : rows.mine)
          .push_back(row);
    }
  }
  const auto byFolder = [](const RowRef& a, const RowRef& b) { return CompareFolderRows(*a, *b) < 0; };
  std::stable_sort(rows.smart.begin(), rows.smart.end(), byFolder);
  std::stable_sort(rows.mine.begin(), rows.mine.end(), byFolder);
  return rows;
}

// The sections open as they were left; the simple mode has no Remote Servers.
void FillSourceList(CustomList& list, const MainWindowStartState& start) {
  // A section with no saved state opens.
  const auto wasOpen = [&](std::size_t i) { return start.wasOpen[i].value_or(true); };
  RowRef library = SourceListCreateLibrarySection();
  library->open = wasOpen(0);
  const std::vector<RowRef> libraryRows = LibraryRows(start);
  std::vector<RowRef> top{library};
  // Remote Servers sits second, between Library and Search For, and gets no children here.
  if (!start.simpleMode) {
    RowRef remote = SourceListCreateRemoteServersSection();
    remote->open = wasOpen(2);
    top.push_back(remote);
  }
  RowRef searchFor = SourceListCreateSearchForSection();
  searchFor->open = wasOpen(1);
  RowRef myFolders = SourceListCreateMyFoldersSection();
  myFolders->open = wasOpen(3);
  top.push_back(searchFor);
  top.push_back(myFolders);
  const FolderRows folders = CollectFolderRows();
  // The top rows are set before their children, since SetRowChildren takes rows already in the
  // list.
  list.SetTopRows(top);
  list.SetRowChildren(library, libraryRows);
  list.SetRowChildren(searchFor, folders.smart);
  list.SetRowChildren(myFolders, folders.mine);
  SourceListSortFolderRows(list);
}

// All three badge notifications go to one handler, which tells them apart by name; the
// subscriptions live in m.observers until DisposeMainWindow clears them.
void ObserveBadgesAndDrags(Module& m) {
  auto& center = runtime::NotificationCenter::Default();
  for (const char* name :
       {"active downloads change", "active uploads change", "Running upload servers changed"})
    m.observers.push_back(center.AddObserver(
        name, {}, [](const runtime::Notification& n) { MainWindowNotificationHandler(n.name); }));
  m.observers.push_back(center.AddObserver("DragLeftWindow", {}, [](const runtime::Notification&) {
    if (SourceList* s = GetSourceList()) s->SourceListEndDrag();
  }));
}

// The current view's row, or My Downloads.
void SelectStartView(Module& m, CustomList& list) {
  // A missing row or a nonzero result from SetSelection (failure) falls back to My Downloads and
  // records that view as current.
  RowRef current = list.GetRowByIdentifier(m.currentView);
  if (!current || list.SetSelection({current}) != 0) {
    m.currentView = queue::kMyDownloadsViewID;
    list.SelectRow(list.GetRowByIdentifier(queue::kMyDownloadsViewID));
  }
  // Selecting the row showed its view, which takes every column away first: the window's own
  // columns come after it, or they would never be seen.
  if (MainList* mainList = GetMainList()) mainList->AddWindowColumns(m.currentView);
}

// The pane, the filter bar and its scope, and the simple mode as they were left.
void RestoreBarsAndMode(Module& m, const MainWindowStartState& start) {
  // The nib starts with the pane and the bar shown, so only their saved hiding needs a toggle.
  if (start.hideLeftPane) ToggleLeftPane();
  if (!start.hideSearchBar) {
    // The saved scope and the button that chooses it.
    struct {
      std::int64_t state;
      int button;
    } constexpr kRestore[] = {{2, 1}, {3, 3}, {4, 4}, {5, 2}, {6, 5}};
    for (const auto& r : kRestore) {
      if (start.previousQueueState != r.state) continue;
      if (auto* bar = ViewOf<FilterBar>(mainwindow::kFilterBar)) bar->SetSelectedIndex(r.button);
      SetFilterScope(static_cast<FilterScope>(r.state));
    }
  } else {
    // The saved scope is not restored while the bar is hidden.
    ToggleFilterBar();
  }
  if (start.simpleMode) {
    // CreateMainWindow already stored the simple mode, so it is cleared first; SetSimpleMode(true)
    // then starts from the advanced state.
    m.simpleMode = false;
    SetSimpleMode(true);
  }
}

// The toolbar grew the frame upward from the content: only once it is attached is the
// whole frame known, so only then can it be kept on the screen (before, the title and menu
// bars ended above the screen's top on a first start).
void KeepOnScreenAndRecordFrame(toolbox::Window& w) {
  // Constrained first, so the edges recorded under the window property are those left after any
  // move onto the screen.
  w.ConstrainToScreen(true);
  const Rect bounds = w.ContentBounds();
  const auto edge = [](double v) { return static_cast<std::int16_t>(v); };
  values::Dictionary port;
  port["top"] = values::Value(edge(bounds.y));
  port["left"] = values::Value(edge(bounds.x));
  port["bottom"] = values::Value(edge(bounds.Bottom()));
  port["right"] = values::Value(edge(bounds.Right()));
  w.SetProperty(kAppCreator, FourCC("wRec"), values::Value(std::move(port)));
}

}  // namespace

// Does nothing if a live window already exists. The order matters: the pane must be sized before
// the placeholder is replaced, because the replacement uses its delta. The main list must be
// embedded before the start view is selected, since selecting adds the window's columns to it. The
// frame is constrained only after InstallMainWindowCommands has attached the toolbar.
void CreateMainWindow(const MainWindowStartState& start) {
  Module& m = State();
  if (GetMainWindow()) return;
  RegisterWindowIcons();
  toolbox::Window& w = CreateWindowAsFirstLaidOut(m);
  DecorateBottomButtons();
  InstallWindowHandlers(m, w);
  // Only opacities strictly between 0 and 1 are applied; 0 or 1 leaves the window opaque.
  if (start.windowAlpha > 0 && start.windowAlpha < 1) w.SetOpacity(start.windowAlpha);
  const PaneWidth pane = ApplyPaneWidth(start.splitterXpos);
  // Starts each new window with an empty last search.
  w.SetProperty(kAppCreator, kLastSearchProperty, values::Value(std::string()));
  EmbedMainList();
  LabelFilterBar();
  m.currentView = RestorableView(start.currentView);

  toolbox::Control* sourceControl = ReplaceSourcePlaceholder(w, pane, start.fontSize);
  CustomList* list = AsCustomList(sourceControl);
  m.sourceList = std::make_unique<SourceList>(*list);
  m.sourceList->InstallCommandHandler(*sourceControl);
  // Stored before FillSourceList, whose rows and sections depend on the same mode.
  m.simpleMode = start.simpleMode;
  m.sourceList->SetSimpleMode(start.simpleMode);
  FillSourceList(*list, start);
  ObserveBadgesAndDrags(m);
  // Folder identifiers start again from the bottom of their ranges.
  queue::ResetFolderUIDCounters();
  SelectStartView(m, *list);

  // Kept on a screen only once the toolbar is attached, below.
  if (start.xsize != 0 && start.ysize != 0) w.SizeContent(start.xsize, start.ysize);
  if (start.xpos != 0 && start.ypos != 0) w.MoveTo(start.xpos, start.ypos);
  RestoreBarsAndMode(m, start);
  // A drag leaving the window (or dropped in it) gives the source list its views back.
  w.SetDragLeftHandler(PostDragLeftWindow);
  // The toolbar, the window's commands, the status text and the bandwidth menu.
  InstallMainWindowCommands();
  KeepOnScreenAndRecordFrame(w);
  // Shown unless the mini window or the settings keep it hidden.
  if (!start.defaultToMini && !start.hideOnStartup) w.Select();
}

// Stops commands first, clears the main list's updater so it no longer calls into the gone bars,
// ends the subscriptions, and drops the source list before its control's window is released. Then
// every shared field goes back to its default, so a later CreateMainWindow starts fresh.
void DisposeMainWindow() {
  Module& m = State();
  UninstallMainWindowCommands();
  if (MainList* list = GetMainList()) list->SetFilterBarUpdater(nullptr);
  m.observers.clear();
  m.pluginObserver = {};
  m.sourceList.reset();
  if (m.window) m.window->Release();
  m.window.reset();
  static_cast<MainWindowModule&>(m) = MainWindowModule{};
  // Without the window there is no filter bar: the queue lists everything again.
  queue::SetListFilterScope(queue::kScopeAll);
}

void PostActiveDownloadsChange() {
  runtime::NotificationCenter::Default().Post("active downloads change");
}
void PostActiveUploadsChange() {
  runtime::NotificationCenter::Default().Post("active uploads change");
}
// The new text travels in the user info under newString.
void PostChangeSearchString(const std::string& text) {
  runtime::NotificationCenter::Default().Post("changeSearchString", {},
                                              values::Value({{"newString", values::Value(text)}}));
}
// The batch id is sent twice: as the notification's object, held in a shared string, and in the
// user info under batchID.
void PostBatchActionChangeNotification(const std::string& batchID) {
  runtime::NotificationCenter::Default().Post(
      "batchActionChange", runtime::ObjectHandle::Of(std::make_shared<std::string>(batchID)),
      values::Value({{"batchID", values::Value(batchID)}}));
}
void PostDragLeftWindow() {
  runtime::NotificationCenter::Default().Post("DragLeftWindow");
}

// Badge counts are read again from the services and the queue, not from the notification. Names
// other than the three leave the tile alone, and the dock tile is updated only when the setting
// for that count is on.
void MainWindowNotificationHandler(const std::string& name) {
  const auto settings = util::CurrentSettings();
  bool dock = false;
  if (name == "active uploads change") {
    SetBadge(queue::kMyUploadsViewID, upload::UploadHandoffServiceSlot::Get().CountActiveUploads());
    dock = settings->displayUploadCountInDock;
  } else if (name == "Running upload servers changed") {
    SetBadge(queue::kReceivedFilesViewID, sharing::PeerHostsServiceSlot::Get().RunningUploadServers());
    dock = settings->displayReceivedFilesInDock;
  } else if (name == "active downloads change") {
    SetBadge(queue::kMyDownloadsViewID, static_cast<std::int32_t>(queue::gActiveDownloads.size()));
    dock = settings->displayJobsInDock;
  }
  if (dock) UpdateDockTile();
}

void SyncPreferencesOnPluginChange() {
  util::SynchronizeSettings();
}

// Without a distributed center nothing is observed; a plugin's notice only makes the settings
// synchronize.
void ObservePluginBrowserConfig() {
  Module& m = State();
  m.distributed = runtime::DistributedNotificationCenter::Default();
  if (!m.distributed) return;
  m.pluginObserver = m.distributed->AddObserver(
      "com.orbenix.truvane.pluginChangingBrowserConfig",
      [](const std::string&, const values::Value&) { SyncPreferencesOnPluginChange(); });
}

// Does nothing without a live window. The SplitterXpos saved here is the grip's right edge, which
// ApplyPaneWidth set to the pane width, so it reads back as the same width.
void SaveMainWindowState() {
  toolbox::Window* w = GetMainWindow();
  if (!w) return;
  const Rect bounds = w->ContentBounds();
  // Clamped into the 16-bit range before the cast: a width of 40000 is saved as 32767.
  const auto i16 = [](double v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)); };
  values::Dictionary frame;
  frame["xpos"] = values::Value(i16(bounds.x));
  frame["ypos"] = values::Value(i16(bounds.y));
  frame["xsize"] = values::Value(i16(bounds.width));
  frame["ysize"] = values::Value(i16(bounds.height));
  frame["windowAlpha"] = values::Value(static_cast<float>(w->Opacity()));
  util::WriteSetting(util::kMainWindowFrameKey, std::move(frame));
  if (toolbox::Control* grip = FindMainControl(mainwindow::kPaneGrip))
    util::WriteSetting(util::kSplitterXposKey, values::Value(i16(grip->Bounds().Right())));
  // Stored as hide flags, the inverse of the shown state, which is how ReadMainWindowStartState
  // reads them.
  util::WriteSetting(util::kHideLeftPaneKey, !IsLeftPaneShown());
  util::WriteSetting(util::kHideSearchBarKey, !IsFilterBarShown());
  if (CustomList* list = GetMainFolderList()) {
    const std::pair<util::SettingKey<bool>, queue::ViewID> sections[] = {
        {util::kWasOpenLibraryKey, queue::kLibrarySectionID},
        {util::kWasOpenSearchForKey, queue::kSearchForSectionID},
        {util::kWasOpenRemoteKey, queue::kRemoteServersSectionID},
        {util::kWasOpenMyFoldersKey, queue::kMyFoldersSectionID}};
    // Only sections present in the list are written: in the simple mode Remote Servers has no row,
    // so its saved state is left unchanged.
    for (const auto& [key, id] : sections)
      if (const RowRef row = list->GetRowByIdentifier(id)) util::WriteSetting(key, row->open);
  }
  // The scope is saved as an integer, which RestoreBarsAndMode maps back to a filter bar button.
  util::WriteSetting(util::kPreviousQueueStateKey, static_cast<std::int64_t>(GetFilterScope()));
  SaveMainToolbarShown();
}

}  // namespace ui
