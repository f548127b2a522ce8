/*
 * Builds the main list's contextual menu and acts on its choices. Summarise folds the selected
 * rows (or, with none, the list's target container) into one Summary of counts and flags.
 * BuildListContextMenu then runs the Add...Items groups in a fixed order, each appending through a
 * Builder whose Separator and Finish drop doubled, leading and trailing separators.
 * ListContextMenuCallback gathers the context and keeps the Send To destinations in ShownSendTo,
 * so a later choice can be resolved by its index. ListContextMenuChosen sends a choice to the
 * column chooser, to Open With or Send To, or posts its command.
 */
#include "app/ui/main_list/list_context_menu.h"

#include "app/browser/services/remote_rows.h"
#include "app/engine/urls/sensitive_servers.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/upload_windows/send_destinations.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/commands/command_codes.h"
#include "app/util/desktop/app_signature.h"
#include "app/util/helpers/host_ids.h"
#include "platform/desktop/workspace.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/toolbox/services/open_with.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace ui {
namespace {

using toolbox::Menu;
using toolbox::MenuItem;
using toolbox::MenuRef;
using values::FourCharCode;

// Compared with UploadRow::hostType(); each selected upload with this host type adds one to
// Summary::H.
constexpr std::int32_t kHostFileHosting = 8;

// Short form used by every item text below, so that a menu text is always looked up by its key.
std::string L(std::string_view key) {
  return values::Localized(key);
}

// Counts and flags of the rows the menu is for, filled only by Summarise and read by the
// Add...Items groups. The counters add one per matching row. S and T collect the OR of every
// download status and upload state, so one test of a bit covers the whole selection. O starts true
// and is cleared by any row already among My Servers.
struct Summary {
  // Downloads.
  int D = 0, P = 0, Z = 0, X = 0, Cf = 0;
  std::int32_t S = 0;
  bool L = false, B = false;
  // Uploads.
  int U = 0, H = 0, Q = 0, R = 0;
  std::int32_t T = 0;
  bool uploadIdle = false;  // an upload that is not uploading
  // Received files.
  int G = 0, G3 = 0, Gother = 0;
  // Favourites.
  bool V = false, Vplus = false, Vminus = false;
  // Remote rows.
  bool K = false, O = true, Y = false, Jr = false, Jp = false;
  int N = 0, I = 0, J = 0;
  bool file = false;  // the menu has a file to open or reveal
  std::string filePath;
  bool container = false;
};

// D counts every download and P those with progress that are not completed. Z counts a row once if
// any of its domains is a sensitive host. X counts rows with flag bit 8 set. The first completed
// file URL that converts to a path becomes filePath. `file` is still set when that conversion
// fails, in which case filePath stays "".
void AddDownload(Summary& s, const queue::DownloadQueueElement& e) {
  ++s.D;
  s.S |= e.status;
  if (e.hostID == 0) s.L = true;
  if (util::IsRemoteHost(e.hostID)) s.B = true;
  if (e.progress > 0 && e.status != queue::kStatusCompleted) ++s.P;
  bool sensitive = false;
  // The `||` stops IsSensitiveServerHost from being called again once one domain has matched, but
  // the loop still visits the remaining domains.
  for (const auto& host : e.domains) sensitive = sensitive || engine::IsSensitiveServerHost(host);
  if (sensitive) ++s.Z;
  if (e.flags & 8) ++s.X;
  if (e.completeFile) {
    ++s.Cf;
    if (e.completeURL) {
      s.file = true;
      if (s.filePath.empty()) s.filePath = values::PathFromFileUrl(*e.completeURL).value_or("");
    }
  }
}

// A copy connected from My Servers, or saved there since, carries the favourite's name.
bool SavedAmongMyServers(const sharing::PeerHostRow& peer) {
  // An absent name and an empty name both count as not saved.
  const std::optional<std::string> name = peer.favouriteName();
  return name && !name->empty();
}

// A selection of mixed kinds adds to several groups at once, so one menu can hold both download
// and upload items. The container branch runs only when nothing is selected and a container is
// given. It sets `container`, which the groups use to leave out row-only items such as Remove and
// Start Download.
Summary Summarise(const std::vector<queue::MainListItem>& selected, const queue::MainListItem* container) {
  Summary s;
  for (const queue::MainListItem& row : selected) {
    switch (row.kind()) {
      case queue::RowKind::kDownload:
        AddDownload(s, row.as<queue::DownloadQueueWrapper>().element());
        break;
      case queue::RowKind::kUpload: {
        const auto& u = row.as<upload::UploadRow>();
        ++s.U;
        s.T |= u.state();
        if (u.hostType() == kHostFileHosting) ++s.H;
        // Only a waiting upload with a real place in the upload queue (waitingIndex not
        // UINT32_MAX) counts toward Q, which decides Hold and Shift.
        if (u.state() == upload::kUploadWaiting && u.waitingIndex() != UINT32_MAX) ++s.Q;
        // R counts partly sent uploads: for example, 400 of 1000 bytes sent makes the start item
        // read "Resume Upload" instead of "Start Upload".
        if (u.bytesTransferred() > 0 && u.bytesTransferred() < u.fileSize()) ++s.R;
        if (u.state() != upload::kUploadUploading) s.uploadIdle = true;
        if (u.localPath()) {
          s.file = true;
          if (s.filePath.empty()) s.filePath = *u.localPath();
        }
        break;
      }
      case queue::RowKind::kReceivedFile: {
        // Taken through shared() rather than as<>, because UpdatePath is called on the row and is
        // not const.
        auto& received = *row.shared<sharing::ReceivedFileRow>();
        ++s.G;
        if (received.status() == sharing::kReceivedFileReceiving)
          ++s.G3;
        else
          ++s.Gother;
        // The first finished file that is still found is the menu's file.
        if (!s.file && received.status() == sharing::kReceivedFileReceived)
          if (auto path = received.UpdatePath()) {
            s.file = true;
            s.filePath = *path;
          }
        break;
      }
      case queue::RowKind::kFavourite:
        s.V = true;
        if (row.as<browser::FavouriteRow>().connected())
          s.Vplus = true;
        else
          s.Vminus = true;
        break;
      case queue::RowKind::kFTPNode: {
        const auto& n = row.as<browser::FTPNodeRow>();
        s.K = true;
        ++s.N;
        if (!n.hasParent()) s.Y = true;
        // A server opened from My Servers is there already.
        if (n.rootOpenedFromFavourite()) s.O = false;
        break;
      }
      case queue::RowKind::kPeerHost:
        s.K = true;
        if (SavedAmongMyServers(row.as<sharing::PeerHostRow>())) s.O = false;
        break;
      case queue::RowKind::kBonjourPeer:
        // A Bonjour peer without a connection adds nothing, as if it were not selected.
        if (const auto login = row.as<sharing::BonjourPeerRow>().connection()) {
          s.K = true;
          if (SavedAmongMyServers(*login)) s.O = false;
        }
        break;
      case queue::RowKind::kDotMacNode: {
        const auto& n = row.as<browser::DotMacNodeRow>();
        ++s.I;
        if (!n.isDirectory()) ++s.J;
        if (!n.hasParent()) {
          s.Jp = true;
          // Jr (a root not opened from My Servers) is what allows "Add to My Servers" on WebDAV
          // items; Jp alone only hides the row items.
          if (!n.rootOpenedFromFavourite()) s.Jr = true;
        }
        break;
      }
      default:
        break;
    }
  }
  // Returns here when rows are selected, or when nothing is selected and no container is given;
  // the latter leaves an empty Summary.
  if (!selected.empty() || !container) return s;
  // No selection: the container the list shows.
  switch (container->kind()) {
    case queue::RowKind::kFTPNode:
      s.container = true;
      s.K = true;
      // A container counts as one root node, so the remote groups offer New Folder but no Show
      // Info or Rename, which require !Y.
      s.N = 1;
      s.Y = true;
      if (container->as<browser::FTPNodeRow>().rootOpenedFromFavourite()) s.O = false;
      break;
    case queue::RowKind::kDotMacNode: {
      const auto& n = container->as<browser::DotMacNodeRow>();
      s.container = true;
      s.I = 1;
      s.Jp = !n.hasParent();
      s.Jr = s.Jp && !n.rootOpenedFromFavourite();
      break;
    }
    case queue::RowKind::kPeerHost:
      s.container = true;
      s.K = true;
      if (SavedAmongMyServers(container->as<sharing::PeerHostRow>())) s.O = false;
      break;
    case queue::RowKind::kBonjourPeer:
      if (const auto login = container->as<sharing::BonjourPeerRow>().connection()) {
        s.container = true;
        s.K = true;
        if (SavedAmongMyServers(*login)) s.O = false;
      }
      break;
    default:
      break;
  }
  return s;
}

// Assembles the menu item by item. Finish must be the last call, because it trims and dims the
// items and gives back nullptr for an empty menu.
class Builder {
 public:
  Builder() : menu_(Menu::Create(kListContextMenuID)) {}
  void Item(const std::string& text, FourCharCode command) {
    menu_->AppendItem(MenuItem{.text = text, .command = command});
  }
  // Picks the singular key only for a count of exactly 1: for example 1 gives "Start Download" and
  // 3 gives "Start Downloads".
  void Item(int count, const char* one, const char* many, FourCharCode command) {
    Item(L(count == 1 ? one : many), command);
  }
  // The "%@..." form, with the plain text as its Option alternate.
  void Pair(const std::string& text, FourCharCode command) {
    Item(values::Format("%@...", {text}), command);
    menu_->AppendItem(
        MenuItem{.text = text, .command = command, .modifiers = toolbox::kModifierOption, .dynamic = true});
  }
  void Pair(int count, const char* one, const char* many, FourCharCode command) {
    Pair(L(count == 1 ? one : many), command);
  }
  void Separator() {
    // Items are numbered from 1, so Item(CountItems()) is the last item. Skipping when the menu is
    // empty or already ends in a separator keeps groups from stacking separators or starting the
    // menu with one.
    if (menu_->CountItems() == 0 || menu_->Item(menu_->CountItems())->separator) return;
    menu_->AppendSeparator();
  }
  // Each Pair is immediately rewritten by ReplaceAlternate, so the menu ends up with "Shift up"
  // and, with Option, "Shift up 5".
  void ShiftItems() {
    Pair(L("Shift up"), util::kCmdMoveUp);
    ReplaceAlternate(L("Shift up 5"), util::kCmdMoveUpFive);
    Pair(L("Shift down"), util::kCmdMoveDown);
    ReplaceAlternate(L("Shift down 5"), util::kCmdMoveDownFive);
  }
  // Trailing separators are removed here because Separator cannot know which item will come last.
  MenuRef Finish() {
    while (menu_->CountItems() > 0 && menu_->Item(menu_->CountItems())->separator)
      menu_->DeleteItem(menu_->CountItems());
    // Shown as the menu bar shows them: an item whose command is not built yet is dimmed
    // rather than chosen to no effect. The list's menu is not asked for the command states.
    for (int i = 1; i <= menu_->CountItems(); ++i) {
      MenuItem& item = *menu_->Item(i);
      if (!item.separator && item.command != 0 && IsCommandPending(item.command)) item.enabled = false;
    }
    // An empty menu gives nullptr, which ListContextMenuCallback treats as no menu.
    return menu_->CountItems() == 0 ? nullptr : menu_;
  }
  Menu& menu() { return *menu_; }

