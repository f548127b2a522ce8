// Downloads of ftp, ftps and afp URLs through the real engine: the download task, its
// scheduler and the registered transports, against vsftpd, the scripted FTP server and a
// fake volume mounter. What is checked is what the user gets: the bytes on disk, the
// finished event (reason, error, URL entries) and the transfer log.

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "app/engine/ftp/ftp_proxy_connection.h"
#include "app/engine/ftp/ftp_socket_io.h"
#include "app/engine/ftp/ftp_transport.h"
#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/services/volume_mounter.h"
#include "app/engine/task/builtin_transports.h"
#include "app/engine/task/download_task.h"
#include "app/engine/task/resume_file.h"
#include "app/engine/urls/url_entries.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/net/reachability/reachability.h"
#include "platform/runtime/loop/clock.h"
#include "platform/values/digest.h"
#include "platform/values/fourcc.h"
#include "tests/fakes/fake_volume_mounter.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/squid_test_server.h"
#include "tests/support/event_log.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using values::FourCC;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.starts_with(prefix)) out.push_back(l);
  }
  return out;
}

using testsupport::EventLog;

// The transfer log the download posted, as one text.
std::string LogOf(EventLog& events) {
  std::string out;
  for (const auto& line : events.Texts(kDownloadEventMessage, FourCC("Mess"))) out += line;
  return out;
}

// What a finished download left behind.
struct Outcome {
  std::int32_t reason = -1;
  std::int32_t errorDomain = 0;
  std::int32_t errorCode = 0;
  values::Value entries;
  std::string file;
  std::string log;
  std::string failureText;  // why it failed, in words, as the download's status shows it
  bool EntryHas(std::string_view key, std::size_t index = 0) const {
    return entries.IsArray() && entries.AsArray()->size() > index &&
           EntryFlag((*entries.AsArray())[index], key);
  }
};

class FTPMainRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterBuiltInTransports(); }

  void SetUp() override {
    dir_ = testsupport::MakeTempDir("ftpdl");
    GetHostCounts().Clear();
    events_ = std::make_shared<EventLog>();
    DownloadRunOptions options;
    options.post = [events = events_](runtime::EventRef e, runtime::EventPriority) {
      events->Add(std::move(e));
    };
    engine_ = std::make_unique<DownloadEngine>(options);
  }

  void TearDown() override {
    if (stop_) stop_->Signal();
    for (int i = 0; i < 10000 && RunningDownloadTaskCount() != 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(RunningDownloadTaskCount(), 0) << "a download task outlived its test";
  }

  // A download as the queue hands it over; `onDisk` bytes of `content` already there.
  std::unique_ptr<DownloadThreadState> State(std::vector<std::string> urls, std::int32_t connections,
                                             std::int64_t knownSize = 0, const std::string& onDisk = {}) {
    auto s = std::make_unique<DownloadThreadState>();
    s->uid = 77;
    for (const auto& u : urls) s->urlEntries.push_back(values::Value(values::Dictionary{{"url", u}}));
    s->dataFile = dir_ + "/file.bin";
    s->rangesFile = dir_ + "/downloadInfo";
    if (!std::filesystem::exists(s->dataFile)) std::ofstream(s->dataFile, std::ios::binary) << onDisk;
    if (!std::filesystem::exists(s->rangesFile)) {
      std::ofstream ranges(s->rangesFile);
      if (!onDisk.empty()) ranges << "0," << onDisk.size() << "\n";
    }
    s->totalSize = knownSize;
    s->sizeKnown = knownSize > 0;
    s->wantedConnections = connections;
    s->stopSource = stop_ = std::make_shared<DownloadStopSource>();
    for (const auto& u : urls) GetHostCounts().IncrementForURL(*values::Url::Create(u), &s->hostCounts);
    return s;
  }

  void Start(std::unique_ptr<DownloadThreadState> state) {
    controller_ = engine_->StartDownloadTask(std::move(state));
    ASSERT_TRUE(controller_);
  }

  // Waits (bounded) for the finished event. The bound only catches a download that never
  // ends: a sanitized build on a loaded machine takes several times as long as usual.
  Outcome Finish(std::chrono::milliseconds limit = 60s) {
    Outcome out;
    const std::size_t before = finishedSeen_;
    if (!events_->WaitFor(kDownloadEventFinished, before + 1, limit)) {
      ADD_FAILURE() << "the download did not finish; log:\n" << LogOf(*events_);
      return out;
    }
    for (int i = 0; i < 5000 && RunningDownloadTaskCount() != 0; ++i) std::this_thread::sleep_for(1ms);
    auto e = events_->Of(kDownloadEventFinished).at(before);
    finishedSeen_ = before + 1;
    out.reason = e->Get<std::int32_t>(FourCC("Reas")).value_or(-1);
    if (const auto* code = e->Find<values::Data>(FourCC("ErrC"))) {
      if (const auto error = StreamErrorFromBytes(code->bytes)) {
        out.errorDomain = static_cast<std::int32_t>(error->domain);
        out.errorCode = error->code;
      }
    }
    out.entries = e->Get<values::Value>(FourCC("UrlD")).value_or(values::Value());
    out.failureText = e->Get<std::string>(FourCC("ErrT")).value_or("");
    out.file = ReadAll(dir_ + "/file.bin");
    out.log = LogOf(*events_);
    return out;
  }

  Outcome Run(std::unique_ptr<DownloadThreadState> state, std::chrono::milliseconds limit = 60s) {
    Start(std::move(state));
    return Finish(limit);
  }

  // Starts the download under the engine's own limit, which keeps it far from its end
  // however late a loaded machine lets this thread act, and stops it once a progress
  // report shows bytes on disk.
  Outcome RunUntilSomeBytesAreOnDisk(std::unique_ptr<DownloadThreadState> state) {
    auto limiter = BandwidthLimiter::Start("test limiter");
    EXPECT_TRUE(limiter);
    if (!limiter) return {};
    limiter->SetRate(256 * 1024);
    SetLimiterQueue(TransferDirection::kDownload, limiter->queue());
    SetBandwidthLimitOn(TransferDirection::kDownload, true);
    struct LimitOff {
      ~LimitOff() {
        SetBandwidthLimitOn(TransferDirection::kDownload, false);
        SetLimiterQueue(TransferDirection::kDownload, 0);
      }
    } limitOff;
    const std::size_t progressBefore = events_->Of(kDownloadEventProgress).size();
    Start(std::move(state));
    bool someOnDisk = false;
    for (std::size_t ticks = 1; !someOnDisk && ticks < 100; ++ticks) {
      if (!events_->WaitFor(kDownloadEventProgress, progressBefore + ticks, 10s)) break;
      someOnDisk =
          events_->Of(kDownloadEventProgress).back()->Get<std::int64_t>(FourCC("Tot_")).value_or(0) > 0;
    }
    EXPECT_TRUE(someOnDisk);
    stop_->Signal();
    return Finish();
  }

  RangeList RangesOnDisk() {
    RangeList list;
    (void)ReadRangesFile(files::FileRef(dir_ + "/downloadInfo"), -1, list);
    return list;
  }

  std::string dir_;
  std::shared_ptr<EventLog> events_;
  std::unique_ptr<DownloadEngine> engine_;
  std::shared_ptr<DownloadTaskController> controller_;
  std::shared_ptr<DownloadStopSource> stop_;
  std::size_t finishedSeen_ = 0;
};

