// FTP and FTPS uploads through the real upload queue, engine and event handler, against
// vsftpd (a local user; plain and explicit TLS with session reuse required) and the
// scripted FTP server for the replies real servers seldom give.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/network/exchange_bound.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/desktop/standard_alert_service.h"
#include "platform/net/tls/certificate.h"
#include "platform/values/digest.h"
#include "tests/app/upload/upload_test_support.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::RunUntil;
using uploadtest::UploadsFixture;

std::string Digest(const std::string& path) {
  return fs::exists(path) ? values::Sha1Hex(testsupport::ReadFile(path)) : std::string("missing");
}

std::string Log(const upload::UploadItem& item) {
  return upload::LogPlainText(item.log);
}

// Trusts the server's certificate for its host and port, as a user who accepted it.
void AcceptCertificate(const testservers::VsftpdServer& server) {
  auto certificate = net::Certificate::FromPem(server.Identity().certificate_pem);
  ASSERT_TRUE(certificate);
  engine::SaveAcceptedCertificate(*values::Url::Create("ftps://127.0.0.1:" + std::to_string(server.Port())),
                                  *certificate, true);
}

std::string Host(const testservers::VsftpdServer& server, bool tls) {
  return std::string(tls ? "ftps://" : "ftp://") + "127.0.0.1:" + std::to_string(server.Port());
}

class FtpUploadTest : public UploadsFixture {
 protected:
  void SetUp() override {
    UploadsFixture::SetUp();
    local = testsupport::MakeTempDir("uploads");
  }
  upload::UploadItemRef Queue(const testservers::VsftpdServer& server, bool tls, const std::string& path,
                              const std::string& remoteFolder) {
    return upload::UploadItemCreateAndEnqueue(path, Host(server, tls), std::nullopt, server.User(),
                                              server.Password(), remoteFolder,
                                              tls ? upload::kHostTypeFTPS : upload::kHostTypeFTP);
  }
  std::string local;
};

// A file and a folder tree, over plain FTP and over FTPS against a server that insists
// on the data channel resuming the control connection's TLS session.
TEST_F(FtpUploadTest, FileAndFolderTreeArriveByteExact) {
  testservers::VsftpdServer server({.require_ssl_reuse = true});
  ASSERT_TRUE(server.ok());
  AcceptCertificate(server);

  const std::string tree = local + "/Tree";
  testsupport::WriteFile(tree + "/top.bin", testsupport::RandomBytes(150000, 1));
  testsupport::WriteFile(tree + "/empty.txt", "");
  testsupport::WriteFile(tree + "/sub/inner.bin", testsupport::RandomBytes(70001, 2));
  testsupport::WriteFile(tree + "/sub/deeper/leaf name.txt", "leaf");
  // A link is never followed: what it points at stays home.
  testsupport::WriteFile(local + "/outside/secret.txt", "secret");
  fs::create_directory_symlink(local + "/outside", tree + "/sub/link");
  testsupport::WriteFile(local + "/single.bin", testsupport::RandomBytes(400000, 3));

  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "FTPS" : "FTP");
    const std::string remote = server.FilesDir() + (tls ? "/tls" : "/plain");
    fs::create_directories(remote);
    // Made by the test (root): open to the server's user.
    fs::permissions(remote, fs::perms::all);

    auto file = Queue(server, tls, local + "/single.bin", "%2F" + remote);
    auto folder = Queue(server, tls, tree, "%2F" + remote);
    ASSERT_TRUE(file && folder);
    ASSERT_TRUE(upload::StartUpload(file));
    ASSERT_TRUE(upload::StartUpload(folder));
    ASSERT_TRUE(RunUntilFinal(file)) << Log(*file);
    ASSERT_TRUE(RunUntilFinal(folder)) << Log(*folder);
    EXPECT_EQ(file->stateValue, upload::kUploadFinished) << Log(*file);
    EXPECT_EQ(folder->stateValue, upload::kUploadFinished) << Log(*folder);
    EXPECT_EQ(file->count, 1);

    EXPECT_EQ(Digest(remote + "/single.bin"), Digest(local + "/single.bin"));
    for (const char* rel : {"top.bin", "empty.txt", "sub/inner.bin", "sub/deeper/leaf name.txt"}) {
      EXPECT_EQ(Digest(remote + "/Tree/" + rel), Digest(tree + "/" + rel)) << rel;
    }
    EXPECT_FALSE(fs::exists(remote + "/Tree/sub/link")) << "a symbolic link was followed";
    if (tls) {
      EXPECT_NE(Log(*file).find("PROT P"), std::string::npos) << Log(*file);
    }
  }
}

