// How browse results become Bonjour peers: sightings counted per service key, one event per
// burst, a peer gone only with its last sighting.
#include <gtest/gtest.h>

#include "app/sharing/discovery/bonjour_discovery.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/zeroconf/zeroconf.h"

namespace sharing {
namespace {

// Builds browse results by hand and feeds them to HandleSharingBrowseEvent, then checks the peer
// list, peer lookups, lost connections and how many events land on the main event queue. Every
// result is for the sharing service type in "local.", so only name, coming or going, interface and
// moreComing vary. The fixture flushes the queue first so Events counts only what the test posts,
// and afterwards sends three rounds of goodbyes for each listed peer and stops browsing so no peer
// leaks into the next test.
zeroconf::BrowseEvent Sighting(const std::string& name, bool appeared, int iface, bool moreComing = false) {
  zeroconf::BrowseEvent e;
  e.appeared = appeared;
  e.name = name;
  e.type = kSharingServiceType;
  e.domain = "local.";
  e.interfaceIndex = iface;
  e.moreComing = moreComing;
  return e;
}

class BonjourSightingsTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime::EventQueue::Main()->Flush(); }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      for (const auto& p : CopyBonjourPeers()) HandleSharingBrowseEvent(Sighting(p.serviceName, false, 1));
    }
    StopBrowsingSharingServices();
    runtime::EventQueue::Main()->Flush();
  }
  static std::size_t Events() { return runtime::EventQueue::Main()->Count(); }
};

TEST_F(BonjourSightingsTest, KeysAreLowerCaseNameTypeAndDomain) {
  // The type and domain already end in dots, so the three parts are joined with nothing between
  // them.
  EXPECT_EQ(CopyServiceKey("Anne's Mac", "_trsharing._tcp.", "local."), "anne's mac._trsharing._tcp.local.");
}

TEST_F(BonjourSightingsTest, APeerOnTwoInterfacesComesOnceAndGoesWithItsLastSighting) {
  HandleSharingBrowseEvent(Sighting("Peer", true, 1));
  HandleSharingBrowseEvent(Sighting("Peer", true, 2));
  EXPECT_EQ(Events(), 1u);
  ASSERT_EQ(CopyBonjourPeers().size(), 1u);
  // Both "peer" here and "Peer" below find it, so lookup does not depend on the case given.
  EXPECT_TRUE(FindBonjourPeer("peer"));
  HandleSharingBrowseEvent(Sighting("Peer", false, 1));
  EXPECT_TRUE(FindBonjourPeer("Peer"));
  // The goodbye on interface 1 leaves the sighting on interface 2, so the peer stays and no event
  // is posted.
  EXPECT_EQ(Events(), 1u);
  HandleSharingBrowseEvent(Sighting("Peer", false, 2));
  EXPECT_FALSE(FindBonjourPeer("Peer"));
  EXPECT_EQ(Events(), 2u);
  // A service never seen going away changes nothing.
  HandleSharingBrowseEvent(Sighting("Stranger", false, 1));
  EXPECT_EQ(Events(), 2u);
}

TEST_F(BonjourSightingsTest, AConnectedPeerGoesWithItsLastSightingAndHandsItsConnectionOverOnce) {
  HandleSharingBrowseEvent(Sighting("Peer", true, 1));
  // The connection id 41 is tied to the peer's key and is handed back when the peer goes.
  LinkBonjourPeerConnection("peer._trsharing._tcp.local.", 41);
  HandleSharingBrowseEvent(Sighting("Peer", false, 1));
  EXPECT_FALSE(FindBonjourPeer("Peer"));
  EXPECT_EQ(TakeLostBonjourConnections(), std::vector<std::uint32_t>{41});
  EXPECT_TRUE(TakeLostBonjourConnections().empty());
}

TEST_F(BonjourSightingsTest, ABurstGivesOneEventAtItsEnd) {
  HandleSharingBrowseEvent(Sighting("One", true, 1, true));
  HandleSharingBrowseEvent(Sighting("Two", true, 1, true));
  // Results with moreComing set post nothing; the event waits for the result that ends the burst.
  EXPECT_EQ(Events(), 0u);
  HandleSharingBrowseEvent(Sighting("Three", true, 1, false));
  EXPECT_EQ(Events(), 1u);
  EXPECT_EQ(CopyBonjourPeers().size(), 3u);
}

TEST_F(BonjourSightingsTest, OpeningAnUnknownPeerDoesNothing) {
  bool resolved = false;
  // An unknown name returns false without calling the callback.
  EXPECT_FALSE(ResolveSharingPeer("nobody._trsharing._tcp.local.", [&](const auto&) { resolved = true; }));
  EXPECT_FALSE(resolved);
  EXPECT_TRUE(CopyBonjourPeers().empty());
}

}  // namespace
}  // namespace sharing