// ---- vsftpd: plain and explicit-TLS downloads

// One server for the suite: data TLS must resume the control session (vsftpd's default),
// and each session is held to 1 MB/s so that a file split among connections really is
// fetched side by side, and a download can be stopped half-way.
class VsftpdRoadTest : public FTPMainRoadTest {
 protected:
  static constexpr int kRate = 1 << 20;

  static void SetUpTestSuite() {
    FTPMainRoadTest::SetUpTestSuite();
    server_ = new testservers::VsftpdServer(testservers::VsftpdServer::Options{
        .require_ssl_reuse = true, .max_rate = kRate, .log_protocol = true});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override {
    FTPMainRoadTest::TearDown();
    LoadAcceptedCertificates(values::Value(), values::Value());  // the acceptance ends with the test
  }
  void SetUp() override {
    FTPMainRoadTest::SetUp();
    ASSERT_TRUE(server_->ok());
    // The user accepted the server's self-signed certificate for this session.
    SaveAcceptedCertificate(*values::Url::Create(server_->Url("ftps", "/")),
                            *net::Certificate::FromPem(server_->Identity().certificate_pem), true);
  }

  static std::string Url(const std::string& scheme, const std::string& name,
                         const std::string& password = {}) {
    return scheme + "://" + server_->User() + ":" + (password.empty() ? server_->Password() : password) +
           "@127.0.0.1:" + std::to_string(server_->Port()) + "/" + name;
  }
  // The nonzero restart offsets the server was asked for since `from`.
  static std::vector<std::string> Restarts(std::size_t from = 0) {
    auto all = server_->Commands();
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].starts_with("REST ") && all[i] != "REST 0") out.push_back(all[i]);
    }
    return out;
  }

  // Puts a file on the server with the given modification time.
  static void PutFileAt(const std::string& name, const std::string& contents,
                        std::filesystem::file_time_type when) {
    server_->PutFile(name, contents);
    std::filesystem::last_write_time(server_->FilesDir() + "/" + name, when);
  }

  static testservers::VsftpdServer* server_;
};
testservers::VsftpdServer* VsftpdRoadTest::server_ = nullptr;

TEST_F(VsftpdRoadTest, ByteExactWithOneAndSeveralConnections) {
  struct Case {
    const char* scheme;
    std::int32_t connections;
    std::size_t size;
  };
  int seed = 1;
  for (const Case& c :
       {Case{"ftp", 1, 300000}, Case{"ftp", 3, 3000000}, Case{"ftps", 1, 300000}, Case{"ftps", 3, 3000000}}) {
    SCOPED_TRACE(std::string(c.scheme) + " with " + std::to_string(c.connections));
    const std::string name = "file" + std::to_string(seed) + ".bin";
    const std::string content = testsupport::RandomBytes(c.size, seed++);
    server_->PutFile(name, content);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    const std::size_t commandsBefore = server_->Commands().size();

    const Outcome out = Run(State({Url(c.scheme, name)}, c.connections));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content));
    EXPECT_TRUE(out.EntryHas(kEntryValidated));
    EXPECT_FALSE(out.EntryHas(kEntryNoRestarts));
    // Split: every further connection resumed at its own piece. A connection that ends
    // early may take over half of a slower one's rest, which is one more restart.
    const std::size_t restarts = Restarts(commandsBefore).size();
    if (c.connections == 1) {
      EXPECT_EQ(restarts, 0u) << out.log;
    } else {
      EXPECT_GE(restarts, static_cast<std::size_t>(c.connections - 1)) << out.log;
    }
    EXPECT_EQ(GetHostCounts().Count("127.0.0.1"), 0);
    if (std::string(c.scheme) == "ftps") {
      EXPECT_NE(out.log.find("PROT P"), std::string::npos);
      EXPECT_EQ(out.log.find(server_->Password()), std::string::npos) << "the password reached the log";
    }
  }
}

TEST_F(VsftpdRoadTest, StoppedDownloadResumesWhereItStopped) {
  const std::string content = testsupport::RandomBytes(4000000, 42);
  server_->PutFile("resume.bin", content);
  Outcome stopped;
  {
    // The engine's own limit keeps the first run far from its end when the stop comes,
    // however late a loaded machine lets this thread send it (the server's rate alone let
    // the download finish first).
    auto limiter = BandwidthLimiter::Start("test limiter");
    ASSERT_TRUE(limiter);
    limiter->SetRate(256 * 1024);
    SetLimiterQueue(TransferDirection::kDownload, limiter->queue());
    SetBandwidthLimitOn(TransferDirection::kDownload, true);
    struct LimitOff {
      ~LimitOff() {
        SetBandwidthLimitOn(TransferDirection::kDownload, false);
        SetLimiterQueue(TransferDirection::kDownload, 0);
      }
    } limitOff;
    Start(State({Url("ftp", "resume.bin")}, 3));
    // Stopped once a progress report shows bytes on disk.
    bool someOnDisk = false;
    for (std::size_t ticks = 1; !someOnDisk && ticks < 100; ++ticks) {
      ASSERT_TRUE(events_->WaitFor(kDownloadEventProgress, ticks, 10s));
      someOnDisk =
          events_->Of(kDownloadEventProgress).back()->Get<std::int64_t>(FourCC("Tot_")).value_or(0) > 0;
    }
    ASSERT_TRUE(someOnDisk);
    stop_->Signal();
    stopped = Finish();
  }
  ASSERT_EQ(stopped.reason, kFinishStopped) << stopped.log;
  const RangeList saved = RangesOnDisk();
  ASSERT_FALSE(saved.empty());
  const std::int64_t had = SumRangeLengths(saved);
  EXPECT_GT(had, 0);
  EXPECT_LT(had, static_cast<std::int64_t>(content.size()));

  const std::size_t commandsBefore = server_->Commands().size();
  const Outcome done = Run(State({Url("ftp", "resume.bin")}, 3, static_cast<std::int64_t>(content.size())));
  EXPECT_EQ(done.reason, kFinishComplete) << done.log;
  EXPECT_EQ(testsupport::Sha1Of(done.file), testsupport::Sha1Of(content));
  // The restart asked only for what was missing: the first connection at the end of the
  // first saved range, none from 0.
  const auto restarts = Restarts(commandsBefore);
  ASSERT_FALSE(restarts.empty());
  EXPECT_EQ(restarts.front(),
            "REST " + std::to_string(saved.front().location == 0 ? saved.front().length : 0));
  const auto commands = server_->Commands();
  const auto retrs =
      Matching(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                        commands.end()),
               "RETR");
  EXPECT_EQ(retrs.size(), restarts.size()) << "a connection fetched from the file's start";
}

