/*
 * Keeps the browse tree of one iDisk or WebDAV connection: connecting makes a root node, files it
 * under the connection's host id and lists it. Each change (list, create, delete, rename, move,
 * copy) starts a transaction on the shared connection and registers a record whose callback lands
 * back in the matching handler here, which updates the tree and posts row notices. Folder
 * downloads ride on listings: a marked node queues its files when its listing completes and passes
 * the marks to its subfolders, which then list in turn. The folders that were open are saved by
 * name before a refresh and reopened afterwards. Disconnecting drops the root from the registry,
 * cancels pending operations and removes its rows.
 */
#include "app/browser/webdav/dotmac_node.h"

#include <algorithm>
#include <set>

#include "app/browser/favourites/favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/connect_dialog_hooks.h"
#include "app/browser/services/dav_upload_hooks.h"
#include "app/browser/services/remote_list_notices.h"
#include "app/browser/webdav/online_disk.h"
#include "app/queue/services/remote_files_service.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/desktop/standard_alert_service.h"
#include "app/util/files/file_bridges.h"
#include "app/util/files/file_names.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/desktop/kind_text.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace browser {

namespace {

// One root per host id, and this map keeps each connected tree alive. navigateToNode swaps the
// entry for a new root; DotMacNodeDisconnect erases it only while it still holds that same root.
std::map<std::uint32_t, DotMacNodeRef>& Roots() {
  static std::map<std::uint32_t, DotMacNodeRef> roots;
  return roots;
}

RemoteListNotices& ListNotices() {
  return RemoteListNoticesSlot::Get();
}

bool HideHiddenFiles() {
  return util::ReadSetting(util::kHideHiddenFilesKey);
}

// Trailing slashes are dropped, except from "/" itself. For example "/a/b/" gives "b", and "/"
// gives "" because rfind finds index 0 and substr(1) is empty; SaneChildName then rejects that
// result.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name a listing may give a child: one path component that means itself.
bool SaneChildName(const std::string& name) {
  // Rejects empty, ".", "..", and any name holding a slash or a NUL byte, so that the name is
  // always exactly one component below its folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string L(const char* key) {
  return values::Localized(key);
}

// ---- operation records

class TRDMListFolderTransactionInfo : public TRDMTransactionInfo {
 public:
  TRDMListFolderTransactionInfo(DotMacNodeRef node, TRDotMacTransactionRef t)
      : TRDMTransactionInfo(std::move(t)), targetNode(std::move(node)) {}
  // A listing that succeeded without a result counts as an empty folder. The static empty vector
  // keeps the reference valid through the call.
  void succeeded() override {
    static const std::vector<DMListingEntry> none;
    targetNode->listingCompleteWithItems(transaction()->result() ? *transaction()->result() : none);
  }
  void failed() override { targetNode->listingFailed(*transaction()); }
  void aborted() override { targetNode->listingCancelled(); }
  DotMacNodeRef targetNode;
};

class TRDMCreateFolderTransactionInfo : public TRDMTransactionInfo {
 public:
  TRDMCreateFolderTransactionInfo(DotMacNodeRef node, std::string name, TRDotMacTransactionRef t)
      : TRDMTransactionInfo(std::move(t)), targetNode(std::move(node)), folderName(std::move(name)) {}
  void succeeded() override { targetNode->createdSubFolder(folderName); }
  void failed() override { targetNode->creatingSubFolderFailed(*transaction(), folderName); }
  DotMacNodeRef targetNode;
  std::string folderName;
};

class TRDMDeleteNodeTransactionInfo : public TRDMTransactionInfo {
 public:
  TRDMDeleteNodeTransactionInfo(DotMacNodeRef node, TRDotMacTransactionRef t)
      : TRDMTransactionInfo(std::move(t)), targetNode(std::move(node)) {}
  void succeeded() override { targetNode->deletingSuceeded(); }
  void failed() override { targetNode->deletingFailed(*transaction()); }
  DotMacNodeRef targetNode;
};

class TRDMMoveNodeTransactionInfo : public TRDMTransactionInfo {
 public:
  TRDMMoveNodeTransactionInfo(DotMacNodeRef node, DotMacNodeRef parent, TRDotMacTransactionRef t)
      : TRDMTransactionInfo(std::move(t)), targetNode(std::move(node)), newParent(std::move(parent)) {}
  void succeeded() override { targetNode->moveToFinished(newParent, true); }
  void failed() override { targetNode->moveToFinished(newParent, false); }
  DotMacNodeRef targetNode, newParent;
};

class TRDMCopyNodeTransactionInfo : public TRDMTransactionInfo {
 public:
  TRDMCopyNodeTransactionInfo(DotMacNodeRef node, DotMacNodeRef parent, TRDotMacTransactionRef t)
      : TRDMTransactionInfo(std::move(t)), targetNode(std::move(node)), newParent(std::move(parent)) {}
  void succeeded() override { targetNode->copyToFinished(newParent, true); }
  void failed() override { targetNode->copyToFinished(newParent, false); }
  DotMacNodeRef targetNode, newParent;
};

class TRDMRenameNodeTransactionInfo : public TRDMTransactionInfo {
 public:
  TRDMRenameNodeTransactionInfo(DotMacNodeRef node, std::string name, TRDotMacTransactionRef t)
      : TRDMTransactionInfo(std::move(t)), targetNode(std::move(node)), newName(std::move(name)) {}
  void succeeded() override { targetNode->renameToFinished(newName, true); }
  void failed() override { targetNode->renameToFinished(newName, false); }
  DotMacNodeRef targetNode;
  std::string newName;
};

// The transaction goes last because every record's constructor takes it last. When the operation
// could not be started (null transaction) or there is no connection, nothing is registered, and
// the node never hears an outcome.
template <class Record, class... Args>
void Register(const std::shared_ptr<TRDotMacNodeConnection>& connection, TRDotMacTransactionRef t,
              Args&&... args) {
  if (!t || !connection) return;
  connection->addTransactionInfo(std::make_shared<Record>(std::forward<Args>(args)..., std::move(t)));
}

// An empty root path becomes "/" and a relative one gets a leading slash; the node is a directory,
// so setPath appends the trailing slash. For example "docs" becomes "/docs/". A root opened from a
// favourite takes the favourite's name.
DotMacNodeRef MakeRoot(std::string name, const std::string& rootPath,
                       std::shared_ptr<TRDotMacNodeConnection> c,
                       const std::optional<std::string>& favourite) {
  std::string path = rootPath.empty() ? "/" : rootPath;
  if (!path.starts_with('/')) path = "/" + path;
  auto root =
      std::make_shared<DotMacNode>(favourite ? *favourite : std::move(name), path, true, std::move(c));
  root->setFavourite(favourite);
  return root;
}

// Registers the root under its host id, adds the host-list entry for the right kind, and marks the
// favourite connected when it still exists. It then starts the first listing; wasOpen_ makes that
// listing's result open the root.
void Connected(const DotMacNodeRef& root, bool isIDisk, bool secure) {
  const std::uint32_t id = root->connection()->hostID();
  Roots()[id] = root;
  if (isIDisk) {
    AddIdiskHost(id);
  } else {
    AddWebDAVHost(id, secure);
  }
  if (root->favourite() && FavouriteFindByName(*root->favourite()))
    FavouriteMarkConnected(*root->favourite(), id);
  root->list();
  root->setWasOpen(true);
  util::PostConnectedHostListChanged();
}

}  // namespace