// The folder of an upload is read as every FTP path is: from the login folder, from the
// server's top folder after "%2F". Both servers here log in elsewhere than at their top.
TEST_F(FtpUploadTest, EveryFolderFormLandsWhereTheServerHasIt) {
  struct Case {
    std::string folder;   // as the send window or the browser gives it
    std::string landing;  // the local folder the file must arrive in
    bool tree = false;    // a folder upload rather than a single file
  };
  auto run = [&](const std::string& host, const std::string& user, const std::string& password,
                 const std::vector<Case>& cases) {
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE("folder \"" + c.folder + "\"" + (c.tree ? ", a tree" : ""));
      const std::string name = "case-" + std::to_string(++n);
      const std::string source = c.tree ? local + "/" + name : local + "/" + name + ".bin";
      if (c.tree) {
        testsupport::WriteFile(source + "/inner.bin", name);
      } else {
        testsupport::WriteFile(source, name);
      }
      auto item = upload::UploadItemCreateAndEnqueue(source, host, std::nullopt, user, password, c.folder,
                                                     upload::kHostTypeFTP);
      ASSERT_TRUE(item);
      ASSERT_TRUE(upload::StartUpload(item));
      ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
      EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
      const std::string arrived = c.landing + "/" + (c.tree ? name + "/inner.bin" : name + ".bin");
      EXPECT_TRUE(fs::exists(arrived)) << arrived << "\n" << Log(*item);
    }
  };

  testservers::VsftpdServer vsftpd;
  ASSERT_TRUE(vsftpd.ok());
  const std::string home = vsftpd.FilesDir();
  for (const char* folder : {"in", "abs"}) {
    vsftpd.MakeFolder(folder);
    fs::permissions(home + "/" + folder, fs::perms::all);
  }
  run(Host(vsftpd, false), vsftpd.User(), vsftpd.Password(),
      {{"", home},
       {"/", home},
       {"in", home + "/in"},
       {"/in", home + "/in"},
       {"/in/", home + "/in"},
       {"%2F" + home + "/abs", home + "/abs"},
       {"/%2F" + home.substr(1) + "/abs", home + "/abs"},
       {"", home, true},
       {"/", home, true},
       {"in", home + "/in", true},
       {"%2F" + home + "/abs", home + "/abs", true}});

  testservers::PyftpdlibServer pyftpdlib({.login_folder = "login"});
  ASSERT_TRUE(pyftpdlib.ok());
  const std::string top = pyftpdlib.FilesDir();
  fs::create_directories(top + "/login/in");
  run("ftp://127.0.0.1:" + std::to_string(pyftpdlib.Port()), pyftpdlib.User(), pyftpdlib.Password(),
      {{"", top + "/login"},
       {"/", top + "/login"},
       {"in", top + "/login/in"},
       {"/in", top + "/login/in"},
       {"%2F", top},
       {"%2F/", top},
       {"%2Flogin/in", top + "/login/in"},
       {"/", top + "/login", true},
       {"%2F", top, true}});
}

// The alerts of this test, message and explanation.
class RecordedAlerts : public util::StandardAlertService {
 public:
  explicit RecordedAlerts(std::vector<std::string>& said) : said_(said) {}
  std::int16_t RunStandardAlert(util::AlertType, const std::string& message,
                                const std::optional<std::string>& explanation) override {
    said_.push_back(message + "\n" + explanation.value_or(""));
    return 1;
  }

 private:
  std::vector<std::string>& said_;
};

