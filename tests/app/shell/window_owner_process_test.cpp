// Whose the program's windows are, on a real X display: every window it opens over the
// main window (Connect to Server, About, New Smart Folder, Password Required) says, in its
// WM_TRANSIENT_FOR, that it belongs to the main window in front, as its alerts do - not to
// the toolkit's hidden leader window, which a window manager cannot keep it above. File
// choosers and alerts take the window in front too; with the main window closed, on a
// desktop with a tray, they belong to none (neither the leader window nor the tray icon's).
// A window whose owner goes passes to the owner's own owner, and the keyboard comes back to
// the window a chooser stood over when the chooser closes, with a window manager or none.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/pop_up_menu.h"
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

class WindowOwnerProcess : public ::testing::Test {
 protected:
  // The window named `title`, once it shows: the id of the window it says it belongs to
  // (0: none), or "" when it never showed. Then closed with `close` once it has the keys;
  // with `clickX` given (not negative), a click that far from its left edge and
  // `clickFromBottom` above its bottom edge first puts the keys into one of its fields.
  std::string OwnerOf(const std::string& title, const std::string& close = "key:Escape", int clickX = -1,
                      int clickFromBottom = -1) {
    std::optional<XWindowInfo> shown;
    if (!WaitUntil(30s, [&] { return (shown = XWindowNamed(x_.display(), title)) && shown->viewable; })) {
      ADD_FAILURE() << title << " did not show\n" << WindowTree(x_.display());
      return "";
    }
    KeepWindow(x_.display(), title, "window_owner_" + title.substr(0, title.find(' ')));
    const std::string owner = Hex(XTransientFor(x_.display(), shown->id));
    std::vector<std::string> actions{close};
    if (clickX >= 0)
      actions.insert(actions.begin(), "click:" + std::to_string(shown->x + clickX) + "," +
                                          std::to_string(shown->y + shown->height - clickFromBottom));
    // A key that reached the window before it took the keyboard is given again, so that
    // the window is closed well within the test's bound, whatever else waits on it.
    EXPECT_TRUE(WaitUntil(30s,
                          [&] {
                            if (clickX < 0) WaitUntilItHasTheKeyboard(x_.display(), title, 5s);
                            ActOnDisplay(x_.display(), actions);
                            return WaitUntil(5s,
                                             [&] { return !FindWindowBox(x_.display(), title).has_value(); });
                          }))
        << title << " stayed open";
    return owner;
  }

  VirtualDisplay x_;
};

TEST_F(WindowOwnerProcess, EveryWindowItOpensBelongsToTheMainWindowInFront) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  testsupport::WriteFile(server.WwwDir() + "/locked/asked.bin", std::string(5000, 'a'));
  WritePreferences({{"Start On Launch", false}});

  ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x_.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x_.display(), "Truvane")).has_value(); }))
      << WindowTree(x_.display());
  const std::string mainId = FindWindowId(x_.display(), "Truvane");
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(x_.display(), "Truvane"));

  // File > Connect to Server, by its key.
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"key:Control_L+k"}));
  EXPECT_EQ(OwnerOf("Connect to Server"), mainId);

  // Truvane > About Truvane: the application menu's first item.
  const std::string menuBar = std::to_string(main->x + 10) + "," + std::to_string(std::max(0, main->y) + 8);
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"click:" + menuBar, "key:Down", "key:Return"}));
  EXPECT_EQ(OwnerOf("About Truvane", "key:Return"), mainId);

  // New Smart Folder: the second item of the action menu under the source list.
  const std::optional<ShownMenu> action =
      PopUpMenuByClick(x_.display(), "click", main->x + 13, main->y + main->height - 11, 4);
  ASSERT_TRUE(action) << "the action menu did not open";
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"click:" + std::to_string(action->lines[1].x + 40) + "," +
                                          std::to_string(action->lines[1].CenterY())}));
  EXPECT_EQ(OwnerOf("New Smart Folder"), mainId);

  // Password Required: a download from a server that asks for a login.
  const std::string uid =
      AddAndStart("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/locked/asked.bin");
  ASSERT_FALSE(uid.empty());
  // Its user field (found from the bottom edge: the message above is as tall as its lines)
  // takes the keys; Escape is its Cancel.
  EXPECT_EQ(OwnerOf("Password Required", "key:Escape", 140, 116), mainId);

  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

