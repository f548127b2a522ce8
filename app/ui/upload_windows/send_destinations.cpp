/*
 * Builds the send destinations from the program's live state and turns a choice into upload
 * targets. CollectSendDestinations walks the Bonjour peers, the peers reached by address, the FTP
 * browser's roots and the WebDAV or online-disk roots. It turns each root's listing into
 * RemoteFolderItem trees and then into child entries that inherit the root's login and host type.
 * SendToMenuHosts resolves the sorted host list against the same sources and skips a host whose
 * source is gone. SplitHostAndPort and JoinHostAndPort carry the rule that a peer's file-transfer
 * port is its sharing port plus one.
 */
#include "app/ui/upload_windows/send_destinations.h"

#include <algorithm>
#include <charconv>

#include "app/browser/favourites/connect_form.h"
#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/browser/webdav/online_disk.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/upload/queue/upload_item.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

// Appended to the member name for the public folder (tag 5) unless it is already there: "box"
// becomes "box-Public".
constexpr const char* kPublicSuffix = "-Public";
// The file-transfer port used when no port is typed, and the one PeerSharingAddressOf drops.
constexpr int kPeerFileTransferPort = 2551;

std::string CutScheme(std::string host) {
  for (const char* scheme : {"ftp://", "ftps://", "http://", "https://"})
    if (host.starts_with(scheme)) host.erase(0, std::string(scheme).size());
  return host;
}

std::string WithLeadingSlash(std::string path) {
  // An empty path becomes "/".
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  return path;
}

// The whole text must be a decimal number from 1 to 65535, so "21a", "+21", "0" and "70000" are
// all refused.
bool ParsePort(const std::string& text, int& port) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

struct HostAndPort {
  std::string host{};  // IPv6 literals without brackets
  std::string port{};  // "" when none was written
  bool ipv6 = false;
  // An invalid result from an early return of SplitHostAndPort also has an empty host and port;
  // callers then use the text whole or give up.
  bool valid = true;
};

// A host with an optional port: "name", "name:port", "[v6]", "[v6]:port", or a bare IPv6
// literal (more than one ":"), which has no port.
HostAndPort SplitHostAndPort(const std::string& text) {
  HostAndPort out;
  // "[::1]:21" gives host "::1" and port "21". "[::1" with no closing bracket, "[::1]x" and
  // "[::1]:" are invalid.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return {.valid = false};
    out.host = text.substr(1, close - 1);
    out.ipv6 = true;
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return {.valid = false};
      out.port = rest.substr(1);
      if (out.port.empty()) return {.valid = false};
    }
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    out.host = text;
    out.ipv6 = true;
  } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    out.host = text.substr(0, colon);
    out.port = text.substr(colon + 1);
    if (out.port.empty()) return {.valid = false};
  } else {
    out.host = text;
  }
  // ":21" and "[]" both end up here with no host.
  if (out.host.empty()) out.valid = false;
  return out;
}

std::string JoinHostAndPort(const HostAndPort& parts, int port) {
  // {"::1", IPv6} with 2552 gives "[::1]:2552".
  const std::string host = parts.ipv6 ? "[" + parts.host + "]" : parts.host;
  return host + ":" + std::to_string(port);
}

// The login a Bonjour peer is offered with: that of a saved server of the copy, else the
// guest account.
void BonjourLogin(const std::string& serviceName, std::string& user, std::string& password) {
  // The login is Guest with an empty password unless a Bonjour-type favourite with that service
  // name exists. The first such favourite in sorted order wins, and one without a user still logs
  // in as Guest.
  user = "Guest";
  password.clear();
  for (const auto& f : browser::CopySortedFavourites()) {
    if (f->hostType() != upload::kHostTypeBonjourPeer || f->address() != serviceName) continue;
    user = f->user().value_or("Guest");
    password = f->password();
    return;
  }
}

// A folder of the FTP browser is sent to in the form every FTP path takes (ftp_path.h),
// as a drag onto it and the send-to menu send: from the server's top folder, which the
// tree's paths start at, or from the login folder while a root has not logged in. A path
// with only a "/" in front would be read from the login folder, a folder that is not there
// on a server whose login folder is below its top.
RemoteFolderItem FTPFolderItem(const browser::FTPNode& node) {
  // Paths come from requestPath. A file keeps only its name, a child with neither node nor file is
  // skipped, and a node not yet listed has no items.
  RemoteFolderItem item{.name = node.name(), .path = node.requestPath(), .folder = true, .items = {}};
  if (const auto& items = node.items()) {
    for (const browser::FTPItem& child : *items) {
      if (child.node)
        item.items.push_back(FTPFolderItem(*child.node));
      else if (child.file)
        item.items.push_back({.name = child.file->name, .path = {}, .folder = false, .items = {}});
    }
  }
  return item;
}

