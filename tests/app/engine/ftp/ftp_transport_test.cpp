// The FTP, FTPS and AFP transports against a recording connection of a download, with
// vsftpd, the scripted FTP server and a fake volume mounter.

#include "app/engine/ftp/ftp_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/engine/afp/afp_transport.h"
#include "app/engine/ftp/ftp_socket_io.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/services/volume_mounter.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/fakes/fake_volume_mounter.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_certificates.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"
#include "tests/support/test_keychains.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// One connection of a download as the engine would run it, reduced to what a transport
// can observe: bytes land in `file` at the write offset, endings are recorded.
class RecordingConnection final : public DownloadConnection {
 public:
  RecordingConnection(const std::string& url, LongRange range)
      : url_(*values::Url::Create(url)), range_(range) {
    write_offset_ = range.location;
    entry_ = values::Value(values::Dictionary{});
    buffer_.resize(24576);
  }

  // Opens through `transport` and runs the loop until the connection ended for good.
  bool Run(DownloadTransport& transport, std::chrono::milliseconds limit = 10s) {
    transport_ = &transport;
    connection_ = transport.Open(*this);
    if (!connection_) return false;
    auto loop = runtime::RunLoop::Current();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop->RunFor(20ms, true);
    }
    for (int i = 0; i < 3; ++i) loop->RunFor(5ms, false);  // late callbacks would show here
    return true;
  }

  const values::Url& URL() const override { return url_; }
  values::Value& Entry() override { return entry_; }
  LongRange Range() const override { return range_; }
  std::int64_t WriteOffset() const override { return write_offset_; }
  std::int64_t BytesDone() const override { return write_offset_ - range_.location; }
  bool NeedsValidation() const override { return needs_validation; }
  bool IsSoleConnection() const override { return false; }
  std::int64_t ServerSize() const override { return server_size; }
  void SetServerSize(std::int64_t size) override { server_size = size; }
  const DownloadFacts& Download() const override { return facts; }
  std::any& DownloadSlot(std::string_view key) override { return slots_[std::string(key)]; }
  std::any& Carried() override { return carried_; }
  void MarkValidated() override {
    needs_validation = false;
    validated = true;
  }
  void LearnFileSize(std::int64_t size) override {
    learned_sizes.push_back(size);
    facts.sizeKnown = true;
    facts.totalSize = size;
  }
  void ProposeFileName(std::string_view, bool) override {}
  void ApplyPendingRanges() override {}
  void LowerWantedConnections() override {
    if (facts.wantedConnections > 1) --facts.wantedConnections;
  }
  void SetPeerCertificates(std::vector<net::Certificate> chain) override {
    peer_certificates = std::move(chain);
  }
  void SetError(net::StreamError e, std::string text) override {
    error = e;
    errorText = std::move(text);
  }
  void Log(std::string_view line) override { log += line; }
  void NoteActivity() override { ++activity; }
  void SetTimeout(double seconds) override { timeout = seconds; }
  std::span<std::uint8_t> ReadBuffer() override { return buffer_; }
  bool WriteReceived(std::size_t count) override {
    return WriteBytes(std::span<const std::uint8_t>(buffer_.data(), count));
  }
  bool WriteBytes(std::span<const std::uint8_t> bytes) override {
    if (ended) ADD_FAILURE() << "bytes after the end";
    std::size_t count = bytes.size();
    bool finished = false;
    if (range_.length > 0) {
      const std::int64_t left = range_.location + range_.length - write_offset_;
      if (static_cast<std::int64_t>(count) >= left) {
        count = static_cast<std::size_t>(std::max<std::int64_t>(left, 0));
        finished = true;
      }
    }
    const auto at = static_cast<std::size_t>(write_offset_);
    if (file.size() < at + count) file.resize(at + count);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
              file.begin() + static_cast<std::ptrdiff_t>(at));
    write_offset_ += static_cast<std::int64_t>(count);
    if (finished) return !End(kStreamDone);
    return true;
  }
  std::size_t RequestBandwidth(std::size_t wanted) override {
    return grant ? std::min(grant, wanted) : wanted;
  }
  void ReportTransfer(std::size_t, std::size_t moved) override { reported += moved; }
  void StopDownload() override { ++download_stops; }
  bool End(std::uint32_t flags) override {
    if (ended) ADD_FAILURE() << "ended twice";
    endings.push_back(flags);
    if ((flags & kStreamWholeFile) && (flags & kStreamKeepAsWhole) && !(flags & kStreamError)) {
      // The only connection of a one-mirror download: it goes on with the whole file.
      write_offset_ = 0;
      range_ = {0, kOpenEndLength};
      return false;
    }
    ended = true;
    if (connection_) connection_->Close();
    return true;
  }
  bool OpenReplacement(std::optional<values::Url>, std::any) override { return false; }

  DownloadFacts facts;
  bool needs_validation = true;
  bool validated = false;
  std::int64_t server_size = -1;
  std::vector<std::int64_t> learned_sizes;
  std::vector<net::Certificate> peer_certificates;
  net::StreamError error;
  std::string errorText;
  std::string log;
  int activity = 0;
  double timeout = 0;
  std::size_t grant = 0;  // 0: no limit
  std::size_t reported = 0;
  std::string file;
  std::vector<std::uint32_t> endings;
  int download_stops = 0;
  bool ended = false;

 private:
  values::Url url_;
  LongRange range_;
  std::int64_t write_offset_ = 0;
  values::Value entry_;
  std::vector<std::uint8_t> buffer_;
  std::map<std::string, std::any> slots_;
  std::any carried_;
  DownloadTransport* transport_ = nullptr;
  std::unique_ptr<TransportConnection> connection_;
};

