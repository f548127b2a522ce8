/*
 * Shows a local folder as an outline list whose item ids are the addresses of FileBrowserNode
 * records, loaded when a row opens and kept current by a folder watch that calls RefreshNode.
 * Reloading matches old records by name, so open rows, ids and name edits survive, and only added,
 * removed and changed rows reach the list. Commands go through a shared table whose rules and
 * handlers are plain functions, so the pane names itself in gCommandPane for each call. Drops of
 * remote rows become downloads into the target folder and drops of local files become moves.
 * Column choice is saved as a host setting, and layout and open folders as dictionaries.
 */
#include "app/ui/local_pane/file_browser.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

#include "app/browser/services/remote_rows.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/ui/main_list/list_drag.h"
#include "app/ui/main_list/list_item_data.h"
#include "app/ui/views/menu_item_properties.h"
#include "app/util/desktop/app_signature.h"
#include "app/util/files/file_bridges.h"
#include "app/util/files/file_names.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/live/host_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/byte_count.h"
#include "platform/desktop/kind_text.h"
#include "platform/files/io/create_items.h"
#include "platform/files/io/rename.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/files/tree/folder_iterator.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/string_compare.h"
#include "platform/values/url/url.h"

namespace ui {

namespace {

using toolbox::ListColumnDesc;
using toolbox::ListColumnKind;
using toolbox::ListItemID;
using toolbox::ListPropertyID;

// Seconds between 1970 and 2001, the list's date origin.
constexpr double kUnixToAbsolute = 978307200.0;

// One row of kColumns: the list property, an unlocalized title key, the cell kind and the width
// limits.
struct ColumnInfo {
  ListPropertyID id;
  const char* title;
  ListColumnKind kind;
  int minWidth, maxWidth;
};
// Also the source of the header menu's titles. Throughout this file the ids kFBColPermissions
// through kFBColGroup are treated as the optional columns, and kFBColName as the column always
// present.
constexpr ColumnInfo kColumns[] = {
    {kFBColName, "Name", ListColumnKind::kIconAndText, 60, 300},
    {kFBColPermissions, "Permissions", ListColumnKind::kText, 60, 100},
    {kFBColKind, "Kind", ListColumnKind::kText, 60, 250},
    {kFBColDate, "Date Modified", ListColumnKind::kDate, 60, 200},
    {kFBColSize, "Size", ListColumnKind::kText, 60, 200},
    {kFBColOwner, "Owner", ListColumnKind::kText, 60, 140},
    {kFBColGroup, "Group", ListColumnKind::kText, 60, 140},
};

// The pane a command or a status question reached. The table's handlers and rules are
// functions of the code alone, so the pane names itself for the time of the call; with no
// pane asking, the rules answer false (nothing would carry the command out).
FileBrowser* gCommandPane = nullptr;

// Sets gCommandPane for its lifetime and restores the earlier value, so a nested call for another
// pane hands the first pane back when it ends.
class CommandPaneScope {
 public:
  explicit CommandPaneScope(FileBrowser* pane) : previous_(std::exchange(gCommandPane, pane)) {}
  ~CommandPaneScope() { gCommandPane = previous_; }
  CommandPaneScope(const CommandPaneScope&) = delete;
  CommandPaneScope& operator=(const CommandPaneScope&) = delete;

