/*
 * Checks the application-wide switch for help tags. A shown window holds one push button with a
 * tool tip, a hover is sent to it as a tool-tip help event, and Application::ShownHelpTag reports
 * the tag on screen. With the switch off the button keeps its text but shows no tag, and switching
 * off while a tag shows takes it away.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {
namespace {

class HelpTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowSpec frame;
    frame.title = "Help tags";
    frame.content = {100, 100, 300, 200};
    window_ = Window::Create(frame);
    button_ = window_->AddControl(
        {.kind = ControlKind::kPushButton, .id = {kApplicationSignature, 1}, .bounds = {10, 10, 80, 20}});
    button_->SetToolTip("Starts the queue");
    window_->Show();
    // Events are run so the window is up before any hover.
    Application::Shared().ProcessPendingEvents();
  }
  void TearDown() override {
    // The switch is static, so it is set back on here and each test starts with tags on.
    Application::SetHelpTagsEnabled(true);
    HideTagNow();
    window_->Release();
    Application::Shared().ProcessPendingEvents();
  }
  // Qt's own hiding lets a tag linger; the next hover must start with none on screen.
  static void HideTagNow() {
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops)
      if (w->objectName() == QLatin1String("qtooltip_label")) w->hide();
  }
  // What the window system sends when the pointer rests on the control.
  std::string HoverAndReadTag() {
    HideTagNow();
    QWidget* w = button_->widget();
    // The point (5,5) lies inside the 80x20 button; the global point is what the window system
    // would give.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w, &help);
    Application::Shared().ProcessPendingEvents();
    return Application::ShownHelpTag();
  }

  std::shared_ptr<Window> window_;
  Control* button_ = nullptr;
};

TEST_F(HelpTagsTest, TheSwitchDecidesWhetherAControlShowsItsTag) {
  EXPECT_EQ("Starts the queue", HoverAndReadTag());

  Application::SetHelpTagsEnabled(false);
  EXPECT_FALSE(Application::HelpTagsEnabled());
  EXPECT_EQ("", HoverAndReadTag());

  // The tag was kept: switched on again, it shows.
  Application::SetHelpTagsEnabled(true);
  EXPECT_EQ("Starts the queue", HoverAndReadTag());
}

TEST_F(HelpTagsTest, SwitchingOffTakesAwayTheTagOnScreen) {
  ASSERT_EQ("Starts the queue", HoverAndReadTag());
  Application::SetHelpTagsEnabled(false);
  // Pending events are run so the switch's hiding has reached the screen before the tag is read.
  Application::Shared().ProcessPendingEvents();
  EXPECT_EQ("", Application::ShownHelpTag());
}

}  // namespace
}  // namespace toolbox
