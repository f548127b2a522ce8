// The send-files window's destinations without the window: the manual-entry form for every
// protocol, the port rule of a copy reached by address (IPv6 literals included), the tree of
// a remote folder, the list entry's destination and the recent-servers lists.
#include "app/ui/upload_windows/send_destinations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/engine/ftp/ftp_path.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/upload/queue/upload_item.h"

namespace ui {
namespace {

constexpr const char* kDisk = "https://disk.test";

TEST(SendDestinationsTest, ManualEntryGivesTheDestinationOfEachProtocol) {
  struct Case {
    const char* what;
    ManualSendForm form;
    std::optional<SendTarget> target;
  };
  const Case cases[] = {
      {"FTP",
       {2, " ftp.test ", " anna ", " pw ", "pub/in"},
       SendTarget{"ftp.test", {}, "anna", " pw ", "/pub/in", 1}},
      {"FTP with its scheme typed",
       {2, "ftp://ftp.test", "u", "p", "/in"},
       SendTarget{"ftp.test", {}, "u", "p", "/in", 1}},
      {"FTPS with its scheme typed",
       {3, "ftps://ftp.test:990", "u", "p", ""},
       SendTarget{"ftp.test:990", {}, "u", "p", "/", 4}},
      {"WebDAV with http:// typed",
       {6, "http://dav.test", "u", "p", "/f"},
       SendTarget{"dav.test", {}, "u", "p", "/f", 6}},
      {"secure WebDAV with https:// typed",
       {7, "https://dav.test/", "u", "p", "f"},
       SendTarget{"dav.test", {}, "u", "p", "/f", 7}},
      {"online disk",
       {4, "joe", "ignored", "pw", "Docs"},
       SendTarget{kDisk, {}, "joe", "pw", "/joe/Docs", 5}},
      {"public folder without the suffix",
       {5, "joe", "", "", "in"},
       SendTarget{kDisk, {}, "public", "", "/joe-Public/in", 5}},
      {"public folder with the suffix",
       {5, "joe-Public", "", "", "/"},
       SendTarget{kDisk, {}, "public", "", "/joe-Public/", 5}},
      {"copy without a port",
       {1, "mac.local", "Guest", "", "/ignored"},
       SendTarget{"mac.local:2551", {}, "Guest", "", "/ignored", 3}},
      {"copy with the sharing port",
       {1, "mac.local:2550", "u", "p", ""},
       SendTarget{"mac.local:2551", {}, "u", "p", "/", 3}},
      {"copy on another port",
       {1, "10.0.0.2:4000", "u", "p", ""},
       SendTarget{"10.0.0.2:4001", {}, "u", "p", "/", 3}},
      {"copy at an IPv6 literal", {1, "::1", "u", "p", ""}, SendTarget{"[::1]:2551", {}, "u", "p", "/", 3}},
      {"copy at a bracketed IPv6 literal with a port",
       {1, "[fe80::1]:2550", "u", "p", ""},
       SendTarget{"[fe80::1]:2551", {}, "u", "p", "/", 3}},
      {"copy at a port that is no number", {1, "mac.local:http", "u", "p", ""}, std::nullopt},
      {"copy at the last port", {1, "mac.local:65535", "u", "p", ""}, std::nullopt},
      {"empty server", {2, "   ", "u", "p", "/"}, std::nullopt},
      {"only a scheme", {6, "http://", "u", "p", "/"}, std::nullopt},
      {"unknown tag is a copy", {9, "h", "u", "p", ""}, SendTarget{"h:2551", {}, "u", "p", "/", 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(ManualSendTarget(c.form, kDisk), c.target) << c.what;
}

TEST(SendDestinationsTest, PeerPortRuleBothWays) {
  struct Case {
    const char* typed;
    const char* stored;  // "" = refused
  };
  const Case cases[] = {
      {"host", "host:2551"},  {"host:2550", "host:2551"},
      {" host:1 ", "host:2"}, {"[::1]", "[::1]:2551"},
      {"::1", "[::1]:2551"},  {"[::1]:7000", "[::1]:7001"},
      {"host:", ""},          {"[::1", ""},
      {"[::1]x", ""},         {":2550", ""},
      {"host:0", ""},         {"host:99999", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeerFileTransferAddress(c.typed), c.stored) << c.typed;
    // What is stored reads back as what the person would type for it.
    if (*c.stored) {
      EXPECT_EQ(PeerFileTransferAddress(PeerSharingAddressOf(c.stored)), c.stored) << c.typed;
    }
  }
  EXPECT_EQ(PeerSharingAddressOf("host:2551"), "host");
  EXPECT_EQ(PeerSharingAddressOf("host:3001"), "host:3000");
  EXPECT_EQ(PeerSharingAddressOf("[::1]:2551"), "[::1]");
  EXPECT_EQ(PeerSharingAddressOf("host"), "host");
}

TEST(SendDestinationsTest, RemoteFoldersGiveChoosableFoldersAndNoFiles) {
  const SendDestination root{.hostName = "ftp.test",
                             .address = "ftp.test",
                             .user = "u",
                             .password = "p",
                             .path = "/",
                             .hostType = upload::kHostTypeFTP,
                             .ftpHostID = 0x80000001u};
  const std::vector<RemoteFolderItem> items = {
      {.name = "pub",
       .path = "/pub/",
       .folder = true,
       .items = {{.name = "a.txt"},
                 {.name = "in", .path = "/pub/in/", .folder = true, .items = {}},
                 {.name = ".cache", .path = "/pub/.cache/", .folder = true, .items = {{.name = "x"}}}}},
      {.name = ".hidden", .path = "/.hidden/", .folder = true, .items = {{.name = "in-hidden"}}},
      {.name = "readme"},
  };
  struct Case {
    bool hideHidden;
    std::vector<std::string> topNames;
    std::vector<std::string> pubNames;
  };
  const Case cases[] = {
      {false, {"pub", ".hidden"}, {"in", ".cache"}},
      {true, {"pub"}, {"in"}},
  };
  for (const Case& c : cases) {
    const auto children = RemoteFolderChildren(items, root, c.hideHidden);
    std::vector<std::string> top;
    for (const auto& e : children) top.push_back(e.hostName);
    EXPECT_EQ(top, c.topNames) << c.hideHidden;
    ASSERT_FALSE(children.empty());
    const SendDestination& pub = children[0];
    std::vector<std::string> names;
    for (const auto& e : pub.children) names.push_back(e.hostName);
    EXPECT_EQ(names, c.pubNames) << c.hideHidden;
    EXPECT_TRUE(pub.selectable());
    EXPECT_EQ(pub.path, "/pub/");
    EXPECT_EQ(pub.ftpHostID, root.ftpHostID) << "the folder belongs to its server";
    EXPECT_EQ(SendTargetForEntry(pub), (SendTarget{"ftp.test", {}, "u", "p", "/pub/", upload::kHostTypeFTP}));
    for (const SendDestination& child : pub.children) EXPECT_TRUE(child.selectable()) << child.hostName;
    EXPECT_EQ(pub.children[0].path, "/pub/in/");
  }
}

TEST(SendDestinationsTest, TheFileHostEntryIsLastAndOnlyWhenAsked) {
  const SendDestination host = FileHostDestination("api.files.test");
  EXPECT_EQ(host.hostName, "File Host");
  EXPECT_EQ(SendTargetForEntry(host),
            (SendTarget{"api.files.test", {}, "", "", "", upload::kHostTypeFileHosting}));
  // With nothing connected, the list holds the service alone, and after a change nothing.
  const auto first = CollectSendDestinations(true);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.back().hostType, upload::kHostTypeFileHosting);
  EXPECT_TRUE(CollectSendDestinations(false).empty());
}

// The send-to menu offers the open connections of the remote-server list in its order (copies
// by address before FTP servers), each with where and as whom its files go; a host whose
// connection is gone has no entry.
TEST(SendDestinationsTest, TheSendToMenuOffersTheOpenConnectionsInTheListsOrder) {
  class TwoPeers : public sharing::NoPeerHostsService {
   public:
    std::vector<sharing::PeerHost> CopyPeerHosts() override {
      sharing::PeerHost office;
      office.hostID = 4;
      office.address = "10.0.0.2";
      office.port = 2550;
      office.user = "anna";
      office.password = "pw";
      office.displayName = "Office";
      sharing::PeerHost six;
      six.hostID = 5;
      six.address = "::1";
      six.port = 7000;
      six.user = "bob";
      return {office, six};
    }
  };
  browser::ClearHosts();
  sharing::PeerHostsServiceSlot::Set(std::make_unique<TwoPeers>());
  const browser::FTPNodeRef root = browser::FTPNodeCreateRoot("ftp://127.0.0.1:2121/in", std::string("u"),
                                                              std::string("p"), std::nullopt, false);
  ASSERT_TRUE(root);
  browser::AddFTPHost(root->ftpHostID(), false);
  browser::AddPeerHost(4, std::nullopt);
  browser::AddPeerHost(9, std::nullopt);  // its connection is gone
  browser::AddBonjourPeerHost("nobody here");
  browser::AddPeerHost(5, std::nullopt);

  std::vector<upload::SendToHost> hosts = SendToMenuHosts();
  ASSERT_EQ(hosts.size(), 3u);
  // The two copies rank alike: their order among themselves is not asserted.
  if (hosts[0].title != "Office") std::swap(hosts[0], hosts[1]);
  const upload::SendToHost expected[] = {
      {upload::kHostTypePeerAddress, "Office", "10.0.0.2:2551", std::nullopt, "anna", "pw", "", false},
      {upload::kHostTypePeerAddress, "::1", "[::1]:7001", std::nullopt, "bob", "", "", false},
      {upload::kHostTypeFTP, root->name(), root->host(), std::nullopt, "u", "p", root->requestPath(), false},
  };
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hosts[i].hostType, expected[i].hostType);
    EXPECT_EQ(hosts[i].title, expected[i].title);
    EXPECT_EQ(hosts[i].host, expected[i].host);
    EXPECT_EQ(hosts[i].domain, expected[i].domain);
    EXPECT_EQ(hosts[i].user, expected[i].user);
    EXPECT_EQ(hosts[i].password, expected[i].password);
    EXPECT_EQ(hosts[i].rootPath, expected[i].rootPath);
  }
  EXPECT_FALSE(root->host().empty());
  browser::FTPNodeDisconnect(root);
  EXPECT_EQ(SendToMenuHosts().size(), 2u) << "a closed server is still offered";
  browser::ClearHosts();
  sharing::PeerHostsServiceSlot::Set(nullptr);
}

// A server's row and its folders send to the folder the person chose, in the form every FTP
// path takes: once logged in, the tree's paths start at the server's top folder, so they go
// with the top-folder mark and land there whatever the login folder is; a server whose
// login folder is not known yet sends there. A path with only a "/" in front would be read
// from the login folder ("/home/bob/tmp/login", a folder that is not there). The rows read
// as the source list and the path bar name the server.
TEST(SendDestinationsTest, AnFTPServersFoldersLandWhereTheyAreWhateverTheLoginFolder) {
  const struct {
    const char* location;
    const char* favourite;  // none: opened by its address
    const char* label;
    const char* lands;       // where the row's uploads land, for a login folder /home/bob
    const char* childLands;  // and those of its folder "in"; none before the login
  } cases[] = {
      {"ftp://127.0.0.1:2121/%2Ftmp/login", nullptr, "127.0.0.1:2121 /tmp/login", "/tmp/login",
       "/tmp/login/in"},
      {"ftp://127.0.0.1:2121/%2F", nullptr, "127.0.0.1:2121 /", "/", "/in"},
      {"ftp://127.0.0.1:2121/%2Fhome/bob", "Saved server", "Saved server", "/home/bob", "/home/bob/in"},
      {"ftp://127.0.0.1:2121/in", nullptr, "127.0.0.1:2121 ~/in", "/home/bob/in", nullptr},
      {"ftp://127.0.0.1:2121", nullptr, "127.0.0.1:2121 ~", "/home/bob", nullptr},
  };
  const auto landing = [](const SendDestination& entry) {
    return engine::FTPServerPath(SendTargetForEntry(entry).path, "/home/bob");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    browser::ClearHosts();
    const browser::FTPNodeRef root = browser::FTPNodeCreateRoot(
        c.location, std::string("u"), std::string("p"),
        c.favourite ? std::optional<std::string>(c.favourite) : std::nullopt, false);
    ASSERT_TRUE(root);
    if (c.childLands)
      root->newItems(
          {browser::FTPItem{std::make_shared<browser::FTPNode>("in", root->ftpHostID()), nullptr}});
    const std::vector<SendDestination> hosts = CollectSendDestinations(false);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].hostName, c.label);
    EXPECT_EQ(landing(hosts[0]), c.lands);
    // The same folder as the send-to menu and a drag onto the row send to.
    EXPECT_EQ(SendTargetForEntry(hosts[0]).path, root->requestPath());
    if (!c.childLands) continue;
    ASSERT_EQ(hosts[0].children.size(), 1u);
    EXPECT_EQ(hosts[0].children[0].hostName, "in");
    EXPECT_EQ(landing(hosts[0].children[0]), c.childLands);
  }
  browser::ClearHosts();
}

TEST(SendDestinationsTest, RecentListsKeepTheLatestFirstWithoutCopies) {
  struct Case {
    std::vector<std::string> list;
    const char* value;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {{}, "a", {"a"}},
      {{"b", "a"}, "a", {"a", "b"}},
      {{"a", "b"}, "c", {"c", "a", "b"}},
      {{"a"}, "", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RememberRecent(c.list, c.value), c.out) << c.value;
}

}  // namespace
}  // namespace ui
