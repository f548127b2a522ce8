// The preferences window in the real program on a real X display, worked with keys and
// clicks as a person would: Ctrl+, opens it on the pane shown last, Escape leaves it
// unchanged; opened again, sharing switched on and a new port typed, Return applies at
// once (the sharing server answers on the new port) and the program started again still
// serves there. The Interface pane: a source-list row switched off is stored, and the
// browser enhancer and the file-manager plug-in hear that the settings changed. On the
// Queue pane a count typed and Return stores it for the program. On the File Sharing pane a
// user added with the keyboard is stored and logs in to the program from another copy. A
// server added on the Passwords pane is saved to the keychain; the plug-ins switched on
// in the Plugin pane are installed at OK; Reset All Panes and OK store every pane's
// factory values; a running download from nginx speeds up to the limit typed on the
// Connection pane, and an anonymous FTP download gives the server the password typed there.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/client/sharing_client_session.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "platform/keychain/file_keychain.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/notifications/distributed_notification_center.h"

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/preferences_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Two consecutive free ports of 127.0.0.1: the share port and the file server's above it.
int FreePortPair() {
  return testservers::ReserveLoopbackPorts(2);
}

// The environment of a program shown on the display `x`, with `extra` besides.
std::vector<std::pair<std::string, std::string>> OnDisplay(
    const VirtualDisplay& x, std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("DISPLAY", x.display());
  extra.emplace_back("QT_QPA_PLATFORM", "xcb");
  return extra;
}

// Where the window's own buttons stand in its content.
constexpr int kOKX = 658, kOKY = 460;
constexpr int kResetAllX = 269, kResetAllY = 460;

bool PreferencesClosed(const std::string& display) {
  return WaitUntil(20s, [&] { return !FindWindowBox(display, "Preferences"); });
}

TEST(PreferencesWindowProcess, ControlCommaOpensItAndANewSharingPortServesAtOnceAndAfterARestart) {
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  // Opens on the pane shown last; nothing is advertised on the machine's network.
  WritePreferences({{"last pref pane", values::Value(8)}, {"advertise rendezvous", values::Value(false)}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    KeepScreen(x.display(), "preferences_opened");
    ASSERT_TRUE(PressKeys(x.display(), "Escape"));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "Escape left it open";

    // Nothing hands the focus back without a window manager: the main window is clicked again.
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {ClickAt(*prefs, kShareCheckX, kShareCheckY), ClickAt(*prefs, kPortFieldX, kPortFieldY),
                      "key:Control_L+a", "type:" + std::to_string(port)}));
    KeepScreen(x.display(), "preferences_port_typed");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    // Applied without a restart: the server listens on the new port.
    EXPECT_TRUE(WaitUntil(20s, [&] { return SharingServerAnswers(port); })) << "nothing answers on " << port;
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const values::Value stored = ReadPreferences();
  ASSERT_NE(stored.Find("Share port"), nullptr) << stored.Describe();
  // Stored as a signed 16-bit number, as the settings file has always held it: a port
  // above 32767 reads back negative and means the same port.
  EXPECT_EQ(static_cast<std::uint16_t>(stored.Find("Share port")->Int64Or(0)), port);
  ASSERT_NE(stored.Find("Share Folders"), nullptr);
  EXPECT_TRUE(stored.Find("Share Folders")->BoolOr(false));
  ASSERT_NE(stored.Find("last pref pane"), nullptr);
  EXPECT_EQ(stored.Find("last pref pane")->Int64Or(0), 8);

  // Held: started again, the program serves on that port from the start.
  Program again(OnDisplay(x));
  ASSERT_TRUE(again.WaitUntilAnswering(30s)) << ReadIfExists(again.StandardErrorFile());
  EXPECT_TRUE(WaitUntil(20s, [&] { return SharingServerAnswers(port); })) << "nothing answers on " << port;
  EXPECT_TRUE(again.Quit(30s)) << ReadIfExists(again.StandardErrorFile());
  WritePreferences({});
}

