// Every test of this program runs on Qt's off-screen platform, whatever the machine's
// display, with the application object made and the panes' defaults registered before
// the first test, as the program does at start-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/util/settings/default_settings.h"
#include "platform/toolbox/app/application.h"

namespace {
class OffscreenEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    toolbox::Application::Shared();
    util::RegisterDefaultSettings();
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);
}  // namespace
