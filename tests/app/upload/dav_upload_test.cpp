// Uploads to WebDAV servers, against lighttpd's mod_webdav on loopback.

#include "app/upload/engine/dav_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/network/exchange_bound.h"
#include "app/upload/queue/upload_queue.h"
#include "platform/net/tls/certificate.h"
#include "platform/runtime/tasks/message_queue.h"
#include "platform/values/digest.h"
#include "tests/app/upload/upload_test_support.h"
#include "tests/servers/cookie_site_server.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testservers::LighttpdDavServer;
using testsupport::RunUntil;
using uploadtest::UploadsFixture;

std::string Digest(const std::string& path) {
  return fs::exists(path) ? values::Sha1Hex(testsupport::ReadFile(path)) : std::string("missing");
}

std::string Log(const upload::UploadItem& item) {
  return upload::LogPlainText(item.log);
}

TEST(DAVUploadURL, NamesAndFoldersAreJoinedWithOneSlashAndEscaped) {
  struct Case {
    std::string host, path, name;
    std::int32_t type;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"dav.example:8080", "/up", "a b.txt", upload::kHostTypeWebDAV, "http://dav.example:8080/up/a%20b.txt"},
      {"dav.example:8080", "/up/", "a b.txt", upload::kHostTypeWebDAV,
       "http://dav.example:8080/up/a%20b.txt"},
      {"dav.example", "/", "line\nbreak\r.txt", upload::kHostTypeSecureWebDAV,
       "https://dav.example/linebreak.txt"},
      {"https://disk.example/member", "/Public", "x#1?.bin", upload::kHostTypeIDisk,
       "https://disk.example/member/Public/x%231%3F.bin"},
      {"dav.example", "/f\xC3\xBCr", "50%.txt", upload::kHostTypeWebDAV,
       "http://dav.example/f%C3%BCr/50%25.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upload::UploadBuildDestinationURL(c.host, c.path, c.name, c.type), c.url) << c.name;
}

class DAVUploadTest : public UploadsFixture {
 protected:
  void SetUp() override {
    UploadsFixture::SetUp();
    local = testsupport::MakeTempDir("davuploads");
    upload::UploadHooksSlot::Get().queueConflictSheet = [this](const upload::UploadConflictQuestion& q) {
      questions.push_back(q);
    };
  }
  upload::UploadItemRef Queue(const LighttpdDavServer& server, const std::string& path,
                              const std::string& folder, bool secure = false,
                              const std::string& password = LighttpdDavServer::kPassword) {
    return upload::UploadItemCreateAndEnqueue(
        path, server.HostPort(secure), std::nullopt, LighttpdDavServer::kUser, password, folder,
        secure ? upload::kHostTypeSecureWebDAV : upload::kHostTypeWebDAV);
  }
  std::string local;
  std::vector<upload::UploadConflictQuestion> questions;
};

TEST_F(DAVUploadTest, AFileAndAFolderTreeArriveByteExact) {
  for (auto auth : {LighttpdDavServer::Auth::kBasic, LighttpdDavServer::Auth::kDigest}) {
    LighttpdDavServer server(auth);
    ASSERT_TRUE(server.ok());
    fs::create_directories(server.DavDir() + "/in");
    const std::string file = local + "/one file.bin";
    testsupport::WriteFile(file, testsupport::RandomBytes(300001, 3));
    const std::string tree = local + "/Tree";
    testsupport::WriteFile(tree + "/top.bin", testsupport::RandomBytes(150000, 1));
    testsupport::WriteFile(tree + "/empty.txt", "");
    testsupport::WriteFile(tree + "/sub/inner.bin", testsupport::RandomBytes(70001, 2));
    testsupport::WriteFile(tree + "/sub/deeper/leaf name.txt", "leaf");
    fs::create_symlink(file, tree + "/link.bin");
    // A folder of the tree that is there already is no error.
    fs::create_directories(server.DavDir() + "/in/Tree/sub");

    auto single = Queue(server, file, "/in");
    auto folder = Queue(server, tree, "/in/");
    ASSERT_TRUE(single && folder);
    ASSERT_TRUE(upload::StartUpload(single));
    ASSERT_TRUE(RunUntilFinal(single)) << Log(*single);
    EXPECT_EQ(single->stateValue, upload::kUploadFinished) << Log(*single);
    ASSERT_TRUE(upload::StartUpload(folder));
    ASSERT_TRUE(RunUntilFinal(folder)) << Log(*folder);
    EXPECT_EQ(folder->stateValue, upload::kUploadFinished) << Log(*folder);

    const std::string in = server.DavDir() + "/in";
    EXPECT_EQ(Digest(in + "/one file.bin"), Digest(file));
    for (const char* rel : {"/top.bin", "/empty.txt", "/sub/inner.bin", "/sub/deeper/leaf name.txt"})
      EXPECT_EQ(Digest(in + "/Tree" + rel), Digest(tree + rel)) << rel;
    EXPECT_FALSE(fs::exists(in + "/Tree/link.bin")) << "a link is not followed";
    EXPECT_NE(Log(*single).find("PROPFIND"), std::string::npos);
    EXPECT_NE(Log(*folder).find("MKCOL"), std::string::npos);
    EXPECT_TRUE(questions.empty());
    fs::remove_all(local);
    fs::create_directories(local);
  }
}

// Without a limit the limiter only counts the bytes sent, for the rate graph: a whole body
// reaches it in a few reports (with the progress, at the end), never a message per chunk,
// which would wake its thread for every 64 KiB the socket takes.
TEST_F(DAVUploadTest, TheLimiterHearsAWholeBodyInAFewReports) {
  LighttpdDavServer server;
  ASSERT_TRUE(server.ok());
  fs::create_directories(server.DavDir() + "/in");
  const std::string file = local + "/big.bin";
  constexpr std::size_t kSize = 8 << 20;  // 128 chunks of 64 KiB
  testsupport::WriteFile(file, testsupport::RandomBytes(kSize, 4));
  // Stands in for the limiter: with the limit off, nothing asks it for bytes; it is told.
  runtime::MessageQueue limiter;
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, false);
  engine::SetStatisticsWanted(false);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, limiter.id());
  auto item = Queue(server, file, "/in");
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  const bool ended = RunUntilFinal(item);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
  ASSERT_TRUE(ended) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(Digest(server.DavDir() + "/in/big.bin"), Digest(file));

  int reports = 0;
  std::int64_t told = 0;
  runtime::Message m{};
  while (limiter.Wait(m, runtime::Nanoseconds(0)) == runtime::kNoErr) {
    ASSERT_EQ(m.p3 & 0xFFFF, static_cast<runtime::Word>(engine::LimiterMessage::kReport));
    EXPECT_EQ(m.p1, 0u) << "no grant to give back without a limit";
    ++reports;
    told += static_cast<std::int64_t>(m.p2);
  }
  EXPECT_EQ(told, static_cast<std::int64_t>(kSize));
  EXPECT_LT(reports, 16) << "the limiter was woken per chunk";
}

