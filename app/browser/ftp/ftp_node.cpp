/*
 * Keeps a registry of FTP server trees keyed by host ID and runs each tree of FTPNode folders
 * against the single connection held by its root. Listing works like this: StartListing creates an
 * FTPLister, which queues a list request on the root's connection. The connection's data callback
 * feeds bytes to that lister, which parses them into FTPItems, and Deliver hands them to newItems.
 * newItems wires up the child nodes, carries any pending recursive delete, download or permission
 * change into them, and reshows the rows. Server operations (delete, create, rename, move, chmod,
 * upload) all reach the connection through openConnection, which finds the root by ID. The
 * registry, the next host ID and the record-to-file map are process-wide statics shared by every
 * tree.
 */
#include "app/browser/ftp/ftp_node.h"

#include <cstdio>
#include <unordered_map>

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_place_text.h"
#include "app/browser/ftp/ftp_urls.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/browser/services/remote_list_notices.h"
#include "app/engine/ftp/ftp_path.h"
#include "app/engine/ftp/ftp_request_queue.h"
#include "app/engine/ftp/ftp_socket_io.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/files/file_bridges.h"
#include "app/util/files/file_names.h"
#include "app/util/files/path_utilities.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/dates/clock.h"

namespace browser {
namespace {

using engine::FTPConnectionParam;
using engine::FTPRequest;
using engine::FTPRequestType;

// The data connection is read in pieces of this size; only the unparsed rest of the last
// line is kept between pieces.
constexpr std::size_t kListingReadSize = 24576;

// Maps a host ID to its root node. FTPNodeForHostID and the connection callbacks find a tree only
// through this map, navigateToPath swaps the entry for a fresh root, and FTPNodeDisconnect erases
// it.
std::map<std::uint32_t, FTPNodeRef>& Roots() {
  static std::map<std::uint32_t, FTPNodeRef> roots;
  return roots;
}

// The ID the next root will take. FTPNodeCreateRoot advances it only after a root is accepted,
// wrapping from kLastFTPHostID back to kFirstFTPHostID.
std::uint32_t& NextHostID() {
  static std::uint32_t next = kFirstFTPHostID;
  return next;
}

// Weak pointers, so a listed file lives only as long as its folder's items hold it; expired
// entries are erased lazily by RemoteFileForRecord.
std::unordered_map<const void*, std::weak_ptr<RemoteFile>>& FilesByRecord() {
  static std::unordered_map<const void*, std::weak_ptr<RemoteFile>> files;
  return files;
}

RemoteListNotices& ListNotices() {
  return RemoteListNoticesSlot::Get();
}

queue::MainListItem FileItem(const RemoteFile& file) {
  return queue::MainListItem(file.record);
}

// Read on every call, so a changed setting shows at the next AddItemRows or newItems.
bool HideHiddenFiles() {
  return util::ReadSetting(util::kHideHiddenFilesKey);
}

// Paths are kept without a leading slash: ("", "a") gives "a", ("pub", "a") gives "pub/a", and
// ("pub/", "a") also gives "pub/a".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The connection's record is dropped on a later pass of the loop: the command client may
// still be on the stack below the callback that replaced it.
void RetireConnection(std::unique_ptr<FTPConnectionParam> connection) {
  if (!connection) return;
  engine::FTPConnectionClose(*connection);
  // The shared_ptr copy captured by the empty task owns the record, so it is freed only when the
  // loop has run the task and destroyed the task's capture.
  std::shared_ptr<FTPConnectionParam> keep(std::move(connection));
  runtime::RunLoop::Current()->Perform([keep] {});
}

std::string AnonymousPassword() {
  return util::ReadSetting(util::kAnonymousFTPPasswordKey);
}

}  // namespace

// An item is either a folder node or a file; the node's name wins, otherwise the file must be set.
const std::string& FTPItem::name() const {
  return node ? node->nameRef() : file->name;
}

// ---- Registry ----

FTPNodeRef FTPNodeForHostID(std::uint32_t ftpHostID) {
  // Returns null for an unknown ID, including one whose tree was disconnected.
  auto it = Roots().find(ftpHostID);
  return it == Roots().end() ? nullptr : it->second;
}

std::vector<FTPNodeRef> CopyFTPRootNodes() {
  std::vector<FTPNodeRef> out;
  for (auto& [id, node] : Roots()) out.push_back(node);
  return out;
}

// Returns null both for a record never registered and for one whose file no longer exists; the
// stale entry is dropped then.
RemoteFileRef RemoteFileForRecord(const void* record) {
  auto it = FilesByRecord().find(record);
  if (it == FilesByRecord().end()) return nullptr;
  RemoteFileRef file = it->second.lock();
  if (!file) FilesByRecord().erase(it);
  return file;
}

FTPNodeRef FTPNodeCreateRoot(const std::string& location, const std::optional<std::string>& user,
                             const std::optional<std::string>& password,
                             const std::optional<std::string>& favourite, bool secure) {
  std::string rest = location;
  if (rest.starts_with("ftp://")) rest.erase(0, 6);
  if (rest.starts_with("ftps://")) {
    rest.erase(0, 7);
    secure = true;
  }
  // The ID is only read here; it is committed at the advance below, so a rejected location does
  // not use one up.
  const std::uint32_t id = NextHostID();
  auto root = std::make_shared<FTPNode>(favourite ? *favourite : rest, id);
  // With no user, or an empty one, the login is anonymous with the password from settings, and any
  // given password is ignored.
  if (!user || user->empty()) {
    root->user_ = "anonymous";
    root->pass_ = AnonymousPassword();
  } else {
    root->user_ = *user;
    root->pass_ = password.value_or("");
  }
  const std::size_t slash = rest.find('/');
  root->host_ = rest.substr(0, slash);
  // The folder given with the server is read as every FTP path is (ftp_path.h): from the
  // server's top folder after "%2F", else from the login folder, which the login tells.
  const std::string folder = slash == std::string::npos ? std::string() : rest.substr(slash);
  root->path_ = std::string(engine::FTPPathRest(folder));
  root->pathFromLogin_ = !engine::FTPPathStartsAtTop(folder);
  root->secure_ = secure;
  if (root->host_.empty() || !FTPFolderURL(root->host_, root->path_, secure, false)) return nullptr;
  NextHostID() = id >= kLastFTPHostID ? kFirstFTPHostID : id + 1;
  root->favourite_ = favourite;
  // Marked open so that the listing made after the first login shows its rows.
  root->wasOpen_ = true;
  Roots()[id] = root;
  return root;
}

// ---- FTPNode ----

FTPNode::FTPNode(std::string name, std::uint32_t ftpHostID) : name_(std::move(name)), ftpHostID_(ftpHostID) {}

FTPNode::~FTPNode() {
  if (connection_) RetireConnection(std::move(connection_));
}

queue::MainListItem FTPNode::Item() {
  return queue::MakeListItem(Row());
}

std::string FTPNode::password() const {
  return pass_;
}

FTPNodeRef FTPNode::rootNode() const {
  return FTPNodeForHostID(ftpHostID_);
}

// Walks parent links to the top rather than looking the root up in the registry.
bool FTPNode::rootOpenedFromFavourite() const {
  if (isRoot()) return favourite_.has_value();
  FTPNodeRef root = parent();
  while (FTPNodeRef up = root->parent()) root = up;
  return root->favourite_.has_value();
}

// Also true when node is this node itself; it walks up from node through parent() until it meets
// this node or runs out of parents.
bool FTPNode::isAParentOf(const FTPNode& node) const {
  for (const FTPNode* n = &node; n;) {
    if (n == this) return true;
    FTPNodeRef p = n->parent();
    n = p.get();
  }
  return false;
}

// Copies only the connection settings; path, favourite and name encoding stay the node's own.
void FTPNode::InheritFrom(const FTPNode& parent) {
  secure_ = parent.secure_;
  host_ = parent.host_;
  user_ = parent.user_;
  pass_ = parent.pass_;
}

// shared_from_this on a const node yields a const pointer, hence the cast; this node must already
// be owned by a shared_ptr.
FTPNodeRef FTPNode::MakeChild(const std::string& name) const {
  auto child = std::make_shared<FTPNode>(name, ftpHostID_);
  child->InheritFrom(*this);
  child->parent_ = std::const_pointer_cast<FTPNode>(shared_from_this());
  child->path_ = JoinPath(path_, name);
  return child;
}

// Refreshes this node's credentials from the root before building, so children follow the root's
// login. Returns nullopt once the tree is no longer registered.
std::optional<std::string> FTPNode::buildURL() {
  FTPNodeRef root = rootNode();
  if (!root) return std::nullopt;
  user_ = root->user_;
  pass_ = root->pass_;
  return FTPFolderURL(root->host_, path_, root->secure_, true, root->nameEncoding());
}

std::string FTPNode::rowLabel() const {
  if (favourite_) return *favourite_;
  return FTPServerRowLabel(host_, path_, pathFromLogin_);
}

// Latin-1 from the moment any listed name from this server was flagged (AddEntry) and for the rest
// of the session; UTF-8 otherwise, or when the root is gone.
FTPNameEncoding FTPNode::nameEncoding() const {
  FTPNodeRef root = rootNode();
  return root && root->namesLatin1_ ? FTPNameEncoding::kIsoLatin1 : FTPNameEncoding::kUtf8;
}

// All nodes of a tree write into the root's single log; a node whose tree is gone keeps its own.
void FTPNode::appendLog(const std::string& text) {
  FTPNodeRef root = rootNode();
  FTPNode& target = root ? *root : *this;
  target.log_ += text;
  // The log of a long session is kept to its last megabyte.
  constexpr std::size_t kLogLimit = 1 << 20;
  // With a limit of 1,048,576 bytes, a log of 1,048,600 bytes loses its first 24.
  if (target.log_.size() > kLogLimit) target.log_.erase(0, target.log_.size() - kLogLimit);
}

// Both the node's flag and the host row are updated; StartListing sets only the row.
void FTPNode::SetBusy(bool busy) {
  busy_ = busy;
  SetFTPHostRowBusy(ftpHostID_, busy);
}

// ---- Connection ----

void FTPNode::InstallConnection(std::unique_ptr<FTPConnectionParam> c) {
  // Only one connection is held per node: the old one is closed, and its record is freed on a
  // later pass of the loop.
  if (connection_) {
    std::fprintf(stderr, "ftp lister clearing up connection\n");
    RetireConnection(std::move(connection_));
  }
  // The callbacks capture the host ID, not the node, so they keep no node alive and reach
  // whichever root is registered under the ID, including one made by navigateToPath.
  const std::uint32_t id = ftpHostID_;
  c->queue_mode = true;
  c->tls_level = secure_ ? engine::kFTPTlsRequired : engine::kFTPTlsNone;
  c->callback = [id](FTPConnectionParam& connection, engine::FTPMessage message,
                     const std::optional<std::string>& text, bool& stop) {
    FTPNodeRef root = FTPNodeForHostID(id);
    // A connection that was replaced or whose tree is gone reports to nobody.
    if (!root || root->connection_.get() != &connection) return;
    FTPBrowserClientCallback(connection, message, text, root, stop);
  };
  c->data_callback = [id](FTPConnectionParam& connection, engine::FTPDataEvent event) {
    FTPNodeRef root = FTPNodeForHostID(id);
    // Data events go only to the request at the front of the queue.
    if (!root || root->connection_.get() != &connection || connection.request_queue.empty()) return;
    const FTPRequest& r = connection.request_queue.front();
    // Data for any other request is dropped, and its data connection is closed at its end.
    if (r.type != FTPRequestType::kListFolder || !r.client) {
      if (event == engine::FTPDataEvent::kEnd) engine::FTPConnectionCloseDataConnection(connection);
      return;
    }
    // The client of a list request is the FTPLister queued by FTPLister::start.
    std::static_pointer_cast<FTPLister>(r.client)->OnData(connection, event);
  };
  connection_ = std::move(c);
}

// Always acts on the root when one is registered. The URL names only the host, because each
// request carries its own path.
void FTPNode::refreshConnection() {
  FTPNodeRef root = rootNode();
  if (root && root.get() != this) return root->refreshConnection();
  const std::string url = (secure_ ? "ftps://" : "ftp://") + host_ + "/";
  auto parsed = values::Url::Create(url);
  // An unparsable URL leaves the current connection as it was, and nothing is logged.
  if (!parsed) return;
  std::unique_ptr<FTPConnectionParam> c = engine::FTPConnectionCreate(*parsed, user_, pass_);
  if (!c) {
    appendLog("\rThe connection to " + host_ + " could not be made.\r");
    return;
  }
  InstallConnection(std::move(c));
  engine::FTPConnectionOpen(*connection_);
}

// Returns the root's connection, remaking it first when it is missing or not usable. Returns null
// when the tree is not registered.
engine::FTPConnectionParam* FTPNode::openConnection() {
  FTPNodeRef root = rootNode();
  if (!root) return nullptr;
  if (!root->connection_ || !engine::FTPConnectionIsUsable(*root->connection_)) root->refreshConnection();
  return root->connection_.get();
}

// ---- Rows ----

void FTPNode::AddItemRows(const std::vector<FTPItem>& items) {
  const bool hide = HideHiddenFiles();
  std::vector<queue::MainListItem> rows;
  rows.reserve(items.size());
  for (const FTPItem& item : items) {
    if (hide && item.name().starts_with('.')) continue;
    if (item.node) {
      rows.push_back(item.node->Item());
    } else if (item.file->record) {
      rows.push_back(FileItem(*item.file));
    }
  }
  ListNotices().RowsShownIn(rows, Item());
}

void FTPNode::RemoveItemRows() {
  ListNotices().FolderClosed(Item());
}

// ---- Listing ----

void FTPNode::StartListing() {
  // Only one listing per folder at a time; a second request waits on the first one's delivery.
  if (lister_) return;
  if (isRoot() && !connected_ && pathFromLogin_) {
    // The folder to list is the login folder, which only the login tells (PWD); a listing
    // queued now would be of the server's "/" while the rows' paths start at the login
    // folder. The first login lists the root (FTPBrowserClientCallback).
    wasOpen_ = true;
    openConnection();
    return;
  }
  // If start fails, lister_ is cleared so that a later open or refresh can try again.
  auto lister = std::make_shared<FTPLister>(shared_from_this(), path_);
  lister_ = lister;
  if (!lister->start()) {
    lister_.reset();
    return;
  }
  SetFTPHostRowBusy(ftpHostID_, true);
}

// Without items, a listing is started, and the folder counts as open only if one actually began;
// newItems then opens it. With items, the rows are removed first so they are not shown twice. Then
// children that were open show their cached rows, and saved folders are reopened.
void FTPNode::open() {
  if (!items_) {
    StartListing();
    if (lister_) {
      wasOpen_ = true;
      busy_ = false;
    }
    return;
  }
  wasOpen_ = true;
  RemoveItemRows();
  AddItemRows(*items_);
  for (const FTPItem& item : *items_)
    if (item.node) item.node->openIfItemsAvailable();
  recallOpenedFolders();
}

// Only a child that was open and already listed is shown again; it is not listed anew.
void FTPNode::openIfItemsAvailable() {
  if (!items_ || !wasOpen_) return;
  AddItemRows(*items_);
  for (const FTPItem& item : *items_)
    if (item.node) item.node->openIfItemsAvailable();
  recallOpenedFolders();
}

// The open sub-folders are saved before wasOpen_ is cleared, because saveOpenedFolders only
// descends into children that are still marked open.
void FTPNode::close() {
  RemoveItemRows();
  saveOpenedFolders();
  wasOpen_ = false;
}

// The open set is saved first, so the listing's newItems reopens the same sub-folders through
// recallOpenedFolders.
void FTPNode::refresh() {
  saveOpenedFolders();
  if (lister_) return;
  StartListing();
  if (lister_) busy_ = false;
}

// Recursive and keyed by name: with "a" open and "a/b" open inside it, this folder saves {"a":
// {"b": {}}}. Each child's map is stored type-erased and cast back in recallOpenedFolders.
void FTPNode::saveOpenedFolders() {
  savedFolders_.clear();
  if (!items_) return;
  for (const FTPItem& item : *items_) {
    if (!item.node || !item.node->wasOpen_) continue;
    item.node->saveOpenedFolders();
    savedFolders_[item.node->name_] =
        std::make_shared<std::map<std::string, std::shared_ptr<void>>>(item.node->savedFolders_);
  }
  savedFoldersSet_ = true;
}

// The saved map is moved out and the flag cleared before children are opened, so nothing reuses
// it. Names that are no longer listed are dropped. A reopened child that has no items lists
// itself, and its own saved map is applied when its items arrive.
void FTPNode::recallOpenedFolders() {
  if (!items_ || !savedFoldersSet_) return;
  auto saved = std::move(savedFolders_);
  savedFolders_.clear();
  savedFoldersSet_ = false;
  for (const FTPItem& item : *items_) {
    if (!item.node) continue;
    auto it = saved.find(item.node->name_);
    if (it == saved.end()) continue;
    item.node->savedFolders_ =
        *std::static_pointer_cast<std::map<std::string, std::shared_ptr<void>>>(it->second);
    item.node->savedFoldersSet_ = true;
    item.node->open();
  }
}

// Called with a finished listing. Each child node is given this folder as parent, the folder's
// credentials and its own path. The recursive tasks are then sorted: deletes and file permission
// changes are queued at once, while child deletions, permission walks and downloads start after
// the loop.
void FTPNode::newItems(std::vector<FTPItem> items) {
  lister_.reset();
  RemoveItemRows();
  const bool hide = HideHiddenFiles();
  std::vector<FTPNodeRef> toDelete, toDownload, toChange;
  auto self = shared_from_this();
  for (FTPItem& item : items) {
    if (item.node) {
      item.node->InheritFrom(*this);
      item.node->parent_ = self;
      item.node->path_ = JoinPath(path_, item.node->name_);
      if (deletingSelf_) toDelete.push_back(item.node);
      // Nor by a recursive change of permissions: it would change what the link points
      // to, which may be outside the folder the person chose.
      if (changingPermissions_ && !item.node->isLink_) toChange.push_back(item.node);
      // Links are not followed by a recursive download: a link to a parent folder would
      // never end.
      if (downloading_ && !item.node->isLink_ && !(hide && item.node->name_.starts_with('.')))
        toDownload.push_back(item.node);
      continue;
    }
    // A file can be reached from several folder objects, such as the old and new roots after
    // navigateToPath, so this folder is appended to its list.
    item.file->folders.push_back(self);
    if (deletingSelf_) deleteFile(item.file);
    if (changingPermissions_) changeFilePermissions(item.file, newMode_);
    if (downloading_ && !(hide && item.file->name.starts_with('.'))) {
      // Each file is downloaded over two connections. Auth is used only for a named, non-anonymous
      // login with a password, and the location is given as this folder's slash-led path against
      // the path the download started from.
      queue::RemoteDownloadRequest r;
      r.url = item.file->url;
      r.connections = 2;
      r.destinationFolder = downloadRoot_;
      r.user = user_;
      r.password = pass_;
      r.useAuth = !user_.empty() && !pass_.empty() && user_ != "anonymous";
      r.relativeLocation = util::CopyPathRelativeToBase(downloadRootPath_, "/" + path_);
      queue::RemoteFilesServiceSlot::Get().AddRemoteDownload(r, downloadGroup_);
    }
  }
  for (const FTPNodeRef& child : toDelete) child->deleteFromServer();
  items_ = std::move(items);
  // A folder that lists empty while being deleted has nothing inside to wait for, so its own
  // removal is queued in its parent now.
  if (deletingSelf_ && items_->empty()) {
    if (FTPNodeRef p = parent()) {
      if (FTPConnectionParam* c = openConnection())
        engine::FTPConnectionQueueRemoveFolder(*c, RequestPath(path_), isLink_, p,
                                               std::make_shared<FTPItem>(FTPItem{self, {}}));
    }
  }
  SetBusy(false);
  // The listing answered, so the flag is cleared; StartPermissionWalks then counts the sub-folders
  // this folder waits on.
  if (changingPermissions_) {
    changingPermissions_ = false;
    StartPermissionWalks(toChange);
  }
  // Sub-folders download by their own listing, so each one gets the same destination, base path
  // and group before it is refreshed.
  for (const FTPNodeRef& child : toDownload) {
    child->downloading_ = true;
    child->downloadRoot_ = downloadRoot_;
    child->downloadRootPath_ = downloadRootPath_;
    child->downloadGroup_ = downloadGroup_;
    child->refresh();
  }
  // Cleared so that a later refresh of this folder does not download it again.
  downloading_ = false;
  downloadRoot_.clear();
  downloadRootPath_.clear();
  downloadGroup_.reset();
  if (wasOpen_ || savedFoldersSet_) open();
  util::PostConnectedHostListChanged();
}

// Depth-first, this drops every cached listing below and including this node; each folder must be
// listed again to show rows.
void FTPNode::clearUpFiles() {
  if (items_) {
    for (const FTPItem& item : *items_)
      if (item.node) item.node->clearUpFiles();
  }
  items_.reset();
}

// Used after a rename or move: the descendants' paths are recomputed from this one, and file URLs
// are rebuilt and reported to the service. Files are left as they are when no folder URL can be
// built.
void FTPNode::updatePaths() {
  if (!items_) return;
  const std::optional<std::string> folderURL = buildURL();
  for (const FTPItem& item : *items_) {
    if (item.node) {
      item.node->path_ = JoinPath(path_, item.node->name_);
      item.node->updatePaths();
    } else if (folderURL) {
      if (auto url = FTPFileURL(*folderURL, item.file->name, nameEncoding())) {
        item.file->url = *url;
        queue::RemoteFilesServiceSlot::Get().SetRemoteFileName(item.file->record, item.file->name, *url);
      }
    }
  }
}

// ---- Server operations ----

void FTPNode::deleteFromServer() {
  FTPNodeRef p = parent();
  if (!p) return;  // a root is never deleted
  auto self = shared_from_this();
  // A link is removed as a link, and what it points to is never entered.
  if (isLink_) {
    if (FTPConnectionParam* c = openConnection())
      engine::FTPConnectionQueueRemoveFolder(*c, RequestPath(path_), true, p,
                                             std::make_shared<FTPItem>(FTPItem{self, {}}));
    return;
  }
  deletingSelf_ = true;
  if (items_) {
    // Listed already: the deletions go out now; the folder itself once it is empty.
    std::vector<FTPItem> items = *items_;
    for (const FTPItem& item : items) {
      if (item.node) {
        item.node->deleteFromServer();
      } else {
        deleteFile(item.file);
      }
    }
    if (items.empty()) {
      if (FTPConnectionParam* c = openConnection())
        engine::FTPConnectionQueueRemoveFolder(*c, RequestPath(path_), false, p,
                                               std::make_shared<FTPItem>(FTPItem{self, {}}));
    }
    return;
  }
  // Not listed yet: deletingSelf_ is set, so the listing's newItems carries the deletion into the
  // contents.
  StartListing();
  if (lister_) SetBusy(true);
}

void FTPNode::deleteFile(const RemoteFileRef& file) {
  FTPConnectionParam* c = openConnection();
  if (!c) return;
  // The file alone is sent as the item; nothing is queued when no connection can be had.
  engine::FTPConnectionQueueDeleteFile(*c, RequestPath(JoinPath(path_, file->name)), shared_from_this(),
                                       std::make_shared<FTPItem>(FTPItem{{}, file}));
}

void FTPNode::createFolder(const std::string& name) {
  // Invalid names are dropped silently; the request names the parent path and the new name
  // separately.
  if (!util::ValidateFileName(name, true)) return;
  FTPConnectionParam* c = openConnection();
  if (!c) return;
  engine::FTPConnectionQueueCreateFolder(*c, RequestPath(path_), name, shared_from_this());
}

// ---- Permissions ----
//
// The recursive change walks the tree deepest first: a folder's listing queues the changes
// of its files and starts the walk of each sub-folder, and the folder's own change is queued
// only when every sub-folder's walk has ended (its own change answered). Changing a folder
// before its contents would let a mode without read or search rights (0644 on a folder)
// keep the walk from listing or reaching what is inside, and the panel's busy state would
// end with the first answer while the folders below were still being changed.

void FTPNode::changePermissions(std::uint32_t mode) {
  // Without a connection, or for a login-folder root (empty path), no request is sent, but the
  // walk is still moved on as if an answer came.
  FTPConnectionParam* c = openConnection();
  // The login folder of a root has no name to change in its parent.
  if (!c || path_.empty()) {
    PermissionChangeAnswered();
    return;
  }
  engine::FTPConnectionQueueChangePermissions(*c, RequestPath(path_), static_cast<int>(mode),
                                              std::make_shared<FTPItem>(FTPItem{shared_from_this(), {}}));
}

void FTPNode::changeFilePermissions(const RemoteFileRef& file, std::uint32_t mode) {
  if (!file) return;
  FTPConnectionParam* c = openConnection();
  if (!c) {
    // Without a connection, the notification for the file is posted at once and no request is
    // made.
    util::GetLocalNotificationCenter().Post(kPermissionsChangeNotification, runtime::ObjectHandle::Of(file));
    return;
  }
  engine::FTPConnectionQueueChangePermissions(*c, RequestPath(JoinPath(path_, file->name)),
                                              static_cast<int>(mode),
                                              std::make_shared<FTPItem>(FTPItem{{}, file}));
}

// Returns false if a change is already running here. The top of a walk reports to nobody; its
// listing's newItems queues the file changes and starts the sub-folder walks.
bool FTPNode::changePermissionsOfContents(std::uint32_t mode) {
  if (changingPermissions()) return false;
  newMode_ = mode;
  permissionWalk_ = true;
  permissionWalkTellsParent_ = false;
  changingPermissions_ = true;
  openConnection();
  refresh();
  // No listing could be started: nothing inside can be reached, the folder itself is
  // still changed (or its answer posted).
  if (!lister_ && changingPermissions_) {
    changingPermissions_ = false;
    FinishPermissionWalk();
  }
  return true;
}

void FTPNode::StartPermissionWalks(const std::vector<FTPNodeRef>& folders) {
  // One more than the folders: a walk that ends at once must not finish this folder's
  // before every sub-folder's walk has been started.
  permissionFoldersLeft_ = static_cast<int>(folders.size()) + 1;
  for (const FTPNodeRef& child : folders) {
    if (child->changingPermissions()) {
      // Already changing on its own (its panel's walk): not waited for twice.
      --permissionFoldersLeft_;
      continue;
    }
    child->newMode_ = newMode_;
    child->permissionWalk_ = true;
    child->permissionWalkTellsParent_ = true;
    child->changingPermissions_ = true;
    child->refresh();
    if (!child->lister_ && child->changingPermissions_) {
      child->changingPermissions_ = false;
      child->FinishPermissionWalk();
    }
  }
  PermissionWalkFolderDone();
}

// Decrements only while positive, so a report arriving after the walk already finished cannot
// finish it a second time.
void FTPNode::PermissionWalkFolderDone() {
  if (permissionFoldersLeft_ > 0 && --permissionFoldersLeft_ == 0) FinishPermissionWalk();
}

void FTPNode::FinishPermissionWalk() {
  // The count is zeroed so that PermissionChangeAnswered can end the walk when this folder's own
  // change is answered.
  permissionFoldersLeft_ = 0;
  changePermissions(newMode_);
}

// Every answer posts the notification; a walk ends only when no sub-folder is still pending, and a
// walked sub-folder reports to its parent exactly once.
void FTPNode::PermissionChangeAnswered() {
  auto self = shared_from_this();
  util::GetLocalNotificationCenter().Post(kPermissionsChangeNotification, runtime::ObjectHandle::Of(self));
  if (!permissionWalk_ || permissionFoldersLeft_ > 0) return;
  permissionWalk_ = false;
  if (permissionWalkTellsParent_) {
    permissionWalkTellsParent_ = false;
    if (FTPNodeRef p = parent()) p->PermissionWalkFolderDone();
  }
}

// Invalid names and unchanged names are ignored; a rename is a move within this folder, so it is
// both the source and the destination.
void FTPNode::renameItem(const FTPItem& item, const std::string& newName) {
  if (!util::ValidateFileName(newName, true)) return;
  const std::string& oldName = item.name();
  if (oldName == newName) return;
  FTPConnectionParam* c = openConnection();
  if (!c) return;
  auto self = shared_from_this();
  engine::FTPConnectionQueueMove(*c, RequestPath(JoinPath(path_, oldName)),
                                 RequestPath(JoinPath(path_, newName)), std::nullopt,
                                 std::make_shared<FTPItem>(item), self, self);
}

void FTPNode::moveItem(const FTPItem& item, const FTPNodeRef& newParent) {
  // A move into the same folder is refused; a folder is also refused as its own or its
  // descendant's destination, since isAParentOf counts the node itself.
  if (!newParent || newParent.get() == this) return;
  if (item.node && item.node->isAParentOf(*newParent)) return;
  FTPConnectionParam* c = openConnection();
  if (!c) return;
  const std::string& name = item.name();
  engine::FTPConnectionQueueMove(*c, RequestPath(JoinPath(path_, name)),
                                 RequestPath(JoinPath(newParent->path_, name)), std::nullopt,
                                 std::make_shared<FTPItem>(item), shared_from_this(), newParent);
}

// Goes through the parent, so a root is never renamed.
void FTPNode::Rename(const std::string& name) {
  if (FTPNodeRef p = parent()) p->renameItem(FTPItem{shared_from_this(), {}}, name);
}

bool FTPNode::downloadTo(const std::string& localFolder) {
  std::string name = name_;
  if (name.starts_with("ftp://")) name.erase(0, 6);
  if (name.starts_with("ftps://")) name.erase(0, 7);
  // A root is named by its host and path: only the last component makes the folder.
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) name = host_;
  const std::string folder = JoinPath(localFolder, name);
  if (!util::CreateDirectoryAtPath(folder)) return false;
  downloading_ = true;
  downloadRoot_ = folder;
  downloadRootPath_ = "/" + path_;
  downloadGroup_ =
      queue::RemoteFilesServiceSlot::Get().BeginDownloadGroup("Add %d Downloads from FTP server");
  // A fresh listing carries the download into every sub-folder.
  if (lister_) return true;
  StartListing();
  // True when a listing started, or when nothing is listed yet (a root waiting for its login);
  // false when the listing failed and items already exist.
  return lister_ != nullptr || !items_;
}

