/*
 * Holds DomainRow copies as the model behind a list view whose item IDs are row positions plus
 * one. Fill, Add and RemoveSelected change the rows, and Reload rebuilds the items; the list reads
 * and writes cells through ItemData. Each of them first ends an open edit, so a typed cell is
 * taken in before the item numbers shift.
 */
#include "app/prefs/window/controls/domain_list.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/controls/refusal.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {

DomainList::DomainList(toolbox::Window& window, int paneID, DomainListColumns columns)
    : window_(window), columns_(columns) {
  list_.AddColumn({.property = columns_.name,
                   .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                   .title = values::Localized(columns_.nameTitle),
                   .min_width = 80,
                   .max_width = 600});
  list_.SetColumnWidth(columns_.name, columns_.nameWidth);
  // The number column exists only when its property is not 0; ItemData checks the same condition
  // before treating a property as the number.
  if (columns_.number != 0) {
    list_.AddColumn({.property = columns_.number,
                     .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                     .title = values::Localized(columns_.numberTitle),
                     .min_width = 60,
                     .max_width = 200});
    list_.SetColumnWidth(columns_.number, columns_.numberWidth);
  }
  toolbox::ListCallbacks callbacks;
  // The callback keeps `this`; the list is a member of this uncopyable object, so the two live and
  // die together.
  callbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                               toolbox::ListItemData& data,
                               bool set) { return ItemData(item, property, data, set); };
  list_.SetCallbacks(std::move(callbacks));
  // Without a pane of that ID the list is built but embedded nowhere.
  if (toolbox::Control* pane = window.FindControl(PaneControlID(paneID))) list_.Embed(*pane);
}

void DomainList::Fill(std::vector<DomainRow> rows) {
  rows_ = std::move(rows);
  Sort();
  Reload();
}

std::vector<std::string> DomainList::NamesToStore() {
  // Ending the edit takes in a name still being typed; rows whose name is empty are skipped.
  EndEditing();
  std::vector<std::string> out;
  for (const DomainRow& row : rows_) {
    if (!row.domain().empty()) out.push_back(row.domain());
  }
  return out;
}

void DomainList::Add() {
  EndEditing();
  // A new row has no name yet, so it sorts first; its name cell opens for typing.
  rows_.insert(rows_.begin(), DomainRow{values::Dictionary{{"domain", values::Value(std::string())}}});
  Reload();
  list_.SetSelectedItems({1});
  list_.BeginEdit(1, columns_.name);
}

void DomainList::RemoveSelected() {
  EndEditing();
  std::vector<toolbox::ListItemID> selected = list_.SelectedItems();
  // Erasing from the highest item down keeps the lower item numbers on their rows: for items {2,
  // 5}, row 4 goes before row 1.
  std::sort(selected.rbegin(), selected.rend());
  for (toolbox::ListItemID item : selected) {
    if (item >= 1 && item <= rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(item - 1));
  }
  Reload();
}

void DomainList::EndEditing() {
  if (list_.IsEditing()) list_.EndEdit();
}

void DomainList::Sort() {
  // Byte-wise comparison, so an empty name sorts first and "Zeta" comes before "alpha"; stable, so
  // equal names keep their order.
  std::stable_sort(rows_.begin(), rows_.end(),
                   [](const DomainRow& a, const DomainRow& b) { return a.domain() < b.domain(); });
}

void DomainList::Reload() {
  EndEditing();
  list_.RemoveAllItems();
  std::vector<toolbox::ListItemID> ids;
  // Three rows give items 1, 2 and 3, which ItemData maps back by subtracting one.
  for (std::size_t i = 0; i < rows_.size(); ++i) ids.push_back(i + 1);
  list_.AddItems(0, ids);
}

toolbox::Status DomainList::ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                                     toolbox::ListItemData& data, bool set) {
  if (item == 0 || item > rows_.size()) return toolbox::kListItemNotFound;
  DomainRow& row = rows_[item - 1];
  if (property == toolbox::kListPropertyEditable) {
    data.SetBoolean(true);
    return toolbox::kListNoErr;
  }
  const bool number = columns_.number != 0 && property == columns_.number;
  if (property != columns_.name && !number) return toolbox::kListPropertyNotSupported;
  if (!set) {
    if (!number) {
      data.SetText(row.domain());
    } else {
      const auto limit = row.dict.find("limit");
      // A row without a "limit" shows an empty cell.
      data.SetText(limit != row.dict.end() ? std::to_string(limit->second.Int64Or(0)) : std::string());
    }
    return toolbox::kListNoErr;
  }
  if (!data.text()) return toolbox::kListPropertyNotSupported;
  if (!number) {
    Validated<std::string> domain = ValidateDomain(*data.text(), rows_, &row);
    if (const ValidationError* refused = std::get_if<ValidationError>(&domain)) {
      // On refusal the row keeps its old name and the call still reports success.
      ShowRefusal(window_, refused->message);
      return toolbox::kListNoErr;
    }
    row.dict["domain"] = values::Value(std::get<std::string>(domain));
    // The sort can move the renamed row to another position, so the update names no single item.
    Sort();
    list_.UpdateItems({});
  } else {
    const std::string& text = *data.text();
    // At most six digits keeps the value under 1,000,000 and std::stoi from failing; "12a" or an
    // empty cell leaves the old limit, "250" stores 250.
    if (!text.empty() && text.size() <= 6 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      row.dict["limit"] = values::Value(static_cast<std::int32_t>(std::stoi(text)));
    }
    list_.UpdateItems({item});
  }
  return toolbox::kListNoErr;
}

}  // namespace prefs_window
