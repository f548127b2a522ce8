// The FTP browser against real servers on loopback: vsftpd over plain FTP and explicit
// FTPS (listing a tree, renaming, moving and deleting with the server's own folder checked
// on disk, uploads handed over, a file downloaded through the real queue and engine), and a
// scripted server whose connection drops in the middle of a listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/ftp/upload_refresh.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/remote_browser.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/engine/ftp/ftp_socket_io.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/task/download_task.h"
#include "app/queue/adding/remote_files.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/download_events.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/fakes/fake_remote_list_notices.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/fakes/scripted_confirmations.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace browser {
namespace {

using namespace std::chrono_literals;

using testsupport::RunUntil;

std::set<std::string> Names(const FTPNodeRef& node) {
  std::set<std::string> out;
  if (node && node->items())
    for (const FTPItem& item : *node->items()) out.insert(item.name());
  return out;
}

const FTPItem* Find(const FTPNodeRef& node, const std::string& name) {
  if (!node || !node->items()) return nullptr;
  for (const FTPItem& item : *node->items())
    if (item.name() == name) return &item;
  return nullptr;
}

bool Listed(const FTPNodeRef& node) {
  return node && node->items() && !node->listing();
}

// The browser's services with a list, alerts and the queue's records of its own; the
// connections trust the server's certificate.
class BrowserFixture {
 public:
  BrowserFixture() {
    auto list = std::make_unique<fakes::FakeRemoteListNotices>();
    this->list = list.get();
    RemoteListNoticesSlot::Set(std::move(list));
    auto ui = std::make_unique<fakes::FakeUiServices>();
    this->ui = ui.get();
    fakes::InstallFakeUi(std::move(ui));
    queue::RemoteFilesServiceSlot::Set(std::make_unique<queue::QueueRemoteFiles>());
    RemoteRowsServiceSlot::Set(std::make_unique<BrowserRemoteRows>());
    FavouritesServiceSlot::Set(std::make_unique<BrowserFavourites>());
    FavouriteConnectionsServiceSlot::Set(std::make_unique<BrowserFavouriteConnections>());
    FavouriteUndoServiceSlot::Set(std::make_unique<BrowserFavouriteUndo>());
    ClearHosts();
    ClearFavourites();
  }
  ~BrowserFixture() {
    ClearHosts();
    ClearFavourites();
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    FTPUploadHooksSlot::Get() = {};
    RemoteRowsServiceSlot::Set(nullptr);
    queue::RemoteFilesServiceSlot::Set(nullptr);
    fakes::RemoveFakeUi();
    RemoteListNoticesSlot::Set(nullptr);
    // Retired connections are dropped on a later pass.
    runtime::RunLoop::Current()->RunFor(std::chrono::milliseconds(0));
  }
  // The certificate is accepted for the loopback host as the trust panel would for the
  // session; "" accepts none, so a server's own certificate is a question again.
  void Trust(const std::string& certificatePem) {
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    if (auto certificate = net::Certificate::FromPem(certificatePem))
      engine::SaveAcceptedCertificate(*values::Url::Create("ftp://127.0.0.1/"), *certificate, true);
  }

  fakes::FakeRemoteListNotices* list = nullptr;
  fakes::FakeUiServices* ui = nullptr;
};

class FTPBrowserVsftpdTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    browserFixture.Trust(server.Identity().certificate_pem);
  }
  FTPNodeRef Connect() {
    FTPNodeRef root = ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), server.User(),
                                       server.Password(), std::nullopt, GetParam());
    EXPECT_TRUE(root);
    if (!root) return nullptr;
    // Unlisted, the root has no rows to look up: the callers stop here instead.
    if (!RunUntil([&] { return Listed(root); }, 15s)) {
      ADD_FAILURE() << root->log() << server.ProtocolLog();
      return nullptr;
    }
    return root;
  }
  std::string Home(const std::string& name) const { return server.FilesDir() + "/" + name; }

  testservers::VsftpdServer server{testservers::VsftpdServer::Options{.log_protocol = true}};
  BrowserFixture browserFixture;
};