 private:
  // The shift pairs: plain by one, with Option by five; no dots on either.
  void ReplaceAlternate(const std::string& text, FourCharCode command) {
    const int last = menu_->CountItems();
    MenuItem* alt = menu_->Item(last);
    alt->text = text;
    alt->command = command;
    MenuItem* plain = menu_->Item(last - 1);
    plain->text = plain->text.substr(0, plain->text.size() - 3);
  }
  MenuRef menu_;
};

// Open With (the programs for the file; left out with none found) and reveal.
void AddOpenAndRevealItems(Builder& b, const Summary& s, bool one, const ListMenuContext& context) {
  // Open With needs exactly one selected row, a non-empty path, and no upload that is still
  // sending. Reveal, below, also appears for a local download that has no file yet.
  if ((s.file || s.L) && one && (s.U == 0 || s.uploadIdle) && !s.filePath.empty())
    AppendOpenWithItem(b.menu(), s.filePath, context.openWithMenu);
  if ((s.file || s.L) && one) {
    b.Item(L("Reveal in Finder"), util::kCmdReveal);
    b.Separator();
  }
}

void AddReceivedFileItems(Builder& b, const Summary& s) {
  if (s.G == 0) return;
  // Stop is offered only for files still being received; the other received files are offered for
  // removal.
  if (s.G3 > 0) b.Item(s.G3, "Stop Incoming Transfer", "Stop Incoming Transfers", util::kCmdStopSelected);
  b.Separator();
  if (s.Gother > 0) b.Pair(s.Gother, "Remove Received File", "Remove Received Files", util::kCmdRemove);
  b.Separator();
  b.Item(L("Connect to Host"), util::kCmdConnectToHost);
}

void AddUploadTransferItems(Builder& b, const Summary& s) {
  if (s.T == 0) return;
  // Start and Resume appear only when some upload is idle. Finished uploads read "Send Again"; any
  // partly sent one switches the item to "Resume", counted by R.
  if (s.uploadIdle) {
    if (s.R == 0) {
      if (s.T & upload::kUploadFinished)
        b.Item(L("Send Again"), util::kCmdStartSelected);
      else
        b.Item(s.U, "Start Upload", "Start Uploads", util::kCmdStartSelected);
    } else {
      b.Item(s.R, "Resume Upload", "Resume Uploads", util::kCmdStartSelected);
    }
  }
  if (s.T & upload::kUploadUploading) b.Item(s.U, "Stop Upload", "Stop Uploads", util::kCmdStopSelected);
  b.Separator();
  if (s.uploadIdle) b.Item(s.U, "Connect to Host", "Connect to Hosts", util::kCmdConnectToHost);
}

void AddDownloadTransferItems(Builder& b, const Summary& s) {
  // 0x5F0 is a mask of status bits, tested against the OR of all selected downloads; any one match
  // is enough.
  if (s.S & 0x5F0) {
    // For example, two downloads with one partly done give P = 1, so the item reads "Resume
    // Download". With P = 0, any completed download makes it "Download Again".
    if (s.P == 0) {
      if (s.S & queue::kStatusCompleted)
        b.Item(L("Download Again"), util::kCmdStartSelected);
      else
        b.Item(s.D, "Start Download", "Start Downloads", util::kCmdStartSelected);
    } else {
      b.Item(s.P, "Resume Download", "Resume Downloads", util::kCmdStartSelected);
    }
    b.Separator();
  }
  if (s.S & (queue::kStatusDownloading | queue::kStatusStarting)) {
    b.Item(s.D, "Stop Download", "Stop Downloads", util::kCmdStopSelected);
    b.Separator();
  }
}

// The submenu of upload destinations; left out while it has no items.
void AddSendToItems(Builder& b, const Summary& s, const ListMenuContext& context) {
  // Send To requires advanced mode, a source (a local download with a complete file, or an idle
  // upload) and at least one destination.
  if (!context.advancedMode || !((s.L && s.Cf > 0) || s.uploadIdle) || context.sendTo.empty()) return;
  b.Separator();
  AppendSendToItem(b.menu(), context.sendTo);
  b.Separator();
}

void AddUploadQueueItems(Builder& b, const Summary& s, const ListMenuContext& context) {
  if (!s.uploadIdle) return;
  b.Item(s.U, "Edit Upload...", "Edit Uploads...", util::kCmdEdit);
  if (s.Q > 0) b.Item(s.Q, "Hold Upload", "Hold Uploads", util::kCmdHoldSelected);
  if (s.U > s.Q) b.Item(s.U, "Queue Upload", "Queue Uploads", util::kCmdQueueSelected);
  b.Pair(s.U, "Remove Upload", "Remove Uploads", util::kCmdRemove);
  b.Separator();
  // Shifting needs at least two uploads waiting in the whole queue and at least one selected
  // upload among them.
  if (context.uploadsWaiting >= 2 && s.Q >= 1) {
    b.ShiftItems();
    b.Separator();
  }
}

// Connect and Disconnect both appear when the selection mixes connected and unconnected servers.
void AddSavedServerItems(Builder& b, const Summary& s) {
  if (s.Vminus) b.Item(L("Connect"), util::kCmdConnectFavourite);
  if (s.Vplus) b.Item(L("Disconnect"), util::kCmdDisconnectFavourite);
  b.Separator();
  b.Item(L("Edit..."), util::kCmdEditFavourite);
  b.Item(L("Duplicate"), util::kCmdDuplicate);
  b.Separator();
  b.Pair(L("Remove"), util::kCmdRemove);
}

void AddRemoteHostItems(Builder& b, const Summary& s) {
  if (!s.K) return;
  // Start Download is left out for a container, as a container counts as one node with N = 1.
  if (s.N > 0 && !s.container) {
    b.Item(L("Start Download"), util::kCmdStartSelected);
    b.Separator();
  }
  b.Item(L("Refresh"), util::kCmdRefresh);
  if (s.O) b.Item(L("Add to My Servers"), util::kCmdAddToMyServers);
  if (s.N > 0) {
    b.Separator();
    b.Item(L("kNewFolder"), util::kCmdCreateFolder);
  }
}

// WebDAV and online-disk rows of which some are files.
void AddOnlineDiskFileItems(Builder& b, const Summary& s) {
  // More than one item gets only the plural start item and Remove; Rename is offered only for a
  // single item.
  if (s.I > 1) {
    b.Item(L("Start Downloads"), util::kCmdStartSelected);
    b.Separator();
    b.Pair(L("Remove"), util::kCmdRemove);
  } else {
    b.Item(L("Start Download"), util::kCmdStartSelected);
    b.Separator();
    b.Item(L("Rename"), util::kCmdRenameRemoteItem);
    b.Pair(L("Remove"), util::kCmdRemove);
  }
}

// WebDAV and online-disk rows that are all folders (or the folder the list shows).
void AddOnlineDiskFolderItems(Builder& b, const Summary& s) {
  // Start Download and Refresh are left out for a root and for the shown container; New Folder is
  // always offered.
  if (!(s.Jp || s.container)) {
    b.Item(L("Start Download"), util::kCmdStartSelected);
    b.Separator();
    b.Item(L("Refresh"), util::kCmdRefresh);
    b.Separator();
  }
  b.Item(L("kNewFolder"), util::kCmdCreateFolder);
  b.Separator();
  if (!s.container) {
    b.Item(L("Rename"), util::kCmdRenameRemoteItem);
    b.Pair(L("Remove"), util::kCmdRemove);
  }
}

void AddOnlineDiskItems(Builder& b, const Summary& s) {
  if (s.I == 0) return;
  // Also requires that no row is already among My Servers (O).
  if (s.Jr && s.O) b.Item(L("Add to My Servers"), util::kCmdAddToMyServers);
  if (s.J > 0)
    AddOnlineDiskFileItems(b, s);
  else
    AddOnlineDiskFolderItems(b, s);
}

void AddRemoteFileItems(Builder& b, const Summary& s) {
  // Runs for remote nodes (N) or downloads from a remote host (B). Show Info and Rename are left
  // out when a root is involved (Y).
  if (s.N == 0 && !s.B) return;
  b.Separator();
  if (!s.Y) b.Item(L("Show Info..."), util::kCmdShowInfo);
  if (!s.B) {
    b.Item(L("Show Session Log"), util::kCmdShowSessionLog);
    if (!s.Y) {
      b.Separator();
      // A single remote node can be renamed; two or more cannot.
      if (s.N < 2) b.Item(L("Rename"), util::kCmdRenameRemoteItem);
    }
  }
  if (s.B && !s.Y) b.Item(L("Rename"), util::kCmdRenameRemoteItem);
  if (!s.container) b.Pair(L("Remove"), util::kCmdRemove);
}

void AddLocalDownloadItems(Builder& b, const Summary& s, const ListMenuContext& context) {
  // Editing is offered only when the selection includes a local download; Hold and Queue test
  // their own status masks against all selected downloads.
  if (s.L && (s.S & 0x5F0)) b.Item(s.D, "Edit Download...", "Edit Downloads...", util::kCmdEdit);
  if (s.S & 0x5D0) b.Item(s.D, "Hold Download", "Hold Downloads", util::kCmdHoldSelected);
  if (s.S & 0x5E0) b.Item(s.D, "Queue Download", "Queue Downloads", util::kCmdQueueSelected);
  // Queue reordering and Remove apply only when a local download is selected.
  if (!s.L) return;
  // Moving needs a queued download and at least two downloads in the queue order.
  if ((s.S & queue::kStatusQueued) && context.queueOrderCount >= 2) {
    b.Item(L("Move To Top of Queue"), util::kCmdMoveToTop);
    b.ShiftItems();
    b.Separator();
  }
  if ((s.S & 0x5F0) && !context.filtersViewShown)
    b.Pair(s.D, "Remove Download", "Remove Downloads", util::kCmdRemove);
}

void AddDetailsAndURLItems(Builder& b, const Summary& s) {
  b.Separator();
  if (s.T != 0 || s.L) b.Item(L("View Transfer Details..."), util::kCmdShowTransferDetails);
  // The singular URL item appears when exactly one download or one upload with the file-hosting
  // host type is selected. The kill-link item needs at least one of those uploads. For example, D
  // = 2 and H = 0 give "Copy URLs To Clipboard" alone.
  if (s.D == 1 || s.H == 1) {
    b.Item(L("Copy URL To Clipboard"), util::kCmdCopyAddresses);
    if (s.H >= 1) b.Item(L("kCopyKillURL"), util::kCmdCopyKillAddresses);
  } else if (s.D > 1 || s.H > 1) {
    b.Item(L("Copy URLs To Clipboard"), util::kCmdCopyAddresses);
    if (s.H >= 1) b.Item(L("kCopyKillURLs"), util::kCmdCopyKillAddresses);
  }
}

void AddSensitiveServerItems(Builder& b, const Summary& s) {
  if (s.D == 0) return;
  if (s.Z > 0) b.Item(L("Remove From Sensitive Servers"), util::kCmdRemoveSensitiveServers);
  // With some but not all downloads sensitive (for example D = 3, Z = 1), both items appear.
  if (s.Z < s.D) b.Item(L("Add to Sensitive Servers"), util::kCmdAddSensitiveServers);
}

void AddDirectTransferItems(Builder& b, const Summary& s) {
  // Surrounding separators merge with their neighbours through Separator, so an empty group leaves
  // at most one separator.
  b.Separator();
  if (s.X > 0) b.Item(L("Direct Transfer"), util::kCmdDirectTransfer);
  b.Separator();
}

}  // namespace

