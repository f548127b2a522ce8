/*
 * Carries the main list's drag and drop in both directions. AddDragFlavorsForRow builds the
 * payload of each dragged row. ListAcceptDragCallback judges a hover, and may set the shared
 * insertion mark while doing so. ListDragReceiveCallback carries out the drop: it reorders the
 * queue, moves or copies remote nodes, uploads or imports dropped files, or turns URLs and text
 * into downloads. It clears the insertion mark when it finishes. Paths that are not downloads are
 * collected during a drop and handed to one replaceable sender at the end.
 */
#include "app/ui/main_list/list_drag.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/services/remote_rows.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/connect_dialog/edit_favourite_sheet.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/status_line.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/upload/services/upload_rows.h"
#include "app/upload/upload_hooks.h"
#include "app/util/helpers/host_ids.h"
#include "app/util/text/string_utilities.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/toolbox/views/view.h"
#include "platform/values/text/format.h"
#include "platform/values/url/url.h"

namespace ui {
namespace {

// Row id of the insertion mark, shared by the accept and receive callbacks and by
// MoveDraggedItemsToTrash; 0 means no mark.
toolbox::ListItemID& InsertionMark() {
  static toolbox::ListItemID mark = 0;
  return mark;
}

// Starts empty, so ListDragReceiveCallback falls back to the upload hook until
// SetDroppedFilesSender installs a sender.
DroppedFilesSender& FilesSender() {
  static DroppedFilesSender sender;
  return sender;
}

// Reordering by drag only makes sense under one of these three sorts, because only they show rows
// in queue order.
bool SortedByQueue(const toolbox::ListView& list) {
  const auto p = list.SortProperty();
  return p == kColStatus || p == kColQueueCheck || p == kColQueuePosition;
}

bool ShowsDownloadsOrUserFolder() {
  return queue::IsViewDisplayed(queue::kMyDownloadsViewID) || queue::IsDisplayingUserFolder();
}

// File URL texts longer than 8192 characters are refused before parsing, so an oversized drag item
// yields no URL at all.
std::optional<values::Url> ItemUrl(const toolbox::DragItem& item) {
  auto text = item.Flavor(toolbox::kFlavorFileURL);
  if (!text || text->size() > 8192) return std::nullopt;
  return values::Url::Create(*text);
}

std::optional<std::string> FilePathOf(const toolbox::DragItem& item) {
  auto url = ItemUrl(item);
  if (!url) return std::nullopt;
  return values::PathFromFileUrl(*url);
}

// Trailing slashes are stripped but one character is always kept, so "/x/a.download/" becomes
// "/x/a.download" and matches, while "/" stays "/".
bool IsDownloadBundlePath(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return util::TRHasCaseInsensitiveSuffix(p, ".download");
}

std::shared_ptr<browser::FTPNodeRow> TargetFTPNode(const queue::MainListItem* target) {
  if (!target || target->kind() != queue::RowKind::kFTPNode) return nullptr;
  return target->shared<browser::FTPNodeRow>();
}

// Null for a node that is not a directory, so a drop on a remote file never counts as a drop into
// a folder.
std::shared_ptr<browser::DotMacNodeRow> TargetDotMacFolder(const queue::MainListItem* target) {
  if (!target || target->kind() != queue::RowKind::kDotMacNode) return nullptr;
  auto node = target->shared<browser::DotMacNodeRow>();
  return node->isDirectory() ? node : nullptr;
}

// A folder's path with its closing "/", so that "/a/b" is not taken for a folder of "/a/bc".
std::string FolderPrefix(std::string path) {
  // "/a/b" becomes "/a/b/", and "/a/b/" is left as it is.
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The dragged nodes less those that lie inside another dragged folder of the same tree:
// they go along with that folder. `tree` names a node's tree, `isFolder` says whether it
// can hold others.
template <typename Node, typename Tree, typename IsFolder>
std::vector<std::shared_ptr<Node>> WithoutNestedNodes(const std::vector<std::shared_ptr<Node>>& nodes,
                                                      Tree tree, IsFolder isFolder) {
  std::vector<std::shared_ptr<Node>> kept;
  // Each node is checked against every other node, which is quadratic in the number of dragged
  // nodes.
  for (const auto& node : nodes) {
    const bool nested = std::any_of(nodes.begin(), nodes.end(), [&](const std::shared_ptr<Node>& folder) {
      if (folder == node || !isFolder(*folder) || tree(*folder) != tree(*node)) return false;
      const std::string prefix = FolderPrefix(folder->path());
      const std::string path = node->path();
      // Example: a folder "/a" gives the prefix "/a/". Then "/a/b" (4 > 3, and the prefix matches)
      // is dropped, while "/ab" and "/a" itself are kept.
      return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
    });
    if (!nested) kept.push_back(node);
  }
  return kept;
}

queue::WrapperRef DraggedDownload(const toolbox::DragItem& item) {
  return item.object.As<queue::DownloadQueueWrapper>();
}

// A file of a remote listing: the row of the download record the browser made for it.
const queue::MainListItem* TargetRemoteFile(const queue::MainListItem* target) {
  if (!target || target->kind() != queue::RowKind::kDownload) return nullptr;
  if (!util::IsRemoteHost(target->as<queue::DownloadQueueWrapper>().element().hostID)) return nullptr;
  return target;
}

// The one view the list shows, when it is a remote host's.
std::optional<queue::ViewID> OnlyRemoteHostView() {
  const auto& views = queue::GetDisplayedViewSet();
  if (views.size() != 1 || !queue::IsRemoteHostViewID(*views.begin())) return std::nullopt;
  return *views.begin();
}

const queue::DownloadQueueElement* TargetDownload(const queue::MainListItem* target) {
  if (!target || target->kind() != queue::RowKind::kDownload) return nullptr;
  return &target->as<queue::DownloadQueueWrapper>().element();
}

// Moves a dragged download to the target's place in the queue; false when it cannot go.
bool Reorder(const queue::WrapperRef& dragged, const queue::MainListItem& target) {
  const auto& t = target.as<queue::DownloadQueueWrapper>();
  const queue::DownloadQueueElement& te = t.element();
  // The target must be a Queued download of the local queue (host 0), since only those have a
  // queue position to take.
  if (te.status != queue::kStatusQueued || te.hostID != 0) return false;
  queue::DownloadQueueElement& de = dragged->element();
  if (de.hostID != 0 || dragged.get() == &t) return false;
  // A running or verifying download is never moved in the queue.
  if (de.status & (queue::kRunningMask | queue::kStatusVerifying)) return false;
  // A download that is not queued yet is enqueued first. The status is then checked again, because
  // enqueueing may leave it in another state, and in that case nothing moves.
  if (de.status != queue::kStatusQueued) queue::EnqueueElement(dragged);
  if (de.status != queue::kStatusQueued) return false;
  // Takes the target's position; the queue module decides how the other rows shift.
  queue::MoveElementToQueuePosition(dragged, te.queuePosition);
  queue::MarkQueueDirty();
  return true;
}

}  // namespace

bool DragHasText(const toolbox::Drag& drag) {
  return std::any_of(drag.items.begin(), drag.items.end(), [](const toolbox::DragItem& i) {
    return i.HasFlavor(toolbox::kFlavorPlainText) || i.HasFlavor(toolbox::kFlavorText);
  });
}

bool DragHasFileURL(const toolbox::Drag& drag) {
  return std::any_of(drag.items.begin(), drag.items.end(),
                     [](const toolbox::DragItem& i) { return i.HasFlavor(toolbox::kFlavorFileURL); });
}

bool DragHasDownloadBundle(const toolbox::Drag& drag) {
  return std::any_of(drag.items.begin(), drag.items.end(), [](const toolbox::DragItem& i) {
    auto path = FilePathOf(i);
    return path && IsDownloadBundlePath(*path);
  });
}

std::optional<std::string> CopyDragFileURL(const toolbox::DragItem& item) {
  auto url = ItemUrl(item);
  if (!url) return std::nullopt;
  return url->String();
}

// A row of a kind the switch does not list gives nothing and is not dragged.
std::optional<toolbox::DragItem> AddDragFlavorsForRow(const queue::MainListItem& row) {
  toolbox::DragItem item;
  switch (row.kind()) {
    case queue::RowKind::kDownload: {
      auto w = row.shared<queue::DownloadQueueWrapper>();
      queue::DownloadQueueElement& e = w->element();
      item.object = runtime::ObjectHandle::Of(w);
      // An empty marker flavour; drops inside the program find the wrapper through item.object.
      item.flavors[kFlavorDownloadRow] = std::string();
      item.flavors[toolbox::kFlavorPlainText] = queue::CopyElementURLList(e);
      // Only a local download (host 0) with a complete URL also carries a file URL, so other
      // programs get the file only when it exists locally.
      if (e.hostID == 0)
        if (const auto& url = queue::DownloadQueueElementGetCompleteURL(e))
          item.flavors[toolbox::kFlavorFileURL] = url->String();
      return item;
    }
    case queue::RowKind::kUpload: {
      auto path = row.as<upload::UploadRow>().localPath();
      // The file must still exist on disk, otherwise the row is not dragged.
      if (!path || !files::Exists(files::FileRef(*path))) return std::nullopt;
      auto url = values::FileUrlFromPath(*path, false);
      if (!url) return std::nullopt;
      item.flavors[toolbox::kFlavorFileURL] = url->String();
      return item;
    }
    case queue::RowKind::kReceivedFile: {
      auto& received = *row.shared<sharing::ReceivedFileRow>();
      // Only a file whose receipt has finished can be dragged, and only when its updated path
      // exists.
      if (received.status() != sharing::kReceivedFileReceived) return std::nullopt;
      auto path = received.UpdatePath();
      if (!path || !files::Exists(files::FileRef(*path))) return std::nullopt;
      auto url = values::FileUrlFromPath(*path, false);
      if (!url) return std::nullopt;
      item.flavors[toolbox::kFlavorFileURL] = url->String();
      return item;
    }
    case queue::RowKind::kFTPNode:
      item.object = runtime::ObjectHandle::Of(row.shared<browser::FTPNodeRow>());
      item.flavors[kFlavorFTPNode] = std::string();
      return item;
    case queue::RowKind::kDotMacNode:
      item.object = runtime::ObjectHandle::Of(row.shared<browser::DotMacNodeRow>());
      item.flavors[kFlavorDotMacNode] = std::string();
      return item;
    default:
      return std::nullopt;
  }
}

bool ListAcceptDragCallback(const toolbox::ListView& list, const toolbox::Drag& drag,
                            const queue::MainListItem* target) {
  // Resets the cursor on each hover, so a copy cursor shown over an earlier row does not stay.
  toolbox::SetThemeCursor(toolbox::CursorKind::kArrow);
  if (DragHasDownloadBundle(drag)) return true;
  // Files of the disk are taken wherever they are dropped, as those of another program are.
  if (std::any_of(drag.items.begin(), drag.items.end(), [](const toolbox::DragItem& item) {
        return item.HasFlavor(kFlavorDiskFile) && item.HasFlavor(toolbox::kFlavorFileURL);
      }))
    return true;
  const queue::DownloadQueueElement* te = TargetDownload(target);
  const auto targetNode = TargetFTPNode(target);
  const auto targetDav = target && target->kind() == queue::RowKind::kDotMacNode
                             ? target->shared<browser::DotMacNodeRow>()
                             : nullptr;
  // The first item that decides the matter settles the whole drag; items that do not decide are
  // skipped.
  for (const toolbox::DragItem& item : drag.items) {
    // An item of an online disk or WebDAV server over a row of the same server: it goes
    // into that folder, copied when the desktop's copy key (Ctrl) is held.
    if (auto node = item.object.As<browser::DotMacNodeRow>();
        node && targetDav && drag.from_this_program &&
        node->iDiskMemberName() == targetDav->iDiskMemberName()) {
      // The item is accepted either way; the copy cursor appears only when the modifier is held
      // and the drag source allows copying.
      if ((drag.modifiers & toolbox::kModifierCommand) != 0 &&
          (drag.allowed_actions & toolbox::kDragActionCopy) != 0)
        toolbox::SetThemeCursor(toolbox::CursorKind::kCopy);
      return true;
    }
    if (targetNode && drag.from_this_program) {
      // Items of the same server move into the folder.
      if (auto node = item.object.As<browser::FTPNodeRow>(); node && node->host() == targetNode->host())
        return true;
      // A remote host's download row stands for a file on a server, so it may also be dropped onto
      // an FTP folder.
      if (auto w = DraggedDownload(item); w && util::IsRemoteHost(w->element().hostID)) return true;
    }
    if (DraggedDownload(item) && drag.from_this_program) {
      // Outside the downloads view or a user folder, a dragged download decides nothing and the
      // next item is looked at.
      if (!ShowsDownloadsOrUserFolder()) continue;
      // Reordering needs a queue sort and at least two queued entries. The mark follows the hover
      // even when the target is not valid, and becomes 0 off the rows.
      if (SortedByQueue(list) && queue::gQueueOrder.size() >= 2) {
        InsertionMark() = target ? target->id() : 0;
        if (te && te->status == queue::kStatusQueued && te->hostID == 0) return true;
      } else if (te && te->hostID == 0) {
        return false;
      }
      continue;
    }
    if (!drag.from_this_program && item.HasFlavor(toolbox::kFlavorFileURL)) return true;
  }
  // Reached when no item decided. Only text from another program is taken then.
  return !drag.from_this_program && DragHasText(drag);
}

bool ListDragReceiveCallback(toolbox::ListView& list, const toolbox::Drag& drag,
                             const queue::MainListItem* target) {
  std::vector<std::string> toSend;
  bool took = false;
  // Handles one file URL item and returns whether it was taken. The destinations are tried in
  // order: bundle import, the FTP folder under the drop, the WebDAV folder, the folder of a remote
  // file, and the single remote host view. A path that none of them takes is queued for the sender
  // and still counts as taken.
  auto takeFile = [&](const toolbox::DragItem& item) {
    auto url = ItemUrl(item);
    if (!url) return false;
    if (auto path = values::PathFromFileUrl(*url)) {
      if (IsDownloadBundlePath(*path)) return queue::ImportBrowserDownload(files::FileRef(*path));
      auto& remote = browser::RemoteRowsServiceSlot::Get();
      if (auto folder = TargetFTPNode(target))
        if (remote.UploadToFTPNode(folder, *path)) return true;
      if (auto folder = TargetDotMacFolder(target))
        if (remote.UploadToDotMacNode(folder, *path)) return true;
      if (const auto* file = TargetRemoteFile(target))
        if (remote.UploadToFolderOfRemoteFile(*file, *path)) return true;
      // Dropped beside the rows of a server's list: that server's.
      if (const auto view = OnlyRemoteHostView())
        if (UploadFileToHostOfView(*view, *path)) return true;
      toSend.push_back(*path);
      return true;
    }
    // A web link dragged from a browser: the download it names.
    return queue::AddDownloadFromURLString(url->String()) != 0;
  };
  if (drag.from_this_program) {
    if (target) {
      bool moved = false;
      const auto folder = TargetFTPNode(target);
      const auto into = TargetDotMacFolder(target);
      auto& remote = browser::RemoteRowsServiceSlot::Get();
      std::vector<std::shared_ptr<browser::FTPNodeRow>> ftpNodes;
      std::vector<std::shared_ptr<browser::DotMacNodeRow>> davNodes;
      for (const toolbox::DragItem& item : drag.items) {
        if (auto dragged = DraggedDownload(item)) {
          // Queue reordering needs a local download under the drop and a queue sort. Reorder
          // itself refuses the remaining cases.
          if (TargetDownload(target) && SortedByQueue(list) && Reorder(dragged, *target)) moved = true;
          // A remote file dropped on a folder of its server moves there.
          if (folder && remote.MoveFTPItem(queue::MakeListItem(dragged), folder)) took = true;
          continue;
        }
        if (auto node = item.object.As<browser::FTPNodeRow>()) {
          // Dropping a node onto itself is ignored.
          if (folder && node != folder) ftpNodes.push_back(node);
          continue;
        }
        if (auto node = item.object.As<browser::DotMacNodeRow>()) {
          if (into && node != into) davNodes.push_back(node);
          continue;
        }
        // A disk file from the local-files pane has no object handle, so it is handled like a file
        // from another program.
        if (!item.object && item.HasFlavor(toolbox::kFlavorFileURL)) took |= takeFile(item);
      }
      // Items of a server dropped on a folder of the same server move there; an item of an
      // online disk or WebDAV server is copied instead when the desktop's copy key (Ctrl) is
      // held at the drop.
      for (const auto& node : WithoutNestedNodes(
               ftpNodes, [](const browser::FTPNodeRow& n) { return n.host(); },
               [](const browser::FTPNodeRow&) { return true; }))
        if (remote.MoveFTPItem(queue::MakeListItem(node), folder)) took = true;
      // The flag is read once for the whole drop and is applied to every online-disk or WebDAV
      // move.
      const bool copy = (drag.modifiers & toolbox::kModifierCommand) != 0;
      for (const auto& node : WithoutNestedNodes(
               davNodes, [](const browser::DotMacNodeRow& n) { return n.iDiskMemberName(); },
               [](const browser::DotMacNodeRow& n) { return n.isDirectory(); }))
        if (remote.MoveDotMacNode(node, into, copy)) took = true;
      // After a reorder, all rows are redrawn and the queue commands are re-evaluated, because
      // queue positions have changed.
      if (moved) {
        list.UpdateItems({}, 0);
        UpdateQueueCommandState();
        took = true;
      }
    } else {
      // Beside the rows the program's own rows have no place to go; files of the disk are
      // taken as another program's are.
      for (const toolbox::DragItem& item : drag.items)
        if (item.HasFlavor(kFlavorDiskFile) && item.HasFlavor(toolbox::kFlavorFileURL))
          took |= takeFile(item);
    }
  } else {
    std::size_t handled = 0;
    for (const toolbox::DragItem& item : drag.items) {
      // As many items as lines of text: a URI list is dropped text too.
      if (++handled > kMaxDroppedLines) break;
      if (item.HasFlavor(toolbox::kFlavorFileURL)) {
        took |= takeFile(item);
      } else if (auto text = item.Flavor(toolbox::kFlavorText)) {
        took |= AddDroppedTextLines(*text) > 0;
      } else if (auto plain = item.Flavor(toolbox::kFlavorPlainText)) {
        took |= AddDroppedTextLines(*plain) > 0;
      }
    }
  }
  RefreshStatusBar();
  // All collected paths go out in one call, after the status bar is refreshed: to an installed
  // sender when there is one, otherwise to the upload hook that opens the send-files window.
  if (!toSend.empty()) {
    if (FilesSender())
      FilesSender()(toSend);
    else
      runtime::CallHook(upload::UploadHooksSlot::Get().openSendFilesWindow, toSend);
  }
  // The mark is cleared whether or not the drop was taken.
  InsertionMark() = 0;
  return took;
}

bool UploadFileToHostOfView(std::uint32_t viewID, const std::string& path) {
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  const std::optional<browser::RemoteHost> host = remote.GetHostForViewID(viewID);
  if (!host) return false;
  switch (host->hostType) {
    case browser::kHostFTP:
    case browser::kHostFTPS: {
      const auto root = remote.FTPNodeForHostID(host->ftpID);
      // False when the host has no root node, or when the upload to that root is refused.
      return root && remote.UploadToFTPNode(root, path);
    }
    case browser::kHostIDisk:
    case browser::kHostWebDAV:
    case browser::kHostSecureWebDAV: {
      const auto root = remote.DotMacNodeForHostID(host->nodeID);
      return root && remote.UploadToDotMacNode(root, path);
    }
    case browser::kHostPeerByAddress: {
      const auto peer = sharing::PeerHostsServiceSlot::Get().CopyPeerHost(host->peerID);
      if (!peer) return false;
      upload::UploadRequest request;
      request.localPath = path;
      // The port one above the peer's port is used, with the peer's own login.
      request.host = values::Format("%@:%d", {peer->address, peer->port + 1});
      request.user = peer->user;
      request.password = peer->password;
      request.hostType = browser::kHostPeerByAddress;
      return upload::UploadHandoffServiceSlot::Get().EnqueueUpload(request);
    }
    case browser::kHostBonjourPeer: {
      upload::UploadRequest request;
      request.localPath = path;
      request.host = host->bonjourName;
      request.user = "Guest";
      request.hostType = browser::kHostBonjourPeer;
      const auto peer = sharing::SharingRowsServiceSlot::Get().PeerForBonjourName(host->bonjourName);
      const auto session = peer ? peer->connection() : nullptr;
      // The login of a live session to the Bonjour peer comes first. Without one, the favourite of
      // the host row is used.
      if (const auto login =
              session ? sharing::PeerHostsServiceSlot::Get().CopyPeerHost(session->hostID()) : std::nullopt) {
        request.user = login->user;
        request.password = login->password;
      } else if (const browser::FavouriteRef favourite = FavouriteOfHostRow(viewID)) {
        request.user = favourite->user().value_or("");
        request.password = favourite->password();
      }
      // Covers a favourite that has no user, or one whose stored user is empty.
      if (request.user.empty()) request.user = "Guest";
      return upload::UploadHandoffServiceSlot::Get().EnqueueUpload(request);
    }
    default:
      return false;
  }
}

void MoveDraggedItemsToTrash(const toolbox::Drag&, unsigned) {
  // Where a drag ends is never known here, so nothing goes to the trash by a drag.
  toolbox::SetThemeCursor(toolbox::CursorKind::kArrow);
  InsertionMark() = 0;
}

toolbox::ListItemID DragInsertionMark() {
  return InsertionMark();
}

// Example: 2 MiB of text whose last CR or LF within the first MiB sits at byte 1,040,000 keeps
// only the text before that byte. If that first MiB has no line break at all, nothing is kept.
std::vector<std::string> DroppedTextLines(const std::string& text) {
  std::string_view bounded(text);
  if (bounded.size() > kMaxDroppedTextBytes) {
    bounded = bounded.substr(0, kMaxDroppedTextBytes);
    // Not into the middle of a character, nor of a line.
    const auto end = bounded.find_last_of("\r\n");
    bounded = end == std::string_view::npos ? std::string_view() : bounded.substr(0, end);
  }
  std::vector<std::string> lines;
  for (std::string& line : util::CreateArrayOfLines(bounded)) {
    // Lines of one character or none are skipped and do not count toward the limit.
    if (line.size() <= 1) continue;
    lines.push_back(std::move(line));
    if (lines.size() == kMaxDroppedLines) break;
  }
  return lines;
}

std::size_t AddDroppedTextLines(const std::string& text) {
  std::size_t added = 0;
  for (const std::string& line : DroppedTextLines(text)) {
    const queue::DownloadUID uid = queue::AddDownloadFromURLString(line);
    // A uid of 0 means no download was made from the line; the line is skipped and not counted.
    if (uid == 0) continue;
    ++added;
    // The new download is shown at once in a displayed user folder, instead of waiting for a
    // refill.
    if (queue::IsDisplayingUserFolder())
      if (auto w = queue::LookUpDownloadWrapper(uid)) queue::AddElementToDisplayedFolders(w);
    queue::MarkQueueDirty();
  }
  return added;
}

DroppedFilesSender SetDroppedFilesSender(DroppedFilesSender sender) {
  // Returns the previous sender so a caller can put it back; the static object is moved from and
  // then reassigned.
  DroppedFilesSender previous = std::move(FilesSender());
  FilesSender() = std::move(sender);
  return previous;
}

}  // namespace ui
