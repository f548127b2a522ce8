/*
 * Builds the source list's rows (sections, built-in views, folders and connected remote hosts),
 * keeps them sorted, and acts as the CustomList's owner for selection, clicks, renames, drags and
 * drops. Free functions make and dress rows; `SourceList` answers the list's callbacks and turns
 * them into displayed queue views, folder changes, downloads and uploads. A drag over a server row
 * shares state across three methods: `SourceListDragHandler` saves the shown views once and arms a
 * timer for the hovered row, `SpringLoadedOpenRow` shows that row alone when the timer fires, and
 * `SourceListEndDrag` cancels the timer and brings the saved views back. Row order inside a
 * section comes from `CompareFolderRows` or `CompareHostRows` through a stable sort.
 */
#include "app/ui/source_list/source_list.h"

#include <algorithm>
#include <chrono>

#include "app/browser/ftp/ftp_place_text.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_drag.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/sharing_windows/peer_connect_window.h"
#include "app/ui/views/resource_images.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/upload/upload_hooks.h"
#include "app/util/commands/command_codes.h"
#include "app/util/desktop/icon_types.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/string_compare.h"
#include "platform/values/url/url.h"

namespace ui {

namespace {

using queue::ViewID;

// How long a dragged file must hover over a server row before `SpringLoadedOpenRow` runs.
constexpr auto kSpringLoadDelay = std::chrono::milliseconds(600);

std::optional<toolbox::Image> AppIcon(values::FourCharCode type) {
  return GetIcon(kAppCreator, type);
}

// An icon type of 0 gives a row with no icon, which is how sections are made; the label is looked
// up as a localization key.
RowRef MakeRow(values::FourCharCode icon, const char* labelKey, std::uint32_t identifier) {
  return std::make_shared<TRCustomListRow>(icon ? AppIcon(icon) : std::nullopt, values::Localized(labelKey),
                                           identifier);
}

// An empty child list, rather than none, is what lets the sort and host-update functions treat a
// section as a parent; they return early on a row whose `children()` is empty.
RowRef MakeSection(const char* labelKey, std::uint32_t identifier) {
  RowRef row = MakeRow(0, labelKey, identifier);
  row->selectable = false;
  row->setChildren({});
  return row;
}

// The label of a host's row; empty when the connection behind it is gone. A copy found
// on the local network is named while it is seen there, logged in to or not: its name is
// what a person clicks to log in. `connected`: a session stands behind the row.
std::string HostRowLabel(const browser::RemoteHost& host, bool* connected) {
  *connected = false;
  // Fetched once up front because the FTP and WebDAV cases below both read it.
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  switch (host.hostType) {
    case browser::kHostBonjourPeer:
      // A Bonjour peer keeps its label while it is seen, but counts as connected only when it has
      // a live connection.
      if (auto peer = sharing::SharingRowsServiceSlot::Get().PeerForBonjourName(host.bonjourName)) {
        *connected = peer->connection() != nullptr;
        return peer->serviceName();
      }
      return {};
    case browser::kHostPeerByAddress:
      if (auto peer = sharing::PeerHostsServiceSlot::Get().CopyPeerHost(host.peerID)) {
        *connected = true;
        // An unnamed peer reached by address shows its address instead.
        return peer->displayName.empty() ? peer->address : peer->displayName;
      }
      return {};
    case browser::kHostFTP:
    case browser::kHostFTPS:
      if (auto node = remote.FTPNodeForHostID(host.ftpID)) {
        *connected = true;
        return node->name();
      }
      return {};
    case browser::kHostIDisk:
    case browser::kHostWebDAV:
    case browser::kHostSecureWebDAV:
      if (auto node = remote.DotMacNodeForHostID(host.nodeID)) {
        *connected = true;
        return node->name();
      }
      return {};
    default:
      return {};
  }
}

// One icon per host type. An iDisk picks between two system icons by whether its member name ends
// in "-Public"; with no node it gets the non-public one.
std::optional<toolbox::Image> HostIcon(const browser::RemoteHost& host) {
  switch (host.hostType) {
    case browser::kHostBonjourPeer:
      return AppIcon(util::kIconBonjourPeer);
    case browser::kHostPeerByAddress:
      return AppIcon(util::kIconPeerByAddress);
    case browser::kHostFTP:
      return AppIcon(util::kIconFTPServer);
    case browser::kHostFTPS:
      return AppIcon(util::kIconSecureFTPServer);
    case browser::kHostIDisk: {
      auto node = browser::RemoteRowsServiceSlot::Get().DotMacNodeForHostID(host.nodeID);
      const bool isPublic = node && node->iDiskMemberName().ends_with("-Public");
      return GetIcon(kSystemCreator, values::FourCC(isPublic ? "udsk" : "idsk"));
    }
    case browser::kHostWebDAV:
    case browser::kHostSecureWebDAV:
      return GetIcon(kSystemCreator, util::kIconServer);
    default:
      return std::nullopt;
  }
}

}  // namespace

// ---- row builders ----

RowRef SourceListCreateLibrarySection() {
  return MakeSection("kLibraryFolderLabel", queue::kLibrarySectionID);
}
RowRef SourceListCreateSearchForSection() {
  return MakeSection("kSearchForFolderLabel", queue::kSearchForSectionID);
}
RowRef SourceListCreateRemoteServersSection() {
  return MakeSection("kRemoteServersFolderLabel", queue::kRemoteServersSectionID);
}
RowRef SourceListCreateMyFoldersSection() {
  return MakeSection("kMyFoldersFolderLabel", queue::kMyFoldersSectionID);
}
RowRef SourceListCreateDownloadsRow() {
  // Labels passed here are localization keys, just like the section keys above.
  return MakeRow(util::kIconMyDownloads, "My Downloads", queue::kMyDownloadsViewID);
}
RowRef SourceListCreateUploadsRow() {
  return MakeRow(util::kIconMyUploads, "My Uploads", queue::kMyUploadsViewID);
}
RowRef SourceListCreateReceivedRow() {
  return MakeRow(util::kIconReceivedFiles, "Received Files", queue::kReceivedFilesViewID);
}
RowRef SourceListCreateServersRow() {
  return MakeRow(util::kIconMyServers, "My Servers", queue::kMyServersViewID);
}
RowRef SourceListCreateHistoryRow() {
  return MakeRow(util::kIconHistory, "History", queue::kHistoryViewID);
}

// ---- folder rows ----

values::FourCharCode FolderRowIconType(std::uint32_t flags) {
  // Shared is tested first, so a folder that is both shared and smart gets the shared icon.
  if (flags & queue::kFolderFlagShared) return util::kIconSharedFolder;
  if (flags & queue::kFolderFlagSmart) return util::kIconSmartFolder;
  return util::kIconFolder;
}

// Smart folders that are not shared go under Search For; every other folder, shared smart ones
// included, goes under My Folders. The child list is copied, appended to and handed back through
// `SetRowChildren` so the list sees the change. With no section row, the new row is still returned
// but sits under no parent.
RowRef SourceListAddFolderRow(CustomList& list, ViewID id) {
  const queue::FolderRef folder = queue::LookUpFolder(id);
  if (!folder) return nullptr;
  const std::uint32_t flags = folder->flags();
  const bool smartSection = (flags & queue::kFolderFlagSmart) && !(flags & queue::kFolderFlagShared);
  const RowRef section =
      list.GetRowByIdentifier(smartSection ? queue::kSearchForSectionID : queue::kMyFoldersSectionID);
  auto row = std::make_shared<TRCustomListRow>(AppIcon(FolderRowIconType(flags)), folder->name(), id);
  if (section) {
    std::vector<RowRef> children = section->children().value_or(std::vector<RowRef>{});
    children.push_back(row);
    list.SetRowChildren(section, std::move(children));
  }
  return row;
}

// Example: a date folder against a smart folder gives -1, and two date folders order by identifier
// alone. When either folder lookup fails, the smart and shared tests are skipped and the labels
// decide.
int CompareFolderRows(const TRCustomListRow& a, const TRCustomListRow& b) {
  if (a.identifier == b.identifier) return 0;
  const bool dateA = queue::IsDateFolderID(a.identifier), dateB = queue::IsDateFolderID(b.identifier);
  if (dateA && dateB) return a.identifier < b.identifier ? -1 : 1;
  if (dateA) return -1;
  if (dateB) return 1;
  const queue::FolderRef fa = queue::LookUpFolder(a.identifier), fb = queue::LookUpFolder(b.identifier);
  if (fa && fb) {
    const bool smartA = fa->flags() & queue::kFolderFlagSmart, smartB = fb->flags() & queue::kFolderFlagSmart;
    if (smartA != smartB) return smartA ? -1 : 1;
    const bool sharedA = fa->flags() & queue::kFolderFlagShared,
               sharedB = fb->flags() & queue::kFolderFlagShared;
    if (sharedA != sharedB) return sharedA ? -1 : 1;
  }
  // The string comparison is clamped to -1, 0 or 1 so callers can depend on those three values.
  const int c = static_cast<int>(values::CompareStrings(a.label, b.label, values::kCaseInsensitive));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The stable sort keeps rows that compare equal in the order they already had, such as hosts whose
// hosts are gone. Remote Servers uses the host order; any other section uses the folder order.
void SourceListSortChildren(CustomList& list, std::uint32_t identifier) {
  const RowRef row = list.GetRowByIdentifier(identifier);
  if (!row || !row->children()) return;
  std::vector<RowRef> children = *row->children();
  const bool hosts = identifier == queue::kRemoteServersSectionID;
  std::stable_sort(children.begin(), children.end(), [hosts](const RowRef& a, const RowRef& b) {
    return (hosts ? CompareHostRows(*a, *b) : CompareFolderRows(*a, *b)) < 0;
  });
  list.SetRowChildren(row, std::move(children));
}

void SourceListSortFolderRows(CustomList& list) {
  SourceListSortChildren(list, queue::kSearchForSectionID);
  SourceListSortChildren(list, queue::kMyFoldersSectionID);
}

// Identifiers up to 0xFFFFF are passed over. For the rest, the icon is recomputed from the
// folder's current flags, but only when both the row and the folder exist; the list is redrawn
// once after the loop.
void RefreshFolderRowIcons(CustomList& list, const std::vector<ViewID>& folders) {
  for (ViewID id : folders) {
    if (id <= 0xFFFFF) continue;
    const RowRef row = list.GetRowByIdentifier(id);
    const queue::FolderRef folder = queue::LookUpFolder(id);
    if (row && folder) row->icon = AppIcon(FolderRowIconType(folder->flags()));
  }
  list.Invalidate();
}

// ---- host rows ----

namespace {

// A copy's session is enciphered unless the peer offered no key and the user let it go on
// in the clear: only then does its row go without the lock.
bool PeerSessionEnciphered(const browser::RemoteHost& host) {
  // A Bonjour peer's record is found through its Bonjour name; other peers use `peerID` directly.
  // A zero identifier or a missing record counts as not enciphered.
  std::uint32_t hostID = host.peerID;
  if (host.hostType == browser::kHostBonjourPeer) {
    const auto peer = sharing::FindBonjourPeer(host.bonjourName);
    hostID = peer ? peer->peerHostID : 0;
  }
  const sharing::PeerHostRef record = hostID ? sharing::FindPeerHost(hostID) : nullptr;
  if (!record) return false;
  // The flags are read while holding the record's own lock.
  std::lock_guard lock(record->region);
  return (record->flags & sharing::kPeerSessionEnciphered) != 0;
}

// The label, icons and eject button of a host's row from the connection behind it.
void DressHostRow(TRCustomListRow& row, const browser::RemoteHost& host) {
  bool connected = false;
  // `connected` is set here and drives the lock, eject and label choices below.
  std::string label = HostRowLabel(host, &connected);
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  // A server's row reads as the host list names it (the server and its folder as a person
  // reads them, as the path bar does, or the favourite's name), not as its tree's top node.
  const bool server = host.hostType == browser::kHostFTP || host.hostType == browser::kHostFTPS ||
                      (host.hostType >= browser::kHostIDisk && host.hostType <= browser::kHostSecureWebDAV);
  if (connected && server) {
    // Only a non-empty host-list label replaces the one from `HostRowLabel`; if several rows
    // match, the last one wins.
    for (const browser::RemoteHostRow& listed : remote.CopyHostRows())
      if (listed.viewID == row.identifier && !listed.label.empty()) label = listed.label;
    // An FTP server's row names the server as its path bar's first segment does, not the
    // folder too: the folders are the path bar's to show, and a host with its whole path
    // beside the eject button would be cut to "127.0....home" at the pane's usual width. A
    // root that names no server keeps the host list's label.
    const bool ftp = host.hostType == browser::kHostFTP || host.hostType == browser::kHostFTPS;
    // `front()` takes the first path-bar segment, the server itself, as the label.
    if (const auto root = ftp ? remote.FTPNodeForHostID(host.ftpID) : nullptr;
        root && !root->rootOpenedFromFavourite() && !root->host().empty())
      label = browser::FTPPathBarSegments(root->host(), root->path(), root->pathFromLoginFolder()).front();
  }
  row.icon = HostIcon(host);
  row.label = label;
  // A peer shows the lock only when connected and enciphered, FTPS whenever connected, and secure
  // WebDAV whenever its node exists. Plain FTP, iDisk and WebDAV never show it.
  bool secure = false;
  if (host.hostType == browser::kHostBonjourPeer || host.hostType == browser::kHostPeerByAddress)
    secure = connected && PeerSessionEnciphered(host);
  else if (host.hostType == browser::kHostFTPS)
    secure = connected;
  else if (host.hostType == browser::kHostSecureWebDAV)
    secure = remote.DotMacNodeForHostID(host.nodeID) != nullptr;
  row.secondaryIcon = secure ? AppIcon(util::kIconSecureConnection) : std::nullopt;
  // Only connected rows get the eject button; clicking it reaches `ButtonClicked`, which
  // disconnects the host.
  row.buttonIcon = connected ? AppIcon(util::kIconEject) : std::nullopt;
  row.buttonClickedIcon = connected ? AppIcon(util::kIconEjectPressed) : std::nullopt;
}

}  // namespace

RowRef SourceListAddHostRow(CustomList& list, const browser::RemoteHost& host, std::uint32_t identifier) {
  // Host types outside the kHostFTP through kHostSecureWebDAV range of the enumeration get no row.
  if (host.hostType < browser::kHostFTP || host.hostType > browser::kHostSecureWebDAV) return nullptr;
  // The row starts blank; `DressHostRow` fills in its label and icons from the host.
  auto row = std::make_shared<TRCustomListRow>(std::nullopt, std::string(), identifier);
  DressHostRow(*row, host);
  const RowRef section = list.GetRowByIdentifier(queue::kRemoteServersSectionID);
  if (section) {
    std::vector<RowRef> children = section->children().value_or(std::vector<RowRef>{});
    children.push_back(row);
    list.SetRowChildren(section, std::move(children));
    // Unlike folder rows, host rows are sorted straight away after being appended.
    SourceListSortChildren(list, queue::kRemoteServersSectionID);
  }
  return row;
}

void SourceListUpdateHostRows(CustomList& list) {
  const RowRef section = list.GetRowByIdentifier(queue::kRemoteServersSectionID);
  if (!section || !section->children()) return;
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  // The host states are copied once for every row. A row with no matching state is treated as not
  // busy and not dimmed.
  const std::vector<browser::RemoteHostRow> states = remote.CopyHostRows();
  for (const RowRef& row : *section->children()) {
    if (!IsHostRowIdentifier(row->identifier)) continue;
    // A row past the hosts left is about to go; it keeps what it shows until then.
    const auto host = remote.GetHostForViewID(row->identifier);
    if (!host) continue;
    DressHostRow(*row, *host);
    const auto state = std::find_if(states.begin(), states.end(), [&](const browser::RemoteHostRow& s) {
      return s.viewID == row->identifier;
    });
    const bool busy = state != states.end() && state->busy;
    const bool disabled = state != states.end() && state->disabled;
    // The progress setter is called only when the value actually changes.
    if (row->showProgress() != busy) row->setShowProgress(busy);
    // Only the dimmed bit is set or cleared; the row's other state bits are kept.
    row->state = disabled ? row->state | kRowStateDimmed : row->state & ~kRowStateDimmed;
  }
  // Re-dressing may change labels, so the section is sorted again before redrawing.
  SourceListSortChildren(list, queue::kRemoteServersSectionID);
  list.Invalidate();
}

int CompareHostRows(const TRCustomListRow& a, const TRCustomListRow& b) {
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  const auto ha = remote.GetHostForViewID(a.identifier), hb = remote.GetHostForViewID(b.identifier);
  // Rows whose host is gone sort first, and two such rows compare equal.
  if (!ha && !hb) return 0;
  if (!ha) return -1;
  if (!hb) return 1;
  // Hosts by type, then by the label they show.
  if (ha->hostType != hb->hostType) return ha->hostType < hb->hostType ? -1 : 1;
  const int c = static_cast<int>(values::CompareStrings(a.label, b.label, values::kCaseInsensitive));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The row's visible position is found before removal, because removal changes the visible rows.
void SourceListRemoveRow(CustomList& list, std::uint32_t identifier) {
  const RowRef row = list.GetRowByIdentifier(identifier);
  if (!row) return;
  const RowSet selection = list.CopySelection();
  const bool onlySelected = selection.size() == 1 && *selection.begin() == row;
  const auto& shown = list.GetVisibleRows();
  auto it = std::find(shown.begin(), shown.end(), row);
  // A row hidden under a collapsed parent takes its parent's visible position instead.
  if (it == shown.end() && row->parentRow)
    it = std::find_if(shown.begin(), shown.end(), [&](const RowRef& r) { return r.get() == row->parentRow; });
  const int index = it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
  // Example: with visible rows [Library, My Downloads, History, Folder X] and Folder X at index 3,
  // the candidates are the first three. An index of -1 gives no candidates.
  std::vector<RowRef> candidates(shown.begin(), shown.begin() + std::max(index, 0));
  if (row->parentRow) {
    // A child row is removed through the top-level row that is its parent.
    for (const auto& top : list.TopRows())
      if (top.get() == row->parentRow) list.RemoveChild(top, row);
  } else {
    std::vector<RowRef> top = list.TopRows();
    std::erase(top, row);
    list.SetTopRows(std::move(top));
  }
  if (!onlySelected) return;
  // Scanning back from the end picks the nearest selectable row above, such as History in the
  // example; with none, the selection is cleared.
  for (auto r = candidates.rbegin(); r != candidates.rend(); ++r) {
    if (CustomListRowIsSelectable(**r)) {
      list.SelectRow(*r);
      return;
    }
  }
  list.SetSelection({});
}

// ---- selection rules ----

void ClassifySourceSelection(const TRCustomListRow& row, SourceSelectionSummary& s) {
  // Each built-in row sets the bit at its own identifier in a 64-bit mask, so every built-in
  // identifier has to be below 64.
  const std::uint32_t id = row.identifier;
  switch (id) {
    case queue::kMyDownloadsViewID:
    case queue::kHistoryViewID:
    case queue::kFiltersViewID:
    case queue::kMyServersViewID:
    case queue::kMyUploadsViewID:
    case queue::kReceivedFilesViewID:
      s.builtIns |= std::uint64_t{1} << id;
      return;
    default:
      break;
  }
  if (queue::IsUserFolderID(id)) {
    s.userFolder = true;
  } else if (queue::IsSmartFolderID(id) || queue::IsDateFolderID(id)) {
    s.smartOrDateFolder = true;
  } else if (IsHostRowIdentifier(id)) {
    s.server = true;
    ++s.serverCount;
  } else {
    s.other = true;
  }
}

// Examples: My Downloads with a user folder has `builtIns` equal to the Downloads bit and is
// allowed. History with a folder is refused. Two server rows make `serverCount` 2 and are refused.
// A server alone leaves `builtIns` at 0 and is allowed. An empty proposal is refused.
bool SourceSelectionAllowed(const RowSet& proposal) {
  if (proposal.empty()) return false;
  SourceSelectionSummary s;
  for (const auto& row : proposal) ClassifySourceSelection(*row, s);
  if (s.other) return false;
  constexpr std::uint64_t kDownloadsBit = std::uint64_t{1} << queue::kMyDownloadsViewID;
  if (s.userFolder || s.smartOrDateFolder) {
    if (s.server || (s.builtIns != 0 && s.builtIns != kDownloadsBit)) return false;
  } else if (s.server && s.builtIns != 0) {
    return false;
  }
  if (s.serverCount > 1) return false;
  // Folders may come with My Downloads; otherwise one built-in row at most.
  if (s.userFolder || s.smartOrDateFolder) return true;
  // `x & (x - 1)` is zero only when at most one bit is set, so two built-ins, for example bits 1
  // and 2 (mask 6, and 6 & 5 = 4), are refused.
  return (s.builtIns & (s.builtIns - 1)) == 0;
}

// ---- the owner ----

SourceList::SourceList(CustomList& list) : list_(list) {
  // Registers with the list; the destructor unregisters and stops the spring timer, so its
  // callback, which captures `this`, cannot run after destruction.
  list_.SetOwner(this);
}

SourceList::~SourceList() {
  if (springTimer_) springTimer_->Invalidate();
  list_.SetOwner(nullptr);
}

std::optional<bool> SourceList::CanChangeSelection(CustomList&, const RowSet& proposed) {
  return SourceSelectionAllowed(proposed);
}

void SourceList::RowsJoinedSelection(CustomList&, const RowSet& added) {
  // Each newly selected row's view is displayed. The Remove Folder command in menu 132 is then
  // enabled only while a user or smart folder is shown.
  for (const auto& row : added) ui::DisplayView(row->identifier);
  const bool folderShown = queue::IsDisplayingUserFolder() || queue::IsDisplayingSmartFolder();
  if (auto menu = toolbox::GetMenuBar().Find(132)) menu->EnableCommand(util::kCmdRemoveFolder, folderShown);
}

void SourceList::RowsLeftSelection(CustomList&, const RowSet& removed) {
  // All the shown views leave: their layout is saved and the list emptied first.
  if (removed.size() >= queue::GetDisplayedViewSet().size()) ui::ClearDisplayedViews();
  for (const auto& row : removed) queue::RemoveDisplayedView(row->identifier);
  ui::RefillMainList();
}

toolbox::MenuRef SourceList::ContextMenuForRow(CustomList&, const RowRef& row) {
  if (!row) return nullptr;
  return SourceListContextMenu(row->identifier, simpleMode_);
}

void SourceList::RenameEnded(CustomList& list, const RowRef& row, const std::string& text) {
  if (!row) return;
  // The label is read back from the folder, not taken from `text`, so the row shows whatever name
  // the folder ended up with. The folder sections are then sorted again because the label order
  // may have changed.
  queue::RenameFolder(row->identifier, text);
  if (const queue::FolderRef folder = queue::LookUpFolder(row->identifier)) row->label = folder->name();
  SourceListSortFolderRows(list);
}

void SourceList::DisclosureClicked(CustomList& list, const RowRef& row) {
  // Toggles the disclosure; `FlushVisibleRows` makes the list recompute which rows it shows.
  row->open = !row->open;
  list.FlushVisibleRows();
}

void SourceList::ButtonClicked(CustomList&, const RowRef& row) {
  // Only host rows carry the eject button; the host is disconnected by its view identifier.
  if (!IsHostRowIdentifier(row->identifier)) return;
  browser::RemoteRowsServiceSlot::Get().DisconnectHost(row->identifier);
}

void SourceList::RowClicked(CustomList&, const RowRef& row, unsigned modifiers) {
  if (!row || !IsHostRowIdentifier(row->identifier)) return;
  const auto host = browser::RemoteRowsServiceSlot::Get().GetHostForViewID(row->identifier);
  // Only Bonjour peers connect on a click; holding Option passes false as the second argument.
  if (host && host->hostType == browser::kHostBonjourPeer)
    ResolveAndConnectSharingPeer(host->bonjourName, (modifiers & toolbox::kModifierOption) == 0);
}

std::optional<bool> SourceList::AcceptDragOnRow(CustomList&, const toolbox::Drag& drag, const RowRef& row) {
  return SourceListDragHandler(drag, row->identifier);
}

bool SourceList::DropOnRow(CustomList&, const toolbox::Drag& drag, const RowRef& row) {
  if (!row) return false;
  return SourceListDropHandler(drag, row->identifier);
}

// ---- drags ----

namespace {
bool AnyItemHas(const toolbox::Drag& drag, values::FourCharCode flavor) {
  return std::any_of(drag.items.begin(), drag.items.end(),
                     [&](const toolbox::DragItem& item) { return item.HasFlavor(flavor); });
}
}  // namespace

// The only drop targets are My Downloads, My Uploads, server rows and user folders. Server rows
// and My Uploads need at least one file URL.
bool SourceList::SourceListDragHandler(const toolbox::Drag& drag, std::uint32_t id) {
  const bool server = IsHostRowIdentifier(id);
  if (id != queue::kMyDownloadsViewID && id != queue::kMyUploadsViewID && !server &&
      !queue::IsUserFolderID(id))
    return false;
  if (server || id == queue::kMyUploadsViewID) {
    if (!AnyItemHas(drag, toolbox::kFlavorFileURL)) return false;
    if (id == queue::kMyUploadsViewID) return true;
    // The shown views are saved only on the first hover of a drag, so later hovers cannot
    // overwrite what `SourceListEndDrag` will restore.
    if (!savedViews_) savedViews_ = queue::GetDisplayedViewSet();
    // Each call cancels any pending timer, so the delay restarts whenever the drag reaches a
    // server row. A view that is already shown needs no timer.
    if (springTimer_) springTimer_->Invalidate();
    springTimer_.reset();
    if (queue::IsViewDisplayed(id)) return true;
    springRow_ = id;
    springTimer_ = runtime::Timer::Create(kSpringLoadDelay, runtime::Nanoseconds(0),
                                          [this](runtime::Timer&) { SpringLoadedOpenRow(); });
    runtime::RunLoop::Main()->AddTimer(springTimer_);
    return true;
  }
  // Queue download rows can be dropped on My Downloads and user folders; file URLs and remote
  // nodes only on My Downloads.
  if (AnyItemHas(drag, kFlavorDownloadRow)) return true;
  return id == queue::kMyDownloadsViewID &&
         (AnyItemHas(drag, toolbox::kFlavorFileURL) || AnyItemHas(drag, kFlavorDotMacNode) ||
          AnyItemHas(drag, kFlavorFTPNode));
}

void SourceList::SpringLoadedOpenRow() {
  // Opened before its time (or by its timer): the timer must not fire again later.
  if (springTimer_) springTimer_->Invalidate();
  springTimer_.reset();
  const RowRef row = list_.GetRowByIdentifier(springRow_);
  if (!row) return;
  // The shown views are replaced by the hovered row alone, while `savedViews_` keeps the earlier
  // set for `SourceListEndDrag`; the row is then marked to blink.
  ui::ClearDisplayedViews();
  ui::DisplayView(springRow_);
  ui::RefillMainList();
  row->state |= kRowStateBlink1;
  list_.InvalidateRow(row.get());
}

void SourceList::SourceListEndDrag() {
  if (springTimer_) springTimer_->Invalidate();
  springTimer_.reset();
  if (!savedViews_) return;
  // `std::exchange` clears `savedViews_` in the same step, so a second call does nothing.
  ui::DisplayViews(*std::exchange(savedViews_, std::nullopt));
}

namespace {

// The local path of a dragged item's file URL.
std::optional<std::string> DraggedFilePath(const toolbox::DragItem& item) {
  // Gives nothing when the item has no file URL or the URL fails to parse.
  const auto text = item.Flavor(toolbox::kFlavorFileURL);
  if (!text) return std::nullopt;
  if (auto url = values::Url::Create(*text)) return values::PathFromFileUrl(*url);
  return std::nullopt;
}

}  // namespace

bool SourceList::SourceListDropHandler(const toolbox::Drag& drag, std::uint32_t id) {
  if (id == queue::kMyUploadsViewID) {
    // The bundles of a browser's downloads resume as downloads; other files go to the
    // send-files window, where the user picks their destination.
    std::vector<std::string> files;
    // Items without a local path are skipped, as are files taken up as browser downloads. The hook
    // is called once with all remaining files, and only when there are some.
    for (const auto& item : drag.items) {
      const auto path = DraggedFilePath(item);
      if (!path || queue::ImportBrowserDownload(files::FileRef(*path))) continue;
      files.push_back(*path);
    }
    if (!files.empty()) runtime::CallHook(upload::UploadHooksSlot::Get().openSendFilesWindow, files);
    return true;
  }
  const bool folderTarget = queue::IsUserFolderID(id) || id == queue::kMyDownloadsViewID;
  const auto server =
      IsHostRowIdentifier(id) ? browser::RemoteRowsServiceSlot::Get().GetHostForViewID(id) : std::nullopt;
  std::vector<queue::WrapperRef> collected;
  std::optional<std::string> batch;
  std::optional<files::FileRef> destination;  // asked for once, at the first remote item
  for (const auto& item : drag.items) {
    // Download rows are used only when the target is a user folder or My Downloads; for other
    // targets they fall through to the path handling below.
    if (item.HasFlavor(kFlavorDownloadRow) && folderTarget) {
      const auto wrapper = item.object.As<queue::DownloadQueueWrapper>();
      if (!wrapper) continue;
      if (wrapper->element().hostID != 0) {
        // An item of another copy's shared list becomes a local download.
        if (!batch) batch = util::CreateUUIDString();
        queue::AddDownloadRequest request;
        request.urlEntries = wrapper->element().urlData;
        request.useAuth = wrapper->element().useAuth;
        request.user = wrapper->element().authUser;
        request.password = wrapper->element().authPassword;
        request.batchID = batch;
        const queue::DownloadUID uid = queue::AddDownload(request);
        const auto added = uid ? queue::LookUpDownloadWrapper(uid) : nullptr;
        if (!added) continue;
        // The filename is copied onto the new download after it has been added.
        added->element().filename = wrapper->element().filename;
        queue::AddElementToFolder(added, id);
        collected.push_back(added);
      } else {
        queue::AddElementToFolder(wrapper, id);
        collected.push_back(wrapper);
      }
      continue;
    }
    const auto path = DraggedFilePath(item);
    // Every other item with a local path is offered to `ImportBrowserDownload` first; anything it
    // takes is not handled again.
    if (path && queue::ImportBrowserDownload(files::FileRef(*path))) continue;
    if (id == queue::kMyDownloadsViewID &&
        (item.HasFlavor(kFlavorFTPNode) || item.HasFlavor(kFlavorDotMacNode))) {
      if (!destination) {
        files::FileRef folder;
        // Cancelled: the items after this one stay where they are.
        if (util::ChooseDefaultDownloadFolder(folder)) break;
        destination = folder;
      }
      // Items whose object is an `FTPNodeRow` are downloaded into the chosen folder.
      if (auto node = item.object.As<browser::FTPNodeRow>())
        browser::RemoteRowsServiceSlot::Get().DownloadFTPNodeTo(node, destination->Path());
      continue;
    }
    if (!server || !path) continue;
    // For a server target, only regular files, found by following links, are uploaded; folders and
    // unreadable paths are skipped.
    const auto info = files::GetCatalogInfo(files::FileRef(*path), files::LinkMode::kFollow);
    if (info.ok() && info->IsFile()) UploadFileToHostOfView(id, *path);
  }
  // The main list is refilled only when items were collected and the target's view is shown; the
  // queue is marked dirty on every drop.
  if (!collected.empty() && queue::IsViewDisplayed(id)) ui::RefillMainList();
  queue::MarkQueueDirty();
  return true;
}

std::vector<std::uint32_t> SourceList::SelectedIdentifiers() const {
  std::vector<std::uint32_t> ids;
  // The identifiers come out in the order `CopySelection` returns the rows.
  for (const auto& row : list_.CopySelection()) ids.push_back(row->identifier);
  return ids;
}

}  // namespace ui