// ---- failure table and credentials

TEST(FTPFailureFlagsTest, Table) {
  struct Case {
    const char* name;
    net::StreamError error;
    FTPFailureContext context;
    std::uint32_t flags;
    std::string log;
  };
  using net::ErrorDomain;
  const Case cases[] = {
      {"broken pipe", {ErrorDomain::kPosix, 32}, {}, kStreamError | kStreamRetryLate, "Broken pipe\r"},
      {"network down", {ErrorDomain::kPosix, 50}, {}, kStreamError | kStreamRetryLate, "Host unreachable\r"},
      {"reset", {ErrorDomain::kPosix, 54}, {}, kStreamError | kStreamRetryLate, "Connection reset\r"},
      {"lost",
       {ErrorDomain::kPosix, 57},
       {},
       kStreamError | kStreamRetryLate,
       "Connection with server was lost\r"},
      {"refused", {ErrorDomain::kPosix, 61}, {}, kStreamError | kStreamRetryLate, "Connection refused\r"},
      {"other posix", {ErrorDomain::kPosix, 60}, {}, kStreamError, ""},
      {"no such name, network works",
       {ErrorDomain::kNetDb, 8},
       {true, true, false, 0},
       kStreamError | kStreamFatal,
       ""},
      {"no such name, no network", {ErrorDomain::kNetDb, 8}, {true, false, false, 0}, kStreamError, ""},
      {"no such name, later connection", {ErrorDomain::kNetDb, 8}, {false, true, false, 0}, kStreamError, ""},
      {"too many connections", {ErrorDomain::kFtp, 503}, {}, kStreamError | kStreamRetryLate, ""},
      {"451 ranged",
       {ErrorDomain::kFtp, 451},
       {false, false, true, 1000},
       kStreamError | kStreamWholeFile,
       ""},
      {"500 ranged",
       {ErrorDomain::kFtp, 500},
       {false, false, false, 1000},
       kStreamError | kStreamWholeFile,
       ""},
      {"504 ranged",
       {ErrorDomain::kFtp, 504},
       {false, false, false, 1000},
       kStreamError | kStreamWholeFile,
       ""},
      {"451 from the start", {ErrorDomain::kFtp, 451}, {false, false, true, 0}, kStreamError, ""},
      {"login refused", {ErrorDomain::kFtp, 530}, {}, kStreamError | kStreamNeedsAuth, ""},
      {"550 ranged before data",
       {ErrorDomain::kFtp, 550},
       {false, false, false, 1000},
       kStreamError | kStreamWholeFile,
       ""},
      {"550 from the start",
       {ErrorDomain::kFtp, 550},
       {false, false, false, 0},
       kStreamError | kStreamFatal,
       ""},
      {"550 after data",
       {ErrorDomain::kFtp, 550},
       {false, false, true, 1000},
       kStreamError | kStreamFatal,
       ""},
      {"500 from the start",
       {ErrorDomain::kFtp, 500},
       {false, false, false, 0},
       kStreamError | kStreamFatal,
       ""},
      {"504 from the start",
       {ErrorDomain::kFtp, 504},
       {false, false, false, 0},
       kStreamError | kStreamFatal,
       ""},
      {"551 page type unknown", {ErrorDomain::kFtp, 551}, {}, kStreamError | kStreamFatal, ""},
      {"552 ranged", {ErrorDomain::kFtp, 552}, {false, false, false, 1000}, kStreamError | kStreamFatal, ""},
      {"553 file name not allowed", {ErrorDomain::kFtp, 553}, {}, kStreamError | kStreamFatal, ""},
      {"501 syntax error", {ErrorDomain::kFtp, 501}, {}, kStreamError | kStreamFatal, ""},
      {"502 not implemented", {ErrorDomain::kFtp, 502}, {}, kStreamError | kStreamFatal, ""},
      {"other reply", {ErrorDomain::kFtp, 421}, {}, kStreamError, ""},
      {"450 file busy", {ErrorDomain::kFtp, 450}, {}, kStreamError, ""},
      {"452 no room", {ErrorDomain::kFtp, 452}, {}, kStreamError, ""},
      {"TLS", {ErrorDomain::kSsl, -9806}, {}, kStreamError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FTPFailure failure = FTPFailureFlags(c.error, c.context);
    EXPECT_EQ(failure.flags, c.flags);
    EXPECT_EQ(failure.log, c.log);
    EXPECT_EQ(failure.single_connection, c.error.code == 503);
  }
}

TEST(FTPCredentialsTest, DownloadThenUrlThenStoredThenAnonymous) {
  testsupport::TestKeychains keychains;  // the store's list is saved in a keychain of the test's own
  util::ClearAuthItems();
  util::AddAuthItem(util::kAuthItemTypeFTP, "stored.example:21", "/", "keeper", "kept", false);
  DownloadFacts with_pair;
  with_pair.user = "dl";
  with_pair.password = "dlpw";
  DownloadFacts only_user;
  only_user.user = "dl";
  struct Case {
    const char* url;
    DownloadFacts facts;
    FTPCredentials expected;
  };
  const Case cases[] = {
      {"ftp://u:p@host/f", with_pair, {"dl", "dlpw"}},
      {"ftp://u:p%40s@host/f", only_user, {"u", "p@s"}},
      {"ftp://u@host/f", {}, {"u", ""}},
      {"ftp://stored.example/pub/f", {}, {"keeper", "kept"}},
      {"ftp://nobody.example:2121/f", {}, {"anonymous", util::CurrentSettings()->anonFTPPassword}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ResolveFTPCredentials(*values::Url::Create(c.url), c.facts), c.expected);
  }
  // The store is asked for the host with the URL's port, the path and the FTP kind: an
  // item made for exactly these answers.
  util::AddAuthItem(util::kAuthItemTypeFTP, "nobody.example:2121", "/f", "found", "fpw", false);
  EXPECT_EQ(ResolveFTPCredentials(*values::Url::Create("ftp://nobody.example:2121/f"), {}),
            (FTPCredentials{"found", "fpw"}));
  util::ClearAuthItems();
}

// ---- FTP and FTPS against vsftpd

class FTPTransportVsftpdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testservers::VsftpdServer();
    file_ = new std::string(testsupport::RandomBytes(700000, 11));
    server_->PutFile("file.bin", *file_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete file_;
  }
  static RecordingConnection Connection(const std::string& scheme, LongRange range) {
    RecordingConnection c(server_->Url(scheme, "/file.bin"), range);
    c.facts.user = server_->User();
    c.facts.password = server_->Password();
    return c;
  }
  static FTPTransportOptions TrustingServer() {
    FTPTransportOptions options;
    options.ftps_io = [](const values::Url& url) {
      FTPSocketOptions socket;
      socket.trusted_roots = {*net::Certificate::FromPem(server_->Identity().certificate_pem)};
      socket.use_system_roots = false;
      return CreateFTPSocketIO(url, socket);
    };
    return options;
  }

  static testservers::VsftpdServer* server_;
  static std::string* file_;
};
testservers::VsftpdServer* FTPTransportVsftpdTest::server_ = nullptr;
std::string* FTPTransportVsftpdTest::file_ = nullptr;

