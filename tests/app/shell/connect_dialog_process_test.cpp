// Connecting to a server through the connect dialog of the real program on a real X
// display, worked with keys and clicks as a person would: File > Connect to Server (Ctrl+K),
// FTP chosen, a loopback vsftpd's address, user and password typed, the connection kept
// in My Servers under a name, Connect - the server sees the login and a listing. After a
// restart the saved server is offered in the dialog's pop-up and connects again with the
// password it was saved with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/shell/connect_dialog_input.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

int CountCommands(const testservers::VsftpdServer& server, const std::string& verb) {
  const auto commands = server.Commands();
  return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                        [&](const std::string& c) { return c.starts_with(verb); }));
}

// A loopback vsftpd that logs what it is sent, and a display for the program.
class ConnectDialogProcess : public ::testing::Test {
 protected:
  static testservers::VsftpdServer::Options Logged() {
    testservers::VsftpdServer::Options options;
    options.log_protocol = true;
    return options;
  }
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    WritePreferences({{"Start On Launch", false}});
  }

  testservers::VsftpdServer server{Logged()};
  VirtualDisplay x;
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  const std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", x.display()},
                                                             {"QT_QPA_PLATFORM", "xcb"}};
};

TEST_F(ConnectDialogProcess, AServerTypedInIsConnectedSavedAndConnectedAgainAfterARestart) {
  server.PutFile("listed.txt", "x");
  {
    Program program(env);
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }))
        << WindowTree(x.display());
    const auto dialog = OpenConnectDialog(x.display());
    ASSERT_TRUE(dialog) << WindowTree(x.display());
    KeepScreen(x.display(), "connect_dialog_opened");
    ASSERT_TRUE(TypeFTPServer(x.display(), address, server.User(), server.Password()));
    KeepScreen(x.display(), "connect_dialog_typed");
    ASSERT_TRUE(ActOnDisplay(x.display(), {SaveButton(*dialog)}));
    ASSERT_TRUE(WaitUntil(10s, [&] { return FindWindowBox(x.display(), "Add to My Servers").has_value(); }))
        << WindowTree(x.display());
    WaitUntilItHasTheKeyboard(x.display(), "Add to My Servers");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"type:Loopback files", "key:Return"}));
    std::string listed;
    ASSERT_TRUE(WaitUntil(15s, [&] {
      Send("--timeout 5 TrES LiFv", listed);
      return listed.find("Loopback files") != std::string::npos;
    })) << listed;
    KeepScreen(x.display(), "connect_dialog_saved");

    ASSERT_TRUE(ActOnDisplay(x.display(), {ConnectButton(*dialog)}));
    EXPECT_TRUE(WaitUntil(30s, [&] { return CountCommands(server, "LIST") >= 1; }))
        << "the typed login did not list the server";
    EXPECT_TRUE(WaitUntil(10s, [&] { return !FindWindowBox(x.display(), "Connect to Server").has_value(); }))
        << "the dialog stayed after connecting";
    KeepScreen(x.display(), "connect_dialog_connected");
    ASSERT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  EXPECT_EQ(testsupport::ReadFile(PreferencesFile()).find(server.Password()), std::string::npos)
      << "the password is in the preferences in clear";

  const int listedBefore = CountCommands(server, "LIST");
  Program again(env);
  ASSERT_TRUE(again.WaitUntilAnswering(30s)) << ReadIfExists(again.StandardErrorFile());
  ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }));
  const auto dialog = OpenConnectDialog(x.display());
  ASSERT_TRUE(dialog) << WindowTree(x.display());
  // The favourites pop-up is first in the window: "None", then the saved server.
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Shift_L+Tab", "key:Shift_L+Tab", "key:Down"}));
  KeepScreen(x.display(), "connect_dialog_favourite_chosen");
  ASSERT_TRUE(ActOnDisplay(x.display(), {ConnectButton(*dialog)}));
  EXPECT_TRUE(WaitUntil(30s, [&] { return CountCommands(server, "LIST") > listedBefore; }))
      << "the saved server did not connect with its saved login";
  EXPECT_TRUE(again.Quit(30s)) << ReadIfExists(again.StandardErrorFile());
}

// A quit that was answered ends the program whatever waits for a person: the dialog, the
// name sheet on it, the alert of a login the server refused.
TEST_F(ConnectDialogProcess, AQuitEndsTheProgramWhateverStandsOpen) {
  // What stands open, brought up from the dialog with the server typed in.
  const std::vector<std::pair<std::string, std::function<bool(const ScreenBox&)>>> states{
      {"the dialog", [](const ScreenBox&) { return true; }},
      {"the name sheet",
       [&](const ScreenBox& dialog) {
         return ActOnDisplay(x.display(), {SaveButton(dialog)}) &&
                WaitUntil(10s, [&] { return FindWindowBox(x.display(), "Add to My Servers").has_value(); });
       }},
      {"the alert of a refused login",
       [&](const ScreenBox& dialog) {
         const int refusedBefore = CountCommands(server, "PASS");
         return ActOnDisplay(x.display(), {"type:-wrong", ConnectButton(dialog)}) &&
                WaitUntil(30s, [&] { return CountCommands(server, "PASS") > refusedBefore; }) &&
                WaitUntil(15s, [&] { return AlertShown(x.display()); });
       }},
  };
  for (const auto& [name, bringUp] : states) {
    SCOPED_TRACE(name);
    Program program(env);
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }));
    const auto dialog = OpenConnectDialog(x.display());
    ASSERT_TRUE(dialog) << WindowTree(x.display());
    ASSERT_TRUE(TypeFTPServer(x.display(), address, server.User(), server.Password()));
    ASSERT_TRUE(bringUp(*dialog)) << WindowTree(x.display());
    KeepScreen(x.display(), "connect_dialog_open_at_quit");
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
}

}  // namespace