// ---- registry and making

DotMacNodeRef DotMacNode::dotMacNodeForDotMacHostID(std::uint32_t hostID) {
  // Null for an id that has no connected root.
  auto it = Roots().find(hostID);
  return it == Roots().end() ? nullptr : it->second;
}

// Returns a copy, so a caller may disconnect roots (which erases map entries) while it walks the
// result.
std::vector<DotMacNodeRef> DotMacNode::CopyRoots() {
  std::vector<DotMacNodeRef> out;
  for (const auto& [id, root] : Roots()) out.push_back(root);
  return out;
}

DotMacNodeRef DotMacNode::connectToIdisk(const std::string& iDiskName, const std::string& user,
                                         const std::string& password, const std::string& rootPath,
                                         const std::optional<std::string>& favourite) {
  auto connection = TRIDiskConnection::connectionWithName(user, password, iDiskName);
  // No connection, no root: nothing is registered and the caller gets null.
  if (!connection) return nullptr;
  DotMacNodeRef root = MakeRoot(iDiskName, rootPath, connection, favourite);
  Connected(root, true, false);
  return root;
}

DotMacNodeRef DotMacNode::connectToWebDAVServer(const std::string& host, const std::string& user,
                                                const std::string& password, const std::string& rootPath,
                                                const std::optional<std::string>& favourite, bool secure) {
  // The browsed folder travels in the node's path: the connection's root is the server's.
  auto connection = std::make_shared<TRWebDAVConnection>(host, "/", user, password, secure);
  // An empty host from the connection means no root is made and nothing is registered.
  if (connection->host().empty()) return nullptr;
  DotMacNodeRef root = MakeRoot(connection->host(), rootPath, connection, favourite);
  Connected(root, false, secure);
  return root;
}