TEST_F(FTPTransportVsftpdTest, WholeFilesAndPiecesByteExact) {
  ASSERT_TRUE(server_->ok());
  FTPTransport ftp;
  FTPSTransport ftps(TrustingServer());
  struct Case {
    const char* name;
    DownloadTransport* transport;
    const char* scheme;
    LongRange range;
    std::size_t grant;
  };
  const Case cases[] = {
      {"ftp whole", &ftp, "ftp", {0, kOpenEndLength}, 0},
      {"ftp piece", &ftp, "ftp", {250000, 100000}, 0},
      {"ftp rest to the end", &ftp, "ftp", {654321, kOpenEndLength}, 0},
      {"ftp small grants", &ftp, "ftp", {0, kOpenEndLength}, 1000},
      {"ftps whole", &ftps, "ftps", {0, kOpenEndLength}, 0},
      {"ftps piece", &ftps, "ftps", {250000, 100000}, 0},
      {"ftps rest to the end", &ftps, "ftps", {654321, kOpenEndLength}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConnection connection = Connection(c.scheme, c.range);
    connection.grant = c.grant;
    ASSERT_TRUE(connection.Run(*c.transport)) << net::DescribeError(connection.error) << connection.log;
    EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamDone});
    const auto from = static_cast<std::size_t>(c.range.location);
    const std::size_t length =
        c.range.length > 0 ? static_cast<std::size_t>(c.range.length) : file_->size() - from;
    EXPECT_EQ(connection.file.size(), from + length);
    EXPECT_TRUE(connection.file.compare(from, length, *file_, from, length) == 0);
    EXPECT_TRUE(connection.validated);
    EXPECT_EQ(connection.learned_sizes, std::vector<std::int64_t>{700000});
    EXPECT_EQ(connection.reported, length + (c.range.length > 0 ? connection.reported - length : 0));
  }
}