// Listens as a plug-in would, on a thread of this process, for the program's notices.
class NoticeListener {
 public:
  NoticeListener() {
    std::promise<void> listening;
    thread_ = std::thread([&] {
      auto center = runtime::DistributedNotificationCenter::Open();
      auto subscription = center->AddObserver("", [&](const std::string& name, const values::Value&) {
        std::lock_guard lock(mutex_);
        heard_.push_back(name);
      });
      loop_ = runtime::RunLoop::Current();
      listening.set_value();
      loop_->RunFor(300s);
    });
    listening.get_future().wait();
  }
  ~NoticeListener() {
    loop_->Stop();
    thread_.join();
  }
  bool Heard(std::string_view name) {
    std::lock_guard lock(mutex_);
    return std::find(heard_.begin(), heard_.end(), name) != heard_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> heard_;
  std::shared_ptr<runtime::RunLoop> loop_;
  std::thread thread_;
};

// Where the Interface pane's "Show History" check box stands in the window's content.
constexpr int kShowHistoryX = 290, kShowHistoryY = 98;

TEST(PreferencesWindowProcess, TheInterfacePaneStoresARowSwitchedOffAndThePlugInsHearOfIt) {
  WritePreferences({{"last pref pane", values::Value(14)}, {"advertise rendezvous", values::Value(false)}});
  NoticeListener listener;
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kShowHistoryX, kShowHistoryY)}));
    KeepScreen(x.display(), "preferences_interface_history_off");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    EXPECT_TRUE(WaitUntil(20s, [&] {
      return listener.Heard(runtime::kBrowserConfigurationChangingNotification) &&
             listener.Heard(runtime::kContextPrefsChangeNotification);
    })) << "the plug-ins were not told";
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const values::Value stored = ReadPreferences();
  ASSERT_NE(stored.Find("show history"), nullptr) << stored.Describe();
  EXPECT_FALSE(stored.Find("show history")->BoolOr(true));
  ASSERT_NE(stored.Find("show uploads"), nullptr);
  EXPECT_TRUE(stored.Find("show uploads")->BoolOr(false)) << "only the row clicked";
  ASSERT_NE(stored.Find("last pref pane"), nullptr);
  EXPECT_EQ(stored.Find("last pref pane")->Int64Or(0), 14);
  WritePreferences({});
}

// Where the Queue pane's "Downloads running at once" field stands in the window's content.
constexpr int kQueueLengthFieldX = 365, kQueueLengthFieldY = 72;

TEST(PreferencesWindowProcess, TheQueuePaneTakesATypedCountWithReturn) {
  WritePreferences({{"last pref pane", values::Value(1)}, {"advertise rendezvous", values::Value(false)}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {ClickAt(*prefs, kQueueLengthFieldX, kQueueLengthFieldY), "key:Control_L+a", "type:2"}));
    KeepScreen(x.display(), "preferences_queue_typed");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const values::Value stored = ReadPreferences();
  ASSERT_NE(stored.Find("Queue Length"), nullptr) << stored.Describe();
  EXPECT_EQ(stored.Find("Queue Length")->Int64Or(0), 2);
  ASSERT_NE(stored.Find("last pref pane"), nullptr);
  EXPECT_EQ(stored.Find("last pref pane")->Int64Or(-1), 1);
  WritePreferences({});
}

// Where the File Sharing pane's controls stand in the window's content: the sections' pop-up,
// the Users section's "+" button and the window's OK button.
constexpr int kSharingPartX = 583, kSharingPartY = 72;
constexpr int kAddUserX = 59, kAddUserY = 362;