// A folder URL is no file: the download fails at once and says so, naming the folder,
// and the server's listing is never fetched into the file.
TEST_F(VsftpdRoadTest, AFolderURLFailsNamingTheFolder) {
  server_->MakeFolder("shelf");
  server_->PutFile("shelf/book.bin", "pages");
  const std::string host = "127.0.0.1:" + std::to_string(server_->Port());
  struct Case {
    std::string url;
    std::string named;
  };
  for (const Case& c : {Case{Url("ftp", "shelf/"), "ftp://" + host + "/shelf/"},
                        Case{Url("ftps", "shelf/"), "ftps://" + host + "/shelf/"},
                        Case{Url("ftp", ""), "ftp://" + host + "/"}}) {
    SCOPED_TRACE(c.url);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    const std::size_t commandsBefore = server_->Commands().size();
    const Outcome out = Run(State({c.url}, 1));
    EXPECT_EQ(out.reason, kFinishFailed) << out.log;
    EXPECT_TRUE(out.EntryHas(kEntryFatalError));
    EXPECT_NE(out.failureText.find(c.named + " is a folder"), std::string::npos) << out.failureText;
    EXPECT_EQ(out.failureText.find(server_->Password()), std::string::npos) << out.failureText;
    EXPECT_TRUE(out.file.empty()) << out.file;
    const auto commands = server_->Commands();
    const std::vector<std::string> since(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                         commands.end());
    EXPECT_TRUE(Matching(since, "LIST").empty());
  }
}

TEST_F(VsftpdRoadTest, RefusedLoginAsksForCredentialsAndGoesOnWithThem) {
  const std::string content = testsupport::RandomBytes(50000, 9);
  server_->PutFile("login.bin", content);
  Start(State({Url("ftp", "login.bin", "wrong-password")}, 1));
  ASSERT_TRUE(events_->WaitFor(kDownloadEventAuthRequired, 1, 10s)) << LogOf(*events_);
  controller_->SupplyCredentials(server_->User(), server_->Password());
  const Outcome out = Finish();
  EXPECT_EQ(out.reason, kFinishComplete) << out.log;
  EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content));
}

// A stopped download whose file changes on the server before it resumes: every resumed
// connection learns the file's size and time before its REST, finds another version than
// the one its bytes belong to, and the new version is fetched from its start instead of
// being joined to the old one's bytes. The version held is the one the package's ranges
// file names: also when the queue never heard it (a kill before the queue file was saved
// leaves the record with neither the size nor the time), the resume knows it.
TEST_F(VsftpdRoadTest, AResumedDownloadOfAChangedFileStartsAgain) {
  struct Case {
    const char* scheme;
    std::size_t newSize;  // the same size: only the time tells the versions apart
    bool queueHeard;      // the resume gets the size and entries the first run reported
  };
  constexpr std::size_t kOldSize = 4000000;
  int seed = 60;
  for (const Case& c :
       {Case{"ftp", kOldSize, true}, Case{"ftp", kOldSize + 100000, true}, Case{"ftps", kOldSize, true},
        Case{"ftp", kOldSize, false}, Case{"ftp", kOldSize + 100000, false}, Case{"ftps", kOldSize, false}}) {
    SCOPED_TRACE(std::string(c.scheme) + ", new size " + std::to_string(c.newSize) +
                 (c.queueHeard ? "" : ", the queue never heard the version"));
    const std::string name = "changing" + std::to_string(seed) + ".bin";
    const std::string before = testsupport::RandomBytes(kOldSize, seed++);
    const std::string after = testsupport::RandomBytes(c.newSize, seed++);
    const auto now = std::filesystem::file_time_type::clock::now();
    PutFileAt(name, before, now - 1h);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");

    const Outcome stopped = RunUntilSomeBytesAreOnDisk(State({Url(c.scheme, name)}, 3));
    ASSERT_EQ(stopped.reason, kFinishStopped) << stopped.log;
    ASSERT_GT(SumRangeLengths(RangesOnDisk()), 0);
    PutFileAt(name, after, now);

    // Resumed as the queue resumes it: with the size and the entries the first run left,
    // or with the record as it was before that run.
    auto state = State({Url(c.scheme, name)}, 3, c.queueHeard ? static_cast<std::int64_t>(kOldSize) : 0);
    if (c.queueHeard) {
      ASSERT_TRUE(stopped.entries.IsArray());
      state->urlEntries = *stopped.entries.AsArray();
    }
    const std::size_t logBefore = LogOf(*events_).size();
    const Outcome done = Run(std::move(state));
    EXPECT_EQ(done.reason, kFinishComplete) << done.log;
    EXPECT_EQ(done.file.size(), after.size());
    EXPECT_EQ(testsupport::Sha1Of(done.file), testsupport::Sha1Of(after))
        << "bytes of two versions were joined";
    EXPECT_NE(done.log.find("The file changed on the server, starting again", logBefore), std::string::npos)
        << done.log;
  }
}

// A download whose last bytes came just before the program ended: its package holds every
// byte, but its size never reached the queue, so the resume asks from the file's end. The
// same file is found complete without a byte fetched; a server file shorter than the bytes
// held is another file, fetched from its start.
TEST_F(VsftpdRoadTest, AResumeAtTheEndOfTheFileFindsItCompleteOrStartsAgain) {
  struct Case {
    const char* scheme;
    bool shorterOnServer;
  };
  int seed = 80;
  for (const Case& c : {Case{"ftp", false}, Case{"ftps", false}, Case{"ftp", true}}) {
    SCOPED_TRACE(std::string(c.scheme) + (c.shorterOnServer ? ", shorter on the server" : ", same file"));
    const std::string name = "whole" + std::to_string(seed) + ".bin";
    const std::string held = testsupport::RandomBytes(300000, seed++);
    const std::string onServer = c.shorterOnServer ? testsupport::RandomBytes(200000, seed++) : held;
    server_->PutFile(name, onServer);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    const std::size_t commandsBefore = server_->Commands().size();
    const std::size_t logBefore = LogOf(*events_).size();

    const Outcome out = Run(State({Url(c.scheme, name)}, 2, 0, held));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_TRUE(out.file == onServer) << "the file on disk differs from the server's";
    const auto commands = server_->Commands();
    const auto retrs =
        Matching(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                          commands.end()),
                 "RETR");
    if (c.shorterOnServer) {
      EXPECT_NE(out.log.find("The file changed on the server, starting again", logBefore), std::string::npos)
          << out.log;
    } else {
      EXPECT_TRUE(retrs.empty()) << "a complete file was asked for again";
      EXPECT_NE(out.log.find("The file is already received whole", logBefore), std::string::npos) << out.log;
    }
  }
}