// An upload carries no cookie: what downloads learnt of a site stays with the downloads.
TEST_F(DAVUploadTest, AnUploadCarriesNoCookieOfTheDownloads) {
  testservers::CookieSiteServer site("127.0.0.2", "x");
  ASSERT_GT(site.Port(), 0);
  engine::SharedCookieJar().Clear();
  engine::SharedCookieJar().SetFromResponse({"host=1; Path=/", "dom=1; Domain=127.0.0.2; Path=/"},
                                            *values::Url::Create(site.Site() + "/"));
  const std::string file = local + "/up.bin";
  testsupport::WriteFile(file, "abc");
  auto item = upload::UploadItemCreateAndEnqueue(file, "127.0.0.2:" + std::to_string(site.Port()),
                                                 std::nullopt, "u", "p", "/in", upload::kHostTypeWebDAV);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
  engine::SharedCookieJar().Clear();
  const auto requests = site.Requests();
  EXPECT_FALSE(requests.empty());
  for (const std::string& line : requests)
    EXPECT_TRUE(testservers::ReadSentCookies(line).names.empty()) << line;
}

// Half of the file is on the server (an upload that was stopped): the person is asked, and
// resuming sends only the rest, with a Content-Range, so the file ends byte-exact.
TEST_F(DAVUploadTest, AnInterruptedUploadIsResumedWhereTheServerCopyEnds) {
  LighttpdDavServer server(LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(server.ok());
  const std::string content = testsupport::RandomBytes(5000, 9);
  const std::string file = local + "/resume.bin";
  testsupport::WriteFile(file, content);
  testsupport::WriteFile(server.DavDir() + "/resume.bin", content.substr(0, 1000));
  auto item = Queue(server, file, "/");
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntil([&] { return !questions.empty() || !item->controller; }, 30s)) << Log(*item);
  ASSERT_EQ(questions.size(), 1u) << Log(*item);
  EXPECT_EQ(questions[0].remoteSize, 1000);
  EXPECT_EQ(questions[0].localSize, 5000);
  upload::PostUploadConflictAnswer(upload::kConflictResume, item->uidString(), false);
  ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(Digest(server.DavDir() + "/resume.bin"), Digest(file));
  const std::string log = Log(*item);
  EXPECT_NE(log.find("Content-Range: bytes 1000-4999/*"), std::string::npos) << log;
  EXPECT_NE(log.find("Content-Length: 4000"), std::string::npos) << log;
}