// A window made while an alert is in front belongs to the window under the alert, not to
// the alert: the alert is answered and closed while the window stays, and a window manager
// keeps nothing above a window that is gone. Here a download's password window comes while
// another download's failure is told in an alert, under openbox.
TEST_F(WindowOwnerProcess, AWindowMadeWhileAnAlertIsInFrontBelongsToTheWindowUnderIt) {
  testservers::NginxServer server;
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.WwwDir() + "/locked");
  testsupport::WriteFile(server.WwwDir() + "/locked/asked.bin", std::string(5000, 'a'));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.HttpPort());
  WritePreferences({{"Start On Launch", false}});
  ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  const std::string& display = x_.display();
  testsupport::DesktopProgram wm(display, {"openbox"});
  ASSERT_TRUE(testsupport::WaitForWindowManager(display));
  Program program({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(display, "Truvane").has_value(); }))
      << WindowTree(display);
  const std::string mainId = FindWindowId(display, "Truvane");

  // A file the server has not: its failure is told in an alert, titled with the program's
  // name as the main window is, which takes the keys.
  const std::string missing = AddAndStart(base + "/absent.bin");
  ASSERT_FALSE(missing.empty());
  ASSERT_EQ(WaitForFinalStatus(missing, 30s), 128);
  unsigned long alert = 0;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    for (unsigned long id : XViewableWindowsNamed(display, "Truvane"))
      if (Hex(id) != mainId) alert = id;
    return alert != 0 && XHasKeyboard(display, alert);
  })) << WindowTree(display);

  // A file behind a login, asked for while the alert is in front.
  ASSERT_FALSE(AddAndStart(base + "/locked/asked.bin").empty());
  std::optional<XWindowInfo> asked;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    return (asked = XWindowNamed(display, "Password Required")) && asked->viewable;
  })) << WindowTree(display);
  KeepScreen(display, "window_owner_password_over_an_alert");
  EXPECT_EQ(Hex(XTransientFor(display, asked->id)), mainId) << "the alert is " << Hex(alert);

  // The password window, centred over the alert as the alert is, dragged down by its title
  // bar; then the alert's OK, in its lower right corner: the alert goes, the password
  // window stays with an owner on the screen.
  const std::string title = std::to_string(asked->x + 60) + "," + std::to_string(asked->y - 8);
  ASSERT_TRUE(ActOnDisplay(
      display,
      {"press:" + title, "move:" + std::to_string(asked->x + 80) + "," + std::to_string(asked->y + 100),
       "move:" + std::to_string(asked->x + 100) + "," + std::to_string(asked->y + 392),
       "release:" + std::to_string(asked->x + 100) + "," + std::to_string(asked->y + 392)}));
  const std::optional<XWindowInfo> alertBox = XWindowWithId(display, alert);
  ASSERT_TRUE(alertBox) << WindowTree(display);
  ASSERT_TRUE(WaitUntil(10s,
                        [&] {
                          const auto moved = XWindowWithId(display, asked->id);
                          return moved && moved->y > alertBox->y + alertBox->height;
                        }))
      << "the password window was not moved off the alert\n"
      << WindowTree(display);
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + std::to_string(alertBox->x + alertBox->width - 60) + "," +
                                     std::to_string(alertBox->y + alertBox->height - 26)}));
  ASSERT_TRUE(WaitUntil(20s,
                        [&] {
                          const auto ids = XViewableWindowsNamed(display, "Truvane");
                          return std::find(ids.begin(), ids.end(), alert) == ids.end();
                        }))
      << "the alert stayed open\n"
      << WindowTree(display);
  ASSERT_TRUE((asked = XWindowNamed(display, "Password Required")) && asked->viewable);
  EXPECT_EQ(Hex(XTransientFor(display, asked->id)), mainId);

  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

// A bookmarks file of one FTP server: opened, the program tells the count in an alert.
std::string Bookmarks(const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
         "<dict><key>Shortcuts</key><dict><key>Shortcuts</key><array>\n"
         "<dict><key>Name</key><string>" +
         name +
         "</string><key>Remote Item</key><dict><key>Location</key><dict><key>URL</key>"
         "<string>ftp://owner.example.org/pub</string></dict></dict></dict>\n</array></dict></dict>\n"
         "</plist>\n";
}

