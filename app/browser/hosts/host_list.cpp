/*
 * Keeps the Host rows in a function-local static vector and turns each change into a
 * RemoteListNotices call. Adding appends a Host and announces its row. Removing erases the first
 * match, relabels every row through UpdateHostRows and announces the row id that fell off the end.
 * Lookups scan linearly by type and id and return the first match's index, which is also its row
 * offset from 1025. The remaining functions route per-host actions (refresh, disconnect, favourite
 * lookup, session lookup) to the FTP root, the online-disk node or the peer service that the Host
 * names by id.
 */
#include "app/browser/hosts/host_list.h"

#include <algorithm>
#include <filesystem>

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_type_rank.h"
#include "app/browser/services/remote_list_notices.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/fourcc.h"
#include "platform/values/text/string_compare.h"

namespace browser {
namespace {

// Built on first use and never freed; index i is row 1025 + i.
std::vector<HostRef>& Hosts() {
  static std::vector<HostRef> hosts;
  return hosts;
}

std::int32_t TypeClass(std::int32_t type) {
  // Lets HostCompare sort FTP and FTPS hosts together by label.
  return type == kHostFTPS ? kHostFTP : type;
}

void Append(HostRef host) {
  // Rows past 4095 would collide with the other views' ids.
  if (Hosts().size() > kLastHostViewID - kFirstHostViewID) return;
  Hosts().push_back(std::move(host));
  // After the push the new Host sits at size - 1, so with one Host already listed the new one gets
  // row 1026.
  const auto viewID = static_cast<std::uint32_t>(kFirstHostViewID + Hosts().size() - 1);
  RemoteListNoticesSlot::Get().HostRowAdded(viewID);
}

template <class Match>
void RemoveFirst(Match match) {
  auto& hosts = Hosts();
  auto it = std::find_if(hosts.begin(), hosts.end(), [&](const HostRef& h) { return match(*h); });
  if (it == hosts.end()) return;
  hosts.erase(it);
  // UpdateHostRows runs before the notice, so the rows after the erased one are already relabelled
  // when it goes out.
  UpdateHostRows();
  // After the erase every later row id shifts down by one, so the id reported is the former last
  // row: removing any of three hosts at 1025-1027 reports 1027.
  RemoteListNoticesSlot::Get().HostRowRemoved(static_cast<std::uint32_t>(kFirstHostViewID + hosts.size()));
}

template <class Match>
int FindIndex(Match match) {
  auto& hosts = Hosts();
  // Linear scan where the first match wins, so a duplicate id resolves to the earlier Host.
  for (std::size_t i = 0; i < hosts.size(); ++i)
    if (match(*hosts[i])) return static_cast<int>(i);
  return -1;
}

std::uint32_t Code(const char (&s)[5]) {
  return values::FourCC(s);
}

}  // namespace

bool Host::usingSplitPanes() const {
  // viewType 1 and 2 override the preference; any other value reads the preference on each call.
  if (viewType == 1) return true;
  if (viewType == 2) return false;
  return util::ReadSetting(util::kSplitPanesKey);
}

std::string Host::copyPath() const {
  switch (type) {
    case kHostFTP:
    case kHostFTPS:
      if (FTPNodeRef root = FTPNodeForHostID(ftpHostID)) {
        const std::string path = root->path();
        // A root with an empty path gives just its host; host h with path pub gives "h/pub".
        if (path.empty()) return root->host();
        return root->host() + "/" + path;
      }
      // An FTP Host whose root is gone has no path to copy.
      return {};
    case kHostBonjourPeer:
    case kHostPeerByAddress:
      return label;
    default:
      return {};
  }
}

int HostCompare(const Host& a, const Host& b) {
  const std::int32_t ta = TypeClass(a.type), tb = TypeClass(b.type);
  // Within one class the order is the label's, ignoring case, with FTP and FTPS mixed together.
  if (ta == tb) {
    return static_cast<int>(values::CompareStrings(a.label, b.label, values::kCaseInsensitive));
  }
  const int ra = HostTypeRank(ta, WebDAVPlace::kFirst), rb = HostTypeRank(tb, WebDAVPlace::kFirst);
  if (ra != rb) return ra < rb ? -1 : 1;
  // A tie on rank is broken by the type value, so two different classes never compare equal.
  return ta < tb ? -1 : 1;
}

void AddFTPHost(std::uint32_t ftpHostID, bool secure) {
  auto h = std::make_shared<Host>();
  h->type = secure ? kHostFTPS : kHostFTP;
  h->ftpHostID = ftpHostID;
  // Without a live root the label stays empty until UpdateHostRows finds one.
  if (FTPNodeRef root = FTPNodeForHostID(ftpHostID)) h->label = root->rowLabel();
  Append(std::move(h));
}

void AddBonjourPeerHost(const std::string& serviceName) {
  auto h = std::make_shared<Host>();
  h->type = kHostBonjourPeer;
  h->rendezvousName = serviceName;
  h->label = serviceName;
  Append(std::move(h));
}

std::size_t AddPeerHost(std::uint32_t hostID, const std::optional<std::string>& localFolder) {
  // A peer ID that is already listed is not added twice; its existing index is returned instead.
  if (int i = FindPeerHostIndex(hostID); i >= 0) return static_cast<std::size_t>(i);
  auto h = std::make_shared<Host>();
  h->type = kHostPeerByAddress;
  h->hostID = hostID;
  // A local folder is kept only when it names a directory that exists now.
  if (localFolder && std::filesystem::is_directory(*localFolder)) h->localFolder = *localFolder;
  Append(std::move(h));
  return Hosts().size() - 1;
}

void AddWebDAVHost(std::uint32_t dotMacHostID, bool secure) {
  auto h = std::make_shared<Host>();
  h->type = secure ? kHostSecureWebDAV : kHostWebDAV;
  h->dotMacHostID = dotMacHostID;
  if (DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(dotMacHostID)) h->label = root->name();
  Append(std::move(h));
}

void AddIdiskHost(std::uint32_t dotMacHostID) {
  auto h = std::make_shared<Host>();
  h->type = kHostIDisk;
  h->dotMacHostID = dotMacHostID;
  if (DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(dotMacHostID)) h->label = root->name();
  Append(std::move(h));
}

void RemoveFTPHost(std::uint32_t id) {
  RemoveFirst(
      [id](const Host& h) { return (h.type == kHostFTP || h.type == kHostFTPS) && h.ftpHostID == id; });
}

void RemoveBonjourPeerHost(const std::string& name) {
  RemoveFirst([&](const Host& h) { return h.type == kHostBonjourPeer && h.rendezvousName == name; });
}

void RemovePeerHost(std::uint32_t id) {
  RemoveFirst([id](const Host& h) { return h.type == kHostPeerByAddress && h.hostID == id; });
}

void RemoveDotMacHost(std::uint32_t id) {
  // Matches every type from kHostIDisk up, which covers the online disk and both WebDAV types.
  RemoveFirst([id](const Host& h) { return h.type >= kHostIDisk && h.dotMacHostID == id; });
}

std::size_t GetHostCount() {
  return Hosts().size();
}

HostRef GetHostAtIndex(std::size_t index) {
  return index < Hosts().size() ? Hosts()[index] : nullptr;
}

int FindFTPHostIndex(std::uint32_t id) {
  return FindIndex(
      [id](const Host& h) { return (h.type == kHostFTP || h.type == kHostFTPS) && h.ftpHostID == id; });
}

int FindPeerHostIndex(std::uint32_t id) {
  return FindIndex([id](const Host& h) { return h.type == kHostPeerByAddress && h.hostID == id; });
}

int FindBonjourHostIndex(const std::string& name) {
  return FindIndex([&](const Host& h) { return h.type == kHostBonjourPeer && h.rendezvousName == name; });
}

int FindDotMacHostIndex(std::uint32_t id) {
  return FindIndex([id](const Host& h) { return h.type >= kHostIDisk && h.dotMacHostID == id; });
}

HostRef HostForViewID(std::uint32_t viewID) {
  // Ids outside the host range belong to other views. An id inside the range but past the end of
  // the list gives null through GetHostAtIndex.
  if (viewID < kFirstHostViewID || viewID > kLastHostViewID) return nullptr;
  return GetHostAtIndex(viewID - kFirstHostViewID);
}

std::vector<HostRef> SortHosts() {
  // Sorts a copy, so the indexes and row ids of Hosts() stay in connection order. stable_sort
  // keeps connection order among hosts that compare equal.
  std::vector<HostRef> sorted = Hosts();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HostRef& a, const HostRef& b) { return HostCompare(*a, *b) < 0; });
  return sorted;
}

