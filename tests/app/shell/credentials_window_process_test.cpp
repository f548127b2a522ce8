// The credentials window in the real program on a real X display, against nginx's Basic
// authentication, worked with keys as a person would. A download of a protected file asks
// for a user name and password: Cancel stops that download; a wrong password asks again,
// keeping the user name; the right one, remembered, finishes the download byte for byte,
// and a later download from the same server needs no question at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/util/credentials/auth_items.h"
#include "platform/keychain/file_keychain.h"
#include "platform/keychain/secret_service_keychain.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/secret_service_session.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Password Required";
constexpr const char* kUser = testservers::NginxServer::kLockedUser;
constexpr const char* kPassword = testservers::NginxServer::kLockedPassword;

// How many requests the server refused for want of credentials.
int Refusals(const testservers::NginxServer& server) {
  std::ifstream in(server.HeadersLogPath());
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(" 401 ") != std::string::npos) ++count;
  return count;
}

long Status(const std::string& uid) {
  std::string out;
  if (Send("--timeout 5 TrES JSta ----:magn=" + uid, out) != 0) return -1;
  return std::strtol(LastLine(out).c_str(), nullptr, 10);
}

bool WindowShown(const std::string& display) {
  return FindWindowBox(display, kTitle).has_value();
}

// A click into the window's user field: without a window manager nothing else gives a
// new window the keys.
std::string ClickUserField(const std::string& display) {
  const auto box = FindWindowBox(display, kTitle);
  if (!box) return "pause:0";
  // The message above the fields is as tall as its lines: the field is found from the
  // window's bottom edge, below which the rows keep their places.
  return "click:" + std::to_string(box->x + 140) + "," + std::to_string(box->y + box->height - 116);
}

// The click into the user field, then a wait (bounded) until the window has the keyboard:
// keys typed before the program handed it over go to the main window on a loaded machine.
bool UserFieldTakesTheKeys(const std::string& display) {
  return ActOnDisplay(display, {ClickUserField(display)}) && WaitUntilItHasTheKeyboard(display, kTitle);
}

TEST(CredentialsWindowProcess, AskedForAPasswordCancelStopsAWrongOneAsksAgainTheRightOneFinishes) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  const std::string first = testsupport::RandomBytes(300000, 11),
                    second = testsupport::RandomBytes(90000, 12), third = testsupport::RandomBytes(70000, 13);
  testsupport::WriteFile(server.WwwDir() + "/locked/first.bin", first);
  testsupport::WriteFile(server.WwwDir() + "/locked/second.bin", second);
  testsupport::WriteFile(server.WwwDir() + "/locked/third.bin", third);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/locked/";
  WritePreferences({{"Start On Launch", false}});

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();

  // Cancel: the download stops and nothing more is asked of the server.
  const std::string cancelled = AddAndStart(base + "first.bin");
  ASSERT_FALSE(cancelled.empty());
  ASSERT_TRUE(WaitUntil(30s, [&] { return WindowShown(x.display()); })) << WindowTree(x.display());
  KeepScreen(x.display(), "credentials_window_asked");
  KeepWindow(x.display(), kTitle, "credentials_window_alone");
  ASSERT_TRUE(UserFieldTakesTheKeys(x.display())) << WindowTree(x.display());
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Escape"}));
  EXPECT_EQ(WaitForFinalStatus(cancelled, 30s), 64) << "Cancel did not stop the download";
  EXPECT_TRUE(WaitUntil(10s, [&] { return !WindowShown(x.display()); })) << "the window stayed after Cancel";

  // A wrong password: the server refuses it and the window asks again.
  const std::string uid = AddAndStart(base + "second.bin");
  ASSERT_FALSE(uid.empty());
  ASSERT_TRUE(WaitUntil(30s, [&] { return WindowShown(x.display()); })) << WindowTree(x.display());
  const int refusedBefore = Refusals(server);
  ASSERT_TRUE(UserFieldTakesTheKeys(x.display())) << WindowTree(x.display());
  ASSERT_TRUE(ActOnDisplay(x.display(),
                           {"type:" + std::string(kUser), "key:Tab", "type:not the password", "key:Return"}));
  ASSERT_TRUE(WaitUntil(30s, [&] { return Refusals(server) > refusedBefore; }))
      << "the typed credentials never reached the server";
  ASSERT_TRUE(WaitUntil(30s, [&] { return WindowShown(x.display()); }))
      << "a refused password was not asked again";
  EXPECT_NE(Status(uid), 128) << "the download failed instead of asking again";

  // Asked again, the window keeps the user name: the right password alone, remembered,
  // finishes the download byte for byte.
  KeepWindow(x.display(), kTitle, "credentials_window_refused_alone");
  ASSERT_TRUE(UserFieldTakesTheKeys(x.display())) << WindowTree(x.display());
  ASSERT_TRUE(
      ActOnDisplay(x.display(), {"key:Tab", "type:" + std::string(kPassword), "key:Tab", "key:space"}));
  KeepScreen(x.display(), "credentials_window_typed");
  KeepWindow(x.display(), kTitle, "credentials_window_typed_alone");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
  ASSERT_EQ(WaitForFinalStatus(uid, 60s), 256) << ReadIfExists(LogFile());
  EXPECT_EQ(ReadIfExists(FiledBinFolder() + "/second.bin"), second);
  EXPECT_FALSE(WindowShown(x.display()));

  // Remembered for the server: the next download asks nothing.
  const std::string later = AddAndStart(base + "third.bin");
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(WaitForFinalStatus(later, 60s), 256) << ReadIfExists(LogFile());
  EXPECT_EQ(ReadIfExists(FiledBinFolder() + "/third.bin"), third);
  EXPECT_FALSE(WindowShown(x.display())) << "remembered credentials were asked for again";
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