RemoteFolderItem DotMacFolderItem(const browser::DotMacNode& node) {
  // Unlike the FTP form, each child node carries its own folder flag, and null children are
  // skipped.
  RemoteFolderItem item{.name = node.name(), .path = node.path(), .folder = node.isDirectory(), .items = {}};
  if (const auto& items = node.items()) {
    for (const auto& child : *items)
      if (child) item.items.push_back(DotMacFolderItem(*child));
  }
  return item;
}

}  // namespace

std::vector<SendDestination> RemoteFolderChildren(const std::vector<RemoteFolderItem>& items,
                                                  const SendDestination& parent, bool hideHidden) {
  std::vector<SendDestination> children;
  for (const RemoteFolderItem& item : items) {
    if (hideHidden && item.name.starts_with(".")) continue;
    // A file is no place to send to.
    if (!item.folder) continue;
    SendDestination child = parent;
    child.hostName = item.name;
    child.path = item.path;
    // The grandchildren are built from `parent` too. This matches building them from `child`,
    // because the fields they inherit are the same and the rest are overwritten.
    child.children = RemoteFolderChildren(item.items, parent, hideHidden);
    children.push_back(std::move(child));
  }
  return children;
}

SendDestination FileHostDestination(const std::string& serviceHost) {
  // Named by what it is: the service of that name is gone, and any that answers stands in.
  return {.hostName = values::Localized("File Host"),
          .address = serviceHost,
          .hostType = upload::kHostTypeFileHosting};
}

// The result's order is: Bonjour peers, peers reached by address, FTP roots, WebDAV and
// online-disk roots, then the file host.
std::vector<SendDestination> CollectSendDestinations(bool withFileHost) {
  std::vector<SendDestination> hosts;
  const bool hideHidden = util::ReadSetting(util::kHideHiddenFilesKey);
  for (const sharing::BonjourPeer& peer : sharing::CopyBonjourPeers()) {
    // A Bonjour peer with a nonzero peerHostID is not listed here, and neither is one that does
    // not offer the file-transfer service.
    if (peer.peerHostID != 0 || !sharing::OffersFileTransferService(peer.serviceName, peer.domain)) continue;
    SendDestination d{.hostName = peer.serviceName,
                      .address = peer.serviceName,
                      .domain = peer.domain,
                      .hostType = upload::kHostTypeBonjourPeer};
    BonjourLogin(peer.serviceName, d.user, d.password);
    hosts.push_back(std::move(d));
  }
  for (const sharing::PeerHost& peer : sharing::PeerHostsServiceSlot::Get().CopyPeerHosts()) {
    // Any port written in the stored address is replaced by peer.port + 1: address "host" with
    // port 2550 gives "host:2551". An address that does not split is used whole as the host.
    const HostAndPort parts = SplitHostAndPort(peer.address);
    hosts.push_back(
        {.hostName = peer.displayName.empty() ? peer.address : peer.displayName,
         .address = JoinHostAndPort(parts.valid ? parts : HostAndPort{.host = peer.address}, peer.port + 1),
         .user = peer.user,
         .password = peer.password,
         .hostType = upload::kHostTypePeerAddress});
  }
  for (const browser::FTPNodeRef& root : browser::CopyFTPRootNodes()) {
    // Named as its row in the source list and the path bar name it: the saved server's
    // name, else the host and the folder as a person reads them.
    SendDestination d{.hostName = root->rowLabel(),
                      .address = root->host(),
                      .user = root->user(),
                      .password = root->password(),
                      .path = root->requestPath(),
                      .hostType = root->secure() ? upload::kHostTypeFTPS : upload::kHostTypeFTP,
                      .ftpHostID = root->ftpHostID()};
    // Built with the root as parent, so every sub-folder is sent to with the root's login, host
    // type and ftpHostID.
    d.children = RemoteFolderChildren(FTPFolderItem(*root).items, d, hideHidden);
    hosts.push_back(std::move(d));
  }
  for (const browser::DotMacNodeRef& root : browser::DotMacNode::CopyRoots()) {
    // A root that is a file, or one with no open connection, gives no entry.
    if (!root->isDirectory() || !root->connection()) continue;
    const auto& connection = *root->connection();
    SendDestination d{.hostName = root->name(),
                      .user = connection.user(),
                      .password = connection.password(),
                      .dotMacHostID = connection.hostID()};
    if (connection.type() == "idisk") {
      d.address = browser::OnlineDiskServiceAddress();
      // Member "box" with root path "/Docs" gives "/box/Docs".
      d.path = "/" + connection.iDiskName() + root->path();
      d.hostType = upload::kHostTypeIDisk;
    } else {
      d.address = connection.host();
      d.path = root->path();
      d.hostType = connection.secure() ? upload::kHostTypeSecureWebDAV : upload::kHostTypeWebDAV;
    }
    // The children take their paths from the nodes, without the member name; the walk below adds
    // it at every level.
    d.children = RemoteFolderChildren(DotMacFolderItem(*root).items, d, hideHidden);
    // The online disk's folders carry the member name in front of their paths too.
    if (d.hostType == upload::kHostTypeIDisk) {
      const std::string member = "/" + connection.iDiskName();
      // The lambda recurses through its `self` argument, because a lambda cannot name itself.
      auto prefix = [&member](auto& self, std::vector<SendDestination>& entries) -> void {
        for (SendDestination& e : entries) {
          if (!e.selectable()) continue;
          e.path = member + e.path;
          self(self, e.children);
        }
      };
      prefix(prefix, d.children);
    }
    hosts.push_back(std::move(d));
  }
  if (withFileHost) hosts.push_back(FileHostDestination(util::ReadSetting(util::kFileHostAPIHostKey)));
  return hosts;
}

