#pragma once
// The sheet that names a new server of My Servers, dropped from the window whose form
// holds the server (the connect dialog, the send-files window). Add stays dimmed until the
// name holds more than blanks; a name My Servers already holds is refused with a note and
// the sheet stays open, so another can be typed. What the name is saved with is the
// caller's.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/forms/dialog_controllers.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

// Controls (signature 'Truv').
inline constexpr std::int32_t kAddServerSheetField = 31;
inline constexpr std::int32_t kAddServerSheetOKButton = 32;

// The sheet on `parent`, not shown yet.
std::shared_ptr<toolbox::Window> MakeAddServerSheet(toolbox::Window& parent);

// Add lit for a name that holds more than blanks, dimmed otherwise; `field` is the sheet's
// name field.
void AddServerSheetNameChanged(toolbox::Control& field);

// Readies the name field (empty, holding the keyboard, Add dimmed) and shows the sheet.
void ShowAddServerSheet(toolbox::Window& sheet);

// Shows `sheet` with Add sending `add` and Cancel `cancel` while the controller lives.
template <class Controller>
void ShowAddServerSheet(toolbox::Window& sheet, const std::weak_ptr<Controller>& self,
                        DialogMessage<Controller> add, DialogMessage<Controller> cancel) {
  InstallDialogCommands<Controller>(sheet, self, std::move(cancel), {{toolbox::kCommandOK, std::move(add)}},
                                    DialogCloseBox::kNone);
  ShowAddServerSheet(sheet);
}

// The name typed, trimmed, when it may be saved: nothing for an empty name, nor for one
// My Servers already holds (which a note says).
std::optional<std::string> AddServerSheetName(const toolbox::Window& sheet);

}  // namespace ui
