/*
 * Rearranges the main window's controls while it runs by changing their bounds and visibility,
 * finding each control by id through FindMainControl and skipping any that is missing. The shared
 * MainWindowState holds the wishes and the context: leftPaneShown, filterBarShown, filterScope,
 * currentView and simpleMode. UpdateBarsForView ties the parts together on a view switch: it
 * records the view, rebuilds the menu bar, shows or hides the filter bar, adds or removes the
 * remote path bar and updates the local pane. Each show/hide pair moves the list area by a fixed
 * amount in opposite directions, and each step first checks visibility or existence, so a repeated
 * call does not shift the list twice.
 */
#include "app/ui/main_window/main_window_layout.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/browser/ftp/ftp_place_text.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/browser/services/remote_rows.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/list_filter.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/services/menu_bar_hooks.h"
#include "app/ui/source_list/custom_list.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/views/path_bar.h"
#include "app/ui/views/small_views.h"
#include "app/ui/views/split_views.h"
#include "app/util/commands/command_codes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace ui {

using toolbox::Rect;

namespace {

// The filter bar's strip above the list; ShiftListArea moves by it one way or the other, so a show
// followed by a hide ends where it began.
constexpr double kFilterBarShift = 25;
// The remote path bar's height; the local pane places its own bar and the split view with a
// separate 20 of the same meaning.
constexpr double kPathBarHeight = 20;

toolbox::Control* C(std::int32_t id) {
  return FindMainControl(id);
}

// Moves the left edge by dx and changes the width by dwidth; with dwidth == -dx the right edge
// stays put, e.g. x 0 width 800 with (190, -190) gives x 190 width 610, still ending at 800.
void Move(toolbox::Control* c, double dx, double dwidth) {
  if (!c) return;
  const Rect r = c->Bounds();
  c->SetBounds({r.x + dx, r.y, r.width + dwidth, r.height});
}

// The menu bar's and the action menu's show/hide items say what choosing them would do now.
void RetitleShownLayoutItems() {
  for (const toolbox::MenuRef& menu : toolbox::GetMenuBar().menus())
    if (menu) RetitleLayoutItems(*menu);
  // The action menu is reached only through a SmallButton view; any other view leaves it alone.
  if (toolbox::Control* action = C(mainwindow::kActionButton))
    if (auto* button = dynamic_cast<SmallButton*>(action->GetView()))
      if (auto m = button->GetMenu()) RetitleLayoutItems(*m);
}

// The local path of each dragged file URL.
std::vector<std::string> DraggedFilePaths(const toolbox::Drag& drag) {
  std::vector<std::string> paths;
  // Items without a file URL, with text that is not a URL, or whose URL gives no local path are
  // skipped, so the result may be shorter than the drag or empty.
  for (const auto& item : drag.items) {
    const auto text = item.Flavor(toolbox::kFlavorFileURL);
    if (!text) continue;
    if (auto url = values::Url::Create(*text))
      if (auto path = values::PathFromFileUrl(*url)) paths.push_back(*path);
  }
  return paths;
}

// The root folder of the FTP or FTPS host shown in the main list, or null.
std::shared_ptr<browser::FTPNodeRow> CurrentFTPRoot() {
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  const auto host = remote.GetHostForViewID(MainWindowState().currentView);
  // Hosts of other types give null, which makes the bar's navigate and drop do nothing.
  if (!host || (host->hostType != browser::kHostFTP && host->hostType != browser::kHostFTPS)) return nullptr;
  return remote.FTPNodeForHostID(host->ftpID);
}

// The remote path bar: a click goes to that folder of the host; files dropped on a
// segment are uploaded into that folder.
class RemotePathBarOwner : public PathBarOwner {
 public:
  void PathBarNavigate(const std::string& path) override {
    const auto root = CurrentFTPRoot();
    if (!root) return;
    browser::RemoteRowsServiceSlot::Get().NavigateFTPNode(root, path);
    // Refreshed after navigating so the segments show the folder just opened.
    UpdatePathBarForView(MainWindowState().currentView);
  }
  bool PathBarAcceptsDrag(const toolbox::Drag& drag) override {
    // Accepts when any one item is a file URL; the drop later takes only the items that yield a
    // path.
    return std::any_of(drag.items.begin(), drag.items.end(),
                       [](const toolbox::DragItem& item) { return item.HasFlavor(toolbox::kFlavorFileURL); });
  }
  void PathBarDrop(const std::string& path, const toolbox::Drag& drag) override {
    const auto root = CurrentFTPRoot();
    const auto& upload = browser::FTPUploadHooksSlot::Get().uploadAliasToFTPNode;
    if (!root || !upload) return;
    // One leading '/' is dropped: "/pub/in" becomes "pub/in"; host, user, password and security
    // come from the root node.
    const browser::FTPUploadTarget target{root->host(), path.starts_with('/') ? path.substr(1) : path,
                                          root->user(), root->password(), root->secure()};
    for (const std::string& file : DraggedFilePaths(drag)) upload(file, target);
  }
};

RemotePathBarOwner& RemoteBarOwner() {
  // A function-local static, so the pointer handed to each path bar stays valid for the whole run.
  static RemotePathBarOwner owner;
  return owner;
}

}  // namespace

