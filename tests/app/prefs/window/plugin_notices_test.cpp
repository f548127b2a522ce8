// The notices the plug-ins follow: OK tells the browser enhancer and the file-manager
// plug-in, once the new settings are in the file they read; an OK refused for a bad value
// and Cancel tell nobody.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/notifications/distributed_notification_center.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace std::chrono_literals;
using namespace prefs_window;

constexpr char kSentinel[] = "test.after-the-action";

// What another process sees: the notices in their order and, at the browser's notice, the
// share port its own reading of the settings file finds.
struct Seen {
  std::vector<std::string> names;
  std::optional<std::int64_t> portInFileAtNotice;
};

// Listens on a connection of its own (as a plug-in would) while `act` runs, then posts a
// marker and waits for it: notices are delivered in order, so whatever the action posted
// has arrived by then, and no fixed wait is needed to see that nothing was posted.
Seen ListenWhile(const std::function<void()>& act) {
  const std::string settingsFolder = [] {
    const std::string file = util::SettingsPreferences().PathFor(prefs::kApplicationDomain);
    return file.substr(0, file.rfind('/'));
  }();
  Seen seen;
  std::promise<void> listening;
  std::thread listener([&] {
    auto center = runtime::DistributedNotificationCenter::Open();
    runtime::Status status = -1;
    auto subscription = center->AddObserver(
        "",
        [&](const std::string& name, const values::Value&) {
          if (name == kSentinel) {
            runtime::RunLoop::Current()->Stop();
            return;
          }
          seen.names.push_back(name);
          if (name == runtime::kBrowserConfigurationChangingNotification) {
            prefs::PreferenceStore reader(settingsFolder);
            seen.portInFileAtNotice = reader.GetInteger("Share port");
          }
        },
        &status);
    EXPECT_EQ(status, runtime::kNoErr);
    listening.set_value();
    EXPECT_EQ(runtime::RunLoop::Current()->RunFor(20s), runtime::RunResult::kStopped);
  });
  listening.get_future().wait();
  act();
  EXPECT_EQ(runtime::DistributedNotificationCenter::Post(kSentinel), runtime::kNoErr);
  listener.join();
  return seen;
}

class PlugInNoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static void Press(int id) {
    C(id)->Click();
    toolbox::Application::Shared().ProcessPendingEvents();
  }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

TEST_F(PlugInNoticesTest, OnlyAnAppliedChangeIsAnnouncedAndOnlyOnceItIsInTheFile) {
  struct Case {
    const char* what;
    const char* port;
    int button;
    std::vector<std::string> notices;
  };
  const std::vector<std::string> both{std::string(runtime::kBrowserConfigurationChangingNotification),
                                      std::string(runtime::kContextPrefsChangeNotification)};
  const Case cases[] = {
      {"OK", "3217", kOKButtonID, both},
      {"OK refused", "0", kOKButtonID, {}},
      {"Cancel", "3218", kCancelButtonID, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowPreferencesWindow(kSharingPane);
    const Seen seen = ListenWhile([&] {
      C(kSharePortID)->SetText(c.port);
      Press(c.button);
    });
    EXPECT_EQ(seen.names, c.notices);
    if (!c.notices.empty()) {
      EXPECT_EQ(seen.portInFileAtNotice, std::optional<std::int64_t>(std::stoll(c.port)));
    }
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
  }
}

}  // namespace