TEST_P(FTPBrowserVsftpdTest, ListsATreeAndChangesItOnTheServer) {
  server.PutFile("top.txt", "top");
  server.PutFile(".hidden", "h");
  server.MakeFolder("sub");
  server.PutFile("sub/inner.bin", "inner");
  server.MakeFolder("dest");
  server.MakeFolder("doomed");
  server.PutFile("doomed/x", "x");
  server.MakeFolder("doomed/deeper");
  server.PutFile("doomed/deeper/y", "y");

  FTPNodeRef root = Connect();
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->connected());
  EXPECT_EQ(root->path(), server.FilesDir().substr(1)) << "the login folder becomes the root's path";
  EXPECT_EQ(Names(root), (std::set<std::string>{".hidden", "top.txt", "sub", "dest", "doomed"}));
  // The root's rows in the list: its folders and files (its record for a file).
  EXPECT_EQ(browserFixture.list->Rows(nullptr).size(), 0u);
  const queue::MainListItem rootItem = root->Item();
  EXPECT_EQ(browserFixture.list->Rows(&rootItem).size(), 5u);
  ASSERT_EQ(CopyHostRows().size(), 1u);
  EXPECT_EQ(CopyHostRows()[0].lockIcon, GetParam());

  // A file row is the queue's record of it, never in the queue.
  const FTPItem* top = Find(root, "top.txt");
  ASSERT_TRUE(top && top->file && top->file->record);
  auto& record = *static_cast<queue::DownloadQueueWrapper*>(top->file->record.get());
  EXPECT_EQ(record.hostUID(), root->ftpHostID());
  EXPECT_EQ(record.fileSize(), 3);
  EXPECT_EQ(record.status(), queue::kStatusOnHold);
  EXPECT_FALSE(queue::LookUpDownloadWrapper(record.uid()) == top->file->record);

  // Rename in place: the file, its URL and its record follow the server.
  root->renameItem(*top, "renamed.txt");
  ASSERT_TRUE(RunUntil([&] { return Find(root, "renamed.txt") != nullptr; }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::exists(Home("renamed.txt")));
  EXPECT_FALSE(std::filesystem::exists(Home("top.txt")));
  EXPECT_EQ(record.filename(), "renamed.txt");
  EXPECT_TRUE(record.url()->ends_with("/renamed.txt")) << *record.url();

  // Open a folder, move its file into another folder.
  FTPNodeRef sub = Find(root, "sub")->node;
  sub->open();
  ASSERT_TRUE(RunUntil([&] { return Listed(sub); }, 15s));
  EXPECT_EQ(Names(sub), (std::set<std::string>{"inner.bin"}));
  FTPNodeRef dest = Find(root, "dest")->node;
  sub->moveItem(*Find(sub, "inner.bin"), dest);
  ASSERT_TRUE(RunUntil([&] { return Names(sub).empty(); }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::exists(Home("dest/inner.bin")));
  EXPECT_FALSE(std::filesystem::exists(Home("sub/inner.bin")));
  // Moving a folder into itself sends nothing.
  root->moveItem(*Find(root, "sub"), sub);

  // A recursive delete empties the folder on the server, then removes it.
  FTPNodeRef doomed = Find(root, "doomed")->node;
  doomed->deleteFromServer();
  ASSERT_TRUE(RunUntil([&] { return !Find(root, "doomed"); }, 20s)) << root->log();
  EXPECT_FALSE(std::filesystem::exists(Home("doomed")));
  EXPECT_TRUE(std::filesystem::exists(Home("dest")));

  EXPECT_TRUE(browserFixture.ui->alerts.empty()) << browserFixture.ui->alerts[0].message;

  // A name that could walk out of the folder is refused, with the file-name alert, before
  // anything is sent.
  root->renameItem(*Find(root, "renamed.txt"), "..");
  EXPECT_TRUE(RunUntil([&] { return !root->busy(); }, 15s));
  EXPECT_TRUE(std::filesystem::exists(Home("renamed.txt")));
  ASSERT_EQ(browserFixture.ui->alerts.size(), 1u);

  // An upload into a folder goes to the uploads with this connection's login.
  std::vector<std::pair<std::string, FTPUploadTarget>> uploads;
  FTPUploadHooksSlot::Get().uploadAliasToFTPNode = [&](const std::string& path, const FTPUploadTarget& t) {
    uploads.emplace_back(path, t);
    return true;
  };
  EXPECT_TRUE(root->uploadToPath(sub->path(), "/tmp/local.bin"));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].second.path, "%2F" + sub->path()) << "the tree's paths start at the server's root";
  EXPECT_EQ(uploads[0].second.host, "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(uploads[0].second.user, server.User());
  EXPECT_EQ(uploads[0].second.secure, GetParam());

  // Disconnecting takes the host, the root and its rows.
  FTPNodeDisconnect(sub);
  EXPECT_EQ(GetHostCount(), 0u);
  EXPECT_EQ(FTPNodeForHostID(root->ftpHostID()), nullptr);
}

// The main window opens the server's row as soon as the host is added, before the login:
// the folder shown is still the login folder (not "/"), and every row's path, the info
// panel's path, a rename, a delete and a file sent to the server's row act there.
TEST_P(FTPBrowserVsftpdTest, ARootOpenedBeforeTheLoginShowsAndActsInTheLoginFolder) {
  server.MakeFolder("sub");
  server.PutFile("sub/inner.bin", "inner");
  server.PutFile("top.txt", "top");
  server.PutFile("doomed.txt", "d");
  FTPNodeRef root = ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), server.User(),
                                     server.Password(), std::nullopt, GetParam());
  ASSERT_TRUE(root);
  RemoteRowsServiceSlot::Get().OpenFTPNode(root->Row());
  ASSERT_TRUE(RunUntil([&] { return root->connected() && Listed(root); }, 15s)) << root->log();
  const std::string home = server.FilesDir().substr(1);
  EXPECT_EQ(root->path(), home);
  EXPECT_EQ(Names(root), (std::set<std::string>{"sub", "top.txt", "doomed.txt"})) << root->log();

  FTPNodeRef sub = Find(root, "sub") ? Find(root, "sub")->node : nullptr;
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->path(), home + "/sub") << "the info panel's path";
  sub->open();
  ASSERT_TRUE(RunUntil([&] { return Listed(sub); }, 15s)) << root->log();
  EXPECT_EQ(Names(sub), (std::set<std::string>{"inner.bin"}));
  EXPECT_TRUE(browserFixture.ui->alerts.empty()) << browserFixture.ui->alerts[0].message;
  const FTPItem* inner = Find(sub, "inner.bin");
  ASSERT_TRUE(inner && inner->file);
  EXPECT_EQ(inner->file->url, std::string(GetParam() ? "ftps" : "ftp") + "://127.0.0.1:" +
                                  std::to_string(server.Port()) + "/%2F" + home + "/sub/inner.bin");

  root->renameItem(*Find(root, "top.txt"), "renamed.txt");
  ASSERT_TRUE(RunUntil([&] { return Find(root, "renamed.txt") != nullptr; }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::exists(Home("renamed.txt")));
  root->deleteFile(Find(root, "doomed.txt")->file);
  ASSERT_TRUE(RunUntil([&] { return !Find(root, "doomed.txt"); }, 15s)) << root->log();
  EXPECT_FALSE(std::filesystem::exists(Home("doomed.txt")));
  EXPECT_TRUE(browserFixture.ui->alerts.empty()) << browserFixture.ui->alerts[0].message;

  std::vector<FTPUploadTarget> uploads;
  FTPUploadHooksSlot::Get().uploadAliasToFTPNode = [&](const std::string&, const FTPUploadTarget& t) {
    uploads.push_back(t);
    return true;
  };
  EXPECT_TRUE(RemoteRowsServiceSlot::Get().UploadToFTPNode(root->Row(), "/tmp/local.bin"));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].path, "%2F" + home) << "a file sent to the server's row goes to the folder shown";
}

