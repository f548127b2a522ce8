// A copy of the program found on the local network, opened from the window as a person
// would. Two copies of the real program run in two network namespaces of the test's own,
// joined by a veth pair, each with its own system bus and Avahi daemon: the first shares a
// finished download with "bob" and with guests and advertises itself; the second, on a
// virtual X display with a tray, lists it under Remote Servers by its name. A click on that
// row asks for a login: a wrong password is refused and the login asked again, the right
// one connects, the shared folder is listed and its item fetched byte-exact; the row reads
// the copy's name before and after, and its root shows open with its folder. Ejected, the
// copy opened with Alt held logs in as Guest; disconnected by the scripting suite, the row
// and the list show it without the session; and, reached by its address as well, the tray's
// Local Network item logs in to it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/toolbox/theme/font.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/two_copies.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/servers/zeroconf_test_network.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

constexpr int kSharePort = 2550;
// The source list's width, its rows' height and where their parts stand in a row.
constexpr int kSourceListWidth = 190;
constexpr int kRowHeight = 18;
constexpr int kLabelLeft = 40;
constexpr int kEjectRight = 10;  // the eject button's middle, from the list's right edge
// The copy's list, right of the local pane: its root's row and the item's, under the root's
// folder.
constexpr int kRootRow = 139;
constexpr int kFolderRow = 159;
constexpr int kItemRow = 179;

std::string At(const char* action, int x, int y) {
  return std::string(action) + ":" + std::to_string(x) + "," + std::to_string(y);
}

// The shown top-level window with this title: the login of a found copy shares its title
// with the connect dialog's other form, made and kept hidden beside it.
std::optional<XWindowInfo> Shown(const std::string& display, const std::string& title) {
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.name == title) return w;
  return std::nullopt;
}

std::optional<ScreenBox> ShownBox(const std::string& display, const std::string& title) {
  const auto w = Shown(display, title);
  if (!w) return std::nullopt;
  return ScreenBox{w->x, w->y, w->width, w->height};
}

// Keys typed before the program has handed the keyboard to a window it just showed go to
// the window that had it.
bool WaitUntilShownHasTheKeyboard(const std::string& display, const std::string& title) {
  return WaitUntil(10s, [&] {
    const auto w = Shown(display, title);
    return w && XHasKeyboard(display, w->id);
  });
}

int Luma(const std::array<int, 3>& p) {
  return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
}

const std::array<int, 3>& PixelAt(const ScreenImage& image, int x, int y) {
  return image
      .rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
}

// The first screen row, from `top` down, where the source lists of two grabs differ: the top
// of a row that came between them (its drawing starts a pixel or two below its edge).
std::optional<int> FirstChangedRow(const ScreenImage& before, const ScreenImage& after, const ScreenBox& main,
                                   int top) {
  for (int y = top; y < main.y + main.height - 30 && y < after.height; ++y) {
    int changed = 0;
    for (int x = main.x + 2; x < main.x + kSourceListWidth - 4; ++x)
      if (std::abs(Luma(PixelAt(before, x, y)) - Luma(PixelAt(after, x, y))) > 40) ++changed;
    if (changed >= 3) return y;
  }
  return std::nullopt;
}

