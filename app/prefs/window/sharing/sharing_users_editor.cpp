/*
 * Edits the sharing users table in two linked lists: one row per user, and for the selected user
 * one row per sharable folder with View and Download check boxes. The constructor copies the
 * stored table into before_ under its region lock and turns it into SharingUserRows held in rows_;
 * the lists read and change rows_ through UserData and FolderData, with each list item ID one
 * above its row index. A sheet adds a user or sets a password and refreshes rows_ on OK. Store
 * turns rows_ back into a table, keeping grants for folders the window does not show, and replaces
 * the shared table under the same lock.
 */
#include "app/prefs/window/sharing/sharing_users_editor.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <utility>
#include <variant>

#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/controls/refusal.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "platform/runtime/tasks/critical_region.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/string_compare.h"
#include "platform/values/text/utf16.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;

// Case-insensitive order for the users list; used with stable_sort, so names equal but for case
// keep the table's order.
bool ByName(const SharingUserRow& a, const SharingUserRow& b) {
  return values::CompareStrings(a.name, b.name, values::kCaseInsensitive) ==
         values::ComparisonResult::kLessThan;
}

// What the window shows for a stored password that is not text: any string will do, as
// it is never stored (the stored bytes are kept) and never shown in clear.
std::string StandInPassword() {
  std::random_device random;
  char text[32];
  // Two unsigned draws printed in hex; with a 32-bit unsigned int that is at most 16 characters,
  // well inside the buffer, and snprintf cuts anything longer.
  std::snprintf(text, sizeof text, "%x%x", random(), random());
  return text;
}

bool Contains(const std::vector<std::uint32_t>& uids, std::uint32_t uid) {
  return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

}  // namespace

// Lists each user folder in the folder table, read under gFoldersLock and skipping null entries,
// then always appends Received Files last; every entry starts with view and download off, which
// RowsFromSharingUsers sets per user.
std::vector<Folder> SharableFolders() {
  std::vector<Folder> out;
  {
    runtime::RegionGuard inside(queue::gFoldersLock);
    for (const auto& [uid, folder] : queue::gFolders) {
      if (folder && queue::IsUserFolderID(uid)) out.push_back({uid, folder->name(), false, false});
    }
  }
  out.push_back({queue::kReceivedFilesViewID, values::Localized("Received Files"), false, false});
  return out;
}

// Builds one row per stored user with its decoded password, plus a copy of every sharable folder
// whose check boxes say whether the user's viewUIDs and downloadUIDs hold it. IDs in the record
// that no sharable folder has are not shown, but stay in the before table for
// SharingUsersFromRows.
std::vector<SharingUserRow> RowsFromSharingUsers(const util::SharingUsersTable& users,
                                                 const std::vector<Folder>& sharable) {
  std::vector<SharingUserRow> rows;
  for (const auto& [name, record] : users) {
    SharingUserRow row;
    row.name = name;
    row.password = record.passwordData;
    row.clearpass = util::DecodeSharingPassword(record.passwordData, name);
    // Decoded bytes that are not valid UTF-8 cannot be edited as text, so the row is marked
    // unreadable and shows random text, while row.password still holds the stored bytes.
    if (!values::IsValidUtf8(row.clearpass)) {
      row.passwordUnreadable = true;
      row.clearpass = StandInPassword();
    }
    row.quota = record.quota;
    row.canUpload = record.canUpload;
    for (const Folder& folder : sharable) {
      // copy() gives each user their own folder entries, so checking one user's box leaves the
      // others alone.
      Folder f = folder.copy();
      f.view = Contains(record.viewUIDs, f.uid);
      f.downloadFrom = Contains(record.downloadUIDs, f.uid);
      row.folders.push_back(std::move(f));
    }
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), ByName);
  return rows;
}