void RetitleLayoutItems(toolbox::Menu& menu) {
  // The titles follow the current state, so callers retitle after the state has flipped, as both
  // toggles do.
  const std::pair<values::FourCharCode, const char*> items[] = {
      {util::kCmdToggleLeftPane, IsLeftPaneShown() ? "kHideLeftPane" : "kShowLeftPane"},
      {util::kCmdToggleFilterBar, IsFilterBarShown() ? "kHideFilterBar" : "kShowFilterBar"},
  };
  for (const auto& [command, key] : items)
    if (const int i = menu.IndexOfCommand(command)) menu.SetItemText(i, values::Localized(key));
}

void ToggleLeftPane() {
  if (!GetMainWindow()) return;
  MainWindowModule& m = MainWindowState();
  toolbox::Control* grip = C(mainwindow::kPaneGrip);
  toolbox::Control* pane = C(mainwindow::kSourceList);
  toolbox::Control* action = C(mainwindow::kActionButton);
  if (!pane) return;
  // Read before the flip; sign is -1 when hiding, so the same moves undo each other on the next
  // toggle.
  const bool hiding = m.leftPaneShown;
  m.leftPaneShown = !m.leftPaneShown;
  const double W = pane->Bounds().width;
  const double A = action ? action->Bounds().width : 0;
  const double G = grip ? grip->Bounds().width : 0;
  // Example, hiding a pane 190 wide with grip 10 and action button 30: the list area moves 190
  // left and widens 190; the bottom area and status text move 39 left and widen 39; the buttons
  // move 30 left.
  const double sign = hiding ? -1 : 1;
  // The list area and what sits on it follow the pane's edge.
  for (std::int32_t id : {mainwindow::kListArea, mainwindow::kFilterBar, mainwindow::kRemotePathBar})
    Move(C(id), sign * W, -sign * W);
  Move(C(mainwindow::kBottomArea), sign * (G - 1 + A), -sign * (G - 1 + A));
  Move(C(mainwindow::kStatusText), sign * (G - 1 + A), -sign * (G - 1 + A));
  // These buttons only slide by the action button's width and keep their size.
  for (std::int32_t id : {mainwindow::kBandwidthButton, 24, mainwindow::kUploadsButton})
    Move(C(id), sign * A, 0);
  // Folder creation is offered only while the pane is shown.
  toolbox::GetMenuBar().EnableCommand(util::kCmdNewSmartFolder, !hiding);
  toolbox::GetMenuBar().EnableCommand(util::kCmdNewFolder, !hiding);
  // The pane's companions follow the new state after every move is done.
  for (std::int32_t id : {mainwindow::kActionButton, mainwindow::kPaneGrip, mainwindow::kUnderSourceList})
    if (toolbox::Control* c = C(id)) c->SetVisible(m.leftPaneShown);
  pane->SetVisible(m.leftPaneShown);
  RetitleShownLayoutItems();
}

