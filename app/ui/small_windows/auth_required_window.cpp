/*
 * Builds the credentials dialog for a download whose server or proxy wants a user and password,
 * and passes the person's answer to the caller's callback. Heights are worked out top-down: the
 * wrapped message decides where the rows start, and the note pushes the buttons down. The note
 * appears only when the password could be remembered but the stored passwords are unreadable. The
 * callback is wrapped in a shared one-shot reply, so OK, Cancel, close and dispose all answer
 * through it, and only the first answer is delivered. OK and Cancel answer and then release the
 * window; close and dispose answer with a default answer and let the event go on.
 */
#include "app/ui/small_windows/auth_required_window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "app/queue/events/download_question_texts.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/ui_helpers.h"
#include "app/util/credentials/auth_items.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr double kWidth = 420;
constexpr double kLabelWidth = 100;
// 20 + 100 + 8 = 128 points from the left edge.
constexpr double kFieldLeft = 20 + kLabelWidth + 8;
// 420 − 128 − 20 = 272 points, which leaves a 20-point right margin.
constexpr double kFieldWidth = kWidth - kFieldLeft - 20;
// The message names a file and who asks, then the realm and, after a refusal, the reply:
// it gets the height its wrapped lines need, at least three lines' worth, so that a long
// name or reply is never cut off under the fields.
constexpr double kMinMessageHeight = 60;

}  // namespace