// Reverses RowsFromSharingUsers. Grants come first from the shown folders; then any viewUIDs or
// downloadUIDs in the same user's old record that no shown folder covers are carried over. For
// example, old viewUIDs {5, 9} with only folder 5 shown and unchecked gives viewUIDs {9}. Users
// removed in the window are left out.
util::SharingUsersTable SharingUsersFromRows(const std::vector<SharingUserRow>& rows,
                                             const util::SharingUsersTable& before) {
  util::SharingUsersTable out;
  for (const SharingUserRow& row : rows) {
    util::SharingUserRecord record;
    // The bytes as stored or as set in the window: an unread password goes back unchanged.
    record.passwordData = row.password;
    record.quota = row.quota;
    record.canUpload = row.canUpload;
    std::set<std::uint32_t> shown;
    for (const Folder& f : row.folders) {
      shown.insert(f.uid);
      if (f.view) record.viewUIDs.push_back(f.uid);
      if (f.downloadFrom) record.downloadUIDs.push_back(f.uid);
    }
    if (auto old = before.find(row.name); old != before.end()) {
      for (std::uint32_t uid : old->second.viewUIDs)
        if (!shown.contains(uid)) record.viewUIDs.push_back(uid);
      for (std::uint32_t uid : old->second.downloadUIDs)
        if (!shown.contains(uid)) record.downloadUIDs.push_back(uid);
    }
    // insert_or_assign: a later row with the same name replaces the earlier one.
    out.insert_or_assign(row.name, std::move(record));
  }
  return out;
}

// Builds both lists' columns and callbacks before the table is read; sharable_ is fixed here, so a
// folder added later appears only in a newly made editor.
SharingUsersEditor::SharingUsersEditor(toolbox::Window& window, int usersPane, int foldersPane,
                                       int removeButton)
    : window_(window), removeButton_(removeButton), sharable_(SharableFolders()) {
  users_.AddColumn({.property = kUserNameColumn,
                    .flags = toolbox::kListColumnSelectable,
                    .title = values::Localized("User"),
                    .min_width = 80,
                    .max_width = 400});
  users_.AddColumn({.property = kUserCanSendColumn,
                    .kind = toolbox::ListColumnKind::kCheckBox,
                    .flags = toolbox::kListColumnEditable,
                    .title = values::Localized("Can Send"),
                    .min_width = 60,
                    .max_width = 200});
  users_.SetColumnWidth(kUserNameColumn, 180);
  users_.SetColumnWidth(kUserCanSendColumn, 110);
  toolbox::ListCallbacks userCallbacks;
  userCallbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                                   toolbox::ListItemData& data,
                                   bool set) { return UserData(item, property, data, set); };
  userCallbacks.notify = [this](toolbox::ListItemID, toolbox::ListNotification what) {
    // A change of the selected user refills the folders list and updates the remove button.
    if (what == toolbox::ListNotification::kSelectionSetChanged) SelectionChanged();
  };
  users_.SetCallbacks(std::move(userCallbacks));
  // The list is embedded only if its pane control exists in the window.
  if (toolbox::Control* pane = window.FindControl(PaneControlID(usersPane))) users_.Embed(*pane);

  folders_.AddColumn({.property = kUserFolderNameColumn,
                      .flags = toolbox::kListColumnSelectable,
                      .title = values::Localized("Folder"),
                      .min_width = 80,
                      .max_width = 400});
  folders_.AddColumn({.property = kUserFolderViewColumn,
                      .kind = toolbox::ListColumnKind::kCheckBox,
                      .flags = toolbox::kListColumnEditable,
                      .title = values::Localized("View"),
                      .min_width = 50,
                      .max_width = 200});
  folders_.AddColumn({.property = kUserFolderDownloadColumn,
                      .kind = toolbox::ListColumnKind::kCheckBox,
                      .flags = toolbox::kListColumnEditable,
                      .title = values::Localized("Download"),
                      .min_width = 60,
                      .max_width = 200});
  folders_.SetColumnWidth(kUserFolderNameColumn, 130);
  folders_.SetColumnWidth(kUserFolderViewColumn, 70);
  folders_.SetColumnWidth(kUserFolderDownloadColumn, 110);
  toolbox::ListCallbacks folderCallbacks;
  folderCallbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                                     toolbox::ListItemData& data,
                                     bool set) { return FolderData(item, property, data, set); };
  folders_.SetCallbacks(std::move(folderCallbacks));
  if (toolbox::Control* pane = window.FindControl(PaneControlID(foldersPane))) folders_.Embed(*pane);

  {
    // The table is copied inside its region, the same one Store holds while replacing it.
    runtime::RegionGuard inside(util::SharingUsersRegion());
    before_ = util::SharingUsers();
  }
  // A table never loaded (no settings read yet) still has its Guest.
  if (!before_.contains(util::kGuestUserName))
    before_.emplace(std::string(util::kGuestUserName), util::SharingUserRecord{});
  // Fill selects the first row, so the folders list starts with that user's folders.
  Fill(RowsFromSharingUsers(before_, sharable_));
}