MenuRef BuildListContextMenu(const std::vector<queue::MainListItem>& selected,
                             const queue::MainListItem* container, const ListMenuContext& context) {
  const Summary s = Summarise(selected, container);
  Builder b;
  AddOpenAndRevealItems(b, s, selected.size() == 1, context);
  AddReceivedFileItems(b, s);
  // With nothing selected and no container, the groups above have added nothing, so this gives
  // nullptr.
  if (selected.empty() && !s.container) return b.Finish();
  AddUploadTransferItems(b, s);
  AddDownloadTransferItems(b, s);
  AddSendToItems(b, s, context);
  AddUploadQueueItems(b, s, context);
  if (s.V) {
    // Saved servers end the menu: nothing below applies to them.
    AddSavedServerItems(b, s);
    return b.Finish();
  }
  AddRemoteHostItems(b, s);
  AddOnlineDiskItems(b, s);
  AddRemoteFileItems(b, s);
  AddLocalDownloadItems(b, s, context);
  AddDetailsAndURLItems(b, s);
  AddSensitiveServerItems(b, s);
  AddDirectTransferItems(b, s);
  return b.Finish();
}

namespace {

// The destinations of the menu shown last: its "Send To" entries name them by index.
std::vector<upload::SendToMenuItem>& ShownSendTo() {
  // Overwritten each time a menu is built, so a choice resolves its index against the destinations
  // of the menu it came from.
  static std::vector<upload::SendToMenuItem> entries;
  return entries;
}

// The files of the selected rows that can be sent: finished local downloads and uploads.
std::vector<std::string> SelectedFilePaths() {
  std::vector<std::string> paths;
  MainList* main = GetMainList();
  if (!main) return paths;
  for (const queue::MainListItem& row : main->SelectedRows()) {
    if (row.kind() == queue::RowKind::kDownload) {
      auto& e = row.as<queue::DownloadQueueWrapper>().element();
      // Only local downloads (hostID 0) with a complete file URL that converts to a path
      // contribute; other rows are skipped.
      if (e.hostID != 0) continue;
      if (const auto& url = queue::DownloadQueueElementGetCompleteURL(e))
        if (auto path = values::PathFromFileUrl(*url)) paths.push_back(*path);
    } else if (row.kind() == queue::RowKind::kUpload) {
      if (auto path = row.as<upload::UploadRow>().localPath()) paths.push_back(*path);
    }
  }
  return paths;
}

// The specific views are tested before the remote-host tests, and anything unmatched gets kOther.
ChooserKind ChooserForCurrentView() {
  const queue::ViewID view = queue::GetCurrentViewID();
  if (view == queue::kMyUploadsViewID) return ChooserKind::kUploads;
  if (view == queue::kReceivedFilesViewID) return ChooserKind::kReceivedFiles;
  if (view == queue::kMyServersViewID) return ChooserKind::kServers;
  if (queue::IsCurrentViewFTPHost()) return ChooserKind::kFTPHost;
  if (queue::IsCurrentViewWebDAVHost()) return ChooserKind::kWebDAVHost;
  if (queue::IsDisplayingRemoteHost()) return ChooserKind::kOtherHost;
  return ChooserKind::kOther;
}

}  // namespace