toolbox::Window* ShowAuthRequiredWindow(const queue::CredentialsRequest& request,
                                        std::function<void(const queue::CredentialsAnswer&)> answer) {
  const std::string message = queue::CredentialsQuestionText(request);
  // A message that wraps to 71.3 points becomes ceil(71.3) + 4 = 76; a single line of 17 gives 21,
  // so it is raised to the 60 minimum.
  const double messageHeight =
      std::max(kMinMessageHeight,
               std::ceil(toolbox::MeasureWrappedText(
                             message, toolbox::GetThemeFont(toolbox::ThemeFont::kSystem), kWidth - 40)
                             .height) +
                   4);
  // With the 60-point minimum, the rows start at 14 + 60 + 8 = 82.
  const double rowsTop = 14 + messageHeight + 8;
  // While the stored passwords cannot be read, a remembered one cannot be stored either:
  // the person learns it where the choice is made.
  const bool rememberable = !request.proxy;
  // The note is never shown for a proxy, since a proxy gets no remember box for it to explain.
  const std::string note =
      rememberable && util::AuthItemsUnreadable() ? values::Localized(kRememberUntilQuitNote) : std::string();
  const double noteHeight =
      note.empty() ? 0
                   : std::ceil(toolbox::MeasureWrappedText(
                                   note, toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem), kFieldWidth)
                                   .height) +
                         4;
  // The rows take 90 points: user at 0, password at 32 and remember at 62. A note placed at
  // rowsTop + 86 adds its height plus a 4-point gap.
  const double buttonsTop = rowsTop + 90 + (note.empty() ? 0 : noteHeight + 4);
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized(queue::kCredentialsWindowTitle);
  // The content ends 38 points below the buttons' top: 26 for the buttons and 12 of margin.
  desc.content = {0, 0, kWidth, buttonsTop + 38};
  desc.close_box = true;
  auto window = toolbox::Window::Create(desc);
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, kAuthRequiredTextID},
                      .bounds = {20, 14, kWidth - 40, messageHeight},
                      .text = message});
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 0},
                      .bounds = {20, rowsTop + 2, kLabelWidth, 22},
                      .text = values::Localized("User:")});
  // Asked again after a refusal, the user name sent stays: mostly the password was wrong.
  toolbox::Control* user = window->AddControl({.kind = ControlKind::kEditText,
                                               .id = {kApplicationSignature, kAuthRequiredUserID},
                                               .bounds = {kFieldLeft, rowsTop, kFieldWidth, 24},
                                               .text = request.user});
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 0},
                      .bounds = {20, rowsTop + 34, kLabelWidth, 22},
                      .text = values::Localized("Password:")});
  // The password field always starts empty, even when a user name is filled in.
  toolbox::Control* password = window->AddControl({.kind = ControlKind::kPasswordText,
                                                   .id = {kApplicationSignature, kAuthRequiredPasswordID},
                                                   .bounds = {kFieldLeft, rowsTop + 32, kFieldWidth, 24}});
  // A proxy's credentials are the proxy settings' to keep: there is nothing here to
  // remember them in.
  if (rememberable) {
    // Without this box, FindControl finds nothing on OK, so a.remember stays false.
    window->AddControl({.kind = ControlKind::kCheckBox,
                        .id = {kApplicationSignature, kAuthRequiredRememberID},
                        .bounds = {kFieldLeft, rowsTop + 62, kFieldWidth, 22},
                        .text = values::Localized("Remember this password")});
  }
  if (!note.empty()) {
    window->AddControl({.kind = ControlKind::kStaticText,
                        .id = {kApplicationSignature, kAuthRequiredRememberNoteID},
                        .bounds = {kFieldLeft, rowsTop + 86, kFieldWidth, noteHeight},
                        .text = note,
                        .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  }
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 5},
                      .bounds = {kWidth - 240, buttonsTop, 100, 26},
                      .text = values::Localized("Cancel"),
                      .command = toolbox::kCommandCancel,
                      .is_cancel = true});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 6},
                      .bounds = {kWidth - 120, buttonsTop, 100, 26},
                      .text = values::Localized("OK"),
                      .command = toolbox::kCommandOK,
                      .is_default = true});
  window->SetProperty(kApplicationSignature, kAuthRequiredURLProperty, values::Value(request.url));
  // The handler answers OK or Cancel only while this UID property is present.
  window->SetProperty(kApplicationSignature, kAuthRequiredUIDProperty,
                      values::Value(values::Number::Int64(static_cast<std::int64_t>(request.uid))));
  // Answered once, whichever way the window goes.
  auto pending = std::make_shared<std::function<void(const queue::CredentialsAnswer&)>>(std::move(answer));
  // The callback is moved out and cleared before it is called. A second reply, such as the one
  // from the close or dispose that Release brings, therefore finds nothing left to call.
  auto reply = [pending](const queue::CredentialsAnswer& a) {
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
                           // Whichever of close or dispose comes first sends a default-built
                           // answer. Returning not handled lets the window's own closing go on.
                           if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose) ||
                               event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
                             raw->RemoveProperty(kApplicationSignature, kAuthRequiredURLProperty);
                             reply(queue::CredentialsAnswer{});
                             return runtime::kEventNotHandledErr;
                           }
                           const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
                           if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
                             return runtime::kEventNotHandledErr;
                           if (raw->Property(kApplicationSignature, kAuthRequiredUIDProperty) == nullptr)
                             return runtime::kEventNotHandledErr;
                           queue::CredentialsAnswer a;
                           // Cancel sends `a` as default-built; only OK fills in the user,
                           // password and remember fields.
                           if (command == toolbox::kCommandOK) {
                             a.ok = true;
                             a.user = ControlText(*raw, kAuthRequiredUserID);
                             a.password = ControlText(*raw, kAuthRequiredPasswordID);
                             const toolbox::Control* remember =
                                 raw->FindControl(kApplicationSignature, kAuthRequiredRememberID);
                             a.remember = remember && remember->Value() != 0;
                           }
                           reply(a);
                           // The answer goes out before Release, so the fields are read while the
                           // window still exists.
                           raw->Release();
                           return runtime::kNoErr;
                         });
  window->Center();
  window->Show();
  // With a user name filled in, the focus goes straight to the password; otherwise it starts in
  // the user field.
  if (toolbox::Control* first = request.user.empty() ? user : password) first->SetFocus();
  ui::RequestUserAttention();
  return raw;
}

}  // namespace ui