// With "Use passive FTP" off, every data connection of a download, plain or protected, is
// opened by the server on ours (EPRT): the server never hears PASV.
TEST_F(VsftpdRoadTest, WithPassiveFTPOffTheServerConnectsToUs) {
  struct PassiveBack {
    ~PassiveBack() {
      util::ChangeSettings([](util::Settings& s) { s.usePassiveFTP = true; });
    }
  } passiveBack;
  util::ChangeSettings([](util::Settings& s) { s.usePassiveFTP = false; });
  int seed = 90;
  for (const char* scheme : {"ftp", "ftps"}) {
    SCOPED_TRACE(scheme);
    const std::string name = std::string("active-") + scheme + ".bin";
    const std::string content = testsupport::RandomBytes(2000000, seed++);
    server_->PutFile(name, content);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    const std::size_t commandsBefore = server_->Commands().size();

    const Outcome out = Run(State({Url(scheme, name)}, 2));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content));
    const auto commands = server_->Commands();
    const std::vector<std::string> since(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                         commands.end());
    EXPECT_TRUE(Matching(since, "PASV").empty()) << out.log;
    EXPECT_EQ(Matching(since, "EPRT").size(), Matching(since, "RETR").size()) << out.log;
    EXPECT_FALSE(Matching(since, "RETR").empty());
  }
}

// ---- A mirror whose name does not resolve

class UnresolvedNameRoadTest : public FTPMainRoadTest {
 protected:
  void SetUp() override {
    FTPMainRoadTest::SetUp();
    // The lookup fails here, without asking any name server.
    FTPTransportOptions options;
    options.ftps_io = [](const values::Url& url) {
      FTPSocketOptions socket;
      socket.resolver = [](const std::string&, int, std::vector<net::SocketAddress>&) { return EAI_NONAME; };
      return CreateFTPSocketIO(url, socket);
    };
    DownloadTransports().Register("ftps", std::make_shared<FTPSTransport>(options));
  }
  void TearDown() override {
    FTPMainRoadTest::TearDown();
    net::SetReachabilityProbe(nullptr);
    RegisterBuiltInTransports();
  }

  struct NoNetwork final : net::ReachabilityProbe {
    unsigned FlagsForHost(std::string_view) override { return 0; }
  };
};

TEST_F(UnresolvedNameRoadTest, WithTheNetworkUpTheMirrorFailsForGood) {
  const Outcome out = Run(State({"ftps://no-such-host.test/f.bin"}, 1));
  EXPECT_EQ(out.reason, kFinishFailed) << out.log;
  EXPECT_EQ(out.errorDomain, static_cast<std::int32_t>(net::ErrorDomain::kNetDb));
  EXPECT_TRUE(out.EntryHas(kEntryFatalError));
}

TEST_F(UnresolvedNameRoadTest, WithoutANetworkTheDownloadWaitsToRetry) {
  runtime::ScopedFakeClock clock;
  net::SetReachabilityProbe(std::make_shared<NoNetwork>());
  Start(State({"ftps://no-such-host.test/f.bin"}, 1));
  EXPECT_FALSE(events_->WaitFor(kDownloadEventFinished, 1, 500ms)) << LogOf(*events_);
  stop_->Signal();
  EXPECT_EQ(Finish().reason, kFinishStopped);
}

// ---- IPv6: FTP reaches servers over IPv4 only

// The name "v6only.test" has the address ::1 alone; the lookup answers without asking any
// name server.
class IPv6RoadTest : public FTPMainRoadTest {
 protected:
  void SetUp() override {
    FTPMainRoadTest::SetUp();
    FTPTransportOptions options;
    options.ftps_io = [](const values::Url& url) {
      FTPSocketOptions socket;
      socket.resolver = [](const std::string& host, int port, std::vector<net::SocketAddress>& out) {
        if (host != "v6only.test") return net::TcpStream::ResolveWithSystem(host, port, out);
        out.push_back(*net::SocketAddress::FromNumeric("::1", port));
        return 0;
      };
      return CreateFTPSocketIO(url, socket);
    };
    DownloadTransports().Register("ftps", std::make_shared<FTPSTransport>(options));
  }
  void TearDown() override {
    FTPMainRoadTest::TearDown();
    RegisterBuiltInTransports();
  }
};

// An IPv6 address, or a name with IPv6 addresses alone, is said to be out of FTP's reach,
// at once and for good, rather than passed off as an unknown name and retried.
TEST_F(IPv6RoadTest, AnIPv6ServerIsSaidToBeOutOfReach) {
  for (const char* url :
       {"ftp://[::1]:2121/f.bin", "ftps://[::1]:2121/f.bin", "ftps://v6only.test:2121/f.bin"}) {
    SCOPED_TRACE(url);
    const Outcome out = Run(State({url}, 1));
    EXPECT_EQ(out.reason, kFinishFailed) << out.log;
    EXPECT_NE(out.log.find("FTP reaches servers over IPv4 only, and this server has no IPv4 address"),
              std::string::npos)
        << out.log;
    EXPECT_EQ(out.log.find("retrying"), std::string::npos) << out.log;
    EXPECT_EQ(out.log.find("name is not known"), std::string::npos) << out.log;
    EXPECT_TRUE(out.EntryHas(kEntryFatalError));
  }
}

// ---- The scripted server: replies real servers do not give

class ScriptedRoadTest : public FTPMainRoadTest {};

TEST_F(ScriptedRoadTest, RestartOffsetsTheServerDoesNotHonour) {
  struct Case {
    const char* scenario;
    bool norestarts;
    bool compatibilityMode;
  };
  const std::string file = testservers::ScriptedFtpServer::File();
  const std::string onDisk = file.substr(0, 4000);
  for (const Case& c :
       {Case{"plain", false, false}, Case{"rest-refused", true, false}, Case{"rest-ignored", true, true}}) {
    SCOPED_TRACE(c.scenario);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    const Outcome out = Run(State({server.Url("/f.bin")}, 2, static_cast<std::int64_t>(file.size()), onDisk));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_TRUE(out.file == file) << "the file on disk differs from the server's";
    EXPECT_EQ(out.EntryHas(kEntryNoRestarts), c.norestarts);
    EXPECT_EQ(out.log.find("\rServer resume error detected, switching to compatibility mode\r") !=
                  std::string::npos,
              c.compatibilityMode)
        << out.log;
    const auto commands = server.Commands();
    // The server names no time for the file: the resume asks for the bytes before its
    // offset too, to compare them with those held.
    EXPECT_EQ(Matching(commands, "REST").front(), "REST " + std::to_string(4000 - kFTPResumeOverlap));
    EXPECT_EQ(Matching(commands, "RETR").size(), 1u) << "the whole-file reader is the same connection";
  }
}

// A server that names its files in ISO Latin 1: a URL's escapes are the bytes of the name,
// sent as they are ("%E9" is the byte E9, not the text "%E9" nor a character in UTF-8),
// whether the path starts at the login folder or at the top folder.
TEST_F(ScriptedRoadTest, AURLsEscapesAreSentAsTheBytesTheyName) {
  const std::string file = testservers::ScriptedFtpServer::File();
  for (const char* path : {"/caf%E9.bin", "/%2Fcaf%e9.bin", "/%2Fr%E9sum%E9s/caf%E9.bin"}) {
    SCOPED_TRACE(path);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    testservers::ScriptedFtpServer server("latin1-names");
    ASSERT_TRUE(server.ok());
    const Outcome out = Run(State({server.Url(path)}, 1));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_TRUE(out.file == file) << "the file on disk differs from the server's";
    // The command log holds what the server read, as ISO Latin 1.
    const auto retr = Matching(server.Commands(), "RETR");
    ASSERT_FALSE(retr.empty());
    EXPECT_TRUE(retr.back().ends_with("caf\u00e9.bin")) << retr.back();
  }
}