bool OpenShutSourcePane() {
  // Below this edge the pane shows no row text; opened, a row can be seen and renamed.
  constexpr double kShutPaneEdge = 48;
  constexpr double kOpenedPaneEdge = 180;
  toolbox::Control* grip = C(mainwindow::kPaneGrip);
  if (!grip || !MainWindowState().leftPaneShown) return false;
  const Rect g = grip->Bounds();
  // Only a grip whose right edge is under 48 counts as shut.
  if (g.Right() >= kShutPaneEdge) return false;
  // Example: grip right edge at 40 gives delta 140; the grip then ends at 180, the source list
  // widens 140, and the list and bars move 140 right and narrow by 140.
  const double delta = kOpenedPaneEdge - g.Right();
  grip->SetBounds({g.x, g.y, kOpenedPaneEdge - g.x, g.height});
  Move(C(mainwindow::kSourceList), 0, delta);
  for (std::int32_t id : {mainwindow::kListArea, mainwindow::kFilterBar, mainwindow::kRemotePathBar,
                          mainwindow::kBottomArea, mainwindow::kStatusText})
    Move(C(id), delta, -delta);
  return true;
}

bool IsListViewID(std::uint32_t id) {
  // Membership is by these literal ids and inclusive ranges only.
  return id == 1 || id == 2 || id == 4 || id == 20 || (id >= 0x100000 && id <= 0x3FFFFF) ||
         (id >= 0x400000 && id <= 0x7D0900) || (id >= 200 && id <= 203);
}

void ShiftListArea(bool barGoesAway) {
  toolbox::Control* area = C(mainwindow::kListArea);
  if (!area) return;
  const Rect r = area->Bounds();
  // Positive d moves the area down and shortens it; the remote path bar moves with it but keeps
  // its height.
  const double d = barGoesAway ? -kFilterBarShift : kFilterBarShift;
  area->SetBounds({r.x, r.y + d, r.width, r.height - d});
  if (toolbox::Control* bar = C(mainwindow::kRemotePathBar)) {
    const Rect b = bar->Bounds();
    bar->SetBounds({b.x, b.y + d, b.width, b.height});
  }
}

void ShowFilterBar() {
  toolbox::Control* bar = C(mainwindow::kFilterBar);
  // The visibility check keeps a second call from shifting the list again; non-list views never
  // get the bar.
  if (!bar || bar->IsVisible() || !IsListViewID(MainWindowState().currentView)) return;
  ShiftListArea(false);
  bar->SetVisible(true);
}

void HideFilterBar() {
  toolbox::Control* bar = C(mainwindow::kFilterBar);
  if (!bar || !bar->IsVisible()) return;
  ShiftListArea(true);
  bar->SetVisible(false);
  // The selector and scope go back to All so a hidden bar leaves no filter in force.
  if (auto* view = dynamic_cast<FilterBar*>(bar->GetView())) view->SetSelectedIndex(0);
  SetFilterScope(kFilterScopeAll);
}

void ToggleFilterBar() {
  toolbox::Control* bar = C(mainwindow::kFilterBar);
  MainWindowModule& m = MainWindowState();
  // Decided by what is on screen; filterBarShown records the wish, which UpdateBarsForView reads,
  // so turning the bar on in a non-list view takes effect on the next list view.
  if (bar && bar->IsVisible()) {
    m.filterBarShown = false;
    HideFilterBar();
  } else {
    m.filterBarShown = true;
    ShowFilterBar();
  }
  RetitleShownLayoutItems();
}

void SetFilterScope(FilterScope scope) {
  MainWindowModule& m = MainWindowState();
  // Scrolls only when moving to a scope other than All, and not when the scope stays the same.
  if (scope != kFilterScopeAll && scope != m.filterScope)
    if (MainList* list = GetMainList()) list->ScrollToTop();
  m.filterScope = scope;
  // The queue's filter is set before the refill so the refill already uses it.
  queue::SetListFilterScope(scope);
  ui::RefillMainList();
}