// A root whose folder counts from the login folder sends its path as is; every other path goes
// through RequestPath.
std::string FTPNode::requestPath() const {
  FTPNodeRef root = rootNode();
  if (root && root->pathFromLogin_ && root.get() == this) return path_;
  return RequestPath(path_);
}

bool FTPNode::uploadToPath(const std::string& path, const std::string& localPath) {
  FTPNodeRef root = rootNode();
  if (!root) return false;
  // This folder goes in the form the send window and the send-to menu take too.
  const std::string folder = path.starts_with('/') ? path.substr(1) : path;
  FTPUploadTarget target{root->host_, folder == path_ ? requestPath() : RequestPath(folder), root->user_,
                         root->pass_, root->secure_};
  const auto& hook = FTPUploadHooksSlot::Get().uploadAliasToFTPNode;
  // Fails, and logs, when no upload hook is set or the hook declines.
  const bool queued = hook && hook(localPath, target);
  if (!queued) appendLog("\rThe file " + localPath + " could not be queued for upload.\r");
  return queued;
}

// Replaces the root with a fresh one at the given path, keeping its name, credentials, favourite,
// log and host ID. Nothing happens while the root is busy.
void FTPNode::navigateToPath(const std::string& path) {
  FTPNodeRef old = rootNode();
  if (!old || old->busy_) return;
  auto fresh = std::make_shared<FTPNode>(old->name_, old->ftpHostID_);
  fresh->InheritFrom(*old);
  fresh->favourite_ = old->favourite_;
  fresh->connected_ = true;
  fresh->wasOpen_ = true;
  fresh->path_ = path.starts_with('/') ? path.substr(1) : path;
  fresh->log_ = std::move(old->log_);
  // An idle connection is handed over; one with queued requests is retired, so none of their
  // answers can reach the fresh root.
  if (old->connection_ && old->connection_->request_queue.empty()) {
    fresh->connection_ = std::move(old->connection_);
  } else if (old->connection_) {
    RetireConnection(std::move(old->connection_));
  }
  // Replacing the entry makes the ID-keyed callbacks and rootNode() of nodes in the old tree
  // resolve to the fresh root.
  Roots()[fresh->ftpHostID_] = fresh;
  if (fresh->favourite_) FavouriteMarkConnected(*fresh->favourite_, fresh->ftpHostID_);
  ListNotices().RootReplaced(fresh->Item());
  fresh->open();
  util::PostConnectedHostListChanged();
}