// A root whose login is not known yet has no folder of its own: a file sent to it goes to
// the login folder, wherever that is, rather than to the server's "/".
TEST(FTPBrowserLoginFolder, AFileSentBeforeTheLoginGoesToTheLoginFolder) {
  BrowserFixture fixture;
  FTPNodeRef root = FTPNodeCreateRoot("127.0.0.1:9", "u", "p", std::nullopt, false);
  ASSERT_TRUE(root);
  std::vector<FTPUploadTarget> uploads;
  FTPUploadHooksSlot::Get().uploadAliasToFTPNode = [&](const std::string&, const FTPUploadTarget& t) {
    uploads.push_back(t);
    return true;
  };
  EXPECT_TRUE(root->uploadToPath(root->path(), "/tmp/local.bin"));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].path, "");
  FTPNodeDisconnect(root);
}

// A finished upload lists again the open folder it went to, on its own server and host type
// only; a path past what the tree shows changes nothing.
TEST_P(FTPBrowserVsftpdTest, AFinishedUploadListsItsFolderAgain) {
  server.MakeFolder("incoming");
  server.MakeFolder("closed");
  FTPNodeRef root = Connect();
  ASSERT_TRUE(root);
  FTPNodeRef incoming = Find(root, "incoming")->node;
  incoming->open();
  ASSERT_TRUE(RunUntil([&] { return Listed(incoming); }, 15s));
  EXPECT_TRUE(Names(incoming).empty());
  // As an upload leaves it on the server.
  server.PutFile("incoming/arrived.bin", "arrived");
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const std::int32_t type = GetParam() ? 4 : 1;
  const std::int32_t otherFTPType = GetParam() ? 1 : 4;
  struct Case {
    const char* what;
    std::int32_t type;
    std::string host, path;
    int refreshed;
  };
  const Case cases[] = {
      {"a WebDAV upload", 6, host, "%2F/" + incoming->path(), 0},
      {"the other FTP host type", otherFTPType, host, "%2F/" + incoming->path(), 0},
      {"another server", type, "127.0.0.2:" + std::to_string(server.Port()), "%2F/" + incoming->path(), 0},
      {"a folder shown but never opened", type, host, "%2F/" + root->path() + "/closed", 1},
      {"a folder not on the server", type, host, "%2F/" + root->path() + "/missing/deeper", 0},
      {"a folder named from the login folder", type, host, "closed", 1},
      {"its folder, as the browser writes it", type, (GetParam() ? "ftps://" : "ftp://") + host,
       "%2F" + incoming->path() + "/", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RefreshBrowsersAfterUpload(c.type, c.host, c.path), c.refreshed);
  }
  EXPECT_TRUE(RunUntil([&] { return Names(incoming) == std::set<std::string>{"arrived.bin"}; }, 15s))
      << root->log();
}

TEST(FTPBrowserUploadRefresh, PathsAreComparedByComponents) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"/", {""}},
      {"", {""}},
      {"%2F", {""}},
      {"/a/b/", {"", "a", "b"}},
      {"a/b", {"", "a", "b"}},
      {"%2fsrv/ftp", {"", "srv", "ftp"}},
      {"%2F/srv/ftp", {"", "srv", "ftp"}},
      {"/%2Fsrv", {"", "srv"}},
      {"/a//b", {"", "a", "", "b"}},
  };
  for (const auto& [path, components] : cases) EXPECT_EQ(UploadPathComponents(path), components) << path;
}

TEST_P(FTPBrowserVsftpdTest, ARefusedRenameChangesNothingAndSaysWhy) {
  server.PutFile("stays.txt", "s");
  FTPNodeRef root = Connect();
  ASSERT_TRUE(root);
  // The server refuses: no such file any more.
  std::filesystem::remove(Home("stays.txt"));
  root->renameItem(*Find(root, "stays.txt"), "moved.txt");
  ASSERT_TRUE(RunUntil([&] { return !browserFixture.ui->alerts.empty(); }, 15s)) << root->log();
  // The paths as the server was asked: from its root.
  const std::string folder = "/" + root->path();
  EXPECT_EQ(browserFixture.ui->alerts[0].message,
            "The item " + folder + "/stays.txt could not be renamed to " + folder + "/moved.txt.");
  EXPECT_TRUE(Find(root, "stays.txt"));
}

// New Folder: the server makes it (MKD) and the tree shows it under its parent; a folder
// never opened is listed and opened with it; a name that cannot be one entry is refused
// before anything is sent; the server's refusal is said in an alert.
TEST_P(FTPBrowserVsftpdTest, ANewFolderIsMadeOnTheServerAndShownInTheTree) {
  server.MakeFolder("sub");
  server.MakeFolder("taken");
  FTPNodeRef root = Connect();
  ASSERT_TRUE(root);
  auto& alerts = browserFixture.ui->alerts;

  root->createFolder("fresh");
  ASSERT_TRUE(RunUntil([&] { return Find(root, "fresh") != nullptr; }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::is_directory(Home("fresh")));
  EXPECT_NE(root->log().find("MKD fresh"), std::string::npos) << root->log();
  FTPNodeRef fresh = Find(root, "fresh")->node;
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->path(), root->path() + "/fresh");
  const queue::MainListItem rootItem = root->Item();
  EXPECT_EQ(browserFixture.list->Rows(&rootItem).size(), 3u) << "the new folder's row joins the shown ones";

  FTPNodeRef sub = Find(root, "sub")->node;
  ASSERT_FALSE(sub->items().has_value());
  sub->createFolder("inner");
  ASSERT_TRUE(RunUntil([&] { return Find(sub, "inner") != nullptr && !sub->listing(); }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::is_directory(Home("sub/inner")));
  EXPECT_TRUE(sub->wasOpen());
  EXPECT_EQ(Names(sub), (std::set<std::string>{"inner"}));

  ASSERT_TRUE(alerts.empty()) << alerts[0].message;
  for (const char* refused : {"..", ".", "a/b"}) {
    SCOPED_TRACE(refused);
    const std::size_t before = alerts.size();
    root->createFolder(refused);
    EXPECT_EQ(alerts.size(), before + 1) << "no file-name alert";
  }
  EXPECT_EQ(root->log().find("MKD a/b"), std::string::npos);
  EXPECT_EQ(root->log().find("MKD .."), std::string::npos);

  const std::size_t before = alerts.size();
  root->createFolder("taken");
  ASSERT_TRUE(RunUntil([&] { return alerts.size() > before; }, 15s)) << root->log();
  EXPECT_EQ(alerts.back().message,
            "The folder taken could not be created on 127.0.0.1:" + std::to_string(server.Port()) + ".");
  int takenRows = 0;
  for (const FTPItem& item : *root->items()) takenRows += item.name() == "taken" ? 1 : 0;
  EXPECT_EQ(takenRows, 1) << "a refused folder was added to the tree";
}

std::uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777u) : 0xFFFFFFFFu;
}