MenuRef ListContextMenuCallback(toolbox::ListView& list, bool header) {
  std::vector<queue::MainListItem> selected;
  const queue::MainListItem* container = nullptr;
  MainList* main = GetMainList();
  // Only the main list supplies rows. Any other list gets an empty selection and no container, so
  // only its header can produce a menu, holding just the column chooser.
  if (main && &main->list() == &list) {
    if (!header) selected = main->SelectedRows();
    // On a header click, or with no selection, the target row becomes the container; nullptr means
    // the root.
    if (selected.empty()) container = main->Row(list.Target());
  }
  ListMenuContext context;
  context.advancedMode = !IsSimpleMode();
  context.filtersViewShown = queue::IsViewDisplayed(queue::kFiltersViewID);
  context.queueOrderCount = queue::gQueueOrder.size();
  for (const auto& u : upload::UploadRowsServiceSlot::Get().CopyAllUploadItems())
    if (u->state() == upload::kUploadWaiting && u->waitingIndex() != UINT32_MAX) ++context.uploadsWaiting;
  context.sendTo = upload::CreateSendToMenu(SendToMenuHosts());
  context.openWithMenu = CreateOpenWithMenu;
  // Stored before the menu is built and shown, so the destinations and the indices in the menu
  // match.
  ShownSendTo() = context.sendTo;
  MenuRef menu = BuildListContextMenu(selected, container, context);
  if (!header) return menu;
  if (!menu) menu = Menu::Create(kListContextMenuID);
  if (menu->CountItems() > 0) menu->AppendSeparator();
  BuildColumnChooserMenu(list, *menu, ChooserForCurrentView());
  // The chooser may add nothing, in which case the created menu stays empty and no menu is shown.
  return menu->CountItems() == 0 ? nullptr : menu;
}