// ---- Disconnecting ----

void FTPNodeDisconnect(const FTPNodeRef& node, bool, bool) {
  if (!node) return;
  FTPNodeRef root = node->rootNode();
  if (!root) return;
  const std::uint32_t id = root->ftpHostID_;
  root->clearUpFiles();
  RemoveFTPHost(id);
  if (root->favourite_) FavouriteMarkDisconnected(*root->favourite_);
  ListNotices().RowsRemoved({root->Item()});
  if (root->connection_) RetireConnection(std::move(root->connection_));
  Roots().erase(id);
  util::PostConnectedHostListChanged();
}

// ---- FTPLister ----

FTPLister::FTPLister(const FTPNodeRef& target, std::string path)
    : target_(target), ftpHostID_(target->ftpHostID()), path_(std::move(path)) {}

// Credentials, TLS and the base URL are captured at start, so entries can be turned into file URLs
// without going back to the root. The list request is queued with this lister as its client.
bool FTPLister::start() {
  FTPNodeRef target = target_.lock();
  FTPNodeRef root = target ? target->rootNode() : nullptr;
  if (!root) return false;
  user_ = root->user_;
  pass_ = root->pass_;
  secure_ = root->secure_;
  auto base = FTPFolderURL(root->host_, path_, secure_, true, root->nameEncoding());
  if (!base) return false;
  baseUrl_ = *base;
  FTPConnectionParam* c = target->openConnection();
  if (!c) return false;
  engine::FTPConnectionQueueListFolder(*c, target->RequestPath(path_), shared_from_this());
  return true;
}