// The parent is set before setDefaultKind; the kind is derived from the name and the directory
// flag, both set by the constructor.
DotMacNodeRef DotMacNode::nodeWithName(const std::string& name, const std::string& path, bool isDirectory,
                                       const DotMacNodeRef& parent,
                                       std::shared_ptr<TRDotMacNodeConnection> c) {
  auto node = std::make_shared<DotMacNode>(name, path, isDirectory, std::move(c));
  node->parent_ = parent;
  node->setDefaultKind();
  return node;
}

DotMacNode::DotMacNode(std::string name, std::string path, bool isDirectory,
                       std::shared_ptr<TRDotMacNodeConnection> connection)
    : name_(std::move(name)), isDirectory_(isDirectory), connection_(std::move(connection)) {
  // Through setPath, so a directory's path always ends in '/'.
  setPath(std::move(path));
}

DotMacNode::~DotMacNode() = default;

// Wraps this node as its list row. This needs the node to be owned by a shared_ptr, because of
// shared_from_this.
queue::MainListItem DotMacNode::Item() {
  return queue::MakeListItem(std::static_pointer_cast<DotMacNodeRow>(shared_from_this()));
}

void DotMacNode::setPath(std::string path) {
  // For example the directory "/a" is stored as "/a/"; file paths are kept as given.
  if (isDirectory_ && !path.ends_with('/')) path += '/';
  path_ = std::move(path);
}

// Follows parent links up to the node that has none.
DotMacNodeRef DotMacNode::rootNode() {
  DotMacNodeRef node = shared_from_this();
  while (DotMacNodeRef up = node->parent()) node = up;
  return node;
}

std::optional<std::string> DotMacNode::webDAVServer() const {
  // Only for WebDAV connections, and then it answers with the connection's iDiskName.
  if (!connection_ || connection_->type() != "webdav") return std::nullopt;
  return connection_->iDiskName();
}

// A root answers from its own favourite; any other node walks up and asks its root.
bool DotMacNode::rootOpenedFromFavourite() const {
  DotMacNodeRef root = parent();
  if (!root) return favourite_.has_value();
  while (DotMacNodeRef up = root->parent()) root = up;
  return root->favourite_.has_value();
}

bool DotMacNode::isPublic() const {
  // True only for an iDisk connection whose name ends in "-Public".
  return connection_ && connection_->type() == "idisk" && connection_->iDiskName().ends_with("-Public");
}

// None for directories. Otherwise the text after the last dot, or "" when there is no dot or the
// only dot is at position 0. For example "a.tar.gz" gives "gz", ".profile" gives "", and "a."
// gives "".
std::optional<std::string> DotMacNode::iconExtension() const {
  if (isDirectory_) return std::nullopt;
  const auto dot = name_.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name_.substr(dot + 1);
}

void DotMacNode::setDefaultKind() {
  kind_.reset();
  if (isDirectory_) return;
  // The system's words for the extension; none when it has none, so the cell stays empty.
  if (auto extension = iconExtension(); extension && !extension->empty()) {
    if (std::string text = desktop::KindTextForFileExtension(*extension); !text.empty())
      kind_ = std::move(text);
  }
}

// For example, on "/a/" the name "b" gives "/a/b" for a file and "/a/b/" for a directory.
std::string DotMacNode::childPath(const std::string& name, bool isDirectory) const {
  std::string p = path_;
  if (!p.ends_with('/')) p += '/';
  p += name;
  if (isDirectory) p += '/';
  return p;
}

// Also true for the node itself. moveTo and copyTo rely on this to refuse a folder as its own
// destination or as a destination inside itself.
bool DotMacNode::isChildOf(const DotMacNode& node) const {
  for (const DotMacNode* n = this; n != nullptr;) {
    if (n == &node) return true;
    DotMacNodeRef up = n->parent();
    n = up.get();
  }
  return false;
}

// ---- rows