// A server without SIZE tells the file's size only by the end of its data: the finished
// download names that size, not the none it started with, whether it ran in one go or was
// resumed from bytes on disk.
TEST_F(ScriptedRoadTest, WithoutSIZETheSizeIsTheOneTheTransferEndedAt) {
  const std::string file = testservers::ScriptedFtpServer::File();
  for (const std::size_t onDisk : {std::size_t{0}, std::size_t{4000}}) {
    SCOPED_TRACE(onDisk);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    testservers::ScriptedFtpServer server("no-size");
    ASSERT_TRUE(server.ok());
    const Outcome out = Run(State({server.Url("/f.bin")}, 2, 0, file.substr(0, onDisk)));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_TRUE(out.file == file) << "the file on disk differs from the server's";
    const auto finished = events_->Of(kDownloadEventFinished).back();
    EXPECT_EQ(finished->Get<std::int64_t>(FourCC("Size")), std::optional<std::int64_t>(file.size()));
  }
}

// The bytes of the scripted server's changing file (ftp_scripted_server.py's
// version_bytes).
std::string ChangingVersion(std::uint32_t seed, std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = seed;
  for (char& byte : out) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    byte = static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

// The file changes on the server while the first connection still fetches it: the
// further connection learns the size and time before its REST, finds another version, and
// the download starts again; it ends as the new version alone, never as a mix of both.
TEST_F(ScriptedRoadTest, AFileChangingBetweenConnectionsIsNeverMixed) {
  struct Case {
    const char* scenario;  // a new time (MDTM), or no MDTM and a new size
    std::size_t newSize;
  };
  for (const Case& c : {Case{"changing-date", 1 << 20}, Case{"changing-size", (1 << 20) + 4096}}) {
    SCOPED_TRACE(c.scenario);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    const std::size_t logBefore = LogOf(*events_).size();
    const Outcome out = Run(State({server.Url("/f.bin")}, 2));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_EQ(out.file.size(), c.newSize);
    EXPECT_TRUE(out.file == ChangingVersion(2, c.newSize)) << "bytes of two versions were joined";
    EXPECT_NE(out.log.find("The file changed on the server, starting again", logBefore), std::string::npos)
        << out.log;
  }
}

// A server that holds each user to one transfer at a time turns the further connections
// away (150, then their data connection reset) while the first one fetches: the download
// goes on with the connection that works, says so, and fetches the rest once that one's
// piece is done, instead of failing as a whole.
TEST_F(ScriptedRoadTest, FurtherConnectionsTheServerTurnsAwayLeaveItToTheOneThatWorks) {
  testservers::ScriptedFtpServer server("one-transfer");
  ASSERT_TRUE(server.ok());
  const Outcome out = Run(State({server.Url("/f.bin")}, 3));
  EXPECT_EQ(out.reason, kFinishComplete) << out.log;
  EXPECT_TRUE(out.file == ChangingVersion(3, 3 << 20)) << "the file on disk differs from the server's";
  EXPECT_NE(out.log.find("Connection reset"), std::string::npos) << out.log;
  EXPECT_NE(out.log.find("Further connections to this server keep failing: going on with the 1 that work"),
            std::string::npos)
      << out.log;
}

TEST_F(ScriptedRoadTest, RefusalsEndTheDownloadWithTheServersCode) {
  struct Case {
    const char* scenario;
    bool resumed;
    std::int32_t code;
    bool norestarts;
    const char* reply;  // the server's words, which the failure shows
  };
  const std::string file = testservers::ScriptedFtpServer::File();
  for (const Case& c : {Case{"retr-550", false, 550, false, "550 no such file"},
                        Case{"retr-550", true, 550, true, "550 no such file"},
                        Case{"retr-551", false, 551, false, "551 page type unknown"},
                        Case{"retr-552", false, 552, false, "552 exceeded storage allocation"},
                        Case{"retr-553", false, 553, false, "553 file name not allowed"},
                        Case{"retr-553", true, 553, false, "553 file name not allowed"},
                        Case{"path-refused", false, 553, false, "553 could not access the path"}}) {
    SCOPED_TRACE(std::string(c.scenario) + (c.resumed ? " resumed" : " fresh"));
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    auto state = c.resumed ? State({server.Url("/f.bin")}, 1, static_cast<std::int64_t>(file.size()),
                                   file.substr(0, 4000))
                           : State({server.Url("/f.bin")}, 1);
    const Outcome out = Run(std::move(state));
    EXPECT_EQ(out.reason, kFinishFailed) << out.log;
    EXPECT_EQ(out.errorDomain, static_cast<std::int32_t>(net::ErrorDomain::kFtp));
    EXPECT_EQ(out.errorCode, c.code);
    EXPECT_EQ(out.EntryHas(kEntryNoRestarts), c.norestarts);
    EXPECT_TRUE(out.EntryHas(kEntryFatalError));
    EXPECT_NE(out.failureText.find(c.reply), std::string::npos) << out.failureText;
    EXPECT_LE(Matching(server.Commands(), "RETR").size(), 2u) << "the server was asked again and again";
  }
}

// A transient refusal is no verdict on the file: the download waits and asks again.
TEST_F(ScriptedRoadTest, TransientRefusalsAreAskedAgainLater) {
  runtime::ScopedFakeClock clock;
  testservers::ScriptedFtpServer server("retr-450");
  ASSERT_TRUE(server.ok());
  Start(State({server.Url("/f.bin")}, 1));
  const auto waiting = [&] { return LogOf(*events_).find(", retrying in ") != std::string::npos; };
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       !waiting() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(1ms);
  const std::string log = LogOf(*events_);
  EXPECT_NE(log.find("450 file busy, try again later, retrying in "), std::string::npos) << log;
  EXPECT_EQ(events_->Of(kDownloadEventFinished).size(), 0u) << log;
  stop_->Signal();
  EXPECT_EQ(Finish().reason, kFinishStopped);
}

// A server that breaks every transfer off after 1000 bytes: the ranged attempt turns the
// mirror into a whole-file one, and the whole-file reader that fails too waits for the
// next retry instead of asking again at once.
TEST_F(ScriptedRoadTest, BrokenOffTransfersAreRetriedLaterNotInALoop) {
  runtime::ScopedFakeClock clock;
  testservers::ScriptedFtpServer server("abort-451");
  ASSERT_TRUE(server.ok());
  const auto retrs = [&] { return Matching(server.Commands(), "RETR").size(); };
  const auto retryLines = [&] {
    const std::string log = LogOf(*events_);
    std::size_t n = 0;
    for (auto at = log.find(", retrying in "); at != std::string::npos;
         at = log.find(", retrying in ", at + 1))
      ++n;
    return n;
  };
  // The clock stands still: once the log says the download waits for its retry, the RETRs
  // made by then are all it makes. A download that asks again at once never says so, and
  // the wait for the line fails.
  const auto settled = [&](std::size_t waits) {
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         retryLines() < waits && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(retryLines(), waits) << LogOf(*events_);
    return retrs();
  };
  Start(State({server.Url("/f.bin")}, 1));
  EXPECT_EQ(settled(1), 1u) << LogOf(*events_);
  // The retry resumes after the 1000 bytes; refused again, the file is fetched from its
  // start once, and then the download waits.
  clock.Advance(61s);
  EXPECT_EQ(settled(2), 3u) << LogOf(*events_);
  const auto commands = server.Commands();
  EXPECT_EQ(Matching(commands, "REST"), std::vector<std::string>{"REST 1000"});
  stop_->Signal();
  const Outcome out = Finish();
  EXPECT_EQ(out.reason, kFinishStopped);
  EXPECT_TRUE(out.EntryHas(kEntryNoRestarts));
  EXPECT_TRUE(out.file.substr(0, 1000) == testservers::ScriptedFtpServer::File().substr(0, 1000));
}

// Each question says the server refused what was sent (the anonymous login, then the
// user's), who it is and its reply, with the user name sent; not answered again, the
// download fails saying so.
TEST_F(ScriptedRoadTest, RefusedLoginAsksAgainAfterEachAnswer) {
  testservers::ScriptedFtpServer server("login-530");
  ASSERT_TRUE(server.ok());
  const std::string who = "127.0.0.1:" + std::to_string(server.Port());
  Start(State({server.Url("/f.bin")}, 1));
  ASSERT_TRUE(events_->WaitFor(kDownloadEventAuthRequired, 1, 10s)) << LogOf(*events_);
  auto asked = events_->Of(kDownloadEventAuthRequired).front();
  EXPECT_EQ(asked->Get<std::string>(FourCC("URL_")).value_or(""), server.Url("/f.bin"));
  EXPECT_EQ(asked->Get<bool>(FourCC("Refu")), std::optional<bool>(true));
  EXPECT_EQ(asked->Get<bool>(FourCC("Prox")), std::optional<bool>(false));
  EXPECT_EQ(asked->Get<std::string>(FourCC("Serv")).value_or(""), who);
  EXPECT_FALSE(asked->Get<std::string>(FourCC("Usee"))) << "the anonymous name is no one's to keep";
  controller_->SupplyCredentials(std::string("someone"), std::string("secret"));
  ASSERT_TRUE(events_->WaitFor(kDownloadEventAuthRequired, 2, 10s)) << LogOf(*events_);
  EXPECT_EQ(Matching(server.Commands(), "USER someone").size(), 1u);
  asked = events_->Of(kDownloadEventAuthRequired).back();
  EXPECT_EQ(asked->Get<bool>(FourCC("Refu")), std::optional<bool>(true));
  EXPECT_EQ(asked->Get<std::string>(FourCC("Usee")).value_or(""), "someone");
  EXPECT_EQ(asked->Get<std::string>(FourCC("RepL")).value_or(""), "530 login incorrect");
  controller_->DeclineCredentials();
  const Outcome out = Finish();
  EXPECT_EQ(out.reason, kFinishFailed);
  EXPECT_EQ(out.errorCode, 530);
  const std::string said = "The server " + who + " refused the user name and password: 530 login incorrect";
  EXPECT_NE(out.failureText.find(said), std::string::npos) << out.failureText;
  EXPECT_NE(out.log.find(said), std::string::npos) << out.log;
}

// ---- squid: the FTP proxy (an HTTP proxy that fetches ftp URLs)

class SquidRoadTest : public FTPMainRoadTest {
 protected:
  void TearDown() override {
    FTPMainRoadTest::TearDown();
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
    SetFTPProxyCredentials(std::nullopt, std::nullopt);
  }
  static void UseFTPProxy(const testservers::SquidServer& proxy) {
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(
        values::Dictionary{{"FTPEnable", values::Value(1)},
                           {"FTPProxy", values::Value("127.0.0.1")},
                           {"FTPPort", values::Value(proxy.Port())}});
  }
  // Loopback names never go through a proxy, so the FTP server is named "127.1".
  static std::string Url(const testservers::VsftpdServer& server, const std::string& name) {
    return "ftp://" + server.User() + ":" + server.Password() + "@127.1:" + std::to_string(server.Port()) +
           "/" + name;
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// The proxy's challenge is answered with the FTP-proxy credentials, the FTP login goes to
// the proxy (never in the request line), and the download runs on one connection.
TEST_F(SquidRoadTest, TheFileComesThroughTheProxyWithItsCredentials) {
  testservers::VsftpdServer server({.log_protocol = true});
  testservers::SquidServer proxy({.user = "puser", .password = "ppass"});
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(proxy.ok());
  UseFTPProxy(proxy);
  SetFTPProxyCredentials("puser", "ppass");
  const std::string content = testsupport::RandomBytes(600000, 31);
  server.PutFile("proxied.bin", content);

  const Outcome out = Run(State({Url(server, "proxied.bin")}, 3));
  EXPECT_EQ(out.reason, kFinishComplete) << out.log;
  EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content));
  EXPECT_NE(out.log.find("Through the FTP proxy 127.0.0.1:" + std::to_string(proxy.Port())),
            std::string::npos)
      << out.log;
  EXPECT_EQ(out.log.find(server.Password()), std::string::npos) << "the password reached the log";
  const std::string access = proxy.AccessLog();
  EXPECT_EQ(Count(access, "/407 "), 1u) << access;
  EXPECT_EQ(Count(access, "/200 "), 1u) << "one connection fetched the file:\n" << access;
  EXPECT_NE(access.find(" puser "), std::string::npos) << access;
  const auto commands = server.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "USER " + server.User()), commands.end());
  EXPECT_EQ(Matching(commands, "RETR").size(), 1u);
}