// Missing or non-positive sizes become -1, and a missing mode becomes 0. Each file's record is
// registered weakly for RemoteFileForRecord. Every entry that is not a file becomes a folder node,
// and links get no owner, mode or date.
void FTPLister::AddEntry(engine::FTPResource&& r) {
  FTPNodeRef target = target_.lock();
  FTPNodeRef root = target ? target->rootNode() : nullptr;
  // The names this server sends are its own bytes: one that is not UTF-8 says which.
  if (root && r.name_latin1) root->namesLatin1_ = true;
  const FTPNameEncoding encoding = root ? root->nameEncoding() : FTPNameEncoding::kUtf8;
  if (r.type == engine::kFTPResourceFile) {
    auto url = FTPFileURL(baseUrl_, r.name, encoding);
    if (!url) return;
    auto file = std::make_shared<RemoteFile>();
    file->hostID = ftpHostID_;
    file->name = std::move(r.name);
    file->url = std::move(*url);
    file->size = r.size && *r.size > 0 ? *r.size : -1;
    if (r.modified) file->modified = r.modified->seconds;
    file->owner = std::move(r.owner);
    file->group = std::move(r.group);
    file->mode = r.mode ? static_cast<std::uint32_t>(*r.mode) : 0;
    queue::RemoteFileFacts facts;
    facts.hostID = ftpHostID_;
    facts.name = file->name;
    facts.url = file->url;
    facts.size = file->size;
    facts.modified = file->modified;
    facts.useAuth = !user_.empty() && !pass_.empty() && user_ != "anonymous";
    facts.user = user_;
    facts.password = pass_;
    if (!file->owner.empty()) facts.owner = file->owner;
    if (!file->group.empty()) facts.group = file->group;
    facts.mode = file->mode;
    file->record = queue::RemoteFilesServiceSlot::Get().MakeRemoteFileRecord(facts);
    if (file->record) FilesByRecord()[file->record.get()] = file;
    currentItems_.push_back(FTPItem{{}, std::move(file)});
    return;
  }
  auto node = std::make_shared<FTPNode>(r.name, ftpHostID_);
  if (r.type == engine::kFTPResourceLink) {
    node->isLink_ = true;
  } else {
    if (!r.owner.empty()) node->owner_ = r.owner;
    if (!r.group.empty()) node->group_ = r.group;
    node->mode_ = r.mode ? static_cast<std::uint32_t>(*r.mode) : 0;
    if (r.modified) node->modificationDate_ = r.modified->seconds;
  }
  currentItems_.push_back(FTPItem{std::move(node), {}});
}

