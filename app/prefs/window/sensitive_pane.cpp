/*
 * Builds the Sensitive Servers pane with an editable table type of its own. Each DomainTable keeps
 * a vector of rows as its model and a list view whose item IDs are 1-based positions in that
 * vector, and it answers the view's cell reads and edits through one callback. Edits land in the
 * rows at once, which are kept sorted by domain. The pane reads the rows only at Store, where it
 * drops rows without a domain and writes the blocked list and the limit map in one settings
 * change; BoundPane handles the check box and the number field.
 */
#include "app/prefs/window/sensitive_pane.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/pane_layout.h"
#include "app/prefs/window/preferences_window.h"
#include "app/prefs/window/refusal.h"
#include "app/util/settings/default_settings.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/localize.h"

namespace prefs_window {
namespace {

// One editable list of domains, with a limit column when `limits`.
class DomainTable {
 public:
  // The item-data callback captures this, so a table must stay at its address for as long as its
  // list can call back.
  DomainTable(toolbox::Window& window, int paneID, bool limits) : window_(window), limits_(limits) {
    list_.AddColumn({.property = kDomainColumn,
                     .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                     .title = values::Localized("Server"),
                     .min_width = 80,
                     .max_width = 600});
    // With a limit column, the domain column narrows to 200 so that both columns (200 + 100) fit
    // in the 330-wide pane.
    list_.SetColumnWidth(kDomainColumn, limits ? 200 : 300);
    if (limits) {
      list_.AddColumn({.property = kLimitColumn,
                       .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                       .title = values::Localized("At once"),
                       .min_width = 60,
                       .max_width = 200});
      list_.SetColumnWidth(kLimitColumn, 100);
    }
    toolbox::ListCallbacks callbacks;
    callbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                                 toolbox::ListItemData& data,
                                 bool set) { return ItemData(item, property, data, set); };
    list_.SetCallbacks(std::move(callbacks));
    // If the user pane is not found, the list is built but embedded nowhere.
    if (toolbox::Control* pane = window.FindControl(PaneControlID(paneID))) list_.Embed(*pane);
  }

  void Fill(std::vector<DomainRow> rows) {
    // Replaces every row; called at opening with the stored rows and by Reset with an empty
    // vector.
    rows_ = std::move(rows);
    Sort();
    Reload();
  }
  const std::vector<DomainRow>& rows() const { return rows_; }
  toolbox::ListView& list() { return list_; }

  void Add() {
    // An open cell is closed first so that its text lands in its own row before positions shift.
    if (list_.IsEditing()) list_.EndEdit();
    // A new row has no domain yet, so it sorts first; its domain cell opens for typing.
    DomainRow row;
    row.dict["domain"] = values::Value(std::string());
    rows_.insert(rows_.begin(), std::move(row));
    Reload();
    // The new row is item 1 after the reload, because it was put at position 0.
    list_.SetSelectedItems({1});
    list_.BeginEdit(1, kDomainColumn);
  }
  void RemoveSelected() {
    if (list_.IsEditing()) list_.EndEdit();
    std::vector<toolbox::ListItemID> selected = list_.SelectedItems();
    // Erased from the highest item down so that earlier erasures do not shift later ones: with
    // items 2 and 5 selected, 5 goes first, then 2, whereas ascending order would erase the row
    // that had been item 6.
    std::sort(selected.rbegin(), selected.rend());
    for (toolbox::ListItemID item : selected) {
      // Items outside the rows are skipped.
      if (item >= 1 && item <= rows_.size())
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(item - 1));
    }
    Reload();
  }
  void EndEditing() {
    if (list_.IsEditing()) list_.EndEdit();
  }

