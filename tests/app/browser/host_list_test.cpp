// The host list: order, rows by index and what the source list is told.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "tests/fakes/fake_remote_list_notices.h"

namespace browser {
namespace {

// Each test gets an empty host list and a fresh fake in the notices slot; the raw pointer reads
// what the list was told.
class HostListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearHosts();
    auto list = std::make_unique<fakes::FakeRemoteListNotices>();
    rows = list.get();
    RemoteListNoticesSlot::Set(std::move(list));
  }
  void TearDown() override {
    ClearHosts();
    RemoteListNoticesSlot::Set(nullptr);
  }
  fakes::FakeRemoteListNotices* rows = nullptr;
};

// A Host with only its type and label set, enough for HostCompare.
Host Make(std::int32_t type, const char* label) {
  Host h;
  h.type = type;
  h.label = label;
  return h;
}

TEST_F(HostListTest, OrderIsByRankThenLabelAndStrictlyWeak) {
  // One host of each of the seven types, with labels chosen so that rank and label disagree.
  const Host hosts[] = {Make(kHostFTP, "b"),           Make(kHostFTPS, "A"),   Make(kHostBonjourPeer, "z"),
                        Make(kHostPeerByAddress, "z"), Make(kHostWebDAV, "a"), Make(kHostSecureWebDAV, "a"),
                        Make(kHostIDisk, "a")};
  EXPECT_LT(HostCompare(hosts[1], hosts[0]), 0);  // FTPS counts as FTP: by label alone
  EXPECT_LT(HostCompare(hosts[3], hosts[2]), 0);  // a copy by address before a Bonjour copy
  // Irreflexive, asymmetric and transitive over every triple.
  for (const Host& a : hosts) {
    // Every host compares equal to itself.
    EXPECT_EQ(HostCompare(a, a), 0);
    for (const Host& b : hosts) {
      // Asymmetry: a sorts before b exactly when b sorts after a.
      EXPECT_EQ(HostCompare(a, b) < 0, HostCompare(b, a) > 0);
      for (const Host& c : hosts)
        if (HostCompare(a, b) < 0 && HostCompare(b, c) < 0) {
          EXPECT_LT(HostCompare(a, c), 0);
        }
    }
  }
}

// Row view IDs start at 1025. Removing "one" relabels the rows in place, so 1025 now shows "two"
// and 1026 "three", and only the last ID, 1027, is reported removed.
TEST_F(HostListTest, RemovingTheFirstOfThreeRelabelsAndDropsTheLastRow) {
  AddBonjourPeerHost("one");
  AddBonjourPeerHost("two");
  AddBonjourPeerHost("three");
  EXPECT_EQ(rows->addedHostRows, (std::vector<std::uint32_t>{1025, 1026, 1027}));
  RemoveBonjourPeerHost("one");
  EXPECT_EQ(rows->removedHostRows, (std::vector<std::uint32_t>{1027}));
  // this-> is needed because the local rows below shadows the fixture's pointer.
  EXPECT_GT(this->rows->hostRowUpdates, 0);
  auto rows = CopyHostRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].viewID, 1025u);
  EXPECT_EQ(rows[0].label, "two");
  EXPECT_EQ(rows[1].label, "three");
  // 1024 lies below the first view ID and 4096 far past the last; neither maps to a host.
  EXPECT_EQ(HostForViewID(1024), nullptr);
  EXPECT_EQ(HostForViewID(1025)->rendezvousName, "two");
  EXPECT_EQ(HostForViewID(1027), nullptr);
  EXPECT_EQ(HostForViewID(4096), nullptr);
}

TEST_F(HostListTest, AnFTPHostShowsItsRootAndGoesWithIt) {
  // The "ftps" scheme makes the root secure even though false is passed, and with no login given
  // the user is "anonymous".
  FTPNodeRef root = FTPNodeCreateRoot("ftps://srv/pub", std::nullopt, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->secure());
  EXPECT_EQ(root->name(), "srv/pub");
  EXPECT_EQ(root->host(), "srv");
  EXPECT_EQ(root->path(), "pub");
  EXPECT_EQ(root->user(), "anonymous");
  EXPECT_GE(root->ftpHostID(), kFirstFTPHostID);
  // Without a scheme the text still parses; "srv/" gives an empty path.
  EXPECT_EQ(FTPNodeCreateRoot("srv/", std::nullopt, std::nullopt, std::nullopt, false)->path(), "");
  // A location with no host before the slash yields no root.
  EXPECT_EQ(FTPNodeCreateRoot("/nohost", std::nullopt, std::nullopt, std::nullopt, false), nullptr);

  AddFTPHost(root->ftpHostID(), true);
  auto rows = CopyHostRows();
  ASSERT_EQ(rows.size(), 1u);
  // The path has no top-folder mark, so it is shown from the login folder: "srv ~/pub".
  EXPECT_EQ(rows[0].label, "srv ~/pub");
  EXPECT_TRUE(rows[0].lockIcon);
  EXPECT_TRUE(rows[0].ejectButton);
  SetFTPHostRowBusy(root->ftpHostID(), true);
  // Busy notices name the row's view ID, 1025 here, not the FTP host ID.
  EXPECT_EQ(this->rows->busyHostRows, (std::vector<std::pair<std::uint32_t, bool>>{{1025, true}}));
  SetFTPHostRowDisabled(root->ftpHostID(), true);
  EXPECT_TRUE(CopyHostRows()[0].disabled);
  EXPECT_EQ(HostForViewID(1025)->copyPath(), "srv/pub");
  // Disconnecting removes the host row and releases the FTP node too.
  HostDisconnect(HostForViewID(1025));
  EXPECT_EQ(GetHostCount(), 0u);
  EXPECT_EQ(FTPNodeForHostID(root->ftpHostID()), nullptr);
}

// Servers opened at the login folder and at the top folder (with the mark written either
// way) read apart, and as a person reads them: no "%2F", the top folder "/", the login
// folder "~" until its login tells its path; a favourite's row keeps its name.
TEST_F(HostListTest, AServersRowNamesItsFolderAsAPersonReadsIt) {
  // A bare "/" is the login folder "~"; "%2F" with or without a trailing slash is the top folder
  // "/"; a favourite's name replaces the whole label.
  const struct {
    const char* location;
    std::optional<std::string> favourite;
    const char* label;
  } cases[] = {
      {"127.0.0.1:2110/", std::nullopt, "127.0.0.1:2110 ~"},
      {"127.0.0.1:2110/%2F", std::nullopt, "127.0.0.1:2110 /"},
      {"127.0.0.1:2110/%2F/", std::nullopt, "127.0.0.1:2110 /"},
      {"127.0.0.1:2110/%2Fsrv/up2", std::nullopt, "127.0.0.1:2110 /srv/up2"},
      {"127.0.0.1:2110/up2", std::nullopt, "127.0.0.1:2110 ~/up2"},
      {"127.0.0.1:2110/%2F", std::string("Work"), "Work"},
  };
  for (const auto& c : cases) {
    FTPNodeRef root = FTPNodeCreateRoot(c.location, std::nullopt, std::nullopt, c.favourite, false);
    ASSERT_TRUE(root) << c.location;
    AddFTPHost(root->ftpHostID(), false);
    const auto rows = CopyHostRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, c.label) << c.location;
    // Each case disconnects its host, so the next one again has a single row at kFirstHostViewID.
    HostDisconnect(HostForViewID(kFirstHostViewID));
  }
}

}  // namespace
}  // namespace browser