SharingUsersEditor::~SharingUsersEditor() {
  if (sheet_) sheet_->Release();
}

// Replaces all rows and selects the first, if any.
void SharingUsersEditor::Fill(std::vector<SharingUserRow> rows) {
  rows_ = std::move(rows);
  Reload(0);
}

// Rebuilds the users list with item IDs 1..n for rows_ 0..n-1, selects row select when it exists
// and refreshes the folders list; select 2 with three rows selects item 3, and an index past the
// end leaves nothing selected.
void SharingUsersEditor::Reload(std::size_t select) {
  users_.RemoveAllItems();
  std::vector<toolbox::ListItemID> ids;
  for (std::size_t i = 0; i < rows_.size(); ++i) ids.push_back(i + 1);
  users_.AddItems(0, ids);
  if (select < rows_.size()) users_.SetSelectedItems({select + 1});
  SelectionChanged();
}

// Uses the first selected item only and returns null when nothing, or an out-of-range item, is
// selected. The pointer points into rows_, so any change to rows_ invalidates it.
SharingUserRow* SharingUsersEditor::Selected() {
  const std::vector<toolbox::ListItemID> selected = users_.SelectedItems();
  if (selected.empty() || selected.front() < 1 || selected.front() > rows_.size()) return nullptr;
  return &rows_[selected.front() - 1];
}

// The folders list's IDs are indexes into the selected row's folders, so it must be rebuilt
// whenever the selection changes; the remove button is enabled only for a selected user that
// UsersCanRemove allows.
void SharingUsersEditor::SelectionChanged() {
  folders_.RemoveAllItems();
  const SharingUserRow* row = Selected();
  if (row) {
    std::vector<toolbox::ListItemID> ids;
    for (std::size_t i = 0; i < row->folders.size(); ++i) ids.push_back(i + 1);
    folders_.AddItems(0, ids);
  }
  if (toolbox::Control* remove = window_.FindControl(PaneControlID(removeButton_)))
    remove->SetEnabled(row != nullptr && UsersCanRemove(row->name));
}

// Answers the list's get and set requests: items are never editable as text, a get gives the name
// or Can Send, and only Can Send can be set, from a check-box value.
toolbox::Status SharingUsersEditor::UserData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                                             toolbox::ListItemData& data, bool set) {
  // Items are 1-based; 0 or an ID past the end is not found.
  if (item == 0 || item > rows_.size()) return toolbox::kListItemNotFound;
  SharingUserRow& row = rows_[item - 1];
  if (property == toolbox::kListPropertyEditable) {
    data.SetBoolean(false);
    return toolbox::kListNoErr;
  }
  if (!set) {
    if (property == kUserNameColumn) {
      data.SetText(row.name);
    } else if (property == kUserCanSendColumn) {
      data.SetCheckBox(row.canUpload);
    } else {
      return toolbox::kListPropertyNotSupported;
    }
    return toolbox::kListNoErr;
  }
  if (property != kUserCanSendColumn || !data.check_box()) return toolbox::kListPropertyNotSupported;
  row.canUpload = *data.check_box();
  users_.UpdateItems({item});
  return toolbox::kListNoErr;
}

