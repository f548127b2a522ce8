/*
 * Builds the Filters pane's two switches, its three-column table and its add and remove buttons,
 * and keeps the table's rows in filters_, a sorted copy of the filters in force. The list view
 * holds no row data: each item id is a row's index plus one, and ItemData answers the view's reads
 * and writes against filters_. Any step that reorders or resizes filters_ is followed by Reload or
 * UpdateItems, so that ids and rows agree. Store closes any open edit, then writes the switches
 * and hands the kept rows to queue::SetFilters in a single call.
 */
#include "app/prefs/window/panes/filters_pane.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "app/prefs/window/controls/refusal.h"
#include "app/queue/history/download_filters.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

toolbox::ControlID ID(std::int32_t n) {
  return {kApplicationSignature, n};
}

// Orders by folder name alone; Sort uses it with stable_sort, so rows with equal names (two new
// empty rows, say) keep the order they had.
bool ByFolderName(const FilterItem& a, const FilterItem& b) {
  return a.folderName < b.folderName;
}

}  // namespace

std::vector<FilterItem> DefaultFilterItems() {
  return {
      FilterItem("Applications", {".sit", ".sitx", ".dmg", ".hqx", ".gz", ".tgz", ".bin", ".zip"}, true),
      FilterItem("Documents", {".doc", ".xls", ".pdf", ".txt"}, true),
      FilterItem("Images", {".gif", ".jpg", ".png", ".tiff", ".psd"}, true),
      FilterItem("Music", {".mp3", ".m4a", ".m4p", ".mp4", ".wav", ".aiff"}, true),
      FilterItem("Video", {".mov", ".mpeg", ".mpg", ".avi"}, true),
  };
}

std::vector<int> FiltersPane::Controls() const {
  return {kUseFiltersID, kKeepFiltersOrganisedID, kFiltersListID, kAddFilterID, kRemoveFilterID};
}

// Controls sit at fixed offsets below `top`. The list's callbacks are set before Fill, so the
// items that Reload adds can already be answered through ItemData.
FiltersPane::FiltersPane(toolbox::Window& window, double top) : window_(window) {
  window.AddControl({.kind = ControlKind::kCheckBox,
                     .id = ID(kUseFiltersID),
                     .bounds = {24, top, 500, 24},
                     .text = values::Localized("File finished downloads into the folders of their filters")});
  window.AddControl({.kind = ControlKind::kCheckBox,
                     .id = ID(kKeepFiltersOrganisedID),
                     .bounds = {24, top + 26, 500, 24},
                     .text = values::Localized("File the downloads again when the filters change")});
  toolbox::Control* pane = window.AddControl(
      {.kind = ControlKind::kUserPane, .id = ID(kFiltersListID), .bounds = {24, top + 58, 512, 146}});
  window.AddControl({.kind = ControlKind::kPushButton,
                     .id = ID(kAddFilterID),
                     .bounds = {24, top + 208, 80, 26},
                     .text = "+",
                     .command = kAddFilterCommand});
  window.AddControl({.kind = ControlKind::kPushButton,
                     .id = ID(kRemoveFilterID),
                     .bounds = {110, top + 208, 80, 26},
                     .text = "-",
                     .command = kRemoveFilterCommand});

  list_ = std::make_unique<toolbox::ListView>();
  list_->AddColumn({.property = kFilterNameColumn,
                    .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                    .title = values::Localized("Folder"),
                    .min_width = 80,
                    .max_width = 400});
  list_->AddColumn({.property = kFilterExtensionsColumn,
                    .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                    .title = values::Localized("Extensions"),
                    .min_width = 80,
                    .max_width = 600});
  list_->AddColumn({.property = kFilterRelativeColumn,
                    .kind = toolbox::ListColumnKind::kCheckBox,
                    .flags = toolbox::kListColumnEditable,
                    .title = values::Localized("In Download Folder"),
                    .min_width = 60,
                    .max_width = 200});
  list_->SetColumnWidth(kFilterNameColumn, 110);
  list_->SetColumnWidth(kFilterExtensionsColumn, 216);
  list_->SetColumnWidth(kFilterRelativeColumn, 172);
  toolbox::ListCallbacks callbacks;
  callbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                               toolbox::ListItemData& data,
                               bool set) { return ItemData(item, property, data, set); };
  list_->SetCallbacks(std::move(callbacks));
  // Without the user pane the list is still built and filled; it is only not shown in the window.
  if (pane) list_->Embed(*pane);

  window.FindControl(ID(kUseFiltersID))->SetValue(util::ReadSetting(util::kUseFiltersKey) ? 1 : 0);
  window.FindControl(ID(kKeepFiltersOrganisedID))
      ->SetValue(util::ReadSetting(util::kKeepFiltersOrganisedKey) ? 1 : 0);
  // Each filter in force becomes an editable FilterItem copy, so table edits leave the running
  // filters untouched until Store.
  std::vector<FilterItem> inForce;
  for (const queue::FilterRef& f : queue::GetFilters())
    inForce.emplace_back(f->name, f->extensions, f->relative);
  Fill(std::move(inForce));
}

FiltersPane::~FiltersPane() = default;

// Replaces every row at once; the constructor and Reset both come through here, so both leave the
// rows sorted.
void FiltersPane::Fill(std::vector<FilterItem> filters) {
  filters_ = std::move(filters);
  Sort();
  Reload();
}

void FiltersPane::Sort() {
  std::stable_sort(filters_.begin(), filters_.end(), ByFolderName);
}

