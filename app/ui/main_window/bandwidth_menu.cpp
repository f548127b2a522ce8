/*
 * Builds the bandwidth button's menus, keeps their marks and titles in step with the engine's
 * limits, and turns their commands into limit changes. Two menus are made on first use and kept in
 * statics: one for downloads only, and one for downloads plus uploads. The interface mode picks
 * which of them the button carries. The handler on the main window applies a chosen item at once.
 * While a bandwidth menu is prepared for showing, the handler refreshes that menu and copies the
 * requested item's text and mark into the event.
 */
#include "app/ui/main_window/bandwidth_menu.h"

#include "app/engine/limits/limit_settings.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/views/small_views.h"
#include "app/util/commands/command_codes.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {

using engine::TransferDirection;

namespace {

std::string LimitText(TransferDirection direction) {
  // The limit is read in bytes per second and shown in KB/s, so 65536 becomes 64.0 through the
  // localised format.
  return values::Format(values::Localized("kLimitFormat"),
                        {static_cast<double>(engine::BandwidthLimitBytesPerSecond(direction)) / 1024.0});
}

toolbox::MenuRef& Menu(bool advanced) {
  static toolbox::MenuRef simple, full;
  auto& menu = advanced ? full : simple;
  // The menu is created on the first request and reused afterwards, so marks and texts set on it
  // carry over between showings.
  if (!menu) menu = MakeBandwidthMenu(advanced);
  return menu;
}

void SetLimit(TransferDirection direction, bool on) {
  // Only the on flag changes. The rate in force is passed back unchanged, so switching a limit off
  // and on again restores the same rate.
  engine::ChangeBandwidthLimit(direction, {engine::BandwidthLimitBytesPerSecond(direction), on});
}

}  // namespace

toolbox::MenuRef MakeBandwidthMenu(bool advanced) {
  auto menu = toolbox::Menu::Create(advanced ? kAdvancedBandwidthMenuID : kBandwidthMenuID,
                                    advanced ? "advancedBandwidthMenu" : "bandwidthMenu");
  const auto heading = [&](const char* text) {
    toolbox::MenuItem item;
    item.text = values::Localized(text);
    item.enabled = false;
    menu->AppendItem(item);
  };
  if (advanced) heading("Downloads");
  menu->AppendItem(values::Localized("No Limit"), util::kCmdDownloadLimitOff);
  menu->AppendItem(values::Localized("Limit"), util::kCmdDownloadLimitOn);
  if (advanced) {
    menu->AppendSeparator();
    heading("Uploads");
    menu->AppendItem(values::Localized("No Limit"), util::kCmdUploadLimitOff);
    menu->AppendItem(values::Localized("Limit"), util::kCmdUploadLimitOn);
  }
  return menu;
}

void AttachBandwidthMenu() {
  toolbox::Control* button = FindMainControl(mainwindow::kBandwidthButton);
  auto* view = button ? dynamic_cast<SmallButton*>(button->GetView()) : nullptr;
  if (!view) return;
  const toolbox::MenuRef& menu = Menu(!IsSimpleMode());
  // The menu is set only when it differs, so the repeated calls from the update pass change
  // nothing once the mode's menu is on the button.
  if (view->GetMenu() != menu) view->SetMenu(menu);
}

void UpdateBandwidthMenu(toolbox::Menu& menu) {
  const bool downloadOn = engine::IsBandwidthLimitOn(TransferDirection::kDownload);
  // A 0 index means the menu lacks the command, so each item is touched only when the menu holds
  // it.
  if (int i = menu.IndexOfCommand(util::kCmdDownloadLimitOff))
    menu.SetItemMark(i, downloadOn ? 0 : toolbox::kCheckMark);
  if (int i = menu.IndexOfCommand(util::kCmdDownloadLimitOn)) {
    menu.SetItemMark(i, downloadOn ? toolbox::kCheckMark : 0);
    menu.SetItemText(i, LimitText(TransferDirection::kDownload));
  }
  // The simple menu has no upload items, so it stops here after the download part.
  if (menu.IndexOfCommand(util::kCmdUploadLimitOff) == 0) return;
  const bool uploadOn = engine::IsBandwidthLimitOn(TransferDirection::kUpload);
  menu.SetItemMark(menu.IndexOfCommand(util::kCmdUploadLimitOff), uploadOn ? 0 : toolbox::kCheckMark);
  if (int i = menu.IndexOfCommand(util::kCmdUploadLimitOn)) {
    menu.SetItemMark(i, uploadOn ? toolbox::kCheckMark : 0);
    menu.SetItemText(i, LimitText(TransferDirection::kUpload));
  }
}

bool ApplyBandwidthMenuCommand(values::FourCharCode command) {
  if (command == util::kCmdDownloadLimitOff || command == util::kCmdDownloadLimitOn)
    SetLimit(TransferDirection::kDownload, command == util::kCmdDownloadLimitOn);
  else if (command == util::kCmdUploadLimitOff || command == util::kCmdUploadLimitOn)
    SetLimit(TransferDirection::kUpload, command == util::kCmdUploadLimitOn);
  else
    return false;
  return true;
}

std::vector<runtime::HandlerRef> InstallBandwidthMenu() {
  AttachBandwidthMenu();
  toolbox::Window* w = GetMainWindow();
  // Without a main window the menu may still be on the button, but no handler is installed for its
  // items.
  if (!w) return {};
  std::vector<runtime::HandlerRef> handlers;
  handlers.push_back(w->InstallHandler(
      {{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
       {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus}},
      [](runtime::HandlerCall&, runtime::Event& event) {
        const toolbox::Command command = toolbox::GetCommand(event);
        if (command.id != util::kCmdDownloadLimitOff && command.id != util::kCmdDownloadLimitOn &&
            command.id != util::kCmdUploadLimitOff && command.id != util::kCmdUploadLimitOn)
          return runtime::kEventNotHandledErr;
        if (event.kind() == toolbox::kEventCommandProcess) {
          ApplyBandwidthMenuCommand(command.id);
          return runtime::kNoErr;
        }
        // The menu is brought up to date while it is prepared for showing.
        if (command.menu_id != kBandwidthMenuID && command.menu_id != kAdvancedBandwidthMenuID)
          return runtime::kEventNotHandledErr;
        toolbox::Menu& menu = *Menu(command.menu_id == kAdvancedBandwidthMenuID);
        UpdateBandwidthMenu(menu);
        const int item = command.item;
        if (const toolbox::MenuItem* i = menu.Item(item)) {
          toolbox::SetCommandText(event, i->text);
          toolbox::SetCommandMark(event, i->mark);
        }
        // Both choices stay enabled, and the check mark shows which one holds.
        toolbox::SetCommandEnabled(event, true);
        return runtime::kNoErr;
      }));
  return handlers;
}

}  // namespace ui
