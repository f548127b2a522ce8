#pragma once
// The frame the dialogs share: a controller lives while its window is open and is found
// from the window; the window's close box and Cancel cancel it, and OK and the dialog's
// other commands call their messages; a control's change calls its message. Handlers hold
// the controller weakly, so one that runs after the window went does nothing.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/ui/forms/window_controls.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/fourcc.h"

namespace ui {

// The open dialogs of one kind, by window.
template <class Controller>
class DialogControllers {
 public:
  // The controller of an open window, else null.
  std::shared_ptr<Controller> For(const toolbox::Window& window) const {
    const auto it = open_.find(&window);
    return it == open_.end() ? nullptr : it->second;
  }
  void Add(const toolbox::Window* window, std::shared_ptr<Controller> controller) {
    open_[window] = std::move(controller);
  }
  void Remove(const toolbox::Window* window) { open_.erase(window); }
  const std::map<const toolbox::Window*, std::shared_ptr<Controller>>& open() const { return open_; }

 private:
  std::map<const toolbox::Window*, std::shared_ptr<Controller>> open_;
};

// The one table of open dialogs of a kind.
template <class Controller>
DialogControllers<Controller>& OpenDialogs() {
  static DialogControllers<Controller> dialogs;
  return dialogs;
}

template <class Controller>
using DialogMessage = std::function<void(Controller&)>;

// Which events of the window a dialog answers: its commands alone (a sheet), or its close
// box too.
enum class DialogCloseBox { kAnswered, kNone };

// The dialog's commands on `window`: the close box (when answered) and Cancel send
// `cancel`, each of `commands` its message; any other command falls through to the
// application.
template <class Controller>
void InstallDialogCommands(toolbox::Window& window, const std::weak_ptr<Controller>& self,
                           DialogMessage<Controller> cancel,
                           std::vector<std::pair<values::FourCharCode, DialogMessage<Controller>>> commands,
                           DialogCloseBox closeBox = DialogCloseBox::kAnswered) {
  std::vector<runtime::EventTypeSpec> types = {{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}};
  if (closeBox == DialogCloseBox::kAnswered)
    types.push_back({toolbox::kEventClassWindow, toolbox::kEventWindowClose});
  window.InstallHandler(std::move(types), [self, cancel = std::move(cancel), commands = std::move(commands)](
                                              runtime::HandlerCall&, runtime::Event& event) {
    auto controller = self.lock();
    if (!controller) return runtime::kEventNotHandledErr;
    if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose))
      return cancel(*controller), runtime::kNoErr;
    const auto command = toolbox::GetCommand(event).id;
    if (command == toolbox::kCommandCancel) return cancel(*controller), runtime::kNoErr;
    for (const auto& [id, message] : commands)
      if (command == id) return message(*controller), runtime::kNoErr;
    return runtime::kEventNotHandledErr;
  });
}

// A change of the control sends `message` while the controller lives.
template <class Controller>
void OnControlChange(const toolbox::Window* window, std::int32_t id, const std::weak_ptr<Controller>& self,
                     void (Controller::*message)()) {
  if (toolbox::Control* control = FindAppControl(window, id)) {
    control->SetValueChangedHandler([self, message](toolbox::Control&) {
      if (auto controller = self.lock()) ((*controller).*message)();
    });
  }
}

// Shows a dialog just made: centred, the application in front, the window selected.
void PresentDialog(toolbox::Window& window);

}  // namespace ui