// An open edit is closed first, because after a removal its item id may name a different row. With
// three rows the list receives ids 1, 2 and 3, added at position 0.
void FiltersPane::Reload() {
  if (list_->IsEditing()) list_->EndEdit();
  list_->RemoveAllItems();
  std::vector<toolbox::ListItemID> ids;
  for (std::size_t i = 0; i < filters_.size(); ++i) ids.push_back(i + 1);
  list_->AddItems(0, ids);
}

// With two rows, id 2 gives filters_[1], while ids 0 and 3 give null, which ItemData reports as
// kListItemNotFound.
FilterItem* FiltersPane::Row(toolbox::ListItemID item) {
  if (item == 0 || item > filters_.size()) return nullptr;
  return &filters_[item - 1];
}

// Every existing row answers "editable" as true. A get fills `data` from the row. A set changes
// the row: a refused folder name shows the rule's message and still returns no error, leaving the
// row as it was.
toolbox::Status FiltersPane::ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                                      toolbox::ListItemData& data, bool set) {
  FilterItem* row = Row(item);
  if (row == nullptr) return toolbox::kListItemNotFound;
  if (property == toolbox::kListPropertyEditable) {
    data.SetBoolean(true);
    return toolbox::kListNoErr;
  }
  if (!set) {
    if (property == kFilterNameColumn) {
      data.SetText(row->folderName);
    } else if (property == kFilterExtensionsColumn) {
      data.SetText(row->extensions());
    } else if (property == kFilterRelativeColumn) {
      data.SetCheckBox(row->nameIsRelativeToDownloadFolder);
    } else {
      return toolbox::kListPropertyNotSupported;
    }
    return toolbox::kListNoErr;
  }
  // The typed name is checked against the whole table and the row's current "in download folder"
  // flag before it replaces the old name.
  if (property == kFilterNameColumn && data.text()) {
    Validated<std::string> name =
        ValidateFolderName(*data.text(), row->nameIsRelativeToDownloadFolder, filters_, row);
    if (const ValidationError* refused = std::get_if<ValidationError>(&name)) {
      ShowRefusal(window_, refused->message);
      return toolbox::kListNoErr;
    }
    row->folderName = std::get<std::string>(name);
    // A new name can move the row, so after Sort the update is not limited to this row's id.
    Sort();
    list_->UpdateItems({});
  } else if (property == kFilterExtensionsColumn && data.text()) {
    // Extensions do not affect the order, so only this row is redrawn.
    row->setExtensions(*data.text());
    list_->UpdateItems({item});
  } else if (property == kFilterRelativeColumn && data.check_box()) {
    row->nameIsRelativeToDownloadFolder = *data.check_box();
    // A folder outside the download folder is a path: the rule gives the name its "~/".
    if (!row->folderName.empty()) {
      // The check runs with an empty row list, so only the name's form can change here. If the
      // check refuses the name, it stays as it was.
      Validated<std::string> name =
          ValidateFolderName(row->folderName, row->nameIsRelativeToDownloadFolder, {});
      if (const std::string* kept = std::get_if<std::string>(&name)) row->folderName = *kept;
    }
    Sort();
    list_->UpdateItems({});
  } else {
    return toolbox::kListPropertyNotSupported;
  }
  return toolbox::kListNoErr;
}

// Only the controls and rows change; the settings and the running filters stay untouched until
// Store.
void FiltersPane::Reset() {
  window_.FindControl(ID(kUseFiltersID))->SetValue(1);
  window_.FindControl(ID(kKeepFiltersOrganisedID))->SetValue(1);
  Fill(DefaultFilterItems());
}

// Returns false for any other command, so that the caller can handle it.
bool FiltersPane::HandleCommand(values::FourCharCode command) {
  if (command == kAddFilterCommand) {
    if (list_->IsEditing()) list_->EndEdit();
    // A new row has no name yet, so it sorts first; its name cell opens for typing.
    filters_.insert(filters_.begin(), FilterItem());
    Reload();
    list_->SetSelectedItems({1});
    list_->BeginEdit(1, kFilterNameColumn);
    return true;
  }
  if (command == kRemoveFilterCommand) {
    if (list_->IsEditing()) list_->EndEdit();
    std::vector<toolbox::ListItemID> selected = list_->SelectedItems();
    // Ids are erased from the highest down, so each erase leaves the indices still waiting valid:
    // with the selection {1, 3} of three rows, index 2 goes first and then index 0. Ids out of
    // range are skipped.
    std::sort(selected.rbegin(), selected.rend());
    for (toolbox::ListItemID item : selected) {
      if (item >= 1 && item <= filters_.size())
        filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(item - 1));
    }
    Reload();
    return true;
  }
  return false;
}

void FiltersPane::Store() {
  // Closing the edit first keeps a cell still being typed from being left out of what is read
  // below.
  if (list_->IsEditing()) list_->EndEdit();
  util::WriteSetting(util::kUseFiltersKey, window_.FindControl(ID(kUseFiltersID))->Value() != 0);
  util::WriteSetting(util::kKeepFiltersOrganisedKey,
                     window_.FindControl(ID(kKeepFiltersOrganisedID))->Value() != 0);
  std::vector<queue::DownloadFilter> table;
  for (const FilterItem& f : filters_) {
    // A row left with neither a name nor an extension is no filter.
    if (f.folderName.empty() && f.extensionsArray.empty()) continue;
    queue::DownloadFilter filter;
    filter.name = f.folderName;
    filter.extensions = f.extensionsArray;
    filter.relative = f.nameIsRelativeToDownloadFolder;
    table.push_back(std::move(filter));
  }
  queue::SetFilters(table);
}

std::unique_ptr<PreferencesPane> MakeFiltersPane(toolbox::Window& window, double top) {
  return std::make_unique<FiltersPane>(window, top);
}

}  // namespace prefs_window