// A whole session of another copy against the program's sharing server.
int LogIn(int port, const std::string& user, const std::string& password) {
  sharing::SharingClientRequest request;
  request.address = "127.0.0.1:" + std::to_string(port);
  request.user = user;
  request.password = password;
  sharing::SharingClientPolicy trusting;
  trusting.checkKey = [](const std::string&, const std::string&) { return true; };
  trusting.allowUnsecured = [](const std::string&, bool& asked) {
    asked = false;
    return false;
  };
  sharing::SharingClientSession session(request, trusting);
  const int result = sharing::RunSharingClientSession(session);
  if (session.record()) sharing::RemovePeerHost(session.record()->hostID);
  return result;
}

TEST(PreferencesWindowProcess, AUserAddedOnTheFileSharingPaneIsStoredAndLogsInFromAnotherCopy) {
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  WritePreferences({{"last pref pane", values::Value(8)},
                    {"advertise rendezvous", values::Value(false)},
                    {"Share Folders", values::Value(true)},
                    {"Share port", values::Value(values::Number::Int16(static_cast<std::int16_t>(port)))}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    ASSERT_TRUE(WaitUntil(20s, [&] { return SharingServerAnswers(port); })) << "nothing answers on " << port;
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    // The Users section: the pop-up's next item.
    ASSERT_TRUE(
        ActOnDisplay(x.display(), {ClickAt(*prefs, kSharingPartX, kSharingPartY), "key:Down", "key:Return"}));
    KeepScreen(x.display(), "preferences_sharing_users");
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kAddUserX, kAddUserY)}));
    ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "New User").has_value(); }))
        << WindowTree(x.display());
    // The sheet opens with the name field focused; Return is its OK.
    WaitUntilItHasTheKeyboard(x.display(), "New User");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"type:carol", "key:Tab", "type:s3cret", "key:Return"}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "New User"); }))
        << "the sheet stayed";
    KeepScreen(x.display(), "preferences_sharing_user_added");
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kOKX, kOKY)}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";

    // Another copy logs in as the new user at once; a wrong password is refused.
    EXPECT_EQ(LogIn(port, "carol", "s3cret"), sharing::kSharingSuccess);
    EXPECT_EQ(LogIn(port, "carol", "secret"), sharing::kSharingLoginRefused);
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const values::Value stored = ReadPreferences();
  const values::Value* users = stored.Find("Users");
  ASSERT_NE(users, nullptr) << stored.Describe();
  const util::SharingUsersTable table = util::ReadSharingUsers(users);
  ASSERT_TRUE(table.contains("carol")) << users->Describe();
  EXPECT_EQ(table.at("carol").passwordData, util::EncodeSharingPassword("s3cret", "carol"));
  EXPECT_EQ(table.at("carol").viewUIDs, (std::vector<std::uint32_t>{22}));
  EXPECT_TRUE(table.at("carol").canUpload);
  // The file holds the users' passwords: its owner's alone.
  struct stat st {};
  ASSERT_EQ(::stat(PreferencesFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  WritePreferences({});
}

std::string DataFolder() {
  return testsupport::TempHome() + "/.local/share/Truvane";
}

// Where the Passwords pane's "+" stands in the window's content.
constexpr int kAddPasswordX = 64, kAddPasswordY = 398;

TEST(PreferencesWindowProcess, AServerAddedOnThePasswordsPaneIsSavedToTheKeychain) {
  WritePreferences({{"last pref pane", values::Value(6)}, {"advertise rendezvous", values::Value(false)}});
  const std::string store = DataFolder() + "/Truvane Keychain";
  const std::string key = testsupport::TempHome() + "/.config/Truvane/Truvane Keychain Key";
  std::filesystem::remove(store);
  std::filesystem::remove(key);
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    // Without a session bus the program keeps its passwords in its own file store.
    Program program(OnDisplay(x, {{"DBUS_SESSION_BUS_ADDRESS", ""}}));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    // "+" opens the new row's server for typing.
    ASSERT_TRUE(
        ActOnDisplay(x.display(), {ClickAt(*prefs, kAddPasswordX, kAddPasswordY), "type:files.example.net"}));
    KeepScreen(x.display(), "preferences_password_typed");
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kOKX, kOKY)}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  keychain::FileKeychain keychain(store, key);
  values::Bytes data;
  ASSERT_EQ(keychain.FindGenericPassword(util::kAuthItemsService, "", data), keychain::kNoErr)
      << "nothing saved to the keychain";
  util::LoadAuthItemsFromData(data);
  const std::vector<util::AuthItemRecord> items = util::CopyAuthItems();
  util::ClearAuthItems();
  ASSERT_EQ(items.size(), 1u);
  // An http server, stored with its kind's default port.
  EXPECT_EQ(items[0].domain, "files.example.net:80");
  EXPECT_EQ(items[0].path, "/");
  EXPECT_EQ(ReadPreferences().Find("last pref pane")->Int64Or(-1), 6);
  WritePreferences({});
}