// An upload into a folder the server lacks: the alert names the folder that was looked for
// (the login folder joined with the path, as the upload reads it) and, where the login
// folder is not the top one, how a path from the top is written. The folder "/srv/up2"
// exists from the top of both servers, not below their login folders.
TEST_F(FtpUploadTest, AMissingFolderIsNamedWhereItWasLookedFor) {
  std::vector<std::string> said;
  auto previous = util::StandardAlertSlot::Set(std::make_unique<RecordedAlerts>(said));
  struct Case {
    std::string folder;       // the upload's path
    std::string explanation;  // the alert's
  };
  const std::string hint =
      " A path is read from the login folder unless it begins with \"%2F\": \"%2Fsrv/up2\" names the "
      "folder /srv/up2.";
  auto run = [&](const std::string& host, const std::string& user, const std::string& password,
                 const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE("folder \"" + c.folder + "\"");
      const std::string source = local + "/sent.bin";
      testsupport::WriteFile(source, "sent");
      said.clear();
      auto item = upload::UploadItemCreateAndEnqueue(source, host, std::nullopt, user, password, c.folder,
                                                     upload::kHostTypeFTP);
      ASSERT_TRUE(item);
      ASSERT_TRUE(upload::StartUpload(item));
      ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
      EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
      ASSERT_EQ(said.size(), 1u) << Log(*item);
      EXPECT_EQ(said[0], "The file \"sent.bin\" could not be uploaded to " + host + ".\n" + c.explanation);
      upload::RemoveFromQueue(item, false);
    }
  };

  testservers::PyftpdlibServer pyftpdlib({.login_folder = "home/py"});
  ASSERT_TRUE(pyftpdlib.ok());
  fs::create_directories(pyftpdlib.FilesDir() + "/srv/up2");
  run("ftp://127.0.0.1:" + std::to_string(pyftpdlib.Port()), pyftpdlib.User(), pyftpdlib.Password(),
      {{"/srv/up2", "The folder /home/py/srv/up2 could not be found on the server." + hint},
       {"srv/up2", "The folder /home/py/srv/up2 could not be found on the server." + hint},
       {"%2Fsrv/none", "The folder /srv/none could not be found on the server."}});

  testservers::PyftpdlibServer atTop;
  ASSERT_TRUE(atTop.ok());
  run("ftp://127.0.0.1:" + std::to_string(atTop.Port()), atTop.User(), atTop.Password(),
      {{"/srv/none", "The folder /srv/none could not be found on the server."}});

  // vsftpd without a chroot: the login folder is the user's home, wherever it lies.
  testservers::VsftpdServer vsftpd;
  ASSERT_TRUE(vsftpd.ok());
  const std::string home = vsftpd.FilesDir();
  run(Host(vsftpd, false), vsftpd.User(), vsftpd.Password(),
      {{"/srv/up2", "The folder " + home + "/srv/up2 could not be found on the server." + hint}});
  util::StandardAlertSlot::Set(std::move(previous));
}

TEST_F(FtpUploadTest, StoppedUploadResumesWithAppend) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string body = testsupport::RandomBytes(1536 * 1024, 7);
  testsupport::WriteFile(local + "/big.bin", body);
  const std::string remote = server.FilesDir() + "/big.bin";

  // The upload limit keeps the transfer going long enough to stop it midway: a dozen
  // seconds, however late a loaded machine lets this thread see the first 300 KiB.
  auto limiter = engine::BandwidthLimiter::Start("test upload limiter");
  ASSERT_TRUE(limiter);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, limiter->queue());
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, true);
  limiter->SetRate(128 * 1024);

  auto item = Queue(server, false, local + "/big.bin", "%2F" + server.FilesDir());
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntil([&] { return fs::exists(remote) && fs::file_size(remote) > 300 * 1024; }, 20s));
  upload::CancelUpload(item);
  ASSERT_TRUE(RunUntilFinal(item));
  EXPECT_EQ(item->stateValue, upload::kUploadCancelled);
  const auto partial = fs::file_size(remote);
  ASSERT_LT(partial, body.size());

  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, false);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(Digest(remote), values::Sha1Hex(body));
  bool appended = false;
  for (const auto& command : server.Commands()) appended |= command.rfind("APPE big.bin", 0) == 0;
  EXPECT_TRUE(appended) << "the second attempt did not append to the partial file";

  engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
}

// With the limit on, the upload cannot be faster than the rate allows (a lower bound
// only: the machine decides how much slower it is).
TEST_F(FtpUploadTest, UploadLimitHoldsTheRate) {
  testservers::VsftpdServer server;
  ASSERT_TRUE(server.ok());
  const std::size_t size = 1024 * 1024;
  testsupport::WriteFile(local + "/limited.bin", testsupport::RandomBytes(size, 9));
  auto limiter = engine::BandwidthLimiter::Start("test upload limiter");
  ASSERT_TRUE(limiter);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, limiter->queue());
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, true);
  const std::int64_t rate = 400 * 1024;
  limiter->SetRate(rate);

  auto item = Queue(server, false, local + "/limited.bin", "%2F" + server.FilesDir());
  ASSERT_TRUE(item);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 30s)) << Log(*item);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(Digest(server.FilesDir() + "/limited.bin"), Digest(local + "/limited.bin"));
  // One tick's allowance may go at once; the rest waits for the refills.
  EXPECT_GE(seconds, static_cast<double>(size) / static_cast<double>(rate) - 0.5);

  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, false);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
}

TEST_F(FtpUploadTest, ServerRefusingSpaceEndsWithItsMessage) {
  struct Case {
    const char* scenario;
    const char* reply;
  };
  for (const Case& c : {Case{"stor-452", "452 insufficient storage space"},
                        Case{"stor-552", "552 exceeded storage allocation"}}) {
    SCOPED_TRACE(c.scenario);
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    testsupport::WriteFile(local + "/full.bin", testsupport::RandomBytes(200000, 4));
    auto item =
        upload::UploadItemCreateAndEnqueue(local + "/full.bin", "127.0.0.1:" + std::to_string(server.Port()),
                                           std::nullopt, "u", "p", "/", upload::kHostTypeFTP);
    ASSERT_TRUE(item);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 20s)) << Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFailed);
    EXPECT_NE(Log(*item).find("Error occured. Server message:"), std::string::npos) << Log(*item);
    EXPECT_NE(Log(*item).find(c.reply), std::string::npos) << Log(*item);
    upload::RemoveFromQueue(item, false);
  }
}