// Works on the currently selected user's folders, so the same item ID names that user's folder at
// that index.
toolbox::Status SharingUsersEditor::FolderData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                                               toolbox::ListItemData& data, bool set) {
  SharingUserRow* row = Selected();
  if (row == nullptr || item == 0 || item > row->folders.size()) return toolbox::kListItemNotFound;
  Folder& folder = row->folders[item - 1];
  if (property == toolbox::kListPropertyEditable) {
    data.SetBoolean(false);
    return toolbox::kListNoErr;
  }
  if (!set) {
    if (property == kUserFolderNameColumn) {
      data.SetText(folder.name);
    } else if (property == kUserFolderViewColumn) {
      data.SetCheckBox(folder.view);
    } else if (property == kUserFolderDownloadColumn) {
      data.SetCheckBox(folder.downloadFrom);
    } else {
      return toolbox::kListPropertyNotSupported;
    }
    return toolbox::kListNoErr;
  }
  // Only check-box values are accepted when setting.
  if (!data.check_box()) return toolbox::kListPropertyNotSupported;
  if (property == kUserFolderViewColumn) {
    folder.view = *data.check_box();
  } else if (property == kUserFolderDownloadColumn) {
    folder.downloadFrom = *data.check_box();
  } else {
    return toolbox::kListPropertyNotSupported;
  }
  folders_.UpdateItems({item});
  return toolbox::kListNoErr;
}

// Closes any open sheet first, then leaves only Guest, with every sharable folder unchecked,
// canUpload off, quota -1 and the empty password set through SetUserPassword.
void SharingUsersEditor::Reset() {
  CloseSheet();
  SharingUserRow guest;
  guest.name = std::string(util::kGuestUserName);
  guest.quota = -1;
  guest.canUpload = false;
  for (const Folder& f : sharable_) guest.folders.push_back(f.copy());
  SetUserPassword(guest, "");
  std::vector<SharingUserRow> rows;
  rows.push_back(std::move(guest));
  Fill(std::move(rows));
}

// Builds the new table from rows_ and before_ outside the region, swaps it in inside the region,
// then has the queue refresh its shared-folder flags.
void SharingUsersEditor::Store() {
  util::SharingUsersTable table = SharingUsersFromRows(rows_, before_);
  {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    util::SharingUsers() = std::move(table);
  }
  queue::RefreshSharedFolderFlags();
}

// The index is taken from the pointer's place in rows_ before erase invalidates it; the selection
// then moves to the row now at that index, or to the last row, so removing the last of three rows
// selects index 1.
void SharingUsersEditor::RemoveSelected() {
  const SharingUserRow* row = Selected();
  if (row == nullptr || !UsersCanRemove(row->name)) return;
  const std::size_t index = static_cast<std::size_t>(row - rows_.data());
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  Reload(std::min(index, rows_.size() - 1));
}

void SharingUsersEditor::ShowAddUserSheet() {
  ShowSheet(true);
}

// Only with a user selected, since SheetOK sets the selected row's password.
void SharingUsersEditor::ShowPasswordSheet() {
  if (Selected()) ShowSheet(false);
}

