// The preferences window in the real program on a real X display, worked with keys and
// clicks as a person would: Ctrl+, opens it on the pane shown last, Escape leaves it
// unchanged; opened again, sharing switched on and a new port typed, Return applies at
// once (the sharing server answers on the new port) and the program started again still
// serves there. The Interface pane: a source-list row switched off is stored, and the
// browser enhancer and the file-manager plug-in hear that the settings changed. On the
// Queue pane a count typed and Return stores it for the program. On the File Sharing pane a
// user added with the keyboard is stored and logs in to the program from another copy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "app/util/settings/sharing_password_scramble.h"
#include "app/util/settings/sharing_users.h"
#include "platform/runtime/distributed_notification_center.h"
#include "platform/runtime/run_loop.h"

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Two consecutive free ports of 127.0.0.1: the share port and the file server's above it.
int FreePortPair() {
  std::srand(static_cast<unsigned>(::getpid()) * 7919u);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = 21000 + std::rand() % 12000;
    bool free = true;
    for (int p : {port, port + 1}) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_ANY);
      addr.sin_port = htons(static_cast<std::uint16_t>(p));
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) free = false;
      ::close(fd);
    }
    if (free) return port;
  }
  return 0;
}

// The first bytes a server on 127.0.0.1:`port` sends, read for at most two seconds; empty
// when nothing listens there.
std::string Greeting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    char buf[64];
    ssize_t n;
    while (out.size() < 42 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
      out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool SharingServerAnswers(int port) {
  return Greeting(port).rfind("TR5070<", 0) == 0;
}

// Where the File Sharing pane's controls stand in the window's content: the "Share with
// other copies" check box's box and the port field.
constexpr int kShareCheckX = 34, kShareCheckY = 72;
constexpr int kPortFieldX = 325, kPortFieldY = 106;

TEST(PreferencesWindowProcess, ControlCommaOpensItAndANewSharingPortServesAtOnceAndAfterARestart) {
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  // Opens on the pane shown last; nothing is advertised on the machine's network.
  WritePreferences({{"last pref pane", values::Value(8)}, {"advertise rendezvous", values::Value(false)}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> main;
    ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
        << WindowTree(x.display());
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"click:" + std::to_string(main->CenterX()) + "," + std::to_string(main->y + 10)}));

    std::optional<ScreenBox> prefs;
    ASSERT_TRUE(PressKeys(x.display(), "Control_L+comma"));
    ASSERT_TRUE(WaitUntil(20s, [&] {
      return (prefs = FindWindowBox(x.display(), "Preferences")).has_value();
    })) << WindowTree(x.display());
    KeepScreen(x.display(), "preferences_opened");
    ASSERT_TRUE(PressKeys(x.display(), "Escape"));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Preferences"); }))
        << "Escape left it open";

    // Nothing hands the focus back without a window manager: the main window is clicked.
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"click:" + std::to_string(main->CenterX()) + "," + std::to_string(main->y + 10)}));
    ASSERT_TRUE(PressKeys(x.display(), "Control_L+comma"));
    ASSERT_TRUE(WaitUntil(20s, [&] {
      return (prefs = FindWindowBox(x.display(), "Preferences")).has_value();
    })) << WindowTree(x.display());
    const auto at = [&](int dx, int dy) {
      return std::to_string(prefs->x + dx) + "," + std::to_string(prefs->y + dy);
    };
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"click:" + at(kShareCheckX, kShareCheckY), "click:" + at(kPortFieldX, kPortFieldY),
                      "key:Control_L+a", "type:" + std::to_string(port)}));
    KeepScreen(x.display(), "preferences_port_typed");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Preferences"); }))
        << "OK left it open";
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
  Program again({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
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
    Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> main;
    ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
        << WindowTree(x.display());
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"click:" + std::to_string(main->CenterX()) + "," + std::to_string(main->y + 10)}));
    std::optional<ScreenBox> prefs;
    ASSERT_TRUE(PressKeys(x.display(), "Control_L+comma"));
    ASSERT_TRUE(WaitUntil(20s, [&] {
      return (prefs = FindWindowBox(x.display(), "Preferences")).has_value();
    })) << WindowTree(x.display());
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + std::to_string(prefs->x + kShowHistoryX) + "," +
                                           std::to_string(prefs->y + kShowHistoryY)}));
    KeepScreen(x.display(), "preferences_interface_history_off");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Preferences"); }))
        << "OK left it open";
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
    Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> main;
    ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
        << WindowTree(x.display());
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"click:" + std::to_string(main->CenterX()) + "," + std::to_string(main->y + 10)}));
    std::optional<ScreenBox> prefs;
    ASSERT_TRUE(PressKeys(x.display(), "Control_L+comma"));
    ASSERT_TRUE(WaitUntil(20s, [&] {
      return (prefs = FindWindowBox(x.display(), "Preferences")).has_value();
    })) << WindowTree(x.display());
    const std::string field =
        std::to_string(prefs->x + kQueueLengthFieldX) + "," + std::to_string(prefs->y + kQueueLengthFieldY);
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + field, "key:Control_L+a", "type:2"}));
    KeepScreen(x.display(), "preferences_queue_typed");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Preferences"); }))
        << "OK left it open";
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
constexpr int kOKX = 658, kOKY = 460;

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
    Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    ASSERT_TRUE(WaitUntil(20s, [&] { return SharingServerAnswers(port); })) << "nothing answers on " << port;
    std::optional<ScreenBox> main;
    ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
        << WindowTree(x.display());
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"click:" + std::to_string(main->CenterX()) + "," + std::to_string(main->y + 10)}));
    std::optional<ScreenBox> prefs;
    ASSERT_TRUE(PressKeys(x.display(), "Control_L+comma"));
    ASSERT_TRUE(WaitUntil(20s, [&] {
      return (prefs = FindWindowBox(x.display(), "Preferences")).has_value();
    })) << WindowTree(x.display());
    const auto at = [&](int dx, int dy) {
      return std::to_string(prefs->x + dx) + "," + std::to_string(prefs->y + dy);
    };
    // The Users section: the pop-up's next item.
    ASSERT_TRUE(
        ActOnDisplay(x.display(), {"click:" + at(kSharingPartX, kSharingPartY), "key:Down", "key:Return"}));
    KeepScreen(x.display(), "preferences_sharing_users");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + at(kAddUserX, kAddUserY)}));
    ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "New User").has_value(); }))
        << WindowTree(x.display());
    // The sheet opens with the name field focused; Return is its OK.
    ASSERT_TRUE(ActOnDisplay(x.display(), {"type:carol", "key:Tab", "type:s3cret", "key:Return"}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "New User"); }))
        << "the sheet stayed";
    KeepScreen(x.display(), "preferences_sharing_user_added");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + at(kOKX, kOKY)}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Preferences"); }))
        << "OK left it open";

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

}  // namespace