 private:
  void Sort() {
    // Stable and in byte order, so letter case matters ("Beta" sorts before "alpha") and rows with
    // equal domains keep their order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const DomainRow& a, const DomainRow& b) { return a.domain() < b.domain(); });
  }
  void Reload() {
    // Item IDs are rebuilt from 1 up to the row count, so any open edit is closed before its ID
    // loses its meaning.
    if (list_.IsEditing()) list_.EndEdit();
    list_.RemoveAllItems();
    std::vector<toolbox::ListItemID> ids;
    for (std::size_t i = 0; i < rows_.size(); ++i) ids.push_back(i + 1);
    list_.AddItems(0, ids);
  }
  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set) {
    // Item IDs count from 1; 0 and anything past the last row are unknown.
    if (item == 0 || item > rows_.size()) return toolbox::kListItemNotFound;
    DomainRow& row = rows_[item - 1];
    // Every row reports itself as editable.
    if (property == toolbox::kListPropertyEditable) {
      data.SetBoolean(true);
      return toolbox::kListNoErr;
    }
    // The limit column is answered only in a table that has one.
    if (property != kDomainColumn && !(limits_ && property == kLimitColumn))
      return toolbox::kListPropertyNotSupported;
    if (!set) {
      if (property == kDomainColumn) {
        data.SetText(row.domain());
      } else {
        const values::Value* limit = row.dict.count("limit") ? &row.dict.at("limit") : nullptr;
        // A row with no limit yet, such as one just added, shows an empty cell.
        data.SetText(limit ? std::to_string(limit->Int64Or(0)) : std::string());
      }
      return toolbox::kListNoErr;
    }
    // A set that carries no text is refused.
    if (!data.text()) return toolbox::kListPropertyNotSupported;
    if (property == kDomainColumn) {
      // Checks the typed text against this table's rows, passing the edited row as well; the other
      // table is not consulted.
      Validated<std::string> domain = ValidateDomain(*data.text(), rows_, &row);
      if (const ValidationError* refused = std::get_if<ValidationError>(&domain)) {
        ShowRefusal(window_, refused->message);
        // A refused domain leaves the row as it was and, after the message is shown, reports
        // success to the list.
        return toolbox::kListNoErr;
      }
      row.dict["domain"] = values::Value(std::get<std::string>(domain));
      // A changed domain can move the row, so the table re-sorts; IDs stay positional, so rows may
      // now sit under different IDs.
      Sort();
      list_.UpdateItems({});
    } else {
      // Digits only; anything else leaves the limit as it was.
      const std::string& text = *data.text();
      // Example: "12" stores 12, while "", "-3", "1e3" and "1234567" keep the old limit; the
      // six-digit cap keeps stoi in range, and "0" is accepted and stores 0.
      if (!text.empty() && text.size() <= 6 &&
          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        row.dict["limit"] = values::Value(static_cast<std::int32_t>(std::stoi(text)));
      }
      list_.UpdateItems({item});
    }
    return toolbox::kListNoErr;
  }

  // The window in which refusals are shown.
  toolbox::Window& window_;
  // Whether the limit column exists and is answered.
  bool limits_;
  // The model: row i is list item i + 1, kept sorted by domain except just after Add.
  std::vector<DomainRow> rows_;
  toolbox::ListView list_;
};

std::vector<DomainRow> BlockedRows(const util::Settings& s) {
  std::vector<DomainRow> rows;
  // Each blocked server becomes a row holding only a domain.
  for (const std::string& domain : s.blackList) rows.push_back({{{"domain", values::Value(domain)}}});
  return rows;
}

std::vector<DomainRow> LimitRows(const util::Settings& s) {
  std::vector<DomainRow> rows;
  for (const auto& [domain, limit] : s.domainLimits)
    rows.push_back({{{"domain", values::Value(domain)}, {"limit", values::Value(limit)}}});
  return rows;
}

class SensitivePane : public BoundPane {
 public:
  SensitivePane(toolbox::Window& w, std::vector<BoundSetting> bound)
      : BoundPane(w, &util::trdefaults::defaultsForSensitivePane, std::move(bound)),
        blocked_(w, kBlockedListID, false),
        limits_(w, kLimitsListID, true) {
    // Only the list controls are registered here; the bound check box and field come with the
    // bindings.
    AddControls({kBlockedLabelID, kBlockedListID, kAddBlockedID, kRemoveBlockedID, kLimitsLabelID,
                 kLimitsListID, kAddLimitID, kRemoveLimitID});
    Load();
    const auto s = util::CurrentSettings();
    // Both tables are filled from one snapshot of the settings, taken after Load set the bound
    // controls.
    blocked_.Fill(BlockedRows(*s));
    limits_.Fill(LimitRows(*s));
  }