// How wide the text of a source-list row is, as drawn: the columns of its label's part that
// hold ink, text at least half as far from the row's own background as the label's farthest
// pixel. Black on the list's grey, white on an active window's blue selection and white on
// an inactive one's grey lie from some 80 to 250 shades off their background: which one
// the row shows depends on which window has the focus, and the width read must not. 0 for
// a row without a label.
int LabelWidth(const ScreenImage& image, const ScreenBox& main, int rowTop) {
  const int left = main.x + kLabelLeft, right = main.x + kSourceListWidth - 40;
  const auto offBackground = [&](int x, int y) {
    return std::abs(Luma(PixelAt(image, x, y)) - Luma(PixelAt(image, main.x + kLabelLeft - 3, y)));
  };
  int farthest = 0;
  for (int x = left; x < right; ++x)
    for (int y = rowTop + 2; y < rowTop + kRowHeight - 2; ++y)
      farthest = std::max(farthest, offBackground(x, y));
  // A row without a label holds nothing but the background's own few shades.
  if (farthest < 40) return 0;
  int first = -1, last = -1;
  for (int x = left; x < right; ++x) {
    for (int y = rowTop + 2; y < rowTop + kRowHeight - 2; ++y) {
      if (offBackground(x, y) * 2 > farthest) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// Whether the main list's row around `y` (from the window's top) shows anything: a folder's
// icon and name hold dark ink on the row's light background. Only the copy's list is looked
// at, right of the local pane (which takes half of the width beside the source list and
// shows a folder of the disk).
bool ListRowShows(const ScreenImage& image, const ScreenBox& main, int y) {
  int ink = 0;
  const int listLeft = main.x + kSourceListWidth + (main.width - kSourceListWidth) / 2;
  for (int x = listLeft + 10; x < main.x + main.width - 40; ++x)
    for (int dy = -3; dy <= 3; ++dy)
      if (Luma(PixelAt(image, x, main.y + y + dy)) < 100) {
        ++ink;
        break;
      }
  return ink >= 4;
}

bool ListRowShows(const std::string& display, const ScreenBox& main, int y) {
  const std::optional<ScreenImage> image = GrabScreen(display);
  return image && ListRowShows(*image, main, y);
}

// Whether a source-list row shows its eject button: drawn to read against the row's own
// even background between the label and the button (the list's grey, or the selection,
// around which the button is ringed in the label's white), at its place.
bool ShowsEjectButton(const ScreenImage& image, const ScreenBox& main, int rowMiddle) {
  int ink = 0;
  for (int y = rowMiddle - 6; y <= rowMiddle + 6; ++y) {
    const int background = Luma(PixelAt(image, main.x + kSourceListWidth - 40, y));
    for (int x = main.x + kSourceListWidth - kEjectRight - 6;
         x <= main.x + kSourceListWidth - kEjectRight + 6; ++x)
      if (std::abs(Luma(PixelAt(image, x, y)) - background) > 60) ++ink;
  }
  return ink >= 6;
}

// Whether a label of that width reads `name`: as wide as the name set in the source list's
// font (either of its two sizes), give or take the letters' side bearings.
bool ReadsAs(int width, const std::string& name) {
  for (toolbox::ThemeFont font : {toolbox::ThemeFont::kSystem, toolbox::ThemeFont::kSmallSystem}) {
    const int wanted = static_cast<int>(toolbox::MeasureText(name, toolbox::GetThemeFont(font)).width);
    if (width > 0 && std::abs(width - wanted) <= 3) return true;
  }
  return false;
}

TEST(FoundCopyProcess, AFoundCopyOpensFromItsRowLogsInAndIsFetchedFrom) {
  testservers::ZeroconfNetwork net;
  if (!net.ok()) GTEST_SKIP() << "copies on a local network not tested: " << net.why();
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string body = testsupport::RandomBytes(64 * 1024 + 7, 45);

  // The first copy keeps a finished download in "Shared", which bob and guests may see.
  Copy a("found-copy-a");
  ASSERT_NO_FATAL_FAILURE(DownloadIntoSharedFolder(a, nginx, body));
  a.MergePreferences(
      {{"Share Folders", values::Value(true)},
       {"Share port", Int(kSharePort)},
       {"advertise rendezvous", values::Value(true)},
       {"Users", values::Value(values::Dictionary{
                     {"bob", SharingUser("bob", "pw", {kSharedFolder}, {kSharedFolder})},
                     {"Guest", SharingUser("Guest", "", {kSharedFolder}, {kSharedFolder})}})}});

  // The second copy, on a display with a tray: new hosts' keys taken without asking, no queue
  // that starts by itself.
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  testsupport::DesktopProgram tray(
      x.display(), {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                    "32", "--SetDockType", "true", "--transparent", "false"});
  Copy b("found-copy-b");
  b.MergePreferences({{"setup type", Int(2)}, {"unknownHostPolicy", Int(2)}, {"Start On Launch", false}});
  ASSERT_TRUE(net.EnterNamespace(1));
  b.Start(
      {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SYSTEM_BUS_ADDRESS", net.BusAddress(1)}});
  net.LeaveNamespace();
  ASSERT_TRUE(b.WaitUntilAnswering()) << b.StandardError();
  std::optional<ScreenBox> main;
  ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
      << WindowTree(x.display());
  ASSERT_TRUE(WaitUntilSteady(x.display(), *main));
  const std::optional<ScreenImage> alone = GrabScreen(x.display());
  ASSERT_TRUE(alone);

  ASSERT_TRUE(net.EnterNamespace(0));
  a.Start({{"DBUS_SYSTEM_BUS_ADDRESS", net.BusAddress(0)}});
  net.LeaveNamespace();
  ASSERT_TRUE(a.WaitUntilAnswering()) << a.StandardError();

  // Found: a row of its own under Remote Servers, named.
  std::optional<int> row;
  std::optional<ScreenImage> found;
  ASSERT_TRUE(WaitUntil(60s, [&] {
    found = GrabScreen(x.display());
    row = found ? FirstChangedRow(*alone, *found, *main, main->y + 40) : std::nullopt;
    return row.has_value();
  })) << a.StandardError();
  KeepScreen(x.display(), "found_copy_listed");
  const std::string name = net.HostName(0);
  EXPECT_TRUE(ReadsAs(LabelWidth(*found, *main, *row), name))
      << "the found copy's row reads a label " << LabelWidth(*found, *main, *row) << " px wide";
  const int rowMiddle = *row + kRowHeight / 2;

  // A click on the row asks for a login, the keyboard in its user box (the first empty
  // field); a wrong password is refused and the login asked again, saying so, with the
  // user kept and the password's box to type in.
  ASSERT_TRUE(ActOnDisplay(x.display(), {At("click", main->x + 80, rowMiddle)}));
  ASSERT_TRUE(WaitUntil(30s, [&] { return ShownBox(x.display(), "Connect to Server").has_value(); }))
      << WindowTree(x.display()) << b.StandardError();
  ASSERT_TRUE(WaitUntilShownHasTheKeyboard(x.display(), "Connect to Server"));
  KeepScreen(x.display(), "found_copy_login");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:bob", "key:Tab", "type:wrong", "key:Return"}));
  ASSERT_TRUE(
      WaitUntil(30s, [&] { return FindWindowBox(x.display(), "Connect to a Copy of Truvane").has_value(); }))
      << "the refused login was not said\n"
      << WindowTree(x.display());
  EXPECT_EQ(b.Send({"--timeout", "5", "TrES", "LHos"}).find("logged in as"), std::string::npos);
  KeepScreen(x.display(), "found_copy_refused");
  WaitUntilItHasTheKeyboard(x.display(), "Connect to a Copy of Truvane");
  ASSERT_TRUE(ActOnDisplay(x.display(), {"type:pw", "key:Return"}));
  const std::string peerAt = net.Address(0) + ":" + std::to_string(kSharePort);
  std::string hosts = b.WaitFor({"--timeout", "5", "TrES", "LHos"}, "logged in as: bob");
  ASSERT_NE(hosts.find("logged in as: bob"), std::string::npos) << hosts << b.StandardError();
  const auto hostID = [](const std::string& listing, const std::string& user) {
    const std::size_t line = listing.rfind("hostID = ", listing.find("logged in as: " + user));
    return line == std::string::npos ? std::string()
                                     : listing.substr(line + 9, listing.find(',', line) - line - 9);
  };
  const std::string bobID = hostID(hosts, "bob");
  EXPECT_NE(b.WaitFor({"--timeout", "5", "TrES", "LRem", "----:magn=" + bobID}, "\tShared").find("\tShared"),
            std::string::npos);

  // Logged in, its root in the main list shows open, its folder under it, with no second
  // click; the folder opened by the keys, and its item fetched by Direct Transfer from the
  // item's contextual menu.
  ASSERT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), "Connect to a Copy of Truvane"); }));
  EXPECT_TRUE(WaitUntil(20s, [&] { return ListRowShows(x.display(), *main, kFolderRow); }))
      << "the logged-in copy's root shows no folder under it";
  KeepScreen(x.display(), "found_copy_open");
  ASSERT_TRUE(
      ActOnDisplay(x.display(), {At("click", main->x + main->width - 200, main->y + main->height - 60)}));
  for (const char* key : {"Home", "Down", "Right", "Down"}) ASSERT_TRUE(PressKeys(x.display(), key));
  KeepScreen(x.display(), "found_copy_item_selected");
  EXPECT_TRUE(FetchByDirectTransfer(b, x.display(), main->x + main->width - 200, main->y + kItemRow,
                                    kSharePort + 1, body, "found_copy"));

  // The row still reads the copy's name, with its eject button beside it now.
  const std::optional<ScreenImage> connected = GrabScreen(x.display());
  ASSERT_TRUE(connected);
  KeepScreen(x.display(), "found_copy_connected");
  EXPECT_TRUE(ShowsEjectButton(*connected, *main, rowMiddle))
      << "the logged-in copy's row has no eject button";
  EXPECT_TRUE(ReadsAs(LabelWidth(*connected, *main, *row), name))
      << "the logged-in copy's row reads a label " << LabelWidth(*connected, *main, *row) << " px wide";

  // Ejected, then its root in the list double-clicked with Alt held: it logs in as Guest.
  ASSERT_TRUE(ActOnDisplay(x.display(), {At("click", main->x + kSourceListWidth - kEjectRight, rowMiddle)}));
  ASSERT_TRUE(WaitUntil(20s, [&] {
    return b.Send({"--timeout", "5", "TrES", "LHos"}).find("logged in as") == std::string::npos;
  })) << "the eject button left the copy logged in";
  KeepScreen(x.display(), "found_copy_ejected");
  EXPECT_TRUE(WaitUntil(10s, [&] { return !ListRowShows(x.display(), *main, kFolderRow); }))
      << "the ejected copy's folders stayed in the list";
  ASSERT_TRUE(ActOnDisplay(
      x.display(),
      {"hold:Alt_L", At("dclick", main->x + main->width - 200, main->y + kRootRow), "letgo:Alt_L"}));
  hosts = b.WaitFor({"--timeout", "5", "TrES", "LHos"}, "logged in as: Guest");
  EXPECT_NE(hosts.find(peerAt + ", logged in as: Guest"), std::string::npos) << hosts;
  EXPECT_FALSE(ShownBox(x.display(), "Connect to Server")) << "a guest was asked for a login";
  EXPECT_TRUE(WaitUntil(20s, [&] { return ListRowShows(x.display(), *main, kFolderRow); }))
      << "the guest's root shows no folder under it";
  KeepScreen(x.display(), "found_copy_guest");

  // Disconnected by the scripting suite, the windows show it as the eject button left it:
  // the row without its eject button, the root without the session's folders.
  const std::string guestID = hostID(hosts, "Guest");
  ASSERT_FALSE(guestID.empty()) << hosts;
  b.Send({"--timeout", "5", "TrES", "DFav", "----:magn=" + guestID});
  ASSERT_TRUE(WaitUntil(20s, [&] {
    return b.Send({"--timeout", "5", "TrES", "LHos"}).find("logged in as") == std::string::npos;
  })) << "the scripting suite left the guest logged in";
  EXPECT_TRUE(WaitUntil(10s, [&] { return !ListRowShows(x.display(), *main, kFolderRow); }))
      << "the folders of the copy disconnected by the scripting suite stayed in the list";
  EXPECT_TRUE(WaitUntil(10s, [&] {
    const std::optional<ScreenImage> closed = GrabScreen(x.display());
    return closed && !ShowsEjectButton(*closed, *main, rowMiddle);
  })) << "the eject button stayed beside the copy disconnected by the scripting suite";
  KeepScreen(x.display(), "found_copy_closed_by_script");

  // Reached by its address: the tray's Local Network item (the menu's fourth item from the
  // end) logs in to the found copy all the same.
  b.Send({"--timeout", "10", "TrES", "CHos", "----:TEXT=" + net.Address(0) + ":" + std::to_string(kSharePort),
          "User:TEXT=bob", "Pass:TEXT=pw"});
  ASSERT_NE(b.WaitFor({"--timeout", "5", "TrES", "LHos"}, "logged in as: bob").find("logged in as: bob"),
            std::string::npos);
  std::optional<ScreenBox> icon;
  ASSERT_TRUE(WaitUntil(30s,
                        [&] {
                          icon = FindWindowBox(x.display(), "panel");
                          return icon && icon->width >= 16 && icon->height >= 16;
                        }))
      << "no icon in the tray\n"
      << WindowTree(x.display());
  ASSERT_TRUE(ActOnDisplay(x.display(), {At("rclick", icon->CenterX(), icon->CenterY()), "key:Up", "key:Up",
                                         "key:Up", "key:Up", "key:Right", "key:Return"}));
  hosts = b.WaitFor({"--timeout", "5", "TrES", "LHos"}, "logged in as: Guest");
  EXPECT_NE(hosts.find(peerAt + ", logged in as: Guest"), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("logged in as: bob"), std::string::npos) << "the connection by address stayed\n"
                                                                << hosts;
  KeepScreen(x.display(), "found_copy_from_the_tray");

  EXPECT_TRUE(b.Quit());
  EXPECT_TRUE(a.Quit());
}

}  // namespace
