// Two copies of the real program find each other on the local network, whenever and however
// they start. They run in two network namespaces of the test's own, joined by a veth pair,
// each with its own system bus and Avahi daemon, as two users on two machines would; each
// shares with guests and keeps the other as a found-copy favourite. A copy has found the
// other when connecting that favourite is taken (it is refused while the copy is not
// listed); a restarted daemon, or system bus, ends the copies' sessions with the rows it takes
// away, and the rows come back with it.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "tests/app/shell/program_process.h"
#include "tests/app/shell/two_copies.h"
#include "tests/servers/zeroconf_test_network.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

constexpr int kSharePort = 2550;
constexpr const char kOther[] = "the other copy";

// The copy on `side`: shares with guests, advertises itself, keeps the copy of the other side
// as a favourite, takes new hosts' keys without asking and starts no queue.
void SetUpCopy(Copy& copy, const testservers::ZeroconfNetwork& net, int side) {
  copy.MergePreferences(
      {{"Share Folders", values::Value(true)},
       {"Share port", Int(kSharePort)},
       {"advertise rendezvous", values::Value(true)},
       {"Users", values::Value(values::Dictionary{
                     {"Guest", SharingUser("Guest", "", {kSharedFolder}, {kSharedFolder})}})},
       {"unknownHostPolicy", Int(2)},
       {"Start On Launch", values::Value(false)},
       {"Favouritesv2",
        values::Value(values::Dictionary{
            {kOther, values::Value(values::Dictionary{{"address", values::Value(net.HostName(1 - side))},
                                                      {"user", values::Value(std::string("Guest"))},
                                                      {"hostType", Int(2)}})}})}});
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Whether the copy lists the other within `limit`: connecting the favourite is refused (-1)
// while the other copy has no row.
::testing::AssertionResult FindsTheOther(const Copy& copy, std::chrono::seconds limit) {
  std::string answer;
  if (WaitUntil(limit, [&] {
        return (answer = Trimmed(copy.Send(
                    {"--timeout", "5", "TrES", "CFav", std::string("----:TEXT=") + kOther}))) == "0";
      }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "connecting the other copy's favourite answered \"" << answer
                                       << "\"; " << copy.Send({"--timeout", "5", "TrES", "LiFv"});
}

bool LoggedIn(const Copy& copy) {
  return copy.Send({"--timeout", "5", "TrES", "LHos"}).find("logged in as: Guest") != std::string::npos;
}

class CopiesFoundProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net_.ok()) GTEST_SKIP() << "copies on a local network not tested: " << net_.why();
    SetUpCopy(a_, net_, 0);
    SetUpCopy(b_, net_, 1);
  }

  // Both copies started at once, each in its own namespace.
  void StartBoth() {
    ASSERT_TRUE(net_.EnterNamespace(0));
    a_.Start({{"DBUS_SYSTEM_BUS_ADDRESS", net_.BusAddress(0)}});
    ASSERT_TRUE(net_.EnterNamespace(1));
    b_.Start({{"DBUS_SYSTEM_BUS_ADDRESS", net_.BusAddress(1)}});
    net_.LeaveNamespace();
    ASSERT_TRUE(a_.WaitUntilAnswering()) << a_.StandardError();
    ASSERT_TRUE(b_.WaitUntilAnswering()) << b_.StandardError();
  }

  testservers::ZeroconfNetwork net_;
  Copy a_{"copies-found-a"};
  Copy b_{"copies-found-b"};
};

// Started at the same instant, a copy's first results hold the other copy and its own
// service in either order, and from the second start on the goodbye of the copy that quit
// under the same name; each order must list the other. Twenty starts in all, in rounds of
// five on a network of their own, so that each round takes a small part of its bound on a
// loaded machine.
class CopiesStartedTogether : public CopiesFoundProcess, public ::testing::WithParamInterface<int> {};

TEST_P(CopiesStartedTogether, FindEachOtherEveryTime) {
  constexpr int kStarts = 5;
  for (int start = 1; start <= kStarts; ++start) {
    SCOPED_TRACE("round " + std::to_string(GetParam()) + ", start " + std::to_string(start));
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    EXPECT_TRUE(FindsTheOther(a_, 10s)) << "the first copy never listed the second\n" << a_.StandardError();
    EXPECT_TRUE(FindsTheOther(b_, 10s)) << "the second copy never listed the first\n" << b_.StandardError();
    ASSERT_TRUE(a_.Quit()) << a_.StandardError();
    ASSERT_TRUE(b_.Quit()) << b_.StandardError();
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Rounds, CopiesStartedTogether, ::testing::Range(1, 5),
                         [](const auto& info) { return "Round" + std::to_string(info.param); });

struct Restart {
  const char* name;
  bool (testservers::ZeroconfNetwork::*restart)(int side);
};

void PrintTo(const Restart& r, std::ostream* os) {
  *os << r.name;
}

class CopiesAfterARestart : public CopiesFoundProcess, public ::testing::WithParamInterface<Restart> {};

// The first side's daemon is restarted under both copies, alone (as an upgrade does) or with
// the system bus it talks over: the copies' rows of each other go, taking their sessions with
// them, and come back; the first copy's log says when its daemon went and when it was back,
// and its registration's end is said.
TEST_P(CopiesAfterARestart, CopiesAreFoundAgain) {
  ASSERT_NO_FATAL_FAILURE(StartBoth());
  for (Copy* copy : {&a_, &b_}) {
    ASSERT_TRUE(FindsTheOther(*copy, 20s)) << copy->StandardError();
    ASSERT_TRUE(WaitUntil(20s, [&] { return LoggedIn(*copy); })) << copy->StandardError();
  }

  ASSERT_TRUE((net_.*GetParam().restart)(0));
  // The copy whose daemon went loses its rows and the sessions they hold; the other copy's
  // daemon may see the first copy's service withdrawn and back again, or (back within the
  // second a withdrawn record lingers) never withdrawn: its row stays or comes back.
  EXPECT_TRUE(WaitUntil(20s, [&] { return !LoggedIn(a_); }))
      << "the copy kept its session with a copy whose row the daemon took away";
  for (Copy* copy : {&a_, &b_}) {
    EXPECT_TRUE(FindsTheOther(*copy, 20s)) << "a copy was not found again after the daemon was back\n"
                                           << copy->StandardError();
    EXPECT_TRUE(WaitUntil(20s, [&] { return LoggedIn(*copy); })) << copy->StandardError();
  }
  // The log is written out on its own timer: its lines come in their order, some while later.
  EXPECT_TRUE(WaitUntil(60s, [&] {
    const std::string log = a_.LogText();
    const std::size_t gone = log.find("The service discovery daemon (Avahi) stopped");
    return gone != std::string::npos &&
           log.find("The service discovery daemon (Avahi) is running", gone) != std::string::npos;
  })) << a_.LogText();
  EXPECT_NE(a_.StandardError().find("MyRegisterCallback returned (domain = 1, error = "), std::string::npos)
      << a_.StandardError();

  EXPECT_TRUE(a_.Quit());
  EXPECT_TRUE(b_.Quit());
}

INSTANTIATE_TEST_SUITE_P(Restarts, CopiesAfterARestart,
                         ::testing::Values(Restart{"Daemon", &testservers::ZeroconfNetwork::RestartDaemon},
                                           Restart{"SystemBus", &testservers::ZeroconfNetwork::RestartBus}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