TEST_F(WindowOwnerProcess, ChoosersAndAlertsBelongToTheWindowInFrontElseToNone) {
  // "downloadMode" 2: a URL handed over asks where to save it, in a file chooser.
  WritePreferences({{"Start On Launch", false}, {"downloadMode", values::Value(2)}});
  ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  const std::string& display = x_.display();
  testsupport::DesktopProgram wm(display, {"openbox"});
  ASSERT_TRUE(testsupport::WaitForWindowManager(display));
  testsupport::DesktopProgram tray(display, {"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                             "request", "--height", "32", "--SetDockType", "true"});
  Program program({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(display, "Truvane")).has_value(); }))
      << WindowTree(display);
  const std::string mainId = FindWindowId(display, "Truvane");
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(display, "Truvane"));
  // The tray icon's window is there to be mistaken for an owner.
  ASSERT_TRUE(WaitUntil(30s, [&] { return FindWindowBox(display, "panel").has_value(); }))
      << WindowTree(display);

  // The chooser runs inside the hand-off's handler: the sender waits for it on its own.
  const auto askWhereToSave = [&] {
    return std::async(std::launch::async, [] {
      return SendWords({"--timeout", "45", "TrES", "AUrl", "----:TEXT=http://127.0.0.1:9/asked.bin"});
    });
  };
  {
    SCOPED_TRACE("the main window in front");
    auto handOff = askWhereToSave();
    EXPECT_EQ(OwnerOf("Save"), mainId);
    handOff.wait();
  }

  // File > Close (Ctrl+W) closes the main window; the program runs on.
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + std::to_string(main->CenterX()) + "," +
                                         std::to_string(main->y + main->height - 10),
                                     "key:Control_L+w"}));
  ASSERT_TRUE(WaitUntil(30s, [&] { return !FindWindowBox(display, "Truvane").has_value(); }))
      << "Ctrl+W did not close the main window";
  {
    SCOPED_TRACE("the main window closed");
    auto handOff = askWhereToSave();
    EXPECT_EQ(OwnerOf("Save"), Hex(0));
    handOff.wait();
  }

  // A bookmarks file opened by a second start: its count is told in an alert titled with
  // the program's name, the only window so titled that shows while the main window is closed.
  const std::string file = testsupport::MakeTempDir("owner files") + "/Owner.fetchShortcuts";
  testsupport::WriteFile(file, Bookmarks("Owner"));
  Program second({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}}, false, {file});
  int status = -1;
  ASSERT_TRUE(second.WaitForExit(30s, status));
  std::vector<unsigned long> shown;
  ASSERT_TRUE(WaitUntil(30s, [&] { return (shown = XViewableWindowsNamed(display, "Truvane")).size() == 1; }))
      << WindowTree(display);
  const unsigned long alert = shown.front();
  KeepScreen(display, "alert_with_the_main_window_closed");
  EXPECT_EQ(Hex(XTransientFor(display, alert)), Hex(0)) << WindowTree(display);
  ASSERT_TRUE(WaitUntil(20s, [&] { return XHasKeyboard(display, alert); }));
  ASSERT_TRUE(ActOnDisplay(display, {"key:Return"}));
  EXPECT_TRUE(WaitUntil(15s, [&] { return XViewableWindowsNamed(display, "Truvane").empty(); }))
      << "the alert stayed open";

  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

// A port on loopback that takes connections and never says a word: a login to it stays
// at its first step.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class WindowOwnerAfterAWindowGoes : public ::testing::Test {
 protected:
  // The program on the display, under the window manager named (window_managers.h).
  ::testing::AssertionResult Start(const std::string& windowManager = "openbox") {
    WritePreferences({{"Start On Launch", false}});
    if (x_.display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
    wm_.emplace(x_.display(), windowManager);
    if (!wm_->ok()) return ::testing::AssertionFailure() << windowManager << " did not start";
    program_.emplace(std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x_.display()},
                                                                      {"QT_QPA_PLATFORM", "xcb"}});
    if (!program_->WaitUntilAnswering(30s))
      return ::testing::AssertionFailure() << ReadIfExists(program_->StandardErrorFile());
    if (!WaitUntil(20s, [&] { return FindWindowBox(x_.display(), "Truvane").has_value(); }))
      return ::testing::AssertionFailure() << WindowTree(x_.display());
    mainId_ = FindWindowId(x_.display(), "Truvane");
    if (!WaitUntilItHasTheKeyboard(x_.display(), "Truvane"))
      return ::testing::AssertionFailure() << "the main window did not take the keyboard";
    return ::testing::AssertionSuccess();
  }
  // File > Connect to Server (Ctrl+K): the dialog once it has the keyboard.
  std::optional<ScreenBox> OpenConnectDialog() {
    if (!ActOnDisplay(x_.display(), {"key:Control_L+k"})) return std::nullopt;
    if (!WaitUntilItHasTheKeyboard(x_.display(), "Connect to Server", 20s)) return std::nullopt;
    return FindWindowBox(x_.display(), "Connect to Server");
  }

  VirtualDisplay x_;
  std::optional<WindowManagerOnDisplay> wm_;
  std::optional<Program> program_;
  std::string mainId_;
};