// Every folder of the tree, its files and the folders below get the mode; a folder only
// after everything inside it, so a mode without search rights (0644) on the folders still
// reaches the bottom. A link is neither changed nor followed: "up" points at the home,
// which keeps its mode. The last answer is the top folder's.
TEST_P(FTPBrowserVsftpdTest, PermissionsChangeForAFolderAndEverythingBelowIt) {
  server.MakeFolder("tree");
  server.MakeFolder("tree/sub");
  server.MakeFolder("tree/sub/deep");
  server.MakeFolder("tree/empty");
  server.PutFile("tree/a.txt", "a");
  server.PutFile("tree/sub/b.txt", "b");
  server.PutFile("tree/sub/deep/c.txt", "c");
  server.PutFile("beside.txt", "x");
  ASSERT_EQ(::symlink("..", Home("tree/up").c_str()), 0);
  struct stat home {};
  ASSERT_EQ(::stat(server.FilesDir().c_str(), &home), 0);
  ASSERT_EQ(::lchown(Home("tree/up").c_str(), home.st_uid, home.st_gid), 0);
  const std::uint32_t homeMode = ModeOf(server.FilesDir());
  const std::uint32_t besideMode = ModeOf(Home("beside.txt"));

  FTPNodeRef root = Connect();
  ASSERT_TRUE(root);
  FTPNodeRef tree = Find(root, "tree")->node;
  ASSERT_TRUE(tree);
  std::vector<runtime::ObjectHandle> answers;
  runtime::Subscription watch = util::GetLocalNotificationCenter().AddObserver(
      kPermissionsChangeNotification, {},
      [&](const runtime::Notification& n) { answers.push_back(n.object); });

  ASSERT_TRUE(tree->changePermissionsOfContents(0644));
  EXPECT_TRUE(tree->changingPermissions());
  EXPECT_FALSE(tree->changePermissionsOfContents(0700)) << "a second walk of a folder under way";
  ASSERT_TRUE(RunUntil([&] { return !tree->changingPermissions(); }, 60s)) << root->log();
  for (const char* path : {"tree", "tree/sub", "tree/sub/deep", "tree/empty", "tree/a.txt", "tree/sub/b.txt",
                           "tree/sub/deep/c.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ModeOf(Home(path)), 0644u);
  }
  EXPECT_EQ(ModeOf(server.FilesDir()), homeMode) << "the link was followed";
  EXPECT_EQ(ModeOf(Home("beside.txt")), besideMode);
  EXPECT_TRUE(browserFixture.ui->alerts.empty()) << browserFixture.ui->alerts[0].message;
  EXPECT_EQ(tree->mode(), 0644u);
  ASSERT_FALSE(answers.empty());
  EXPECT_TRUE(answers.back() == runtime::ObjectHandle::Of(tree)) << "the top folder was not changed last";
  EXPECT_EQ(answers.size(), 7u) << "one answer per item changed";

  // One file, then a refusal: the file is gone from the server, its mode stays and the
  // answer still comes (before the alert).
  ::chmod(Home("tree").c_str(), 0755);
  ::chmod(Home("tree/sub").c_str(), 0755);
  ::chmod(Home("tree/sub/deep").c_str(), 0755);
  ASSERT_TRUE(RunUntil([&] { return Listed(root); }, 15s));
  RemoteFileRef beside = Find(root, "beside.txt")->file;
  ASSERT_TRUE(beside);
  answers.clear();
  root->changeFilePermissions(beside, 0604);
  ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }, 15s)) << root->log();
  EXPECT_TRUE(answers.back() == runtime::ObjectHandle::Of(beside));
  EXPECT_EQ(ModeOf(Home("beside.txt")), 0604u);
  EXPECT_EQ(beside->mode, 0604u);
  std::filesystem::remove(Home("beside.txt"));
  answers.clear();
  root->changeFilePermissions(beside, 0600);
  ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }, 15s)) << root->log();
  EXPECT_EQ(beside->mode, 0604u) << "a refused change was taken";
  ASSERT_FALSE(browserFixture.ui->alerts.empty());
  EXPECT_EQ(browserFixture.ui->alerts.back().message, "The permissions for beside.txt could not be set.");
}

