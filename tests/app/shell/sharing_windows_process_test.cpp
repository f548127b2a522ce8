// Two copies of the real program, each with its own home and runtime folder, over loopback:
// the first shares a finished download with "bob"; the second, on a virtual X display, is
// worked with keys and clicks as a person would: Connect to Server (Ctrl+K) with the first
// copy's address, bob and a wrong password - the progress window follows the connection and
// the refused login asks again; the right password, typed into that login, connects. The
// peer then stands in the source list with its folders and items in the main list, and
// Direct Transfer from the item's contextual menu fetches it, byte-exact, from the peer.
// And on a sharing copy's own display: a folder nobody may see is shared with bob through its
// contextual menu's Share... sheet, with a click in bob's Download box; bob, logging in again
// from the other copy, is shown the folder and its item.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/two_copies.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

std::string Click(int x, int y, const char* button = "click") {
  return std::string(button) + ":" + std::to_string(x) + "," + std::to_string(y);
}

TEST(SharingWindowsProcess, ACopyIsReachedThroughTheWindowsAndItsItemFetched) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string body = testsupport::RandomBytes(96 * 1024 + 5, 43);
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);

  Copy a("sharing-windows-a");
  ASSERT_NO_FATAL_FAILURE(DownloadIntoSharedFolder(a, nginx, body));
  a.MergePreferences({{"Share Folders", values::Value(true)},
                      {"Share port", Int(port)},
                      {"advertise rendezvous", values::Value(false)},
                      {"Users", values::Value(values::Dictionary{
                                    {"bob", SharingUser("bob", "pw", {kSharedFolder}, {kSharedFolder})},
                                    {"Guest", SharingUser("Guest", "", {}, {})}})}});
  a.Start();
  // The sharing server is up once its port takes connections; on a loaded machine the
  // start-up (the server's key made and stored first) can take longer than a reply would.
  ASSERT_TRUE(WaitUntil(120s, [&] { return Listening(port); })) << a.StandardError();
  ASSERT_TRUE(a.WaitUntilAnswering()) << a.StandardError();

  // The second copy: on the display, its plug-in question answered, new hosts' keys taken
  // without asking, and no queue that starts by itself.
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Copy b("sharing-windows-b");
  b.MergePreferences({{"setup type", Int(2)}, {"unknownHostPolicy", Int(2)}, {"Start On Launch", false}});
  b.Start({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(b.WaitUntilAnswering()) << b.StandardError();
  ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }))
      << WindowTree(x.display());

  // Connect to Server: the copy of the program is the dialog's first choice and the server
  // box has the focus.
  std::optional<ScreenBox> dialog;
  ASSERT_TRUE(MainWindowTakesTheKeyboard(x.display())) << WindowTree(x.display());
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+k"}));
  ASSERT_TRUE(WaitUntil(15s, [&] {
    return (dialog = FindWindowBox(x.display(), "Connect to Server")).has_value();
  })) << WindowTree(x.display());
  WaitUntilItHasTheKeyboard(x.display(), "Connect to Server");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:" + address, "key:Tab", "type:bob", "key:Tab", "type:wrong"}));
  KeepScreen(x.display(), "sharing_windows_typed");
  ASSERT_TRUE(
      ActOnDisplay(x.display(), {Click(dialog->x + dialog->width - 60, dialog->y + dialog->height - 31)}));

  // The refused login ends that attempt (its progress window closes) and asks again, with
  // the user kept and the focus in the password's box.
  const std::string progressTitle = "Connecting to: " + address;
  std::optional<ScreenBox> login;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    return (login = FindWindowBox(x.display(), "Connect to a Copy of Truvane")).has_value();
  })) << WindowTree(x.display());
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), progressTitle).has_value(); }))
      << "the refused attempt's progress window stayed\n"
      << WindowTree(x.display());
  EXPECT_EQ(b.Send({"--timeout", "5", "TrES", "LHos"}).find("logged in as"), std::string::npos)
      << "a refused login made no peer";
  KeepScreen(x.display(), "sharing_windows_login_again");
  WaitUntilItHasTheKeyboard(x.display(), "Connect to a Copy of Truvane");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:pw", "key:Return"}));
  const std::string hosts = b.WaitFor({"--timeout", "5", "TrES", "LHos"}, "logged in as: bob");
  ASSERT_NE(hosts.find(address + ", logged in as: bob"), std::string::npos) << hosts;
  EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), progressTitle).has_value(); }))
      << "the progress window stayed after the connection";
  EXPECT_NE(b.WaitFor({"--timeout", "5", "TrES", "LRem", "----:magn=1"}, "Shared").find("\tShared"),
            std::string::npos);

  // The peer's row is selected in the source list and its root shown open in the main
  // list: its folder "Shared", then the item in it once the folder opens.
  KeepScreen(x.display(), "sharing_windows_connected");
  EXPECT_NE(b.Send({"--timeout", "5", "TrES", "LRQ ", "----:magn=1"}).find("/shared.bin"), std::string::npos)
      << "the folder's items were not listed";
  // With the keys: the root, opened; its folder "Shared", opened; the item in it.
  for (const char* key : {"Home", "Right", "Down", "Right", "Down"}) ASSERT_TRUE(PressKeys(x.display(), key));
  KeepScreen(x.display(), "sharing_windows_item_selected");
  const auto window = FindWindowBox(x.display(), "Truvane");
  ASSERT_TRUE(window);
  // The item is the list's third row (rows of 20 px under the header); its contextual menu
  // ends with Direct Transfer.
  EXPECT_TRUE(FetchByDirectTransfer(b, x.display(), window->x + window->width - 200, window->y + 179,
                                    port + 1, body, "sharing_windows"));
  EXPECT_TRUE(b.Quit());
  EXPECT_TRUE(a.Quit());
}

