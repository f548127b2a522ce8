/*
 * Builds the main list's rows for a connected peer's shared folders and their items, and turns
 * selected peer items into local downloads. The readers find the peer's record with FindPeerHost
 * and hold its region lock while they copy folders or items, so the rows they return are copies
 * that do not depend on the peer's listing once the lock is released. PeerItemWrapper copies one
 * listed item into a fresh wrapper that sits only in the item's folder.
 * DownloadSelectedSharedItems reads credentials and builds the URL under the peer table's lock and
 * then the record's lock, and releases both before it adds anything to the queue.
 */
#include "app/ui/main_list/peer_rows.h"

#include <mutex>

#include "app/queue/adding/add_download.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/helpers/host_ids.h"
#include "app/util/helpers/session_helpers.h"
#include "platform/values/text/format.h"

namespace ui {
namespace {

// The remote browser's listings: their items are added again from their own URLs.
bool IsRemoteListingItem(const queue::DownloadQueueElement& e) {
  return util::IsRemoteHost(e.hostID);
}

}  // namespace

std::vector<queue::MainListItem> PeerFolderRows(std::uint32_t hostID) {
  std::vector<queue::MainListItem> rows;
  const sharing::PeerHostRef peer = sharing::FindPeerHost(hostID);
  // A host that FindPeerHost does not find gives an empty vector, not an error.
  if (!peer) return rows;
  // The lock is held across the whole walk of peer->folders, so the map cannot change while it is
  // iterated.
  std::lock_guard lock(peer->region);
  for (const auto& [uid, folder] : peer->folders)
    rows.push_back(queue::MakeListItem(
        std::make_shared<sharing::PeerFolderRow>(sharing::PeerFolderRow{hostID, uid, folder.name})));
  return rows;
}

queue::WrapperRef PeerItemWrapper(const sharing::PeerItem& item) {
  auto wrapper = queue::DownloadQueueWrapper::Create();
  queue::DownloadQueueElement& e = wrapper->element();
  e.hostID = item.hostID;
  e.uid = item.uid;
  e.filename = item.filename;
  e.urlData = item.urlData;
  e.fileSize = item.fileSize;
  e.downloadCount = item.downloadCount;
  e.startDate = item.startDate;
  e.endDate = item.endDate;
  e.flags = item.flags;
  e.connections = item.connections;
  e.status = static_cast<queue::DownloadStatus>(item.status);
  e.useAuth = item.useAuth;
  e.authUser = item.authUser;
  e.authPassword = item.authPassword;
  // The copy's only containing folder is the one it was listed in.
  e.foldersContainedIn = {item.folderUID};
  return wrapper;
}

std::vector<queue::WrapperRef> PeerFolderItems(std::uint32_t hostID, std::uint32_t folderUID) {
  std::vector<queue::WrapperRef> items;
  const sharing::PeerHostRef peer = sharing::FindPeerHost(hostID);
  if (!peer) return items;
  std::lock_guard lock(peer->region);
  const auto folder = peer->folders.find(folderUID);
  // A folder UID the peer did not list also gives no items.
  if (folder == peer->folders.end()) return items;
  for (const auto& [uid, item] : folder->second.items) items.push_back(PeerItemWrapper(item));
  return items;
}

std::optional<std::string> PeerItemDownloadURL(const sharing::PeerHostRecord& peer,
                                               const queue::DownloadQueueElement& item) {
  // A received file carries its own URL under the "url" key of its first urlData entry. No
  // entries, or a missing or non-string value, give no URL.
  if (item.flags & sharing::kItemFlagReceivedFile) {
    if (item.urlData.empty()) return std::nullopt;
    const values::Value* url = item.urlData.front().Find("url");
    if (!url || !url->AsString()) return std::nullopt;
    return *url->AsString();
  }
  // A literal IPv6 address takes brackets in a URL.
  const std::string host = peer.host.find(':') != std::string::npos ? "[" + peer.host + "]" : peer.host;
  // The peer's file server listens on the share port plus one. For example, share port 5000 and
  // item uid 42 ask for port 5001, path /42.
  return values::Format("http://@%@:%d/%lu?dig", {host, peer.port + 1, static_cast<unsigned long>(item.uid)});
}

std::vector<queue::DownloadUID> DownloadSelectedSharedItems(
    const std::vector<queue::MainListItem>& selected) {
  std::vector<queue::DownloadUID> added;
  // The batch ID is made on the first direct download only, so every item added by one call shares
  // it, and a call that adds nothing makes none.
  std::optional<std::string> batch;
  for (const queue::MainListItem& row : selected) {
    if (row.kind() != queue::RowKind::kDownload) continue;
    const queue::DownloadQueueElement item = row.as<queue::DownloadQueueWrapper>().element();
    // Rows without kItemFlagFileAtPeer are skipped without notice.
    if (!(item.flags & sharing::kItemFlagFileAtPeer)) continue;
    // Remote-browser listing items are added again from their own URL entries and credentials.
    // They are not part of the batch and are not looked up in the peer table.
    if (IsRemoteListingItem(item)) {
      queue::AddDownloadRequest request;
      request.urlEntries = item.urlData;
      request.useAuth = item.useAuth;
      request.user = item.authUser;
      request.password = item.authPassword;
      if (const queue::DownloadUID uid = queue::AddDownload(request)) added.push_back(uid);
      continue;
    }
    std::string user, password;
    std::optional<std::string> url;
    {
      // The table's lock is taken before the record's lock. Both are released when the block ends,
      // before AddDownload runs.
      std::lock_guard table(sharing::PeerTableRegion());
      const auto found = sharing::PeerHostTable().find(item.hostID);
      // A host missing from the table, or one with a null record, skips this item.
      if (found == sharing::PeerHostTable().end() || !found->second) continue;
      const sharing::PeerHostRecord& peer = *found->second;
      std::lock_guard record(peer.region);
      user = peer.user;
      password = peer.password;
      url = PeerItemDownloadURL(peer, item);
    }
    if (!url) continue;
    if (!batch) batch = util::CreateUUIDString();
    queue::AddDownloadRequest request;
    request.urlEntries = {values::Value(values::Dictionary{{"url", *url}})};
    request.connections = 1;
    request.select = true;
    request.batchID = batch;
    const queue::DownloadUID uid = queue::AddDownload(request);
    const queue::WrapperRef wrapper = uid ? queue::LookUpDownloadWrapper(uid) : nullptr;
    // A UID of 0, or a UID whose wrapper cannot be looked up, skips the item; it is not counted in
    // `added`.
    if (!wrapper) continue;
    queue::DownloadQueueElement& e = wrapper->element();
    e.filename = item.filename;
    e.flags =
        static_cast<std::int16_t>(e.flags | sharing::kItemFlagNameFixed | sharing::kItemFlagPeerDownload);
    // Authentication is always turned on. An empty peer user name is replaced by "Guest".
    e.useAuth = true;
    e.authPassword = password;
    e.authUser = user.empty() ? "Guest" : user;
    added.push_back(uid);
  }
  return added;
}

}  // namespace ui
