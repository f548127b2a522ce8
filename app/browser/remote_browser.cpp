/*
 * Connects the service interfaces that the lists call (remote rows, favourites, favourite
 * connections and favourite undo) to the browser's own objects. Rows arrive as interface pointers
 * and are narrowed with dynamic_pointer_cast to FTPNode, DotMacNode or TRFavourite. A row of the
 * wrong kind narrows to null, and the call then returns false, 0 or nothing, or does nothing. A
 * main-list download row stands for a listed remote file, and actions on it go through the first
 * of the file's folders that is still alive. Host actions by view id or by RemoteHost go through
 * host_list.h, and favourite changes through favourites.h.
 */
#include "app/browser/remote_browser.h"

#include <algorithm>
#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/util/desktop/icon_types.h"
#include "platform/values/fourcc.h"

namespace browser {
namespace {

FavouriteRef AsFavourite(const FavouriteRowRef& row) {
  // Null for a row that is not a TRFavourite, which callers treat as no favourite.
  return std::dynamic_pointer_cast<TRFavourite>(row);
}

FavouriteInfo Info(const TRFavourite& f) {
  FavouriteInfo i;
  i.name = f.name();
  i.address = f.address();
  // A favourite with no user reports an empty string.
  i.user = f.user().value_or("");
  i.password = f.password();
  i.hostType = f.hostType();
  i.connected = f.connected();
  return i;
}

FTPNodeRef AsNode(const std::shared_ptr<FTPNodeRow>& row) {
  return std::dynamic_pointer_cast<FTPNode>(row);
}

DotMacNodeRef AsDotMacNode(const std::shared_ptr<DotMacNodeRow>& row) {
  return std::dynamic_pointer_cast<DotMacNode>(row);
}

// The listed file a download row's record stands for; null for any other row.
RemoteFileRef AsRemoteFile(const queue::MainListItem& row) {
  if (row.kind() != queue::RowKind::kDownload || !row.hasRecord()) return nullptr;
  return RemoteFileForRecord(row.address());
}

}  // namespace

// In store order; CopySortedFavourites is the sorted copy.
std::vector<FavouriteRowRef> BrowserRemoteRows::CopyFavourites() {
  std::vector<FavouriteRowRef> out;
  for (auto& f : CopyFavouritesInStore()) out.push_back(f);
  return out;
}

bool BrowserRemoteRows::HasFavouriteNamed(const std::string& name) {
  return FavouriteFindByName(name) != nullptr;
}

void BrowserRemoteRows::RenameFavourite(const FavouriteRowRef& favourite, const std::string& name) {
  browser::RenameFavourite(AsFavourite(favourite), name);
}

void BrowserRemoteRows::SetFavouriteAutoConnect(const FavouriteRowRef& favourite, bool on) {
  // The change is marked and saved at once; a row that is not a favourite changes nothing.
  if (FavouriteRef f = AsFavourite(favourite)) {
    f->setAutoconnect(on);
    MarkFavouritesChanged();
    SaveFavourites();
  }
}

std::optional<RemoteHost> BrowserRemoteRows::GetHostForViewID(std::uint32_t viewID) {
  HostRef h = HostForViewID(viewID);
  if (!h) return std::nullopt;
  RemoteHost r;
  // Every id is copied whatever the type; the receiver reads only the one its hostType uses, as
  // DisconnectRemoteHost does.
  r.hostType = h->type;
  r.bonjourName = h->rendezvousName;
  r.peerID = h->hostID;
  r.ftpID = h->ftpHostID;
  r.nodeID = h->dotMacHostID;
  return r;
}

std::shared_ptr<FTPNodeRow> BrowserRemoteRows::FTPNodeForHostID(std::uint32_t ftpID) {
  FTPNodeRef root = browser::FTPNodeForHostID(ftpID);
  // The root's row, or null when no root has that id.
  return root ? root->Row() : nullptr;
}

std::shared_ptr<DotMacNodeRow> BrowserRemoteRows::DotMacNodeForHostID(std::uint32_t nodeID) {
  return DotMacNode::dotMacNodeForDotMacHostID(nodeID);
}

std::optional<std::uint32_t> BrowserRemoteRows::GetIconTypeForHostType(std::int32_t hostType,
                                                                       bool publicIDisk) {
  switch (hostType) {
    case kHostFTP:
      return util::kIconFTPServer;
    case kHostBonjourPeer:
      return util::kIconBonjourPeer;
    case kHostPeerByAddress:
      return util::kIconPeerByAddress;
    case kHostFTPS:
      return util::kIconSecureFTPServer;
    case kHostIDisk:
      // publicIDisk matters only for the online disk; any type not listed here has no icon.
      return publicIDisk ? util::kIconPublicIDisk : util::kIconIDisk;
    case kHostWebDAV:
    case kHostSecureWebDAV:
      return util::kIconServer;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> BrowserRemoteRows::FTPConnectionUser(std::uint32_t connectionID) {
  FTPNodeRef root = browser::FTPNodeForHostID(connectionID);
  if (!root) return std::nullopt;
  return root->user();
}

void BrowserRemoteRows::FTPFileItemRename(const queue::MainListItem& row, const std::string& name) {
  RemoteFileRef file = AsRemoteFile(row);
  if (!file) return;
  // The file's folders are weak references. The first one still alive does the rename, and when
  // none is left nothing happens.
  for (const auto& weak : file->folders) {
    if (FTPNodeRef folder = weak.lock()) {
      folder->renameItem(FTPItem{{}, file}, name);
      return;
    }
  }
}

std::vector<RemoteHostRow> BrowserRemoteRows::CopyHostRows() {
  return browser::CopyHostRows();
}

void BrowserRemoteRows::DisconnectHost(std::uint32_t viewID) {
  HostDisconnect(HostForViewID(viewID));
}

void BrowserRemoteRows::DisconnectFavourite(const std::string& name) {
  for (std::size_t i = 0; i < GetHostCount(); ++i) {
    const HostRef host = GetHostAtIndex(i);
    // Peer rows are skipped, so only FTP and online-disk trees are closed here, and only the first
    // one that carries the name.
    if (!host || host->type == kHostBonjourPeer || host->type == kHostPeerByAddress) continue;
    // A host with no linked favourite gives no name, which never equals name.
    if (HostCopyFavouriteName(host) == name) {
      HostDisconnect(host);
      return;
    }
  }
}

void BrowserRemoteRows::DisconnectRemoteHost(const RemoteHost& host) {
  int index = -1;
  switch (host.hostType) {
    case kHostFTP:
    case kHostFTPS:
      index = FindFTPHostIndex(host.ftpID);
      break;
    case kHostBonjourPeer:
      index = FindBonjourHostIndex(host.bonjourName);
      break;
    case kHostPeerByAddress:
      index = FindPeerHostIndex(host.peerID);
      break;
    // The online disk and both WebDAV types are found by their node id.
    default:
      index = FindDotMacHostIndex(host.nodeID);
      break;
  }
  if (index >= 0) HostDisconnect(GetHostAtIndex(static_cast<std::size_t>(index)));
}

void BrowserRemoteRows::RefreshHost(std::uint32_t viewID) {
  HostRefresh(HostForViewID(viewID));
}

bool BrowserRemoteRows::DeleteFTPNodeFromServer(const std::shared_ptr<FTPNodeRow>& row) {
  FTPNodeRef node = AsNode(row);
  // A root cannot be deleted this way, and the call reports false.
  if (!node || node->isRoot()) return false;
  node->deleteFromServer();
  return true;
}

bool BrowserRemoteRows::CreateFTPFolder(const std::shared_ptr<FTPNodeRow>& row, const std::string& name) {
  FTPNodeRef folder = AsNode(row);
  if (!folder) return false;
  // Any FTP node row is accepted here, the root included.
  folder->createFolder(name);
  return true;
}

bool BrowserRemoteRows::DeleteRemoteFileOfItem(const queue::MainListItem& row) {
  RemoteFileRef file = AsRemoteFile(row);
  if (!file) return false;
  for (const auto& weak : file->folders) {
    if (FTPNodeRef folder = weak.lock()) {
      folder->deleteFile(file);
      return true;
    }
  }
  return false;
}

bool BrowserRemoteRows::DownloadFTPNodeTo(const std::shared_ptr<FTPNodeRow>& row, const std::string& folder) {
  FTPNodeRef node = AsNode(row);
  return node && node->downloadTo(folder);
}

bool BrowserRemoteRows::DownloadRemoteFileTo(const queue::MainListItem& row, const std::string& folder) {
  RemoteFileRef file = AsRemoteFile(row);
  if (!file) return false;
  FTPNodeRef root = browser::FTPNodeForHostID(file->hostID);
  // The file's connection must still be open, because its credentials come from the root.
  if (!root) return false;
  queue::RemoteDownloadRequest r;
  r.url = file->url;
  // Each download from a listed file uses two connections.
  r.connections = 2;
  r.destinationFolder = folder;
  r.user = root->user();
  r.password = root->pass();
  // Credentials are sent only when both are set and the user is not "anonymous"; user "anonymous"
  // with a password gives useAuth false.
  r.useAuth = !r.user.empty() && !r.password.empty() && r.user != "anonymous";
  auto& queue = queue::RemoteFilesServiceSlot::Get();
  // The "%d" is left to the queue service to fill in; the returned group ties this download to it.
  auto group = queue.BeginDownloadGroup("Add %d Downloads from FTP server");
  // An id of 0 from the queue means nothing was added.
  return queue.AddRemoteDownload(r, group) != 0;
}

void BrowserRemoteRows::OpenFTPNode(const std::shared_ptr<FTPNodeRow>& row) {
  if (FTPNodeRef node = AsNode(row)) node->open();
}

void BrowserRemoteRows::CloseFTPNode(const std::shared_ptr<FTPNodeRow>& row) {
  if (FTPNodeRef node = AsNode(row)) node->close();
}

void BrowserRemoteRows::RefreshFTPNode(const std::shared_ptr<FTPNodeRow>& row) {
  if (FTPNodeRef node = AsNode(row)) node->refresh();
}

bool BrowserRemoteRows::MoveFTPItem(const queue::MainListItem& item,
                                    const std::shared_ptr<FTPNodeRow>& newParentRow) {
  FTPNodeRef newParent = AsNode(newParentRow);
  if (!newParent) return false;
  if (item.kind() == queue::RowKind::kFTPNode) {
    FTPNodeRef node = AsNode(item.shared<FTPNodeRow>());
    FTPNodeRef parent = node ? node->parent() : nullptr;
    // Moves stay within one connection: a root has no parent, and an item from another tree is
    // refused.
    if (!parent || node->ftpHostID() != newParent->ftpHostID()) return false;
    parent->moveItem(FTPItem{node, {}}, newParent);
    return true;
  }
  RemoteFileRef file = AsRemoteFile(item);
  // A listed file must belong to the same connection as the target folder.
  if (!file || file->hostID != newParent->ftpHostID()) return false;
  for (const auto& weak : file->folders) {
    if (FTPNodeRef folder = weak.lock()) {
      folder->moveItem(FTPItem{{}, file}, newParent);
      return true;
    }
  }
  return false;
}

bool BrowserRemoteRows::UploadToFTPNode(const std::shared_ptr<FTPNodeRow>& row,
                                        const std::string& localPath) {
  FTPNodeRef folder = AsNode(row);
  // The upload lands in the folder's own path.
  return folder && folder->uploadToPath(folder->path(), localPath);
}

bool BrowserRemoteRows::UploadToFolderOfRemoteFile(const queue::MainListItem& row,
                                                   const std::string& localPath) {
  RemoteFileRef file = AsRemoteFile(row);
  if (!file) return false;
  for (const auto& weak : file->folders)
    if (FTPNodeRef folder = weak.lock()) return folder->uploadToPath(folder->path(), localPath);
  return false;
}

void BrowserRemoteRows::NavigateFTPNode(const std::shared_ptr<FTPNodeRow>& row, const std::string& path) {
  if (FTPNodeRef node = AsNode(row)) node->navigateToPath(path);
}

std::string BrowserRemoteRows::FTPNodeLog(const std::shared_ptr<FTPNodeRow>& row) {
  FTPNodeRef node = AsNode(row);
  FTPNodeRef root = node ? node->rootNode() : nullptr;
  // The log is kept on the root, so every node of a tree gives the same log; it is empty when the
  // node or its root is gone.
  return root ? root->log() : std::string();
}

bool BrowserFavourites::AddFavouriteFromPreference(const std::string& name, const values::Value& entry) {
  return browser::AddFavouriteFromPreference(name, entry);
}

values::Dictionary BrowserFavourites::CopyFavouritesPreferenceDictionary() {
  return browser::CopyFavouritesPreferenceDictionary();
}

std::vector<FavouriteInfo> BrowserFavouriteConnections::CopySortedFavourites() {
  std::vector<FavouriteInfo> out;
  for (auto& f : CopyFavouritesInStore()) out.push_back(Info(*f));
  std::sort(out.begin(), out.end(),
            [](const FavouriteInfo& a, const FavouriteInfo& b) { return a.name < b.name; });
  return out;
}

std::optional<FavouriteInfo> BrowserFavouriteConnections::FindFavourite(const std::string& name) {
  FavouriteRef f = FavouriteFindByName(name);
  if (!f) return std::nullopt;
  return Info(*f);
}

bool BrowserFavouriteConnections::ConnectFavourite(const std::string& name, bool silent) {
  FavouriteRef f = FavouriteFindByName(name);
  return f && FavouriteConnect(f, silent);
}

void BrowserFavouriteConnections::AddFavourite(const FavouriteInfo& info) {
  FavouriteRef f =
      browser::AddFavourite(info.name, info.address, info.user, info.password, info.hostType, "");
  // Marked connected only when the info says it is connected and carries a peer host id.
  if (info.connected && info.peerHostID) FavouriteMarkConnected(info.name, *info.peerHostID);
}

bool BrowserFavouriteConnections::RemoveFavourite(const std::string& name) {
  // A missing name reports false and saves nothing.
  if (!FavouriteFindByName(name)) return false;
  RemoveFavouriteForName(name);
  SaveFavourites();
  return true;
}

std::optional<std::uint64_t> BrowserFavouriteUndo::ConnectionIdentifier(const FavouriteHandle& handle) {
  auto f = std::static_pointer_cast<TRFavourite>(handle);
  // Nothing unless the favourite is connected and its host type is below 8; the id returned is
  // what RestoreFavourite receives back.
  if (!f || !f->connected() || f->hostType() >= 8) return std::nullopt;
  return f->connectionID();
}

void BrowserFavouriteUndo::RemoveFavourite(const FavouriteHandle& handle) {
  auto f = std::static_pointer_cast<TRFavourite>(handle);
  // Removes the favourite from the store only; nothing is saved here.
  if (f) RemoveFavouriteForName(f->name());
}

void BrowserFavouriteUndo::RestoreFavourite(const FavouriteHandle& handle,
                                            std::optional<std::uint64_t> connection) {
  auto f = std::static_pointer_cast<TRFavourite>(handle);
  if (!f) return;
  // The restored favourite comes back disconnected, whatever its state was when it was removed.
  f->setConnected(false);
  f->setConnectionID(std::nullopt);
  SetFavouriteForName(f, f->name());
  // Only an FTP or FTPS favourite with a remembered connection is linked again.
  if (!connection || (f->hostType() != kHostFTP && f->hostType() != kHostFTPS)) return;
  FTPNodeRef root = browser::FTPNodeForHostID(static_cast<std::uint32_t>(*connection));
  // Relinked only when the root with that id still exists and has no favourite of its own. For
  // example, if connection 7 is still open and unlinked, it takes this name and the favourite is
  // marked connected to it.
  if (root && !root->favourite()) {
    root->setFavourite(f->name());
    FavouriteMarkConnected(f->name(), root->ftpHostID());
  }
}

void BrowserFavouriteUndo::MarkFavouritesChanged() {
  browser::MarkFavouritesChanged();
}

void BrowserRemoteRows::OpenDotMacNode(const std::shared_ptr<DotMacNodeRow>& row) {
  if (DotMacNodeRef node = AsDotMacNode(row)) node->open();
}

void BrowserRemoteRows::CloseDotMacNode(const std::shared_ptr<DotMacNodeRow>& row) {
  if (DotMacNodeRef node = AsDotMacNode(row)) node->close();
}

void BrowserRemoteRows::RefreshDotMacNode(const std::shared_ptr<DotMacNodeRow>& row) {
  if (DotMacNodeRef node = AsDotMacNode(row)) node->refresh();
}

void BrowserRemoteRows::NavigateDotMacNode(const std::shared_ptr<DotMacNodeRow>& row) {
  DotMacNodeRef node = AsDotMacNode(row);
  // Only a folder below the root can be navigated to, and it becomes the shown folder itself.
  if (node && node->isDirectory() && node->hasParent()) node->navigateToNode(node);
}

bool BrowserRemoteRows::DeleteDotMacNodeFromServer(const std::shared_ptr<DotMacNodeRow>& row) {
  DotMacNodeRef node = AsDotMacNode(row);
  // The root has no parent and is refused.
  if (!node || !node->hasParent()) return false;
  node->deleteNode();
  return true;
}

std::uint32_t BrowserRemoteRows::DownloadDotMacNodeTo(const std::shared_ptr<DotMacNodeRow>& row,
                                                      const std::string& folder) {
  DotMacNodeRef node = AsDotMacNode(row);
  if (!node) return 0;
  // A folder returns kDotMacTreeFollows when its tree download started and 0 otherwise; a file
  // returns whatever addToDownloadQueue gives.
  if (node->isDirectory()) return node->downloadTo(folder) ? kDotMacTreeFollows : 0;
  return node->addToDownloadQueue(folder);
}

bool BrowserRemoteRows::UploadToDotMacNode(const std::shared_ptr<DotMacNodeRow>& row,
                                           const std::string& localPath) {
  DotMacNodeRef folder = AsDotMacNode(row);
  if (!folder || !folder->isDirectory()) return false;
  // Only a folder accepts uploads, and they go into its own path.
  return folder->uploadToPath(folder->path(), localPath);
}

bool BrowserRemoteRows::MoveDotMacNode(const std::shared_ptr<DotMacNodeRow>& row,
                                       const std::shared_ptr<DotMacNodeRow>& folderRow, bool copy) {
  DotMacNodeRef node = AsDotMacNode(row), folder = AsDotMacNode(folderRow);
  // Both nodes must be on one connection, and the target must be a folder.
  if (!node || !folder || !folder->isDirectory() || node->connection() != folder->connection()) return false;
  if (copy) {
    node->copyTo(folder);
  } else {
    node->moveTo(folder);
  }
  return true;
}

bool BrowserRemoteRows::CreateDotMacFolder(const std::shared_ptr<DotMacNodeRow>& row,
                                           const std::string& name) {
  DotMacNodeRef folder = AsDotMacNode(row);
  // Only a folder can get a new subfolder.
  if (!folder || !folder->isDirectory()) return false;
  folder->createFolder(name);
  return true;
}

}  // namespace browser