std::vector<upload::SendToHost> SendToMenuHosts() {
  std::vector<upload::SendToHost> hosts;
  const std::vector<sharing::PeerHost> peers = sharing::PeerHostsServiceSlot::Get().CopyPeerHosts();
  // Searches the copy made above, so the pointer it returns stays valid while `peers` lives.
  const auto peerWithID = [&peers](std::uint32_t id) -> const sharing::PeerHost* {
    const auto it = std::find_if(peers.begin(), peers.end(), [id](const auto& p) { return p.hostID == id; });
    return it == peers.end() ? nullptr : &*it;
  };
  // A `continue` inside the switch goes on to the next host, so an entry whose peer, root or
  // connection is gone is never pushed.
  for (const browser::HostRef& host : browser::SortHosts()) {
    upload::SendToHost h;
    h.hostType = host->type;
    switch (host->type) {
      case upload::kHostTypeBonjourPeer: {
        const auto peer = sharing::FindBonjourPeer(host->rendezvousName);
        if (!peer) continue;
        h.title = h.host = peer->serviceName;
        h.domain = peer->domain;
        // A copy logged into now is sent to as that login, else as its saved server's.
        if (const sharing::PeerHost* session = peerWithID(peer->peerHostID)) {
          h.user = session->user;
          h.password = session->password;
        } else {
          BonjourLogin(peer->serviceName, h.user, h.password);
        }
        break;
      }
      case upload::kHostTypePeerAddress: {
        const sharing::PeerHost* peer = peerWithID(host->hostID);
        if (!peer) continue;
        const HostAndPort parts = SplitHostAndPort(peer->address);
        h.title = peer->displayName.empty() ? peer->address : peer->displayName;
        // The same port rule as CollectSendDestinations: the stored port plus one.
        h.host = JoinHostAndPort(parts.valid ? parts : HostAndPort{.host = peer->address}, peer->port + 1);
        h.user = peer->user;
        h.password = peer->password;
        break;
      }
      case upload::kHostTypeFTP:
      case upload::kHostTypeFTPS: {
        const browser::FTPNodeRef root = browser::FTPNodeForHostID(host->ftpHostID);
        if (!root) continue;
        // Titled by the root's name, whereas the send window uses its row label.
        h.title = root->name();
        h.host = root->host();
        h.user = root->user();
        h.password = root->password();
        // In the form every FTP path takes, so that the upload lands in the folder shown.
        h.rootPath = root->requestPath();
        break;
      }
      case upload::kHostTypeIDisk:
      case upload::kHostTypeWebDAV:
      case upload::kHostTypeSecureWebDAV: {
        const browser::DotMacNodeRef root =
            browser::DotMacNode::dotMacNodeForDotMacHostID(host->dotMacHostID);
        if (!root || !root->connection()) continue;
        const auto& connection = *root->connection();
        h.title = root->name();
        h.user = connection.user();
        h.password = connection.password();
        if (host->type == upload::kHostTypeIDisk) {
          h.host = browser::OnlineDiskServiceAddress();
          h.rootPath = "/" + connection.iDiskName() + root->path();
          // Whether the root is the public folder comes from the node.
          h.publicDisk = root->isPublic();
        } else {
          h.host = connection.host();
          h.rootPath = root->path();
        }
        break;
      }
      // Any other host type is not offered.
      default:
        continue;
    }
    hosts.push_back(std::move(h));
  }
  return hosts;
}