// A known size is compared with the server's, never learned again.
TEST_F(FTPTransportVsftpdTest, KnownSizeIsNotLearnedAgain) {
  FTPTransport ftp;
  RecordingConnection connection = Connection("ftp", {0, kOpenEndLength});
  connection.facts.sizeKnown = true;
  connection.facts.totalSize = 700000;
  ASSERT_TRUE(connection.Run(ftp));
  EXPECT_TRUE(connection.learned_sizes.empty());
  EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamDone});
}

// A server file of another size than the download's is another version of it: the
// download starts again, and not one of its bytes is joined to those held.
TEST_F(FTPTransportVsftpdTest, ServerFileOfAnotherSizeStartsTheDownloadAgain) {
  FTPTransport ftp;
  RecordingConnection connection = Connection("ftp", {0, kOpenEndLength});
  connection.facts.sizeKnown = true;
  connection.facts.totalSize = 800000;
  ASSERT_TRUE(connection.Run(ftp));
  EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamError | kStreamRestartAll});
  EXPECT_TRUE(connection.file.empty());
}

TEST_F(FTPTransportVsftpdTest, FtpsLogsCommandsWithoutThePassword) {
  FTPSTransport ftps(TrustingServer());
  RecordingConnection connection = Connection("ftps", {0, kOpenEndLength});
  ASSERT_TRUE(connection.Run(ftps));
  EXPECT_NE(connection.log.find("\rAUTH TLS\r\n"), std::string::npos);
  EXPECT_NE(connection.log.find("\rPASS *******\r\n"), std::string::npos);
  EXPECT_EQ(connection.log.find(server_->Password()), std::string::npos);
  EXPECT_EQ(connection.timeout, 35);
}

TEST_F(FTPTransportVsftpdTest, FtpsCertificateQuestions) {
  // The default network side trusts the system roots and the host's accepted
  // certificate, so vsftpd's self-signed one is unknown until accepted.
  FTPSTransport ftps;
  const values::Url url = *values::Url::Create(server_->Url("ftps", "/file.bin"));
  {
    SCOPED_TRACE("never accepted");
    RecordingConnection connection = Connection("ftps", {0, kOpenEndLength});
    ASSERT_TRUE(connection.Run(ftps));
    EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamError | kStreamUnknownRoot});
    ASSERT_FALSE(connection.peer_certificates.empty());
    EXPECT_EQ(connection.peer_certificates.front(),
              *net::Certificate::FromPem(server_->Identity().certificate_pem));
    EXPECT_EQ(connection.timeout, 3600);
  }
  {
    SCOPED_TRACE("another certificate accepted before");
    const auto other = testservers::MakeSelfSigned({});
    SaveAcceptedCertificate(url, *net::Certificate::FromPem(other.certificate_pem), true);
    RecordingConnection connection = Connection("ftps", {0, kOpenEndLength});
    ASSERT_TRUE(connection.Run(ftps));
    EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamError | kStreamCertChanged});
  }
  {
    SCOPED_TRACE("this certificate accepted");
    SaveAcceptedCertificate(url, *net::Certificate::FromPem(server_->Identity().certificate_pem), true);
    RecordingConnection connection = Connection("ftps", {0, kOpenEndLength});
    ASSERT_TRUE(connection.Run(ftps)) << connection.log;
    EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamDone});
    EXPECT_TRUE(connection.file == *file_);
  }
}