// The Connecting window, made while the Connect dialog is in front, belongs to it; the
// dialog closes as the connection starts, and the Connecting window, still shown, then
// belongs to the main window the dialog belonged to - not to the dialog's destroyed window.
TEST_F(WindowOwnerAfterAWindowGoes, TheConnectingWindowPassesToTheMainWindowWhenTheConnectDialogGoes) {
  SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  ASSERT_TRUE(Start());
  const std::optional<ScreenBox> dialog = OpenConnectDialog();
  ASSERT_TRUE(dialog) << WindowTree(x_.display());
  const std::string dialogId = FindWindowId(x_.display(), "Connect to Server");
  // The server box has the keyboard, and a copy of the program is the protocol shown.
  const std::string address = "127.0.0.1:" + std::to_string(silent.port());
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"type:" + address, "key:Return"}));
  const std::string progressTitle = "Connecting to: " + address;
  std::optional<XWindowInfo> progress;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    return (progress = XWindowNamed(x_.display(), progressTitle)) && progress->viewable &&
           !FindWindowBox(x_.display(), "Connect to Server").has_value();
  })) << WindowTree(x_.display());
  KeepScreen(x_.display(), "window_owner_connecting");
  EXPECT_EQ(Hex(XTransientFor(x_.display(), progress->id)), mainId_) << "the Connect dialog was " << dialogId;

  // Its Cancel (Escape) ends the attempt once it has the keyboard.
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(x_.display(), progressTitle, 20s));
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"key:Escape"}));
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x_.display(), progressTitle).has_value(); }));
  EXPECT_TRUE(program_->Quit(30s)) << ReadIfExists(program_->StandardErrorFile());
}

// The Connect dialog's folder chooser closes, cancelled by Escape: the keyboard is the
// dialog's again, so Escape closes the dialog as well - under openbox, under xfwm4 (which
// hands the keyboard to a window of its own choice once the chooser is gone), and on a
// display without a window manager, where no one but the program hands the keyboard on.
// Both ways of closing the chooser: Escape (cancelled) and Return (a folder chosen).
class ChooserKeyboard : public WindowOwnerAfterAWindowGoes,
                        public ::testing::WithParamInterface<std::tuple<std::string, std::string>> {};

TEST_P(ChooserKeyboard, TheKeyboardComesBackToTheConnectDialogWhenItsFolderChooserCloses) {
  const auto& [windowManager, closeKey] = GetParam();
  ASSERT_TRUE(Start(windowManager));
  const std::optional<ScreenBox> dialog = OpenConnectDialog();
  ASSERT_TRUE(dialog) << WindowTree(x_.display());
  // Choose..., right of the local folder's box.
  ASSERT_TRUE(ActOnDisplay(
      x_.display(), {"click:" + std::to_string(dialog->x + 416) + "," + std::to_string(dialog->y + 226)}));
  ASSERT_TRUE(WaitUntilItHasTheKeyboard(x_.display(), "Choose a Folder", 20s)) << WindowTree(x_.display());
  EXPECT_EQ(Hex(XTransientFor(x_.display(), XWindowNamed(x_.display(), "Choose a Folder")->id)),
            FindWindowId(x_.display(), "Connect to Server"));
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"key:" + closeKey}));
  ASSERT_TRUE(WaitUntil(15s, [&] { return !FindWindowBox(x_.display(), "Choose a Folder").has_value(); }))
      << closeKey << " left the chooser open";

  EXPECT_TRUE(WaitUntilItHasTheKeyboard(x_.display(), "Connect to Server")) << "the keyboard went elsewhere\n"
                                                                            << WindowTree(x_.display());
  KeepScreen(x_.display(), "window_owner_chooser_closed_" + windowManager + "_" + closeKey);
  ASSERT_TRUE(ActOnDisplay(x_.display(), {"key:Escape"}));
  EXPECT_TRUE(WaitUntil(15s, [&] { return !FindWindowBox(x_.display(), "Connect to Server").has_value(); }))
      << "Escape left the Connect dialog open";
  EXPECT_TRUE(program_->Quit(30s)) << ReadIfExists(program_->StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(WindowOwnerAfterAWindowGoes, ChooserKeyboard,
                         ::testing::Combine(::testing::ValuesIn(WindowManagerNames()),
                                            ::testing::Values("Escape", "Return")),
                         [](const auto& info) {
                           const std::string& manager = std::get<0>(info.param);
                           return (manager == "none" ? std::string("NoWindowManager") : manager) + "_" +
                                  std::get<1>(info.param);
                         });

}  // namespace
