/*
 * Builds the browser pane's controls and a one-column list of sites, and keeps the sites as
 * DomainRow copies in rows_, which the list shows by position. The constructor lays the controls
 * out below `top`, embeds the list view in its user pane, and fills the check box and the rows
 * from the stored settings. The list's item-data callback reads and renames rows, passing every
 * typed name through ValidateDomain. Because list item IDs are row positions plus one, each change
 * to the order or count of rows_ is followed by Reload or UpdateItems. Store writes the named
 * sites and the check box back to the settings.
 */
#include "app/prefs/window/browser_pane.h"

#include <memory>

#include <algorithm>
#include <utility>
#include <variant>

#include "app/prefs/window/refusal.h"
#include "app/util/settings/setting_keys.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;

// A control ID pairs the application signature with the pane-local number.
toolbox::ControlID ID(std::int32_t n) {
  return {toolbox::kApplicationSignature, n};
}

DomainRow RowOf(const std::string& host) {
  return DomainRow{values::Dictionary{{"domain", values::Value(host)}}};
}

// This is a plain byte comparison, so sorting is case-sensitive: "Example.com" sorts before
// "a.com", even though ValidateDomain compares ignoring case.
bool ByDomain(const DomainRow& a, const DomainRow& b) {
  return a.domain() < b.domain();
}

}  // namespace

std::vector<int> BrowserPane::Controls() const {
  return {kLeaveDownloadsToBrowserID, kSpecialHostsLabelID, kSpecialHostsListID,
          kAddSpecialHostID,          kRemoveSpecialHostID, kSpecialHostsNoteID};
}

BrowserPane::BrowserPane(toolbox::Window& window, double top) : window_(window) {
  window.AddControl({.kind = ControlKind::kCheckBox,
                     .id = ID(kLeaveDownloadsToBrowserID),
                     .bounds = {24, top, 512, 24},
                     .text = values::Localized("Let the browser keep its downloads")});
  window.AddControl({.kind = ControlKind::kStaticText,
                     .id = ID(kSpecialHostsLabelID),
                     .bounds = {24, top + 34, 512, 22},
                     .text = values::Localized("Sites whose downloads stay with the browser:")});
  toolbox::Control* pane = window.AddControl(
      {.kind = ControlKind::kUserPane, .id = ID(kSpecialHostsListID), .bounds = {24, top + 58, 512, 120}});
  window.AddControl({.kind = ControlKind::kPushButton,
                     .id = ID(kAddSpecialHostID),
                     .bounds = {24, top + 182, 80, 26},
                     .text = "+",
                     .command = kAddSpecialHostCommand});
  window.AddControl({.kind = ControlKind::kPushButton,
                     .id = ID(kRemoveSpecialHostID),
                     .bounds = {110, top + 182, 80, 26},
                     .text = "-",
                     .command = kRemoveSpecialHostCommand});
  window.AddControl({.kind = ControlKind::kStaticText,
                     .id = ID(kSpecialHostsNoteID),
                     .bounds = {24, top + 214, 512, 22},
                     .text = values::Localized("A name beginning with a period covers its subdomains too.")});

  list_ = std::make_unique<toolbox::ListView>();
  list_->AddColumn({.property = kSpecialHostColumn,
                    .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                    .title = values::Localized("Site"),
                    .min_width = 100,
                    .max_width = 600});
  list_->SetColumnWidth(kSpecialHostColumn, 496);
  toolbox::ListCallbacks callbacks;
  callbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                               toolbox::ListItemData& data,
                               bool set) { return ItemData(item, property, data, set); };
  list_->SetCallbacks(std::move(callbacks));
  // Without a user pane, the list is built but not embedded.
  if (pane) list_->Embed(*pane);

  window.FindControl(ID(kLeaveDownloadsToBrowserID))
      ->SetValue(util::ReadSetting(util::kPluginDeactivatedKey) ? 1 : 0);
  std::vector<DomainRow> rows;
  for (const values::Value& host :
       util::ReadStoredSetting(util::kSpecialCasedDomainsKey).value_or(values::Array{})) {
    // Stored entries that are not strings, or are empty, are skipped.
    if (const std::string* name = host.AsString(); name != nullptr && !name->empty())
      rows.push_back(RowOf(*name));
  }
  Fill(std::move(rows));
}

BrowserPane::~BrowserPane() = default;

std::vector<std::string> BrowserPane::hosts() const {
  std::vector<std::string> out;
  for (const DomainRow& row : rows_) out.push_back(row.domain());
  return out;
}