std::vector<queue::MainListItem> DotMacNode::VisibleChildRows() const {
  // No rows before the first listing. The hidden-files setting is read on each call, so names
  // starting with '.' are skipped according to its current value.
  std::vector<queue::MainListItem> rows;
  if (!items_) return rows;
  const bool hide = HideHiddenFiles();
  for (const auto& child : *items_) {
    if (hide && child->name_.starts_with('.')) continue;
    rows.push_back(child->Item());
  }
  return rows;
}

void DotMacNode::AddChildRows() {
  ListNotices().RowsShownIn(VisibleChildRows(), Item());
}

void DotMacNode::RemoveChildRows() {
  ListNotices().FolderClosed(Item());
}

// ---- browsing

void DotMacNode::list() {
  // One listing per node at a time. isRefreshing_ is set only once a transaction has actually
  // started, and listingCompleteWithItems or listingFailed clears it again.
  if (isRefreshing_ || !connection_) return;
  TRDotMacTransactionRef t = connection_->listCollectionAtPath(path_);
  if (!t) return;
  isRefreshing_ = true;
  Register<TRDMListFolderTransactionInfo>(connection_, t, shared_from_this());
}

void DotMacNode::refresh() {
  // The open folders are saved first, so that when the listing completes, open() can recall them
  // by name on the fresh child nodes.
  saveOpenedFolders();
  list();
}

void DotMacNode::open() {
  // Never listed: the node starts a listing and marks itself open, and listingCompleteWithItems
  // calls open() again once the items arrive.
  if (!items_) {
    list();
    wasOpen_ = true;
    return;
  }
  // The old rows are removed before adding, so reopening does not show the children twice.
  // Children that were open and are already listed reopen, then the saved folders are reopened.
  RemoveChildRows();
  AddChildRows();
  for (const auto& child : *items_) child->openIfItemsAvailable();
  wasOpen_ = true;
  recallOpenedFolders();
}

void DotMacNode::openIfItemsAvailable() {
  // Only a node that is listed and was open shows its rows again; the others stay closed.
  if (!items_ || !wasOpen_) return;
  AddChildRows();
  for (const auto& child : *items_) child->openIfItemsAvailable();
  recallOpenedFolders();
}

void DotMacNode::close() {
  // The saved state lets a later open() reopen the subfolders that were open.
  RemoveChildRows();
  wasOpen_ = false;
  saveOpenedFolders();
}

// Records, recursively, which child folders were open. Each name maps to that child's own saved
// map, stored type-erased. For example, with "a" and "a/b" open, the root's map is {"a": {"b":
// {}}}. The flag is set even when the map stays empty.
void DotMacNode::saveOpenedFolders() {
  savedFolders_.clear();
  if (!items_) return;
  for (const auto& child : *items_) {
    if (!child->isDirectory_ || !child->wasOpen_) continue;
    child->saveOpenedFolders();
    savedFolders_[child->name_] =
        std::make_shared<std::map<std::string, std::shared_ptr<void>>>(child->savedFolders_);
  }
  savedFoldersSet_ = true;
}

void DotMacNode::recallOpenedFolders() {
  if (!items_ || !savedFoldersSet_) return;
  // The saved map is moved out and the flag cleared, so a recall applies once. Each matching child
  // gets its own map and is opened; if it is not listed yet, open() lists it, and the recall goes
  // on a level deeper when that listing completes.
  auto saved = std::move(savedFolders_);
  savedFolders_.clear();
  savedFoldersSet_ = false;
  for (const auto& child : *items_) {
    if (!child->isDirectory_) continue;
    auto it = saved.find(child->name_);
    if (it == saved.end()) continue;
    child->savedFolders_ =
        *std::static_pointer_cast<std::map<std::string, std::shared_ptr<void>>>(it->second);
    child->savedFoldersSet_ = true;
    child->open();
  }
}

