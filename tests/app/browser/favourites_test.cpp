// Server favourites: the designated initialiser, order, unique names and the stored form
// with the password enciphered.

#include <gtest/gtest.h>

#include <memory>

#include "app/browser/favourites/favourites.h"
#include "app/sharing/services/sharing_rows.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_keychains.h"

namespace browser {
namespace {

class FavouritesTest : public ::testing::Test {
 protected:
  // Clearing both before and after each test keeps favourites from one test out of the next, since
  // the sort order and unique-name checks depend on exactly which entries exist.
  void SetUp() override { ClearFavourites(); }
  void TearDown() override { ClearFavourites(); }
  // The stored-password cipher's key is made in a keychain of the test's own.
  testsupport::TestKeychains keychains;
};

TEST_F(FavouritesTest, DesignatedInitialiserNormalisesAddressesAndLogins) {
  // With no name given, the name falls back to the address exactly as passed, scheme included,
  // while the stored address has the scheme stripped; an "anonymous" login is kept as an empty
  // user.
  TRFavourite ftp(std::nullopt, "ftp://files.example/pub", "anonymous", "", kHostFTP, "");
  EXPECT_EQ(ftp.address(), "files.example/pub");
  EXPECT_EQ(ftp.name(), "ftp://files.example/pub");  // the address as given
  EXPECT_EQ(ftp.user(), std::optional<std::string>(""));
  EXPECT_EQ(ftp.password(), "");
  TRFavourite secure("S", "ftps://h:990", "me", "pw", kHostFTPS, "");
  EXPECT_EQ(secure.address(), "h:990");
  EXPECT_EQ(secure.password(), "pw");
  TRFavourite peer("P", "peer.local", "guest", std::nullopt, kHostPeerByAddress, "");
  // A peer address given without a port is expected to come back with ":2550" appended.
  EXPECT_EQ(peer.address(), "peer.local:2550");
  // For this host type a "guest" login is expected back capitalised as "Guest".
  EXPECT_EQ(peer.user(), std::optional<std::string>("Guest"));
}

TEST_F(FavouritesTest, OrderByTypeRankThenNameAndUniqueNames) {
  AddFavourite("zeta", "dav", "", "", kHostWebDAV, "");
  AddFavourite("Alpha", "dav2", "", "", kHostSecureWebDAV, "");
  AddFavourite("b", "ftp", "", "", kHostFTP, "");
  AddFavourite("bonjour", "svc", "", "", kHostBonjourPeer, "");
  AddFavourite("peer", "p", "", "", kHostPeerByAddress, "");
  std::vector<std::string> names;
  for (auto& f : CopySortedFavourites()) names.push_back(f->name());
  // Host type ranks first (peer by address, Bonjour, FTP, then the WebDAV kinds), so "b" sorts
  // before "Alpha" even though it comes later by name.
  EXPECT_EQ(names, (std::vector<std::string>{"peer", "bonjour", "b", "Alpha", "zeta"}));
  EXPECT_EQ(CopyUniqueFavouriteName("new"), "new");
  // A taken name gets " 1" appended; once "b 1" is also taken, the counter moves on to " 2".
  EXPECT_EQ(CopyUniqueFavouriteName("b"), "b 1");
  AddFavourite("b 1", "ftp", "", "", kHostFTP, "");
  EXPECT_EQ(CopyUniqueFavouriteName("b"), "b 2");
}

TEST_F(FavouritesTest, StoredFormKeepsThePasswordOnlyEnciphered) {
  AddFavourite("srv", "ftp.example", "me", "s3cret", kHostFTP, "/tmp");
  AddFavourite("open", "ftp.example", "", "", kHostFTP, "");
  const values::Dictionary stored = CopyFavouritesPreferenceDictionary();
  // The stored dictionary is keyed by favourite name, with one sub-dictionary per entry.
  const values::Dictionary& entry = *stored.at("srv").AsDictionary();
  EXPECT_EQ(*entry.at("address").AsString(), "ftp.example");
  EXPECT_EQ(entry.at("hostType").AsNumber()->AsInt32(), kHostFTP);
  EXPECT_EQ(*entry.at("rendezvous").AsBool(), false);
  ASSERT_TRUE(entry.at("edata").AsData());
  const values::Bytes& edata = entry.at("edata").AsData()->bytes;
  // Checks that the plain password bytes appear nowhere inside the enciphered blob.
  EXPECT_EQ(std::string(edata.begin(), edata.end()).find("s3cret"), std::string::npos);
  // An empty password leaves out the "edata" key entirely rather than storing an empty blob.
  EXPECT_FALSE(stored.at("open").AsDictionary()->contains("edata"));

  ClearFavourites();
  // Current-form entries load with a false result; compare the legacy entry below, whose load
  // returns true and marks the favourites as changed.
  for (const auto& [name, value] : stored) EXPECT_FALSE(AddFavouriteFromPreference(name, value));
  EXPECT_EQ(FavouriteFindByName("srv")->password(), "s3cret");
  EXPECT_EQ(FavouriteFindByName("srv")->localPath(), "/tmp");
  EXPECT_EQ(FavouriteFindByName("open")->password(), "");

  // A key out of reach reads no password, and the stored one is written back as it was
  // until another is given; no key at all writes none.
  ClearFavourites();
  keychains.LoseKey();
  AddFavouriteFromPreference("srv", stored.at("srv"));
  EXPECT_EQ(FavouriteFindByName("srv")->password(), "");
  const auto again = CopyFavouritesPreferenceDictionary();
  ASSERT_TRUE(again.at("srv").AsDictionary()->contains("edata"));
  // Although the password reads as empty, the original blob is kept byte for byte, so saving does
  // not erase a password that the restored key could still read.
  EXPECT_EQ(again.at("srv").AsDictionary()->at("edata").AsData()->bytes, edata);
  keychains.Lock();
  AddFavourite("later", "h", "u", "pw", kHostFTP, "");
  EXPECT_FALSE(CopyFavouritesPreferenceDictionary().at("later").AsDictionary()->contains("edata"));
}

TEST_F(FavouritesTest, OlderEntriesLoadWithTheirDefaults) {
  // The legacy scrambled password, and the host type from "rendezvous" when none is stored.
  values::Bytes scrambled;
  const std::string password = "pw";
  for (std::size_t i = 0; i < password.size(); ++i)
    scrambled.push_back(static_cast<std::uint8_t>(password[i] ^ ((23 + 17 * i) % 127)));
  values::Dictionary legacy{{"address", values::Value("peer:2550")},
                            {"data", values::Value(values::Data{scrambled})}};
  // True here because the entry is in the old form and must be written again in the newer one.
  EXPECT_TRUE(AddFavouriteFromPreference("old", values::Value(legacy)));
  EXPECT_EQ(FavouriteFindByName("old")->password(), "pw");
  // With neither "hostType" nor "rendezvous" stored, the host type falls back to peer by address.
  EXPECT_EQ(FavouriteFindByName("old")->hostType(), kHostPeerByAddress);
  EXPECT_TRUE(FavouritesChanged());
  values::Dictionary bonjour{{"address", values::Value("svc")}, {"rendezvous", values::Value(true)}};
  // "rendezvous" set to true selects the Bonjour host type, and this load reports false even
  // though no "hostType" is stored.
  EXPECT_FALSE(AddFavouriteFromPreference("bj", values::Value(bonjour)));
  EXPECT_EQ(FavouriteFindByName("bj")->hostType(), kHostBonjourPeer);
  // A stored value that is not a dictionary is refused and adds nothing.
  EXPECT_FALSE(AddFavouriteFromPreference("junk", values::Value("not a dictionary")));
  EXPECT_FALSE(FavouriteFindByName("junk"));
  // Written back in the newer form: enciphered, the scrambled field gone.
  const values::Dictionary written = CopyFavouritesPreferenceDictionary();
  const values::Dictionary& entry = *written.at("old").AsDictionary();
  EXPECT_TRUE(entry.contains("edata"));
  EXPECT_FALSE(entry.contains("data"));
}

namespace bonjour {

// Stands in for a live login to "Studio"; the peer below returns it to look already connected.
class Session : public sharing::PeerHostRow {
 public:
  std::string address() const override { return "10.0.0.9:2550"; }
  std::string user() const override { return "alice"; }
  std::optional<std::string> bonjourServiceName() const override { return "Studio"; }
};

// A visible "Studio" service; connection() returns the session, which stays null unless a case
// sets it, and that is how "not logged in" is expressed.
class Peer : public sharing::BonjourPeerRow {
 public:
  std::string serviceName() const override { return "Studio"; }
  std::shared_ptr<sharing::PeerHostRow> connection() const override { return session; }
  bool wasOpen() const override { return false; }
  std::shared_ptr<sharing::PeerHostRow> session;
};

// Finds only "Studio", and only while peer is set; a null peer models a service out of sight.
class OnePeer : public sharing::NoSharingRows {
 public:
  std::shared_ptr<sharing::BonjourPeerRow> PeerForBonjourName(const std::string& name) override {
    return name == "Studio" ? peer : nullptr;
  }
  std::shared_ptr<Peer> peer;
};

}  // namespace bonjour

// A copy found by Bonjour: a service out of sight is said so unless silent, one already
// logged in to is said so always; neither connects.
TEST_F(FavouritesTest, ABonjourFavouriteSaysWhyItDoesNotConnect) {
  struct Case {
    bool visible;
    bool loggedIn;
    bool silent;
    // A null alert means the case expects no alert at all.
    std::optional<std::string> alert;
  } cases[] = {
      {false, false, false, "The computer named Studio could not be found on the network."},
      {false, false, true, std::nullopt},
      {true, true, false,
       "You are already connected to Studio as alice. You need to disconnect first in order to re-establish "
       "a "
       "new connection to Studio."},
      {true, true, true,
       "You are already connected to Studio as alice. You need to disconnect first in order to re-establish "
       "a "
       "new connection to Studio."},
      {true, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each pass installs fresh sharing rows and a fresh fake UI, then removes both, so alerts from
    // one case never carry into the next.
    auto rows = std::make_unique<bonjour::OnePeer>();
    if (c.visible) {
      rows->peer = std::make_shared<bonjour::Peer>();
      if (c.loggedIn) rows->peer->session = std::make_shared<bonjour::Session>();
    }
    sharing::SharingRowsServiceSlot::Set(std::move(rows));
    auto ui = std::make_unique<fakes::FakeUiServices>();
    // The raw pointer is taken before ownership moves, and it is read only before RemoveFakeUi.
    auto* alerts = ui.get();
    fakes::InstallFakeUi(std::move(ui));
    // The address is the Bonjour service name, which connecting looks up through
    // PeerForBonjourName.
    FavouriteRef f = AddFavourite("Studio copy", "Studio", "", "", kHostBonjourPeer, "");
    EXPECT_FALSE(FavouriteConnect(f, c.silent));
    EXPECT_FALSE(f->connected());
    if (c.alert) {
      // The streamed flags identify which case failed.
      ASSERT_EQ(alerts->alerts.size(), 1u) << c.visible << c.loggedIn << c.silent;
      EXPECT_EQ(alerts->alerts[0].message, *c.alert);
    } else {
      // The streamed message is evaluated only when the check fails, that is, only when alerts is
      // non-empty, so index 0 is valid then.
      EXPECT_TRUE(alerts->alerts.empty()) << alerts->alerts[0].message;
    }
    fakes::RemoveFakeUi();
    sharing::SharingRowsServiceSlot::Set(nullptr);
  }
}

}  // namespace
}  // namespace browser