void SetFTPHostRowBusy(std::uint32_t id, bool busy) {
  const int i = FindFTPHostIndex(id);
  // No notice is sent when the row is missing or already in that state.
  if (i < 0 || Hosts()[i]->busy == busy) return;
  Hosts()[i]->busy = busy;
  // A busy change goes out as a single-row notice, whereas a disabled change goes through
  // UpdateHostRows and its notice for all rows.
  RemoteListNoticesSlot::Get().HostRowBusy(static_cast<std::uint32_t>(kFirstHostViewID + i), busy);
}

void SetFTPHostRowDisabled(std::uint32_t id, bool disabled) {
  const int i = FindFTPHostIndex(id);
  if (i < 0 || Hosts()[i]->disabled == disabled) return;
  Hosts()[i]->disabled = disabled;
  UpdateHostRows();
}

void UpdateHostRows() {
  for (const HostRef& h : Hosts()) {
    if (h->type == kHostFTP || h->type == kHostFTPS) {
      // Labels follow the live roots; peer labels are left as they were set.
      if (FTPNodeRef root = FTPNodeForHostID(h->ftpHostID)) h->label = root->rowLabel();
    } else if (h->type >= kHostIDisk && h->type <= kHostSecureWebDAV) {
      if (DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(h->dotMacHostID))
        h->label = root->name();
    }
  }
  RemoteListNoticesSlot::Get().HostRowsChanged();
}