// The children are rebuilt from scratch on every listing, so old child nodes and their state are
// dropped. Each name is the entry's URI with the folder prefix cut off: in "/docs/", the URI
// "/docs/a.txt" gives "a.txt". An entry for the folder itself gives "", which is rejected, and
// repeated names are kept only once.
void DotMacNode::listingCompleteWithItems(const std::vector<DMListingEntry>& entries) {
  isRefreshing_ = false;
  RemoveChildRows();
  items_.emplace();
  const bool hide = HideHiddenFiles();
  std::vector<DotMacNodeRef> descend;
  std::set<std::string> seen;
  std::string folder = path_;
  if (!folder.ends_with('/')) folder += '/';
  for (const DMListingEntry& entry : entries) {
    // Only direct children with a usable name: a server listing an ancestor, itself or a
    // place elsewhere would make a download recurse for ever or write outside its folder.
    if (!entry.uri.starts_with(folder)) continue;
    const std::string name = entry.uri.substr(folder.size());
    if (!SaneChildName(name) || !seen.insert(name).second) continue;
    DotMacNodeRef child = nodeWithName(name, childPath(name, entry.isCollection), entry.isCollection,
                                       shared_from_this(), connection_);
    if (entry.contentLength) child->contentLength_ = *entry.contentLength;
    child->lastModifiedDate_ = entry.lastModified;
    // While downloading, each visible file is queued in the shared group. Its relative location is
    // the path below the download root: with root "/docs/" and path "/docs/sub/" it is "sub/"; at
    // the root itself none is set.
    if (downloading_ && !(hide && name.starts_with('.'))) {
      if (entry.isCollection) {
        descend.push_back(child);
      } else {
        queue::RemoteDownloadRequest request;
        request.url = child->downloadURLString();
        request.destinationFolder = downloadRoot_;
        request.user = user();
        request.password = connection_->password();
        request.useAuth = !request.user.empty();
        if (path_.size() > downloadRootPath_.size() && path_.starts_with(downloadRootPath_))
          request.relativeLocation = path_.substr(downloadRootPath_.size());
        queue::RemoteFilesServiceSlot::Get().AddRemoteDownload(request, downloadGroup_);
      }
    }
    items_->push_back(std::move(child));
  }
  // The node opens before its subfolders start their own listings.
  if (wasOpen_) open();
  // Each subfolder inherits the download marks and relists, so its own listing carries the
  // download one level deeper. This node's marks are cleared afterwards, so a later refresh does
  // not download again.
  for (const auto& child : descend) {
    child->downloading_ = true;
    child->downloadRoot_ = downloadRoot_;
    child->downloadRootPath_ = downloadRootPath_;
    child->downloadGroup_ = downloadGroup_;
    child->refresh();
  }
  downloading_ = false;
  downloadRoot_.clear();
  downloadRootPath_.clear();
  downloadGroup_.reset();
  util::PostConnectedHostListChanged();
}

void DotMacNode::Alert(const std::string& message, const std::optional<std::string>& explanation) const {
  util::StandardAlertSlot::Get().RunStandardAlert(util::AlertType::kCaution, message, explanation);
}

std::optional<std::string> DotMacNode::FailureExplanation(const TRDotMacTransaction& t,
                                                          bool forListing) const {
  // The transaction's own wording wins. After it come login refusal (also a plain HTTP 401) and no
  // connection. Other operations stop there with no explanation; a listing adds "not found" and
  // finally a generic text with the HTTP status, which is -1 when no reply came.
  if (auto described = t.errorDescription()) return described;
  const int type = t.errorType();
  if (type == kDMErrorLoginRefused || (type == kDMErrorOther && t.httpStatusCode() == 401))
    return L("The server did not accept the supplied login information. ");
  if (type == kDMErrorNoConnection) return L("Truvane could not establish a connection with the server.");
  if (!forListing) return std::nullopt;
  if (type == kDMErrorNotFound)
    return values::Format(L("The folder %@ does not exist on the iDisk."), {path_});
  return values::Format(L("An error of type %ld occurred."), {static_cast<std::int64_t>(t.httpStatusCode())});
}

void DotMacNode::listingFailed(TRDotMacTransaction& transaction) {
  // A failed listing also ends any download under way at this node.
  isRefreshing_ = false;
  downloading_ = false;
  downloadGroup_.reset();
  // Only the root reports. A subfolder whose listing fails stays silent and keeps its old
  // children.
  if (hasParent()) return;
  const bool iDisk = connection_->type() == "idisk";
  Alert(values::Format(
            L(iDisk ? "The connection to the %@'s iDisk has failed." : "The connection to %@ has failed."),
            {connection_->iDiskName()}),
        FailureExplanation(transaction, true));
  // The dialog again with what failed, for the user to correct the address or login.
  ConnectDialogRequest again;
  // The address is the scheme for the connection kind, then the connection's name, then the root's
  // path.
  again.preFill = (iDisk                   ? "idisk://"
                   : connection_->secure() ? "https://"
                                           : "http://") +
                  connection_->iDiskName() + path_;
  again.user = connection_->user();
  again.password = connection_->password();
  again.favouriteName = favourite_;
  // The tree is disconnected before the dialog opens, so a retry builds a fresh connection and
  // root.
  DotMacNodeDisconnect(shared_from_this());
  runtime::CallHook(ConnectDialogHooksSlot::Get().openConnectDialog, again);
}