// A store whose server goes silent - after PASV and STOR, or after the data with no 226 -
// holds no upload place for ever: the silence gives the store up, it is tried again by the
// upload's rule, and the upload fails with the reason in its row and its log.
TEST_F(FtpUploadTest, AStoreTheServerGoesSilentOnIsRetriedThenFails) {
  engine::SetExchangeTimeScale(0.02);  // 1.2 s of silence
  upload::SetUploadTimeScale(0.01);    // a retry every 0.1 s
  struct Restore {
    ~Restore() { engine::SetExchangeTimeScale(1); }
  } restore;
  testsupport::WriteFile(local + "/silent.bin", testsupport::RandomBytes(200000, 7));
  // Side by side: each waits for its own silences.
  testservers::ScriptedFtpServer silent("stor-silent");
  testservers::ScriptedFtpServer no226("stor-no-226");
  ASSERT_TRUE(silent.ok() && no226.ok());
  std::vector<std::pair<std::string, upload::UploadItemRef>> items;
  for (const auto* server : {&silent, &no226}) {
    auto item = upload::UploadItemCreateAndEnqueue(local + "/silent.bin",
                                                   "127.0.0.1:" + std::to_string(server->Port()),
                                                   std::nullopt, "u", "p", "/", upload::kHostTypeFTP);
    ASSERT_TRUE(item && upload::StartUpload(item));
    items.emplace_back(server == &silent ? "stor-silent" : "stor-no-226", item);
  }
  for (const auto& [scenario, item] : items) {
    SCOPED_TRACE(scenario);
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
    const std::string log = Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFailed) << log;
    EXPECT_EQ(item->failureReason(), "The server did not answer for 1 seconds (STOR)") << log;
    EXPECT_NE(log.find("Giving up on this server after 8 failed attempts: The server did not answer for 1 "
                       "seconds (STOR)"),
              std::string::npos)
        << log;
    EXPECT_EQ(uploadtest::Occurrences(log, "Retrying in 10 seconds"), 8u) << log;
  }
}

// A server that refuses the file while it arrives is heard at once, throttled or not:
// the upload ends failed with the server's words instead of sending the rest for nothing.
TEST_F(FtpUploadTest, ARefusalDuringTheTransferEndsAThrottledUpload) {
  testservers::ScriptedFtpServer server("stor-552-midway");
  ASSERT_TRUE(server.ok());
  testsupport::WriteFile(local + "/quota.bin", testsupport::RandomBytes(8 * 1024 * 1024, 6));
  // At this rate the whole file would take two minutes.
  auto limiter = engine::BandwidthLimiter::Start("test upload limiter");
  ASSERT_TRUE(limiter);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, limiter->queue());
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, true);
  limiter->SetRate(64 * 1024);
  auto item =
      upload::UploadItemCreateAndEnqueue(local + "/quota.bin", "127.0.0.1:" + std::to_string(server.Port()),
                                         std::nullopt, "u", "p", "/", upload::kHostTypeFTP);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 40s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFailed);
  EXPECT_NE(Log(*item).find("552 exceeded storage allocation"), std::string::npos) << Log(*item);
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, false);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
}

TEST_F(FtpUploadTest, NameWithLineBreakIsRefusedBeforeAnythingIsSent) {
  testservers::ScriptedFtpServer server("plain");
  ASSERT_TRUE(server.ok());
  for (const char* name : {"evil\r\nDELE x", "line\nbreak"}) {
    testsupport::WriteFile(local + "/" + name, "data");
    auto item =
        upload::UploadItemCreateAndEnqueue(local + "/" + name, "127.0.0.1:" + std::to_string(server.Port()),
                                           std::nullopt, "u", "p", "/", upload::kHostTypeFTP);
    ASSERT_TRUE(item);
    upload::StartUpload(item);
    ASSERT_TRUE(RunUntilFinal(item, 10s));
    EXPECT_EQ(item->stateValue, upload::kUploadFailed);
    EXPECT_NE(Log(*item).find("line break"), std::string::npos) << Log(*item);
  }
  RunFor(200ms);
  EXPECT_TRUE(server.Commands().empty()) << "the server was contacted";
}

