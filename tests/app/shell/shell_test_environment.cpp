// The shell's windows run on Qt's off-screen platform in these tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"

namespace {
class OffscreenEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    toolbox::Application::Shared();
    // The tests play the person at the screen: alerts, sheets and modal runs are shown and
    // answered as with a display. A test of the answers given without one puts the
    // default presenter back.
    toolbox::SetPresenter(toolbox::MakeQtPresenter());
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);
}  // namespace
