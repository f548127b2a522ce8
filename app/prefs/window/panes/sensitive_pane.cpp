/*
 * Builds the Sensitive Servers pane: a check box and a number field bound through BoundPane, plus
 * two DomainList tables, one of blocked servers and one of servers with a download limit of their
 * own. The constructor fills both tables from the current settings, and the window's add and
 * remove commands change their rows. Store writes the bound values first, then turns the table
 * rows into the blocked list and the per-server limit map and replaces both in one settings
 * change.
 */
#include "app/prefs/window/panes/sensitive_pane.h"

#include <string>
#include <utility>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/controls/domain_list.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/keys/default_settings.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

std::vector<DomainRow> BlockedRows(const util::Settings& s) {
  std::vector<DomainRow> rows;
  // One row per blocked server, holding only a domain entry.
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
        blocked_(w, kBlockedListID, {.name = kDomainColumn, .nameTitle = "Server", .nameWidth = 300}),
        limits_(w, kLimitsListID,
                {.name = kDomainColumn,
                 .nameTitle = "Server",
                 .nameWidth = 200,
                 .number = kLimitColumn,
                 .numberTitle = "At once",
                 .numberWidth = 100}) {
    // Only the list controls are registered here; the check box and number field come with the
    // bindings.
    AddControls({kBlockedLabelID, kBlockedListID, kAddBlockedID, kRemoveBlockedID, kLimitsLabelID,
                 kLimitsListID, kAddLimitID, kRemoveLimitID});
    Load();
    // Both tables read one snapshot of the settings, taken after Load has set the bound controls.
    const auto s = util::CurrentSettings();
    blocked_.Fill(BlockedRows(*s));
    limits_.Fill(LimitRows(*s));
  }

  void Reset() override {
    // The bound controls go back to their defaults and both tables are left with no rows; nothing
    // is stored before OK.
    BoundPane::Reset();
    blocked_.Fill({});
    limits_.Fill({});
  }

  void Store() override {
    BoundPane::Store();
    std::vector<std::string> blackList = blocked_.NamesToStore();
    util::DomainLimits domainLimits;
    // Closes any open cell in the limits table so that a value still being typed is in its rows
    // before they are read.
    limits_.EndEditing();
    for (const DomainRow& row : limits_.rows()) {
      // Rows whose domain was never typed are dropped.
      if (row.domain().empty()) continue;
      const auto limit = row.dict.find("limit");
      // A row with no limit, or one that is not a number, stores 0; when two rows share a domain,
      // the later row's limit wins.
      domainLimits[row.domain()] =
          limit == row.dict.end() ? 0 : static_cast<std::int32_t>(limit->second.Int64Or(0));
    }
    // Both lists are replaced, not merged, inside one change call.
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
      // Any other command is left for the window to offer to the other panes.
      return false;
    }
    return true;
  }

  // Any identifier other than kLimitsListID gives the blocked list.
  toolbox::ListView& List(int listID) { return listID == kLimitsListID ? limits_.list() : blocked_.list(); }

 private:
  DomainList blocked_;
  DomainList limits_;
};

}  // namespace

std::unique_ptr<PreferencesPane> MakeSensitivePane(toolbox::Window& w, double top) {
  AddCheck(w, kLimitPerServerID, 24, top, 380, "Downloads at once from one server:");
  AddNumber(w, kMaxDomainDownloadsID, 420, top, 70);
  // The lists start 36 below the top row; each user pane sits 26 below its label and is 220 high,
  // and the + and - buttons sit 6 under it, at top + 252.
  AddLabel(w, kBlockedLabelID, 24, top += 36, 320, "Never download from:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kBlockedListID),
                .bounds = {24, top + 26, 320, 220}});
  AddButton(w, kAddBlockedID, 24, top + 252, 80, "+", kAddBlockedCommand);
  AddButton(w, kRemoveBlockedID, 110, top + 252, 80, "-", kRemoveBlockedCommand);
  // The limits column starts at 366, 22 points right of the blocked list's right edge at 344.
  AddLabel(w, kLimitsLabelID, 366, top, 330, "Limits of their own:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kLimitsListID),
                .bounds = {366, top + 26, 330, 220}});
  AddButton(w, kAddLimitID, 366, top + 252, 80, "+", kAddLimitCommand);
  AddButton(w, kRemoveLimitID, 452, top + 252, 80, "-", kRemoveLimitCommand);
  return std::make_unique<SensitivePane>(
      w, std::vector<BoundSetting>{
             BindCheck(kLimitPerServerID, util::kLimitSimultaneousDownloadsSetting),
             BindNumber(
                 kMaxDomainDownloadsID, util::kMaxDomainDownloadsSetting, 1, 999,
                 values::Localized("The downloads at once from one server must be a number from 1 to 999.")),
         });
}

toolbox::ListView* GetSensitivePaneList(int listID) {
  auto* pane = dynamic_cast<SensitivePane*>(GetPreferencesPane(kSensitivePane));
  // Null when the window is closed or the pane with that identifier is not a SensitivePane.
  return pane ? &pane->List(listID) : nullptr;
}

}  // namespace prefs_window
