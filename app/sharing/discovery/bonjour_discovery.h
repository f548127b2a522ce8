#pragma once
// Finding other copies on the local network, and being found.
//
// A copy that shares advertises its line-protocol server as "_trsharing._tcp." on the
// share port and, when it takes files, its file server as "_utrsharing._tcp." on the port
// above. Every copy browses both types. Found sharing servers become Bonjour peer records
// (the rows of the source list, through SharingRowsService); opening one resolves its
// address, and the windows connect to it (ResolveAndConnectSharingPeer,
// ui/sharing_windows/peer_connect_window.h).
//
// Services are known by their key, "name.type.domain" lower-cased. A service seen on
// several interfaces is counted once per sighting; it appears with the first and goes with
// the last. This copy's own sharing service is never listed, whatever the case of its name.
// 'S_Cl' kind 1 (appeared) and kind 2 (gone) go to the main queue once per burst of results,
// at its end, whichever result ends it.
//
// The discovery daemon may go and come back under a running copy (restarted, upgraded, or
// started after the program): while it is away nothing is advertised or browsed and every
// found copy goes; when it is back the services asked for are registered and browsed again.
// The transfer log says when it goes and when it is back.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zeroconf {
struct BrowseEvent;
}

namespace sharing {

inline constexpr const char kSharingServiceType[] = "_trsharing._tcp.";
inline constexpr const char kFileTransferServiceType[] = "_utrsharing._tcp.";
inline constexpr std::uint32_t kBonjourPeerAppeared = 1;
inline constexpr std::uint32_t kBonjourPeerGone = 2;

bool RegisterSharingService(std::uint16_t port);
bool RegisterFileTransferService(std::uint16_t port);
void UnregisterSharingService();
void UnregisterFileTransferService();
bool SharingServiceRegistered();
bool FileTransferServiceRegistered();
// The name this copy's sharing service has on the network (empty when not registered).
std::string OwnSharingServiceName();

bool StartBrowsingSharingServices();
bool StartBrowsingFileTransferServices();
void StopBrowsingSharingServices();
void StopBrowsingFileTransferServices();

std::string CopyServiceKey(const std::string& name, const std::string& type, const std::string& domain);

// What the browsers report: a sighting of a sharing or a file service come or gone.
void HandleSharingBrowseEvent(const zeroconf::BrowseEvent& e);
void HandleFileTransferBrowseEvent(const zeroconf::BrowseEvent& e);

// One found copy.
struct BonjourPeer {
  std::string serviceName;
  std::string domain;
  std::string key;
  bool resolving = false;
  std::uint32_t peerHostID = 0;  // its connection while connected, else 0
};

std::vector<BonjourPeer> CopyBonjourPeers();
std::optional<BonjourPeer> FindBonjourPeer(const std::string& keyOrName);
// Copies offering the file service now (sightings counted per service).
std::size_t FileTransferServiceCount();
// Whether the copy may be sent files: true while nobody browses for the file service (there
// is no table to ask), else whether the copy of that name and domain offers it now.
bool OffersFileTransferService(const std::string& serviceName, const std::string& domain);

// Resolves the peer named by its key or its service name (10 s at most) and hands its
// "address:port" to `then`, or nothing when the resolve timed out or found no IPv4
// address; false (and `then` never called) for a peer unknown or already connected. A
// resolve still pending is cancelled (its `then` never called), as is one whose peer goes
// from the network.
bool ResolveSharingPeer(const std::string& keyOrName,
                        std::function<void(const std::optional<std::string>& address)> then);
void CancelPeerResolves();
// The peer under `keyOrName` (its key or its service name) is connected as `hostID`.
void LinkBonjourPeerConnection(const std::string& keyOrName, std::uint32_t hostID);
// Forgets the connection of the peer with that host id (it was disconnected).
void ForgetBonjourPeerConnection(std::uint32_t hostID);
// The host ids of the connected peers whose service went since the last call (their
// Bonjour records are gone; their peer-host records are the caller's to remove).
std::vector<std::uint32_t> TakeLostBonjourConnections();

}  // namespace sharing
