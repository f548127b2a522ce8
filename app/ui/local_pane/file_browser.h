#pragma once
// The local-files pane: a list of the items of one local folder, shown beside a remote
// server's list when that server uses split panes. Folders open in place with their
// disclosure triangles; a double click on a folder shows it as the pane's folder. Items
// dragged from the download list or a remote browser and dropped on a folder are
// downloaded into it (FileBrowserAcceptDrop).
//
// Each shown item is a FileBrowserNode owned by its parent's node; the pane owns the node
// of the folder it shows. A folder's children are read the first time it opens, at most
// kFileBrowserMaxChildren of them (a folder with more shows the first ones by name), and
// hidden items (names beginning with ".") never appear. From then on the folder is watched:
// a change on disk reads it again, keeping the records (and rows, and open folders) of the
// items still there, dropping the rows of the ones gone and adding rows for new ones.
//
// Renaming in place and the contextual menu's commands (new folder, rename, show in the
// file manager, move to the Trash) work on the disk at once. A rename or a move never
// replaces an item that has the name already: the name is refused instead.
//
// Local items dragged onto a folder row (or the pane) are moved there; remote items are
// downloaded there. Rows dragged out carry their file URLs (an FTP folder of the main list
// takes them as uploads).
//
// Columns: Name (always), then the ones of the preference "FB columns" (ids in array
// order; without it Date Modified, Kind and Size); the column header's contextual menu
// shows and hides them and writes the preference.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ui/commands/command_table.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/tree/folder_watch.h"
#include "platform/runtime/events/event_target.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/views/drag.h"
#include "platform/values/fourcc.h"
#include "platform/values/value.h"

namespace toolbox {
class Window;
}  // namespace toolbox

namespace ui {

inline constexpr toolbox::ListPropertyID kFBColName = 1024;
inline constexpr toolbox::ListPropertyID kFBColPermissions = 1025;
inline constexpr toolbox::ListPropertyID kFBColKind = 1026;
inline constexpr toolbox::ListPropertyID kFBColDate = 1027;
inline constexpr toolbox::ListPropertyID kFBColSize = 1028;
inline constexpr toolbox::ListPropertyID kFBColOwner = 1029;
inline constexpr toolbox::ListPropertyID kFBColGroup = 1030;

inline constexpr std::size_t kFileBrowserMaxChildren = 65536;

// The contextual menu's commands: lines of the command table in the local-pane scope, run
// and enabled for the pane the command reaches (LocalPaneCommandEntries).
inline constexpr values::FourCharCode kFileBrowserNewFolderCommand = values::FourCC("LCsf");
inline constexpr values::FourCharCode kFileBrowserRenameCommand = values::FourCC("LReA");
inline constexpr values::FourCharCode kFileBrowserRevealCommand = values::FourCC("LRve");
inline constexpr values::FourCharCode kFileBrowserMoveToTrashCommand = values::FourCC("LMTr");
inline constexpr std::int16_t kFileBrowserMenuID = 1024;

class FileBrowser;

struct FileBrowserNode {
  std::string path;          // the item
  std::string resolvedPath;  // the item, or the folder a link to a folder leads to
  std::string name;
  files::CatalogInfo info;
  bool folder = false;     // opens as a folder (a link to a folder included)
  bool container = false;  // opens in place (a real folder, not a link)
  FileBrowserNode* parent = nullptr;
  std::vector<std::unique_ptr<FileBrowserNode>> children;
  bool childrenLoaded = false;
  bool expanded = false;
  FileBrowser* browser = nullptr;  // the pane; null for a record read outside one
  // The watch on the folder, made when its children are first read in a pane.
  std::unique_ptr<files::FolderWatch> subscription;

  toolbox::ListItemID id() const { return reinterpret_cast<toolbox::ListItemID>(this); }
};

class FileBrowser {
 public:
  // FileBrowserCreate: the pane as a control of `window` at `bounds`, showing
  // `startFolder` (the user's Desktop folder when none or not a folder, the home folder
  // when there is no Desktop folder either).
  FileBrowser(toolbox::Window& window, const toolbox::ControlSpec& desc,
              const std::optional<std::string>& startFolder);
  ~FileBrowser();
  FileBrowser(const FileBrowser&) = delete;
  FileBrowser& operator=(const FileBrowser&) = delete;

  toolbox::Control* control() const { return control_; }
  toolbox::ListView& list() { return list_; }

  // FileBrowserSetFolder: false (and nothing changes) when the path is not a folder.
  bool SetFolder(const std::string& path);
  // FileBrowserGetFolder: nothing when the pane shows no folder.
  std::optional<std::string> GetFolder() const;
  // FileBrowserCopyOpenFolders: name -> the same for its open subfolders, for every
  // expanded folder below the shown one.
  values::Dictionary CopyOpenFolders() const;
  // FileBrowserRestoreOpenFolders: opens the named folders again, level by level.
  void RestoreOpenFolders(const values::Dictionary& open);
  // The folder the pane shows changed (the path bar above it follows).
  void SetFolderChangedHandler(std::function<void(const std::string& folder)> handler) {
    folderChanged_ = std::move(handler);
  }

