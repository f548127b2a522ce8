// Windows stand as a person expects under each window manager the tests run (openbox,
// xfwm4) and on a display with none: the window a person's answer opens comes in front of
// the main window, and an alert stays above the window it belongs to when that window is
// clicked. An upload to a folder the FTP server does not have fails with an alert whose
// button opens the upload's editor.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/window_managers.h"
#include "tests/app/shell/x_window_owner.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

constexpr char kEditorTitle[] = "Edit Upload: lost.bin";

std::string ManagerName(const std::string& name) {
  return name == "none" ? std::string("NoWindowManager") : name;
}

// The shown windows titled with the program's name: the main window (the largest) and
// the alert beside it, when one is up.
struct ProgramWindows {
  std::optional<XWindowInfo> main, alert;
};
ProgramWindows NamedLikeTheProgram(const std::string& display) {
  ProgramWindows found;
  for (unsigned long id : XViewableWindowsNamed(display, "Truvane")) {
    const std::optional<XWindowInfo> w = XWindowWithId(display, id);
    if (!w) continue;
    if (!found.main || w->width * w->height > found.main->width * found.main->height) {
      if (found.main) found.alert = found.main;
      found.main = w;
    } else {
      found.alert = w;
    }
  }
  return found;
}

// Whether window `upper` stands above window `lower` on the screen (their frames, under a
// window manager).
bool Above(const std::string& display, unsigned long upper, unsigned long lower) {
  const int up = XStackPlace(display, upper), low = XStackPlace(display, lower);
  return up >= 0 && low >= 0 && up > low;
}

// Whether `holds` stays true for all of `span`: a window manager restacks and hands the
// keyboard on in answer to what the program did, a few passes of its loop later.
template <class Condition>
bool Stays(std::chrono::milliseconds span, Condition holds) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (!holds()) return false;
    std::this_thread::sleep_for(50ms);
  }
  return holds();
}

// The program started on its own display under a window manager, with one upload queued
// to a folder the FTP server does not have: it fails at once, and its alert comes up.
class WindowsInFront : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    const std::string local = testsupport::MakeTempDir("infront") + "/lost.bin";
    testsupport::WriteFile(local, testsupport::RandomBytes(64 * 1024, 3));
    const upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:" + std::to_string(server_.Port()),
                                                server_.User(), "%2F" + server_.FilesDir() + "/missing");
    ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item, server_.Password())}}, true));
    WritePreferences(
        {{"start ul on launch", values::Value(true)}, {"Start On Launch", values::Value(false)}});
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    wm_.emplace(x_.display(), GetParam());
    ASSERT_TRUE(wm_->ok()) << GetParam() << " did not start";
    program_.emplace(std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x_.display()},
                                                                      {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(program_->WaitUntilAnswering(60s)) << ReadIfExists(program_->StandardErrorFile());
  }
  void TearDown() override {
    if (program_) {
      EXPECT_TRUE(program_->Quit(30s)) << ReadIfExists(program_->StandardErrorFile());
    }
    program_.reset();
    wm_.reset();
    WritePreferences({});
  }

  // Waits (bounded) until the failure's alert is up beside the main window with the
  // keyboard; the two windows then.
  ::testing::AssertionResult WaitForTheAlert(ProgramWindows& shown) {
    if (WaitUntil(60s, [&] {
          shown = NamedLikeTheProgram(x_.display());
          return shown.main && shown.alert && XHasKeyboard(x_.display(), shown.alert->id);
        }))
      return ::testing::AssertionSuccess();
    KeepScreen(x_.display(), "windows_in_front_no_alert_" + ManagerName(GetParam()));
    return ::testing::AssertionFailure() << "no alert with the keyboard: " << WindowTree(x_.display())
                                         << ReadIfExists(program_->StandardErrorFile());
  }

  testservers::VsftpdServer server_;
  VirtualDisplay x_{"1024x768x24"};
  std::optional<WindowManagerOnDisplay> wm_;
  std::optional<Program> program_;
};

TEST_P(WindowsInFront, TheEditorTheFailuresAlertOpensComesInFrontOfTheMainWindow) {
  ProgramWindows shown;
  ASSERT_TRUE(WaitForTheAlert(shown));
  const std::string& display = x_.display();
  std::optional<XWindowInfo> editor;
  // Return answers the alert (its one button opens the editor); it is given again only
  // while the alert still holds the keyboard, never to the editor (it would close it).
  const bool opened = WaitUntil(60s, [&] {
    editor = XWindowNamed(display, kEditorTitle);
    if (editor && editor->viewable) return true;
    if (XHasKeyboard(display, shown.alert->id)) ActOnDisplay(display, {"key:Return"});
    return WaitUntil(5s, [&] { return (editor = XWindowNamed(display, kEditorTitle)) && editor->viewable; });
  });
  if (!opened) KeepScreen(display, "windows_in_front_no_editor_" + ManagerName(GetParam()));
  ASSERT_TRUE(opened) << "the editor did not open; the alert "
                      << (XWindowWithId(display, shown.alert->id) ? "is still there" : "went")
                      << ", stack places " << XStackPlace(display, shown.alert->id) << " over "
                      << XStackPlace(display, shown.main->id)
                      << ", keyboard in the main window: " << XHasKeyboard(display, shown.main->id);
  const auto inFront = [&] {
    return Above(display, editor->id, shown.main->id) && XHasKeyboard(display, editor->id);
  };
  const bool cameInFront = WaitUntil(20s, inFront);
  KeepScreen(display, "windows_in_front_editor_" + ManagerName(GetParam()));
  EXPECT_TRUE(cameInFront) << "the editor is behind the main window or without the keyboard (stack places "
                           << XStackPlace(display, editor->id) << " and "
                           << XStackPlace(display, shown.main->id) << ")";
  // The window manager's answers to the alert's closing come later: the editor stays.
  EXPECT_TRUE(cameInFront && Stays(4s, inFront)) << "the editor went behind the main window";
}

TEST_P(WindowsInFront, TheFailuresAlertStaysAboveTheMainWindowClickedBehindIt) {
  ProgramWindows shown;
  ASSERT_TRUE(WaitForTheAlert(shown));
  const std::string& display = x_.display();
  const auto alertAbove = [&] { return Above(display, shown.alert->id, shown.main->id); };
  ASSERT_TRUE(WaitUntil(20s, alertAbove)) << "the alert opened behind the main window";
  // A click on the main window, away from the alert: its lower right, in the list.
  const XWindowInfo& m = *shown.main;
  ASSERT_TRUE(ActOnDisplay(
      display, {"click:" + std::to_string(m.x + m.width - 40) + "," + std::to_string(m.y + m.height - 60)}));
  const bool stayed = Stays(3s, alertAbove);
  KeepScreen(display, "windows_in_front_alert_" + ManagerName(GetParam()));
  EXPECT_TRUE(stayed) << "the alert went behind the main window clicked (stack places "
                      << XStackPlace(display, shown.alert->id) << " and " << XStackPlace(display, m.id)
                      << ")";
  // The alert still answers.
  EXPECT_TRUE(WaitUntil(20s, [&] { return XHasKeyboard(display, shown.alert->id); }));
  ActOnDisplay(display, {"key:Escape"});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowsInFront, ::testing::ValuesIn(WindowManagerNames()),
                         [](const auto& info) { return ManagerName(info.param); });

}  // namespace
