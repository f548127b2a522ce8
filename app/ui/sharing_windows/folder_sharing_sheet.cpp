/*
 * Builds and runs the sheet that edits one folder's sharing users. OpenSharingUserItemsSheet makes
 * a sheet on the main window, or a dialog when there is none. It fills a FolderSharingRows from
 * the sharing users and keeps it, with the list view, in a static map keyed by the window pointer.
 * The list's item_data callback and the command handler look the window up in that map on every
 * call, so anything arriving after Close erased the entry is declined. Check-box edits and Select
 * All/None change the rows and recheck OK; OK writes the rows back before closing, and Cancel only
 * closes.
 */
#include "app/ui/sharing_windows/folder_sharing_sheet.h"

#include <map>
#include <memory>

#include "app/queue/folders/folder_table.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/sharing_windows/sharing_window_rules.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Property id of the user-name column; the two check-box columns take their ids from the header.
constexpr toolbox::ListPropertyID kNameColumn = values::FourCC("Name");

// Per-window state: `rows` holds the editable view/download flags, and `list` draws them and calls
// back into `rows`.
struct Sheet {
  std::unique_ptr<FolderSharingRows> rows;
  std::unique_ptr<toolbox::ListView> list;
};

// A function-local static, so the map exists on first use; an entry lives from
// OpenSharingUserItemsSheet until Close.
std::map<toolbox::Window*, Sheet>& Sheets() {
  static std::map<toolbox::Window*, Sheet> sheets;
  return sheets;
}

// OK is enabled exactly when the rows can be confirmed; a window not in the map, or one without a
// default button, is left alone.
void UpdateButton(toolbox::Window& window) {
  auto it = Sheets().find(&window);
  if (it == Sheets().end()) return;
  if (toolbox::Control* ok = window.DefaultButton()) ok->SetEnabled(it->second.rows->CanConfirm());
}

// The map entry, and with it the rows and the list, goes before the window is released, so later
// lookups by this pointer find nothing.
void Close(toolbox::Window& window) {
  if (window.SheetParent()) window.HideSheet();
  Sheets().erase(&window);
  window.Release();
}

// 'ok  ': the users' lists, "Users" and the folder's shared flag.
void Confirm(toolbox::Window& window) {
  auto it = Sheets().find(&window);
  if (it == Sheets().end()) return;
  const std::uint32_t uid = it->second.rows->folderUID();
  const queue::FolderRef folder = queue::LookUpFolder(uid);
  // When the folder can no longer be found, nothing is written and the user's edits are lost; the
  // OK handler still closes the sheet.
  if (!folder) return;
  folder->setFlags(folder->flags() | queue::kFolderFlagShared);
  values::Dictionary stored;
  {
    // The rows are applied and the dictionary copied under one hold of the sharing users region,
    // so WriteSetting runs on the copy after the guard is gone.
    runtime::RegionGuard inside(util::SharingUsersRegion());
    it->second.rows->ApplyTo(util::SharingUsers());
    stored = util::CopySharingUsersDictionary(util::SharingUsers());
  }
  util::WriteSetting(util::kSharingUsersKey, std::move(stored));
  // Only after "Users" is stored do the queue get marked dirty and the folder's shared state and
  // every shared flag get recomputed.
  queue::MarkQueueDirty();
  queue::UpdateFolderSharedState(uid);
  queue::RefreshSharedFolderFlags();
}

}  // namespace

// Null for a window that was never a sharing sheet or has already been closed.
toolbox::ListView* FolderSharingList(toolbox::Window* sheet) {
  auto it = Sheets().find(sheet);
  return it == Sheets().end() ? nullptr : it->second.list.get();
}

