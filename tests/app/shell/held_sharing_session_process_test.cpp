// Two copies of the real program on loopback: one shares, shown on a virtual display where
// its preferences are changed as a person changes them; the other logs in to it by address
// through the scripting suite. The session the peer holds closes on both sides whichever
// side ends it: the sharing copy's share port changed (its servers restart on the new
// port), its sharing turned off, or the copy quit, and the peer shows it without a session,
// as after an eject, and says why (and for a port change, where a new login reaches the
// copy); the peer's eject, and the sharing copy's server closes its side.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/preferences_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/two_copies.h"
#include "tests/app/shell/virtual_display.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// Connections whose server end on 127.0.0.1:`port` is still open: established, or closed by
// the peer and not yet by the server (its half of the session left open).
int ServerEndsOpen(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  int open = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    const int localPort = static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16));
    if (localPort == port && (state == "01" || state == "08")) ++open;
  }
  return open;
}

// The host id of the session logged in as `user` in a host listing; empty when none.
std::string HostIDOf(const std::string& listing, const std::string& user) {
  const std::size_t at = listing.find("logged in as: " + user);
  if (at == std::string::npos) return "";
  const std::size_t line = listing.rfind("hostID = ", at);
  return line == std::string::npos ? "" : listing.substr(line + 9, listing.find(',', line) - line - 9);
}

// With the copy shown on `display`: opens its preferences with Ctrl+, on the pane shown
// last, does `actions` there and applies them with Return.
void ChangePreferences(const std::string& display, const std::vector<std::string>& actions) {
  std::optional<ScreenBox> prefs;
  ASSERT_NO_FATAL_FAILURE(OpenWithControlComma(display, prefs));
  std::vector<std::string> steps;
  for (const std::string& a : actions) {
    if (a == "share") {
      steps.push_back(ClickAt(*prefs, kShareCheckX, kShareCheckY));
    } else if (a.rfind("port:", 0) == 0) {
      steps.insert(steps.end(),
                   {ClickAt(*prefs, kPortFieldX, kPortFieldY), "key:Control_L+a", "type:" + a.substr(5)});
    }
  }
  steps.push_back("key:Return");
  ASSERT_TRUE(ActOnDisplay(display, steps));
  ASSERT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(display, "Preferences"); })) << "OK left it open";
}

TEST(HeldSharingSessionProcess, EitherSideEndingTheSessionClosesItOnBoth) {
  const int first = FreePortPair();
  ASSERT_GT(first, 0);
  const int moved = FreePortPair(first + 2);
  ASSERT_GT(moved, 0);
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  Copy a("held-a");
  a.MergePreferences(
      {{"Share Folders", values::Value(true)},
       {"Share port", Int(first)},
       {"advertise rendezvous", values::Value(false)},
       {"last pref pane", values::Value(8)},
       {"setup type", Int(2)},
       {"Users", values::Value(values::Dictionary{{"bob", SharingUser("bob", "pw", {}, {})}})}});
  a.Start({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(a.WaitUntilAnswering()) << a.StandardError();
  ASSERT_TRUE(WaitUntil(20s, [&] { return SharingServerAnswers(first); }));

  // The peer takes new hosts' keys without asking.
  Copy b("held-b");
  b.MergePreferences({{"unknownHostPolicy", Int(2)}});
  b.Start();
  ASSERT_TRUE(b.WaitUntilAnswering()) << b.StandardError();

  // Logged in to the sharing copy on `port`: its session's host id, and the server holds its
  // side of it.
  const auto logIn = [&](int port) {
    b.Send({"--timeout", "10", "TrES", "CHos", "----:TEXT=127.0.0.1:" + std::to_string(port), "User:TEXT=bob",
            "Pass:TEXT=pw"});
    const std::string id =
        HostIDOf(b.WaitFor({"--timeout", "5", "TrES", "LHos"}, "logged in as: bob"), "bob");
    EXPECT_FALSE(id.empty()) << "no session with the copy on " << port << "\n" << b.StandardError();
    EXPECT_TRUE(WaitUntil(20s, [&] { return ServerEndsOpen(port) == 1; }))
        << "the sharing copy holds " << ServerEndsOpen(port) << " sessions on " << port;
    return id;
  };
  const auto peerClosed = [&] {
    return WaitUntil(30s, [&] {
      return b.Send({"--timeout", "5", "TrES", "LHos"}).find("logged in as") == std::string::npos;
    });
  };

  // The sharing copy's share port changes: its servers restart there, and the peer's
  // session with the old port is closed on both sides.
  logIn(first);
  ASSERT_NO_FATAL_FAILURE(ChangePreferences(x.display(), {"port:" + std::to_string(moved)}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return SharingServerAnswers(moved); })) << "nothing answers on " << moved;
  EXPECT_TRUE(peerClosed()) << "the peer kept its session with the old port";
  EXPECT_EQ(ServerEndsOpen(first), 0);
  // The peer says why, and where a new login reaches the copy (the log is written a while
  // after).
  const auto peerSaid = [&](const std::string& text) {
    return WaitUntil(60s, [&] { return b.LogText().find(text) != std::string::npos; });
  };
  EXPECT_TRUE(peerSaid("The copy at 127.0.0.1:" + std::to_string(first) +
                       " ended the session: it now shares on port " + std::to_string(moved) +
                       ", where a new login reaches it."))
      << b.LogText();

  // The peer ejects it (the scripting suite's disconnect, the eject button's way): the
  // sharing copy's server closes its side.
  const std::string id = logIn(moved);
  b.Send({"--timeout", "5", "TrES", "DFav", "----:magn=" + id});
  EXPECT_TRUE(peerClosed());
  EXPECT_TRUE(WaitUntil(20s, [&] { return ServerEndsOpen(moved) == 0; }))
      << "the sharing copy kept its side of the ejected session";

  // Sharing turned off in the sharing copy.
  logIn(moved);
  ASSERT_NO_FATAL_FAILURE(ChangePreferences(x.display(), {"share"}));
  EXPECT_TRUE(peerClosed()) << "the peer kept its session with a copy that stopped sharing";
  EXPECT_EQ(ServerEndsOpen(moved), 0);

  // Turned on again, then the sharing copy quits.
  ASSERT_NO_FATAL_FAILURE(ChangePreferences(x.display(), {"share"}));
  ASSERT_TRUE(WaitUntil(20s, [&] { return SharingServerAnswers(moved); }));
  logIn(moved);
  EXPECT_TRUE(a.Quit()) << a.StandardError();
  EXPECT_TRUE(peerClosed()) << "the peer kept its session with a copy that quit";
  EXPECT_TRUE(peerSaid("The copy at 127.0.0.1:" + std::to_string(moved) + " ended the session: it quit."))
      << b.LogText();
  EXPECT_TRUE(b.Quit());
}

}  // namespace