void UpdateBarsForView(std::uint32_t viewID) {
  MainWindowModule& m = MainWindowState();
  // Recorded before the window check, so the view is kept even when there is no window.
  m.currentView = viewID;
  if (!GetMainWindow()) return;
  // The menus differ for My Uploads and the remote views.
  runtime::CallHook(MenuBarHooksSlot::Get().buildMainMenuBar);
  if (IsListViewID(viewID)) {
    // A bar the user hid stays hidden when coming back to a list view.
    if (m.filterBarShown) ShowFilterBar();
  } else {
    HideFilterBar();
  }
  if (queue::IsRemoteHostViewID(viewID)) {
    // The path bar exists before the local pane is updated, so ShowLocalPane can put it among the
    // split view's second views.
    ShowPathBar();
    UpdatePathBarForView(viewID);
    UpdateLocalPaneForView(viewID);
  } else {
    UpdateLocalPaneForView(viewID);
    HidePathBar();
  }
}

void UpdatePathBarForView(std::uint32_t viewID) {
  PathBar* bar = GetPathBar();
  if (!bar) return;
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  const auto host = remote.GetHostForViewID(viewID);
  // An unknown host leaves the bar showing what it showed.
  if (!host) return;
  // The server's name is the first segment (a label); the folders follow. A host whose
  // tree is not there yet shows its row's label alone, never the host shown before.
  std::optional<std::pair<std::string, std::string>> serverAndPath;
  if (host->hostType == browser::kHostFTP || host->hostType == browser::kHostFTPS) {
    if (const auto root = remote.FTPNodeForHostID(host->ftpID)) {
      // A folder read from a login folder not known yet is not the top folder.
      bar->SetComponents(
          browser::FTPPathBarSegments(root->host(), root->path(), root->pathFromLoginFolder()));
      return;
    }
  } else if (host->hostType >= browser::kHostIDisk && host->hostType <= browser::kHostSecureWebDAV) {
    if (const auto root = remote.DotMacNodeForHostID(host->nodeID))
      serverAndPath = {root->name(), root->path()};
  }
  if (!serverAndPath) {
    for (const browser::RemoteHostRow& row : remote.CopyHostRows())
      if (row.viewID == viewID) serverAndPath = {row.label, ""};
  }
  if (!serverAndPath) return;
  std::vector<std::string> components{serverAndPath->first};
  const std::string& rest = serverAndPath->second;
  // Splits on '/', skipping empty pieces: "/a//b/" gives "a", "b", and "a/b" also keeps the last
  // piece because the end of the string acts as a slash.
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t slash = std::min(rest.find('/', start), rest.size());
    if (slash > start) components.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  bar->SetComponents(std::move(components));
}

void SetSimpleMode(bool simple) {
  MainWindowModule& m = MainWindowState();
  // The same mode again returns here, so the moves below are never applied twice.
  if (simple == m.simpleMode) return;
  m.simpleMode = simple;
  runtime::CallHook(MenuBarHooksSlot::Get().buildMainMenuBar);
  // The source list changes even when there is no window.
  if (SourceList* source = GetSourceList()) source->SetSimpleMode(simple);
  if (!GetMainWindow()) return;
  toolbox::Control* uploads = C(mainwindow::kUploadsButton);
  // Example: an uploads button 31 wide gives U 30; going simple moves the grip 30 left and widens
  // it 30 into the button's place.
  const double U = uploads ? uploads->Bounds().width - 1 : 0;
  if (m.leftPaneShown) {
    Move(C(mainwindow::kPaneGrip), simple ? -U : U, simple ? U : -U);
  } else {
    // With the pane hidden the grip is too; the bottom area takes the button's place.
    Move(C(mainwindow::kBottomArea), simple ? -U : U, simple ? U : -U);
    Move(C(mainwindow::kStatusText), simple ? -U : U, simple ? U : -U);
  }
  if (uploads) uploads->SetVisible(!simple);
  // The advanced rows go in the simple interface and come back in the advanced one.
  CustomList* list = GetMainFolderList();
  if (!list) return;
  const RowRef library = list->GetRowByIdentifier(queue::kLibrarySectionID);
  if (simple) {
    // Rows are removed only when present, including the top-level remote servers section.
    for (std::uint32_t id : {queue::kMyUploadsViewID, queue::kReceivedFilesViewID, queue::kMyServersViewID,
                             queue::kRemoteServersSectionID})
      if (list->GetRowByIdentifier(id)) SourceListRemoveRow(*list, id);
  } else if (library && library->children()) {
    const auto settings = util::CurrentSettings();
    std::vector<RowRef> rows = *library->children();
    // New rows go after the library's first child, or first when it has none: children [X, Y] with
    // all three settings on become [X, Uploads, Received, Servers, Y].
    auto at = rows.begin() + (rows.empty() ? 0 : 1);
    std::vector<RowRef> extra;
    if (settings->showUploads) extra.push_back(SourceListCreateUploadsRow());
    if (settings->showReceivedFiles) extra.push_back(SourceListCreateReceivedRow());
    if (settings->showServers) extra.push_back(SourceListCreateServersRow());
    rows.insert(at, extra.begin(), extra.end());
    list->SetRowChildren(library, rows);
    // The remote servers section returns as the second top row only if it is missing.
    if (!list->GetRowByIdentifier(queue::kRemoteServersSectionID)) {
      std::vector<RowRef> top = list->TopRows();
      top.insert(top.begin() + 1, SourceListCreateRemoteServersSection());
      list->SetTopRows(top);
    }
  }
  // Run last so the command state sees the rebuilt rows.
  UpdateQueueCommandState();
}

