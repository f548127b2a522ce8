#pragma once
// "Add to My Servers": an open connection kept as a saved server. Both lists offer it, the
// source list on a host's row and the main list on the rows of a host's tree or a copy's
// row, and both come here with the Host the row belongs to.
//
// Main thread only.

#include <optional>
#include <string>

#include "app/browser/hosts/host_list.h"

namespace browser {

// Saves the host's connection as a new favourite under a free name made of its address,
// with its user, password, host type and (when the host shows split panes) its local
// pane's folder; the connection then carries the favourite's name and the favourite is
// marked connected with it, so My Servers shows it connected and the rows stop offering to
// save it again. A connection opened from a favourite that still exists makes nothing: that
// favourite is only marked connected. A name left by a favourite since removed is dropped
// first. The new favourite's name, or nothing when none was made.
std::optional<std::string> HostAddToMyServers(const HostRef& host);
// The same for the session with a copy (a peer row of the main list), whether a Host is
// listed for it or not.
std::optional<std::string> PeerSessionAddToMyServers(std::uint32_t peerHostID);

// The Host of a tree (any node of it reaches the tree's connection id), or of a copy found
// by Bonjour; nullptr when no Host is listed for it.
HostRef HostOfFTPHostID(std::uint32_t ftpHostID);
HostRef HostOfDotMacHostID(std::uint32_t dotMacHostID);
HostRef HostOfBonjourPeer(const std::string& serviceName);

}  // namespace browser