// A stop asked for before the worker's first report (which carries its event queue) is
// kept by the controller and ends the upload all the same.
TEST_F(FtpUploadTest, StopBeforeTheWorkerReportsIsNotLost) {
  // A server that fails every upload at its end: only the stop can make it "cancelled".
  testservers::ScriptedFtpServer server("stor-552");
  ASSERT_TRUE(server.ok());
  testsupport::WriteFile(local + "/early.bin", testsupport::RandomBytes(8 * 1024 * 1024, 5));
  // Limited, the upload cannot reach that end before the stop, however long a loaded
  // machine keeps this thread from asking for it (unlimited, it sometimes did).
  auto limiter = engine::BandwidthLimiter::Start("test upload limiter");
  ASSERT_TRUE(limiter);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, limiter->queue());
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, true);
  limiter->SetRate(256 * 1024);
  auto item =
      upload::UploadItemCreateAndEnqueue(local + "/early.bin", "127.0.0.1:" + std::to_string(server.Port()),
                                         std::nullopt, "u", "p", "/", upload::kHostTypeFTP);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  upload::CancelUpload(item);  // no event of the worker handled yet
  ASSERT_TRUE(RunUntilFinal(item, 20s));
  EXPECT_EQ(item->stateValue, upload::kUploadCancelled);
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, false);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
}

}  // namespace

