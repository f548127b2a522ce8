// "Add to My Servers" on open connections: the favourite's address, type and login for each
// kind of host, the connection marked with it (so it is not offered again), the local
// pane's folder, a stale link dropped; a WebDAV server saved this way connects again at the
// same folder (lighttpd on loopback). And refresh and disconnect reach a copy's session.

#include "app/browser/hosts/host_favourites.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/webdav/dotmac_connection.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/fakes/fake_scripting_services.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"

namespace browser {
namespace {

using namespace std::chrono_literals;

// Each test starts and ends with empty host and favourite lists, because the tests count
// favourites and read hosts by index; TearDown also empties the peer hosts slot so a fake
// installed by one test cannot reach the next.
class HostFavouritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearHosts();
    ClearFavourites();
  }
  void TearDown() override {
    ClearHosts();
    ClearFavourites();
    sharing::PeerHostsServiceSlot::Set(nullptr);
  }
  // Takes the host at the highest index, which is the one just added only while the list holds no
  // other host.
  static HostRef LastHost() { return GetHostAtIndex(GetHostCount() - 1); }
  static HostRef ConnectFTP(const std::string& location, bool secure) {
    const FTPNodeRef root = FTPNodeCreateRoot(location, "u", "pw", std::nullopt, secure);
    if (!root) return nullptr;
    AddFTPHost(root->ftpHostID(), root->secure());
    return LastHost();
  }
};

TEST_F(HostFavouritesTest, AnFTPConnectionIsSavedUnderItsAddressOnce) {
  const struct {
    const char* location;
    const char* name;
    const char* stored;  // the address as the favourite keeps it (no scheme)
    std::int32_t type;
  } cases[] = {
      {"ftp://srv/pub", "ftp://srv/pub", "srv/pub", kHostFTP},
      {"ftps://srv:2121/pub/files", "ftps://srv:2121/pub/files", "srv:2121/pub/files", kHostFTPS},
      {"ftp://srv/", "ftp://srv/", "srv/", kHostFTP},
      // The same address again: the next free name.
      {"ftp://srv/pub", "ftp://srv/pub 1", "srv/pub", kHostFTP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const HostRef host = ConnectFTP(c.location, false);
    ASSERT_TRUE(host);
    // The root is fetched before saving so its favourite mark can be checked against the name the
    // save returns.
    const FTPNodeRef root = FTPNodeForHostID(host->ftpHostID);
    EXPECT_EQ(HostAddToMyServers(host), std::optional<std::string>(c.name));
    const FavouriteRef f = FavouriteFindByName(c.name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->address(), c.stored);
    EXPECT_EQ(f->hostType(), c.type);
    EXPECT_EQ(f->user(), std::optional<std::string>("u"));
    EXPECT_EQ(f->password(), "pw");
    EXPECT_TRUE(f->connected());
    // The favourite's connection ID is the FTP host ID of the open root.
    EXPECT_EQ(f->connectionID(), std::optional<std::uint32_t>(root->ftpHostID()));
    // The connection now carries it: the rows stop offering to save it.
    EXPECT_EQ(root->favourite(), std::optional<std::string>(c.name));
    EXPECT_TRUE(root->rootOpenedFromFavourite());
    EXPECT_EQ(HostCopyFavouriteName(host), std::optional<std::string>(c.name));
    // Asked again, nothing more is made.
    const std::size_t count = CopySortedFavourites().size();
    EXPECT_EQ(HostAddToMyServers(host), std::nullopt);
    EXPECT_EQ(CopySortedFavourites().size(), count);
  }
}

TEST_F(HostFavouritesTest, TheLocalPaneFolderIsKeptOnlyWithSplitPanesAndAStaleLinkIsDropped) {
  const std::string folder = testsupport::MakeTempDir("local-pane");
  const struct {
    std::int32_t viewType;
    std::string kept;
  } cases[] = {{1, folder}, {2, ""}};
  // The same temporary folder is set both times; only viewType 1 keeps it in the favourite, and
  // viewType 2 stores an empty path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewType);
    const HostRef host = ConnectFTP("ftp://srv/pub", false);
    ASSERT_TRUE(host);
    // Set before saving, since the save decides from the host's view type whether to keep the
    // local folder.
    host->viewType = c.viewType;
    ASSERT_TRUE(HostSetLocalFolderPath(host, folder));
    // Opened from a favourite since removed: a new one is made.
    FTPNodeForHostID(host->ftpHostID)->setFavourite("Removed since");
    // No favourite named "Removed since" exists, so a fresh name is chosen rather than reusing the
    // stale one.
    const std::optional<std::string> name = HostAddToMyServers(host);
    ASSERT_TRUE(name);
    EXPECT_NE(*name, "Removed since");
    EXPECT_EQ(FavouriteFindByName(*name)->localPath(), c.kept);
  }
  // Opened from a favourite that exists: it is only marked connected.
  AddFavourite("Kept", "srv/pub", "u", "pw", kHostFTP, "");
  const HostRef host = ConnectFTP("ftp://srv/pub", false);
  FTPNodeForHostID(host->ftpHostID)->setFavourite("Kept");
  const std::size_t count = CopySortedFavourites().size();
  // The root names an existing favourite, so nothing new is made: the save returns no name and the
  // count stays the same.
  EXPECT_EQ(HostAddToMyServers(host), std::nullopt);
  EXPECT_EQ(CopySortedFavourites().size(), count);
  EXPECT_TRUE(FavouriteFindByName("Kept")->connected());
  EXPECT_EQ(FavouriteFindByName("Kept")->connectionID(), std::optional<std::uint32_t>(host->ftpHostID));
}