  // The columns' order and widths and the sort, as the preferences keep them between
  // showings ("browser_db_settings"); applying takes what it knows of a stored value and
  // leaves the rest as it is.
  values::Dictionary CopyUserState() const;
  void ApplyUserState(const values::Value& state);

  // The names of the rows shown, in row order, children after their folder.
  std::vector<std::string> ShownNames() const;
  FileBrowserNode* NodeForItem(toolbox::ListItemID item) const;
  // FileBrowserFirstSelectedItem
  FileBrowserNode* FirstSelectedItem() const;
  // The record of the folder at `path` among those read, nullptr when none is.
  FileBrowserNode* NodeForFolder(const std::string& path) const;

  // FileBrowserRefreshNode: reads the folder again and brings its rows up to date.
  void RefreshNode(FileBrowserNode& node);
  // The contextual menu (`header`: of the column header) and the commands.
  toolbox::MenuRef ContextMenu(bool header);
  void MenuChosen(const toolbox::MenuSelection& chosen);
  // The work of the pane's commands: true when the command was handled (moving to the
  // Trash passes it on after its work).
  bool ProcessCommand(values::FourCharCode command);
  // What the command table's rule says of `command` for this pane's selection now; false
  // for a command that is not the pane's.
  bool CommandEnabled(values::FourCharCode command);
  // Renames the item as an edit of its name does: false (after an alert) when refused.
  bool Rename(FileBrowserNode& node, const std::string& name);
  // Makes a new folder as the new-folder command does; its record, nullptr after an alert.
  FileBrowserNode* NewFolder();

  // Drags in: remote items are downloaded, local items moved into the folder of `target`.
  bool AcceptsDrag(const toolbox::Drag& drag, toolbox::ListItemID target) const;
  bool ReceiveDrag(const toolbox::Drag& drag, toolbox::ListItemID target);
  // Moves local items into `folder` as a drop does, a folder's own items once with it.
  void MoveItemsInto(const std::vector<std::string>& paths, const std::string& folder);
  // Where remote items dropped on the pane go: the row's folder (a file: its folder), else
  // the pane's folder.
  std::optional<std::string> DropFolderForItem(toolbox::ListItemID item) const;

 private:
  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set);
  bool Compare(toolbox::ListItemID first, toolbox::ListItemID second, toolbox::ListPropertyID property) const;
  void Notify(toolbox::ListItemID item, toolbox::ListNotification what);
  void Expand(FileBrowserNode& node);
  void ToggleColumn(toolbox::ListPropertyID id);
  // Tells the pane that a folder changed (after a move or a trashing).
  void FolderChanged(const std::string& path);
  bool Shown(const FileBrowserNode& node) const;
  void Alert(const std::string& message, const std::string& explanation = {});
  // The control's handler: commands and status questions of the pane's table lines.
  runtime::Status CommandEvent(runtime::Event& event);

  toolbox::Control* control_ = nullptr;
  // Kept apart from the control, which the window may have let go of before the pane.
  std::shared_ptr<runtime::EventTarget> target_;
  runtime::HandlerRef commandHandler_;
  toolbox::ListView list_;
  std::unique_ptr<FileBrowserNode> root_;
  std::function<void(const std::string&)> folderChanged_;
};

// The pane's lines of the command table: new folder, rename, show in the file manager, move
// to the Trash, each with its rule for the pane's selection.
std::span<const CommandEntry> LocalPaneCommandEntries();

// FileBrowserNodeLoadChildren: reads the folder's items but the hidden ones. `fresh`
// drops the records read before; otherwise a record whose name is still there is kept
// (its information brought up to date) and the others are handed back in `removed`; the new
// records are listed in `added`. An item that changed between folder and file counts as
// removed and added. In a pane the folder is watched from its first reading on.
void FileBrowserNodeLoadChildren(FileBrowserNode& node, bool fresh = true,
                                 std::vector<FileBrowserNode*>* added = nullptr,
                                 std::vector<std::unique_ptr<FileBrowserNode>>* removed = nullptr);

// "FB columns" as written: the shown columns besides Name, in the fixed order Kind, Date
// Modified, Size, Permissions, Owner, Group.
std::vector<toolbox::ListPropertyID> FileBrowserColumnsToStore(
    const std::vector<toolbox::ListPropertyID>& shown);

// The items a local drop moves, in the order moved: sorted by path (a folder's path with a
// "/" after it), leaving out what lies inside a folder moved before it.
std::vector<std::string> FileBrowserItemsToMove(
    std::vector<std::pair<std::string, bool>> pathsAndFolderFlags);

// FileBrowserDragHasRemoteItems: some item is a queue item, an online-disk node or an
// FTP node.
bool FileBrowserDragHasRemoteItems(const toolbox::Drag& drag);
// FileBrowserAcceptDrop: the dragged remote items are downloaded into `folder` (queue
// items as new downloads, FTP folders through their connection); true when any was taken.
bool FileBrowserAcceptDrop(const toolbox::Drag& drag, const std::string& folder);

}  // namespace ui