// On a desktop whose Secret Service answers, a password remembered from the window goes to
// it, and nothing of it to the program's own file store, which is only for desktops
// without one: also where the session does not announce its bus in the environment and
// the bus is the per-user one at $XDG_RUNTIME_DIR/bus, which the keyring answers on.
TEST(CredentialsWindowProcess, ARememberedPasswordGoesToTheSecretServiceThatAnswers) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  const std::string body = testsupport::RandomBytes(50000, 21);
  testsupport::WriteFile(server.WwwDir() + "/locked/kept.bin", body);
  WritePreferences({{"Start On Launch", false}});
  const std::string fileStore = testsupport::TempHome() + "/.local/share/Truvane/Truvane Keychain";
  const std::string fileStoreKey = testsupport::TempHome() + "/.config/Truvane/Truvane Keychain Key";
  testservers::SecretServiceSession& keyring = testservers::SharedSecretServiceSession();
  ASSERT_TRUE(keyring.ok());
  auto service = keychain::SecretServiceKeychain::Connect();
  ASSERT_NE(service, nullptr) << "the test's own Secret Service does not answer";
  const std::string runtimeBus = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  const struct {
    const char* name;
    bool announced;  // DBUS_SESSION_BUS_ADDRESS names the bus; else only $XDG_RUNTIME_DIR/bus
  } cases[] = {{"bus announced", true}, {"bus at XDG_RUNTIME_DIR only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : {fileStore, fileStoreKey, runtimeBus, FiledBinFolder() + "/kept.bin"})
      std::filesystem::remove(path);
    service->DeleteGenericPassword(util::kAuthItemsService, "");
    if (!c.announced) {
      const std::string socket = keyring.BusAddress().substr(std::string("unix:path=").size());
      std::filesystem::create_symlink(socket, runtimeBus);
    }
    {
      // Not announced is not set at all, as a session leaves it (an empty value is no bus).
      if (!c.announced) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", x.display()},
                                                           {"QT_QPA_PLATFORM", "xcb"}};
      if (c.announced) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", keyring.BusAddress());
      Program program(env);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.BusAddress().c_str(), 1);
      ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
      ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }))
          << WindowTree(x.display());
      const std::string uid =
          AddAndStart("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/locked/kept.bin");
      ASSERT_FALSE(uid.empty());
      ASSERT_TRUE(WaitUntil(30s, [&] { return WindowShown(x.display()); })) << WindowTree(x.display());
      ASSERT_TRUE(UserFieldTakesTheKeys(x.display())) << WindowTree(x.display());
      ASSERT_TRUE(ActOnDisplay(
          x.display(), {"type:" + std::string(kUser), "key:Tab", "type:" + std::string(kPassword), "key:Tab",
                        "key:space", "key:Return"}));
      ASSERT_EQ(WaitForFinalStatus(uid, 60s), 256) << ReadIfExists(LogFile());
      EXPECT_EQ(ReadIfExists(FiledBinFolder() + "/kept.bin"), body);
      // The list is written away from the window's thread: wait for it in the keyring.
      values::Bytes stored;
      EXPECT_TRUE(WaitUntil(
          20s,
          [&] {
            return service->FindGenericPassword(util::kAuthItemsService, "", stored) == keychain::kNoErr &&
                   std::string(stored.begin(), stored.end()).find(kPassword) != std::string::npos;
          }))
          << "the remembered password is not in the Secret Service\n"
          << ReadIfExists(LogFile());
      EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
    }
    if (std::filesystem::exists(fileStore)) {
      keychain::FileKeychain file(fileStore, fileStoreKey);
      values::Bytes inFile;
      EXPECT_EQ(file.FindGenericPassword(util::kAuthItemsService, "", inFile), keychain::kItemNotFound)
          << "the remembered password went to the file store";
    }
    std::filesystem::remove(runtimeBus);
  }
}

}  // namespace