TEST_P(FTPBrowserVsftpdTest, ALargeListingFillsWhileTheLoopKeepsRunning) {
  server.MakeFolder("many");
  constexpr int kEntries = 10000;
  for (int i = 0; i < kEntries; ++i) std::ofstream(Home("many/file" + std::to_string(i) + ".dat")) << i;
  FTPNodeRef root = Connect();
  ASSERT_TRUE(root);
  FTPNodeRef many = Find(root, "many")->node;
  // A timer on the same loop: it fires between the pieces of the listing, so the loop was
  // never held for the whole of it.
  int ticks = 0;
  bool listingStarted = false;
  auto timer = runtime::Timer::Create(runtime::Nanoseconds(0), std::chrono::milliseconds(1),
                                      [&](runtime::Timer&) { ticks += listingStarted ? 1 : 0; });
  runtime::RunLoop::Current()->AddTimer(timer);
  many->open();
  listingStarted = true;
  ASSERT_TRUE(RunUntil([&] { return Listed(many); }, 60s)) << many->log() << server.ProtocolLog();
  timer->Invalidate();
  EXPECT_EQ(many->items()->size(), static_cast<std::size_t>(kEntries));
  const queue::MainListItem item = many->Item();
  EXPECT_EQ(browserFixture.list->Rows(&item).size(), static_cast<std::size_t>(kEntries));
  EXPECT_GT(ticks, 1);
}

// What the main window and the queue's commands do to the rows, through the services.
TEST_P(FTPBrowserVsftpdTest, TheWindowsCallsAndTheQueuesCommandsActOnTheServer) {
  server.MakeFolder("inbox");
  server.MakeFolder("moving");
  server.PutFile("drop.txt", "d");
  server.PutFile("gone.txt", "g");
  FTPNodeRef root = Connect();
  ASSERT_TRUE(root);
  auto& remote = RemoteRowsServiceSlot::Get();
  FTPNodeRef inbox = Find(root, "inbox")->node;

  remote.OpenFTPNode(inbox->Row());
  ASSERT_TRUE(RunUntil([&] { return Listed(inbox); }, 15s));
  EXPECT_TRUE(inbox->wasOpen());
  // A file's row dropped onto a folder.
  ASSERT_TRUE(remote.MoveFTPItem(queue::MakeListItem(Find(root, "drop.txt")->file->record), inbox->Row()));
  ASSERT_TRUE(RunUntil([&] { return Find(inbox, "drop.txt") != nullptr; }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::exists(Home("inbox/drop.txt")));
  const queue::MainListItem inboxItem = inbox->Item();
  EXPECT_EQ(browserFixture.list->Rows(&inboxItem).size(), 1u);
  EXPECT_NE(remote.FTPNodeLog(inbox->Row()).find("RNTO"), std::string::npos);
  // A folder's row dropped onto a folder: the row's kind, not the caller, says it is a node.
  ASSERT_TRUE(remote.MoveFTPItem(Find(root, "moving")->node->Item(), inbox->Row()));
  ASSERT_TRUE(RunUntil([&] { return Find(inbox, "moving") != nullptr; }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::is_directory(Home("inbox/moving")));
  // A folder's row is no listed file: the file commands leave it alone.
  EXPECT_FALSE(remote.DeleteRemoteFileOfItem(inbox->Item()));
  EXPECT_TRUE(std::filesystem::is_directory(Home("inbox")));

  // The queue's Remove in the host's view, confirmed: the file goes from the server.
  queue::AddDisplayedView(kFirstHostViewID);
  ASSERT_TRUE(queue::IsDisplayingRemoteHost());
  fakes::ScopedConfirmations confirm;
  confirm->answers = {3};
  queue::RemoveSelectedItems(true, {queue::MainListItem(Find(root, "gone.txt")->file->record)});
  ASSERT_EQ(confirm->asked.size(), 1u);
  EXPECT_EQ(confirm->asked[0].first, 4);
  ASSERT_TRUE(RunUntil([&] { return !Find(root, "gone.txt"); }, 15s)) << root->log();
  EXPECT_FALSE(std::filesystem::exists(Home("gone.txt")));
  // Unconfirmed, nothing goes.
  queue::RemoveSelectedItems(true, {inboxItem});
  EXPECT_TRUE(RunUntil([&] { return !root->busy(); }, 15s));
  EXPECT_TRUE(std::filesystem::exists(Home("inbox")));
  queue::ClearDisplayedViewSet();
}

INSTANTIATE_TEST_SUITE_P(PlainAndExplicitTls, FTPBrowserVsftpdTest, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? std::string("FTPS") : std::string("FTP");
                         });

class AcceptingTrustPanel : public engine::TrustPanel {
 public:
  Answer RunModal(const net::CertificateChain& certificates, const std::string& message) override {
    asked.push_back(message);
    chainLength = certificates.size();
    return {accept, false};
  }
  bool accept = true;
  std::vector<std::string> asked;
  std::size_t chainLength = 0;
};

// An FTPS server whose certificate nobody trusts: the question is asked once with its
// chain; accepted, the tree connects again and lists; refused, the host goes.
TEST(FTPBrowserCertificateTest, AnUntrustedServerIsAskedAbout) {
  for (bool accept : {true, false}) {
    testservers::VsftpdServer server;
    ASSERT_TRUE(server.ok());
    server.PutFile("secret.txt", "s");
    BrowserFixture fixture;
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    auto panel = std::make_unique<AcceptingTrustPanel>();
    AcceptingTrustPanel* trust = panel.get();
    trust->accept = accept;
    engine::TrustPanelSlot::Set(std::move(panel));
    FTPNodeRef root = ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), server.User(),
                                       server.Password(), std::nullopt, true);
    ASSERT_TRUE(root);
    if (accept) {
      ASSERT_TRUE(RunUntil([&] { return Listed(root) && Find(root, "secret.txt"); }, 15s)) << root->log();
      EXPECT_EQ(GetHostCount(), 1u);
    } else {
      ASSERT_TRUE(RunUntil([&] { return GetHostCount() == 0; }, 15s));
      EXPECT_EQ(FTPNodeForHostID(root->ftpHostID()), nullptr);
    }
    EXPECT_EQ(trust->asked.size(), 1u);
    EXPECT_GE(trust->chainLength, 1u);
    engine::TrustPanelSlot::Set(nullptr);
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
  }
}