TEST_F(HostFavouritesTest, CopiesAreSavedFromTheirSessionsWhichRefreshAndDisconnectReach) {
  // The fake goes into the service slot and a raw pointer is kept to read what it records;
  // TearDown empties the slot.
  auto owned = std::make_unique<::FakePeerHosts>();
  ::FakePeerHosts* peers = owned.get();
  sharing::PeerHostsServiceSlot::Set(std::move(owned));
  sharing::PeerHost office;
  office.hostID = 4;
  office.address = "192.0.2.5";
  office.port = 2550;
  office.user = "ann";
  office.password = "pw";
  office.displayName = "Office Mac";
  sharing::PeerHost studio;
  studio.hostID = 5;
  studio.address = "192.0.2.6";
  studio.port = 2551;
  studio.bonjourName = "studio mac";  // the service is found in any case
  sharing::PeerHost bare = office;
  bare.hostID = 6;
  bare.displayName.clear();
  peers->hosts = {office, studio, bare};
  // Lists the copy for session 4 by address; the cases below find it again by that session ID.
  AddPeerHost(4, std::nullopt);
  AddBonjourPeerHost("Studio Mac");
  AddPeerHost(6, std::nullopt);
  // A copy found by Bonjour with no session open: nothing to save, refresh or close.
  AddBonjourPeerHost("Unopened");

  // The names follow from the sessions: office uses its display name, studio its Bonjour name as
  // written in the session ("studio mac", not the listed "Studio Mac"), and bare its address and
  // port.
  const struct {
    HostRef host;
    const char* name;
    const char* address;
    std::int32_t type;
    std::uint32_t session;
  } cases[] = {
      {GetHostAtIndex(FindPeerHostIndex(4)), "Office Mac", "192.0.2.5:2550", kHostPeerByAddress, 4},
      {GetHostAtIndex(FindBonjourHostIndex("Studio Mac")), "studio mac", "studio mac", kHostBonjourPeer, 5},
      {GetHostAtIndex(FindPeerHostIndex(6)), "192.0.2.5:2550", "192.0.2.5:2550", kHostPeerByAddress, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.host);
    EXPECT_EQ(HostAddToMyServers(c.host), std::optional<std::string>(c.name));
    const FavouriteRef f = FavouriteFindByName(c.name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->address(), c.address);
    EXPECT_EQ(f->hostType(), c.type);
    EXPECT_EQ(f->connectionID(), std::optional<std::uint32_t>(c.session));
    EXPECT_EQ(HostCopyFavouriteName(c.host), std::optional<std::string>(c.name))
        << "the session keeps the name";
    // A second save of the same copy returns no name, since the session already carries one.
    EXPECT_EQ(HostAddToMyServers(c.host), std::nullopt);
  }
  const HostRef unopened = GetHostAtIndex(FindBonjourHostIndex("Unopened"));
  // "Unopened" has no session in the fake, so it cannot be saved.
  EXPECT_EQ(HostAddToMyServers(unopened), std::nullopt);

  // The fake records session IDs in call order; the unopened copy adds nothing to either list,
  // which the expected {4, 5, 6} shows.
  for (const auto& c : cases) {
    HostRefresh(c.host);
    HostDisconnect(c.host);
  }
  HostRefresh(unopened);
  HostDisconnect(unopened);
  EXPECT_EQ(peers->refreshed, (std::vector<std::uint32_t>{4, 5, 6}));
  EXPECT_EQ(peers->disconnected, (std::vector<std::uint32_t>{4, 5, 6}));

  // A session reached from the main list's row of a copy, whether a Host is listed or not.
  ClearFavourites();
  // Favourites, the names held on the fake's sessions and the hosts are all cleared, so session 4
  // is saved again by ID alone, with no Host listed for it.
  for (auto& h : peers->hosts) h.favouriteName.reset();
  ClearHosts();
  EXPECT_EQ(PeerSessionAddToMyServers(4), std::optional<std::string>("Office Mac"));
  // 99 is not a session the fake knows.
  EXPECT_EQ(PeerSessionAddToMyServers(99), std::nullopt);
}