// ---- changes

void DotMacNode::createFolder(const std::string& name) {
  // Invalid names never reach the server. The path is built without a trailing slash.
  if (!util::ValidateFileName(name, true)) return;
  TRDotMacTransactionRef t = connection_->makeCollectionAtPath(childPath(name, false));
  Register<TRDMCreateFolderTransactionInfo>(connection_, t, shared_from_this(), name);
}

// The new folder is added locally, with the current time as its date, instead of relisting the
// parent. A closed parent is opened, so the new folder becomes visible.
void DotMacNode::createdSubFolder(const std::string& name) {
  if (!items_) items_.emplace();
  DotMacNodeRef child = nodeWithName(name, childPath(name, true), true, shared_from_this(), connection_);
  child->lastModifiedDate_ = values::Now();
  items_->push_back(child);
  if (wasOpen_) {
    ListNotices().RowsShownIn({child->Item()}, Item());
  } else {
    open();
  }
}

void DotMacNode::creatingSubFolderFailed(TRDotMacTransaction& transaction, const std::string& folderName) {
  const bool iDisk = connection_->type() == "idisk";
  Alert(values::Format(L(iDisk ? "The folder %@ could not be created on the %@'s iDisk."
                               : "The folder %@ could not be created on %@."),
                       {folderName, connection_->iDiskName()}),
        FailureExplanation(transaction, false));
}

void DotMacNode::deleteNode() {
  // A root cannot be deleted.
  if (!hasParent()) return;
  TRDotMacTransactionRef t = connection_->deleteResourceAtPath(path_);
  Register<TRDMDeleteNodeTransactionInfo>(connection_, t, shared_from_this());
}

void DotMacNode::deletingSuceeded() {
  // self holds a strong reference, so the node stays alive while it is erased from its parent's
  // items.
  DotMacNodeRef parent = this->parent();
  if (!parent) return;
  DotMacNodeRef self = shared_from_this();
  if (parent->wasOpen_) ListNotices().RowsRemoved({Item()});
  if (parent->items_) std::erase(*parent->items_, self);
}

void DotMacNode::deletingFailed(TRDotMacTransaction& transaction) {
  const bool iDisk = connection_->type() == "idisk";
  Alert(values::Format(L(iDisk ? "The item %@ could not be deleted from the %@'s iDisk."
                               : "The item %@ could not be deleted from %@."),
                       {name_, connection_->iDiskName()}),
        FailureExplanation(transaction, false));
}

void DotMacNode::renameTo(const std::string& name) {
  DotMacNodeRef parent = this->parent();
  // Roots are never renamed, and renaming to the current name is a no-op. The new path stays under
  // the same parent.
  if (!parent || name == name_) return;
  if (!util::ValidateFileName(name, true)) return;
  TRDotMacTransactionRef t = connection_->moveResourceAtPath(path_, parent->childPath(name, false));
  Register<TRDMRenameNodeTransactionInfo>(connection_, t, shared_from_this(), name);
}

void DotMacNode::recomputePaths() {
  // Each path is rebuilt from its parent's path and applied down the whole subtree; a root keeps
  // its own path.
  if (DotMacNodeRef parent = this->parent()) setPath(parent->childPath(name_, isDirectory_));
  if (!items_) return;
  for (const auto& child : *items_) child->recomputePaths();
}

void DotMacNode::renameToFinished(const std::string& name, bool success) {
  if (success) {
    // The name changes first, then the paths of the subtree and then the kind, since a new
    // extension can change the kind.
    name_ = name;
    recomputePaths();
    setDefaultKind();
    ListNotices().ColumnChanged(1025);
    return;
  }
  const bool iDisk = connection_->type() == "idisk";
  if (iDisk) {
    Alert(values::Format(L("The item %@ could not be renamed to %@ on %@'s iDisk."),
                         {path_, name, connection_->iDiskName()}),
          std::nullopt);
  } else {
    Alert(values::Format(L("The item %@ could not be renamed to %@."), {path_, name}), std::nullopt);
  }
}