void ListContextMenuChosen(toolbox::ListView& list, const toolbox::MenuSelection& chosen) {
  if (!chosen.chosen() || !chosen.menu) return;
  // Chooser items are recognised by their property before anything else, so their commands are
  // never posted.
  if (chosen.menu->ItemProperty(chosen.item, util::kAppSignature, kColumnItemProperty)) {
    ColumnChooserItemChosen(list, ChooserForCurrentView(), *chosen.menu, chosen.item);
    return;
  }
  // The "Open With" item itself has no 'File' property, so it falls through here and its command
  // is posted.
  if (OpenWithOrSendToChosen(chosen, ShownSendTo(), SelectedFilePaths)) return;
  if (chosen.command != 0) PostListCommand(chosen.command);
}

void AppendOpenWithItem(Menu& menu, const std::string& path, const OpenWithMenuFactory& programsFor) {
  // With no factory, or a factory that gives no programs, no item is added, so the menu never
  // shows an empty "Open With".
  if (!programsFor) return;
  MenuRef programs = programsFor(path);
  if (!programs || programs->CountItems() == 0) return;
  const int index =
      menu.AppendItem(MenuItem{.text = L("Open With"), .command = util::kCmdOpenWith, .submenu = programs});
  menu.SetItemProperty(index, util::kAppSignature, kURLProperty, values::Value(path));
}

