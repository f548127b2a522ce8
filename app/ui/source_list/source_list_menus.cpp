// The source list's row menus, and the handler on its control that passes the commands to
// the source list's lines of the command table (source_list_commands.cpp).
#include "app/browser/hosts/host_list.h"
#include "app/engine/urls/sensitive_servers.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_files.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/connect_dialog/edit_favourite_sheet.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/services/row_command_windows.h"
#include "app/ui/source_list/source_list.h"
#include "app/util/commands/command_codes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {

namespace {

using queue::ViewID;
using values::FourCharCode;

// Builds a menu: separators only where needed (never first, never doubled).
class MenuBuilder {
 public:
  explicit MenuBuilder(toolbox::MenuRef menu) : menu_(std::move(menu)) {}
  // The key is localized here, so callers pass keys rather than shown text, and items are enabled
  // unless the caller says otherwise.
  void Item(const char* key, FourCharCode command, bool enabled = true) {
    toolbox::MenuItem item{.text = values::Localized(key), .command = command, .enabled = enabled};
    menu_->AppendItem(item);
  }
  // The Option pair: the plain text while Option is held (it does not confirm), the
  // text with "..." otherwise.
  void OptionPair(const char* key, FourCharCode command) {
    std::string text = values::Localized(key);
    // Trims a trailing "..." so keys with and without it give the same pair: "Remove All..."
    // becomes "Remove All", and the plain item is rebuilt as "Remove All...", so the dots never
    // double.
    if (text.ends_with("...")) text.resize(text.size() - 3);
    toolbox::MenuItem plain{.text = values::Format("%@...", {text}), .command = command};
    menu_->AppendItem(plain);
    toolbox::MenuItem option{.text = text, .command = command, .dynamic = true};
    menu_->AppendItem(option);
  }
  void Separator() {
    // The item at index n, the count, is taken as the last one; an empty menu or one that already
    // ends in a separator gets none.
    const int n = menu_->CountItems();
    if (n == 0 || menu_->Item(n)->separator) return;
    menu_->AppendSeparator();
  }
  toolbox::MenuRef Done() {
    const int n = menu_->CountItems();
    // A trailing separator is dropped, so a branch may end with Separator(): a user folder in
    // simple mode with no items ends "Rename, Remove" with nothing after them.
    if (n > 0 && menu_->Item(n)->separator) menu_->DeleteItem(n);
    return menu_;
  }

 private:
  // The menu being filled, which Done hands back to the caller.
  toolbox::MenuRef menu_;
};

// Whether the smart folder's saved-search file is still there; an alias that no longer
// resolves is dropped on the way.
bool SavedSearchResolves(ViewID id) {
  // Only folders flagged smart can have a saved search; any other folder, or one with no alias
  // stored, counts as not resolving.
  const queue::FolderRef folder = queue::LookUpFolder(id);
  if (!folder || !(folder->flags() & queue::kFolderFlagSmart)) return false;
  std::optional<values::Bytes> alias = folder->savedSearchAlias();
  if (!alias) return false;
  if (queue::ResolveAliasField(alias)) return true;
  // Clearing the alias here means a later call also returns false without resolving again, so the
  // two calls in one menu build agree once the file is gone.
  folder->setSavedSearchAlias(std::nullopt);
  return false;
}

bool ViewHasItems(ViewID id) {
  // Copies the view's items only to test whether there are any.
  return !queue::CopyViewItems(id).empty();
}

// Items for a server row. Rows of other host kinds always get the session items (Refresh,
// Disconnect, then Edit or Add to My Servers), but a Bonjour peer gets them only while the sharing
// service knows the peer and the peer has a connection.
void HostItems(MenuBuilder& m, std::uint32_t identifier) {
  const auto host = browser::RemoteRowsServiceSlot::Get().GetHostForViewID(identifier);
  if (!host) return;
  bool session = true;
  if (host->hostType == browser::kHostBonjourPeer) {
    auto peer = sharing::SharingRowsServiceSlot::Get().PeerForBonjourName(host->bonjourName);
    session = peer && peer->connection();
  }
  if (session) {
    m.Item("Refresh", util::kCmdRefresh);
    m.Item("Disconnect", util::kCmdDisconnect);
    m.Separator();
    // The application's Edit, with the source list focused on this row, opens the
    // favourite's edit window.
    if (FavouriteOfHostRow(identifier))
      m.Item("Edit...", util::kCmdEdit);
    else
      m.Item("Add to My Servers", util::kCmdAddToMyServers);
  }
  if (host->hostType == browser::kHostFTP || host->hostType == browser::kHostFTPS) {
    auto node = browser::RemoteRowsServiceSlot::Get().FTPNodeForHostID(host->ftpID);
    // With no FTP node for the host, the row counts as not sensitive and offers Add to Sensitive
    // Servers.
    const bool sensitive = node && engine::IsSensitiveServerHost(node->host());
    if (sensitive)
      m.Item("Remove From Sensitive Servers", util::kCmdRemoveSensitiveServers);
    else
      m.Item("Add to Sensitive Servers", util::kCmdAddSensitiveServers);
    m.Item("Show Session Log", util::kCmdShowSessionLog);
  }
  m.Separator();
  // The host shown for this row decides which view-mode item appears: a host in split panes offers
  // the list view, and any other host, or none, offers the split pane.
  const browser::HostRef shownHost = browser::HostForViewID(identifier);
  if (shownHost && shownHost->usingSplitPanes())
    m.Item("kViewAsList", util::kCmdViewAsList);
  else
    m.Item("kViewInSplitPane", util::kCmdViewInSplitPane);
  // The text offers the opposite of the current setting: while hidden files are hidden it offers
  // to show them.
  m.Item(util::CurrentSettings()->hideHiddenFiles ? "kShowInvisibles" : "kHideInvisibles",
         util::kCmdToggleHiddenFiles);
}

}  // namespace

