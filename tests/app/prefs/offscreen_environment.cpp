// Every test of this program runs on Qt's off-screen platform, whatever the machine's
// display, with the application object made and the panes' defaults registered before
// the first test, as the program does at start-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/util/settings/keys/default_settings.h"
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
    util::RegisterDefaultSettings();
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);
}  // namespace
