#pragma once
// The commands the windows post, caught where they arrive: on the application's target,
// and on a window's when one is given (the main window takes its commands before the
// application does). The catcher is the newest handler there, so it is asked first and a
// caught command goes no further. Posted() first runs what is pending: the lists post
// their commands after the click that made them.

#include <memory>
#include <vector>

#include "platform/runtime/events/event_target.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/windows/window.h"

namespace testsupport {

class PostedCommands {
 public:
  explicit PostedCommands(toolbox::Window* window = nullptr) {
    const std::vector<runtime::EventTypeSpec> process = {
        {toolbox::kEventClassCommand, toolbox::kEventCommandProcess}};
    auto catcher = [caught = caught_](runtime::HandlerCall&, runtime::Event& e) {
      caught->push_back(toolbox::GetCommand(e).id);
      return runtime::kNoErr;
    };
    handlers_.push_back(runtime::EventTarget::Application()->InstallHandler(process, catcher));
    if (window) handlers_.push_back(window->target()->InstallHandler(process, catcher));
  }
  ~PostedCommands() {
    for (auto& h : handlers_) h->Remove();
  }
  PostedCommands(const PostedCommands&) = delete;
  PostedCommands& operator=(const PostedCommands&) = delete;

  std::vector<values::FourCharCode> Posted() {
    toolbox::Application::Shared().ProcessPendingEvents();
    return *caught_;
  }
  void Clear() {
    toolbox::Application::Shared().ProcessPendingEvents();
    caught_->clear();
  }

 private:
  std::shared_ptr<std::vector<values::FourCharCode>> caught_ =
      std::make_shared<std::vector<values::FourCharCode>>();
  std::vector<runtime::HandlerRef> handlers_;
};

}  // namespace testsupport