// A wrong password for the FTP proxy is the proxy's refusal, asked and said as for the
// HTTP proxy: the question names the proxy, the user name sent and its reply; declined,
// the download fails saying who refused; answered, it goes on with the proxy's new pair.
TEST_F(SquidRoadTest, AProxyRefusingItsPasswordAsksForTheProxysCredentials) {
  testservers::VsftpdServer server({.log_protocol = true});
  testservers::SquidServer proxy({.user = "puser", .password = "ppass"});
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(proxy.ok());
  UseFTPProxy(proxy);
  const std::string content = testsupport::RandomBytes(300000, 32);
  server.PutFile("guarded.bin", content);
  const std::string who = "127.0.0.1:" + std::to_string(proxy.Port());

  SetFTPProxyCredentials("puser", "wrong");
  Start(State({Url(server, "guarded.bin")}, 1));
  ASSERT_TRUE(events_->WaitFor(kDownloadEventAuthRequired, 1, 20s)) << LogOf(*events_);
  auto asked = events_->Of(kDownloadEventAuthRequired).back();
  EXPECT_EQ(asked->Get<bool>(FourCC("Prox")), std::optional<bool>(true));
  EXPECT_EQ(asked->Get<bool>(FourCC("Refu")), std::optional<bool>(true));
  EXPECT_EQ(asked->Get<std::string>(FourCC("Serv")).value_or(""), who);
  EXPECT_EQ(asked->Get<std::string>(FourCC("Usee")).value_or(""), "puser");
  const std::string reply = asked->Get<std::string>(FourCC("RepL")).value_or("");
  EXPECT_NE(reply.find(" 407 "), std::string::npos) << reply;
  controller_->DeclineCredentials();
  Outcome out = Finish();
  EXPECT_EQ(out.reason, kFinishFailed) << out.log;
  const std::string said = "The proxy " + who + " refused the user name and password: " + reply;
  EXPECT_NE(out.failureText.find(said), std::string::npos) << out.failureText;
  EXPECT_NE(out.log.find(said), std::string::npos) << out.log;

  // The same through a question answered with the proxy's right pair.
  Start(State({Url(server, "guarded.bin")}, 1));
  ASSERT_TRUE(events_->WaitFor(kDownloadEventAuthRequired, 2, 20s)) << LogOf(*events_);
  EXPECT_EQ(events_->Of(kDownloadEventAuthRequired).back()->Get<bool>(FourCC("Prox")),
            std::optional<bool>(true));
  SetFTPProxyCredentials("puser", "ppass");
  controller_->ResumeWithProxyCredentials();
  out = Finish();
  EXPECT_EQ(out.reason, kFinishComplete) << out.log;
  EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content));
}