// "host" gives "host:2551", "host:2550" gives "host:2551" and "[::1]:80" gives "[::1]:81", while
// "host:65535" and "host:0" give "".
std::string PeerFileTransferAddress(const std::string& typed) {
  const HostAndPort parts = SplitHostAndPort(browser::TrimConnectField(typed));
  if (!parts.valid) return {};
  if (parts.port.empty()) return JoinHostAndPort(parts, kPeerFileTransferPort);
  int port = 0;
  if (!ParsePort(parts.port, port) || port == 65535) return {};
  return JoinHostAndPort(parts, port + 1);
}

// "host:2551" gives "host", "host:2552" gives "host:2551" and "[::1]:2551" gives "[::1]". Text
// that does not split, or that has no numeric port, comes back unchanged.
std::string PeerSharingAddressOf(const std::string& stored) {
  const HostAndPort parts = SplitHostAndPort(stored);
  int port = 0;
  if (!parts.valid || parts.port.empty() || !ParsePort(parts.port, port)) return stored;
  const std::string host = parts.ipv6 ? "[" + parts.host + "]" : parts.host;
  if (port == kPeerFileTransferPort) return host;
  return JoinHostAndPort(parts, port - 1);
}

std::optional<SendTarget> ManualSendTarget(const ManualSendForm& form, const std::string& onlineDiskService) {
  std::string server = CutScheme(browser::TrimConnectField(form.server));
  while (server.size() > 1 && server.back() == '/') server.pop_back();
  if (server.empty()) return std::nullopt;
  SendTarget t;
  t.user = browser::TrimConnectField(form.user);
  t.password = form.password;
  t.path = WithLeadingSlash(browser::TrimConnectField(form.path));
  t.address = server;
  switch (form.tag) {
    case 2:
      t.hostType = upload::kHostTypeFTP;
      break;
    case 3:
      t.hostType = upload::kHostTypeFTPS;
      break;
    case 6:
      t.hostType = upload::kHostTypeWebDAV;
      break;
    case 7:
      t.hostType = upload::kHostTypeSecureWebDAV;
      break;
    case 4:
      // The server field holds the member name: "box" with path "/Docs" gives path "/box/Docs" and
      // user "box".
      t.path = "/" + server + t.path;
      t.user = server;
      t.address = onlineDiskService;
      t.hostType = upload::kHostTypeIDisk;
      break;
    case 5: {
      // "box" with path "/Docs" gives "/box-Public/Docs", logged in as "public".
      const std::string member = server.ends_with(kPublicSuffix) ? server : server + kPublicSuffix;
      t.path = "/" + member + t.path;
      t.user = "public";
      t.address = onlineDiskService;
      t.hostType = upload::kHostTypeIDisk;
      break;
    }
    // Tag 1, or any tag not listed, means a copy reached by address; an unusable address gives
    // nothing.
    default:
      t.address = PeerFileTransferAddress(server);
      if (t.address.empty()) return std::nullopt;
      t.hostType = upload::kHostTypePeerAddress;
      break;
  }
  return t;
}

SendTarget SendTargetForEntry(const SendDestination& entry) {
  // A missing host type becomes 0; the name, the ids and the children are not carried over.
  return {.address = entry.address,
          .domain = entry.domain,
          .user = entry.user,
          .password = entry.password,
          .path = entry.path,
          .hostType = entry.hostType.value_or(0)};
}

std::vector<std::string> RememberRecent(std::vector<std::string> list, const std::string& value) {
  // ["a","b","c"] with "b" gives ["b","a","c"], with every earlier copy of "b" removed.
  if (value.empty()) return list;
  std::erase(list, value);
  list.insert(list.begin(), value);
  return list;
}

}  // namespace ui