// The server's copy grew while the question waited (an earlier PUT still being written):
// the resume starts from the size the server has when the PUT is about to go, asked again,
// not from the size the question showed.
TEST_F(DAVUploadTest, AResumeStartsFromTheSizeTheServerHasWhenThePutGoes) {
  LighttpdDavServer server;
  ASSERT_TRUE(server.ok());
  const std::string content = testsupport::RandomBytes(5000, 12);
  const std::string file = local + "/grown.bin";
  testsupport::WriteFile(file, content);
  testsupport::WriteFile(server.DavDir() + "/grown.bin", content.substr(0, 1000));
  auto item = Queue(server, file, "/");
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntil([&] { return !questions.empty() || !item->controller; }, 30s)) << Log(*item);
  ASSERT_EQ(questions.size(), 1u) << Log(*item);
  EXPECT_EQ(questions[0].remoteSize, 1000);
  testsupport::WriteFile(server.DavDir() + "/grown.bin", content.substr(0, 2500));
  upload::PostUploadConflictAnswer(upload::kConflictResume, item->uidString(), false);
  ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(Digest(server.DavDir() + "/grown.bin"), Digest(file));
  const std::string log = Log(*item);
  EXPECT_NE(log.find("Content-Range: bytes 2500-4999/*"), std::string::npos) << log;
  EXPECT_NE(log.find("Checking the size of the file on the server"), std::string::npos) << log;
}