 private:
  FileBrowser* previous_;
};

// Selected ids that no longer name an item of the list are skipped.
std::vector<const FileBrowserNode*> SelectedNodes(FileBrowser& pane) {
  std::vector<const FileBrowserNode*> nodes;
  for (ListItemID id : pane.list().SelectedItems())
    if (const FileBrowserNode* node = pane.NodeForItem(id)) nodes.push_back(node);
  return nodes;
}

// A new folder goes into the pane's folder or into the one folder selected.
bool NewFolderAllowed() {
  // With a file selected, or several items, the command is off.
  if (!gCommandPane) return false;
  const auto selected = SelectedNodes(*gCommandPane);
  return selected.empty() || (selected.size() == 1 && selected.front()->folder);
}

bool OneItemSelected() {
  return gCommandPane && SelectedNodes(*gCommandPane).size() == 1;
}

bool ItemsSelected() {
  return gCommandPane && !SelectedNodes(*gCommandPane).empty();
}

// Not handled when no pane is set or the pane did not take the command, so the event goes on to
// other handlers.
runtime::Status PaneCommand(values::FourCharCode command) {
  if (!gCommandPane) return runtime::kEventNotHandledErr;
  return gCommandPane->ProcessCommand(command) ? runtime::kNoErr : runtime::kEventNotHandledErr;
}

// Each local-pane command runs PaneCommand, gated by its rule: rename and reveal need exactly one
// item, trash needs at least one.
constexpr CommandEntry kLocalPaneCommands[] = {
    Command(kFileBrowserNewFolderCommand, CommandScope::kLocalPane, PaneCommand, NewFolderAllowed),
    Command(kFileBrowserRenameCommand, CommandScope::kLocalPane, PaneCommand, OneItemSelected),
    Command(kFileBrowserRevealCommand, CommandScope::kLocalPane, PaneCommand, OneItemSelected),
    Command(kFileBrowserMoveToTrashCommand, CommandScope::kLocalPane, PaneCommand, ItemsSelected),
};

// The contextual menu's items, in menu order.
constexpr std::pair<const char*, values::FourCharCode> kMenuCommands[] = {
    {"kNewFolder", kFileBrowserNewFolderCommand},
    {"Rename", kFileBrowserRenameCommand},
    {"Reveal in Finder", kFileBrowserRevealCommand},
    {"kFileBrowserMoveToTrash", kFileBrowserMoveToTrashCommand},
};

// Does nothing for an id missing from kColumns. Every column can be moved and sorted; only Name
// accepts type-to-select and in-place editing, and only the date column shows relative dates.
void AddColumn(toolbox::ListView& list, ListPropertyID id) {
  for (const auto& c : kColumns) {
    if (c.id != id) continue;
    ListColumnDesc desc;
    desc.property = id;
    desc.kind = c.kind;
    desc.flags = toolbox::kListColumnMovable | toolbox::kListColumnSortable;
    if (id == kFBColName) desc.flags |= toolbox::kListColumnTypeSelect | toolbox::kListColumnEditable;
    if (id == kFBColDate) desc.flags |= toolbox::kListColumnRelativeDate;
    desc.title = values::Localized(c.title);
    desc.min_width = c.minWidth;
    desc.max_width = c.maxWidth;
    list.AddColumn(desc);
  }
}

// The columns shown besides Name: "FB columns" in its order, else the defaults.
std::vector<ListPropertyID> ShownColumns() {
  // Stored values that are not numbers, lie outside the optional range, or repeat are dropped, so
  // a stored [Size, Size] gives just Size.
  std::vector<ListPropertyID> ids;
  // Kept per machine: its screen decides how many columns fit.
  if (auto stored = util::ReadHostSetting(util::kFileBrowserColumnsKey))
    if (const values::Array* array = stored->AsArray())
      for (const auto& v : *array)
        if (const values::Number* n = v.AsNumber()) {
          const std::int64_t id = n->AsInt64();
          if (id >= kFBColPermissions && id <= kFBColGroup &&
              std::find(ids.begin(), ids.end(), ListPropertyID(id)) == ids.end())
            ids.push_back(static_cast<ListPropertyID>(id));
        }
  // An empty or wholly invalid setting falls back to Date, Kind and Size, so hiding every optional
  // column shows the defaults next time.
  if (ids.empty()) ids = {kFBColDate, kFBColKind, kFBColSize};
  return ids;
}

// Results are cached per uid for the life of the process, with a failed lookup cached as an empty
// name, so each uid is looked up once. A name that does not fit the 4096-byte buffer makes the
// call fail and also gives an empty string.
std::string UserName(std::uint32_t uid) {
  static std::map<std::uint32_t, std::string> cache;
  auto it = cache.find(uid);
  if (it != cache.end()) return it->second;
  std::string name;
  passwd pw{}, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found) name = found->pw_name;
  return cache[uid] = name;
}

// The same caching, per group id.
std::string GroupName(std::uint32_t gid) {
  static std::map<std::uint32_t, std::string> cache;
  auto it = cache.find(gid);
  if (it != cache.end()) return it->second;
  std::string name;
  group gr{}, *found = nullptr;
  char buffer[4096];
  if (getgrgid_r(gid, &gr, buffer, sizeof buffer, &found) == 0 && found) name = found->gr_name;
  return cache[gid] = name;
}

std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Links are named first, even links to folders, and a file without an extension is "Document".
// Other extensions become "<EXT> File" with ASCII letters upper-cased, so "scan.xyz" gives "XYZ
// File" when the desktop has no words for it.
std::string KindText(const FileBrowserNode& node) {
  if (node.info.is_symlink) return values::Localized("Alias");
  if (node.folder) return values::Localized("Folder");
  const std::string ext = Extension(node.name);
  if (ext.empty()) return values::Localized("Document");
  // The desktop's own words for the type, as the remote lists beside this pane show them.
  if (std::string known = desktop::KindTextForFileExtension(ext); !known.empty()) return known;
  std::string upper = ext;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return values::Format(values::Localized("%@ File"), {upper});
}

// The new record takes the parent's pane pointer; a root has none until SetFolder sets it. folder
// means "acts as a folder" and container means "opens in place": both are true for a real folder,
// and only folder is true for a link to one.
std::unique_ptr<FileBrowserNode> MakeNode(const std::string& path, const std::string& name,
                                          const files::CatalogInfo& info, FileBrowserNode* parent) {
  auto node = std::make_unique<FileBrowserNode>();
  if (parent) node->browser = parent->browser;
  node->path = path;
  node->resolvedPath = path;
  node->name = name;
  node->info = info;
  node->parent = parent;
  node->folder = info.IsFolder();
  node->container = node->folder;
  if (info.is_symlink) {
    // A link to a folder behaves as the folder for double clicks and drops, but does not
    // open in place (no disclosure triangle).
    auto target = files::GetCatalogInfo(files::FileRef(path), files::LinkMode::kFollow);
    if (target.ok() && target->IsFolder()) node->folder = true;
  }
  return node;
}

// Dot files and items flagged hidden are left out of every listing.
bool Hidden(const files::FolderEntry& entry) {
  return entry.name.starts_with('.') || entry.info.hidden;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name with no slash comes back unchanged.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

// With fresh false, existing records are matched by name and reused, so their ids (their
// addresses), open state and loaded children stay valid. New records are reported in added.
// Records whose names vanished move into removed, which hands ownership to the caller so their ids
// stay valid until the rows are gone; without removed they are destroyed here.
void FileBrowserNodeLoadChildren(FileBrowserNode& node, bool fresh, std::vector<FileBrowserNode*>* added,
                                 std::vector<std::unique_ptr<FileBrowserNode>>* removed) {
  // Keyed by name, so each directory entry can be matched to its old record as it is read.
  std::map<std::string, std::unique_ptr<FileBrowserNode>> kept;
  if (!fresh)
    for (auto& child : node.children) kept[child->name] = std::move(child);
  node.children.clear();
  auto iterator = files::FolderIterator::Open(files::FileRef(node.resolvedPath));
  if (iterator.ok()) {  // an unreadable folder shows no children, and is still watched
    std::vector<files::FolderEntry> batch;
    while (node.children.size() < kFileBrowserMaxChildren) {
      batch.clear();
      // Asks for at most 128 entries and never more than the cap leaves: with the cap 50 entries
      // away, only 50 are asked for.
      const std::size_t want = std::min<std::size_t>(128, kFileBrowserMaxChildren - node.children.size());
      const auto status = iterator->ReadBulk(want, batch);
      for (const auto& entry : batch) {
        if (Hidden(entry)) continue;
        auto fresh_node = MakeNode(entry.ref.Path(), entry.name, entry.info, &node);
        auto it = kept.find(entry.name);
        // A record is kept only for the same kind of item: a folder whose name now holds a
        // file (or the reverse) must lose its rows and its open state.
        if (it != kept.end() && it->second->folder == fresh_node->folder &&
            it->second->container == fresh_node->container) {
          std::unique_ptr<FileBrowserNode> record = std::move(it->second);
          kept.erase(it);
          // The record keeps its identity but takes the new path and catalog info, which
          // RefreshNode compares with its snapshot.
          record->path = fresh_node->path;
          record->resolvedPath = fresh_node->resolvedPath;
          record->info = fresh_node->info;
          node.children.push_back(std::move(record));
        } else {
          if (added) added->push_back(fresh_node.get());
          node.children.push_back(std::move(fresh_node));
        }
      }
      // An error or an empty batch ends the listing, and entries read before an error stay.
      if (!status.ok() || batch.empty()) break;
    }
  }
  // Set even for an unreadable folder, so Expand does not read it again at each opening.
  node.childrenLoaded = true;
  for (auto& [name, record] : kept)
    if (removed) removed->push_back(std::move(record));
  // One watch per record. It captures the record's address and is stored in the record, so later
  // loads keep the same watch. Records without a pane, which could not refresh, are not watched.
  if (!node.subscription && node.browser) {
    FileBrowserNode* watched = &node;
    auto watch = files::WatchFolder(files::FileRef(node.resolvedPath),
                                    [watched] { watched->browser->RefreshNode(*watched); });
    if (watch.ok())
      node.subscription = std::move(*watch);
    else
      // Past the system's limit of watches the pane still works, without following changes.
      std::fprintf(stderr, "Truvane: cannot follow changes of %s: %s\n", node.resolvedPath.c_str(),
                   watch.status().Describe().c_str());
  }
}

// Uses a fixed order whatever the list's column order, and never stores Name: shown {Name, Size,
// Kind} stores {Kind, Size}.
std::vector<ListPropertyID> FileBrowserColumnsToStore(const std::vector<ListPropertyID>& shown) {
  std::vector<ListPropertyID> stored;
  for (ListPropertyID id : {kFBColKind, kFBColDate, kFBColSize, kFBColPermissions, kFBColOwner, kFBColGroup})
    if (std::find(shown.begin(), shown.end(), id) != shown.end()) stored.push_back(id);
  return stored;
}

// Marks folders with a trailing "/", sorts, and drops any path under a folder already kept, plus
// exact duplicates, so nothing is moved twice. ("/a", folder), ("/a/b", file), ("/ab", file),
// ("/ab", file) sort to "/a/", "/a/b", "/ab", "/ab" and give "/a" and "/ab". The slash is removed
// again except from "/".
std::vector<std::string> FileBrowserItemsToMove(std::vector<std::pair<std::string, bool>> items) {
  std::vector<std::string> paths;
  for (auto& [path, folder] : items) paths.push_back(folder && !path.ends_with('/') ? path + "/" : path);
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> moved, folders;
  for (const std::string& path : paths) {
    // Moved already with a folder before it (the "/" keeps "a/b" out of "a/bc").
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const std::string& f) { return path.starts_with(f); }))
      continue;
    if (!moved.empty() && moved.back() == path) continue;
    if (path.ends_with('/')) folders.push_back(path);
    moved.push_back(path);
  }
  for (std::string& path : moved)
    if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return moved;
}

