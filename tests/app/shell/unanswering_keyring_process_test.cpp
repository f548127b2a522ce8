// The real program on a real X display while the desktop's Secret Service takes calls and
// never answers them (its process stopped, as a keyring waiting on its own prompt holds
// them), with a queue that holds a download whose password is stored enciphered. Nothing
// the person meets waits for it: the main window comes up, a download without a password
// runs to its end, the preferences close on OK, and the program quits. The stored password
// is read once the keyring gives up, from the keychain that holds its key, and its
// download then logs in. A service that takes its name and never answers at all holds the
// first password question no longer than the few seconds given to reaching it, and the
// transfer log says which keychain the run keeps its passwords in, and why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/secret_service_session.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(UnansweringKeyringProcess, WindowsDownloadsPreferencesAndQuitNeverWaitForIt) {
  testservers::ScriptedHttpServer passwordServer;
  testservers::NginxServer server;
  ASSERT_TRUE(passwordServer.ok());
  ASSERT_TRUE(server.ok());
  const std::string body = testsupport::RandomBytes(200000, 7);
  testsupport::WriteFile(server.WwwDir() + "/plain.bin", body);
  WritePreferences({{"Start On Launch", false}});

  // A first run without a session bus keeps the password, enciphered, with its key in the
  // file store.
  const std::string protectedURL = "http://user:" + std::string(testservers::ScriptedHttpServer::kPassword) +
                                   "@127.0.0.1:" + std::to_string(passwordServer.Port()) + "/basic";
  std::string protectedUID;
  {
    Program first(std::vector<std::pair<std::string, std::string>>{{"DBUS_SESSION_BUS_ADDRESS", ""}});
    ASSERT_TRUE(first.WaitUntilAnswering(30s)) << ReadIfExists(first.StandardErrorFile());
    std::string out;
    ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=" + protectedURL + "'", out), 0);
    protectedUID = LastLine(out);
    ASSERT_TRUE(first.Quit(30s));
  }
  ASSERT_NE(testsupport::ReadFile(QueueFile()).find("EurlPassword"), std::string::npos);

  testservers::SecretServiceSession keyring;
  ASSERT_TRUE(keyring.ok());
  keyring.Freeze();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"DBUS_SESSION_BUS_ADDRESS", keyring.BusAddress()}});
  // Each call to a silent service takes the bus's 25 s to fail: a window that waited on one
  // would come after that.
  ASSERT_TRUE(program.WaitUntilAnswering(20s)) << ReadIfExists(program.StandardErrorFile());
  ASSERT_TRUE(WaitUntil(15s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }))
      << WindowTree(x.display());
  KeepScreen(x.display(), "unanswering_keyring_main_window");

  // The stored-password download is asked to start with the plain one: it waits for its
  // password, the other runs.
  std::string out;
  ASSERT_EQ(Send("--timeout 10 TrES StaQ", out), 0);
  const std::string plainUID =
      AddAndStart("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/plain.bin");
  ASSERT_FALSE(plainUID.empty());
  EXPECT_EQ(WaitForFinalStatus(plainUID, 20s), 256) << Info(plainUID) << "\n" << ReadIfExists(LogFile());
  EXPECT_TRUE(ReadIfExists(FiledBinFolder() + "/plain.bin") == body) << "the file is not whole";

  // OK in the preferences, no password touched, closes them at once.
  ASSERT_TRUE(MainWindowTakesTheKeyboard(x.display())) << WindowTree(x.display());
  ASSERT_TRUE(PressKeys(x.display(), "Control_L+comma"));
  ASSERT_TRUE(WaitUntil(15s, [&] { return FindWindowBox(x.display(), "Preferences").has_value(); }))
      << WindowTree(x.display());
  WaitUntilItHasTheKeyboard(x.display(), "Preferences");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
  EXPECT_TRUE(WaitUntil(10s, [&] { return !FindWindowBox(x.display(), "Preferences").has_value(); }))
      << "OK waited on the keyring";
  EXPECT_EQ(Send("--timeout 5 TrES GQSt", out), 0) << "the program stopped answering after OK";

  // Once the silent service has failed, the key comes from the file store and the waiting
  // download logs in with its stored password.
  EXPECT_EQ(WaitForFinalStatus(protectedUID, 120s), 256) << ReadIfExists(LogFile());
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

TEST(UnansweringKeyringProcess, AServiceThatNeverAnswersHoldsTheFirstPasswordQuestionOnlyBriefly) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  testsupport::WriteFile(server.WwwDir() + "/locked/asked.bin", testsupport::RandomBytes(20000, 9));
  WritePreferences({{"Start On Launch", false}});
  testservers::SilentSecretService silent;
  ASSERT_TRUE(silent.ok()) << "the silent service did not take its name";
  // Headless: the question is logged and answered at once, so the download ends as soon
  // as it is asked.
  Program program({{"DBUS_SESSION_BUS_ADDRESS", silent.BusAddress()}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  const auto asked = Clock::now();
  const std::string uid =
      AddAndStart("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/locked/asked.bin");
  ASSERT_FALSE(uid.empty());
  // The stored passwords are looked through before the question: the service is given a
  // few seconds, not the bus's 25 s for each of its calls.
  const long status = WaitForFinalStatus(uid, 20s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  EXPECT_TRUE(status == 64 || status == 128) << "no answer to the question after " << took.count() << " ms\n"
                                             << ReadIfExists(LogFile());
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  // Read once the program has ended: the log is written out on its own timer.
  const std::string line = "Passwords are kept in the file \"" + testsupport::TempHome() +
                           "/.local/share/Truvane/Truvane Keychain\": the Secret Service on the session bus "
                           "did not answer within 3 seconds.";
  EXPECT_NE(ReadIfExists(LogFile()).find(line), std::string::npos) << ReadIfExists(LogFile());
}

}  // namespace