// Where the Plugin pane's "Use the browser and file manager plug-ins" box stands.
constexpr int kUsePlugInsX = 34, kUsePlugInsY = 72;

TEST(PreferencesWindowProcess, ThePlugInsSwitchedOnAreInstalledForTheUserAtOK) {
  WritePreferences({{"last pref pane", values::Value(5)},
                    {"advertise rendezvous", values::Value(false)},
                    {"setup type", values::Value(values::Number::Int64(2))}});
  const std::string resource = DataFolder() +
                               "/Internet Plug-Ins/Truvane Browser Plugin.plugin/Contents/Resources/" +
                               "Truvane Browser Plugin.rsrc";
  const std::string menu = DataFolder() + "/Contextual Menu Items/Truvane CMM.plugin";
  std::filesystem::remove_all(DataFolder() + "/Internet Plug-Ins");
  std::filesystem::remove_all(DataFolder() + "/Contextual Menu Items");
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kUsePlugInsX, kUsePlugInsY)}));
    KeepScreen(x.display(), "preferences_plugins_on");
    EXPECT_FALSE(std::filesystem::exists(resource)) << "installed before OK";
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kOKX, kOKY)}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    // Both plug-ins from the program's own copies, the browser's with its file types.
    EXPECT_TRUE(WaitUntil(20s, [&] { return std::filesystem::exists(resource); })) << resource;
    EXPECT_TRUE(std::filesystem::exists(menu)) << menu;
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const values::Value stored = ReadPreferences();
  ASSERT_NE(stored.Find("setup type"), nullptr) << stored.Describe();
  EXPECT_EQ(stored.Find("setup type")->Int64Or(0), 1);
  ASSERT_NE(stored.Find("pluginTypes base version"), nullptr) << stored.Describe();
  EXPECT_EQ(stored.Find("pluginTypes base version")->Int64Or(0), 11);
  WritePreferences({});
}

// Where the Plugin pane's "Install them for all users" box stands.
constexpr int kSystemPlugX = 54, kSystemPlugY = 98;

// "systemplug" as this host's preferences hold it (false when never written).
bool StoredSystemPlug() {
  const std::string folder = testsupport::TempHome() + "/.config/Truvane/ByHost";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto prefs = values::ReadPropertyListFile(it->path().string());
    if (!prefs.ok()) continue;
    if (const values::Value* v = prefs->Find("systemplug")) return v->BoolOr(false);
  }
  return false;
}

