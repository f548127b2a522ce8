#pragma once
// Peer sharing as the rest of the program reaches it: the peer table for scripts
// (PeerHostsService) and the peers' rows for the main window (SharingRowsService), and the
// servers and discovery started at start-up and stopped at quit.
//
// Main thread.

#include <memory>

#include "app/engine/services/peer_session_service.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/received_file_service.h"
#include "app/sharing/services/received_files_service.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/upload/services/received_files_archive.h"

namespace sharing {

// The implementations start-up puts in the sharing seams' slots.
std::unique_ptr<PeerHostsService> MakePeerHostsService();
std::unique_ptr<SharingRowsService> MakeSharingRowsService();
std::unique_ptr<ReceivedFilesService> MakeReceivedFilesService();
std::unique_ptr<engine::PeerSessionService> MakePeerSessionService();
std::unique_ptr<upload::ReceivedFilesArchive> MakeReceivedFilesArchive();
std::unique_ptr<SharedReceivedFiles> MakeSharedReceivedFiles();
std::unique_ptr<ReceivedFileService> MakeReceivedFileService();
// The file server's receptions keep the received-files list in step.
void InstallReceptionHandler();
// The servers of a copy that shares (the settings say whether it does).
void StartSharingServers();
// Browsing for other copies.
void StartBrowsingForPeers();
// Quit: the servers, the sessions, the resolves, browsing and the registrations.
void StopSharingServices();

}  // namespace sharing