  void Reset() override {
    BoundPane::Reset();
    // Both tables are emptied alongside the bound defaults; nothing is stored before OK.
    blocked_.Fill({});
    limits_.Fill({});
  }

  void Store() override {
    BoundPane::Store();
    // Both tables close any open cell first so that text still being typed is in their rows.
    blocked_.EndEditing();
    limits_.EndEditing();
    std::vector<std::string> blackList;
    for (const DomainRow& row : blocked_.rows()) {
      // Rows left without a domain are dropped.
      if (!row.domain().empty()) blackList.push_back(row.domain());
    }
    util::DomainLimits domainLimits;
    for (const DomainRow& row : limits_.rows()) {
      if (row.domain().empty()) continue;
      const auto limit = row.dict.find("limit");
      // A missing limit entry, or one that is not a number, stores 0; two rows with the same
      // domain leave the later row's limit.
      domainLimits[row.domain()] =
          limit == row.dict.end() ? 0 : static_cast<std::int32_t>(limit->second.Int64Or(0));
    }
    // Both lists are replaced, not merged, in one settings change.
    util::ChangeSettings([&](util::Settings& s) {
      s.blackList = std::move(blackList);
      s.domainLimits = std::move(domainLimits);
    });
  }

  bool HandleCommand(values::FourCharCode command) override {
    if (command == kAddBlockedCommand) {
      blocked_.Add();
    } else if (command == kRemoveBlockedCommand) {
      blocked_.RemoveSelected();
    } else if (command == kAddLimitCommand) {
      limits_.Add();
    } else if (command == kRemoveLimitCommand) {
      limits_.RemoveSelected();
    } else {
      // Left for the window to offer to the next pane.
      return false;
    }
    return true;
  }

  // Any identifier other than kLimitsListID gives the blocked list.
  toolbox::ListView& List(int listID) { return listID == kLimitsListID ? limits_.list() : blocked_.list(); }

 private:
  DomainTable blocked_;
  DomainTable limits_;
};

}  // namespace

std::unique_ptr<PreferencesPane> MakeSensitivePane(toolbox::Window& w, double top) {
  // The check box and its number field share the top row, and the lists start 36 lower.
  AddCheck(w, kLimitPerServerID, 24, top, 380, "Downloads at once from one server:");
  AddNumber(w, kMaxDomainDownloadsID, 420, top, 70);
  AddLabel(w, kBlockedLabelID, 24, top += 36, 320, "Never download from:");
  // Each table sits 26 below its label, 320 or 330 wide and 220 high, and its buttons sit 6 below
  // it, at top + 252.
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kBlockedListID),
                .bounds = {24, top + 26, 320, 220}});
  AddButton(w, kAddBlockedID, 24, top + 252, 80, "+", kAddBlockedCommand);
  AddButton(w, kRemoveBlockedID, 110, top + 252, 80, "-", kRemoveBlockedCommand);
  AddLabel(w, kLimitsLabelID, 366, top, 330, "Limits of their own:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kLimitsListID),
                .bounds = {366, top + 26, 330, 220}});
  AddButton(w, kAddLimitID, 366, top + 252, 80, "+", kAddLimitCommand);
  AddButton(w, kRemoveLimitID, 452, top + 252, 80, "-", kRemoveLimitCommand);
  // The check box and the field are bound by key name and by the Settings member each one writes.
  return std::make_unique<SensitivePane>(
      w, std::vector<BoundSetting>{
             BindCheck(kLimitPerServerID, "limit sim dls", &util::Settings::limitSimultaneousDownloads),
             BindNumber(
                 kMaxDomainDownloadsID, "maxDomainDownloads", &util::Settings::maxDomainDownloads, 1, 999,
                 values::Localized("The downloads at once from one server must be a number from 1 to 999.")),
         });
}

toolbox::ListView* GetSensitivePaneList(int listID) {
  auto* pane = dynamic_cast<SensitivePane*>(GetPreferencesPane(kSensitivePane));
  // Null when the window is closed or the pane is not a SensitivePane.
  return pane ? &pane->List(listID) : nullptr;
}

}  // namespace prefs_window