// The plug-ins installed for the user, then switched to all users on a system where that
// cannot run (no pkexec, or no polkit action for the program): the person is told why, and
// the user's plug-ins stay installed and chosen.
TEST(PreferencesWindowProcess, AllUsersThatCannotRunLeavesTheUsersPlugInsAndSaysWhy) {
  WritePreferences({{"last pref pane", values::Value(5)},
                    {"advertise rendezvous", values::Value(false)},
                    {"setup type", values::Value(values::Number::Int64(2))}});
  const std::string bundle = DataFolder() + "/Internet Plug-Ins/Truvane Browser Plugin.plugin";
  const std::string menu = DataFolder() + "/Contextual Menu Items/Truvane CMM.plugin";
  std::filesystem::remove_all(DataFolder() + "/Internet Plug-Ins");
  std::filesystem::remove_all(DataFolder() + "/Contextual Menu Items");
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(x.display(),
                             {ClickAt(*prefs, kUsePlugInsX, kUsePlugInsY), ClickAt(*prefs, kOKX, kOKY)}));
    ASSERT_TRUE(PreferencesClosed(x.display()));
    ASSERT_TRUE(WaitUntil(20s, [&] { return std::filesystem::exists(bundle + "/Contents/Info.plist"); }));
    ASSERT_TRUE(std::filesystem::exists(menu));

    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(x.display(),
                             {ClickAt(*prefs, kSystemPlugX, kSystemPlugY), ClickAt(*prefs, kOKX, kOKY)}));
    // The message comes up over the window, which closes once it is answered. An alert has
    // no title of its own but the program's name, as the main window has: it is the second
    // window of that name, and Return goes to it only once it holds the keyboard.
    ASSERT_TRUE(WaitUntil(20s, [&] { return AlertShown(x.display()); })) << WindowTree(x.display());
    KeepScreen(x.display(), "preferences_all_users_refused");
    EXPECT_TRUE(std::filesystem::exists(bundle + "/Contents/Info.plist")) << "the user's plug-in was removed";
    EXPECT_TRUE(std::filesystem::exists(menu)) << "the user's menu was removed";
    EXPECT_FALSE(StoredSystemPlug()) << "the install that works stays chosen";
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << WindowTree(x.display());
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  EXPECT_TRUE(std::filesystem::exists(bundle + "/Contents/Info.plist"));
  EXPECT_FALSE(StoredSystemPlug());
  WritePreferences({});
}

TEST(PreferencesWindowProcess, ResetAllPanesThenOKStoresEveryPanesFactoryValues) {
  WritePreferences({{"last pref pane", values::Value(4)},
                    {"advertise rendezvous", values::Value(false)},
                    {"confirm removals", values::Value(false)},
                    {"Queue Length", values::Value(2)},
                    {"plugin back", values::Value(false)},
                    {"show history", values::Value(false)}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kResetAllX, kResetAllY)}));
    KeepScreen(x.display(), "preferences_reset_all");
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kOKX, kOKY)}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const values::Value stored = ReadPreferences();
  // One setting of each of four panes, and the General pane's answer to the plug-ins.
  const struct {
    const char* key;
    std::int64_t factory;
  } expected[] = {{"confirm removals", 1}, {"Queue Length", 6}, {"plugin back", 1},
                  {"show history", 1},     {"setup type", 1},   {"last pref pane", 4}};
  for (const auto& e : expected) {
    const values::Value* value = stored.Find(e.key);
    ASSERT_NE(value, nullptr) << e.key << " " << stored.Describe();
    EXPECT_EQ(value->IsBool() ? (value->BoolOr(false) ? 1 : 0) : value->Int64Or(-1), e.factory) << e.key;
  }
  WritePreferences({});
}

// Where the Connection pane's download limit field stands in the window's content.
constexpr int kDownloadLimitX = 325, kDownloadLimitY = 72;

// The bytes a running download has, from its status line; -1 when it is not downloading.
long long BytesDownloaded(const std::string& uid) {
  long long got = 0, total = 0;
  if (std::sscanf(Info(uid).c_str(), "Downloading, %lld bytes of %lld", &got, &total) != 2) return -1;
  return got;
}

