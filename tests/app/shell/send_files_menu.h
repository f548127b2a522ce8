#pragma once
// Working the send-files window of the real program by keys and clicks: File > Send File...
// and the Send button's place.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/value.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/file_chooser_input.h"
#include "tests/app/shell/menu_bar.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/app/shell/upload_runs.h"

namespace programtest {

// The Send button's middle, from the window's top-left.
inline constexpr int kSendX = 520 - 112 + 48;
inline constexpr int kSendY = 552 + 13;

// The preferences of a start with one saved server that the send-files window offers (not
// connected at start-up), its password in the older scrambled form; uploads start as they
// are queued, and the download queue waits.
inline void WriteSendFilesServer(const std::string& name, const std::string& address, const std::string& user,
                                 const std::string& password, int hostType) {
  values::Dictionary entry{{"address", values::Value(address)},
                           {"user", values::Value(user)},
                           {"hostType", values::Value(hostType)},
                           {"data", values::Value(ScrambledPassword(password))}};
  WritePreferences({{"Favouritesv2", values::Value(values::Dictionary{{name, values::Value(entry)}})},
                    {"start ul on launch", values::Value(true)},
                    {"start ul if connected", values::Value(false)},
                    {"Start On Launch", values::Value(false)}});
}

// File > Send File... by keys: the application menu by a click, Right to File, then Down to
// the item. How many items above it are enabled depends on the view, so the nearest counts
// are tried; what a wrong item opened is closed with Escape.
inline bool ChooseSendFile(const std::string& display, const ScreenBox& main) {
  for (int downs : {7, 6, 8, 5}) {
    if (!OpenMenuBarMenu(display, main, 1)) return false;
    std::vector<std::string> actions;
    for (int i = 0; i < downs; ++i) actions.push_back("key:Down");
    actions.push_back("key:Return");
    if (!ActOnDisplay(display, actions)) return false;
    std::optional<ScreenBox> chooser;
    if (WaitUntil(std::chrono::seconds(10),
                  [&] { return (chooser = FindWindowBox(display, "Choose a file to send")).has_value(); })) {
      // Its name box takes what is typed once the chooser is drawn and has the keyboard.
      WaitUntilSteady(display, *chooser);
      return true;
    }
    ActOnDisplay(display, {"key:Escape", "key:Escape"});
  }
  return false;
}

// Down on the saved servers' pop-up (it has the focus when the window opens) chooses the
// first server, which fills the form; true once the window shows the change. A Down that
// came before the window took keys is pressed again.
inline bool ChooseFirstSavedServer(const std::string& display, const ScreenBox& window) {
  const auto filled = [&](const ScreenImage& before) {
    return WaitUntil(std::chrono::seconds(5), [&] {
      const std::optional<ScreenImage> after = GrabScreen(display);
      return after && ChangedBoxNear(before, *after, window.x + window.width / 2,
                                     window.y + window.height / 2, std::max(window.width, window.height))
                          .has_value();
    });
  };
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::optional<ScreenImage> before = GrabScreen(display);
    if (!before || !ActOnDisplay(display, {"key:Down"})) return false;
    if (filled(*before)) return true;
    // Nothing changed: the Down was lost, or the pop-up was already on the first server.
    ActOnDisplay(display, {"key:Up"});
  }
  return false;
}

// File > Send File..., and the file at `path` chosen in the chooser (its name field has the
// keyboard): the send-files window it opens ("Send NAME"), once shown (bounded); none when
// a step failed.
inline std::optional<ScreenBox> OpenSendFilesWindow(const std::string& display, const ScreenBox& main,
                                                    const std::string& path) {
  if (!ChooseSendFile(display, main) || !ChoosePathInChooser(display, "Choose a file to send", path))
    return std::nullopt;
  const std::string title = "Send " + std::filesystem::path(path).filename().string();
  std::optional<ScreenBox> window;
  WaitUntil(std::chrono::seconds(20), [&] { return (window = FindWindowBox(display, title)).has_value(); });
  return window;
}

// In the send-files window titled `title`, its saved servers' pop-up holding the keyboard:
// Down chooses the first server, which fills the form, a grab of the screen is kept as
// `screenshot`, and Send is clicked. Whether the window went (bounded), and what failed.
inline ::testing::AssertionResult SendToFirstSavedServer(const std::string& display, const ScreenBox& window,
                                                         const std::string& title,
                                                         const std::string& screenshot) {
  if (!ChooseFirstSavedServer(display, window))
    return ::testing::AssertionFailure() << "no saved server chosen\n" << WindowTree(display);
  KeepScreen(display, screenshot);
  if (!ActOnDisplay(display,
                    {"click:" + std::to_string(window.x + kSendX) + "," + std::to_string(window.y + kSendY)}))
    return ::testing::AssertionFailure() << "Send could not be clicked";
  if (!WaitUntil(std::chrono::seconds(20), [&] { return !FindWindowBox(display, title); }))
    return ::testing::AssertionFailure() << "the window stayed";
  return ::testing::AssertionSuccess();
}

// A file sent as a person sends it: the program on a display of its own, File > Send
// File... with `local` chosen, the first saved server chosen and Send clicked (a grab kept
// as `screenshot`); then the file expected whole at `remote` and the program quit.
inline void SendThroughTheWindow(const std::string& local, const std::string& remote, const std::string& body,
                                 const std::string& screenshot) {
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::optional<ScreenBox> window = OpenSendFilesWindow(x.display(), *x.main(), local);
  ASSERT_TRUE(window) << WindowTree(x.display()) << ReadIfExists(x.program().StandardErrorFile());
  ASSERT_TRUE(SendToFirstSavedServer(x.display(), *window,
                                     "Send " + std::filesystem::path(local).filename().string(), screenshot));
  ExpectSentWholeAndQuit(x.program(), remote, body);
}

}  // namespace programtest