std::vector<RemoteHostRow> CopyHostRows() {
  std::vector<RemoteHostRow> rows;
  for (std::size_t i = 0; i < Hosts().size(); ++i) {
    const Host& h = *Hosts()[i];
    RemoteHostRow row;
    row.viewID = static_cast<std::uint32_t>(kFirstHostViewID + i);
    row.hostType = h.type;
    row.label = h.label;
    switch (h.type) {
      case kHostFTP:
      case kHostFTPS:
        // An FTP row gets its eject button, lock and busy state only while its root exists, but
        // its disabled state always.
        row.icon = h.type == kHostFTPS ? Code("FTPS") : Code("FTP_");
        if (FTPNodeRef root = FTPNodeForHostID(h.ftpHostID)) {
          row.ejectButton = true;
          row.lockIcon = h.type == kHostFTPS;
          row.busy = h.busy;
        }
        row.disabled = h.disabled;
        break;
      case kHostBonjourPeer:
        row.icon = Code("Rndv");
        break;
      case kHostPeerByAddress:
        row.icon = Code("Remo");
        // A copy reached by address can always be ejected, while a Bonjour copy's row gets no
        // eject button here.
        row.ejectButton = true;
        break;
      case kHostIDisk: {
        DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(h.dotMacHostID);
        // A public online disk gets its own icon. A missing root counts as not public and gives no
        // eject button.
        row.icon = Code(root && root->isPublic() ? "udsk" : "idsk");
        row.ejectButton = root != nullptr;
        row.busy = h.busy;
        break;
      }
      // Reached by the WebDAV types; the lock marks the secure one.
      default:
        row.icon = Code("srvr");
        row.lockIcon = h.type == kHostSecureWebDAV;
        row.ejectButton = DotMacNode::dotMacNodeForDotMacHostID(h.dotMacHostID) != nullptr;
        row.busy = h.busy;
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool HostSetLocalFolderPath(const HostRef& host, const std::string& path) {
  // Rejects a null host, an empty path and any path that isn't an existing directory, leaving the
  // old folder in place.
  if (!host || path.empty() || !std::filesystem::is_directory(path)) return false;
  host->localFolder = path;
  return true;
}

std::optional<sharing::PeerHost> HostPeerSession(const HostRef& host) {
  if (!host) return std::nullopt;
  auto& peers = sharing::PeerHostsServiceSlot::Get();
  if (host->type == kHostPeerByAddress) return peers.CopyPeerHost(host->hostID);
  // A copy found by Bonjour: the session open with it under its service name.
  if (host->type == kHostBonjourPeer) {
    // Each call copies the service's sessions, and the first one whose Bonjour name matches,
    // ignoring case, is returned.
    for (auto& peer : peers.CopyPeerHosts()) {
      if (peer.bonjourName &&
          values::EqualStrings(*peer.bonjourName, host->rendezvousName, values::kCaseInsensitive))
        return std::move(peer);
    }
  }
  return std::nullopt;
}

std::optional<std::string> HostCopyFavouriteName(const HostRef& host) {
  if (!host) return std::nullopt;
  if (host->type == kHostFTP || host->type == kHostFTPS) {
    // A Host whose tree root is gone falls through to the peer lookup below, which gives nothing
    // for these types.
    if (FTPNodeRef root = FTPNodeForHostID(host->ftpHostID)) return root->favourite();
  }
  if (host->type >= kHostIDisk && host->type <= kHostSecureWebDAV) {
    if (DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(host->dotMacHostID))
      return root->favourite();
  }
  if (auto peer = HostPeerSession(host)) return peer->favouriteName;
  return std::nullopt;
}

void HostDisconnect(const HostRef& host) {
  if (!host) return;
  // At most one branch acts, since HostPeerSession returns nothing for the tree types.
  if (host->type == kHostFTP || host->type == kHostFTPS) FTPNodeDisconnect(FTPNodeForHostID(host->ftpHostID));
  if (host->type >= kHostIDisk && host->type <= kHostSecureWebDAV)
    DotMacNodeDisconnect(DotMacNode::dotMacNodeForDotMacHostID(host->dotMacHostID));
  if (auto peer = HostPeerSession(host)) ClosePeerSession(peer->hostID);
}

bool ClosePeerSession(std::uint32_t hostID) {
  auto& peers = sharing::PeerHostsServiceSlot::Get();
  // Copied before the disconnect so that the session's favourite name can still be read
  // afterwards.
  const std::optional<sharing::PeerHost> session = peers.CopyPeerHost(hostID);
  // The row the session stood behind, looked for while the session still names it.
  std::optional<std::uint32_t> foundCopyView;
  for (std::size_t i = 0; i < Hosts().size(); ++i) {
    const HostRef& h = Hosts()[i];
    if (h->type != kHostBonjourPeer) continue;
    if (const auto s = HostPeerSession(h); s && s->hostID == hostID)
      foundCopyView = kFirstHostViewID + static_cast<std::uint32_t>(i);
  }
  // A failed disconnect changes no favourite and no row.
  if (!peers.DisconnectPeer(hostID)) return false;
  if (session && session->favouriteName) FavouriteMarkDisconnected(*session->favouriteName);
  // Other kinds of favourite number their connections from their own counters.
  for (const auto& f : CopyFavouritesInStore())
    if (f->hostType() == kHostBonjourPeer && f->connected() && f->connectionID() == hostID)
      FavouriteMarkDisconnected(f->name());
  // A copy reached by its address goes with its session. A copy found on the network stays
  // listed as found: its row loses the session's eject button and lock, and a list showing
  // it shows its root again, closed, without the session's folders.
  if (FindPeerHostIndex(hostID) >= 0) {
    // RemovePeerHost sends the row notices itself, so UpdateHostRows is called only on the other
    // branch.
    RemovePeerHost(hostID);
  } else {
    UpdateHostRows();
    if (foundCopyView) RemoteListNoticesSlot::Get().HostSessionClosed(*foundCopyView);
  }
  // Sent on every successful close, whichever branch ran.
  util::PostConnectedHostListChanged();
  return true;
}

void HostRefresh(const HostRef& host) {
  if (!host) return;
  if (host->type == kHostFTP || host->type == kHostFTPS) {
    if (FTPNodeRef root = FTPNodeForHostID(host->ftpHostID)) root->refresh();
  }
  if (host->type >= kHostIDisk && host->type <= kHostSecureWebDAV) {
    if (DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(host->dotMacHostID)) root->refresh();
  }
  // HostPeerSession finds a session only for the peer types, so this reload runs only for them.
  if (auto peer = HostPeerSession(host))
    sharing::PeerHostsServiceSlot::Get().RefreshSharingHost(peer->hostID);
}

std::shared_ptr<FTPNode> ConnectFTPServer(const std::string& address, const std::string& user,
                                          const std::string& password,
                                          const std::optional<std::string>& favourite, bool secure) {
  // A null root makes no Host and touches no favourite.
  FTPNodeRef root = FTPNodeCreateRoot(address, user, password, favourite, secure);
  if (!root) return nullptr;
  // The Host is listed before refreshConnection opens the connection. The favourite is marked
  // connected only if it still exists.
  AddFTPHost(root->ftpHostID(), root->secure());
  if (favourite && FavouriteFindByName(*favourite)) FavouriteMarkConnected(*favourite, root->ftpHostID());
  root->refreshConnection();
  return root;
}

void ClearHosts() {
  // Trees are closed before the list is cleared, and no row notices are sent.
  for (const FTPNodeRef& root : CopyFTPRootNodes()) FTPNodeDisconnect(root);
  DisconnectAllDotMacNodes();
  Hosts().clear();
}

}  // namespace browser