TEST(SharingWindowsProcess, AFolderSharedWithAUserThroughTheSheetIsListedToThatUser) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string body = testsupport::RandomBytes(4096, 44);
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  const std::string address = "----:TEXT=127.0.0.1:" + std::to_string(port);

  // The first copy, on a display, has a folder "Shared" that nobody may see yet.
  Copy a("folder-sharing-a");
  ASSERT_NO_FATAL_FAILURE(DownloadIntoSharedFolder(a, nginx, body));
  a.MergePreferences(
      {{"setup type", Int(2)},
       {"Share Folders", values::Value(true)},
       {"Share port", Int(port)},
       {"advertise rendezvous", values::Value(false)},
       {"Users", values::Value(values::Dictionary{{"bob", SharingUser("bob", "pw", {}, {})},
                                                  {"Guest", SharingUser("Guest", "", {}, {})}})}});
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  a.Start({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(WaitUntil(120s, [&] { return Listening(port); })) << a.StandardError();
  ASSERT_TRUE(a.WaitUntilAnswering()) << a.StandardError();
  std::optional<ScreenBox> window;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (window = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());

  // The other copy logs in as bob and is shown no folder.
  Copy b("folder-sharing-b");
  b.MergePreferences({{"unknownHostPolicy", Int(2)}});
  b.Start();
  ASSERT_TRUE(b.WaitUntilAnswering()) << b.StandardError();
  b.Send({"--timeout", "10", "TrES", "CHos", address, "User:TEXT=bob", "Pass:TEXT=pw"});
  ASSERT_NE(b.WaitFor({"--timeout", "5", "TrES", "LHos"}, "logged in as: bob").find("hostID = 1, "),
            std::string::npos);
  EXPECT_EQ(b.Send({"--timeout", "5", "TrES", "LRem", "----:magn=1"}).find("\tShared"), std::string::npos);

  // On the first copy: the folder's contextual menu (the last row of the source list, under
  // My Folders) ends with Share... and Sharing Settings...; the sheet lists Guest, then bob.
  KeepScreen(x.display(), "folder_sharing_before");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"r" + Click(window->x + 70, window->y + 434)}));
  KeepScreen(x.display(), "folder_sharing_menu");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Up", "key:Up", "key:Return"}));
  std::optional<ScreenBox> sheet;
  ASSERT_TRUE(WaitUntil(15s, [&] {
    return (sheet = FindWindowBox(x.display(), "Share Folder")).has_value();
  })) << WindowTree(x.display());
  // bob's Download box (it ticks View too; Guest's row stays empty), then OK. Rows are 20 px
  // under the list's header; the list starts 54 px down the sheet, its Download column 300 px
  // in.
  ASSERT_TRUE(ActOnDisplay(x.display(),
                           {Click(sheet->x + 350, sheet->y + 108), Click(sheet->x + 403, sheet->y + 267)}));
  EXPECT_TRUE(WaitUntil(15s, [&] { return !FindWindowBox(x.display(), "Share Folder").has_value(); }))
      << "the sheet stayed";
  KeepScreen(x.display(), "folder_sharing_shared");

  // Logged in again, bob is shown the folder and its item.
  b.Send({"--timeout", "10", "TrES", "CHos", address, "User:TEXT=bob", "Pass:TEXT=pw"});
  EXPECT_NE(b.WaitFor({"--timeout", "5", "TrES", "LRem", "----:magn=2"}, "\tShared").find("\tShared"),
            std::string::npos)
      << b.Send({"--timeout", "5", "TrES", "LHos"});
  EXPECT_NE(b.Send({"--timeout", "5", "TrES", "LRQ ", "----:magn=2"}).find("/shared.bin"), std::string::npos);
  EXPECT_TRUE(b.Quit());
  EXPECT_TRUE(a.Quit());

  // The first copy kept the users' lists: bob may see and download the folder, Guest's row
  // was left alone.
  auto prefs = values::ReadPropertyListFile(a.PrefsFile());
  ASSERT_TRUE(prefs.ok());
  auto list = [&](const char* user, const char* key) {
    std::vector<std::int64_t> out;
    const values::Value* l = prefs->Find("Users") ? prefs->Find("Users")->Find(user) : nullptr;
    if (l) l = l->Find(key);
    if (l && l->AsArray())
      for (const auto& v : *l->AsArray()) out.push_back(v.Int64Or(-1));
    return out;
  };
  EXPECT_EQ(list("bob", "access"), std::vector<std::int64_t>{kSharedFolder});
  EXPECT_EQ(list("bob", "dlAccess"), std::vector<std::int64_t>{kSharedFolder});
  EXPECT_TRUE(list("Guest", "access").empty());
  EXPECT_TRUE(list("Guest", "dlAccess").empty());
}

}  // namespace