TEST(FTPBrowserScriptedTest, AConnectionLostInTheMiddleOfAListingIsRepaired) {
  testservers::ScriptedFtpServer server("list-drop");
  ASSERT_TRUE(server.ok());
  BrowserFixture fixture;
  fixture.Trust("");
  FTPNodeRef root =
      ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()) + "/pub", "u", "p", std::nullopt, false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(RunUntil([&] { return Listed(root); }, 15s)) << root->log();
  // The whole listing of the second connection, not the two lines of the first.
  EXPECT_EQ(Names(root), (std::set<std::string>{"folder one", "alpha.bin", "beta.txt", "up", "gamma.txt"}));
  EXPECT_TRUE(Find(root, "up")->node->isLink());
  EXPECT_TRUE(fixture.ui->alerts.empty()) << fixture.ui->alerts[0].message;
  EXPECT_FALSE(CopyHostRows()[0].disabled);
  int logins = 0;
  for (const auto& c : server.Commands()) logins += c.starts_with("USER") ? 1 : 0;
  EXPECT_EQ(logins, 2);
}

// busybox's ftpd lists without owner and group columns: the folder still shows every
// file with its size, the folder and the link, names with spaces whole.
TEST(FTPBrowserScriptedTest, AListingWithoutOwnerAndGroupColumnsShowsEveryEntry) {
  testservers::ScriptedFtpServer server("list-busybox");
  ASSERT_TRUE(server.ok());
  BrowserFixture fixture;
  fixture.Trust("");
  FTPNodeRef root =
      ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()) + "/pub", "u", "p", std::nullopt, false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(RunUntil([&] { return Listed(root); }, 15s)) << root->log();
  EXPECT_EQ(Names(root), (std::set<std::string>{"sub dir", "big file.bin", "notes.txt", "latest"}));
  const FTPItem* big = Find(root, "big file.bin");
  ASSERT_TRUE(big && big->file);
  EXPECT_EQ(big->file->size, 20000000);
  EXPECT_EQ(big->file->owner, "");
  const FTPItem* notes = Find(root, "notes.txt");
  ASSERT_TRUE(notes && notes->file);
  EXPECT_EQ(notes->file->size, 5120);
  const FTPItem* sub = Find(root, "sub dir");
  ASSERT_TRUE(sub && sub->node);
  EXPECT_FALSE(sub->node->isLink());
  const FTPItem* latest = Find(root, "latest");
  ASSERT_TRUE(latest && latest->node);
  EXPECT_TRUE(latest->node->isLink());
}

TEST(FTPBrowserScriptedTest, AServerThatAlwaysDropsIsNotReconnectedToForever) {
  testservers::ScriptedFtpServer server("list-drop-always");
  ASSERT_TRUE(server.ok());
  BrowserFixture fixture;
  fixture.Trust("");
  FTPNodeRef root =
      ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()) + "/pub", "u", "p", std::nullopt, false);
  ASSERT_TRUE(root);
  // Given up after the last repair: the listing delivers what it had.
  ASSERT_TRUE(RunUntil([&] { return Listed(root); }, 15s)) << root->log();
  int logins = 0;
  for (const auto& c : server.Commands()) logins += c.starts_with("USER") ? 1 : 0;
  EXPECT_EQ(logins, 1 + kMaxFTPRepairs);
  EXPECT_EQ(Names(root), (std::set<std::string>{"folder one", "alpha.bin"}));
  EXPECT_TRUE(CopyHostRows()[0].disabled);
}

// A listing the server refuses names the folder it was for: the server's top folder is
// "/", any other its last name, whatever slashes end its path.
TEST(FTPBrowserScriptedTest, ARefusedListingNamesItsFolder) {
  struct Case {
    const char* path;
    const char* shown;
  };
  for (const Case& c : {Case{"", "/"}, Case{"/", "/"}, Case{"/pub", "pub"}, Case{"/pub/inner/", "inner"}}) {
    SCOPED_TRACE(c.path);
    testservers::ScriptedFtpServer server("list-550");
    ASSERT_TRUE(server.ok());
    BrowserFixture fixture;
    fixture.Trust("");
    FTPNodeRef root = ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()) + c.path, "u", "p",
                                       std::nullopt, false);
    ASSERT_TRUE(root);
    ASSERT_TRUE(RunUntil([&] { return !fixture.ui->alerts.empty(); }, 15s)) << root->log();
    EXPECT_EQ(fixture.ui->alerts[0].message,
              std::string("The contents of ") + c.shown + " could not be listed.");
    EXPECT_EQ(fixture.ui->alerts[0].explanation,
              std::optional<std::string>("The message from the server was: 550 permission denied"));
  }
}

TEST(FTPBrowserScriptedTest, ARefusedLoginDisconnectsWithTheServersText) {
  testservers::ScriptedFtpServer server("login-530");
  ASSERT_TRUE(server.ok());
  BrowserFixture fixture;
  fixture.Trust("");
  FTPNodeRef root =
      ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), "u", "wrong", std::nullopt, false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(RunUntil([&] { return !fixture.ui->alerts.empty(); }, 15s));
  EXPECT_EQ(fixture.ui->alerts[0].message, "The connection to the FTP server ftp://127.0.0.1:" +
                                               std::to_string(server.Port()) + "/ has failed.");
  EXPECT_EQ(
      fixture.ui->alerts[0].explanation,
      std::optional<std::string>("The server did not accept the supplied login information. The message "
                                 "from the server was: 530 login incorrect"));
  EXPECT_EQ(GetHostCount(), 0u);
}