void DotMacNode::moveTo(const DotMacNodeRef& newParent) {
  if (!newParent || !hasParent() || newParent->isChildOf(*this)) return;
  TRDotMacTransactionRef t = connection_->moveResourceAtPath(path_, newParent->childPath(name_, false));
  Register<TRDMMoveNodeTransactionInfo>(connection_, t, shared_from_this(), newParent);
}

void DotMacNode::moveToFinished(const DotMacNodeRef& newParent, bool success) {
  if (!success) {
    const bool iDisk = connection_->type() == "idisk";
    if (iDisk) {
      Alert(values::Format(L("The item %@ could not be moved to the folder %@ on %@'s iDisk."),
                           {name_, newParent->name_, connection_->iDiskName()}),
            std::nullopt);
    } else {
      Alert(values::Format(L("The item %@ could not be moved to %@."), {name_, newParent->path_}),
            std::nullopt);
    }
    return;
  }
  // The node is added to its new parent before it is erased from the old one, and self keeps it
  // alive in between. parent_ is switched before recomputePaths so that the new paths come from
  // the new parent; for example "/a/x.txt" moved into "/b/" becomes "/b/x.txt".
  DotMacNodeRef self = shared_from_this();
  DotMacNodeRef old = parent();
  if (!newParent->items_) newParent->items_.emplace();
  newParent->items_->push_back(self);
  if (old) {
    if (old->wasOpen_) ListNotices().RowsRemoved({Item()});
    if (old->items_) std::erase(*old->items_, self);
  }
  parent_ = newParent;
  recomputePaths();
  if (newParent->wasOpen_) {
    ListNotices().RowsShownIn({Item()}, newParent->Item());
  }
}

void DotMacNode::copyTo(const DotMacNodeRef& newParent) {
  // Same refusals as moveTo: no target, a root, or a destination inside this node.
  if (!newParent || !hasParent() || newParent->isChildOf(*this)) return;
  TRDotMacTransactionRef t = connection_->copyResourceAtPath(path_, newParent->childPath(name_, false));
  Register<TRDMCopyNodeTransactionInfo>(connection_, t, shared_from_this(), newParent);
}

void DotMacNode::copyToFinished(const DotMacNodeRef& newParent, bool success) {
  if (!success) {
    const bool iDisk = connection_->type() == "idisk";
    Alert(values::Format(L(iDisk ? "The item %@ could not be copied to the folder %@ on %@'s iDisk."
                                 : "The item %@ could not be copied to the folder %@."),
                         {name_, newParent->name_, connection_->iDiskName()}),
          std::nullopt);
    return;
  }
  // The local copy has no children. A copied folder is listed only when it is opened.
  DotMacNodeRef copy =
      nodeWithName(name_, newParent->childPath(name_, isDirectory_), isDirectory_, newParent, connection_);
  copy->contentLength_ = contentLength_;
  copy->lastModifiedDate_ = lastModifiedDate_;
  if (!newParent->items_) newParent->items_.emplace();
  newParent->items_->push_back(copy);
  if (newParent->wasOpen_) {
    ListNotices().RowsShownIn({copy->Item()}, newParent->Item());
  }
}

// ---- downloads

std::string DotMacNode::downloadURLString() const {
  // An empty URL when the node has no connection.
  return connection_ ? connection_->urlForPath(path_) : "";
}

// The destination is the given folder, or else the default download folder. A directory goes
// through downloadTo and returns 0xFFFFFFFF whether or not anything started. A file returns 0
// without a destination, otherwise the queue's result for a new download group.
std::uint32_t DotMacNode::addToDownloadQueue(const std::optional<std::string>& folder) {
  std::string destination;
  if (folder) {
    destination = *folder;
  } else {
    files::FileRef standard;
    if (util::GetDefaultDownloadFolder(standard)) destination = standard.Path();
  }
  if (isDirectory_) {
    if (!destination.empty()) downloadTo(destination);
    return 0xFFFFFFFFu;
  }
  if (destination.empty()) return 0;
  queue::RemoteDownloadRequest request;
  request.url = downloadURLString();
  request.destinationFolder = destination;
  request.user = user();
  request.password = connection_->password();
  request.useAuth = !request.user.empty();
  auto& queue = queue::RemoteFilesServiceSlot::Get();
  return queue.AddRemoteDownload(request, queue.BeginDownloadGroup("Add %d Downloads from iDisk"));
}