void AppendSendToItem(Menu& menu, const std::vector<upload::SendToMenuItem>& destinations) {
  if (destinations.empty()) return;
  // Each destination keeps its index into `destinations` as an item property; separators take an
  // index but no item, so indices match the list rather than the item numbers.
  auto submenu = Menu::Create(0, L("Send To"));
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    const upload::SendToMenuItem& entry = destinations[i];
    if (entry.kind == upload::SendToKind::kSeparator) {
      submenu->AppendSeparator();
      continue;
    }
    const int index = submenu->AppendItem(MenuItem{.text = entry.title, .command = util::kCmdSendTo});
    submenu->SetItemProperty(index, util::kAppSignature, kSendToEntryProperty,
                             values::Value(static_cast<std::int64_t>(i)));
  }
  menu.AppendItem(MenuItem{.text = L("Send To"), .command = util::kCmdSendTo, .submenu = submenu});
}

bool OpenWithOrSendToChosen(const toolbox::MenuSelection& chosen,
                            const std::vector<upload::SendToMenuItem>& destinations,
                            const std::function<std::vector<std::string>()>& files) {
  if (!chosen.chosen() || !chosen.menu) return false;
  if (const values::Value* entry =
          chosen.menu->ItemProperty(chosen.item, util::kAppSignature, kSendToEntryProperty)) {
    // A property that is not a number gives -1, and so does an out-of-range index. Nothing is
    // sent, but the choice still counts as handled.
    const std::int64_t index = entry->AsNumber() ? entry->AsNumber()->AsInt64() : -1;
    if (index >= 0 && static_cast<std::size_t>(index) < destinations.size())
      upload::SendItemsToMenuHost(files(), destinations[static_cast<std::size_t>(index)]);
    return true;
  }
  if (const values::Value* file =
          chosen.menu->ItemProperty(chosen.item, util::kAppSignature, kFileProperty)) {
    const values::Value* app = chosen.menu->ItemProperty(chosen.item, util::kAppSignature, kURLProperty);
    // A program item whose properties are not both strings is still reported as handled, without
    // opening anything.
    if (app && app->AsString() && file->AsString()) OpenFileWith(*app->AsString(), *file->AsString());
    return true;
  }
  return false;
}