// The callbacks capture this, so the destructor clears them before the pane goes. The columns are
// Name followed by the stored or default ones. The first folder is loaded before the columns are
// sized to fit.
FileBrowser::FileBrowser(toolbox::Window& window, const toolbox::ControlSpec& desc,
                         const std::optional<std::string>& startFolder) {
  toolbox::ControlSpec pane = desc;
  pane.kind = toolbox::ControlKind::kUserPane;
  control_ = window.AddControl(pane);
  toolbox::ListCallbacks callbacks;
  callbacks.item_data = [this](ListItemID item, ListPropertyID property, toolbox::ListItemData& data,
                               bool set) { return ItemData(item, property, data, set); };
  callbacks.compare = [this](ListItemID a, ListItemID b, ListPropertyID property) {
    return Compare(a, b, property);
  };
  callbacks.notify = [this](ListItemID item, toolbox::ListNotification what) { Notify(item, what); };
  callbacks.context_menu = [this](bool header) { return ContextMenu(header); };
  callbacks.menu_chosen = [this](const toolbox::MenuSelection& chosen) { MenuChosen(chosen); };
  callbacks.drag_item = [this](ListItemID item) -> std::optional<toolbox::DragItem> {
    const FileBrowserNode* node = NodeForItem(item);
    if (!node) return std::nullopt;
    auto url = values::FileUrlFromPath(node->path, node->folder);
    if (!url) return std::nullopt;
    toolbox::DragItem drag;
    drag.flavors[toolbox::kFlavorFileURL] = url->String();
    drag.flavors[kFlavorDiskFile] = std::string();
    return drag;
  };
  callbacks.accept_drag = [this](const toolbox::Drag& drag, ListItemID target) {
    return AcceptsDrag(drag, target);
  };
  callbacks.receive_drag = [this](const toolbox::Drag& drag, ListItemID target) {
    return ReceiveDrag(drag, target);
  };
  list_.SetCallbacks(std::move(callbacks));
  AddColumn(list_, kFBColName);
  for (ListPropertyID id : ShownColumns()) AddColumn(list_, id);
  list_.SetDisclosureColumn(kFBColName);
  list_.SetSortProperty(kFBColName);
  list_.SetSortOrder(toolbox::ListSortOrder::kIncreasing);
  // With no pane control the list is not embedded and no command handler is installed, so target_
  // stays null.
  if (control_) {
    list_.Embed(*control_);
    target_ = control_->target();
    commandHandler_ = target_->InstallHandler(
        {{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
         {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus}},
        [this](runtime::HandlerCall&, runtime::Event& event) { return CommandEvent(event); });
  }
  // A home without a Desktop folder (a server's account, a fresh one) shows the home
  // folder rather than an empty pane.
  if (!startFolder || !SetFolder(*startFolder))
    if (!SetFolder(files::StandardFolderRef(files::StandardFolder::kDesktop).Path()))
      SetFolder(files::StandardFolderRef(files::StandardFolder::kHome).Path());
  // Sized after the first folder has been listed, so the widths fit its rows.
  list_.AutoSizeColumns();
  // As every list of the window: the name takes what the other columns leave.
  list_.SetStretchColumn(kFBColName);
}

// The control belongs to the window, which may be gone already; the list lets go of its
// widget by itself.
FileBrowser::~FileBrowser() {
  // Cleared first, so the list cannot call back into a pane being destroyed.
  list_.SetCallbacks({});
  if (target_) target_->RemoveHandler(commandHandler_);
}

// A path that is missing, or is not a folder after following links, changes nothing and returns
// false, which the constructor uses to fall back. Rows are removed before root_ is replaced,
// because the old records whose addresses are the row ids die with it. A trailing slash keeps the
// whole path as the name, and "/" is named "/".
bool FileBrowser::SetFolder(const std::string& path) {
  auto info = files::GetCatalogInfo(files::FileRef(path), files::LinkMode::kFollow);
  if (!info.ok() || !info->IsFolder()) return false;
  list_.RemoveAllItems();
  std::string name = path;
  if (const std::size_t slash = path.rfind('/'); slash != std::string::npos && slash + 1 < path.size())
    name = path.substr(slash + 1);
  root_ = MakeNode(path, name, *info, nullptr);
  root_->browser = this;
  Expand(*root_);
  list_.ScrollToTop();
  if (folderChanged_) folderChanged_(path);
  return true;
}

std::optional<std::string> FileBrowser::GetFolder() const {
  if (!root_) return std::nullopt;
  return root_->path;
}

// Loads the children once, then adds them as rows; the root's children go to the top level, id 0.
void FileBrowser::Expand(FileBrowserNode& node) {
  if (!node.childrenLoaded) FileBrowserNodeLoadChildren(node);
  std::vector<ListItemID> ids;
  for (const auto& child : node.children) ids.push_back(child->id());
  list_.AddItems(&node == root_.get() ? 0 : node.id(), ids);
  node.expanded = true;
}

// Row ids are record addresses, and an id is turned back into a record only after the list
// confirms it still holds that item.
FileBrowserNode* FileBrowser::NodeForItem(ListItemID item) const {
  if (!item || !list_.HasItem(item)) return nullptr;
  return reinterpret_cast<FileBrowserNode*>(item);
}

FileBrowserNode* FileBrowser::FirstSelectedItem() const {
  const auto selected = list_.SelectedItems();
  return selected.empty() ? nullptr : NodeForItem(selected.front());
}

// A folder row takes a drop into its target, a file row into the folder holding it, and no row
// into the pane's folder.
std::optional<std::string> FileBrowser::DropFolderForItem(ListItemID item) const {
  if (const FileBrowserNode* node = NodeForItem(item))
    return node->folder ? node->resolvedPath : FolderOf(node->path);
  return GetFolder();
}

// Columns in their current order with widths at the same positions (0 where the list gives none),
// plus the sort column and order as numbers.
values::Dictionary FileBrowser::CopyUserState() const {
  values::Array columns, widths;
  for (ListPropertyID id : list_.Columns()) {
    columns.emplace_back(values::Number::Int64(id));
    widths.emplace_back(values::Number::Int64(list_.ColumnWidth(id).value_or(0)));
  }
  return values::Dictionary{
      {"columns", values::Value(std::move(columns))},
      {"widths", values::Value(std::move(widths))},
      {"sortColumn", values::Value(values::Number::Int64(list_.SortProperty()))},
      {"sortOrder", values::Value(values::Number::Int64(static_cast<int>(list_.SortOrder())))},
  };
}

// Missing or malformed parts are skipped one by one. Columns present in the list move to
// consecutive positions in stored order, each with the width at the same index when it is 1 to
// 4096, so stored [Date, Name] puts Date first and Name second. Only as many entries as kColumns
// holds are read, and the sort order is taken only when it is 1 or 2.
void FileBrowser::ApplyUserState(const values::Value& state) {
  const values::Dictionary* d = state.AsDictionary();
  if (!d) return;
  const auto array = [&](const char* key) -> const values::Array* {
    auto it = d->find(key);
    return it == d->end() ? nullptr : it->second.AsArray();
  };
  const auto number = [](const values::Value& v) -> std::optional<std::int64_t> {
    const values::Number* n = v.AsNumber();
    return n ? std::optional<std::int64_t>(n->AsInt64()) : std::nullopt;
  };
  const values::Array* columns = array("columns");
  const values::Array* widths = array("widths");
  if (columns) {
    int position = 0;
    for (std::size_t i = 0; i < columns->size() && i < std::size(kColumns); ++i) {
      const auto id = number((*columns)[i]);
      if (!id || *id < kFBColName || *id > kFBColGroup || !list_.HasColumn(ListPropertyID(*id))) continue;
      list_.MoveColumn(ListPropertyID(*id), position++);
      if (widths && i < widths->size())
        if (const auto w = number((*widths)[i]); w && *w > 0 && *w <= 4096)
          list_.SetColumnWidth(ListPropertyID(*id), static_cast<int>(*w));
    }
  }
  if (auto it = d->find("sortColumn"); it != d->end())
    if (const auto id = number(it->second); id && list_.HasColumn(ListPropertyID(*id)))
      list_.SetSortProperty(ListPropertyID(*id));
  if (auto it = d->find("sortOrder"); it != d->end())
    if (const auto order = number(it->second); order && (*order == 1 || *order == 2))
      list_.SetSortOrder(static_cast<toolbox::ListSortOrder>(*order));
}

std::vector<std::string> FileBrowser::ShownNames() const {
  std::vector<std::string> names;
  for (ListItemID id : list_.Items(0, true))
    if (const FileBrowserNode* node = NodeForItem(id)) names.push_back(node->name);
  return names;
}

// Nested dictionaries by name, one level per open folder: {"src": {"lib": {}}} when src and the
// lib inside it are open.
values::Dictionary FileBrowser::CopyOpenFolders() const {
  std::function<values::Dictionary(const FileBrowserNode&)> copy = [&](const FileBrowserNode& node) {
    values::Dictionary open;
    for (const auto& child : node.children)
      if (child->expanded) open[child->name] = values::Value(copy(*child));
    return open;
  };
  return root_ ? copy(*root_) : values::Dictionary{};
}

// Names that are missing, or that belong to something unable to open in place, are skipped. A row
// is opened only when it is not already open, and nested names are matched against the children
// loaded at that point.
void FileBrowser::RestoreOpenFolders(const values::Dictionary& open) {
  std::function<void(FileBrowserNode&, const values::Dictionary&)> restore =
      [&](FileBrowserNode& node, const values::Dictionary& names) {
        for (const auto& child : node.children) {
          auto it = names.find(child->name);
          if (it == names.end() || !child->container) continue;
          if (!child->expanded) list_.OpenContainer(child->id());
          if (const values::Dictionary* nested = it->second.AsDictionary()) restore(*child, *nested);
        }
      };
  if (root_ && !open.empty()) restore(*root_, open);
}

// Setting is accepted only as text for the Name column, and it becomes a Rename, whose alerts
// report any failure.
toolbox::Status FileBrowser::ItemData(ListItemID item, ListPropertyID property, toolbox::ListItemData& data,
                                      bool set) {
  FileBrowserNode* node = reinterpret_cast<FileBrowserNode*>(item);
  if (!node) return toolbox::kListPropertyNotSupported;
  if (set) {
    if (property != kFBColName || !data.text()) return toolbox::kListPropertyNotSupported;
    Rename(*node, *data.text());
    return toolbox::kListNoErr;
  }
  switch (property) {
    case toolbox::kListPropertyEditable:
      // Every row claims to be editable; which cells really edit is set by the column flags, where
      // only Name has the editable flag.
      data.SetBoolean(true);
      return toolbox::kListNoErr;
    case toolbox::kListPropertyContainer:
      data.SetBoolean(node->container);
      return toolbox::kListNoErr;
    case kFBColName:
      data.SetText(node->name);
      data.SetIcon(node->folder ? toolbox::IconForFolder(16)
                                : toolbox::IconForFileExtension(Extension(node->name), 16));
      return toolbox::kListNoErr;
    case kFBColPermissions:
      data.SetText(CopyPermissionsString(node->info.mode));
      return toolbox::kListNoErr;
    case kFBColKind:
      data.SetText(KindText(*node));
      return toolbox::kListNoErr;
    case kFBColDate:
      // List dates count from 2001, so a modification time of 978307200 Unix seconds becomes 0
      // here.
      data.SetDate(static_cast<double>(node->info.modification_time.seconds) - kUnixToAbsolute);
      return toolbox::kListNoErr;
    case kFBColSize:
      // Folders pass -1 in place of their catalog size.
      data.SetText(util::CopyByteCountString(node->folder ? -1 : static_cast<std::int64_t>(node->info.size)));
      return toolbox::kListNoErr;
    case kFBColOwner:
      data.SetText(UserName(node->info.uid));
      return toolbox::kListNoErr;
    case kFBColGroup:
      data.SetText(GroupName(node->info.gid));
      return toolbox::kListNoErr;
    default:
      return toolbox::kListPropertyNotSupported;
  }
}

// A strict less-than used for sorting. Kind and name compare without case. Columns that do not
// order return false both ways, so all their rows tie.
bool FileBrowser::Compare(ListItemID first, ListItemID second, ListPropertyID property) const {
  const auto* a = reinterpret_cast<const FileBrowserNode*>(first);
  const auto* b = reinterpret_cast<const FileBrowserNode*>(second);
  switch (property) {
    case kFBColKind:
      return values::CompareStrings(KindText(*a), KindText(*b), values::kCaseInsensitive) ==
             values::ComparisonResult::kLessThan;
    case kFBColDate:
      return a->info.modification_time < b->info.modification_time;
    case kFBColSize:
      // Folders first, in no order among themselves; then files by size.
      if (a->folder || b->folder) return a->folder && !b->folder;
      return a->info.size < b->info.size;
    case kFBColName:
      return values::CompareStrings(a->name, b->name, values::kCaseInsensitive) ==
             values::ComparisonResult::kLessThan;
    default:
      return false;  // permissions, owner and group do not order
  }
}

void FileBrowser::Notify(ListItemID item, toolbox::ListNotification what) {
  FileBrowserNode* node = NodeForItem(item);
  if (!node) return;
  switch (what) {
    // Opening a row loads and adds its children. Closing only clears the flag and keeps the
    // records and their watches.
    case toolbox::ListNotification::kContainerOpened:
      if (node->container) Expand(*node);
      return;
    case toolbox::ListNotification::kContainerClosed:
      node->expanded = false;
      return;
    case toolbox::ListNotification::kItemDoubleClicked:
      // The path is copied first, because SetFolder replaces root_ and so destroys this node and
      // the string it holds.
      if (node->folder) SetFolder(std::string(node->resolvedPath));
      return;
    default:
      return;
  }
}

// Matches either the listed path or a link's target. Only loaded subtrees are searched, so a
// folder never opened here is not found.
FileBrowserNode* FileBrowser::NodeForFolder(const std::string& path) const {
  std::function<FileBrowserNode*(FileBrowserNode&)> find = [&](FileBrowserNode& node) -> FileBrowserNode* {
    if (node.resolvedPath == path || node.path == path) return &node;
    for (const auto& child : node.children)
      if (child->childrenLoaded)
        if (FileBrowserNode* found = find(*child)) return found;
    return nullptr;
  };
  return root_ ? find(*root_) : nullptr;
}

// The root is always shown. Another folder counts only while it is expanded and open as a row,
// which means its children are rows the list knows.
bool FileBrowser::Shown(const FileBrowserNode& node) const {
  return &node == root_.get() || (node.expanded && list_.HasItem(node.id()) && list_.IsOpen(node.id()));
}

// Snapshots what each row shows, reloads while keeping records by name, and then passes the list
// only the differences: rows removed, rows added, and kept rows whose snapshot changed. The
// removed records stay held in removed until the end, so their ids stay valid while their rows go.
void FileBrowser::RefreshNode(FileBrowserNode& node) {
  std::fprintf(stderr, "Refreshing %s\n", node.name.c_str());
  // What the rows show of each item before: only rows whose item changed are redrawn, so
  // that a refresh leaves alone a row whose name is being edited.
  const auto shows = [](const files::CatalogInfo& i) {
    return std::make_tuple(i.size, i.modification_time, i.mode, i.uid, i.gid);
  };
  // Keyed by record address, which stays the same for a reused record.
  std::map<const FileBrowserNode*, decltype(shows(node.info))> before;
  for (const auto& child : node.children) before.emplace(child.get(), shows(child->info));
  std::vector<FileBrowserNode*> added;
  std::vector<std::unique_ptr<FileBrowserNode>> removed;
  FileBrowserNodeLoadChildren(node, false, &added, &removed);
  if (!Shown(node)) return;  // its rows come with the next opening
  // The root's rows sit at the top level, id 0.
  const ListItemID container = &node == root_.get() ? 0 : node.id();
  std::vector<ListItemID> gone, fresh, kept;
  for (const auto& child : removed) gone.push_back(child->id());
  if (!gone.empty()) list_.RemoveItems(container, gone);
  for (const FileBrowserNode* child : added) fresh.push_back(child->id());
  if (!fresh.empty()) list_.AddItems(container, fresh);
  // The rows kept stay; those whose size, date, permissions or owner changed are redrawn.
  for (const auto& child : node.children) {
    auto it = before.find(child.get());
    if (it != before.end() && it->second != shows(child->info)) kept.push_back(child->id());
  }
  if (!kept.empty()) list_.UpdateItems(kept);
}

// A change for a folder not loaded here is ignored.
void FileBrowser::FolderChanged(const std::string& path) {
  if (FileBrowserNode* node = NodeForFolder(path)) RefreshNode(*node);
}

// A warning with one default OK button, run through the presenter.
void FileBrowser::Alert(const std::string& message, const std::string& explanation) {
  toolbox::AlertRequest alert;
  alert.style = toolbox::AlertStyle::kWarning;
  alert.message = message;
  alert.informative = explanation;
  alert.buttons.push_back({values::Localized("OK"), true, false});
  toolbox::GetPresenter().RunAlert(alert);
}

namespace {

// The node and every record below it follow a rename of a folder above them.
void MovePaths(FileBrowserNode& node, const std::string& from, const std::string& to) {
  for (auto& child : node.children) {
    for (std::string* path : {&child->path, &child->resolvedPath})
      if (path->starts_with(from + "/")) *path = to + path->substr(from.size());
    MovePaths(*child, from, to);
  }
}

}  // namespace

// The same name succeeds at once without touching the disk. Names that fail validation, or that
// the file system rejects as bad, get one alert; duplicates, permission errors and other codes
// each get their own. On success the record, its descendants' paths and its row are updated, and a
// link keeps its resolved path because its target has not moved.
bool FileBrowser::Rename(FileBrowserNode& node, const std::string& name) {
  if (name == node.name) return true;
  const auto badName = [&] {
    Alert(values::Format(values::Localized("kRenameBadName"), {name}),
          values::Localized("kRenameBadNameExplanation"));
    return false;
  };
  if (!util::ValidateFileName(name, false)) return badName();
  const files::FileRef from(node.path);
  const files::FileRef to = from.Parent().Child(name);
  // Never over an item of that name: rename(2) would silently destroy it.
  const files::Status status = files::RenameNoReplace(from, to);
  switch (status.code()) {
    case files::noErr:
      break;
    case files::bdNamErr:
      return badName();
    case files::dupFNErr:
      Alert(values::Format(values::Localized("kRenameDuplicate"), {name}));
      return false;
    case files::afpAccessDenied:
      Alert(values::Format(values::Localized("kRenamePermissionsDenied"), {node.name}));
      return false;
    default:
      Alert(values::Format(values::Localized("kRenameBadMisc"), {static_cast<int>(status.code())}));
      return false;
  }
  const std::string oldPath = node.path;
  node.name = name;
  node.path = to.Path();
  if (!node.info.is_symlink) node.resolvedPath = node.path;
  MovePaths(node, oldPath, node.path);
  if (list_.HasItem(node.id())) list_.UpdateItems({node.id()});
  return true;
}

// The parent is a selected folder, a selected file's parent, or the pane's folder. A closed parent
// row is opened first. Names go base, "base 2", "base 3" and so on from the localized base,
// stopping at the first attempt that is not a duplicate. The new row is selected, scrolled into
// view and put into name editing.
FileBrowserNode* FileBrowser::NewFolder() {
  FileBrowserNode* parent = FirstSelectedItem();
  if (parent && !parent->folder) parent = parent->parent;
  if (!parent) parent = root_.get();
  if (!parent) return nullptr;
  if (parent->container && parent != root_.get() && !list_.IsOpen(parent->id()))
    list_.OpenContainer(parent->id());
  const files::FileRef folder(parent->resolvedPath);
  const std::string untitled = values::Localized("kUntitledFolder");
  files::Status status;
  std::string name;
  // Bounded: a folder full of "untitled N" names ends in an alert, not a hang.
  for (int n = 1; n <= 10000; ++n) {
    name = n == 1 ? untitled : values::Format("%@ %d", {untitled, n});
    status = files::CreateFolder(folder.Child(name));
    if (status.code() != files::dupFNErr) break;
  }
  if (status.code() == files::afpAccessDenied) {
    Alert(values::Format(values::Localized("kNewFolderPermissions"), {parent->name}));
    return nullptr;
  }
  if (!status.ok()) {
    Alert(values::Format(values::Localized("kNewFolderMisc"), {static_cast<int>(status.code())}));
    return nullptr;
  }
  // The folder exists on disk, but the parent's children were never read, so no record is made;
  // the row comes when the parent is opened.
  if (!parent->childrenLoaded) return nullptr;
  // A refresh may have listed it already (the watch runs before this when the loop turned).
  for (const auto& child : parent->children)
    if (child->name == name) return child.get();
  auto info = files::GetCatalogInfo(folder.Child(name), files::LinkMode::kFollow);
  if (!info.ok()) return nullptr;
  parent->children.push_back(MakeNode(folder.Child(name).Path(), name, *info, parent));
  FileBrowserNode* made = parent->children.back().get();
  if (Shown(*parent)) {
    list_.AddItems(parent == root_.get() ? 0 : parent->id(), {made->id()});
    list_.SetSelectedItems({made->id()});
    list_.Reveal(made->id());
    list_.BeginEdit(made->id(), kFBColName);
  }
  return made;
}

// The header menu lists the optional columns, each checked when shown and tagged with its column
// id for MenuChosen. The row menu lists only the commands whose rule allows them now.
toolbox::MenuRef FileBrowser::ContextMenu(bool header) {
  toolbox::MenuRef menu = toolbox::Menu::Create(kFileBrowserMenuID);
  if (header) {
    for (ListPropertyID id :
         {kFBColKind, kFBColDate, kFBColSize, kFBColPermissions, kFBColOwner, kFBColGroup}) {
      // Every id in this list appears in kColumns, so the search finds a row.
      const auto* column = std::find_if(std::begin(kColumns), std::end(kColumns),
                                        [id](const ColumnInfo& c) { return c.id == id; });
      const int item = menu->AppendItem(values::Localized(column->title));
      if (list_.HasColumn(id)) menu->SetItemMark(item, toolbox::kCheckMark);
      menu->SetItemProperty(item, util::kAppSignature, kColumnItemProperty,
                            values::Value(values::Number::Int64(id)));
    }
    return menu;
  }
  // The items the table's rules allow for the selection: the menu offers nothing inert.
  for (const auto& [text, command] : kMenuCommands)
    if (CommandEnabled(command)) menu->AppendItem(values::Localized(text), command);
  return menu;
}

// Adds or removes the column and saves the optional columns now shown, in the fixed order. With
// none left the stored array is empty, and the defaults return next time.
void FileBrowser::ToggleColumn(ListPropertyID id) {
  if (list_.HasColumn(id))
    list_.RemoveColumn(id);
  else
    AddColumn(list_, id);
  values::Array stored;
  for (ListPropertyID shown : FileBrowserColumnsToStore(list_.Columns()))
    stored.emplace_back(values::Number::Int64(shown));
  util::WriteHostSetting(util::kFileBrowserColumnsKey, values::Value(std::move(stored)));
}

// Header items are recognised by their column property, and a value outside the optional range is
// ignored. Other items become a command event sent to the pane's own target.
void FileBrowser::MenuChosen(const toolbox::MenuSelection& chosen) {
  if (!chosen.chosen() || !chosen.menu) return;
  if (const values::Value* column =
          chosen.menu->ItemProperty(chosen.item, util::kAppSignature, kColumnItemProperty)) {
    if (const values::Number* id = column->AsNumber()) {
      if (id->AsInt64() >= kFBColPermissions && id->AsInt64() <= kFBColGroup)
        ToggleColumn(static_cast<ListPropertyID>(id->AsInt64()));
    }
    return;
  }
  // Sent from the pane as a menu's command is: the table's line runs for this pane, and
  // what the pane passes on goes to the window and the application.
  if (!target_ || chosen.command == 0) return;
  const runtime::EventRef event = toolbox::MakeCommandEvent(
      toolbox::kEventCommandProcess, toolbox::Command{chosen.command, kFileBrowserMenuID, chosen.item});
  target_->Send(*event);
}

// Off for a command missing from the table or marked pending, and on for an entry without a rule.
// The rule runs with this pane as gCommandPane.
bool FileBrowser::CommandEnabled(values::FourCharCode command) {
  const CommandEntry* entry = FindCommand(CommandScope::kLocalPane, command);
  if (!entry || entry->pending()) return false;
  CommandPaneScope scope(this);
  return !entry->enabled || entry->enabled();
}

// Status queries are answered here with CommandEnabled. A process event dispatches through the
// table with this pane in scope, and the table's handler, PaneCommand, calls ProcessCommand.
runtime::Status FileBrowser::CommandEvent(runtime::Event& event) {
  const toolbox::Command command = toolbox::GetCommand(event);
  const CommandEntry* entry = FindCommand(CommandScope::kLocalPane, command.id);
  if (!entry || entry->pending()) return runtime::kEventNotHandledErr;
  if (event.kind() == toolbox::kEventCommandUpdateStatus) {
    toolbox::SetCommandEnabled(event, CommandEnabled(command.id));
    return runtime::kNoErr;
  }
  CommandPaneScope scope(this);
  return DispatchCommand(CommandScope::kLocalPane, command.id);
}

// Rename starts editing the first selected row's name; the edit finishes through ItemData and
// Rename. Move to trash collects each selected item's folder, drops duplicates and refreshes each
// folder once after the move.
bool FileBrowser::ProcessCommand(values::FourCharCode command) {
  if (command == kFileBrowserNewFolderCommand) {
    NewFolder();
    return true;
  }
  if (command == kFileBrowserRenameCommand) {
    if (FileBrowserNode* node = FirstSelectedItem()) list_.BeginEdit(node->id(), kFBColName);
    return true;
  }
  if (command == kFileBrowserRevealCommand) {
    if (FileBrowserNode* node = FirstSelectedItem()) queue::RevealInFinder(files::FileRef(node->path));
    return true;
  }
  if (command == kFileBrowserMoveToTrashCommand) {
    std::vector<std::string> paths, parents;
    for (ListItemID id : list_.SelectedItems())
      if (FileBrowserNode* node = NodeForItem(id)) {
        paths.push_back(node->path);
        parents.push_back(node->parent ? node->parent->resolvedPath : FolderOf(node->path));
      }
    util::MoveItemsToTrash(paths);
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (const std::string& parent : parents) FolderChanged(parent);
    return false;
  }
  return false;
}

// Remote rows are always accepted. Local files are refused on a file row and need at least one
// item that carries a file URL.
bool FileBrowser::AcceptsDrag(const toolbox::Drag& drag, ListItemID target) const {
  if (FileBrowserDragHasRemoteItems(drag)) return true;
  if (const FileBrowserNode* node = NodeForItem(target); node && !node->folder) return false;
  return std::any_of(drag.items.begin(), drag.items.end(),
                     [](const toolbox::DragItem& item) { return item.HasFlavor(toolbox::kFlavorFileURL); });
}

// Remote rows download into DropFolderForItem, so a file row stands for its folder, while local
// files dropped on a file row are refused. Items whose URL is absent, too long or not a file path
// are skipped, and with none left nothing happens.
bool FileBrowser::ReceiveDrag(const toolbox::Drag& drag, ListItemID target) {
  if (FileBrowserDragHasRemoteItems(drag)) {
    const auto folder = DropFolderForItem(target);
    return folder && FileBrowserAcceptDrop(drag, *folder);
  }
  std::optional<std::string> folder = GetFolder();
  if (const FileBrowserNode* node = NodeForItem(target)) {
    if (!node->folder) return false;
    folder = node->resolvedPath;
  }
  if (!folder) return false;
  std::vector<std::string> paths;
  for (const auto& item : drag.items) {
    const auto text = item.Flavor(toolbox::kFlavorFileURL);
    // A path is at most 4096 bytes; an escaped URL of one at most three times that.
    const auto url = text && text->size() <= 3 * 4096 + 16 ? values::Url::Create(*text) : std::nullopt;
    if (auto path = url ? values::PathFromFileUrl(*url) : std::nullopt) paths.push_back(*path);
  }
  if (paths.empty()) return false;
  MoveItemsInto(paths, *folder);
  return true;
}

// Each path is checked for being a folder, so FileBrowserItemsToMove can drop items inside a moved
// folder. Items already in the destination are skipped, and a failed move is logged while the rest
// go on. Each source folder is refreshed after its item moves, and the destination once at the
// end.
void FileBrowser::MoveItemsInto(const std::vector<std::string>& paths, const std::string& folder) {
  std::vector<std::pair<std::string, bool>> items;
  for (const std::string& path : paths) items.emplace_back(path, files::IsFolder(files::FileRef(path)));
  const files::FileRef destination(folder);
  for (const std::string& path : FileBrowserItemsToMove(std::move(items))) {
    const files::FileRef item(path);
    if (item.Parent() == destination) continue;  // already there
    // A move never replaces an item of the same name in the destination.
    const files::Status status = files::RenameNoReplace(item, destination.Child(item.Name()));
    if (!status.ok())
      std::fprintf(stderr, "Truvane: could not move %s into %s: %s\n", path.c_str(), folder.c_str(),
                   status.Describe().c_str());
    FolderChanged(item.Parent().Path());
  }
  FolderChanged(folder);
}

// Any one download row, FTP row or other remote node row makes the whole drag remote.
bool FileBrowserDragHasRemoteItems(const toolbox::Drag& drag) {
  return std::any_of(drag.items.begin(), drag.items.end(), [](const toolbox::DragItem& item) {
    return item.HasFlavor(kFlavorDownloadRow) || item.HasFlavor(kFlavorDotMacNode) ||
           item.HasFlavor(kFlavorFTPNode);
  });
}

// The destination becomes alias bytes once, shared by every request, and without them nothing is
// taken. Download rows are queued again with their URLs and credentials under this session's batch
// id, and remote rows go to the rows service. Only items taken are counted, and that count names
// the undo action in the singular or the plural.
bool FileBrowserAcceptDrop(const toolbox::Drag& drag, const std::string& folder) {
  const std::optional<values::Bytes> destination = queue::MakeAliasBytes(files::FileRef(folder));
  if (!destination) return false;
  int taken = 0;
  for (const auto& item : drag.items) {
    if (item.HasFlavor(kFlavorDownloadRow)) {
      const auto wrapper = item.object.As<queue::DownloadQueueWrapper>();
      if (!wrapper) continue;
      queue::AddDownloadRequest request;
      request.urlEntries = wrapper->element().urlData;
      request.destination = destination;
      request.useAuth = wrapper->element().useAuth;
      request.user = wrapper->element().authUser;
      request.password = wrapper->element().authPassword;
      request.updateList = false;
      request.batchID = util::GetSessionUUIDString();
      if (queue::AddDownload(request)) ++taken;
    } else if (item.HasFlavor(kFlavorFTPNode)) {
      if (auto node = item.object.As<browser::FTPNodeRow>())
        if (browser::RemoteRowsServiceSlot::Get().DownloadFTPNodeTo(node, folder)) ++taken;
    } else if (item.HasFlavor(kFlavorDotMacNode)) {
      if (auto node = item.object.As<browser::DotMacNodeRow>())
        if (browser::RemoteRowsServiceSlot::Get().DownloadDotMacNodeTo(node, folder)) ++taken;
    }
  }
  if (taken == 1) queue::TruvaneUndoSetActionName(values::Localized("Add Download"));
  if (taken > 1)
    queue::TruvaneUndoSetActionName(values::Format(values::Localized("Add %d downloads"), {taken}));
  return taken > 0;
}

// Exposes the local-pane command table.
std::span<const CommandEntry> LocalPaneCommandEntries() {
  return kLocalPaneCommands;
}

}  // namespace ui