// A resumed PUT is checked by the size the server then reports. A server that keeps the
// bytes sent as the whole file (ignoring Content-Range), or refuses a PUT of part of a file,
// gets the file again whole, checked in turn, and the log says so; a later resume to that server sends the
// whole file from the start. A server that takes the part where it belongs is left as it is.
TEST_F(DAVUploadTest, AResumedPutIsCheckedAndAServerThatMisplacesItGetsTheWholeFile) {
  LighttpdDavServer lighttpd;
  // What is learnt of a server holds for the whole server: one of each kind.
  testservers::ScriptedDavServer ignoring, refusing;
  testservers::NginxDavServer nginx;
  ASSERT_TRUE(lighttpd.ok() && ignoring.ok() && refusing.ok() && nginx.ok());
  struct Case {
    const char* what;
    std::string host, folder, remote;  // the server, the upload folder, where its copy is kept
    const char* wholeLine;             // nothing: the resumed part is kept
  };
  const std::vector<Case> cases = {
      {"adds the part", lighttpd.HostPort(), "/", lighttpd.DavDir(), nullptr},
      {"ignores Content-Range", ignoring.HostPort(), "/files", ignoring.DataDir() + "/files",
       "The server's file has 300000 bytes instead of 1000000 after the upload: the file is sent again "
       "whole"},
      {"refuses Content-Range", refusing.HostPort(), "/refuserange", refusing.DataDir() + "/refuserange",
       "The server does not take part of a file (it answered 501). The file is sent again whole."},
      {"nginx", nginx.HostPort(), "/files", nginx.FilesDir(),
       "The server does not take part of a file (it answered 501). The file is sent again whole."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.remote);
    for (const char* name : {"first.bin", "second.bin"}) {
      const std::string content = testsupport::RandomBytes(1000000, name[0]);
      testsupport::WriteFile(local + "/" + name, content);
      testsupport::WriteFile(c.remote + "/" + name, content.substr(0, 700000));
    }
    questions.clear();
    for (const char* name : {"first.bin", "second.bin"}) {
      SCOPED_TRACE(name);
      auto item = upload::UploadItemCreateAndEnqueue(local + "/" + name, c.host, std::nullopt, "user",
                                                     "secret", c.folder, upload::kHostTypeWebDAV);
      ASSERT_TRUE(item && upload::StartUpload(item));
      ASSERT_TRUE(RunUntil([&] { return !questions.empty() || !item->controller; }, 30s)) << Log(*item);
      ASSERT_EQ(questions.size(), 1u) << Log(*item);
      EXPECT_EQ(questions[0].remoteSize, 700000);
      questions.clear();
      upload::PostUploadConflictAnswer(upload::kConflictResume, item->uidString(), false);
      ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
      EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
      EXPECT_EQ(Digest(c.remote + "/" + name), Digest(local + "/" + name));
      const std::string log = Log(*item);
      if (c.wholeLine == nullptr) {
        EXPECT_NE(log.find("Content-Range: bytes 700000-999999/*"), std::string::npos) << log;
        EXPECT_NE(log.find("Checking the size of the file on the server"), std::string::npos) << log;
        EXPECT_EQ(log.find("sent again whole"), std::string::npos) << log;
      } else if (std::string(name) == "first.bin") {
        EXPECT_NE(log.find(c.wholeLine), std::string::npos) << log;
        // The whole PUT that followed is checked as the resumed one was.
        EXPECT_NE(log.find("The server's file has the 1000000 bytes of this one", log.find(c.wholeLine)),
                  std::string::npos)
            << log;
      } else {
        // Known now: the resume sends the whole file at once.
        EXPECT_NE(log.find("The server does not take part of a file: the file is sent whole."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Content-Range"), std::string::npos) << log;
        EXPECT_EQ(log.find("PUT "), log.rfind("PUT ")) << "one PUT: " << log;
      }
    }
  }
}

// A PROPFIND whose reply trickles (a byte every half second, never silent for long) is
// given up once the exchange has taken the time its size allows, tried again by the
// upload's rule, and the upload fails with that reason in its log and its row.
TEST_F(DAVUploadTest, APropFindReplyThatTricklesFailsTheUpload) {
  engine::SetExchangeTimeScale(0.02);  // 1.2 s of silence; about as long for a small reply
  upload::SetUploadTimeScale(0.01);    // a retry every 0.1 s
  struct Restore {
    ~Restore() { engine::SetExchangeTimeScale(1); }
  } restore;
  testservers::ScriptedDavServer scripted;
  ASSERT_TRUE(scripted.ok());
  testsupport::WriteFile(local + "/slow.bin", "slow");
  auto item = upload::UploadItemCreateAndEnqueue(local + "/slow.bin", scripted.HostPort(), std::nullopt, "",
                                                 "", "/trickle", upload::kHostTypeWebDAV);
  ASSERT_TRUE(item && upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
  EXPECT_NE(
      Log(*item).find("Giving up on this server after 8 failed attempts: The server's reply to PROPFIND "
                      "did not end within 1 seconds"),
      std::string::npos)
      << Log(*item);
  EXPECT_EQ(item->failureReason(), "The server's reply to PROPFIND did not end within 1 seconds");
}

// A PUT whose server goes silent - it stops reading after the request's head or half its
// body, or takes the whole body and never answers - holds no upload place for ever: the
// silence (a body no longer taken counts) gives the PUT up, it is tried again by the
// upload's rule, and the upload fails with the reason in its row and its log.
TEST_F(DAVUploadTest, APutTheServerGoesSilentOnIsRetriedThenFails) {
  engine::SetExchangeTimeScale(0.02);  // 1.2 s of silence
  upload::SetUploadTimeScale(0.01);    // a retry every 0.1 s
  struct Restore {
    ~Restore() { engine::SetExchangeTimeScale(1); }
  } restore;
  testservers::ScriptedDavServer scripted;
  ASSERT_TRUE(scripted.ok());
  // Larger than what the sockets' buffers hold on the way, so that a server that stops
  // reading stops the body.
  testsupport::WriteFile(local + "/stalled.bin", testsupport::RandomBytes(24 * 1024 * 1024, 41));
  // The three run side by side: each waits for its own silences.
  std::vector<std::pair<std::string, upload::UploadItemRef>> items;
  for (const char* behaviour : {"/stallhead", "/stallhalf", "/stallreply"}) {
    auto item = upload::UploadItemCreateAndEnqueue(local + "/stalled.bin", scripted.HostPort(), std::nullopt,
                                                   "", "", behaviour, upload::kHostTypeWebDAV);
    ASSERT_TRUE(item && upload::StartUpload(item));
    items.emplace_back(behaviour, item);
  }
  for (const auto& [behaviour, item] : items) {
    SCOPED_TRACE(behaviour);
    ASSERT_TRUE(RunUntilFinal(item, 90s)) << Log(*item);
    const std::string log = Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFailed) << log;
    EXPECT_EQ(item->failureReason(), "The server did not answer for 1 seconds (PUT)") << log;
    EXPECT_NE(log.find("Giving up on this server after 8 failed attempts: The server did not answer for 1 "
                       "seconds (PUT)"),
              std::string::npos)
        << log;
    // At least as many as the rule gives; a later attempt that got further than all before
    // (the sockets' buffers are not always the same size) earns more.
    EXPECT_GE(uploadtest::Occurrences(log, "Retrying in 10 seconds"), 8u) << log;
  }
}

// A PROPFIND reply announced far larger than such a reply may be (a gigabyte, sent a byte
// at a time) is not waited for: the upload fails at once, its log saying what the server
// announced, instead of being given days by the size it claims.
TEST_F(DAVUploadTest, APropFindReplyAnnouncedTooLargeFailsAtOnce) {
  testservers::ScriptedDavServer scripted;
  ASSERT_TRUE(scripted.ok());
  testsupport::WriteFile(local + "/big.bin", "big");
  auto item = upload::UploadItemCreateAndEnqueue(local + "/big.bin", scripted.HostPort(), std::nullopt, "",
                                                 "", "/liar", upload::kHostTypeWebDAV);
  ASSERT_TRUE(item && upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 15s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
  EXPECT_NE(Log(*item).find("The server's reply to PROPFIND announces 1000000000 bytes"), std::string::npos)
      << Log(*item);
}

// However large the size a reply announces, the whole-exchange bound counts it only up to
// the reply's own size limit.
TEST(ExchangeBoundTest, TheAnnouncedSizeCountsUpToTheReplysLimit) {
  struct Case {
    const char* contentLength;  // nullptr: none announced
    std::int64_t received;
    std::int64_t bounded;
    bool tooLarge;
  };
  const Case cases[] = {
      {nullptr, 500, 500, false},
      {"2000", 500, 2000, false},
      {"2000", 3000, 3000, false},
      {"1000000000", 10, 4096, true},
      {"4096", 0, 4096, false},
      {"4097", 0, 4096, true},
      {"99999999999999999999", 0, 4096, true},
      {"-5", 7, 7, false},
      {"x", 7, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentLength ? c.contentLength : "(none)");
    net::HttpResponseHead head;
    head.SetStatus(11, 207, "HTTP/1.1 207 Multi-Status");
    if (c.contentLength) head.MutableHeaders().Set("Content-Length", c.contentLength);
    EXPECT_EQ(engine::BoundedReplySize(&head, c.received, 4096), c.bounded);
    EXPECT_EQ(engine::AnnouncedReplyTooLarge(head, 4096), c.tooLarge);
  }
  EXPECT_EQ(engine::BoundedReplySize(nullptr, 9000, 4096), 4096);
}

TEST_F(DAVUploadTest, RefusedCredentialsEndTheUploadAsRefused) {
  LighttpdDavServer server(LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(server.ok());
  testsupport::WriteFile(local + "/f.txt", "f");
  auto item = Queue(server, local + "/f.txt", "/", false, "wrong");
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadCredentialsRefused) << Log(*item);
  EXPECT_FALSE(fs::exists(server.DavDir() + "/f.txt"));
}

TEST_F(DAVUploadTest, AMissingFolderFailsTheUpload) {
  LighttpdDavServer server;
  ASSERT_TRUE(server.ok());
  testsupport::WriteFile(local + "/tree/a.txt", "a");
  auto item = Queue(server, local + "/tree", "/no/such/");
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
}

TEST_F(DAVUploadTest, SecureWebDAVWithAnAcceptedCertificate) {
  const auto identity = testservers::MakeSelfSigned({});
  LighttpdDavServer server(LighttpdDavServer::Auth::kBasic, &identity);
  ASSERT_TRUE(server.ok());
  auto certificate = net::Certificate::FromPem(identity.certificate_pem);
  ASSERT_TRUE(certificate);
  engine::SaveAcceptedCertificate(*values::Url::Create("https://" + server.HostPort(true)), *certificate,
                                  true);
  const std::string file = local + "/secure.bin";
  testsupport::WriteFile(file, testsupport::RandomBytes(200000, 4));
  auto item = Queue(server, file, "/", true);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(Digest(server.DavDir() + "/secure.bin"), Digest(file));
}

}  // namespace
