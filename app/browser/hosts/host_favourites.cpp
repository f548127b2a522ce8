/*
 * Turns an open connection into a saved favourite. HostAddToMyServers picks a builder by host
 * type, and PeerSessionAddToMyServers goes straight to the peer builder. Each builder first asks
 * KeepExistingFavourite whether the connection's favourite still exists. Only when it doesn't does
 * the builder fill a NewFavourite from the connection's address, user and password and hand it to
 * Add, which finds a free name, stores the favourite and marks it connected. The new name is then
 * written back to whatever holds the link (the FTP or online-disk root, or the peer service), so
 * later calls see the connection as linked.
 */
#include "app/browser/hosts/host_favourites.h"

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/webdav/dotmac_connection.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "platform/values/text/format.h"

namespace browser {
namespace {

// Filled in by each builder and passed to Add; hostType is one of the kHost constants.
struct NewFavourite {
  std::string name;  // the base of the free name
  std::string address;
  std::string user;
  std::string password;
  std::int32_t hostType = 0;
};

// The Find* functions return -1 for no match, and that maps to nullptr here rather than to a
// lookup at a negative index.
HostRef HostAt(int index) {
  return index < 0 ? nullptr : GetHostAtIndex(static_cast<std::size_t>(index));
}

// The favourite the connection names, when it still exists: marked connected and kept.
// A name left by a removed favourite is dropped.
bool KeepExistingFavourite(std::optional<std::string>& name, std::uint32_t connectionID) {
  if (!name) return false;
  if (FavouriteFindByName(*name)) {
    FavouriteMarkConnected(*name, connectionID);
    return true;
  }
  name.reset();
  return false;
}

std::string LocalPaneFolder(const HostRef& host) {
  // Empty when the host is null, shows a single pane, or has no local folder set.
  return host && host->usingSplitPanes() ? host->localFolder.value_or("") : std::string();
}

std::string Add(const NewFavourite& f, const std::string& localFolder, std::uint32_t connectionID) {
  // The favourite is stored under the free name derived from f.name, not under f.name itself, so
  // two connections to the same address make two favourites.
  const std::string name = CopyUniqueFavouriteName(f.name);
  AddFavourite(name, f.address, f.user, f.password, f.hostType, localFolder);
  FavouriteMarkConnected(name, connectionID);
  return name;
}

std::optional<std::string> AddFTP(const HostRef& host) {
  const FTPNodeRef root = FTPNodeForHostID(host->ftpHostID);
  if (!root) return std::nullopt;
  std::optional<std::string> linked = root->favourite();
  if (KeepExistingFavourite(linked, root->ftpHostID())) return std::nullopt;
  // The root's link is cleared here because KeepExistingFavourite only reset the local copy of a
  // dropped name.
  root->setFavourite(std::nullopt);
  const bool secure = root->secure();
  // Read back by the same rule as any FTP path: a folder the login resolved keeps its
  // top-folder mark.
  const std::string path = root->requestPath();
  NewFavourite f;
  if (path.starts_with("/"))
    f.address = values::Format(secure ? "ftps://%@%@" : "ftp://%@%@", {root->host(), path});
  else
    f.address = values::Format(secure ? "ftps://%@/%@" : "ftp://%@/%@", {root->host(), path});
  f.name = f.address;
  f.user = root->user();
  f.password = root->password();
  // An FTPS connection is saved as an FTPS favourite, so reconnecting uses the secure type again.
  f.hostType = secure ? kHostFTPS : kHostFTP;
  const std::string name = Add(f, LocalPaneFolder(host), root->ftpHostID());
  root->setFavourite(name);
  return name;
}

std::optional<std::string> AddDotMac(const HostRef& host) {
  const DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(host->dotMacHostID);
  if (!root || !root->connection()) return std::nullopt;
  std::optional<std::string> linked = root->favourite();
  if (KeepExistingFavourite(linked, host->dotMacHostID)) return std::nullopt;
  root->setFavourite(std::nullopt);
  const auto& connection = *root->connection();
  NewFavourite f;
  f.hostType = host->type;
  // The online disk is addressed by the member's disk name and the other types by the connection's
  // host; the root's path follows with no separator added.
  f.address = values::Format(
      "%@%@", {host->type == kHostIDisk ? connection.iDiskName() : connection.host(), root->path()});
  f.name = f.address;
  f.user = connection.user();
  f.password = connection.password();
  const std::string name = Add(f, LocalPaneFolder(host), host->dotMacHostID);
  root->setFavourite(name);
  return name;
}

std::optional<std::string> AddPeerSession(const sharing::PeerHost& peer, const HostRef& host) {
  std::optional<std::string> linked = peer.favouriteName;
  if (KeepExistingFavourite(linked, peer.hostID)) return std::nullopt;
  const std::string address = values::Format("%@:%d", {peer.address, peer.port});
  NewFavourite f;
  // A peer found by Bonjour is saved by its service name; any other peer is saved by
  // "address:port", so address a and port 548 give "a:548".
  if (peer.bonjourName) {
    f.address = *peer.bonjourName;
    f.hostType = kHostBonjourPeer;
  } else {
    f.address = address;
    f.hostType = kHostPeerByAddress;
  }
  // The base of the name is the display name, else the Bonjour name, else "address:port".
  f.name = !peer.displayName.empty() ? peer.displayName : peer.bonjourName.value_or(address);
  f.user = peer.user;
  f.password = peer.password;
  const std::string name = Add(f, LocalPaneFolder(host), peer.hostID);
  // For sessions the peer service holds the favourite link, in place of a root node.
  sharing::PeerHostsServiceSlot::Get().SetFavouriteName(peer.hostID, name);
  return name;
}

}  // namespace

std::optional<std::string> HostAddToMyServers(const HostRef& host) {
  if (!host) return std::nullopt;
  switch (host->type) {
    case kHostFTP:
    case kHostFTPS:
      return AddFTP(host);
    case kHostIDisk:
    case kHostWebDAV:
    case kHostSecureWebDAV:
      return AddDotMac(host);
    case kHostPeerByAddress:
    case kHostBonjourPeer:
      // A copy found by Bonjour but never opened has no session to keep.
      if (auto peer = HostPeerSession(host)) return AddPeerSession(*peer, host);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> PeerSessionAddToMyServers(std::uint32_t peerHostID) {
  const auto peer = sharing::PeerHostsServiceSlot::Get().CopyPeerHost(peerHostID);
  // A peer ID that has no open session makes nothing.
  if (!peer) return std::nullopt;
  HostRef host = HostAt(FindPeerHostIndex(peerHostID));
  // A Bonjour copy is listed under its service name rather than its peer ID, so this second lookup
  // can find it. The host may stay null, which only leaves the local folder empty.
  if (!host && peer->bonjourName) host = HostOfBonjourPeer(*peer->bonjourName);
  return AddPeerSession(*peer, host);
}

HostRef HostOfFTPHostID(std::uint32_t ftpHostID) {
  return HostAt(FindFTPHostIndex(ftpHostID));
}

HostRef HostOfDotMacHostID(std::uint32_t dotMacHostID) {
  return HostAt(FindDotMacHostIndex(dotMacHostID));
}

HostRef HostOfBonjourPeer(const std::string& serviceName) {
  return HostAt(FindBonjourHostIndex(serviceName));
}

}  // namespace browser
