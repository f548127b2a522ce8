/*
 * Decides which queue commands and main-toolbar items are enabled. The selected main-list rows are
 * folded into a SelectionSummary and the window and queue state into a CommandContext.
 * ComputeCommandEnabling turns these two into command rules and toolbar states, and one static
 * table holds the result. UpdateQueueCommandState recomputes that table, pushes the toolbar states
 * out and refreshes the buttons. For any command the command table does not decide, the
 * application's update-status handler recomputes the table before answering, so menu items follow
 * the selection as it is when the menu opens.
 */
#include "app/ui/main_window/command_state.h"

#include "app/ui/commands/command_table.h"
#include "app/ui/connect_dialog/edit_favourite_sheet.h"

#include <mutex>

#include "app/browser/services/remote_rows.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/bandwidth_menu.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/source_list/custom_list.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/commands/command_codes.h"
#include "app/util/helpers/host_ids.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/menus/menu_commands.h"

namespace ui {

using values::FourCharCode;

namespace {

// Statuses: every one but downloading, starting and verifying.
constexpr std::uint32_t kEditableStatuses = 0x5F0;
// Like the mask above, these masks are tested against the OR of the selected downloads' statuses.
// One matching row anywhere in the selection is enough to enable the command.
constexpr std::uint32_t kHoldableStatuses = 0x5D0;
constexpr std::uint32_t kRunningStatuses = 4 | 8;
constexpr std::uint32_t kQueueableStatuses = 0x5E0;
constexpr std::uint32_t kQueueableUploadStates = 91;  // failed, refused, cancelled, waiting, finished
constexpr std::uint32_t kUploadWaiting = 16;
constexpr std::uint32_t kUploadUploading = 32;
constexpr std::uint32_t kQueuedStatus = 16;
constexpr std::int32_t kHostFileHosting = 8;

CommandEnabling& Current() {
  // The program has one table, replaced as a whole by each recomputation and read by the handlers
  // between passes.
  static CommandEnabling enabling;
  return enabling;
}

// The how-many-th item with `command` the item `item` of menu `menuID` is (1-based); 1 for
// a menu that is not in the menu bar.
int OccurrenceInMenu(std::int16_t menuID, int item, FourCharCode command) {
  // Non-menu callers and menus outside the menu bar count as the first occurrence. Lookup still
  // skips first-items rules when the menu is 0.
  if (menuID == 0) return 1;
  toolbox::MenuRef menu = toolbox::GetMenuBar().Find(menuID);
  if (!menu) return 1;
  int occurrence = 0;
  // Items are counted up to and including the one asked about. With the command on items 2, 5 and
  // 9, item 5 is occurrence 2.
  for (int i = 1; i <= item && i <= menu->CountItems(); ++i)
    if (menu->Item(i)->command == command) ++occurrence;
  return occurrence == 0 ? 1 : occurrence;
}

}  // namespace

SelectionSummary SummarizeSelection(const std::vector<queue::MainListItem>& rows) {
  SelectionSummary s;
  for (const queue::MainListItem& row : rows) {
    // Rows without a record add nothing. An empty selection, or one without records, leaves every
    // count at zero and every flag false.
    if (!row.hasRecord()) continue;
    switch (row.kind()) {
      case queue::RowKind::kDownload: {
        const auto& e = row.as<queue::DownloadQueueWrapper>().element();
        ++s.downloads;
        s.downloadStatuses |= static_cast<std::uint32_t>(e.status);
        if (e.hostID == 0) s.localDownload = true;
        if (e.fileAlias || e.completeFile) s.hasFile = true;
        if (util::IsRemoteHost(e.hostID)) s.remoteFTPItem = true;
        break;
      }
      case queue::RowKind::kFTPNode:
        s.ftpNode = true;
        if (row.as<browser::FTPNodeRow>().hasParent()) s.remoteFTPItem = true;
        break;
      case queue::RowKind::kDotMacNode:
        s.webDAVNode = true;
        if (row.as<browser::DotMacNodeRow>().hasParent()) s.webDAVChild = true;
        break;
      case queue::RowKind::kFavourite:
        s.favourite = true;
        break;
      case queue::RowKind::kUpload: {
        const std::int32_t state = row.as<upload::UploadRow>().state();
        ++s.uploads;
        s.uploadStates |= static_cast<std::uint32_t>(state);
        // The state is compared whole here, unlike uploadStates, which ORs the states of several
        // uploads together.
        if (state == static_cast<std::int32_t>(kUploadUploading)) s.uploadUploading = true;
        if (row.as<upload::UploadRow>().hostType() == kHostFileHosting) ++s.fileHostingUploads;
        s.hasFile = true;
        break;
      }
      case queue::RowKind::kReceivedFile: {
        const std::int32_t status = row.as<sharing::ReceivedFileRow>().status();
        // Only finished or incomplete received files count as files to reveal or remove. One still
        // arriving enables only Stop.
        if (status == 1 || status == 2) {
          s.receivedFile = true;
          s.hasFile = true;
        } else if (status == sharing::kReceivedFileReceiving) {
          s.receivedFileArriving = true;
        }
        break;
      }
      default:
        break;
    }
  }
  return s;
}

CommandContext CurrentCommandContext() {
  CommandContext c;
  c.queueRunning = queue::gQueueRunning;
  c.uploadQueueRunning = queue::gUploadQueueRunning;
  c.remoteHostDisplayed = queue::IsDisplayingRemoteHost();
  // Set to true here, so Edit is offered for selected uploads as long as none of them is
  // uploading.
  c.uploadEditorBuilt = true;
  c.advancedMode = !IsSimpleMode();
  c.listViewShown = IsListViewID(GetMainWindowCurrentView());
  c.filtersViewDisplayed = queue::IsViewDisplayed(queue::kFiltersViewID);
  if (MainList* list = GetMainList()) c.listHasRows = list->list().ItemCount() > 0;
  c.downloadsOrUploadsDisplayed =
      queue::IsViewDisplayed(queue::kMyUploadsViewID) || queue::IsViewDisplayed(queue::kMyDownloadsViewID);
  {
    // The queue order is read under the queue lock because other code changes it under that lock.
    std::lock_guard lock(queue::gQueueItemsLock);
    c.queueOrderAboveOne = queue::gQueueOrder.size() > 1;
  }
  c.uploadsWaitingAboveOne = upload::UploadQueueServiceSlot::Get().WaitingCount() > 1;
  // Other views keep both defaults of true. This enables nothing there, because the clearing rules
  // also need a downloads or uploads view.
  if (queue::IsViewDisplayed(queue::kMyDownloadsViewID)) {
    c.finishedToClear = queue::HasFinishedDownloadsToClear();
    c.stoppedToClear = queue::HasCancelledDownloadsToClear();
  } else if (queue::IsViewDisplayed(queue::kMyUploadsViewID)) {
    c.finishedToClear = upload::HasUploadsToClear(upload::kUploadFinished);
    c.stoppedToClear = upload::HasUploadsToClear(upload::kUploadCancelled);
  }
  // The source list, focused on a remote host row: Edit edits the favourite it was opened from.
  CustomList* sources = GetMainFolderList();
  if (sources && sources->control() && sources->control()->HasFocus()) {
    const RowRef row = sources->GetSelectedRow();
    // A host view identifier alone is not enough; a favourite must also be found for that host
    // row.
    if (row && queue::IsRemoteHostViewID(row->identifier) && FavouriteOfHostRow(row->identifier))
      c.sourceListOnFavouriteHost = true;
  }
  return c;
}

// The first matching rule wins, in table order. A rule tied to another menu, or out of its first
// items, lets the search go on.
std::optional<bool> CommandEnabling::Lookup(FourCharCode command, std::int16_t menu, int occurrence) const {
  for (const CommandRule& r : commands) {
    if (r.command != command) continue;
    if (r.menu != 0 && r.menu != menu) continue;
    // For example, the Remove rule with the Queue menu and 3 covers only the first three Remove
    // items of that menu. A fourth one, or a Remove from a button (menu 0), matches no rule and
    // the handler leaves it unhandled.
    if (r.firstItems != 0 && (menu == 0 || occurrence > r.firstItems)) continue;
    return r.enabled;
  }
  return std::nullopt;
}

std::optional<bool> CommandEnabling::ToolbarItem(const std::string& suffix) const {
  for (const auto& [id, enabled] : toolbarItems)
    if (id == suffix) return enabled;
  return std::nullopt;
}

CommandEnabling ComputeCommandEnabling(const SelectionSummary& s, const CommandContext& c) {
  // The single letters follow the summary's notes in the header. E is true when any selected
  // download has an editable status.
  const std::uint32_t S = s.downloadStatuses, T = s.uploadStates;
  const bool D = s.downloads > 0, U = s.uploads > 0;
  const bool E = (S & kEditableStatuses) != 0;
  // With a remote host displayed, reveal, details, Clear List, Clean Up and the add and upload
  // toolbar items are off. Remove survives there only for remote FTP items or WebDAV children.
  const bool local = !c.remoteHostDisplayed;
  const bool reveal = local && (D || U || s.receivedFile) && s.hasFile;
  const bool details = local && (D || U || s.receivedFile);
  const bool edit = (s.localDownload && E) || (U && !s.uploadUploading && c.uploadEditorBuilt) ||
                    s.favourite || c.sourceListOnFavouriteHost;
  const bool hold = (S & kHoldableStatuses) || (T & kUploadWaiting);
  const bool stop = (S & kRunningStatuses) || (T & kUploadUploading) || s.receivedFileArriving;
  // For example, a waiting upload (16) gives a non-zero T without the uploading bit, so it can be
  // removed, except while the filters view is displayed.
  const bool remove = (local || s.remoteFTPItem || s.webDAVChild) && !c.filtersViewDisplayed &&
                      ((D && E) || (T != 0 && !(T & kUploadUploading)) || s.favourite || s.receivedFile ||
                       s.webDAVChild || s.remoteFTPItem);
  const bool start = E || (U && !(T & kUploadUploading)) || s.ftpNode || s.webDAVChild;
  const bool queue = (S & kQueueableStatuses) || (T & kQueueableUploadStates) || s.webDAVNode || s.ftpNode;
  // Moving needs something to move past: either a queued download with more than one entry in the
  // queue order, or a waiting upload with more than one upload waiting.
  const bool move =
      ((S & kQueuedStatus) && c.queueOrderAboveOne) || ((T & kUploadWaiting) && c.uploadsWaitingAboveOne);
  const bool clear = c.listHasRows && c.downloadsOrUploadsDisplayed;
  const bool clearFinished = clear && c.finishedToClear;
  const bool clearStopped = clear && c.stoppedToClear;

  CommandEnabling out;
  // The start and stop rules of each queue are opposites, so only one of each pair is enabled at a
  // time.
  out.commands = {
      {util::kCmdStartUploadQueue, kQueueMenuID, 0, !c.uploadQueueRunning},
      {util::kCmdStopUploadQueue, kQueueMenuID, 0, c.uploadQueueRunning},
      {util::kCmdStartQueue, kQueueMenuID, 0, !c.queueRunning},
      {util::kCmdStopQueue, kQueueMenuID, 0, c.queueRunning},
      {toolbox::kCommandCopy, 0, 0, D},
      {util::kCmdCopyAddresses, 0, 0, D || s.fileHostingUploads > 0},
      // Downloads have their inspector, FTP folders and remote files the FTP inspector.
      {util::kCmdShowInspector, kViewMenuID, 0, D || s.ftpNode},
      {util::kCmdToggleFilterBar, kViewMenuID, 0, c.listViewShown},
      {util::kCmdClearList, kQueueMenuID, 0, local},
      {util::kCmdCleanUpQueue, kQueueMenuID, 0, local},
      {util::kCmdReveal, 0, 0, reveal},
      {util::kCmdShowTransferDetails, 0, 0, details},
      {util::kCmdEdit, 0, 0, edit},
      {util::kCmdHoldSelected, 0, 0, hold},
      {util::kCmdStopSelected, 0, 0, stop},
      {util::kCmdDuplicate, kServersMenuID, 0, s.favourite},
      {util::kCmdRemove, kQueueMenuID, 3, remove},
      {util::kCmdStartSelected, 0, 0, start},
      {util::kCmdQueueSelected, 0, 0, queue},
      {util::kCmdMoveUp, 0, 0, move},
      {util::kCmdMoveUpFive, 0, 0, move},
      {util::kCmdMoveDown, 0, 0, move},
      {util::kCmdMoveDownFive, 0, 0, move},
      {util::kCmdClearFinished, 0, 2, clearFinished},
      {util::kCmdClearStopped, 0, 2, clearStopped},
  };
  // Each suffix is joined to kMainToolbarItemPrefix when it is applied.
  out.toolbarItems = {
      {"RevealInFinder", reveal},
      {"TransferLog", details},
      {"AddItem", local},
      {"Upload", local && c.advancedMode},
      {"UploadRS", local && c.advancedMode},
      {"EditItem", edit},
      {"StopItem", stop},
      {"RemoveItem", remove},
      {"Download", start},
      {"ClearInactive", clearFinished},
  };
  return out;
}

namespace {

// The table from the selection as it is now; false when there is no list to read.
bool RecomputeCommandEnabling() {
  MainList* list = GetMainList();
  if (!list) return false;
  // The summary and the context are both read fresh, and the whole table is replaced.
  Current() = ComputeCommandEnabling(SummarizeSelection(list->SelectedRows()), CurrentCommandContext());
  return true;
}

}  // namespace

runtime::Status UpdateQueueCommandState() {
  // The buttons' update pass below asks the handlers, which must not start another round.
  static bool updating = false;
  // A nested call returns success without recomputing or touching any item.
  if (updating) return runtime::kNoErr;
  if (!RecomputeCommandEnabling()) return runtime::kEventNotHandledErr;
  updating = true;
  for (const auto& [suffix, enabled] : Current().toolbarItems)
    SetToolbarItemEnabled(std::string(kMainToolbarItemPrefix) + suffix, enabled);
  // An item whose command waits for its window stays disabled, whatever the selection.
  for (const MainToolbarItemEntry& item : MainToolbarItemTable())
    if (item.command != 0 && IsCommandPending(item.command))
      SetToolbarItemEnabled(std::string(kMainToolbarItemPrefix) + item.suffix, false);
  // The interface mode chooses the bandwidth menu.
  AttachBandwidthMenu();
  // The buttons are refreshed last, after the toolbar items have their final states.
  if (toolbox::Window* w = GetMainWindow()) w->UpdateButtonStates();
  updating = false;
  return runtime::kNoErr;
}

bool CanCopyDownloadURLs() {
  MainList* list = GetMainList();
  // This reads the live selection and leaves the stored table untouched.
  return list && SummarizeSelection(list->SelectedRows()).downloads > 0;
}

bool CanCopyDownloadAddresses() {
  MainList* list = GetMainList();
  if (!list) return false;
  const SelectionSummary s = SummarizeSelection(list->SelectedRows());
  return s.downloads > 0 || s.fileHostingUploads > 0;
}

const CommandEnabling& CurrentCommandEnabling() {
  return Current();
}

runtime::HandlerRef InstallCommandStateHandler() {
  return runtime::EventTarget::Application()->InstallHandler(
      {{toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus}},
      [](runtime::HandlerCall&, runtime::Event& event) {
        const toolbox::Command command = toolbox::GetCommand(event);
        // Items without a command are left to other handlers.
        if (command.id == 0) return runtime::kEventNotHandledErr;
        // A pending command is disabled; a command with its own rule follows it.
        if (const auto decided = CommandTableEnabling(command.id)) {
          toolbox::SetCommandEnabled(event, *decided);
          return runtime::kNoErr;
        }
        // Asked before a menu opens: the selection may have changed since the last pass.
        RecomputeCommandEnabling();
        // The occurrence is counted in the menu bar's copy of the menu, so the same command placed
        // twice in one menu can get different states.
        const auto enabled = Current().Lookup(command.id, command.menu_id,
                                              OccurrenceInMenu(command.menu_id, command.item, command.id));
        if (!enabled) return runtime::kEventNotHandledErr;
        toolbox::SetCommandEnabled(event, *enabled);
        return runtime::kNoErr;
      });
}

void SetControlValueFromIndex(toolbox::Control& control, int index) {
  // The 0-based index becomes a 1-based control value, so 2 sets 3.
  if (index >= 0 && index <= 2) control.SetValue(index + 1);
}

}  // namespace ui
