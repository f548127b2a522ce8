/*
 * Keeps the peer-host table and the host-id counter as function-local statics, both behind one
 * recursive lock, and ties the removal of a record to the end of the session held with that peer.
 */
#include "app/sharing/client/peer_host_record.h"

#include "app/sharing/client/sharing_client.h"

namespace sharing {

std::recursive_mutex& PeerTableRegion() {
  static std::recursive_mutex region;
  return region;
}

std::map<std::uint32_t, PeerHostRef>& PeerHostTable() {
  static std::map<std::uint32_t, PeerHostRef> table;
  return table;
}

// Counted up from 0 under the table's lock, so the first id is 1.
std::uint32_t NextPeerHostID() {
  static std::uint32_t last = 0;
  std::lock_guard lock(PeerTableRegion());
  return ++last;
}

PeerHostRef FindPeerHost(std::uint32_t hostID) {
  std::lock_guard lock(PeerTableRegion());
  const auto it = PeerHostTable().find(hostID);
  return it == PeerHostTable().end() ? nullptr : it->second;
}

bool RemovePeerHost(std::uint32_t hostID) {
  bool removed = false;
  {
    std::lock_guard lock(PeerTableRegion());
    removed = PeerHostTable().erase(hostID) > 0;
  }
  // The session held with the peer goes with its record, whoever removes it.
  EndHeldSharingSession(hostID);
  return removed;
}

}  // namespace sharing