void BrowserPane::Fill(std::vector<DomainRow> rows) {
  rows_ = std::move(rows);
  // A stable sort keeps rows with equal names in their stored order.
  std::stable_sort(rows_.begin(), rows_.end(), ByDomain);
  Reload();
}

void BrowserPane::Reload() {
  // The open edit is ended before the items are removed, so it cannot be left on an item that no
  // longer exists.
  if (list_->IsEditing()) list_->EndEdit();
  list_->RemoveAllItems();
  std::vector<toolbox::ListItemID> ids;
  // Row 0 becomes item 1, so ItemData maps item n back to rows_[n - 1], and item 0 is never handed
  // out.
  for (std::size_t i = 0; i < rows_.size(); ++i) ids.push_back(i + 1);
  list_->AddItems(0, ids);
}

toolbox::Status BrowserPane::ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                                      toolbox::ListItemData& data, bool set) {
  // Item 0 and any ID past the last row are answered as not found.
  if (item == 0 || item > rows_.size()) return toolbox::kListItemNotFound;
  DomainRow& row = rows_[item - 1];
  if (property == toolbox::kListPropertyEditable) {
    data.SetBoolean(true);
    return toolbox::kListNoErr;
  }
  if (property != kSpecialHostColumn) return toolbox::kListPropertyNotSupported;
  if (!set) {
    data.SetText(row.domain());
    return toolbox::kListNoErr;
  }
  // A set that carries no text is answered as unsupported.
  if (!data.text()) return toolbox::kListPropertyNotSupported;
  // Passing the row itself lets its own unchanged name pass, while another row's name, in any
  // case, is refused.
  Validated<std::string> host = ValidateDomain(*data.text(), rows_, &row);
  if (const ValidationError* refused = std::get_if<ValidationError>(&host)) {
    ShowRefusal(window_, refused->message);
    // After a refusal the row keeps its old name, and the list is told there was no error.
    return toolbox::kListNoErr;
  }
  row = RowOf(std::get<std::string>(host));
  // The renamed row may move in the order, so the rows are sorted again and the list is asked to
  // refresh its items.
  std::stable_sort(rows_.begin(), rows_.end(), ByDomain);
  list_->UpdateItems({});
  return toolbox::kListNoErr;
}

void BrowserPane::Reset() {
  // Unticked is stored as the plug-in not deactivated. The sites are cleared only in the copies
  // until Store runs.
  window_.FindControl(ID(kLeaveDownloadsToBrowserID))->SetValue(0);
  Fill({});
}

bool BrowserPane::HandleCommand(values::FourCharCode command) {
  if (command == kAddSpecialHostCommand) {
    // Inserting at the front shifts every item ID by one, so an edit still open on item n would
    // otherwise point at a different row.
    if (list_->IsEditing()) list_->EndEdit();
    // A new row has no name yet, so it sorts first; its cell opens for typing.
    rows_.insert(rows_.begin(), RowOf(""));
    Reload();
    list_->SetSelectedItems({1});
    list_->BeginEdit(1, kSpecialHostColumn);
    return true;
  }
  if (command == kRemoveSpecialHostCommand) {
    if (list_->IsEditing()) list_->EndEdit();
    std::vector<toolbox::ListItemID> selected = list_->SelectedItems();
    // Erasing from the highest position down keeps the lower positions valid. For example,
    // selected {2, 5} erases rows_[4] first, then rows_[1].
    std::sort(selected.rbegin(), selected.rend());
    for (toolbox::ListItemID item : selected) {
      if (item >= 1 && item <= rows_.size())
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(item - 1));
    }
    Reload();
    return true;
  }
  return false;
}

void BrowserPane::Store() {
  if (list_->IsEditing()) list_->EndEdit();
  values::Array hosts;
  for (const DomainRow& row : rows_) {
    // Rows left without a name, such as an added row never typed into, are not stored.
    if (!row.domain().empty()) hosts.emplace_back(row.domain());
  }
  util::WriteSetting(util::kSpecialCasedDomainsKey, std::move(hosts));
  util::WriteSetting(util::kPluginDeactivatedKey,
                     window_.FindControl(ID(kLeaveDownloadsToBrowserID))->Value() != 0);
}

std::unique_ptr<PreferencesPane> MakeBrowserPane(toolbox::Window& window, double top) {
  return std::make_unique<BrowserPane>(window, top);
}

}  // namespace prefs_window