// One sheet at a time: any open one is closed first, and sheetForNewUser_ records which kind
// SheetOK must handle. The new-user sheet is 40 points taller for its Name row, matching the 40
// that top moves down.
void SharingUsersEditor::ShowSheet(bool newUser) {
  CloseSheet();
  sheetForNewUser_ = newUser;
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kSheet;
  desc.parent = &window_;
  desc.title = values::Localized(newUser ? "New User" : "Change Password");
  desc.content = {0, 0, 420, newUser ? 170.0 : 130.0};
  sheet_ = toolbox::Window::Create(desc);
  toolbox::Window& sheet = *sheet_;
  double top = 20;
  if (newUser) {
    sheet.AddControl({.kind = ControlKind::kStaticText,
                      .id = PaneControlID(kUserSheetNameLabelID),
                      .bounds = {20, top + 2, 120, 22},
                      .text = values::Localized("Name:")});
    sheet.AddControl({.kind = ControlKind::kEditText,
                      .id = PaneControlID(kUserSheetNameID),
                      .bounds = {146, top, 254, 24}});
    top += 40;
  }
  sheet.AddControl({.kind = ControlKind::kStaticText,
                    .id = PaneControlID(kUserSheetPasswordLabelID),
                    .bounds = {20, top + 2, 120, 22},
                    .text = values::Localized("Password:")});
  sheet.AddControl({.kind = ControlKind::kPasswordText,
                    .id = PaneControlID(kUserSheetPasswordID),
                    .bounds = {146, top, 254, 24}});
  top += 50;
  sheet.AddControl({.kind = ControlKind::kPushButton,
                    .id = PaneControlID(kUserSheetCancelID),
                    .bounds = {210, top, 92, 28},
                    .text = values::Localized("Cancel"),
                    .command = toolbox::kCommandCancel,
                    .is_cancel = true});
  sheet.AddControl({.kind = ControlKind::kPushButton,
                    .id = PaneControlID(kUserSheetOKID),
                    .bounds = {308, top, 92, 28},
                    .text = values::Localized("OK"),
                    .command = toolbox::kCommandOK,
                    .is_default = true});
  if (newUser) {
    // OK only once the name holds something besides white space.
    toolbox::Control* ok = sheet.FindControl(PaneControlID(kUserSheetOKID));
    // Starts disabled because the name field starts empty.
    ok->SetEnabled(false);
    sheet.FindControl(PaneControlID(kUserSheetNameID))->SetValueChangedHandler([ok](toolbox::Control& name) {
      ok->SetEnabled(AddUserOKEnabled(name.Text()));
    });
  }
  // OK closes the sheet only when SheetOK accepts; a refusal leaves it open for another try. Other
  // commands are passed on as not handled.
  sheet.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                       [this](runtime::HandlerCall&, runtime::Event& event) {
                         const values::FourCharCode command = toolbox::GetCommand(event).id;
                         if (command == toolbox::kCommandOK) {
                           if (SheetOK()) CloseSheet();
                           return runtime::kNoErr;
                         }
                         if (command == toolbox::kCommandCancel) {
                           CloseSheet();
                           return runtime::kNoErr;
                         }
                         return runtime::kEventNotHandledErr;
                       });
  sheet.ShowSheet();
  sheet.FindControl(PaneControlID(newUser ? kUserSheetNameID : kUserSheetPasswordID))->SetFocus();
}

// For a password change, only the selected row's password is set and the sheet always closes. For
// a new user, the typed name must pass the blank check, ValidateUserName and a case-insensitive
// clash check; each refusal is shown on the sheet and returns false to keep it open.
bool SharingUsersEditor::SheetOK() {
  toolbox::Window& sheet = *sheet_;
  const std::string password = sheet.FindControl(PaneControlID(kUserSheetPasswordID))->Text();
  if (!sheetForNewUser_) {
    if (SharingUserRow* row = Selected()) SetUserPassword(*row, password);
    return true;
  }
  const std::string typed = sheet.FindControl(PaneControlID(kUserSheetNameID))->Text();
  // The button is off while the name is blank; Return in the field still gets here.
  if (!AddUserOKEnabled(typed)) return false;
  Validated<std::string> name = ValidateUserName(typed);
  if (const ValidationError* refused = std::get_if<ValidationError>(&name)) {
    ShowRefusal(sheet, refused->message);
    return false;
  }
  const std::string& accepted = std::get<std::string>(name);
  // The same name in other letters would be a second user whose files share a folder
  // name with the first on a disk that ignores case, and "guest" logs in as Guest.
  for (const SharingUserRow& row : rows_) {
    // A name equal byte for byte passes this check and goes on to AddOrUpdateUser.
    if (row.name != accepted && values::EqualStrings(row.name, accepted, values::kCaseInsensitive)) {
      ShowRefusal(sheet, values::Format(values::Localized("There is already a user named %@."), {row.name}));
      return false;
    }
  }
  // Reload selects the row index that AddOrUpdateUser returns.
  Reload(AddOrUpdateUser(rows_, accepted, password, sharable_));
  return true;
}

void SharingUsersEditor::CloseSheet() {
  if (!sheet_) return;
  // Kept until the next sheet: this may run inside the sheet's own handler.
  retired_ = std::move(sheet_);
  retired_->HideSheet();
  retired_->Release();
}

}  // namespace prefs_window