TEST(PreferencesWindowProcess, ARunningDownloadFollowsTheLimitTypedOnTheConnectionPane) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  const std::string served = nginx.WwwDir() + "/limited.bin";
  testsupport::WriteFile(served, std::string(kSize, 'L'));
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/limited.bin";
  // 16 KB/s: the whole file would take more than eight minutes.
  WritePreferences(
      {{"last pref pane", values::Value(3)},
       {"advertise rendezvous", values::Value(false)},
       {"Bandwidth Settings", values::Value(values::Dictionary{{"limit", values::Value(16384)},
                                                               {"status", values::Value(true)}})}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    const std::string uid = AddAndStart(url);
    ASSERT_FALSE(uid.empty());
    ASSERT_TRUE(WaitUntil(20s, [&] { return BytesDownloaded(uid) > 0; })) << Info(uid);

    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    // 4 MB/s, typed over the 16 shown.
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {ClickAt(*prefs, kDownloadLimitX, kDownloadLimitY), "key:Control_L+a", "type:4096"}));
    KeepScreen(x.display(), "preferences_download_limit_typed");
    // Held back until now: the old limit cannot have let a megabyte through (the limiter
    // only ever slows, however loaded the machine).
    const long long before = BytesDownloaded(uid);
    EXPECT_GE(before, 0) << Info(uid);
    EXPECT_LT(before, 1024 * 1024) << "the first limit did not hold";
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kOKX, kOKY)}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    // The same download, not started again, goes on at the new rate: four more megabytes
    // would take the old limit over four minutes.
    EXPECT_TRUE(WaitUntil(60s, [&] {
      const long long now = BytesDownloaded(uid);
      return now < 0 || now >= before + 4 * 1024 * 1024;
    })) << Info(uid);
    if (BytesDownloaded(uid) < 0) {
      EXPECT_EQ(WaitForFinalStatus(uid, 20s), 256) << "ended other than complete: " << Info(uid);
    }
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const values::Value stored = ReadPreferences();
  const values::Value* limit = stored.Find("Bandwidth Settings");
  ASSERT_NE(limit, nullptr) << stored.Describe();
  ASSERT_NE(limit->Find("limit"), nullptr) << limit->Describe();
  EXPECT_EQ(limit->Find("limit")->Int64Or(0), 4096 * 1024);
  std::filesystem::remove(served);
  std::filesystem::remove_all(DownloadsFolder());
  WritePreferences({});
}

// Where the Connection pane's anonymous login password field stands in the content.
constexpr int kAnonymousPasswordX = 410, kAnonymousPasswordY = 152;

TEST(PreferencesWindowProcess, AnAnonymousFTPLoginSendsThePasswordTypedOnTheConnectionPane) {
  testservers::ScriptedFtpServer ftp("plain");
  ASSERT_TRUE(ftp.ok());
  WritePreferences({{"last pref pane", values::Value(3)}, {"advertise rendezvous", values::Value(false)}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program(OnDisplay(x));
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> prefs;
    ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(x.display(), prefs));
    ASSERT_TRUE(ActOnDisplay(x.display(), {ClickAt(*prefs, kAnonymousPasswordX, kAnonymousPasswordY),
                                           "key:Control_L+a", "type:guest-7.example.org"}));
    KeepScreen(x.display(), "preferences_anonymous_password_typed");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(PreferencesClosed(x.display())) << "OK left it open";
    // The running program logs in with it at once, no restart between.
    const std::string uid = AddAndStart(ftp.Url("/anonymous.bin"));
    ASSERT_FALSE(uid.empty());
    EXPECT_EQ(WaitForFinalStatus(uid, 30s), 256) << Info(uid);
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  const std::vector<std::string> commands = ftp.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "USER anonymous"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS guest-7.example.org"), commands.end())
      << testing::PrintToString(commands);
  const values::Value stored = ReadPreferences();
  ASSERT_NE(stored.Find("anon ftp password"), nullptr) << stored.Describe();
  EXPECT_EQ(stored.Find("anon ftp password")->StringOr(""), "guest-7.example.org");
  std::filesystem::remove_all(DownloadsFolder());
  WritePreferences({});
}

}  // namespace
