/*
 * Builds the browser pane's controls from a given top and hands its site list to a DomainList. The
 * constructor loads the checkbox and the stored sites, Reset puts factory values in the window,
 * the + and - commands edit the list, and Store writes both settings back. Nothing reaches the
 * settings before Store.
 */
#include "app/prefs/window/panes/browser_pane.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/prefs/window/controls/domain_list.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;

// The same signature and number pair as PaneControlID, so either finds the same control.
toolbox::ControlID ID(std::int32_t n) {
  return {toolbox::kApplicationSignature, n};
}

// A row with a name and no limit.
DomainRow RowOf(const std::string& host) {
  return DomainRow{values::Dictionary{{"domain", values::Value(host)}}};
}

}  // namespace

// The IDs of the six controls the constructor adds.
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
  // The list lives in this user pane: DomainList embeds itself in the control found by this ID.
  window.AddControl(
      {.kind = ControlKind::kUserPane, .id = ID(kSpecialHostsListID), .bounds = {24, top + 58, 512, 120}});
  // The buttons sit 4 points below the 120-point list.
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

  // Only the name column: `number` stays 0, so there is no limit column.
  sites_ = std::make_unique<DomainList>(
      window, kSpecialHostsListID,
      DomainListColumns{.name = kSpecialHostColumn, .nameTitle = "Site", .nameWidth = 496});

  // Ticked when the deactivated setting is true.
  window.FindControl(ID(kLeaveDownloadsToBrowserID))
      ->SetValue(util::ReadSetting(util::kPluginDeactivatedKey) ? 1 : 0);
  std::vector<DomainRow> rows;
  for (const values::Value& host :
       util::ReadStoredSetting(util::kSpecialCasedDomainsKey).value_or(values::Array{})) {
    if (const std::string* name = host.AsString(); name != nullptr && !name->empty())
      rows.push_back(RowOf(*name));
  }
  sites_->Fill(std::move(rows));
}

BrowserPane::~BrowserPane() = default;

std::vector<std::string> BrowserPane::hosts() const {
  std::vector<std::string> out;
  // Unlike Store, this keeps rows without a name and does not end an edit.
  for (const DomainRow& row : sites_->rows()) out.push_back(row.domain());
  return out;
}

toolbox::ListView& BrowserPane::list() {
  return sites_->list();
}

void BrowserPane::Reset() {
  // Only the window changes; the settings keep their values until Store.
  window_.FindControl(ID(kLeaveDownloadsToBrowserID))->SetValue(0);
  sites_->Fill({});
}

bool BrowserPane::HandleCommand(values::FourCharCode command) {
  if (command == kAddSpecialHostCommand) {
    sites_->Add();
  } else if (command == kRemoveSpecialHostCommand) {
    sites_->RemoveSelected();
  } else {
    // Other commands are not handled here and answer false.
    return false;
  }
  return true;
}

void BrowserPane::Store() {
  values::Array hosts;
  // NamesToStore ends an open edit first, so a name still being typed is stored.
  for (std::string& host : sites_->NamesToStore()) hosts.emplace_back(std::move(host));
  util::WriteSetting(util::kSpecialCasedDomainsKey, std::move(hosts));
  // A ticked box stores true.
  util::WriteSetting(util::kPluginDeactivatedKey,
                     window_.FindControl(ID(kLeaveDownloadsToBrowserID))->Value() != 0);
}

std::unique_ptr<PreferencesPane> MakeBrowserPane(toolbox::Window& window, double top) {
  return std::make_unique<BrowserPane>(window, top);
}

}  // namespace prefs_window
