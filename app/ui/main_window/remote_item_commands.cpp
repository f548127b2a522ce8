/*
 * Maps rows of the main list to the remote objects behind them and runs the window's remote
 * commands on those objects. The helpers in the anonymous namespace turn a MainListItem into an
 * FTP node, an online-disk node, a host, or a peer session id. Each of the four public actions
 * tries those in a fixed order and does nothing for rows of other kinds. RemoteItemCommand gathers
 * the rows once and calls one action per row. After a disconnect it refills the list.
 */
#include "app/ui/main_window/remote_item_commands.h"

#include <memory>
#include <vector>

#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/webdav/dotmac_connection.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/queue/folders/displayed_views.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/transfer_log/session_log_window.h"
#include "app/util/commands/command_codes.h"

namespace ui {
namespace {

// The kind is checked before the cast, so a row of any other kind gives null. A row of this kind
// whose shared object is not an FTPNode also gives null.
browser::FTPNodeRef FTPNodeOf(const queue::MainListItem& row) {
  if (row.kind() != queue::RowKind::kFTPNode) return nullptr;
  return std::dynamic_pointer_cast<browser::FTPNode>(row.shared<browser::FTPNodeRow>());
}

// Built the same way as FTPNodeOf, for online-disk rows: null for other kinds or a failed cast.
browser::DotMacNodeRef DotMacNodeOf(const queue::MainListItem& row) {
  if (row.kind() != queue::RowKind::kDotMacNode) return nullptr;
  return std::dynamic_pointer_cast<browser::DotMacNode>(row.shared<browser::DotMacNodeRow>());
}

// The session behind a copy's row: the row itself, or the session open with a copy found
// by Bonjour; 0 for none.
std::uint32_t PeerSessionOf(const queue::MainListItem& row) {
  // A row for a peer reached by address carries its host id itself. A Bonjour row has one only
  // while its connection exists.
  if (row.kind() == queue::RowKind::kPeerHost) return row.as<sharing::PeerHostRow>().hostID();
  if (row.kind() == queue::RowKind::kBonjourPeer)
    if (const auto session = row.as<sharing::BonjourPeerRow>().connection()) return session->hostID();
  return 0;
}

// The connection a tree's row belongs to.
browser::HostRef HostOf(const queue::MainListItem& row) {
  // An FTP node finds its Host through its FTP host id. An online-disk node finds it through its
  // connection's host id, and gives null once it has no connection.
  if (const browser::FTPNodeRef node = FTPNodeOf(row)) return browser::HostOfFTPHostID(node->ftpHostID());
  if (const browser::DotMacNodeRef node = DotMacNodeOf(row))
    return node->connection() ? browser::HostOfDotMacHostID(node->connection()->hostID()) : nullptr;
  return nullptr;
}

// The selected rows, or the folder the list shows when none is selected.
std::vector<queue::MainListItem> RowsActedOn() {
  // Empty without a main list, so callers loop over nothing.
  MainList* list = GetMainList();
  if (!list) return {};
  std::vector<queue::MainListItem> rows = list->SelectedRows();
  // The list's target row is used only when nothing is selected. When the list shows no row there,
  // the result stays empty.
  if (rows.empty())
    if (const queue::MainListItem* container = list->Row(list->list().Target())) rows.push_back(*container);
  return rows;
}

}  // namespace

// The row kinds are tried in order: FTP node, online-disk node, then peer session. Rows of any
// other kind are left alone.
void RefreshBrowserItem(const queue::MainListItem& row) {
  if (const browser::FTPNodeRef node = FTPNodeOf(row)) {
    node->refresh();
  } else if (const browser::DotMacNodeRef node = DotMacNodeOf(row)) {
    node->refresh();
  } else if (const std::uint32_t session = PeerSessionOf(row)) {
    sharing::PeerHostsServiceSlot::Get().RefreshSharingHost(session);
  }
}

// A second row of a connection already closed finds no Host or session and does nothing.
void DisconnectBrowserItem(const queue::MainListItem& row) {
  // Tree rows disconnect through their Host. Peer rows close their session by id.
  if (const browser::HostRef host = HostOf(row)) {
    browser::HostDisconnect(host);
  } else if (const std::uint32_t session = PeerSessionOf(row)) {
    browser::ClosePeerSession(session);
  }
}

// A remote tree's Host is saved when there is one; otherwise the peer session is saved. Rows with
// neither are skipped.
void AddBrowserItemToMyServers(const queue::MainListItem& row) {
  if (const browser::HostRef host = HostOf(row)) {
    browser::HostAddToMyServers(host);
  } else if (const std::uint32_t session = PeerSessionOf(row)) {
    browser::PeerSessionAddToMyServers(session);
  }
}

void ShowBrowserItemSessionLog(const queue::MainListItem& row) {
  const browser::FTPNodeRef node = FTPNodeOf(row);
  // The root node holds the connection's host and log, so any node of the tree opens the same log.
  // Online-disk and peer rows open nothing.
  const browser::FTPNodeRef root = node ? node->rootNode() : nullptr;
  if (root) ShowSessionLogWindow(root->host(), root->log());
}

// The commands are matched by their code. Any other code runs no action but still returns kNoErr.
runtime::Status RemoteItemCommand(values::FourCharCode command) {
  // Taken before anything changes: a disconnection takes rows of the list with it.
  const std::vector<queue::MainListItem> rows = RowsActedOn();
  for (const queue::MainListItem& row : rows) {
    if (command == util::kCmdRefresh)
      RefreshBrowserItem(row);
    else if (command == util::kCmdAddToMyServers)
      AddBrowserItemToMyServers(row);
    else if (command == util::kCmdShowSessionLog)
      ShowBrowserItemSessionLog(row);
    else if (command == util::kCmdDisconnect)
      DisconnectBrowserItem(row);
  }
  // The list is refilled once, after the whole loop, to drop the rows the closed connections took
  // with them.
  if (command == util::kCmdDisconnect) ui::RefillMainList();
  return runtime::kNoErr;
}

}  // namespace ui