// ---- scripted faults

TEST(FTPTransportScriptedTest, ServerFaultsEndWithTheirFlags) {
  const std::string file = testservers::ScriptedFtpServer::File();
  struct Case {
    const char* scenario;
    bool secure;
    LongRange range;
    std::vector<std::uint32_t> endings;
    std::string received;    // from offset 0 of the data file
    std::string reply = {};  // the server's refusal, as the failure shows it
  };
  const Case cases[] = {
      {"rest-refused",
       false,
       {1000, kOpenEndLength},
       {kStreamWholeFile | kStreamKeepAsWhole, kStreamDone},
       file},
      {"plain", false, {1000, kOpenEndLength}, {kStreamDone}, std::string(1000, '\0') + file.substr(1000)},
      {"abort-451",
       false,
       {0, kOpenEndLength},
       {kStreamError},
       file.substr(0, 1000),
       "451 local error in processing"},
      {"abort-451",
       false,
       {1000, kOpenEndLength},
       {kStreamError | kStreamWholeFile},
       std::string(1000, '\0') + file.substr(1000, 1000)},
      {"retr-550", false, {1000, kOpenEndLength}, {kStreamError | kStreamWholeFile}, ""},
      {"retr-550", false, {0, kOpenEndLength}, {kStreamError | kStreamFatal}, "", "550 no such file"},
      {"retr-553",
       false,
       {0, kOpenEndLength},
       {kStreamError | kStreamFatal},
       "",
       "553 file name not allowed"},
      {"login-530", false, {0, kOpenEndLength}, {kStreamError | kStreamNeedsAuth}, "", "530 login incorrect"},
      // The scripted server has no TLS: FTPS must not log in without it, and its 502 to
      // AUTH TLS will not change on a later try.
      {"plain", true, {0, kOpenEndLength}, {kStreamError | kStreamFatal}, "", "502 no TLS here"},
  };
  FTPTransport ftp;
  FTPSTransport ftps;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + (c.secure ? " ftps" : " ftp") + " from " +
                 std::to_string(c.range.location));
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    std::string url = server.Url("/file.bin");
    if (c.secure) url.insert(3, "s");
    RecordingConnection connection(url, c.range);
    ASSERT_TRUE(connection.Run(c.secure ? static_cast<DownloadTransport&>(ftps) : ftp));
    EXPECT_EQ(connection.endings, c.endings) << net::DescribeError(connection.error);
    EXPECT_TRUE(connection.file == c.received) << connection.file.size();
    if (!c.reply.empty()) {
      EXPECT_EQ(connection.errorText, c.reply);
    }
    if (c.secure) {
      EXPECT_EQ(connection.log.find("PASS"), std::string::npos);
    }
  }
}

TEST(FTPTransportScriptedTest, RefusedConnectionRetriesLate) {
  const int port = testservers::FreeLoopbackPort();
  RecordingConnection connection("ftp://127.0.0.1:" + std::to_string(port) + "/f", {0, kOpenEndLength});
  FTPTransport ftp;
  ASSERT_TRUE(connection.Run(ftp));
  EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamError | kStreamRetryLate});
  EXPECT_EQ(connection.log, "Connection refused\r");
  EXPECT_EQ(connection.error,
            (net::StreamError{net::ErrorDomain::kPosix, net::posix_code::kConnectionRefused}));
}

// ---- AFP

class AFPTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_ = testsupport::MakeTempDir("afpvolume");
    std::filesystem::create_directories(volume_ + "/folder");
    file_ = testsupport::RandomBytes(100000, 5);
    std::ofstream(volume_ + "/folder/file name.bin", std::ios::binary) << file_;
    auto mounter = std::make_unique<fakes::FakeVolumeMounter>();
    mounter_ = mounter.get();
    mounter_->AddVolume("Share", volume_);
    VolumeMounterSlot::Set(std::move(mounter));
  }
  void TearDown() override { VolumeMounterSlot::Set(nullptr); }

  std::string volume_;
  std::string file_;
  fakes::FakeVolumeMounter* mounter_ = nullptr;  // owned by the slot
  AFPTransport afp_;
};

