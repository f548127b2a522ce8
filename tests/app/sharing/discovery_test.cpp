// Discovery between a real program and this test, each in a network namespace of its own
// with its own Avahi daemon: the program advertises its sharing server; the test browses,
// sees it come, go and come back, never sees its own service, gets renamed on a name
// conflict, resolves the program's address and logs in to it as Guest.
#include "app/sharing/discovery/bonjour_discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/plist/plist.h"
#include "platform/zeroconf/zeroconf.h"
#include "tests/servers/zeroconf_test_network.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"

namespace sharing {
namespace {

using Clock = std::chrono::steady_clock;

using testsupport::RunUntil;

values::Value Int(std::int64_t n) {
  return values::Value(values::Number::Int64(n));
}

// The sharing program on side 0: sharing on, Bonjour on, Guest may see one folder.
class SharingProgram {
 public:
  SharingProgram(testservers::ZeroconfNetwork& net, int port)
      : net_(net), home_(testsupport::MakeTempDir("peer")) {
    values::Dictionary guest{{"auth", values::Data{}},
                             {"access", values::Value(values::Array{Int(0x100000)})},
                             {"dlAccess", values::Value(values::Array{})},
                             {"canUpload", values::Value(false)}};
    values::Dictionary prefs{{"Share Folders", values::Value(true)},
                             {"Share port", Int(port)},
                             {"advertise rendezvous", values::Value(true)},
                             {"Users", values::Value(values::Dictionary{{"Guest", values::Value(guest)}})}};
    auto bytes = values::WritePropertyList(values::Value(prefs), values::PlistFormat::kXml);
    testsupport::WriteFile(home_ + "/.config/Truvane/com.orbenix.Truvane.plist",
                           std::string(bytes->begin(), bytes->end()));
    std::filesystem::create_directories(home_ + "/run");
    std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all);
  }
  void Start() {
    process_ = net_.Exec(0, {TRUVANE_PATH},
                         {{"HOME", home_},
                          {"XDG_CONFIG_HOME", home_ + "/.config"},
                          {"XDG_DATA_HOME", home_ + "/.local/share"},
                          {"XDG_STATE_HOME", home_ + "/.local/state"},
                          {"XDG_CACHE_HOME", home_ + "/.cache"},
                          {"XDG_RUNTIME_DIR", home_ + "/run"},
                          {"QT_QPA_PLATFORM", "offscreen"}},
                         home_ + "/program.log");
  }
  void Stop() { process_.Stop(); }
  std::string Log() const { return testsupport::ReadFile(home_ + "/program.log"); }