// A resume appends from the size the server has when the append starts, once that size has
// stood still (a store cut off a moment ago may still be writing), and the server's size
// after the append's 226 must be the file's: otherwise the log says so and the file is sent
// again whole, and a server that still holds another size fails the upload, never finishes
// it.
TEST_F(FtpUploadTest, AnAppendStartsFromASteadySizeAndIsCheckedAfterwards) {
  upload::SetUploadTimeScale(0.05);  // the size stands after 50 ms
  upload::UploadHooksSlot::Get().queueConflictSheet = [](const upload::UploadConflictQuestion& q) {
    upload::PostUploadConflictAnswer(upload::kConflictResume, q.uid, false);
  };
  const std::string file = testservers::ScriptedFtpServer::File();
  testsupport::WriteFile(local + "/held.bin", file);
  struct Case {
    const char* scenario;
    std::int32_t state;
    std::vector<std::string> lines;   // in the upload's log
    std::vector<std::string> stores;  // the store commands, in order
    bool exact;                       // the server ends holding the file
    const char* reason = nullptr;     // the row's failure reason, for a failed upload
  };
  const std::vector<Case> cases = {
      {"appe-size-wrong",
       upload::kUploadFinished,
       {"Setting local file offset to 4096",
        "The server's file has 10340 bytes instead of 10240 after the upload: the file is sent again whole",
        "The server's file has the 10240 bytes of this one"},
       {"APPE held.bin", "STOR held.bin"},
       true},
      {"size-always-wrong",
       upload::kUploadFailed,
       {"The server's file has 10340 bytes instead of 10240 after the upload: the file is sent again whole"},
       {"APPE held.bin", "STOR held.bin"},
       false,
       "The server's file has 10340 bytes instead of 10240 after the upload"},
      {"size-growing",
       upload::kUploadFinished,
       {"The server's file is still changing (6096 bytes)", "Setting local file offset to 6096",
        "The server's file has the 10240 bytes of this one"},
       {"APPE held.bin"},
       true},
      // Bytes another session wrote into the server's file: a server that gives them back
      // shows them, and the file is sent whole; one that cannot leaves the size alone to
      // decide, as the log says.
      {"appe-foreign",
       upload::kUploadFinished,
       {"Reading back the server's bytes from 0",
        "The server's file holds other bytes than this one's before 4096: the file is sent again whole",
        "The server's file has the 10240 bytes of this one"},
       {"STOR held.bin"},
       true},
      {"appe-foreign-no-rest",
       upload::kUploadFinished,
       {"The server does not give its file back: its size alone says where the upload goes on",
        "Setting local file offset to 4096", "The server's file has the 10240 bytes of this one"},
       {"APPE held.bin"},
       false},
      // The append's 150 comes after the bytes of an earlier store reached the file: nothing
      // is sent on it, and the size is asked again before the append that sends.
      {"appe-late-150",
       upload::kUploadFinished,
       {"The server answered the append late: nothing is sent until its size has been asked again",
        "Setting local file offset to 5096", "The server's file has the 10240 bytes of this one"},
       {"APPE held.bin", "APPE held.bin"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    auto item =
        upload::UploadItemCreateAndEnqueue(local + "/held.bin", "127.0.0.1:" + std::to_string(server.Port()),
                                           std::nullopt, "u", "p", "/", upload::kHostTypeFTP);
    ASSERT_TRUE(item && upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 30s)) << Log(*item);
    const std::string log = Log(*item);
    EXPECT_EQ(item->stateValue, c.state) << log;
    for (const auto& line : c.lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    std::vector<std::string> stores;
    for (const auto& command : server.Commands())
      if (command.rfind("APPE ", 0) == 0 || command.rfind("STOR ", 0) == 0) stores.push_back(command);
    EXPECT_EQ(stores, c.stores) << log;
    const std::string stored = server.Stored("held.bin");
    EXPECT_EQ(values::Sha1Hex(stored) == values::Sha1Hex(file), c.exact) << stored.size() << " bytes";
    EXPECT_EQ(item->failureReason(), c.reason ? c.reason : "");
    upload::RemoveFromQueue(item, false);
  }
}

// vsftpd writes what reached it at the rate it is held to: a stop in the middle leaves it
// writing for a while. The stop resets the data connection (what was not yet sent is
// dropped) and the resume, started at once, appends only once the server's size stands:
// the file ends byte-exact.
TEST_F(FtpUploadTest, AStopMidTransferAndAnImmediateResumeLeaveTheFileByteExact) {
  testservers::VsftpdServer server({.max_rate = 400000, .log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string body = testsupport::RandomBytes(2 * 1024 * 1024 + 11, 31);
  testsupport::WriteFile(local + "/rated.bin", body);
  const std::string remote = server.FilesDir() + "/rated.bin";
  auto item = Queue(server, false, local + "/rated.bin", "%2F" + server.FilesDir());
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntil([&] { return fs::exists(remote) && fs::file_size(remote) > 256 * 1024; }, 20s));
  upload::CancelUpload(item);
  ASSERT_TRUE(RunUntilFinal(item));
  EXPECT_EQ(item->stateValue, upload::kUploadCancelled);
  ASSERT_LT(fs::file_size(remote), body.size());

  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(Digest(remote), values::Sha1Hex(body)) << fs::file_size(remote) << " bytes\n" << Log(*item);
  const auto commands = server.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "ABOR"), commands.end()) << server.ProtocolLog();
}

namespace {

// The data folder as a run killed at this moment leaves it, put back after the run went on
// (its stop and end saved): the next start reads what the killed run had on the disk. The
// uploads are saved whole first, as the autosave does: the copy puts the files back under new
// inodes, and what the uploads journal holds is not what this test is about.
class KilledRun {
 public:
  KilledRun() {
    EXPECT_TRUE(upload::SaveUploadQueue().ok());
    auto uploads = upload::UploadsFileRef();
    EXPECT_TRUE(uploads.ok());
    if (uploads.ok()) folder_ = fs::path(uploads.value().Path()).parent_path();
    kept_ = testsupport::MakeTempDir("killed-run") + "/data";
    fs::copy(folder_, kept_, fs::copy_options::recursive);
  }
  // The next start: the uploads as the killed run left them, read back.
  void Restart() const {
    fs::remove_all(folder_);
    fs::copy(kept_, folder_, fs::copy_options::recursive);
    EXPECT_TRUE(upload::LoadUploadQueue().ok());
  }

 private:
  fs::path folder_;
  fs::path kept_;
};

bool HasAttribute(const upload::UploadItem& item, const char* key) {
  return item.customAttributes.find(key) != item.customAttributes.end();
}

std::vector<std::string> Stores(const testservers::ScriptedFtpServer& server) {
  std::vector<std::string> stores;
  for (const auto& command : server.Commands())
    if (command.rfind("APPE ", 0) == 0 || command.rfind("STOR ", 0) == 0) stores.push_back(command);
  return stores;
}

}  // namespace

class FtpResumeAfterKillTest : public FtpUploadTest {
 protected:
  // Sends `path` to the scripted server, kills the run once what the server holds of it
  // passes `held` (and the file's store was kept with the upload), and starts again: the
  // upload as the next run reads it back.
  upload::UploadItemRef UploadKilledOnceStored(const testservers::ScriptedFtpServer& server,
                                               const std::string& path,
                                               const std::function<bool(const std::string&)>& held) {
    const std::string name = fs::path(path).filename();
    auto item = upload::UploadItemCreateAndEnqueue(path, "127.0.0.1:" + std::to_string(server.Port()),
                                                   std::nullopt, "u", "p", "/", upload::kHostTypeFTP);
    EXPECT_TRUE(item && upload::StartUpload(item));
    if (!item) return nullptr;
    EXPECT_TRUE(
        RunUntil([&] { return held(server.Stored(name)) && HasAttribute(*item, "FTPResumeFile"); }, 20s))
        << Log(*item);
    const KilledRun killed;
    const std::string uid = item->uidString();
    upload::CancelUpload(item);
    EXPECT_TRUE(RunUntilFinal(item));
    killed.Restart();
    item = upload::FindUploadItemByUUID(uid);
    EXPECT_TRUE(item);
    return item;
  }
};

// A run killed in the middle of a store, started again without a display (the question
// answered by itself): the upload appends only to bytes it sent of this same file. A file
// changed since (rewritten at its size, or longer) is sent whole on every server; bytes
// another session added to the server's part are seen where the server gives its file back,
// and the file is sent whole; where it cannot, the size alone decides, and the log says so.
TEST_F(FtpResumeAfterKillTest, AResumeAppendsOnlyToTheBytesItSent) {
  // The size stands after half a second: the cut-off store's last pieces come 20 ms apart
  // on a quiet machine, and a loaded one may hold the server's thread for longer.
  upload::SetUploadTimeScale(0.5);
  const std::string body = testsupport::RandomBytes(300 * 1024, 41);
  const std::string rewritten = testsupport::RandomBytes(4096, 42);
  const std::string more = testsupport::RandomBytes(100 * 1024, 43);
  const std::string foreign(1024, 'F');
  enum class Change { kNone, kRewritten, kLonger, kForeignBytes };
  struct Case {
    const char* what;
    const char* scenario;
    Change change;
    const char* line;  // in the log of the run after the kill
    bool appended;     // that run appended rather than sent the file whole
    bool exact;        // the server ends holding the file
  };
  const char* kReadBack = "The server's bytes before";
  const char* kNotGiven =
      "The server does not give its file back: its size alone says where the upload goes on";
  const char* kChanged = "The file changed since its upload began";
  const std::vector<Case> cases = {
      {"unchanged", "slow-store", Change::kNone, kReadBack, true, true},
      {"unchanged", "slow-store-no-rest", Change::kNone, kNotGiven, true, true},
      {"rewritten at its size", "slow-store", Change::kRewritten, kChanged, false, true},
      {"rewritten at its size", "slow-store-no-rest", Change::kRewritten, kChanged, false, true},
      {"100 KB longer", "slow-store", Change::kLonger, kChanged, false, true},
      {"100 KB longer", "slow-store-no-rest", Change::kLonger, kChanged, false, true},
      {"another session's bytes", "slow-store", Change::kForeignBytes,
       "The server's file holds other bytes than this one's", false, true},
      {"another session's bytes", "slow-store-no-rest", Change::kForeignBytes, kNotGiven, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + c.scenario);
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    const std::string path = local + "/resumed.bin";
    testsupport::WriteFile(path, body);
    upload::UploadItemRef item =
        UploadKilledOnceStored(server, path, [](const std::string& held) { return held.size() > 64 * 1024; });
    ASSERT_TRUE(item);

    std::string now = body;
    if (c.change == Change::kRewritten) now.replace(1000, rewritten.size(), rewritten);
    if (c.change == Change::kLonger) now += more;
    if (c.change == Change::kRewritten || c.change == Change::kLonger) testsupport::WriteFile(path, now);
    if (c.change == Change::kForeignBytes) server.AddForeignBytes("resumed.bin", foreign);
    const std::size_t storesBefore = Stores(server).size();
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
    const std::string log = Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFinished) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    const std::vector<std::string> stores = Stores(server);
    ASSERT_EQ(stores.size(), storesBefore + 1) << log;
    EXPECT_EQ(stores.back(), std::string(c.appended ? "APPE" : "STOR") + " resumed.bin");
    const std::string stored = server.Stored("resumed.bin");
    EXPECT_EQ(values::Sha1Hex(stored) == values::Sha1Hex(now), c.exact) << stored.size() << " bytes";
    upload::RemoveFromQueue(item, false);
  }
}

