#pragma once
// Peer sharing in the shipped program: the queue listed to peers through the sharing
// server's seam, the sharing services in their slots, the peers' windows and the host-key
// questions. Start-up starts the servers and the browsing itself, and quit stops them.

namespace shell {

// `interactive`: a display is there to ask host-key questions on.
void InstallSharing(bool interactive);

}  // namespace shell
