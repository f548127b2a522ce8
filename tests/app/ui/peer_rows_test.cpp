// A connected copy's rows in the main list: its folders under its root, the items of an
// opened folder as downloads that carry the peer's host id, and Direct Transfer, which
// makes local downloads of the selected items the peer holds finished - each from the
// peer's file server, with the login the peer accepted.
#include "app/ui/main_list/peer_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "app/browser/hosts/host_list.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/sharing_windows/peer_connect_window.h"
#include "tests/app/ui/main_window_fixture.h"

namespace ui {
namespace {

using values::FourCC;

// A peer listed by address only: a fixed loopback address, an empty user, no Bonjour name, and the
// host id given at construction, which is what ties the row to the record registered in the peer
// host table.
class AddressPeer : public sharing::PeerHostRow {
 public:
  explicit AddressPeer(std::uint32_t id) : id_(id) {}
  std::string address() const override { return "127.0.0.1:2550"; }
  std::string user() const override { return ""; }
  std::optional<std::string> bonjourServiceName() const override { return std::nullopt; }
  std::uint32_t hostID() const override { return id_; }

 private:
  std::uint32_t id_;
};

// Builds one peer item with a fixed size of 1000 and a single URL dictionary; the default URL
// stands for an ordinary item, and a received file passes its own.
sharing::PeerItem Item(std::uint32_t hostID, std::uint32_t folder, std::uint32_t uid, const std::string& name,
                       std::int16_t flags, const std::string& url = "http://origin.example/file") {
  sharing::PeerItem item;
  item.hostID = hostID;
  item.folderUID = folder;
  item.uid = uid;
  item.filename = name;
  item.flags = flags;
  item.fileSize = 1000;
  item.urlData = {values::Value(values::Dictionary{{"url", url}})};
  return item;
}

class PeerRowsTest : public MainWindowFixture {
 protected:
  // Registers one peer record under a fresh id and gives it two folders: Shared, holding one item
  // finished at the peer and one not, and Received Files, holding one finished received file with
  // its own URL.
  void SetUp() override {
    MainWindowFixture::SetUp();
    Create();
    auto record = std::make_shared<sharing::PeerHostRecord>();
    {
      std::lock_guard lock(sharing::PeerTableRegion());
      // The id is drawn and the entry stored under the same lock, so another thread never sees the
      // id without its record; the record's fields are filled in after the lock is released.
      hostID_ = sharing::NextPeerHostID();
      record->hostID = hostID_;
      sharing::PeerHostTable()[hostID_] = record;
    }
    record->host = "127.0.0.1";
    record->port = 2550;
    record->user = user_;
    record->password = "secret";
    // Both flags together mark an item the peer holds finished; b.txt has neither, and Direct
    // Transfer must skip it.
    constexpr std::int16_t kFinished = sharing::kItemFlagFileAtPeer | sharing::kItemFlagSharingClient;
    sharing::PeerFolder shared{.uid = kShared, .name = "Shared", .flags = 4, .items = {}};
    shared.items[5] = Item(hostID_, kShared, 5, "a.iso", kFinished);
    shared.items[6] = Item(hostID_, kShared, 6, "b.txt", 0);  // not finished at the peer
    sharing::PeerFolder received{.uid = 22, .name = "Received Files", .flags = 0, .items = {}};
    received.items[1] = Item(hostID_, 22, 1, "c.zip", kFinished | sharing::kItemFlagReceivedFile,
                             "http://127.0.0.1:2551/receivedFile?ABC");
    record->folders[kShared] = shared;
    record->folders[22] = received;
    // The root row wraps an AddressPeer carrying the same id, so opening it looks up the record
    // stored above.
    root_ = queue::MakeListItem(std::make_shared<AddressPeer>(hostID_));
  }
  void TearDown() override {
    // Drops the record from SetUp so the next test starts with a fresh id and table entry.
    sharing::RemovePeerHost(hostID_);
    MainWindowFixture::TearDown();
  }
  // The root shown and opened: its folders.
  std::vector<queue::MainListItem> OpenRoot() {
    MainList* list = GetMainList();
    // Clearing first keeps rows left by an earlier case out of the root's children.
    list->RemoveAllRows();
    list->AddRows({root_}, nullptr);
    list->OpenRow(root_);
    Pump();
    return list->Rows(&root_);
  }
  // Used both as the key in record->folders and as the folder's uid, so a test can find the Shared
  // row by uid rather than by name.
  static constexpr std::uint32_t kShared = 0x100000;
  std::uint32_t hostID_ = 0;
  // Left empty in SetUp; the Direct Transfer test sets the record's user itself for each case.
  std::string user_;
  queue::MainListItem root_;
};

TEST_F(PeerRowsTest, TheRootShowsThePeersFoldersAndAFolderItsItems) {
  const std::vector<queue::MainListItem> folders = OpenRoot();
  std::set<std::string> names;
  for (const auto& f : folders) {
    ASSERT_EQ(f.kind(), queue::RowKind::kPeerFolder);
    names.insert(f.as<sharing::PeerFolderRow>().name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"Received Files", "Shared"}));
  // Matched by uid, because the two folders' names only serve to check the set above.
  const auto shared = std::find_if(folders.begin(), folders.end(), [](const queue::MainListItem& f) {
    return f.as<sharing::PeerFolderRow>().uid == kShared;
  });
  ASSERT_NE(shared, folders.end());
  GetMainList()->OpenRow(*shared);
  Pump();
  std::set<std::string> items;
  for (const auto& row : GetMainList()->Rows(&*shared)) {
    ASSERT_EQ(row.kind(), queue::RowKind::kDownload);
    const auto& e = row.as<queue::DownloadQueueWrapper>().element();
    EXPECT_EQ(e.hostID, hostID_) << e.filename;
    // Rows for a peer's items carry the peer's host id and are never entered in the local queue
    // table, so looking up their uid finds nothing.
    EXPECT_FALSE(queue::LookUpDownloadWrapper(e.uid)) << "a peer's item is in no local table";
    items.insert(e.filename);
  }
  EXPECT_EQ(items, (std::set<std::string>{"a.iso", "b.txt"}));
  if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    GetMainWindow()->GrabToPng(std::string(dir) + "/peer_rows.png");
}

TEST_F(PeerRowsTest, ARootWhosePeerIsGoneShowsNoFolders) {
  // The root row still exists but its host id no longer finds a record, so opening it yields no
  // children.
  sharing::RemovePeerHost(hostID_);
  EXPECT_TRUE(OpenRoot().empty());
}

TEST_F(PeerRowsTest, DirectTransferFetchesFinishedItemsFromThePeersFileServer) {
  struct Case {
    const char* user;  // the login the peer accepted
    const char* expectedUser;
  } cases[] = {{"", "Guest"}, {"bob", "bob"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Emptied per case so the map built below holds only the downloads this case's command made.
    queue::ClearQueueTables();
    sharing::FindPeerHost(hostID_)->user = c.user;
    std::vector<queue::MainListItem> selected;
    // All three items are selected, including b.txt, to show that an unfinished item is skipped
    // rather than failing the command.
    for (const auto& [folder, item] : {std::pair{kShared, 5u}, {kShared, 6u}, {22u, 1u}}) {
      const auto record = sharing::FindPeerHost(hostID_);
      selected.push_back(queue::MakeListItem(PeerItemWrapper(record->folders.at(folder).items.at(item))));
    }
    GetMainList()->RemoveAllRows();
    GetMainList()->AddRows(selected, nullptr);
    GetMainList()->SelectRows(selected);
    // The command must succeed even though one selected item is left out.
    EXPECT_EQ(DispatchCommand(CommandScope::kMainList, FourCC("DirT")), runtime::kNoErr);
    std::map<std::string, queue::DownloadQueueElement> added;
    {
      std::lock_guard lock(queue::gQueueItemsLock);
      // Keyed by filename; read under gQueueItemsLock while the table is walked.
      for (const auto& [uid, w] : queue::gQueueItems) added[w->element().filename] = w->element();
    }
    ASSERT_EQ(added.count("b.txt"), 0u) << "an item the peer does not hold finished stays";
    const struct {
      const char* name;
      const char* url;
    } expected[] = {{"a.iso", "http://@127.0.0.1:2551/5?dig"},
                    {"c.zip", "http://127.0.0.1:2551/receivedFile?ABC"}};
    for (const auto& x : expected) {
      SCOPED_TRACE(x.name);
      ASSERT_EQ(added.count(x.name), 1u);
      const auto& e = added[x.name];
      ASSERT_EQ(e.urlData.size(), 1u);
      EXPECT_EQ(e.urlData.front().Find("url")->AsString() ? *e.urlData.front().Find("url")->AsString() : "",
                x.url);
      EXPECT_EQ(e.connections, 1);
      // A host id of 0 marks the new element as a local download, not a row of the peer.
      EXPECT_EQ(e.hostID, 0u) << "a local download";
      EXPECT_TRUE(e.useAuth);
      EXPECT_EQ(e.authUser, c.expectedUser);
      EXPECT_EQ(e.authPassword, "secret");
      EXPECT_EQ(e.flags & 3, 3);
    }
    // Both downloads must share one non-zero batch id.
    EXPECT_TRUE(added["a.iso"].batchID && added["a.iso"].batchID == added["c.zip"].batchID)
        << "one new batch";
  }
}

// The source-list pane pushed to `edge` as a drag past its limits would leave it: the grip
// at the left edge, the list and the bars beside it following.
void PushSourcePaneTo(double edge) {
  toolbox::Control* grip = FindMainControl(mainwindow::kPaneGrip);
  const toolbox::Rect g = grip->Bounds();
  // The other panes shift by how far the grip's right edge moves: a right edge at 180 pushed to 40
  // gives a delta of -140, so each pane moves 140 left and grows 140 wider.
  const double delta = edge - g.Right();
  // The grip spans from x 0 to the edge, so its right edge lands exactly on the edge.
  grip->SetBounds({0, g.y, edge, g.height});
  const toolbox::Rect pane = FindMainControl(mainwindow::kSourceList)->Bounds();
  FindMainControl(mainwindow::kSourceList)->SetBounds({pane.x, pane.y, pane.width + delta, pane.height});
  for (std::int32_t id :
       {mainwindow::kListArea, mainwindow::kFilterBar, mainwindow::kBottomArea, mainwindow::kStatusText}) {
    const toolbox::Rect r = FindMainControl(id)->Bounds();
    FindMainControl(id)->SetBounds({r.x + delta, r.y, r.width - delta, r.height});
  }
}

TEST_F(PeerRowsTest, APeerListedByAddressOpensASourcePanePushedAlmostShut) {
  const struct {
    double edge;
    double opened;
  } cases[] = {{40, 180}, {47, 180}, {48, 48}, {140, 140}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    PushSourcePaneTo(c.edge);
    const toolbox::Rect area = FindMainControl(mainwindow::kListArea)->Bounds();
    const toolbox::Rect bar = FindMainControl(mainwindow::kFilterBar)->Bounds();
    // Nobody listens on port 1; the events below stand for the session's, and the real
    // task's own stay in the queue, which is not run until the connection has ended.
    const std::uint64_t id = ConnectToSharingPeer("127.0.0.1:1", "", "", std::nullopt, std::nullopt, true);
    ASSERT_NE(id, 0u);
    // Builds a sharing client event carrying the connection id, the peer's host id in Par1, 0 in
    // Par2 and the given result in Par3.
    auto clientEvent = [id, this](std::int64_t result) {
      runtime::EventRef e = runtime::Event::Create(sharing::kSharingClientEventClass, 3);
      e->SetInt64(sharing::kSharingClientRequestParam, static_cast<std::int64_t>(id));
      e->SetInt64(FourCC("Par1"), hostID_);
      e->SetInt64(FourCC("Par2"), 0);
      e->SetInt64(FourCC("Par3"), result);
      return e;
    };
    // A result of 0 is handled as the connection succeeding, which adds the peer's row and may
    // widen the pane.
    HandleSharingClientEvent(*clientEvent(0));
    // For edge 40 the pane opens by 140, so the list area and filter bar move 140 right and lose
    // 140 in width; for 48 or 140, moved is 0 and they stay put.
    const double moved = c.opened - c.edge;
    EXPECT_EQ(FindMainControl(mainwindow::kPaneGrip)->Bounds().Right(), c.opened);
    EXPECT_EQ(FindMainControl(mainwindow::kSourceList)->Bounds().width, c.opened);
    EXPECT_EQ(FindMainControl(mainwindow::kListArea)->Bounds(),
              (toolbox::Rect{area.x + moved, area.y, area.width - moved, area.height}));
    EXPECT_EQ(FindMainControl(mainwindow::kFilterBar)->Bounds(),
              (toolbox::Rect{bar.x + moved, bar.y, bar.width - moved, bar.height}));
    EXPECT_GE(browser::FindPeerHostIndex(hostID_), 0) << "the peer has its row";
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR"); dir && c.edge == 40)
      GetMainWindow()->GrabToPng(std::string(dir) + "/peer_listed_pane.png");
    // A negative result ends the connection, after which it must no longer count as running.
    HandleSharingClientEvent(*clientEvent(-5));
    EXPECT_FALSE(IsConnectionRunning(id));
  }
  browser::RemovePeerHost(hostID_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Cancels repeatedly, because clients can still be running after one call; the deadline bounds
  // the loop at 60 seconds.
  do sharing::CancelSharingClients();
  while (sharing::RunningSharingClients() > 0 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(sharing::RunningSharingClients(), 0);
}

// The file server sits one port above the peer's (3000 gives 3001) with the item's uid 9 in the
// path, an IPv6 host is bracketed, a received file keeps its own URL, and one with no URL yields
// no URL.
TEST(PeerItemDownloadURL, ThePeersFileServerOrAReceivedFilesOwnURL) {
  auto url = [](const std::string& text) {
    return values::Array{values::Value(values::Dictionary{{"url", text}})};
  };
  struct Case {
    const char* host;
    std::int16_t flags;
    values::Array urls;
    std::optional<std::string> expected;
  } cases[] = {
      {"10.0.0.2", 4, url("http://a.example/x"), "http://@10.0.0.2:3001/9?dig"},
      {"::1", 4, url("http://a.example/x"), "http://@[::1]:3001/9?dig"},
      {"10.0.0.2", 4 | 16, url("http://10.0.0.2:3001/receivedFile?Q"), "http://10.0.0.2:3001/receivedFile?Q"},
      {"10.0.0.2", 4 | 16, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    sharing::PeerHostRecord peer;
    peer.host = c.host;
    peer.port = 3000;
    queue::DownloadQueueElement item;
    item.uid = 9;
    item.flags = c.flags;
    item.urlData = c.urls;
    EXPECT_EQ(PeerItemDownloadURL(peer, item), c.expected);
  }
}

}  // namespace
}  // namespace ui
