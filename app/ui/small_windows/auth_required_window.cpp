#include "app/ui/small_windows/auth_required_window.h"

#include <memory>
#include <string>
#include <utility>

#include "app/ui/forms/window_controls.h"
#include "app/ui/ui_helpers.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr double kWidth = 420;
constexpr double kLabelWidth = 100;
constexpr double kFieldLeft = 20 + kLabelWidth + 8;
constexpr double kFieldWidth = kWidth - kFieldLeft - 20;
// The message names a file and a host: three lines of room, so that a longer name than
// the commonest wraps onto a third line instead of being cut off under the fields.
constexpr double kMessageHeight = 60;
constexpr double kRowsTop = 14 + kMessageHeight + 8;

}  // namespace

toolbox::Window* ShowAuthRequiredWindow(const CredentialsRequest& request,
                                        std::function<void(const CredentialsAnswer&)> answer) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("Password Required");
  desc.content = {0, 0, kWidth, kRowsTop + 128};
  desc.close_box = true;
  auto window = toolbox::Window::Create(desc);
  // The nib's text is a format: the file's name first, the host second.
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, kAuthRequiredTextID},
                      .bounds = {20, 14, kWidth - 40, kMessageHeight},
                      .text = values::Format(
                          values::Localized("A user name and password are needed to download %@ from %@."),
                          {request.displayName, request.host})});
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 0},
                      .bounds = {20, kRowsTop + 2, kLabelWidth, 22},
                      .text = values::Localized("User:")});
  toolbox::Control* user = window->AddControl({.kind = ControlKind::kEditText,
                                               .id = {kApplicationSignature, kAuthRequiredUserID},
                                               .bounds = {kFieldLeft, kRowsTop, kFieldWidth, 24}});
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 0},
                      .bounds = {20, kRowsTop + 34, kLabelWidth, 22},
                      .text = values::Localized("Password:")});
  window->AddControl({.kind = ControlKind::kPasswordText,
                      .id = {kApplicationSignature, kAuthRequiredPasswordID},
                      .bounds = {kFieldLeft, kRowsTop + 32, kFieldWidth, 24}});
  window->AddControl({.kind = ControlKind::kCheckBox,
                      .id = {kApplicationSignature, kAuthRequiredRememberID},
                      .bounds = {kFieldLeft, kRowsTop + 62, kFieldWidth, 22},
                      .text = values::Localized("Remember this password")});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 5},
                      .bounds = {kWidth - 240, kRowsTop + 90, 100, 26},
                      .text = values::Localized("Cancel"),
                      .command = toolbox::kCommandCancel,
                      .is_cancel = true});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 6},
                      .bounds = {kWidth - 120, kRowsTop + 90, 100, 26},
                      .text = values::Localized("OK"),
                      .command = toolbox::kCommandOK,
                      .is_default = true});
  window->SetProperty(kApplicationSignature, kAuthRequiredURLProperty, values::Value(request.url));
  window->SetProperty(kApplicationSignature, kAuthRequiredUIDProperty,
                      values::Value(values::Number::Int64(static_cast<std::int64_t>(request.uid))));
  // Answered once, whichever way the window goes.
  auto pending = std::make_shared<std::function<void(const CredentialsAnswer&)>>(std::move(answer));
  auto reply = [pending](const CredentialsAnswer& a) {
    if (!*pending) return;
    auto call = std::move(*pending);
    *pending = nullptr;
    call(a);
  };
  toolbox::Window* raw = window.get();
  window->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                          {toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                          {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                         [raw, reply](runtime::HandlerCall&, runtime::Event& event) {
                           if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose) ||
                               event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
                             raw->RemoveProperty(kApplicationSignature, kAuthRequiredURLProperty);
                             reply(CredentialsAnswer{});
                             return runtime::kEventNotHandledErr;
                           }
                           const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
                           if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
                             return runtime::kEventNotHandledErr;
                           if (raw->Property(kApplicationSignature, kAuthRequiredUIDProperty) == nullptr)
                             return runtime::kEventNotHandledErr;
                           CredentialsAnswer a;
                           if (command == toolbox::kCommandOK) {
                             a.ok = true;
                             a.user = ControlText(*raw, kAuthRequiredUserID);
                             a.password = ControlText(*raw, kAuthRequiredPasswordID);
                             const toolbox::Control* remember =
                                 raw->FindControl(kApplicationSignature, kAuthRequiredRememberID);
                             a.remember = remember && remember->Value() != 0;
                           }
                           reply(a);
                           raw->Release();
                           return runtime::kNoErr;
                         });
  window->Center();
  window->Show();
  if (user) user->SetFocus();
  ui::RequestUserAttention();
  return raw;
}

}  // namespace ui
