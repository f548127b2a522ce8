/*
 * Shows the host-key store's rows in a three-column list whose cells are computed from rows_ on
 * request, lets rows be removed, and writes the removals back at Store. The constructor reads the
 * store once into both shown_ and rows_. RemoveSelected and Reset change only rows_, and Reload
 * rebuilds the list's item IDs after each change. An item ID is a row's position plus one, so IDs
 * are renumbered whenever a row leaves. Store takes out of the live store only the rows that were
 * in shown_ and are gone from rows_.
 */
#include "app/prefs/window/sharing/trusted_hosts_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/prefs/window/controls/pane_layout.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {

TrustedHostsList::TrustedHostsList(toolbox::Window& window, int listPane, int keyLabel)
    : window_(window), keyLabel_(keyLabel) {
  list_.AddColumn({.property = kTrustedHostColumn,
                   .flags = toolbox::kListColumnSelectable,
                   .title = values::Localized("Computer"),
                   .min_width = 80,
                   .max_width = 400});
  list_.AddColumn({.property = kTrustedKeyColumn,
                   .flags = toolbox::kListColumnSelectable,
                   .title = values::Localized("Key"),
                   .min_width = 80,
                   .max_width = 800});
  list_.AddColumn({.property = kTrustedSessionColumn,
                   .kind = toolbox::ListColumnKind::kCheckBox,
                   .title = values::Localized("Until Quit"),
                   .min_width = 60,
                   .max_width = 200});
  // A key (ten groups of four hex digits) is longer than its column: the chosen row's
  // shows whole under the list.
  list_.SetColumnWidth(kTrustedHostColumn, 150);
  list_.SetColumnWidth(kTrustedKeyColumn, 400);
  list_.SetColumnWidth(kTrustedSessionColumn, 100);
  toolbox::ListCallbacks callbacks;
  // Every cell is read through ItemData, so after Reload re-adds the items the cells follow the
  // current rows_.
  callbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                               toolbox::ListItemData& data,
                               bool set) { return ItemData(item, property, data, set); };
  // Only a change in the selection refreshes the key label under the list.
  callbacks.notify = [this](toolbox::ListItemID, toolbox::ListNotification what) {
    if (what == toolbox::ListNotification::kSelectionSetChanged) ShowChosenKey();
  };
  list_.SetCallbacks(std::move(callbacks));
  // If the pane control is not found, the list is not embedded, but the rows are still read and
  // kept.
  if (toolbox::Control* pane = window.FindControl(PaneControlID(listPane))) list_.Embed(*pane);
  shown_ = sharing::HostPolicyManager::Default().ArrayForPreferences();
  // Both copies start equal, so Store does nothing until a row is removed or Reset runs.
  rows_ = shown_;
  Reload();
}

// Erasing a row shifts every later row's ID down by one, so all items are removed and re-added as
// 1..rows_.size(). Item n stands for rows_[n-1].
void TrustedHostsList::Reload() {
  list_.RemoveAllItems();
  std::vector<toolbox::ListItemID> ids;
  for (std::size_t i = 0; i < rows_.size(); ++i) ids.push_back(i + 1);
  list_.AddItems(0, ids);
  ShowChosenKey();
}

// The label is cleared when no row or several rows are chosen. With exactly one row chosen, it
// shows that row's key cell as ItemData makes it, so "Any key" or "Without enciphering" can appear
// there too.
void TrustedHostsList::ShowChosenKey() {
  toolbox::Control* label = window_.FindControl(PaneControlID(keyLabel_));
  if (label == nullptr) return;
  const std::vector<toolbox::ListItemID> selected = list_.SelectedItems();
  label->SetText(selected.size() == 1 ? list_.CellText(selected.front(), kTrustedKeyColumn) : std::string());
}

toolbox::Status TrustedHostsList::ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                                           toolbox::ListItemData& data, bool set) {
  // IDs are 1-based. With 3 rows only 1, 2 and 3 are found; 0 and 4 are not.
  if (item == 0 || item > rows_.size()) return toolbox::kListItemNotFound;
  if (property == toolbox::kListPropertyEditable) {
    data.SetBoolean(false);
    return toolbox::kListNoErr;
  }
  // Writes are refused, so clicking the Until Quit check box leaves the row unchanged.
  if (set) return toolbox::kListPropertyNotSupported;
  const values::Value& row = rows_[item - 1];
  std::string host, key;
  // A missing or empty hostname is shown as "Any computer". A missing or empty fingerprint is
  // shown as "Without enciphering", and "*" is shown as "Any key".
  const bool hasHost = row.GetString("hostname", host) == values::Lookup::kOk && !host.empty();
  const bool hasKey = row.GetString("fingerprint", key) == values::Lookup::kOk && !key.empty();
  if (property == kTrustedHostColumn) {
    data.SetText(hasHost ? host : values::Localized("Any computer"));
  } else if (property == kTrustedKeyColumn) {
    if (!hasKey) {
      data.SetText(values::Localized("Without enciphering"));
    } else {
      data.SetText(key == "*" ? values::Localized("Any key") : key);
    }
  } else if (property == kTrustedSessionColumn) {
    const values::Value* session = row.Find("session only");
    // The box is on only when "session only" exists and reads as true.
    data.SetCheckBox(session != nullptr && session->BoolOr(false));
  } else {
    return toolbox::kListPropertyNotSupported;
  }
  return toolbox::kListNoErr;
}

void TrustedHostsList::RemoveSelected() {
  std::vector<toolbox::ListItemID> selected = list_.SelectedItems();
  // Rows are erased from the highest ID down so each erase leaves the positions still to erase
  // unchanged. With rows 2 and 4 of 5 chosen, rows_[3] goes first, then rows_[1]. IDs outside the
  // rows are skipped.
  std::sort(selected.rbegin(), selected.rend());
  for (toolbox::ListItemID item : selected) {
    if (item >= 1 && item <= rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(item - 1));
  }
  Reload();
}

void TrustedHostsList::Reset() {
  // Only the window's copy is emptied. The store itself changes at Store, which then removes every
  // row that was shown.
  rows_.clear();
  Reload();
}

void TrustedHostsList::Store() {
  if (rows_ == shown_) return;
  // The store as it is now, less the rows removed here: a peer trusted while the window
  // was open stays trusted.
  values::Array keep;
  for (const values::Value& row : sharing::HostPolicyManager::Default().ArrayForPreferences()) {
    // Rows compare by whole value, so a store row that changed since the window opened no longer
    // matches shown_ and is kept.
    const bool removed = std::find(shown_.begin(), shown_.end(), row) != shown_.end() &&
                         std::find(rows_.begin(), rows_.end(), row) == rows_.end();
    if (!removed) keep.push_back(row);
  }
  sharing::HostPolicyManager::Default().ReconfigureFromPreferencesArray(keep);
  // The stored rows become the new baseline, so a second Store with no new removals returns at
  // once.
  shown_ = rows_;
}

}  // namespace prefs_window