 private:
  testservers::ZeroconfNetwork& net_;
  std::string home_;
  testservers::ServerProcess process_;
};

TEST(Discovery, CopiesFindEachOtherResolveAndConnectInTheirOwnNetwork) {
  testservers::ZeroconfNetwork net;
  if (!net.ok()) GTEST_SKIP() << "zeroconf discovery not tested: " << net.why();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", net.BusAddress(1).c_str(), 1);
  ASSERT_TRUE(net.EnterNamespace(1));
  HostPolicyManager::Default().SetUnknownHostPolicy(kUnknownHostAccept);
  const int port = 20000 + static_cast<int>(::getpid() % 12000);  // the "Share port" setting is 16-bit signed

  // This side advertises too: its own service is never listed.
  ASSERT_TRUE(RegisterSharingService(static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(RunUntil([] { return OwnSharingServiceName() == "truvane-b"; }));
  ASSERT_TRUE(StartBrowsingSharingServices());

  SharingProgram program(net, port);
  program.Start();
  const std::string key = CopyServiceKey("truvane-a", kSharingServiceType, "local.");
  ASSERT_TRUE(RunUntil([&] { return FindBonjourPeer(key).has_value(); })) << program.Log();
  ASSERT_EQ(CopyBonjourPeers().size(), 1u);
  EXPECT_EQ(CopyBonjourPeers()[0].serviceName, "truvane-a");

  // A name already taken is replaced by the next free one.
  std::string renamed;
  zeroconf::RegistrationEvent::Kind kind = zeroconf::RegistrationEvent::kFailed;
  auto other =
      zeroconf::Registration::Register(kSharingServiceType, "truvane-b", static_cast<std::uint16_t>(port + 2),
                                       [&](const zeroconf::RegistrationEvent& e) {
                                         renamed = e.name;
                                         kind = e.kind;
                                       });
  ASSERT_TRUE(other);
  ASSERT_TRUE(RunUntil([&] { return !renamed.empty(); }));
  EXPECT_EQ(renamed, "truvane-b #2");
  EXPECT_EQ(kind, zeroconf::RegistrationEvent::kRenamed);
  other.reset();

  // The program quits: its service goes away, and comes back with the next start.
  program.Stop();
  ASSERT_TRUE(RunUntil([&] { return !FindBonjourPeer(key); }));
  program.Start();
  ASSERT_TRUE(RunUntil([&] { return FindBonjourPeer(key).has_value(); }));

  // Opening the peer, by its name as the tray's menu holds it, resolves it and logs in as
  // Guest.
  const auto logIn = [&](const std::optional<std::string>& address) {
    if (address) ConnectToSharingPeerSilently(*address, "Guest", "", std::nullopt, key);
  };
  EXPECT_TRUE(ResolveSharingPeer("truvane-a", logIn));
  ASSERT_TRUE(RunUntil([&] {
    auto p = FindBonjourPeer(key);
    return p && p->peerHostID != 0;
  })) << program.Log();
  const PeerHostRef record = FindPeerHost(FindBonjourPeer(key)->peerHostID);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->host, net.Address(0));
  EXPECT_EQ(record->port, port);
  EXPECT_EQ(record->user, "Guest");
  EXPECT_TRUE(record->flags & kPeerSessionEnciphered);
  // Opening a connected peer again does nothing.
  EXPECT_FALSE(ResolveSharingPeer(key, logIn));
  EXPECT_FALSE(FindBonjourPeer(key)->resolving);

  RemovePeerHost(record->hostID);
  StopBrowsingSharingServices();
  UnregisterSharingService();
  program.Stop();
  net.LeaveNamespace();
}

zeroconf::BrowseEvent Sighting(const std::string& name, bool appeared, bool moreComing, int iface = 1) {
  zeroconf::BrowseEvent e;
  e.appeared = appeared;
  e.name = name;
  e.type = kSharingServiceType;
  e.domain = "local.";
  e.interfaceIndex = iface;
  e.moreComing = moreComing;
  return e;
}

struct BurstOrder {
  const char* name;
  std::vector<zeroconf::BrowseEvent> before;  // results of earlier bursts
  std::vector<zeroconf::BrowseEvent> burst;
  std::vector<std::string> listed;  // service names, in key order
  std::size_t events;               // 'S_Cl' events the burst posts
};

// Whatever result ends a burst, what the burst found and lost is taken at its end, once.
// This side's own service is "truvane-b", registered with its daemon.
TEST(Discovery, EveryEndOfABurstTakesWhatItFoundWhicheverResultEndsIt) {
  testservers::ZeroconfNetwork net;
  if (!net.ok()) GTEST_SKIP() << "zeroconf discovery not tested: " << net.why();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", net.BusAddress(1).c_str(), 1);
  ASSERT_TRUE(net.EnterNamespace(1));
  ASSERT_TRUE(RegisterSharingService(static_cast<std::uint16_t>(20000 + ::getpid() % 12000)));
  ASSERT_TRUE(RunUntil([] { return OwnSharingServiceName() == "truvane-b"; }));

  const std::vector<BurstOrder> orders = {
      {"own service last",
       {},
       {Sighting("Anne", true, true), Sighting("truvane-b", true, false)},
       {"Anne"},
       1},
      {"own service first",
       {},
       {Sighting("truvane-b", true, true), Sighting("Anne", true, false)},
       {"Anne"},
       1},
      {"own service last, its name in other letters",
       {},
       {Sighting("Anne", true, true), Sighting("Bea", true, true), Sighting("TRUVANE-B", true, false)},
       {"Anne", "Bea"},
       1},
      {"only the own service", {}, {Sighting("truvane-b", true, false)}, {}, 0},
      {"a known copy's second sighting last",
       {Sighting("Anne", true, false)},
       {Sighting("Bea", true, true), Sighting("Anne", true, false, 2)},
       {"Anne", "Bea"},
       1},
      {"a stranger going last",
       {},
       {Sighting("Anne", true, true), Sighting("Stranger", false, false)},
       {"Anne"},
       1},
      {"a copy's first of two sightings going last",
       {Sighting("Anne", true, true), Sighting("Anne", true, false, 2)},
       {Sighting("Bea", true, true), Sighting("Anne", false, false)},
       {"Anne", "Bea"},
       1},
      {"one copy coming and another going",
       {Sighting("Anne", true, false)},
       {Sighting("Bea", true, true), Sighting("Anne", false, false)},
       {"Bea"},
       2},
      {"a copy coming and going in one burst",
       {},
       {Sighting("Anne", true, true), Sighting("Anne", false, true), Sighting("truvane-b", true, false)},
       {},
       0},
      // A copy that quit and started again under the same name: its old sighting, the
      // goodbye of the copy that quit and the new copy's sighting, in one burst.
      {"a copy going and coming back in one burst",
       {},
       {Sighting("Anne", true, true), Sighting("truvane-b", true, true), Sighting("truvane-b", false, true),
        Sighting("Anne", false, true), Sighting("truvane-b", true, true), Sighting("Anne", true, false)},
       {"Anne"},
       1},
      {"a known copy going and coming back in one burst",
       {Sighting("Anne", true, false)},
       {Sighting("Anne", false, true), Sighting("Anne", true, false)},
       {"Anne"},
       0},
      {"a burst not yet ended", {}, {Sighting("Anne", true, true)}, {}, 0},
  };
  for (const BurstOrder& order : orders) {
    SCOPED_TRACE(order.name);
    for (const auto& e : order.before) HandleSharingBrowseEvent(e);
    runtime::EventQueue::Main()->Flush();
    for (const auto& e : order.burst) HandleSharingBrowseEvent(e);
    std::vector<std::string> listed;
    for (const BonjourPeer& p : CopyBonjourPeers()) listed.push_back(p.serviceName);
    EXPECT_EQ(listed, order.listed);
    EXPECT_EQ(runtime::EventQueue::Main()->Count(), order.events);
    // Every copy goes, with all its sightings, before the next order.
    for (int sighting = 0; sighting < 3; ++sighting)
      for (const BonjourPeer& p : CopyBonjourPeers())
        HandleSharingBrowseEvent(Sighting(p.serviceName, false, false));
    StopBrowsingSharingServices();
    runtime::EventQueue::Main()->Flush();
  }
  UnregisterSharingService();
  net.LeaveNamespace();
}

}  // namespace
}  // namespace sharing
