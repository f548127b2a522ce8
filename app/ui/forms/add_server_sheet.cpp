/*
 * Builds, shows and reads the sheet that names a new My Servers entry. MakeAddServerSheet lays out
 * a label, the name field, Cancel and Add. ShowAddServerSheet then clears the field and routes its
 * changes to AddServerSheetNameChanged, so Add lights only while browser::HasConnectText accepts
 * the name. When Add is chosen, the caller reads AddServerSheetName, which trims the text and
 * refuses an empty name or one a favourite already uses.
 */
#include "app/ui/forms/add_server_sheet.h"

#include "app/browser/favourites/connect_form.h"
#include "app/browser/favourites/favourites.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/services/ui_handles.h"
#include "app/util/desktop/standard_alert_service.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

std::string L(const char* text) {
  return values::Localized(text);
}

}  // namespace

std::shared_ptr<toolbox::Window> MakeAddServerSheet(toolbox::Window& parent) {
  // The content is 380 by 120, and the buttons share the bottom row. Add's right edge, 272 + 92 =
  // 364, lines up with the field's, 16 + 348.
  std::shared_ptr<toolbox::Window> sheet = toolbox::Window::Create({.kind = toolbox::WindowKind::kSheet,
                                                                    .title = L("Add to My Servers"),
                                                                    .content = {0, 0, 380, 120},
                                                                    .parent = &parent});
  toolbox::Window& s = *sheet;
  s.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, 60},
                .bounds = {16, 14, 348, 20},
                .text = L("Name of the new server in My Servers:")});
  s.AddControl({.kind = ControlKind::kEditText,
                .id = {kApplicationSignature, kAddServerSheetField},
                .bounds = {16, 40, 348, 24}});
  s.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, 61},
                .bounds = {176, 80, 92, 26},
                .text = L("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  s.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kAddServerSheetOKButton},
                .bounds = {272, 80, 92, 26},
                .text = L("Add"),
                .command = toolbox::kCommandOK,
                .is_default = true});
  return sheet;
}

// The window is taken from the field itself, so one handler serves every sheet that
// MakeAddServerSheet builds.
void AddServerSheetNameChanged(toolbox::Control& field) {
  EnableControl(&field.window(), kAddServerSheetOKButton, browser::HasConnectText(field.Text()));
}

void ShowAddServerSheet(toolbox::Window& sheet) {
  if (toolbox::Control* field = FindAppControl(sheet, kAddServerSheetField)) {
    field->SetValueChangedHandler([](toolbox::Control& c) { AddServerSheetNameChanged(c); });
    field->SetText("");
    field->SetFocus();
  }
  // Add is dimmed here whether or not clearing the field fired the change handler, and also when
  // the field was not found.
  EnableControl(&sheet, kAddServerSheetOKButton, false);
  sheet.ShowSheet();
}

std::optional<std::string> AddServerSheetName(const toolbox::Window& sheet) {
  std::string name = browser::TrimConnectField(ControlText(sheet, kAddServerSheetField));
  if (name.empty()) return std::nullopt;
  // A taken name brings up a note and yields nothing. The check runs on the trimmed name.
  if (browser::FavouriteFindByName(name)) {
    util::StandardAlertSlot::Get().RunStandardAlert(
        AlertType::kNote, L("There is already a favourite with that name."), std::nullopt);
    return std::nullopt;
  }
  return name;
}

}  // namespace ui