bool DotMacNode::downloadTo(const std::string& localFolder) {
  // A root is named after its favourite or host: the folder takes the last component of
  // the browsed path when there is one.
  std::string name = hasParent() ? name_ : LastComponent(path_);
  if (!SaneChildName(name)) name = SaneChildName(name_) ? name_ : connection_->iDiskName();
  if (!SaneChildName(name)) return false;
  std::string folder = localFolder;
  if (!folder.ends_with('/')) folder += '/';
  folder += name;
  // Nothing is marked when the local folder cannot be created.
  if (!util::CreateDirectoryAtPath(folder)) return false;
  downloading_ = true;
  downloadRoot_ = folder;
  downloadRootPath_ = path_;
  downloadGroup_ = queue::RemoteFilesServiceSlot::Get().BeginDownloadGroup("Add %d Downloads from iDisk");
  if (isRefreshing_) return true;  // the listing under way carries the download
  refresh();
  return true;
}

// ---- re-rooting and uploads

void DotMacNode::navigateToNode(const DotMacNodeRef& target) {
  // Re-roots the tree at target, which takes the old root's favourite and name and loses its
  // parent. The old root then hangs under target.
  if (!isDirectory_ || !target) return;
  DotMacNodeRef old = rootNode();
  target->favourite_ = old->favourite_;
  target->name_ = old->name_;
  target->parent_.reset();
  const std::uint32_t id = connection_->hostID();
  if (target->favourite_ && FavouriteFindByName(*target->favourite_))
    FavouriteMarkConnected(*target->favourite_, id);
  old->parent_ = target;
  // Pending operations hold nodes of the old tree, so they are cancelled before the registry entry
  // and the row are replaced.
  connection_->cancelAllTransactions();
  Roots()[id] = target;
  ListNotices().RootReplaced(target->Item());
  target->open();
  util::PostConnectedHostListChanged();
}

void DotMacNode::navigateToPath(const std::string& path) {
  DotMacNodeRef root = rootNode();
  // A fresh directory node for the path, named like the current root.
  auto target = std::make_shared<DotMacNode>(root->name_, path, true, connection_);
  target->favourite_ = root->favourite_;
  navigateToNode(target);
}

bool DotMacNode::uploadToPath(const std::string& remoteFolder, const std::string& localPath) {
  const auto& hook = DAVUploadHooksSlot::Get().uploadAliasToDAVNode;
  // False when there is no upload hook or no connection.
  if (!hook || !connection_) return false;
  DAVUploadTarget target;
  target.user = connection_->user();
  target.password = connection_->password();
  target.path = remoteFolder;
  if (connection_->type() == "idisk") {
    target.hostType = kHostIDisk;
    // The iDisk host is the connection's URL for "" with its trailing slashes stripped. For
    // WebDAV, the secure flag selects the host type.
    target.host = connection_->urlForPath("");
    while (target.host.ends_with('/')) target.host.pop_back();
  } else {
    target.hostType = connection_->secure() ? kHostSecureWebDAV : kHostWebDAV;
    target.host = connection_->host();
  }
  return hook(localPath, target);
}

// ---- disconnecting

void DotMacNodeDisconnect(const DotMacNodeRef& node, bool, bool) {
  // Works from any node by walking up to its root. It acts only while the registry still holds
  // that very root, so a second call for the same tree returns early.
  if (!node) return;
  DotMacNodeRef root = node->rootNode();
  const std::uint32_t id = root->connection_ ? root->connection_->hostID() : 0;
  auto it = Roots().find(id);
  if (it == Roots().end() || it->second != root) return;
  // Erased before anything else, so any call that reaches here again during the teardown finds
  // nothing to do.
  Roots().erase(it);
  // The records of pending operations hold nodes of this tree: cancelling them lets the
  // tree go.
  root->connection_->cancelAllTransactions();
  ListNotices().RowsRemoved({root->Item()});
  RemoveDotMacHost(id);
  if (root->favourite_) FavouriteMarkDisconnected(*root->favourite_);
  util::PostConnectedHostListChanged();
}

void DisconnectAllDotMacNodes() {
  // Walks a copy of the roots, because each disconnect erases its root from the registry.
  for (const auto& root : DotMacNode::CopyRoots()) DotMacNodeDisconnect(root);
}

}  // namespace browser