// A download resumed through the proxy asks from a little before what it has and checks
// those bytes: squid's 206 holds the file's bytes only when it cuts the range from the
// whole file (the server refuses REST and squid may fetch it all); when it answers 200,
// or when the server takes REST and squid's 206 holds bytes from twice the offset, the
// file is fetched again from 0. Past the file's middle twice the offset is past its end,
// and that 206 brings no byte at all: the same refetch, never a retry that brings nothing
// again. curl -C through the same squid and server gets those wrong bytes, and a file cut
// short.
TEST_F(SquidRoadTest, ResumesWhereTheProxysAnswerHoldsTheFilesBytes) {
  struct Case {
    const char* name;
    bool refuseRest;
    bool sliceRanges;
    std::size_t onDisk;
    const char* logged;  // nothing: resumed
    const char* status;  // of the proxy's answers, in its access log
  };
  const std::string content = testsupport::RandomBytes(1000000, 32);
  for (const Case& c :
       {Case{"squid cuts the range from the whole file", true, true, 300000, nullptr, "/206 "},
        Case{"squid sends the whole file", true, false, 300000,
             "The FTP proxy does not resume: the file is fetched again from its start", "/200 "},
        Case{"squid's 206 holds bytes from elsewhere", false, false, 300000,
             "The FTP proxy's resumed answer is not the file's bytes: the file is fetched again "
             "from its start",
             "/206 "},
        Case{"squid's 206 brings no byte", false, false, 600000,
             "The FTP proxy's resumed answer brought no byte: the file is fetched again from its start",
             "/206 "}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    testservers::VsftpdServer server({.log_protocol = true, .refuse_rest = c.refuseRest});
    testservers::SquidServer proxy({.slice_ranges = c.sliceRanges});
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(proxy.ok());
    UseFTPProxy(proxy);
    server.PutFile("resumed.bin", content);

    const Outcome out = Run(State({Url(server, "resumed.bin")}, 3, static_cast<std::int64_t>(content.size()),
                                  content.substr(0, c.onDisk)),
                            30s);
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content)) << out.log;
    EXPECT_NE(out.log.find("Range: bytes=" + std::to_string(c.onDisk - kFTPProxyOverlap) + "-"),
              std::string::npos)
        << out.log;
    EXPECT_NE(proxy.AccessLog().find(c.status), std::string::npos) << proxy.AccessLog();
    EXPECT_EQ(out.log.find("retrying in"), std::string::npos) << out.log;
    if (c.logged) {
      EXPECT_NE(out.log.find(c.logged), std::string::npos) << out.log;
    } else {
      EXPECT_EQ(out.log.find("fetched again"), std::string::npos) << out.log;
      EXPECT_EQ(Count(proxy.AccessLog(), "GET "), 1u) << proxy.AccessLog();
    }
  }
}

// A file that changed length on the server between a stop and the resume: through the
// proxy as directly, the new length is a new version, fetched from its start and filed at
// its own length, whether it grew or shrank.
TEST_F(SquidRoadTest, AFileOfAnotherLengthIsFetchedAsItsNewVersion) {
  struct Case {
    const char* name;
    std::size_t newSize;
  };
  constexpr std::size_t kOldSize = 1000000;
  const std::string before = testsupport::RandomBytes(kOldSize, 33);
  const std::string onDisk = before.substr(0, 300000);
  int seed = 34;
  for (const Case& c : {Case{"grown", kOldSize + 150000}, Case{"shrunk", 200000}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");
    testservers::VsftpdServer server({.log_protocol = true});
    testservers::SquidServer proxy;
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(proxy.ok());
    UseFTPProxy(proxy);
    const std::string after = testsupport::RandomBytes(c.newSize, seed++);
    server.PutFile("changed.bin", after);

    const Outcome out =
        Run(State({Url(server, "changed.bin")}, 3, static_cast<std::int64_t>(kOldSize), onDisk));
    EXPECT_EQ(out.reason, kFinishComplete) << out.log;
    EXPECT_EQ(out.file.size(), after.size()) << out.log;
    EXPECT_TRUE(out.file == after) << "the filed file is not the server's new version\n" << out.log;
    EXPECT_NE(out.log.find("The file changed on the server, starting again"), std::string::npos) << out.log;
  }
}

// ---- pyftpdlib: explicit TLS with several connections, and a server without MDTM

class PyftpdlibRoadTest : public FTPMainRoadTest {
 protected:
  void TearDown() override {
    FTPMainRoadTest::TearDown();
    LoadAcceptedCertificates(values::Value(), values::Value());
  }
  // The user accepted the server's self-signed certificate.
  static void Accept(const testservers::PyftpdlibServer& server) {
    SaveAcceptedCertificate(*values::Url::Create(server.Url("ftps", "")),
                            *net::Certificate::FromPem(server.Identity().certificate_pem), true);
  }
};

// pyftpdlib secures a data connection as soon as it is made and drops it when no transfer
// command came before the handshake ended: every further connection, which resumes at its
// piece, must still get its data.
TEST_F(PyftpdlibRoadTest, ProtectedPiecesOfOneFileEachGetTheirData) {
  testservers::PyftpdlibServer server({.tls = true, .rate = 1 << 20});
  ASSERT_TRUE(server.ok());
  Accept(server);
  const std::string content = testsupport::RandomBytes(3000000, 51);
  server.PutFile("pieces.bin", content);

  const Outcome out = Run(State({server.Url("ftps", "pieces.bin")}, 3));
  EXPECT_EQ(out.reason, kFinishComplete) << out.log << server.Log();
  EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content));
  EXPECT_EQ(out.log.find("Connection reset"), std::string::npos) << out.log;
  const auto commands = server.Commands();
  EXPECT_GE(Matching(commands, "REST ").size(), 2u) << "the file was not fetched in pieces";
  EXPECT_NE(std::find(commands.begin(), commands.end(), "PROT P"), commands.end());
}