void OpenSelectedFilesWithDefaultPrograms() {
  for (const std::string& path : SelectedFilePaths()) desktop::WorkspaceSlot::Get().OpenFile(path);
}

bool OpenFileWith(const std::string& applicationID, const std::string& path) {
  // The program is found again by its entry's name: the menu may have stayed open while
  // the desktop's programs changed.
  for (const auto& app : toolbox::CopyApplicationsForFile(path).applications)
    if (app.id == applicationID) return toolbox::OpenFileWithApplication(app, path);
  // Also reached when no current program has that entry.
  return false;
}

// A nameless program takes its display name from its entry. When the first program is the default,
// a separator sets it apart from the rest.
MenuRef CreateOpenWithMenu(const std::string& path) {
  MenuRef menu = Menu::Create(0, L("Open With"));
  const auto found = toolbox::CopyApplicationsForFile(path);
  for (std::size_t i = 0; i < found.applications.size(); ++i) {
    const auto& app = found.applications[i];
    const std::string name = app.name.empty() ? CopyURLDisplayName(app.id) : app.name;
    const int index = menu->AppendItem(MenuItem{.text = name});
    menu->SetItemProperty(index, util::kAppSignature, kURLProperty, values::Value(app.id));
    menu->SetItemProperty(index, util::kAppSignature, kFileProperty, values::Value(path));
    if (i == 0 && found.has_default) menu->AppendSeparator();
  }
  return menu;
}

std::string CopyURLDisplayName(const std::string& text) {
  auto url = values::Url::Create(text);
  if (!url) return {};
  // A last component of "/" or "" falls back to the path: for "/a/b/", rfind finds the final slash
  // and gives "", and for "/a/b" it gives "b".
  if (auto last = url->LastPathComponent(); last && !last->empty() && *last != "/") return *last;
  const std::string path = url->Path();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

}  // namespace ui
