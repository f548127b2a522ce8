#include "app/sharing/discovery/bonjour_discovery.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "app/browser/services/favourite_connections_service.h"
#include "app/engine/log/transfer_log.h"
#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/client/sharing_client.h"
#include "app/util/desktop/notification_bridges.h"
#include "platform/runtime/events/event.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/zeroconf/zeroconf.h"

namespace sharing {
namespace {

constexpr auto kResolveTimeout = std::chrono::seconds(10);

struct PeerRecord {
  BonjourPeer peer;
  std::unique_ptr<zeroconf::Resolver> resolve;
};

struct Discovery {
  std::unique_ptr<zeroconf::Registration> sharingRegistration;
  std::unique_ptr<zeroconf::Registration> fileRegistration;
  std::string ownName;
  std::unique_ptr<zeroconf::Browser> sharingBrowser;
  std::unique_ptr<zeroconf::Browser> fileBrowser;
  std::map<std::string, int> sharingCounts;
  std::map<std::string, int> fileCounts;
  // Found and lost services, also read by other tasks: under their own locks.
  std::mutex foundLock;
  std::map<std::string, zeroconf::BrowseEvent> found;
  std::mutex lostLock;
  std::map<std::string, bool> lost;
  // What this copy asked for, kept while the daemon is away so that it is asked for again
  // when the daemon is back.
  std::optional<std::uint16_t> sharingPort;
  std::optional<std::uint16_t> filePort;
  bool browsingSharing = false;
  bool browsingFiles = false;
  bool daemonWatched = false;
  bool daemonAway = false;
  // What the burst of results under way found and lost, posted once at its end.
  bool burstFound = false;
  bool burstLost = false;
  std::map<std::string, PeerRecord> peers;  // the Bonjour peer table, by key
  // Connections of peers whose service went: their records are for the windows to drop.
  std::vector<std::uint32_t> lostConnections;
};

Discovery& D() {
  static Discovery d;
  return d;
}

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void PostDiscoveryEvent(std::uint32_t kind) {
  runtime::EventRef event = runtime::Event::Create(kSharingClientEventClass, kind);
  event->SetPostTarget(runtime::EventTarget::Application());
  runtime::EventQueue::Main()->Post(std::move(event), runtime::EventPriority::kStandard);
}

struct Taken {
  bool added = false;
  bool removed = false;
};

// What the peers' rows make of the found and lost tables: a record per found service, none
// for a lost one.
Taken TakeFoundAndLost() {
  Taken taken;
  Discovery& d = D();
  std::map<std::string, zeroconf::BrowseEvent> found;
  {
    std::lock_guard lock(d.foundLock);
    found.swap(d.found);
  }
  for (auto& [key, e] : found) {
    if (d.peers.contains(key)) continue;
    PeerRecord r;
    r.peer.serviceName = e.name;
    r.peer.domain = e.domain;
    r.peer.key = key;
    d.peers.emplace(key, std::move(r));
    taken.added = true;
  }
  std::map<std::string, bool> lost;
  {
    std::lock_guard lock(d.lostLock);
    lost.swap(d.lost);
  }
  for (const auto& [key, unused] : lost) {
    auto it = d.peers.find(key);
    if (it == d.peers.end()) continue;
    // The connection goes with its row: a peer that left the network can serve no listing
    // and no file, and a row kept for it could never be removed by the browser again.
    if (it->second.peer.peerHostID != 0) d.lostConnections.push_back(it->second.peer.peerHostID);
    d.peers.erase(it);
    taken.removed = true;
  }
  return taken;
}

// The service under `key` has no sighting left: its row goes with the burst.
void LoseService(const std::string& key) {
  Discovery& d = D();
  {
    std::lock_guard lock(d.lostLock);
    d.lost[key] = true;
  }
  {
    std::lock_guard lock(d.foundLock);
    d.found.erase(key);
  }
  if (auto peer = d.peers.find(key); peer != d.peers.end()) {
    peer->second.resolve.reset();
    peer->second.peer.resolving = false;
  }
  d.burstLost = true;
}

// A copy that came and went within the burst is neither posted come nor gone.
void EndBurst() {
  Discovery& d = D();
  const bool changed = d.burstFound || d.burstLost;
  d.burstFound = false;
  d.burstLost = false;
  if (!changed) return;
  const Taken taken = TakeFoundAndLost();
  if (taken.added) PostDiscoveryEvent(kBonjourPeerAppeared);
  if (taken.removed) PostDiscoveryEvent(kBonjourPeerGone);
}

}  // namespace

void HandleSharingBrowseEvent(const zeroconf::BrowseEvent& e) {
  Discovery& d = D();
  const std::string key = CopyServiceKey(e.name, e.type, e.domain);
  if (e.appeared) {
    const bool own = !d.ownName.empty() && Lower(e.name) == Lower(d.ownName);
    if (!own) ++d.sharingCounts[key];
    if (!own) {
      // Back before the burst ended (a copy that quit and started again under its name):
      // its going is undone, or the burst's end would take the row it found.
      std::lock_guard lock(d.lostLock);
      d.lost.erase(key);
    }
    if (!own && !d.peers.contains(key)) {
      std::lock_guard lock(d.foundLock);
      d.found[key] = e;
      d.burstFound = true;
    }
  } else if (auto it = d.sharingCounts.find(key); it != d.sharingCounts.end() && --it->second <= 0) {
    d.sharingCounts.erase(it);
    LoseService(key);
  }
  // Whatever result ends a burst (this copy's own service, a second sighting, a stranger
  // going) ends it for what the burst found: nothing says another result will ever come
  // to take them.
  if (!e.moreComing) EndBurst();
}

void HandleFileTransferBrowseEvent(const zeroconf::BrowseEvent& e) {
  Discovery& d = D();
  const std::string key = CopyServiceKey(e.name, e.type, e.domain);
  if (e.appeared) {
    ++d.fileCounts[key];
  } else if (auto it = d.fileCounts.find(key); it != d.fileCounts.end() && --it->second <= 0) {
    d.fileCounts.erase(it);
  }
  if (!e.moreComing) util::PostConnectedHostListChanged();
}

namespace {

// A machine without a discovery daemon is a choice of its owner: the program says once, in
// its log, what it cannot do there, and keeps standard error for faults.
bool NoDaemonSaidInLog(std::int32_t error) {
  if (error != zeroconf::kNoDaemonError) return false;
  // It may come later: then what was asked for is asked again.
  D().daemonAway = true;
  static bool said = false;
  if (!said) {
    said = true;
    engine::LogMessageToGlobalLog(false, "%@",
                                  {"Copies on the local network cannot be found or told of this one: no "
                                   "service discovery daemon (Avahi) runs on this computer.\r"});
  }
  return true;
}

std::unique_ptr<zeroconf::Registration> Register(const char* type, std::uint16_t port, bool sharing) {
  std::int32_t error = 0;
  auto r = zeroconf::Registration::Register(
      type, "", port,
      [sharing](const zeroconf::RegistrationEvent& e) {
        Discovery& d = D();
        switch (e.kind) {
          case zeroconf::RegistrationEvent::kRenamed:
            std::fprintf(stderr, "kCFNetServicesErrorCollision occured\n");
            [[fallthrough]];
          case zeroconf::RegistrationEvent::kRegistered:
            if (sharing) d.ownName = e.name;
            break;
          case zeroconf::RegistrationEvent::kFailed:
            std::fprintf(stderr, "MyRegisterCallback returned (domain = %d, error = %ld)\n", 1,
                         static_cast<long>(e.error));
            // Ended on a later pass: this callback belongs to the registration.
            runtime::RunLoop::Main()->Perform(
                [ended = std::shared_ptr<zeroconf::Registration>(
                     std::move(sharing ? d.sharingRegistration : d.fileRegistration))] {});
            if (sharing) d.ownName.clear();
            break;
        }
      },
      &error);
  if (!r && !NoDaemonSaidInLog(error)) {
    std::fprintf(stderr, "CFNetServiceRegister returned (domain = %d, error = %ld)\n", 1,
                 static_cast<long>(error));
  }
  return r;
}

// The daemon went: nothing of this copy is advertised and nothing is browsed, so every
// copy it had found goes, as each would with its service.
void DaemonGone() {
  Discovery& d = D();
  engine::LogMessageToGlobalLog(false, "%@",
                                {"The service discovery daemon (Avahi) stopped: this copy is not advertised "
                                 "and finds no other copy until it is back.\r"});
  d.sharingRegistration.reset();
  d.fileRegistration.reset();
  d.ownName.clear();
  d.sharingBrowser.reset();
  d.fileBrowser.reset();
  for (const auto& [key, count] : d.sharingCounts) LoseService(key);
  for (const auto& [key, peer] : d.peers) LoseService(key);
  d.sharingCounts.clear();
  EndBurst();
  if (!d.fileCounts.empty()) {
    d.fileCounts.clear();
    util::PostConnectedHostListChanged();
  }
}

// The daemon is back (or came for the first time): what this copy asked for is asked again.
void DaemonBack() {
  Discovery& d = D();
  engine::LogMessageToGlobalLog(false, "%@",
                                {"The service discovery daemon (Avahi) is running: this copy is advertised "
                                 "and finds the other copies again.\r"});
  if (d.sharingPort) RegisterSharingService(*d.sharingPort);
  if (d.filePort) RegisterFileTransferService(*d.filePort);
  if (d.browsingSharing) StartBrowsingSharingServices();
  if (d.browsingFiles) StartBrowsingFileTransferServices();
}

void DaemonChanged(bool running) {
  Discovery& d = D();
  if (running) {
    if (std::exchange(d.daemonAway, false)) DaemonBack();
    return;
  }
  // A call made after the daemon went may have found it away first; what it left is still
  // to end.
  const bool held =
      d.sharingRegistration || d.fileRegistration || d.sharingBrowser || d.fileBrowser || !d.peers.empty();
  if (std::exchange(d.daemonAway, true) && !held) return;
  DaemonGone();
}

void WatchDaemon() {
  Discovery& d = D();
  if (std::exchange(d.daemonWatched, true)) return;
  zeroconf::WatchDaemon(DaemonChanged);
}

}  // namespace

std::string CopyServiceKey(const std::string& name, const std::string& type, const std::string& domain) {
  return Lower(name + "." + type + domain);
}

bool RegisterSharingService(std::uint16_t port) {
  Discovery& d = D();
  WatchDaemon();
  if (d.sharingRegistration) return true;
  d.sharingPort = port;
  d.sharingRegistration = Register(kSharingServiceType, port, true);
  if (!d.sharingRegistration) return false;
  d.ownName = d.sharingRegistration->name();
  return true;
}

bool RegisterFileTransferService(std::uint16_t port) {
  Discovery& d = D();
  WatchDaemon();
  if (d.fileRegistration) return true;
  d.filePort = port;
  d.fileRegistration = Register(kFileTransferServiceType, port, false);
  return d.fileRegistration != nullptr;
}

void UnregisterSharingService() {
  D().sharingRegistration.reset();
  D().sharingPort.reset();
  D().ownName.clear();
}

void UnregisterFileTransferService() {
  D().fileRegistration.reset();
  D().filePort.reset();
}

bool SharingServiceRegistered() {
  return D().sharingRegistration != nullptr;
}

bool FileTransferServiceRegistered() {
  return D().fileRegistration != nullptr;
}

std::string OwnSharingServiceName() {
  return D().ownName;
}

bool StartBrowsingSharingServices() {
  Discovery& d = D();
  WatchDaemon();
  d.browsingSharing = true;
  if (d.sharingBrowser) return true;
  std::int32_t error = 0;
  d.sharingBrowser = zeroconf::Browser::Browse(kSharingServiceType, HandleSharingBrowseEvent, &error);
  if (!d.sharingBrowser && !NoDaemonSaidInLog(error)) {
    std::fprintf(stderr, "CFNetServiceBrowserSearchForServices returned (domain = %d, error = %ld)\n", 1,
                 static_cast<long>(error));
  }
  return d.sharingBrowser != nullptr;
}

bool StartBrowsingFileTransferServices() {
  Discovery& d = D();
  WatchDaemon();
  d.browsingFiles = true;
  if (d.fileBrowser) return true;
  std::int32_t error = 0;
  d.fileBrowser = zeroconf::Browser::Browse(kFileTransferServiceType, HandleFileTransferBrowseEvent, &error);
  if (!d.fileBrowser && !NoDaemonSaidInLog(error)) {
    std::fprintf(stderr, "CFNetServiceBrowserSearchForServices returned (domain = %d, error = %ld)\n", 1,
                 static_cast<long>(error));
  }
  return d.fileBrowser != nullptr;
}

void StopBrowsingSharingServices() {
  Discovery& d = D();
  d.browsingSharing = false;
  d.sharingBrowser.reset();
  d.sharingCounts.clear();
  std::lock_guard found(d.foundLock);
  d.found.clear();
  std::lock_guard lost(d.lostLock);
  d.lost.clear();
}

void StopBrowsingFileTransferServices() {
  D().browsingFiles = false;
  D().fileBrowser.reset();
  D().fileCounts.clear();
}

std::vector<BonjourPeer> CopyBonjourPeers() {
  std::vector<BonjourPeer> out;
  for (const auto& [key, r] : D().peers) out.push_back(r.peer);
  return out;
}

std::optional<BonjourPeer> FindBonjourPeer(const std::string& keyOrName) {
  const std::string lower = Lower(keyOrName);
  for (const auto& [key, r] : D().peers) {
    if (key == lower || Lower(r.peer.serviceName) == lower) return r.peer;
  }
  return std::nullopt;
}

std::size_t FileTransferServiceCount() {
  return D().fileCounts.size();
}

bool OffersFileTransferService(const std::string& serviceName, const std::string& domain) {
  const Discovery& d = D();
  if (!d.fileBrowser) return true;
  return d.fileCounts.contains(CopyServiceKey(serviceName, kFileTransferServiceType, domain));
}

namespace {

// The record of a peer named by its key or its service name.
std::map<std::string, PeerRecord>::iterator FindPeerRecord(const std::string& keyOrName) {
  Discovery& d = D();
  const std::string lower = Lower(keyOrName);
  if (auto it = d.peers.find(lower); it != d.peers.end()) return it;
  for (auto it = d.peers.begin(); it != d.peers.end(); ++it)
    if (Lower(it->second.peer.serviceName) == lower) return it;
  return d.peers.end();
}

}  // namespace

bool ResolveSharingPeer(const std::string& keyOrName,
                        std::function<void(const std::optional<std::string>& address)> then) {
  Discovery& d = D();
  auto it = FindPeerRecord(keyOrName);
  if (it == d.peers.end() || it->second.peer.peerHostID != 0) return false;
  PeerRecord& r = it->second;
  r.peer.resolving = true;
  r.resolve.reset();
  const std::string peerKey = it->first;
  r.resolve = zeroconf::Resolver::Resolve(
      r.peer.serviceName, kSharingServiceType, r.peer.domain, kResolveTimeout,
      [peerKey, then = std::move(then)](const std::optional<std::string>& address) {
        auto found = D().peers.find(peerKey);
        if (found == D().peers.end()) return;
        found->second.peer.resolving = false;
        // The resolver may not be destroyed from inside its own callback.
        runtime::RunLoop::Main()->Perform([peerKey] {
          if (auto p = D().peers.find(peerKey); p != D().peers.end() && !p->second.peer.resolving)
            p->second.resolve.reset();
        });
        then(address);
      });
  if (!r.resolve) r.peer.resolving = false;
  return r.resolve != nullptr;
}

void CancelPeerResolves() {
  for (auto& [key, r] : D().peers) {
    r.resolve.reset();
    r.peer.resolving = false;
  }
}

std::vector<std::uint32_t> TakeLostBonjourConnections() {
  std::vector<std::uint32_t> out;
  out.swap(D().lostConnections);
  return out;
}

void LinkBonjourPeerConnection(const std::string& keyOrName, std::uint32_t hostID) {
  if (auto it = FindPeerRecord(keyOrName); it != D().peers.end()) it->second.peer.peerHostID = hostID;
}

void ForgetBonjourPeerConnection(std::uint32_t hostID) {
  for (auto& [key, r] : D().peers) {
    if (r.peer.peerHostID == hostID) r.peer.peerHostID = 0;
  }
}

}  // namespace sharing