// A server that names no time for its files (no MDTM) cannot tell a new version of the
// same size: the resume after a stop asks for the bytes before its offset too and finds
// the file changed when they are not those held; the same file resumes where it stopped.
TEST_F(PyftpdlibRoadTest, AResumeWithoutFileTimesChecksTheBytesBeforeItsOffset) {
  struct Case {
    const char* scheme;
    bool changed;  // in place: the same size, other bytes
  };
  constexpr std::size_t kSize = 3000000;
  testservers::PyftpdlibServer server({.tls = true, .mdtm = false});
  ASSERT_TRUE(server.ok());
  Accept(server);
  int seed = 70;
  for (const Case& c : {Case{"ftp", true}, Case{"ftps", true}, Case{"ftp", false}, Case{"ftps", false}}) {
    SCOPED_TRACE(std::string(c.scheme) + (c.changed ? ", changed in place" : ", unchanged"));
    const std::string name = "nomdtm" + std::to_string(seed) + ".bin";
    const std::string before = testsupport::RandomBytes(kSize, seed++);
    const std::string after = c.changed ? testsupport::RandomBytes(kSize, seed++) : before;
    server.PutFile(name, before);
    std::filesystem::remove(dir_ + "/file.bin");
    std::filesystem::remove(dir_ + "/downloadInfo");

    const Outcome stopped = RunUntilSomeBytesAreOnDisk(State({server.Url(c.scheme, name)}, 3));
    ASSERT_EQ(stopped.reason, kFinishStopped) << stopped.log;
    const RangeList saved = RangesOnDisk();
    ASSERT_GT(SumRangeLengths(saved), 0);
    server.PutFile(name, after);
    const std::size_t commandsBefore = server.Commands().size();

    auto state = State({server.Url(c.scheme, name)}, 3, static_cast<std::int64_t>(kSize));
    ASSERT_TRUE(stopped.entries.IsArray());
    state->urlEntries = *stopped.entries.AsArray();
    const std::size_t logBefore = LogOf(*events_).size();
    const Outcome done = Run(std::move(state));
    EXPECT_EQ(done.reason, kFinishComplete) << done.log;
    EXPECT_TRUE(done.file == after) << "bytes of two versions were joined\n" << done.log.substr(logBefore);
    EXPECT_EQ(done.log.find("The file changed on the server, starting again", logBefore) != std::string::npos,
              c.changed)
        << done.log.substr(logBefore);
    const auto commands = server.Commands();
    const auto restarts =
        Matching(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                          commands.end()),
                 "REST ");
    if (!c.changed && saved.front().location == 0 && saved.front().length > kFTPResumeOverlap) {
      // The first resume asks for the bytes before the end of the first saved range.
      EXPECT_NE(std::find(restarts.begin(), restarts.end(),
                          "REST " + std::to_string(saved.front().length - kFTPResumeOverlap)),
                restarts.end())
          << done.log.substr(logBefore);
    }
  }
}

// ---- AFP

class AFPRoadTest : public FTPMainRoadTest {
 protected:
  void SetUp() override {
    FTPMainRoadTest::SetUp();
    volume_ = testsupport::MakeTempDir("volume");
    std::filesystem::create_directories(volume_ + "/folder");
    content_ = testsupport::RandomBytes(700000, 3);
    std::ofstream(volume_ + "/folder/file.bin", std::ios::binary) << content_;
    ownedMounter_ = std::make_unique<fakes::FakeVolumeMounter>();
    mounter_ = ownedMounter_.get();
    mounter_->AddVolume("Share", volume_);
  }
  void TearDown() override {
    FTPMainRoadTest::TearDown();
    VolumeMounterSlot::Set(nullptr);
  }

  std::string volume_;
  std::string content_;
  std::unique_ptr<fakes::FakeVolumeMounter> ownedMounter_;  // until a test installs it
  fakes::FakeVolumeMounter* mounter_ = nullptr;
};

TEST_F(AFPRoadTest, FileComesFromTheMountedVolumeAndTheVolumeIsLetGo) {
  VolumeMounterSlot::Set(std::move(ownedMounter_));
  const Outcome out = Run(State({"afp://server.test/Share/folder/file.bin"}, 4));
  EXPECT_EQ(out.reason, kFinishComplete) << out.log;
  EXPECT_EQ(testsupport::Sha1Of(out.file), testsupport::Sha1Of(content_));
  EXPECT_EQ(mounter_->calls.size(), 1u) << "afp downloads run on one connection";
  EXPECT_EQ(mounter_->mounted, 0);
  EXPECT_NE(out.log.find("Starting Volume Mount\r"), std::string::npos);
  EXPECT_NE(out.log.find("opening stream...\r"), std::string::npos);
}

TEST_F(AFPRoadTest, MountOutcomes) {
  struct Case {
    const char* name;
    int completeWith;
    const char* url;
    std::int32_t reason;
    std::int32_t code;
    const char* logged;
  };
  VolumeMounterSlot::Set(std::move(ownedMounter_));
  for (const Case& c :
       {Case{"no volume name", 0, "afp://server.test/Share", kFinishFailed, -50, "URL has no volume name\r"},
        Case{"mount failed", -5016, "afp://server.test/Share/folder/file.bin", kFinishFailed, -5016,
             "Volume Mount completed with status -5016"},
        Case{"user cancelled", -128, "afp://server.test/Share/folder/file.bin", kFinishStopped, 0,
             "user cancelled"}}) {
    SCOPED_TRACE(c.name);
    mounter_->complete_with = c.completeWith;
    const Outcome out = Run(State({c.url}, 1));
    EXPECT_EQ(out.reason, c.reason) << out.log;
    EXPECT_EQ(out.errorCode, c.code);
    EXPECT_NE(out.log.find(c.logged), std::string::npos) << out.log;
  }
}

TEST_F(AFPRoadTest, WithoutAnAFPClientTheDownloadFailsSayingSo) {
  VolumeMounterSlot::Set(nullptr);
  const Outcome out = Run(State({"afp://server.test/Share/folder/file.bin"}, 1));
  EXPECT_EQ(out.reason, kFinishFailed);
  EXPECT_EQ(out.errorDomain, static_cast<std::int32_t>(net::ErrorDomain::kMacOsStatus));
  EXPECT_EQ(out.errorCode, kVolumeMountUnsupported);
  EXPECT_NE(out.log.find("AFP volumes cannot be mounted on this system\r"), std::string::npos) << out.log;
  EXPECT_NE(out.log.find("Volume Mount failed instantly: -4\r"), std::string::npos);
}

}  // namespace
}  // namespace engine
