#pragma once
// A connected peer's rows under its root in the main list: one row per folder the peer
// listed and, under an open folder, one download row per item of it. The item rows are
// copies made when the folder opens: they belong to no queue table, carry the peer's host
// id, and become local downloads only through Direct Transfer ('DirT').
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/services/main_list_item.h"
#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/services/sharing_rows.h"

namespace ui {

// The folders of the peer `hostID` (none when it is not in the peer table).
std::vector<queue::MainListItem> PeerFolderRows(std::uint32_t hostID);
// The items of one of its folders, as downloads on hold that carry the peer's host id.
std::vector<queue::WrapperRef> PeerFolderItems(std::uint32_t hostID, std::uint32_t folderUID);
queue::WrapperRef PeerItemWrapper(const sharing::PeerItem& item);

// The local download's one URL for a peer's item: the peer's file server (its share port
// + 1) asked for the item's finished file, or a received file's own URL. Nothing when the
// item has no URL to take.
std::optional<std::string> PeerItemDownloadURL(const sharing::PeerHostRecord& peer,
                                               const queue::DownloadQueueElement& item);

// Direct Transfer: a local download, in one new batch, for each selected item that its
// peer holds finished. Returns the UIDs added.
std::vector<queue::DownloadUID> DownloadSelectedSharedItems(const std::vector<queue::MainListItem>& selected);

}  // namespace ui
