/*
 * Builds and runs the dialog that asks for confirmation before quitting while transfers run.
 * ShowQuitWarningWindow makes the window with CreateQuitWarningWindow, installs
 * QuitWarningEventHandler on it for command and disposal events, and keeps it in
 * gQuitWarningWindow; a call while that window is not released only selects it. The handler ends
 * the event loop on the OK command and releases the window on Cancel. It clears the global when
 * the stored window is disposed, so the next call builds a new one.
 */
#include "app/ui/small_windows/quit_warning_window.h"

#include "platform/runtime/events/event_queue.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Held for the life of the process; at most one warning window exists.
std::shared_ptr<toolbox::Window> gQuitWarningWindow;

// Controls take ids 1 to 4 under the application signature. Quit sends kCommandOK and is the
// default button; Cancel sends kCommandCancel and is the cancel button. The handler tells the two
// apart only by these commands.
std::shared_ptr<toolbox::Window> CreateQuitWarningWindow() {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("Quit Truvane");
  desc.content = {0, 0, 440, 132};
  desc.close_box = false;
  auto window = toolbox::Window::Create(desc);
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 1},
                      .bounds = {20, 16, 400, 20},
                      .text = values::Localized("Transfers are in progress."),
                      .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  window->AddControl(
      {.kind = ControlKind::kStaticText,
       .id = {kApplicationSignature, 2},
       .bounds = {20, 42, 400, 42},
       .text = values::Localized("If you quit now, the downloads and uploads under way are stopped.")});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 3},
                      .bounds = {236, 94, 90, 24},
                      .text = values::Localized("Cancel"),
                      .command = toolbox::kCommandCancel,
                      .is_cancel = true});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 4},
                      .bounds = {334, 94, 90, 24},
                      .text = values::Localized("Quit"),
                      .command = toolbox::kCommandOK,
                      .is_default = true});
  window->Center();
  return window;
}

}  // namespace

std::shared_ptr<toolbox::Window> CurrentQuitWarningWindow() {
  return gQuitWarningWindow;
}

runtime::Status QuitWarningEventHandler(runtime::HandlerCall&, runtime::Event& event,
                                        toolbox::Window& window) {
  if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess)) {
    const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
    // OK leaves the window as it is and only ends the application's event loop.
    if (command == toolbox::kCommandOK) {
      runtime::QuitApplicationEventLoop();
      return runtime::kNoErr;
    }
    if (command == toolbox::kCommandCancel) {
      window.Release();
      return runtime::kNoErr;
    }
    return runtime::kEventNotHandledErr;
  }
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Observations of the window end with the subscriptions it holds; what is left is to
    // forget it, so the next request makes a new one. The standard disposal goes on.
    if (gQuitWarningWindow.get() == &window) gQuitWarningWindow.reset();
    return runtime::kEventNotHandledErr;
  }
  return runtime::kEventNotHandledErr;
}

void ShowQuitWarningWindow() {
  // A stored window that was released but not yet disposed is replaced, not reused.
  if (gQuitWarningWindow && !gQuitWarningWindow->IsReleased()) {
    gQuitWarningWindow->Select();
    return;
  }
  gQuitWarningWindow = CreateQuitWarningWindow();
  // The handler captures the raw pointer, not the shared_ptr, so the window's own handler holds no
  // reference to it.
  toolbox::Window* window = gQuitWarningWindow.get();
  gQuitWarningWindow->InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowDispose},
                                      {toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                                     [window](runtime::HandlerCall& call, runtime::Event& event) {
                                       return QuitWarningEventHandler(call, event, *window);
                                     });
  gQuitWarningWindow->Show();
}

}  // namespace ui