using testsupport::RunUntil;

TEST_F(HostFavouritesTest, AWebDAVServerSavedThisWayConnectsAgainAtTheSameFolder) {
  // lighttpd on loopback with digest authentication; ok() is false when the server could not
  // start.
  testservers::LighttpdDavServer server(testservers::LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(server.ok());
  // One file inside /docs/sub, so a listing at the right folder holds exactly it.
  testsupport::WriteFile(server.DavDir() + "/docs/sub/a.txt", "a");
  fakes::InstallFakeUi(std::make_unique<fakes::FakeUiServices>());
  // Connects straight at /docs/sub, the folder the saved favourite must bring back.
  const DotMacNodeRef root = DotMacNode::connectToWebDAVServer(
      "http://" + server.HostPort(), testservers::LighttpdDavServer::kUser,
      testservers::LighttpdDavServer::kPassword, "/docs/sub", std::nullopt, false);
  ASSERT_TRUE(root);
  const HostRef host = HostOfDotMacHostID(root->connection()->hostID());
  ASSERT_TRUE(host);
  const std::optional<std::string> name = HostAddToMyServers(host);
  ASSERT_TRUE(name);
  const FavouriteRef f = FavouriteFindByName(*name);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->hostType(), kHostWebDAV);
  EXPECT_EQ(f->user(), std::optional<std::string>(testservers::LighttpdDavServer::kUser));
  EXPECT_TRUE(f->connected());
  EXPECT_EQ(root->favourite(), name);

  // Disconnecting removes the only host and clears the favourite's connected mark, so the
  // reconnect below must start from the favourite alone.
  HostDisconnect(host);
  ASSERT_EQ(GetHostCount(), 0u);
  EXPECT_FALSE(FavouriteFindByName(*name)->connected());
  ASSERT_TRUE(FavouriteConnect(FavouriteFindByName(*name), true));
  ASSERT_EQ(GetHostCount(), 1u);
  // The reconnected host is the only one listed, so LastHost is it.
  const DotMacNodeRef again = DotMacNode::dotMacNodeForDotMacHostID(LastHost()->dotMacHostID);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path(), root->path());
  // The listing arrives asynchronously; waits until items exist and no refresh is running.
  ASSERT_TRUE(RunUntil([&] { return again->items() && !again->isRefreshing(); }));
  // Exactly "a.txt" shows the reconnect listed /docs/sub and not the server's top folder.
  ASSERT_EQ(again->items()->size(), 1u);
  EXPECT_EQ(again->items()->front()->name(), "a.txt");
  // Closes the WebDAV connection before the fake UI is removed.
  DisconnectAllDotMacNodes();
  fakes::RemoveFakeUi();
}

}  // namespace
}  // namespace browser
