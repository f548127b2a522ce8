#pragma once
// Connections to other copies: one task per connection runs a SharingClientSession over a
// TCP socket and files the peer into the peer-host table (peer_host_record.h).
//
// Each task reports to the main queue with 'S_Cl' kind 3 events: (Par2 1..4: connecting,
// logging in, listing folders, listing items) while it goes on, then (Par2 0, Par3 0) when
// the peer is in the table after a complete session, and always last (Par2 0, Par3 the
// result). Par1 is the request's host id once known, 'Requ' the request's id. A session
// waits at most kSharingClientIdleTimeout for the peer's next bytes.
//
// A session that listed the peer then stays connected, idle, for as long as the peer's
// record is in the table: it is the session both sides hold. Removing the record (an eject,
// a refresh that replaces it, quitting) ends it with "QUIT", so the peer's server closes its
// side; the peer's server closing it (a restart on another port, sharing turned off, the
// peer quitting) or no longer answering ends it here, told to the main queue as 'S_Cl'
// kind 4 with Par1 the host id, and the windows close the session as an eject does.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/sharing/client/sharing_client_session.h"
#include "platform/net/streams/tcp_stream.h"
#include "platform/values/fourcc.h"

namespace sharing {

inline constexpr values::FourCharCode kSharingClientEventClass = values::FourCC("S_Cl");
inline constexpr std::uint32_t kSharingClientEventProgress = 3;
inline constexpr auto kSharingClientIdleTimeout = std::chrono::seconds(60);
inline constexpr auto kSharingClientConnectTimeout = std::chrono::seconds(15);
inline constexpr values::FourCharCode kSharingClientRequestParam = values::FourCC("Requ");
inline constexpr values::FourCharCode kSharingClientHostParam = values::FourCC("Par1");
inline constexpr values::FourCharCode kSharingClientStepParam = values::FourCC("Par2");
inline constexpr values::FourCharCode kSharingClientResultParam = values::FourCC("Par3");
inline constexpr std::uint32_t kSharingSessionEnded = 4;
// The session ended by the peer: what this copy says of it ('Par1' the host id).
inline constexpr values::FourCharCode kSharingSessionEndedTextParam = values::FourCC("Endt");
// A held session asks the peer's name this often: well within the sharing server's idle
// time-out of five minutes, which ends a logged-in connection that says nothing.
inline constexpr auto kSharingSessionKeepAlive = std::chrono::seconds(120);

// The longest "host:port" a connection is started for.
inline constexpr std::size_t kMaxPeerAddressLength = 300;
// How long a look at whether a peer answers at an address may take: a script that asks for
// a connection waits this long at most for the answer, which a listening copy gives at
// once.
inline constexpr auto kPeerAddressProbeTimeout = std::chrono::seconds(3);

// "host[:port]" (the port 2550 when none is given), as a connection reads it; nothing, and
// `why`, when it names no place to connect to: empty, longer than kMaxPeerAddressLength,
// holding a control character or white space, no host, or a port that is no number from 1
// to 65535.
struct PeerAddress {
  std::string host;
  int port = 0;
};
std::optional<PeerAddress> ReadPeerAddress(const std::string& address, std::string& why);

// Why no copy can be reached at the address, or nothing when one answers there: an
// address ReadPeerAddress refuses, a host no name lookup knows, or a port where nothing
// accepts a connection within kPeerAddressProbeTimeout. Blocks the calling thread that long at most
// (and for the name lookup). `resolve` stands in for the system's lookup in tests.
std::optional<std::string> PeerAddressRefusal(const std::string& address,
                                              const net::TcpStream::Resolver& resolve = {});

// A new request id (never 0).
std::uint64_t NextSharingRequestID();
// Stops the running session of that request (it ends with -4); false when none runs.
bool CancelSharingClient(std::uint64_t requestID);

// Starts a session task; 0 when it started, -1 when no task could be made.
std::int32_t StartSharingClient(SharingClientRequest request);

// A connection without a window or an alert, the user as given; without a favourite name
// one is looked up. The one that shows its progress (and takes "" or "guest" for "Guest")
// is the windows' ui::ConnectToSharingPeer.
std::int32_t ConnectToSharingPeerSilently(const std::string& address, const std::string& user,
                                          const std::string& password,
                                          std::optional<std::string> favouriteName,
                                          std::optional<std::string> bonjourKey = std::nullopt);
// Reloads a connected peer that no session is filling; false for an unknown or busy one.
bool RefreshSharingHost(std::uint32_t hostID);
// Refreshes every peer found by Bonjour (true) or reached by address (false).
void ReconnectSharingHosts(bool bonjourPeers);

// Runs one session on the calling thread until it ends; its result. Tests, and the task.
int RunSharingClientSession(SharingClientSession& session);

// Ends the held session of that peer, if one is held, with "QUIT" (its record goes or a
// new session replaces it); nothing is posted for it.
void EndHeldSharingSession(std::uint32_t hostID);
// Whether a session with that peer is held now.
bool SharingSessionHeld(std::uint32_t hostID);

// Ends every running session (bounded wait); for shut-down.
void CancelSharingClients();
// Sessions running now.
int RunningSharingClients();

}  // namespace sharing