// A remote file downloaded through the real queue and engine.
class FTPBrowserDownloadTest : public queue::testing_support::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(server.ok());
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    engine::DownloadRunOptions o;
    o.post = [this](runtime::EventRef e, runtime::EventPriority) {
      std::lock_guard lock(mutex);
      events.push_back(e);
      cv.notify_all();
    };
    engine::DownloadEngineServicesSlot::Set(engine::MakeDownloadEngine(std::move(o)));
  }
  void TearDown() override {
    for (int i = 0; i < 10000 && engine::RunningDownloadTaskCount() != 0; ++i)
      std::this_thread::sleep_for(1ms);
    DownloadTest::TearDown();
  }

  testservers::VsftpdServer server;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<runtime::EventRef> events;
};

TEST_F(FTPBrowserDownloadTest, ARemoteFileDownloadsByteExact) {
  const std::string content = testsupport::RandomBytes(300 * 1024 + 13, 7);
  server.PutFile("payload.bin", content);
  BrowserFixture fixture;
  fixture.Trust(server.Identity().certificate_pem);
  FTPNodeRef root = ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), server.User(),
                                     server.Password(), std::nullopt, false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(RunUntil([&] { return Listed(root); }, 15s)) << root->log();
  const FTPItem* file = Find(root, "payload.bin");
  ASSERT_TRUE(file && file->file);

  const std::string destination = testsupport::MakeTempDir("remote-download");
  auto& remote = RemoteRowsServiceSlot::Get();
  ASSERT_TRUE(remote.DownloadRemoteFileTo(queue::MakeListItem(file->file->record), destination));
  ASSERT_EQ(queue::gQueueItems.size(), 1u);
  queue::WrapperRef w = queue::gQueueItems.begin()->second;
  EXPECT_TRUE(w->element().useAuth);
  EXPECT_EQ(w->element().authUser, server.User());
  ASSERT_EQ(queue::StartDownload(w), 0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] {
      return !events.empty() && events.back()->kind() == engine::kDownloadEventFinished;
    }));
  }
  std::vector<runtime::EventRef> got;
  {
    std::lock_guard lock(mutex);
    got = events;
  }
  for (const auto& e : got) queue::HandleDownloadThreadEvent(*e);
  EXPECT_EQ(w->status(), queue::kStatusCompleted);
  EXPECT_TRUE(testsupport::ReadFile(destination + "/payload.bin") == content);
}

TEST_F(FTPBrowserDownloadTest, AFolderTreeIsQueuedIntoOneLocalFolderWithItsSubFolders) {
  server.MakeFolder("tree");
  server.PutFile("tree/a.txt", "a");
  server.PutFile("tree/.hidden", "h");
  server.MakeFolder("tree/sub");
  server.PutFile("tree/sub/b.txt", "b");
  util::SettingsPreferences().Set("hideHiddenFiles", values::Value(true));
  BrowserFixture fixture;
  fixture.Trust(server.Identity().certificate_pem);
  FTPNodeRef root = ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), server.User(),
                                     server.Password(), std::nullopt, false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(RunUntil([&] { return Listed(root); }, 15s)) << root->log();
  const std::string destination = testsupport::MakeTempDir("tree-download");
  ASSERT_TRUE(RemoteRowsServiceSlot::Get().DownloadFTPNodeTo(Find(root, "tree")->node->Row(), destination));
  ASSERT_TRUE(RunUntil([&] { return queue::gQueueItems.size() == 2; }, 15s)) << root->log();
  EXPECT_TRUE(std::filesystem::is_directory(destination + "/tree"));
  std::map<std::string, std::optional<std::string>> placed;
  for (const auto& [uid, w] : queue::gQueueItems) placed[*w->url()] = w->relativeLocation();
  const std::string base =
      "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/%2F" + root->path() + "/tree/";
  EXPECT_EQ(placed, (std::map<std::string, std::optional<std::string>>{{base + "a.txt", std::nullopt},
                                                                       {base + "sub/b.txt", "sub"}}));
  util::SettingsPreferences().Set("hideHiddenFiles", values::Value(false));
}

// File rows of the tree downloaded as the browser's download command does, through the
// real queue and engine, to their end.
class BrowserDownloadTest : public queue::testing_support::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    engine::DownloadRunOptions o;
    o.post = [this](runtime::EventRef e, runtime::EventPriority) {
      std::lock_guard lock(mutex);
      events.push_back(e);
      cv.notify_all();
    };
    engine::DownloadEngineServicesSlot::Set(engine::MakeDownloadEngine(std::move(o)));
  }
  void TearDown() override {
    for (int i = 0; i < 10000 && engine::RunningDownloadTaskCount() != 0; ++i)
      std::this_thread::sleep_for(1ms);
    DownloadTest::TearDown();
  }

  // The file's bytes as downloaded, or what went wrong.
  std::string Download(const FTPItem* file) {
    if (!file || !file->file) return "no such file";
    const std::string destination = testsupport::MakeTempDir("browser-download");
    const std::size_t before = EventCount();
    if (!RemoteRowsServiceSlot::Get().DownloadRemoteFileTo(queue::MakeListItem(file->file->record),
                                                           destination))
      return "not queued";
    queue::WrapperRef w;
    for (const auto& [uid, wrapper] : queue::gQueueItems)
      if (wrapper->url() == file->file->url) w = wrapper;
    if (!w || queue::StartDownload(w) != 0) return "not started";
    std::vector<runtime::EventRef> got;
    {
      std::unique_lock lock(mutex);
      if (!cv.wait_for(lock, 30s, [&] {
            for (std::size_t i = before; i < events.size(); ++i)
              if (events[i]->kind() == engine::kDownloadEventFinished) return true;
            return false;
          }))
        return "no end in time";
      got.assign(events.begin() + static_cast<std::ptrdiff_t>(before), events.end());
    }
    for (const auto& e : got) queue::HandleDownloadThreadEvent(*e);
    for (int i = 0; i < 10000 && engine::RunningDownloadTaskCount() != 0; ++i)
      std::this_thread::sleep_for(1ms);
    const std::string path = destination + "/" + file->file->name;
    return std::filesystem::exists(path) ? testsupport::ReadFile(path)
                                         : "missing, status " + std::to_string(static_cast<int>(w->status()));
  }
  std::size_t EventCount() {
    std::lock_guard lock(mutex);
    return events.size();
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<runtime::EventRef> events;
};