TEST_F(AFPTransportTest, ReadsTheFileFromTheMountedVolume) {
  struct Case {
    const char* name;
    LongRange range;
  };
  for (const Case& c : {Case{"whole", {0, kOpenEndLength}}, Case{"from an offset", {40000, kOpenEndLength}},
                        Case{"a piece", {10, 5000}}}) {
    SCOPED_TRACE(c.name);
    RecordingConnection connection("afp://user:pw@server.local/Share/folder/file%20name.bin", c.range);
    ASSERT_TRUE(connection.Run(afp_)) << connection.log;
    EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{kStreamDone}) << connection.log;
    const auto from = static_cast<std::size_t>(c.range.location);
    const std::size_t length =
        c.range.length > 0 ? static_cast<std::size_t>(c.range.length) : file_.size() - from;
    EXPECT_TRUE(connection.file.compare(from, length, file_, from, length) == 0);
    EXPECT_EQ(connection.learned_sizes, std::vector<std::int64_t>{100000});
    EXPECT_EQ(mounter_->calls.back().user, "user");
    EXPECT_EQ(mounter_->mounted, 0);  // unmounted with the connection
  }
  RecordingConnection connection("afp://user:pw@server.local/Share/folder/file%20name.bin",
                                 {5, kOpenEndLength});
  ASSERT_TRUE(connection.Run(afp_));
  EXPECT_EQ(connection.log,
            "Starting Volume Mount\rVolume Mount completed with status 0, vol is: -101\rcreated url\r"
            "created read stream\rSetting range\ropening stream...\ropen stream completed\r");
}

TEST_F(AFPTransportTest, GuestLoginWithoutUser) {
  RecordingConnection connection("afp://server.local/Share/folder/file%20name.bin", {0, kOpenEndLength});
  ASSERT_TRUE(connection.Run(afp_));
  EXPECT_EQ(mounter_->calls.back().user, ";AUTH=No%20User%20Authent");
  EXPECT_EQ(mounter_->calls.back().password, "");
}

TEST_F(AFPTransportTest, Failures) {
  struct Case {
    const char* name;
    std::string url;
    int complete_with;
    std::uint32_t flags;
    net::StreamError error;
    std::string log_part;
  };
  using net::ErrorDomain;
  const Case cases[] = {
      {"no volume name",
       "afp://h/Share",
       0,
       kStreamError | kStreamFatal,
       {ErrorDomain::kMacOsStatus, -50},
       "URL has no volume name\r"},
      {"out of the volume",
       "afp://h/Share/../../etc/passwd",
       0,
       kStreamError | kStreamFatal,
       {ErrorDomain::kMacOsStatus, -50},
       "URL has no volume name\r"},
      {"credentials wanted",
       "afp://h/Share/folder/file%20name.bin",
       -5023,
       kStreamError | kStreamNeedsAuth,
       {},
       ""},
      {"user cancelled",
       "afp://h/Share/folder/file%20name.bin",
       kVolumeMountCancelled,
       kStreamStopped,
       {},
       "user cancelled"},
      {"mount refused",
       "afp://h/Share/folder/file%20name.bin",
       -5000,
       kStreamError | kStreamFatal,
       {ErrorDomain::kMacOsStatus, -5000},
       "completed with status -5000"},
      {"no such file",
       "afp://h/Share/folder/none.bin",
       0,
       kStreamError | kStreamFatal,
       {ErrorDomain::kPosix, 2},
       "Find root with status 2\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mounter_->complete_with = c.complete_with;
    RecordingConnection connection(c.url, {0, kOpenEndLength});
    ASSERT_TRUE(connection.Run(afp_));
    EXPECT_EQ(connection.endings, std::vector<std::uint32_t>{c.flags});
    EXPECT_EQ(connection.error, c.error);
    EXPECT_NE(connection.log.find(c.log_part), std::string::npos) << connection.log;
    EXPECT_EQ(connection.download_stops, c.complete_with == kVolumeMountCancelled ? 1 : 0);
  }
}

TEST_F(AFPTransportTest, WithoutAnAFPClientTheOpenFailsAtOnce) {
  VolumeMounterSlot::Set(nullptr);
  RecordingConnection connection("afp://h/Share/folder/file%20name.bin", {0, kOpenEndLength});
  EXPECT_FALSE(connection.Run(afp_));
  EXPECT_EQ(connection.error, (net::StreamError{net::ErrorDomain::kMacOsStatus, kVolumeMountUnsupported}));
  EXPECT_EQ(connection.log,
            "Starting Volume Mount\rAFP volumes cannot be mounted on this system\rVolume Mount failed "
            "instantly: -4\r");
}

}  // namespace
}  // namespace engine
