#include "tests/app/ui/display/display_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"
#include "tests/support/x_desktop.h"

namespace testdisplay {
namespace {

std::string& TheDisplay() {
  static std::string display;
  return display;
}

// The server and the window manager stay until the process ends: the application's
// connection to the display lasts until then, and the X server must outlive it.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = std::make_unique<testsupport::XvfbServer>("", "1400x900x24");
    const std::string display = xvfb_->display();
    if (display.empty()) return;
    ::setenv("DISPLAY", display.c_str(), 1);
    openbox_ = std::make_unique<testsupport::DesktopProgram>("", std::vector<std::string>{"openbox"});
    if (!testsupport::WaitForWindowManager(display)) {
      openbox_.reset();
      xvfb_.reset();
      return;
    }
    TheDisplay() = display;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    toolbox::Application::Shared();
    toolbox::SetPresenter(toolbox::MakeQtPresenter());
  }

 private:
  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  std::unique_ptr<testsupport::DesktopProgram> openbox_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace

const std::string& Display() {
  return TheDisplay();
}

}  // namespace testdisplay