// A server whose login folder is not its top folder: every way the browser names a place
// (the connect dialog's folder, a file of the top folder, a file of a sub-folder, a file
// sent to the top folder) means the same place the server has.
class FTPBrowserLoginFolderTest : public BrowserDownloadTest {
 protected:
  void SetUp() override {
    BrowserDownloadTest::SetUp();
    ASSERT_TRUE(server.ok());
    server.PutFile("top.bin", "top file");
    server.PutFile("login/in-login.bin", "login file");
    std::filesystem::create_directories(server.FilesDir() + "/login/sub");
    server.PutFile("login/sub/in-sub.bin", "sub file");
  }

  FTPNodeRef Connect(const std::string& folder) {
    FTPNodeRef root = ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()) + folder, server.User(),
                                       server.Password(), std::nullopt, false);
    EXPECT_TRUE(root);
    if (!root) return nullptr;
    RemoteRowsServiceSlot::Get().OpenFTPNode(root->Row());
    EXPECT_TRUE(RunUntil([&] { return root->connected() && Listed(root); }, 15s)) << root->log();
    return root;
  }

  testservers::PyftpdlibServer server{{.login_folder = "login"}};
};

TEST_F(FTPBrowserLoginFolderTest, EveryWayInNamesThePlaceTheServerHas) {
  BrowserFixture fixture;
  std::vector<FTPUploadTarget> uploads;
  FTPUploadHooksSlot::Get().uploadAliasToFTPNode = [&](const std::string&, const FTPUploadTarget& t) {
    uploads.push_back(t);
    return true;
  };

  // The top folder, asked for with the mark: a file there and one a folder below.
  FTPNodeRef top = Connect("/%2F");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->path(), "");
  EXPECT_EQ(Names(top), (std::set<std::string>{"top.bin", "login"})) << top->log();
  EXPECT_EQ(Download(Find(top, "top.bin")), "top file") << top->log();
  FTPNodeRef login = Find(top, "login") ? Find(top, "login")->node : nullptr;
  ASSERT_TRUE(login);
  login->open();
  ASSERT_TRUE(RunUntil([&] { return Listed(login); }, 15s)) << top->log();
  EXPECT_EQ(Download(Find(login, "in-login.bin")), "login file");
  // A file sent to the top folder's row goes to the top folder, not the login folder.
  EXPECT_TRUE(RemoteRowsServiceSlot::Get().UploadToFTPNode(top->Row(), "/tmp/local.bin"));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].path, "%2F");
  FTPNodeDisconnect(top);

  // A folder given without the mark starts at the login folder.
  FTPNodeRef sub = Connect("/sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->path(), "login/sub");
  EXPECT_EQ(Names(sub), (std::set<std::string>{"in-sub.bin"})) << sub->log();
  EXPECT_EQ(Download(Find(sub, "in-sub.bin")), "sub file") << sub->log();
  EXPECT_TRUE(RemoteRowsServiceSlot::Get().UploadToFTPNode(sub->Row(), "/tmp/local.bin"));
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].path, "%2Flogin/sub");
  FTPNodeDisconnect(sub);
}

// A server that names its files in ISO Latin 1 (no UTF8): the tree reads the names as they
// are meant, and a file, of the top folder or of a folder named so, downloads by the bytes
// the server listed, not their UTF-8 form.
TEST_F(BrowserDownloadTest, AServersLatin1NamesAreSentBackAsItListedThem) {
  testservers::ScriptedFtpServer server("latin1-names");
  ASSERT_TRUE(server.ok());
  BrowserFixture fixture;
  fixture.Trust("");
  FTPNodeRef root =
      ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), "u", "p", std::nullopt, false);
  ASSERT_TRUE(root);
  RemoteRowsServiceSlot::Get().OpenFTPNode(root->Row());
  ASSERT_TRUE(RunUntil([&] { return root->connected() && Listed(root); }, 15s)) << root->log();
  EXPECT_EQ(Names(root), (std::set<std::string>{"caf\u00e9.bin", "r\u00e9sum\u00e9s"}));
  const FTPItem* file = Find(root, "caf\u00e9.bin");
  ASSERT_TRUE(file && file->file);
  EXPECT_TRUE(file->file->url.ends_with("/%2Fcaf%E9.bin")) << file->file->url;
  EXPECT_EQ(Download(file), testservers::ScriptedFtpServer::File()) << root->log();

  FTPNodeRef folder = Find(root, "r\u00e9sum\u00e9s") ? Find(root, "r\u00e9sum\u00e9s")->node : nullptr;
  ASSERT_TRUE(folder);
  folder->open();
  ASSERT_TRUE(RunUntil([&] { return Listed(folder); }, 15s)) << root->log();
  const FTPItem* inner = Find(folder, "caf\u00e9.bin");
  ASSERT_TRUE(inner && inner->file) << root->log();
  EXPECT_TRUE(inner->file->url.ends_with("/%2Fr%E9sum%E9s/caf%E9.bin")) << inner->file->url;
  EXPECT_EQ(Download(inner), testservers::ScriptedFtpServer::File()) << root->log();

  // The server read every name as the bytes it listed (its log holds them as Latin 1).
  std::vector<std::string> named;
  for (const std::string& c : server.Commands())
    if (c.starts_with("CWD") || c.starts_with("RETR")) named.push_back(c);
  for (const std::string& c : named) EXPECT_EQ(c.find("\u00c3"), std::string::npos) << c;
  EXPECT_TRUE(std::any_of(named.begin(), named.end(), [](const std::string& c) {
    return c.starts_with("CWD") && c.find("r\u00e9sum\u00e9s") != std::string::npos;
  }));
}

}  // namespace
}  // namespace browser
