// The real program on a real X display while the desktop's login keyring is locked and
// holds two stored passwords. The keyring's own unlock prompt is asked for and dismissed
// (nothing on the bus shows it), so the stored list cannot be read: the password window
// says, beside "remember", that a password remembered now lasts only until quit. Once the
// keyring is unlocked elsewhere it is read again: the password remembered then, and a
// server added on the Passwords pane with OK, join the stored list, which keeps its two
// passwords; a later question, with the list readable, has no such note.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/util/credentials/auth_items.h"
#include "platform/keychain/secret_service_keychain.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/secret_service_session.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"
#include "tests/support/test_keychains.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Where the preferences window's controls stand in its content: the Passwords pane's "+"
// and the window's OK.
constexpr int kAddPasswordX = 64, kAddPasswordY = 398;
constexpr int kOKX = 658, kOKY = 460;

std::string ClickAt(const ScreenBox& box, int dx, int dy) {
  return "click:" + std::to_string(box.x + dx) + "," + std::to_string(box.y + dy);
}

std::vector<util::AuthItemRecord> ReadStoredList(keychain::Keychain& k) {
  values::Bytes data;
  if (k.FindGenericPassword(util::kAuthItemsService, "", data) != keychain::kNoErr) return {};
  util::LoadAuthItemsFromData(data);
  auto items = util::CopyAuthItems();
  util::ClearAuthItems();
  return items;
}

TEST(LockedKeyringProcess, NeitherThePasswordsPaneNorTheRememberedPasswordWritesOverTheStoredList) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  const std::string body = testsupport::RandomBytes(40000, 31);
  testsupport::WriteFile(server.WwwDir() + "/locked/asked.bin", body);
  WritePreferences({{"Start On Launch", false}, {"last pref pane", values::Value(6)}});

  testservers::SecretServiceSession& keyring = testservers::SharedSecretServiceSession();
  ASSERT_TRUE(keyring.ok());
  std::shared_ptr<keychain::Keychain> service = keychain::SecretServiceKeychain::Connect();
  ASSERT_NE(service, nullptr) << "the test's own Secret Service does not answer";
  const std::vector<util::AuthItemRecord> stored = {
      util::MakeAuthItem(1, "files.example:21", "ann", "ftp-pw", "/", false),
      util::MakeAuthItem(2, "secure.example:443", "cat", "tls-pw", "/", false),
  };
  {
    testsupport::TestKeychains keychains;
    keychains.Use({service});
    (void)service->DeleteGenericPassword(util::kAuthItemsService, "");
    util::ClearAuthItems();
    ASSERT_TRUE(util::ReplaceAuthItems(stored));
    util::ClearAuthItems();
  }
  ASSERT_EQ(ReadStoredList(*service), stored);
  // Open again whatever happens: the other tests of the program share the keyring.
  struct UnlockAtEnd {
    testservers::SecretServiceSession& keyring;
    ~UnlockAtEnd() { keyring.Unlock(); }
  } unlockAtEnd{keyring};
  ASSERT_TRUE(keyring.Lock());

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program({{"DISPLAY", x.display()},
                     {"QT_QPA_PLATFORM", "xcb"},
                     {"DBUS_SESSION_BUS_ADDRESS", keyring.BusAddress()}});
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> main;
    ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
        << WindowTree(x.display());

    // The stored passwords are looked through before the password window is shown: by
    // then the list was found locked.
    const std::string uid =
        AddAndStart("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/locked/asked.bin");
    ASSERT_FALSE(uid.empty());
    std::optional<ScreenBox> asked;
    ASSERT_TRUE(WaitUntil(30s, [&] {
      return (asked = FindWindowBox(x.display(), "Password Required")).has_value();
    })) << WindowTree(x.display());
    // The keyring is unlocked meanwhile (a person unlocks it in another program): what it
    // holds was still never read in this run, so nothing the run keeps may replace it.
    ASSERT_TRUE(keyring.Unlock());
    WaitUntilItHasTheKeyboard(x.display(), "Password Required");
    // A click on the message at the top gives the window the keys and leaves them in the
    // user field (the rows below it stand lower with the note); Tab, space ticks "remember".
    ASSERT_TRUE(ActOnDisplay(x.display(),
                             {"click:" + std::to_string(asked->x + 140) + "," + std::to_string(asked->y + 20),
                              "type:" + std::string(testservers::NginxServer::kLockedUser), "key:Tab",
                              "type:" + std::string(testservers::NginxServer::kLockedPassword), "key:Tab",
                              "key:space", "key:Return"}));
    EXPECT_EQ(WaitForFinalStatus(uid, 60s), 256) << ReadIfExists(LogFile());
    EXPECT_EQ(ReadIfExists(FiledBinFolder() + "/asked.bin"), body);

    // The list is readable now: the same question for another host (as long a name, so as
    // long a message) comes without the note, in a window as much shorter.
    const std::string other =
        AddAndStart("http://localhost:" + std::to_string(server.HttpPort()) + "/locked/asked.bin");
    ASSERT_FALSE(other.empty());
    std::optional<ScreenBox> again;
    ASSERT_TRUE(WaitUntil(30s, [&] {
      return (again = FindWindowBox(x.display(), "Password Required")).has_value();
    })) << WindowTree(x.display());
    EXPECT_GE(asked->height, again->height + 16)
        << "no note beside \"remember\" while the keyring was locked";
    WaitUntilItHasTheKeyboard(x.display(), "Password Required");
    ASSERT_TRUE(ActOnDisplay(
        x.display(),
        {"click:" + std::to_string(again->x + 140) + "," + std::to_string(again->y + 20), "key:Escape"}));
    EXPECT_EQ(WaitForFinalStatus(other, 30s), 64);

    // The Passwords pane: a server added and OK.
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"click:" + std::to_string(main->CenterX()) + "," + std::to_string(main->y + 10)}));
    ASSERT_TRUE(PressKeys(x.display(), "Control_L+comma"));
    std::optional<ScreenBox> prefs;
    ASSERT_TRUE(WaitUntil(20s, [&] {
      return (prefs = FindWindowBox(x.display(), "Preferences")).has_value();
    })) << WindowTree(x.display());
    WaitUntilItHasTheKeyboard(x.display(), "Preferences");
    ASSERT_TRUE(
        ActOnDisplay(x.display(), {ClickAt(*prefs, kAddPasswordX, kAddPasswordY), "type:added.example.net"}));
    KeepScreen(x.display(), "locked_keyring_passwords_pane");
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kOKX, kOKY)}));
    ASSERT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Preferences"); }))
        << "OK left it open";
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }

  ASSERT_TRUE(keyring.Unlock());
  const std::vector<util::AuthItemRecord> after = ReadStoredList(*service);
  for (const util::AuthItemRecord& item : stored)
    EXPECT_NE(std::find(after.begin(), after.end(), item), after.end()) << item.domain << " was lost";
  std::vector<std::string> added;
  for (const util::AuthItemRecord& item : after)
    if (std::find(stored.begin(), stored.end(), item) == stored.end())
      added.push_back(item.domain + " " + item.user);
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"127.0.0.1:" + std::to_string(server.HttpPort()) + " " +
                                                 testservers::NginxServer::kLockedUser,
                                             "added.example.net:80 "}))
      << ReadIfExists(LogFile());
  (void)service->DeleteGenericPassword(util::kAuthItemsService, "");
}

}  // namespace