toolbox::Window* OpenSharingUserItemsSheet(std::uint32_t folderUID, const std::string& folderName) {
  toolbox::Window* parent = GetMainWindow();
  toolbox::WindowSpec desc;
  desc.kind = parent ? toolbox::WindowKind::kSheet : toolbox::WindowKind::kDialog;
  desc.parent = parent;
  desc.title = values::Localized("Share Folder");
  desc.content = {0, 0, 468, 300};
  auto window = toolbox::Window::Create(desc);
  toolbox::Window* raw = window.get();
  // The entry is created before any control or callback exists, so the callbacks installed below
  // can always find it while the sheet is open.
  Sheet& sheet = Sheets()[raw];
  {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    // The rows are a copy taken from the sharing users under their region guard; the sheet edits
    // only this copy until OK.
    sheet.rows = std::make_unique<FolderSharingRows>(folderUID, util::SharingUsers());
  }
  window->SetProperty(kApplicationSignature, kFolderSharingUIDProperty,
                      values::Value(values::Number::Int64(folderUID)));
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, kFolderSharingTitleID},
                      .bounds = {20, 14, 428, 36},
                      .text = values::Format(values::Localized("Users who can see and download from \"%@\":"),
                                             {folderName})});
  toolbox::Control* pane = window->AddControl({.kind = ControlKind::kUserPane,
                                               .id = {kApplicationSignature, kFolderSharingListID},
                                               .bounds = {20, 54, 428, 180}});
  sheet.list = std::make_unique<toolbox::ListView>();
  sheet.list->AddColumn(
      {.property = kNameColumn, .title = values::Localized("User"), .min_width = 60, .max_width = 400});
  sheet.list->AddColumn({.property = kFolderSharingViewColumn,
                         .kind = toolbox::ListColumnKind::kCheckBox,
                         .flags = toolbox::kListColumnEditable,
                         .title = values::Localized("View"),
                         .min_width = 40,
                         .max_width = 120});
  sheet.list->AddColumn({.property = kFolderSharingDownloadColumn,
                         .kind = toolbox::ListColumnKind::kCheckBox,
                         .flags = toolbox::kListColumnEditable,
                         .title = values::Localized("Download"),
                         .min_width = 40,
                         .max_width = 120});
  sheet.list->SetColumnWidth(kNameColumn, 200);
  sheet.list->SetColumnWidth(kFolderSharingViewColumn, 80);
  sheet.list->SetColumnWidth(kFolderSharingDownloadColumn, 100);
  toolbox::ListCallbacks callbacks;
  // Item ids are row index + 1, so item 3 is rows()[2]; item 0 or an id past the row count is
  // refused. A set writes the check-box value to its column's row, redraws that item and rechecks
  // OK. A set on the name column changes nothing but still reports success. A get of any other
  // property is refused.
  callbacks.item_data = [raw](toolbox::ListItemID item, toolbox::ListPropertyID property,
                              toolbox::ListItemData& data, bool set) -> toolbox::Status {
    auto it = Sheets().find(raw);
    if (it == Sheets().end() || item == 0 || item > it->second.rows->rows().size())
      return toolbox::kListPropertyNotSupported;
    FolderSharingRows& rows = *it->second.rows;
    const std::size_t index = item - 1;
    if (set) {
      // A set that carries no check-box value counts as unchecked.
      const bool on = data.check_box().value_or(false);
      if (property == kFolderSharingViewColumn) rows.SetView(index, on);
      if (property == kFolderSharingDownloadColumn) rows.SetDownload(index, on);
      it->second.list->UpdateItems({item});
      UpdateButton(*raw);
      return runtime::kNoErr;
    }
    const FolderSharingRow& row = rows.rows()[index];
    if (property == kNameColumn)
      data.SetText(row.user);
    else if (property == kFolderSharingViewColumn)
      data.SetCheckBox(row.view);
    else if (property == kFolderSharingDownloadColumn)
      data.SetCheckBox(row.download);
    else
      return toolbox::kListPropertyNotSupported;
    return runtime::kNoErr;
  };
  sheet.list->SetCallbacks(std::move(callbacks));
  if (pane) sheet.list->Embed(*pane);
  std::vector<toolbox::ListItemID> ids;
  // One item per row, numbered from 1: three users give ids {1, 2, 3}, added at the top level
  // (parent 0).
  for (std::size_t i = 0; i < sheet.rows->rows().size(); ++i) ids.push_back(i + 1);
  sheet.list->AddItems(0, ids);
  const struct {
    const char* text;
    values::FourCharCode command;
    double x, width;
    bool isDefault, isCancel;
  } buttons[] = {{"Select All", kFolderSharingSelectAll, 20, 112, false, false},
                 {"Select None", kFolderSharingSelectNone, 138, 112, false, false},
                 {"Cancel", toolbox::kCommandCancel, 262, 90, false, true},
                 {"OK", toolbox::kCommandOK, 358, 90, true, false}};
  // Each button's control id is 10 plus its x, giving 30, 148, 272 and 368, which are distinct
  // because the x values differ.
  for (const auto& b : buttons)
    window->AddControl({.kind = ControlKind::kPushButton,
                        .id = {kApplicationSignature, 10 + static_cast<std::int32_t>(b.x)},
                        .bounds = {b.x, 254, b.width, 26},
                        .text = values::Localized(b.text),
                        .command = b.command,
                        .is_default = b.isDefault,
                        .is_cancel = b.isCancel});
  window->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                         [raw](runtime::HandlerCall&, runtime::Event& event) {
                           const values::FourCharCode command = toolbox::GetCommand(event).id;
                           auto it = Sheets().find(raw);
                           if (it == Sheets().end()) return runtime::kEventNotHandledErr;
                           if (command == kFolderSharingSelectAll || command == kFolderSharingSelectNone) {
                             if (command == kFolderSharingSelectAll)
                               it->second.rows->SelectAll();
                             else
                               it->second.rows->SelectNone();
                             it->second.list->UpdateItems({});
                             UpdateButton(*raw);
                           } else if (command == toolbox::kCommandOK) {
                             // Confirm must run before Close, because Close erases the map entry
                             // that Confirm reads.
                             Confirm(*raw);
                             Close(*raw);
                           } else if (command == toolbox::kCommandCancel) {
                             Close(*raw);
                           } else {
                             // Other commands pass on to the next handler.
                             return runtime::kEventNotHandledErr;
                           }
                           return runtime::kNoErr;
                         });
  // Sets OK's enabled state once before the window is shown, since no edit has happened yet to
  // trigger it.
  UpdateButton(*raw);
  if (parent) {
    window->ShowSheet();
  } else {
    window->Center();
    window->Select();
  }
  return raw;
}

}  // namespace ui
