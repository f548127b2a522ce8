// A question that belongs to no window of the program, asked while none of the program's
// windows has the keyboard (a person works in another program), in the real program on a
// real X display under openbox: the "Password Required" window of a download belongs to the
// main window when it shows, else to none - never to a window shown beside it (here the
// Preferences), which one click on another window would then put it behind with.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/window_managers.h"
#include "tests/app/shell/x_window_owner.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

constexpr char kAsked[] = "Password Required";

class QuestionOwnerProcess : public ::testing::Test {
 protected:
  void SetUp() override { WritePreferences({{"Start On Launch", false}}); }
  void TearDown() override { WritePreferences({}); }

  // Another program's window takes the keyboard, by a click: the program has no window in
  // front. False when it never took it.
  bool AnotherProgramTakesTheKeyboard() {
    return WaitUntil(30s, [&] {
      const std::optional<XWindowInfo> other = XWindowNamed(x_.display(), "xlogo");
      if (!other || !other->viewable) return false;
      ActOnDisplay(x_.display(), {"click:" + std::to_string(other->x + other->width / 2) + "," +
                                  std::to_string(other->y + other->height / 2)});
      return WaitUntil(3s, [&] { return XHasKeyboard(x_.display(), other->id); });
    });
  }

  // The owner the password window of a download of `file` names once it shows (its id,
  // "0x0" for none); the window is then cancelled. "" when it never showed.
  std::string OwnerOfThePasswordWindow(const std::string& file) {
    if (AddAndStart(base_ + "/locked/" + file).empty()) return "";
    std::optional<XWindowInfo> asked;
    if (!WaitUntil(30s, [&] { return (asked = XWindowNamed(x_.display(), kAsked)) && asked->viewable; })) {
      ADD_FAILURE() << kAsked << " did not show\n" << WindowTree(x_.display());
      return "";
    }
    KeepScreen(x_.display(), "question_owner_" + file);
    const std::string owner = Hex(XTransientFor(x_.display(), asked->id));
    // A click in it gives it the keyboard; Escape is its Cancel.
    EXPECT_TRUE(WaitUntil(30s,
                          [&] {
                            const std::optional<XWindowInfo> shown = XWindowNamed(x_.display(), kAsked);
                            if (!shown || !shown->viewable) return true;
                            ActOnDisplay(x_.display(), {"click:" + std::to_string(shown->x + 20) + "," +
                                                        std::to_string(shown->y + 20)});
                            if (WaitUntil(3s, [&] { return XHasKeyboard(x_.display(), shown->id); }))
                              ActOnDisplay(x_.display(), {"key:Escape"});
                            return WaitUntil(3s, [&] {
                              const std::optional<XWindowInfo> now = XWindowNamed(x_.display(), kAsked);
                              return !now || !now->viewable;
                            });
                          }))
        << kAsked << " stayed open";
    return owner;
  }

  VirtualDisplay x_{"1024x768x24"};
  std::string base_;
};

TEST_F(QuestionOwnerProcess, AQuestionWithNoWindowInFrontBelongsToTheMainWindowOrToNone) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  for (const char* file : {"shown.bin", "closed.bin"})
    testsupport::WriteFile(server.WwwDir() + "/locked/" + file, std::string(5000, 'a'));
  base_ = "http://127.0.0.1:" + std::to_string(server.HttpPort());
  ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  const std::string& display = x_.display();
  WindowManagerOnDisplay wm(display, "openbox");
  ASSERT_TRUE(wm.ok()) << "openbox did not start";
  // Another program on the same desktop, in a corner the program's windows leave free.
  testsupport::DesktopProgram other(display,
                                    {"xlogo", "-geometry", "120x120+890+630", "-xrm", "*input: true"});
  Program program({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(30s, [&] { return (main = FindWindowBox(display, "Truvane")).has_value(); }))
      << WindowTree(display);
  const std::string mainId = FindWindowId(display, "Truvane");
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane", 30s)) << WindowTree(display);

  // A window beside the main one that has nothing to do with a download's login.
  ASSERT_TRUE(WaitUntil(30s,
                        [&] {
                          ActOnDisplay(display, {"key:Control_L+comma"});
                          return WaitUntilItHasTheKeyboard(display, "Preferences", 5s);
                        }))
      << "the Preferences did not open\n"
      << WindowTree(display);
  const std::string preferencesId = FindWindowId(display, "Preferences");

  {
    SCOPED_TRACE("the main window shown");
    ASSERT_TRUE(AnotherProgramTakesTheKeyboard()) << WindowTree(display);
    EXPECT_EQ(OwnerOfThePasswordWindow("shown.bin"), mainId) << "the Preferences are " << preferencesId;
  }

  // File > Close (Ctrl+W) on the main window closes it; the program and the Preferences stay.
  ASSERT_TRUE(WaitUntil(30s, [&] {
    if (!FindWindowBox(display, "Truvane")) return true;
    MainWindowTakesTheKeyboard(display, 5s);
    ActOnDisplay(display, {"key:Control_L+w"});
    return WaitUntil(3s, [&] { return !FindWindowBox(display, "Truvane").has_value(); });
  })) << "Ctrl+W did not close the main window";
  ASSERT_TRUE(FindWindowBox(display, "Preferences").has_value()) << WindowTree(display);
  {
    SCOPED_TRACE("the main window closed");
    ASSERT_TRUE(AnotherProgramTakesTheKeyboard()) << WindowTree(display);
    EXPECT_EQ(OwnerOfThePasswordWindow("closed.bin"), Hex(0)) << "the Preferences are " << preferencesId;
  }
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

}  // namespace