// Fixed views are matched by their ID first; other rows are then tried as date folder, server,
// smart folder and user folder, in that order, and anything left gets only View Options.
// simpleMode removes just the sharing items of user folders.
toolbox::MenuRef SourceListContextMenu(std::uint32_t id, bool simpleMode) {
  MenuBuilder m(toolbox::Menu::Create(0));
  const FourCharCode viewOptions = util::kCmdInterfacePreferences;
  switch (id) {
    case queue::kMyDownloadsViewID:
      m.Item("Add Download...", util::kCmdNew);
      m.Item("Add Files from URL...", util::kCmdAddFilesFromPage);
      m.Separator();
      // The removal items appear only when the view shows downloads, so an empty My Downloads goes
      // straight from Add Files from URL to Refresh list.
      if (ViewHasItems(id)) {
        m.OptionPair("Remove All...", util::kCmdRemoveAllShown);
        m.Item("kRemoveOrphaned", util::kCmdCleanUpQueue);
        m.Item("Remove Cancelled Downloads...", util::kCmdClearStopped);
        m.Item("Remove Finished Downloads...", util::kCmdClearFinished);
      }
      m.Separator();
      m.Item("Refresh list", util::kCmdRefresh);
      m.Separator();
      m.Item("View Options...", viewOptions);
      return m.Done();
    case queue::kHistoryViewID:
      if (ViewHasItems(id)) {
        m.Item("Clear History", util::kCmdClearHistory);
        m.Separator();
        m.Item("Refresh list", util::kCmdRefresh);
      }
      m.Separator();
      m.Item("Hide History", util::kCmdHideHistory);
      m.Separator();
      m.Item("View Options...", viewOptions);
      return m.Done();
    case queue::kFiltersViewID:
      m.Item("Setup Filters...", util::kCmdFilterPreferences);
      m.Separator();
      if (ViewHasItems(id)) m.Item("Clear all filters", util::kCmdClearAllFilters);
      m.Separator();
      m.Item("Refresh list", util::kCmdRefresh);
      m.Separator();
      m.Item("Hide My Filters", util::kCmdHideMyFilters);
      m.Separator();
      m.Item("View Options...", viewOptions);
      return m.Done();
    case queue::kMyServersViewID:
      m.Item("kConnectToServer", util::kCmdConnectToServer);
      m.Separator();
      m.Item("Hide My Servers", util::kCmdHideMyServers);
      m.Separator();
      m.Item("View Options...", viewOptions);
      return m.Done();
    case queue::kMyUploadsViewID:
      m.Item("Send File(s)...", util::kCmdSendFile);
      m.Separator();
      if (ViewHasItems(id)) {
        m.Item("Remove All...", util::kCmdRemoveAllShown);
        m.Item("kContextualRemoveInactiveUploads", util::kCmdClearFinished);
        m.Item("kContextualRemoveCancelledUploads", util::kCmdClearStopped);
        m.Separator();
        m.Item("Refresh list", util::kCmdRefresh);
      }
      m.Separator();
      m.Item("Hide My Uploads", util::kCmdHideMyUploads);
      m.Separator();
      m.Item("View Options...", viewOptions);
      return m.Done();
    case queue::kReceivedFilesViewID:
      if (ViewHasItems(id)) {
        m.Item("Remove All...", util::kCmdRemoveAllFromFolder);
        m.Separator();
      }
      m.Item("Refresh list", util::kCmdRefresh);
      m.Separator();
      m.Item("Hide Received Files", util::kCmdHideReceivedFiles);
      m.Separator();
      m.Item("View Options...", viewOptions);
      return m.Done();
    default:
      break;
  }
  // A date folder gets an empty menu: Done on a menu with no items returns it as it is.
  if (queue::IsDateFolderID(id)) return m.Done();
  if (IsHostRowIdentifier(id)) {
    HostItems(m, id);
    return m.Done();
  }
  if (queue::IsSmartFolderID(id)) {
    m.Item("Rename", util::kCmdRenameFolder);
    m.OptionPair("Remove", util::kCmdRemoveFolder);
    m.Item("Edit Smart Folder", util::kCmdEditSmartFolder);
    // Smart and user folders test their own item count here, not ViewHasItems.
    if (queue::GetFolderItemCount(id) > 0) {
      m.Item("Refresh list", util::kCmdRefresh);
      m.Separator();
    }
    // The saved search is resolved twice, once for the text and once for the command; if the first
    // call drops the alias, the second also returns false, so the text and command still match.
    m.Item(SavedSearchResolves(id) ? "Reveal in Finder" : "Create Finder Smart Folder...",
           SavedSearchResolves(id) ? util::kCmdReveal : util::kCmdCreateFolder);
    return m.Done();
  }
  if (queue::IsUserFolderID(id)) {
    m.Item("Rename", util::kCmdRenameFolder);
    m.OptionPair("Remove", util::kCmdRemoveFolder);
    m.Separator();
    if (queue::GetFolderItemCount(id) > 0) {
      m.OptionPair("Remove All...", util::kCmdRemoveAllFromFolder);
      m.Item("Refresh list", util::kCmdRefresh);
      m.Separator();
    }
    // Share or Unshare appears only while the shareFolders setting is on, but Sharing Settings
    // appears whenever simple mode is off; its table line enables it only once the preferences
    // hook is installed.
    if (!simpleMode) {
      if (util::CurrentSettings()->shareFolders) {
        const queue::FolderRef folder = queue::LookUpFolder(id);
        if (folder && (folder->flags() & queue::kFolderFlagShared))
          m.Item("Unshare", util::kCmdUnshareFolder);
        else
          m.Item("Share...", util::kCmdShareFolder);
      }
      m.Item("Sharing Settings...", util::kCmdSharingSettings);
      m.Separator();
    }
    return m.Done();
  }
  m.Separator();
  m.Item("View Options...", viewOptions);
  return m.Done();
}

void SourceList::InstallCommandHandler(toolbox::Control& control) {
  // One handler takes both processing and status updates. It captures this, so it calls back into
  // this list for as long as the handler stays installed.
  handler_ = control.target()->InstallHandler(
      {{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
       {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus}},
      [this](runtime::HandlerCall&, runtime::Event& event) { return SourceListContextCommand(event); });
}

runtime::Status SourceList::SourceListContextCommand(runtime::Event& event) {
  const toolbox::Command command = toolbox::GetCommand(event);
  // For status updates the list judges only Paste, enabled when the clipboard has text; every
  // other command's status is left to the window and the application.
  if (event.kind() == toolbox::kEventCommandUpdateStatus) {
    // Other status requests are declined so they go on to the window and the application.
    if (command.id != toolbox::kCommandPaste) return runtime::kEventNotHandledErr;
    toolbox::SetCommandEnabled(event, toolbox::GetClipboardText().has_value());
    return runtime::kNoErr;
  }
  // The list takes only its lines of the command table; a pending one goes on, to be
  // refused by the window and the application too.
  return RunSourceListCommand(*this, command.id);
}

}  // namespace ui