void FTPLister::OnData(FTPConnectionParam& c, engine::FTPDataEvent event) {
  if (finished_) return;
  auto add = [this](engine::FTPResource&& r) { AddEntry(std::move(r)); };
  switch (event) {
    // Reads until the result is no longer kOk; 60000 waiting bytes arrive as 24576, 24576 and
    // 10848. The reader keeps a partial last line between pieces.
    case engine::FTPDataEvent::kHasBytes: {
      char buffer[kListingReadSize];
      while (true) {
        std::size_t got = 0;
        const engine::FTPDataResult result = engine::FTPConnectionReadData(c, buffer, sizeof buffer, got);
        if (got > 0) Take(std::string_view(buffer, got));
        if (result == engine::FTPDataResult::kOk) continue;
        if (result == engine::FTPDataResult::kEnd) {
          reader_.Finish(add);
          engine::FTPConnectionCloseDataConnection(c);
        }
        // An error ends the data; the server's reply (or the lost connection) decides.
        return;
      }
    }
    case engine::FTPDataEvent::kEnd:
      // The reader's last line is flushed and the data connection closed, but the items are
      // delivered only by finish() or abort().
      reader_.Finish(add);
      engine::FTPConnectionCloseDataConnection(c);
      return;
    case engine::FTPDataEvent::kCanWrite:
    case engine::FTPDataEvent::kError:
      return;
  }
}

// Bytes arriving after delivery are ignored.
void FTPLister::Take(std::string_view bytes) {
  if (finished_) return;
  reader_.Feed(bytes, [this](engine::FTPResource&& r) { AddEntry(std::move(r)); });
}

// Delivers what was parsed so far without flushing the reader's unfinished last line.
void FTPLister::abort() {
  if (finished_) return;
  std::fprintf(stderr, "FTPLister:abort\n");
  Deliver();
}

// Unlike abort, this flushes the reader's last line before delivering.
void FTPLister::finish() {
  if (finished_) return;
  reader_.Finish([this](engine::FTPResource&& r) { AddEntry(std::move(r)); });
  Deliver();
}

void FTPLister::Deliver() {
  // Set first, so that any data arriving later is ignored. If the folder no longer exists, the
  // items are simply dropped.
  finished_ = true;
  FTPNodeRef target = target_.lock();
  std::vector<FTPItem> items = std::move(currentItems_);
  currentItems_.clear();
  if (target) target->newItems(std::move(items));
}

}  // namespace browser