// A run killed after the server took the last byte, before its 226: started again without a
// display, the upload finds the server's file whole and ends finished, whether the server
// gives its file back (compared) or not (its size alone).
TEST_F(FtpResumeAfterKillTest, AnUploadKilledAfterItsLastByteEndsFinished) {
  upload::SetUploadTimeScale(0.5);
  const std::string body = testsupport::RandomBytes(40 * 1024, 44);
  struct Case {
    const char* scenario;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"slow-store-no-226", "The server's bytes before 40960 are this file's"},
      {"slow-store-no-226-no-rest", "The server does not give its file back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    const std::string path = local + "/whole.bin";
    testsupport::WriteFile(path, body);
    upload::UploadItemRef item =
        UploadKilledOnceStored(server, path, [&](const std::string& held) { return held == body; });
    ASSERT_TRUE(item);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 30s)) << Log(*item);
    const std::string log = Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFinished) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("The server's file already has all the bytes of this one"), std::string::npos) << log;
    EXPECT_EQ(Stores(server).size(), 1u) << log;
    EXPECT_EQ(server.Stored("whole.bin"), body);
    upload::RemoveFromQueue(item, false);
  }
}

// The answers to the file-exists question, each as the person gives it: replace for all
// replaces every file of a folder after one question; stop ends the upload cancelled and
// leaves the server's file; skip of a single file ends it cancelled as well.
TEST_F(FtpUploadTest, TheFileExistsAnswersDoWhatTheySay) {
  testservers::VsftpdServer server;
  ASSERT_TRUE(server.ok());
  const std::string remote = server.FilesDir();
  struct Case {
    const char* what;
    std::int32_t answer;
    bool forAll;
    bool folder;
    std::int32_t state;
    std::size_t questions;
    bool replaced;  // the server ends holding the local files
  };
  const std::vector<Case> cases = {
      {"stop", upload::kConflictStop, false, false, upload::kUploadCancelled, 1, false},
      {"stop in a folder", upload::kConflictStop, false, true, upload::kUploadCancelled, 1, false},
      {"skip", upload::kConflictSkip, false, false, upload::kUploadCancelled, 1, false},
      {"replace for all", upload::kConflictReplace, true, true, upload::kUploadFinished, 1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "answer-" + std::to_string(++n);
    const std::vector<std::string> files =
        c.folder ? std::vector<std::string>{"a.bin", "b.bin"} : std::vector<std::string>{name + ".bin"};
    const std::string source = c.folder ? local + "/" + name : local + "/" + name + ".bin";
    const std::string target = c.folder ? remote + "/" + name : remote;
    if (c.folder) server.MakeFolder(name);
    for (const std::string& file : files) {
      const std::string from = c.folder ? source + "/" + file : source;
      testsupport::WriteFile(from, testsupport::RandomBytes(5000, static_cast<int>(file[0]) + n));
      server.PutFile(c.folder ? name + "/" + file : file, "the server's own " + file);
    }
    std::size_t questions = 0;
    upload::UploadHooksSlot::Get().queueConflictSheet = [&](const upload::UploadConflictQuestion& q) {
      ++questions;
      upload::PostUploadConflictAnswer(c.answer, q.uid, c.forAll);
    };
    auto item = Queue(server, false, source, "%2F" + remote);
    ASSERT_TRUE(item);
    // A batch of its own: an answer for all holds for every upload of its batch (by default
    // the session), those of later tests included.
    item->batchID = "answers-" + name;
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
    EXPECT_EQ(item->stateValue, c.state) << Log(*item);
    EXPECT_EQ(questions, c.questions) << Log(*item);
    for (const std::string& file : files) {
      const std::string from = c.folder ? source + "/" + file : source;
      EXPECT_EQ(Digest(target + "/" + file) == Digest(from), c.replaced) << file;
      if (!c.replaced) {
        EXPECT_EQ(testsupport::ReadFile(target + "/" + file), "the server's own " + file);
      }
    }
    upload::RemoveFromQueue(item, false);
  }
}

// Uploads without an account log in as anonymous (the password the settings give); a user
// without a password logs in as that user. The host may come bare, as a URL, or with a
// trailing slash: the file lands all the same.
TEST_F(FtpUploadTest, UploadsWithoutAnAccountOrWithABareHostLand) {
  testservers::ScriptedFtpServer server("slow-store");
  ASSERT_TRUE(server.ok());
  const std::string port = std::to_string(server.Port());
  struct Case {
    std::string host;
    std::string user;
    std::string password;
    std::string login;  // the USER command the server saw
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, "", "", "USER anonymous"},
      {"ftp://127.0.0.1:" + port, "", "", "USER anonymous"},
      {"127.0.0.1:" + port + "/", "", "", "USER anonymous"},
      {"127.0.0.1:" + port, "bob", "", "USER bob"},
      {"FTP://127.0.0.1:" + port, "bob", "secret", "USER bob"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " as \"" + c.user + "\"");
    const std::string name = "account-" + std::to_string(++n) + ".bin";
    const std::string content = testsupport::RandomBytes(3000, n);
    testsupport::WriteFile(local + "/" + name, content);
    const std::size_t seen = server.Commands().size();
    auto item = upload::UploadItemCreateAndEnqueue(local + "/" + name, c.host, std::nullopt, c.user,
                                                   c.password, "/", upload::kHostTypeFTP);
    ASSERT_TRUE(item && upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
    EXPECT_EQ(server.Stored(name), content);
    const auto commands = server.Commands();
    EXPECT_NE(std::find(commands.begin() + static_cast<std::ptrdiff_t>(seen), commands.end(), c.login),
              commands.end());
    upload::RemoveFromQueue(item, false);
  }
}