void ChooseSimpleMode(bool simple) {
  // With no window, only the flag is stored; nothing is rebuilt or moved.
  if (GetMainWindow())
    SetSimpleMode(simple);
  else
    MainWindowState().simpleMode = simple;
}

void ShowPathBar() {
  toolbox::Window* w = GetMainWindow();
  toolbox::Control* area = C(mainwindow::kListArea);
  // An existing bar stops here, so the list area is never pushed down twice.
  if (!w || !area || C(mainwindow::kRemotePathBar)) return;
  const Rect r = area->Bounds();
  // The area moves down 20 and the bar takes the freed strip at its old top.
  area->SetBounds({r.x, r.y + kPathBarHeight, r.width, r.height - kPathBarHeight});
  auto bar = std::make_shared<PathBar>();
  bar->SetFirstIsLabel(true);
  bar->SetOwner(&RemoteBarOwner());
  toolbox::ControlSpec desc;
  desc.id = {toolbox::kApplicationSignature, mainwindow::kRemotePathBar};
  desc.bounds = {r.x, r.y, r.width, kPathBarHeight};
  // Bound left, top and right, so it stretches with the window's width but keeps its height.
  desc.bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight;
  w->AddView(desc, bar);
}

void HidePathBar() {
  toolbox::Window* w = GetMainWindow();
  toolbox::Control* bar = C(mainwindow::kRemotePathBar);
  toolbox::Control* area = C(mainwindow::kListArea);
  // A missing list area does not stop the bar's removal; a missing bar leaves the area unmoved.
  if (!w || !bar) return;
  if (area) {
    const Rect r = area->Bounds();
    area->SetBounds({r.x, r.y - kPathBarHeight, r.width, r.height + kPathBarHeight});
  }
  w->RemoveControl(bar);
}

PathBar* GetPathBar() {
  toolbox::Control* bar = C(mainwindow::kRemotePathBar);
  return bar ? dynamic_cast<PathBar*>(bar->GetView()) : nullptr;
}

void AddShaderView() {
  toolbox::Window* w = GetMainWindow();
  // At most one shader; it covers the whole content and is bound to every side.
  if (!w || C(mainwindow::kShader)) return;
  const Rect content = w->ContentBounds();
  toolbox::ControlSpec desc;
  desc.id = {toolbox::kApplicationSignature, mainwindow::kShader};
  desc.bounds = {0, 0, content.width, content.height};
  desc.bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom;
  w->AddView(desc, std::make_shared<Shader>());
}

void RemoveShaderView() {
  toolbox::Window* w = GetMainWindow();
  if (toolbox::Control* shader = C(mainwindow::kShader); w && shader) w->RemoveControl(shader);
}

void MainWindowSheetHandler(std::uint32_t kind) {
  toolbox::Window* w = GetMainWindow();
  if (!w) return;
  // Any other event kind is ignored.
  if (kind == toolbox::kEventWindowSheetOpening) {
    w->SetZoomable(false);
    AddShaderView();
  } else if (kind == toolbox::kEventWindowSheetClosing) {
    w->SetZoomable(true);
    RemoveShaderView();
  }
}

}  // namespace ui
