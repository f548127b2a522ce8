// Downloads on the main road: the queue's StartDownload hands the download to the real
// engine (task, scheduler, HTTP transport, limiter), which fetches it from real servers on
// loopback: nginx, tinyproxy, and scripted servers for the faults real servers do not make.
// Every file is checked byte for byte by its digest.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/crawl/crawl_request.h"
#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/http/handed_cookies.h"
#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/task/builtin_transports.h"
#include "app/engine/task/download_task.h"
#include "app/engine/task/resume_file.h"
#include "app/engine/urls/url_list.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/download_events.h"
#include "app/queue/metalink/metalink.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/files/file_names.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/net/reachability/reachability.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/loop/clock.h"
#include "platform/values/dates/clock.h"
#include "platform/values/digest.h"
#include "tests/app/engine/crawl/crawl_harness.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/platform/files/small_tmpfs.h"
#include "tests/servers/cookie_site_server.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace queue {
namespace {

using namespace std::chrono_literals;
using values::FourCC;

// Bytes without a period: the engine's resume check compares a connection's first 1024
// bytes with the file's start, and a repeating pattern could match at some offset.
std::string Digest(const std::string& bytes) {
  return values::Sha256Hex(bytes);
}

std::string FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return Digest(bytes);
}

// ranged_fault_server.py on a port the system picks, serving `size` random bytes from its
// own folder (where it also writes requests.log and, once listening, its port).
class RangedFaultServer {
 public:
  explicit RangedFaultServer(std::size_t size)
      : dir_(testsupport::MakeTempDir("faults")),
        content_(testsupport::RandomBytes(size, static_cast<unsigned>(size))) {
    testsupport::WriteFile(dir_ + "/content.bin", content_);
    const std::string script = std::string(TRUVANE_ENGINE_TEST_DIR) + "/http/ranged_fault_server.py";
    process_ = testservers::ServerProcess(
        {"/bin/sh", "-c", "cd '" + dir_ + "' && exec python3 '" + script + "' 0"}, dir_ + "/stdout.log");
    // Python takes seconds to start on a loaded machine.
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         port_ == 0 && std::chrono::steady_clock::now() < until;) {
      std::ifstream in(dir_ + "/port");
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(10ms);
    }
    if (port_ == 0 || !testservers::WaitUntilAccepting(port_))
      ADD_FAILURE() << "the fault server did not start";
  }
  std::string Url(const std::string& mode, std::size_t rate = 0) const {
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/" + mode + "/file.bin";
    if (rate > 0) url += "?rate=" + std::to_string(rate);
    return url;
  }
  const std::string& Content() const { return content_; }
  // The second version the "changing" mode serves, of another size, and the switch to it.
  const std::string& SecondVersion() {
    if (second_.empty()) {
      second_ = testsupport::RandomBytes(content_.size() - 4321, static_cast<unsigned>(content_.size()) + 1);
      testsupport::WriteFile(dir_ + "/content2.bin", second_);
    }
    return second_;
  }
  void ChangeTheFile() {
    SecondVersion();
    testsupport::WriteFile(dir_ + "/v2", "");
  }
  // A second version of `size` bytes, served once ChangeTheFile() has been called (or the
  // server's `after` requests have been answered).
  const std::string& MakeSecondVersion(std::size_t size) {
    second_ = testsupport::RandomBytes(size, static_cast<unsigned>(size) + 2);
    testsupport::WriteFile(dir_ + "/content2.bin", second_);
    return second_;
  }
  std::vector<std::string> Requests() const {
    std::ifstream in(dir_ + "/requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string dir_;
  int port_ = 0;
  std::string content_;
  std::string second_;
  testservers::ServerProcess process_;
};

class HttpMainRoadTest : public testing_support::DownloadTest {
 protected:
  static void SetUpTestSuite() { (void)util::GetFileNameCharacterSet(); }

  void SetUp() override {
    DownloadTest::SetUp();
    util::SetSettingsPreferences(&store);
    engine::SetBandwidthLimitOn(engine::TransferDirection::kDownload, false);
    limiter = engine::BandwidthLimiter::Start("download limiter");
    ASSERT_TRUE(limiter);
    engine::SetLimiterQueue(engine::TransferDirection::kDownload, limiter->queue());
    engine::LoadAcceptedCertificates(values::Value(), values::Value());

    // As at start-up, with the task's events and log lines caught here instead of on the
    // main queue. Small test files get the connections asked for.
    engine::DownloadRunOptions o;
    o.fitConnectionsToSize = false;
    o.post = [this](runtime::EventRef e, runtime::EventPriority) {
      std::lock_guard lock(mutex);
      events.push_back(e);
      cv.notify_all();
    };
    o.log = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      log.append(line);
      log.push_back('\n');
    };
    engine::DownloadEngineServicesSlot::Set(engine::MakeDownloadEngine(std::move(o)));
  }

  void TearDown() override {
    for (const auto& w : started) {
      if (w->element().stopSource) w->element().stopSource->Signal();
    }
    for (int i = 0; i < 10000 && engine::RunningDownloadTaskCount() != 0; ++i)
      std::this_thread::sleep_for(1ms);
    engine::SetBandwidthLimitOn(engine::TransferDirection::kDownload, false);
    engine::SetLimiterQueue(engine::TransferDirection::kDownload, 0);
    limiter.reset();
    net::SetReachabilityProbe(nullptr);
    util::SetSettingsPreferences(nullptr);
    DownloadTest::TearDown();
  }

  WrapperRef Add(const std::string& url, int connections, std::optional<std::string> user = std::nullopt,
                 std::optional<std::string> password = std::nullopt) {
    AddDownloadRequest r = Request({url});
    r.connections = connections;
    r.destination = MakeAliasBytes(files::FileRef(destination));
    if (user) {
      r.useAuth = true;
      r.user = user;
      r.password = password;
    }
    WrapperRef w = LookUpDownloadWrapper(AddDownload(r));
    EXPECT_TRUE(w);
    return w;
  }

  // Starts the download as the queue does and waits (at most `bound`) for its end;
  // `meanwhile` runs every 10 ms of the wait. Then does what the queue's event handling
  // does for a restart: takes the task's URL entries, data file and size, and marks the
  // download stopped.
  runtime::EventRef Run(const WrapperRef& w, std::chrono::milliseconds bound = 20s,
                        const std::function<void()>& meanwhile = {}) {
    const std::size_t first = EventCount();
    EXPECT_EQ(StartDownload(w), 0);
    started.push_back(w);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    runtime::EventRef finished;
    // `meanwhile` keeps to real time: events wake the wait far more often than 10 ms, and a
    // fake clock moved on at each of them would race ahead of the servers.
    auto nextCall = std::chrono::steady_clock::now() + 10ms;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      {
        std::unique_lock lock(mutex);
        cv.wait_until(lock, nextCall);
        for (std::size_t i = first; i < events.size(); ++i) {
          if (events[i]->kind() == engine::kDownloadEventFinished) finished = events[i];
        }
      }
      if (!finished && std::chrono::steady_clock::now() >= nextCall) {
        nextCall += 10ms;
        if (meanwhile) meanwhile();
      }
    }
    EXPECT_TRUE(finished) << "the download did not end in time; log:\n" << Log();
    if (!finished) return nullptr;
    for (int i = 0; i < 5000 && engine::RunningDownloadTaskCount() != 0; ++i)
      std::this_thread::sleep_for(1ms);
    DownloadQueueElement& e = w->element();
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = first; i < events.size(); ++i) {
        if (events[i]->kind() != engine::kDownloadEventFileInfo) continue;
        if (auto size = events[i]->Get<std::int64_t>(FourCC("Size")); size && *size > 0) e.fileSize = *size;
        if (auto file = events[i]->Get<runtime::FileRef>(FourCC("Alis")))
          e.fileAlias = MakeAliasBytes(files::FileRef(file->path));
      }
    }
    if (auto entries = finished->Get<values::Value>(FourCC("UrlD")); entries && entries->IsArray()) {
      e.urlData = *entries->AsArray();
    }
    std::erase(gActiveDownloads, e.uid);
    e.controller.reset();
    e.stopSource.reset();
    w->setStatus(kStatusStopped);
    return finished;
  }

  static std::int32_t Reason(const runtime::EventRef& finished) {
    return finished ? finished->Get<std::int32_t>(FourCC("Reas")).value_or(-1) : -1;
  }
  static std::string DataFile(const runtime::EventRef& finished) {
    if (!finished) return {};
    auto file = finished->Get<runtime::FileRef>(FourCC("File"));
    return file ? file->path : std::string();
  }
  std::size_t EventCount() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  std::string Log() {
    std::lock_guard lock(mutex);
    return log;
  }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  // Waits (bounded) until the running download has written at least `bytes`, as told by
  // the events from the `from`th on.
  bool WaitForProgress(std::int64_t bytes, std::chrono::milliseconds bound = 10s, std::size_t from = 0) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, bound, [&] {
      for (std::size_t i = from; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e->kind() == engine::kDownloadEventProgress &&
            e->Get<std::int64_t>(FourCC("Tot_")).value_or(0) >= bytes)
          return true;
      }
      return false;
    });
  }
  // The first "Range: bytes=N-" of the log after `offset`; -1 when none.
  std::int64_t FirstRangeStartAfter(std::size_t offset) {
    const std::string text = Log();
    const auto at = text.find("Range: bytes=", offset);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 13);
  }

  prefs::PreferenceStore store{testsupport::MakeTempDir("prefs")};
  std::unique_ptr<engine::BandwidthLimiter> limiter;
  std::string destination = testsupport::MakeTempDir("downloads");
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<runtime::EventRef> events;
  std::string log;
  std::vector<WrapperRef> started;
};

// ---- nginx: whole files, HTTPS, a proxy, the limit

class NginxMainRoadTest : public HttpMainRoadTest {
 protected:
  void SetUp() override {
    HttpMainRoadTest::SetUp();
    ASSERT_TRUE(nginx.ok());
    std::ofstream(nginx.WwwDir() + "/file.bin", std::ios::binary) << content;
  }
  std::string Http(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(nginx.HttpPort()) + "/file.bin";
  }
  std::string Https() const {
    return "https://localhost:" + std::to_string(nginx.HttpsPort("self")) + "/file.bin";
  }

  const std::string content = testsupport::RandomBytes(6 * 1024 * 1024 + 12345, 1);
  testservers::TestIdentity identity = testservers::MakeSelfSigned({});
  testservers::NginxServer nginx{{{"self", identity}}};
};

TEST_F(NginxMainRoadTest, WholeFileWithOneAndWithTenConnections) {
  struct Case {
    int connections;
    bool https;
  };
  engine::SaveAcceptedCertificate(*values::Url::Create(Https()),
                                  *net::Certificate::FromPem(identity.certificate_pem), true);
  for (const Case c : {Case{1, false}, Case{10, false}, Case{10, true}}) {
    SCOPED_TRACE(testing::Message() << c.connections << " connections, https " << c.https);
    const std::size_t logStart = Log().size();
    auto finished = Run(Add(c.https ? Https() : Http(), c.connections));
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(content));
    // Every connection logs its request: more than one range was fetched with ten.
    std::size_t requests = 0;
    for (auto at = Log().find("GET /file.bin", logStart); at != std::string::npos;
         at = Log().find("GET /file.bin", at + 1))
      ++requests;
    if (c.connections == 1) {
      EXPECT_EQ(requests, 1u);
    } else {
      EXPECT_GT(requests, 2u);
    }
    EXPECT_EQ(engine::GetHostCounts().Count(c.https ? "localhost" : "127.0.0.1"), 0);
  }
}

// An empty body makes no range; the download still ends at once, complete, as an empty
// file, whatever number of connections was asked for.
// A mirror nothing listens on does not hold the download up: the next mirror of the same
// file serves it at once, whether the mirrors came as two lines of one hand-off or from a
// metalink. Waiting for the refusing one's retry (25 s) would not end within the bound.
TEST_F(NginxMainRoadTest, AMirrorThatRefusesIsPassedOverForTheNext) {
  testservers::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  const std::string down = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/file.bin";
  struct Case {
    const char* name;
    bool metalink;
    int connections;
  };
  for (const Case c : {Case{"two lines", false, 1}, Case{"metalink", true, 4}}) {
    SCOPED_TRACE(c.name);
    WrapperRef w;
    if (c.metalink) {
      const std::string xml =
          "<?xml version=\"1.0\"?><metalink xmlns=\"http://www.metalinker.org/\">"
          "<files><file name=\"mirrored.bin\"><resources><url type=\"http\">" +
          down + "</url><url type=\"http\">" + Http() + "</url></resources></file></files></metalink>";
      std::optional<MetalinkError> error;
      auto metalink = TRMetalink::metalinkWithData(xml, error);
      ASSERT_TRUE(metalink) << (error ? error->description : "");
      ASSERT_EQ(metalink->files().size(), 1u);
      metalink->files()[0].setEnabled(true);
      w = LookUpDownloadWrapper(metalink->files()[0].addIfEnabled());
      ASSERT_TRUE(w);
      ASSERT_EQ(w->element().urlData.size(), 2u);
      w->element().destination = MakeAliasBytes(files::FileRef(destination));
      w->element().connections = c.connections;
    } else {
      AddDownloadRequest r;
      auto entries = engine::ParseURLListText(down + "\r" + Http(), std::nullopt);
      ASSERT_TRUE(entries && entries->size() == 2u);
      r.urlEntries = std::move(*entries);
      r.connections = c.connections;
      r.destination = MakeAliasBytes(files::FileRef(destination));
      w = LookUpDownloadWrapper(AddDownload(r));
      ASSERT_TRUE(w);
    }
    auto finished = Run(w, 20s);
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(content));
    EXPECT_TRUE(Logged("trying another mirror")) << Log();
  }
}

// Once the server has asked one connection for Basic credentials, the download's other
// connections send them with their first request: one 401 for the whole download, not one
// for each connection.
TEST_F(NginxMainRoadTest, OtherConnectionsSendTheBasicCredentialsAtOnce) {
  std::filesystem::create_directories(nginx.WwwDir() + "/locked");
  std::ofstream(nginx.WwwDir() + "/locked/file.bin", std::ios::binary) << content;
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/locked/file.bin";
  auto finished =
      Run(Add(url, 4, testservers::NginxServer::kLockedUser, testservers::NginxServer::kLockedPassword));
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(content));
  std::ifstream in(nginx.HeadersLogPath());
  std::string all;
  int refused = 0, served = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("GET /locked/file.bin ")) continue;
    all += line + "\n";
    if (line.find(" 401 ") != std::string::npos) ++refused;
    if (line.find(" 206 ") != std::string::npos || line.find(" 200 ") != std::string::npos) ++served;
  }
  EXPECT_GE(served, 2) << "several connections fetched the file:\n" << all;
  EXPECT_EQ(refused, 1) << all;
}

// ---- An IPv6 address as the host

// A URL with an IPv6 host, handed over as a list of URLs is: its brackets stay as written
// in the entry, the log and the Host header, with one connection and with several; a
// server that checks the Host header (apache does) answers each one.
class IPv6MainRoadTest : public HttpMainRoadTest {
 protected:
  // The download of `url`, from its entry as a URL list makes it.
  runtime::EventRef FetchFromList(const std::string& url, int connections) {
    auto entries = engine::ParseURLListText(url + "\n", std::nullopt);
    EXPECT_TRUE(entries && entries->size() == 1u) << url;
    if (!entries || entries->empty()) return nullptr;
    EXPECT_EQ((*entries)[0].Find("url") ? (*entries)[0].Find("url")->StringOr("") : std::string(), url)
        << "the entry changed the URL";
    AddDownloadRequest r;
    r.urlEntries = *entries;
    r.connections = connections;
    r.destination = MakeAliasBytes(files::FileRef(destination));
    WrapperRef w = LookUpDownloadWrapper(AddDownload(r));
    EXPECT_TRUE(w);
    return w ? Run(w) : nullptr;
  }
};

TEST_F(IPv6MainRoadTest, BracketsStayAsWrittenWithOneAndFiveConnections) {
  testservers::NginxServer nginx({}, /*ipv6=*/true);
  ASSERT_TRUE(nginx.ok());
  const std::string content = testsupport::RandomBytes(3 * 1024 * 1024 + 7, 11);
  std::ofstream(nginx.WwwDir() + "/v6.bin", std::ios::binary) << content;
  testservers::ScriptedHttpServer checking(/*ipv6=*/true);
  ASSERT_TRUE(checking.ok());
  const std::string nginxHost = "[::1]:" + std::to_string(nginx.HttpPort());
  for (const int connections : {1, 5}) {
    SCOPED_TRACE(testing::Message() << connections << " connections");
    const std::size_t logStart = Log().size();
    auto finished = FetchFromList("http://" + nginxHost + "/v6.bin", connections);
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(content));
    const std::string log = Log().substr(logStart);
    EXPECT_EQ(log.find("%5B"), std::string::npos) << log;
    EXPECT_NE(log.find("Host: " + nginxHost), std::string::npos) << log;
    const std::string served = testsupport::ReadFile(nginx.HeadersLogPath());
    EXPECT_NE(served.find("host=\"" + nginxHost + "\""), std::string::npos) << served;
    EXPECT_EQ(served.find("[["), std::string::npos) << served;

    auto checked = FetchFromList(checking.Url("/host-checked"), connections);
    ASSERT_EQ(Reason(checked), engine::kFinishComplete) << Log();
    EXPECT_TRUE(testsupport::ReadFile(DataFile(checked)) == testservers::ScriptedHttpServer::Body());
  }
}

TEST_F(NginxMainRoadTest, EmptyFileCompletesAtOnce) {
  std::ofstream(nginx.WwwDir() + "/empty.bin", std::ios::binary).flush();
  for (const int connections : {1, 10}) {
    SCOPED_TRACE(testing::Message() << connections << " connections");
    auto finished =
        Run(Add("http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/empty.bin", connections));
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    const std::string file = DataFile(finished);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
  }
}

// A full disk ends the download at once with the reason in its log and its finished
// event, and the ranges received so far are saved: a later run on a disk with room goes on
// from them instead of from 0.
TEST_F(NginxMainRoadTest, FullDiskFailsWithTheReasonAndSavesTheRangesReceived) {
  testsupport::SmallTmpfs disk("1m");
  TRUVANE_REQUIRE_TMPFS(disk);
  destination = disk.path();
  auto finished = Run(Add(Http(), 1));
  ASSERT_EQ(Reason(finished), engine::kFinishFailed) << Log();
  EXPECT_TRUE(Logged("Download failed: The disk is full")) << Log();
  EXPECT_NE(finished->Get<std::string>(FourCC("ErrT")).value_or("").find("The disk is full"),
            std::string::npos);
  const std::string data = DataFile(finished);
  const std::string ranges = std::filesystem::path(data).parent_path() / "downloadInfo";
  const std::string text = testsupport::ReadFile(ranges);
  ASSERT_FALSE(text.empty()) << "no ranges saved";
  engine::RangeList saved;
  ASSERT_TRUE(engine::ReadRangesFile(files::FileRef(ranges), -1, saved).ok());
  ASSERT_EQ(saved.size(), 1u) << text;
  EXPECT_EQ(saved[0].location, 0);
  EXPECT_GT(saved[0].length, 0);
  EXPECT_LE(saved[0].length, static_cast<std::int64_t>(std::filesystem::file_size(data)));
  // What the ranges claim is what the server sent.
  const std::string head = testsupport::ReadFile(data).substr(0, static_cast<std::size_t>(saved[0].length));
  EXPECT_EQ(head, content.substr(0, head.size()));
}

// Loopback names never go through a proxy, so the server is named "127.1". The proxy
// wants credentials: its challenge in the log shows that the download went through it.
TEST_F(NginxMainRoadTest, ThroughAProxy) {
  testservers::TinyproxyServer proxy("puser", "ppass");
  ASSERT_TRUE(proxy.ok());
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(
      values::Dictionary{{"HTTPEnable", values::Value(1)},
                         {"HTTPProxy", values::Value("127.0.0.1")},
                         {"HTTPPort", values::Value(proxy.Port())}});
  engine::SetHTTPProxyCredentials("puser", "ppass");
  auto finished = Run(Add(Http("127.1"), 3));
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
  engine::SetHTTPProxyCredentials(std::nullopt, std::nullopt);
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(content));
  EXPECT_TRUE(Logged("407")) << Log();
}

// A spent budget makes a request wait inside the limiter; that must hold the download back,
// never let it read unlimited. Only a lower bound on the time is
// asserted: a loaded machine makes a download slower, never faster. The file is four
// seconds' worth; at most half a second's budget can be saved up before the start.
TEST_F(NginxMainRoadTest, HoldsTheBandwidthLimit) {
  struct Case {
    std::int32_t limit;
    int connections;
  };
  const Case cases[] = {{20 * 1024, 1},   {20 * 1024, 10},      {200 * 1024, 1},
                        {200 * 1024, 10}, {2 * 1024 * 1024, 1}, {2 * 1024 * 1024, 10}};
  constexpr double kSecondsOfData = 4;
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " B/s, " << c.connections << " connections");
    const std::string body = testsupport::RandomBytes(static_cast<std::size_t>(c.limit * kSecondsOfData),
                                                      static_cast<unsigned>(c.limit));
    const std::string name =
        "limited-" + std::to_string(c.limit) + "-" + std::to_string(c.connections) + ".bin";
    std::ofstream(nginx.WwwDir() + "/" + name, std::ios::binary) << body;
    engine::SetBandwidthLimitOn(engine::TransferDirection::kDownload, true);
    engine::SetDownloadBandwidthLimit(true, c.limit);
    const auto start = std::chrono::steady_clock::now();
    auto finished =
        Run(Add("http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/" + name, c.connections), 60s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(body));
    EXPECT_GE(seconds, kSecondsOfData - 1) << "the limit did not hold";
  }
}

// ---- Stopping, killing and resuming

TEST_F(HttpMainRoadTest, ResumesAfterTheTaskIsStopped) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  RangedFaultServer server(kSize);
  WrapperRef w = Add(server.Url("plain", 1024 * 1024), 3);
  // Stopped as soon as a progress report shows bytes on disk.
  bool stopAsked = false;
  auto stopped = Run(w, 20s, [&] {
    if (!stopAsked && WaitForProgress(1, 0ms)) {
      stopAsked = true;
      StopDownload(w);
    }
  });
  ASSERT_EQ(Reason(stopped), engine::kFinishStopped) << Log();

  const std::size_t logStart = Log().size();
  auto finished = Run(w);
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.Content()));
  EXPECT_GT(FirstRangeStartAfter(logStart), 0) << "the restart asked from where the first run stopped";
}

// A file that changes on a server that names its versions only by Last-Modified: the
// first answers carry version 1, the later ranged ones version 2. Every range names the
// version it continues; a server that honours If-Range answers the others with the whole
// file (200), one that ignores it with version 2's bytes (206) under another date. Either
// way the download starts again and ends as version 2 alone, never as a mix of both.
TEST_F(HttpMainRoadTest, AFileChangingMidDownloadIsNeverMixed) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  for (const bool honoursIfRange : {true, false}) {
    SCOPED_TRACE(honoursIfRange ? "If-Range honoured" : "If-Range ignored");
    RangedFaultServer server(kSize);
    const std::string second = server.SecondVersion();
    // Two requests are answered with version 1: the first connection's and one ranged one.
    const std::string url =
        server.Url("changing", 1024 * 1024) + "&after=2" + (honoursIfRange ? "&ifrange=1" : "");
    const std::size_t logStart = Log().size();
    auto finished = Run(Add(url, 4), 40s);
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(second)) << "bytes of two versions were joined";
    EXPECT_NE(Log().find("The file changed on the server, starting again", logStart), std::string::npos);
    // Every ranged request named the version it continued.
    for (const auto& r : server.Requests()) {
      if (r.find("range=bytes=") != std::string::npos) {
        EXPECT_EQ(r.find("if-range= "), std::string::npos) << r;
      }
    }
  }
}

// A stopped download whose file changes on the server before it resumes: the resumed
// range names the version held, kept with the download's entries, and the new version is
// fetched from its start instead of being appended to the old one's bytes.
TEST_F(HttpMainRoadTest, AResumedDownloadOfAChangedFileStartsAgain) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  for (const bool honoursIfRange : {true, false}) {
    SCOPED_TRACE(honoursIfRange ? "If-Range honoured" : "If-Range ignored");
    RangedFaultServer server(kSize);
    const std::string url = server.Url("changing", 1024 * 1024) + (honoursIfRange ? "&ifrange=1" : "");
    WrapperRef w = Add(url, 2);
    bool stopAsked = false;
    const std::size_t firstEvent = EventCount();
    auto stopped = Run(w, 20s, [&] {
      if (!stopAsked && WaitForProgress(256 * 1024, 0ms, firstEvent)) {
        stopAsked = true;
        StopDownload(w);
      }
    });
    ASSERT_EQ(Reason(stopped), engine::kFinishStopped) << Log();
    server.ChangeTheFile();

    const std::size_t logStart = Log().size();
    auto finished = Run(w, 30s);
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.SecondVersion()));
    EXPECT_NE(Log().find("If-Range: Sun, 06 Nov 1994 08:49:37 GMT", logStart), std::string::npos)
        << "the resumed range named the version held";
    EXPECT_NE(Log().find("The file changed on the server, starting again", logStart), std::string::npos);
  }
}

// A server that ignores ranges and names no version (no ETag, no Last-Modified), whose
// file grew or shrank between a stop and the resume: the whole answer to the resumed range
// is the new file from its first byte. Nothing of the old file stays in front of it or
// behind its end, and it is filed at its own length, whether the answer says the length or
// comes chunked, with one connection or several.
// Each case starts a server and runs two downloads: a test of its own, so that each takes
// a small part of its bound on a loaded machine.
struct ChangedFileCase {
  int connections;
  bool chunked;
  bool grown;
};

class ChangedFileMainRoadTest : public HttpMainRoadTest,
                                public testing::WithParamInterface<ChangedFileCase> {};

TEST_P(ChangedFileMainRoadTest, AWholeAnswerToAResumedRangeIsTheNewFileFromItsStart) {
  const ChangedFileCase& c = GetParam();
  constexpr std::size_t kOldSize = 4 * 1024 * 1024;
  RangedFaultServer server(kOldSize);
  const std::string second = server.MakeSecondVersion(c.grown ? kOldSize + 1024 * 1024 + 17 : 300001);
  const std::string url = server.Url("changing", 2 * 1024 * 1024) + "&ignorerange=1&novalidator=1" +
                          (c.chunked ? "&chunked=1" : "");
  WrapperRef w = Add(url, c.connections);
  bool stopAsked = false;
  const std::size_t firstEvent = EventCount();
  auto stopped = Run(w, 20s, [&] {
    if (!stopAsked && WaitForProgress(1, 0ms, firstEvent)) {
      stopAsked = true;
      StopDownload(w);
    }
  });
  ASSERT_EQ(Reason(stopped), engine::kFinishStopped) << Log();
  server.ChangeTheFile();

  const std::size_t logStart = Log().size();
  auto finished = Run(w, 30s);
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log().substr(logStart);
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(second)) << "not the new file alone";
  EXPECT_EQ(finished->Get<std::int64_t>(FourCC("Size")), std::optional<std::int64_t>(second.size()));
  EXPECT_GT(FirstRangeStartAfter(logStart), 0) << "the resume asked for no range";
  EXPECT_NE(Log().find("The server sent the whole file instead of the range asked for", logStart),
            std::string::npos)
      << Log().substr(logStart);
}

INSTANTIATE_TEST_SUITE_P(Resumes, ChangedFileMainRoadTest,
                         testing::Values(ChangedFileCase{1, false, true}, ChangedFileCase{1, false, false},
                                         ChangedFileCase{1, true, true}, ChangedFileCase{1, true, false},
                                         ChangedFileCase{3, false, true}, ChangedFileCase{3, false, false},
                                         ChangedFileCase{3, true, true}, ChangedFileCase{3, true, false}),
                         [](const testing::TestParamInfo<ChangedFileCase>& info) {
                           const ChangedFileCase& c = info.param;
                           return std::to_string(c.connections) +
                                  (c.connections == 1 ? "Connection" : "Connections") +
                                  (c.chunked ? "Chunked" : "WithLength") + (c.grown ? "Grown" : "Shrunk");
                         });

// The same server, whose file changes once the first connection of a download has its
// answer: the further connections' ranges are answered with the whole new file, of another
// length. The new file is taken from its start; the first connection's bytes, of the old
// one, are not joined to it.
TEST_F(HttpMainRoadTest, AWholeAnswerOfAnotherLengthToALaterRangeIsTheNewFile) {
  constexpr std::size_t kOldSize = 4 * 1024 * 1024;
  for (const bool grown : {true, false}) {
    SCOPED_TRACE(grown ? "grown" : "shrunk");
    RangedFaultServer server(kOldSize);
    const std::string second = server.MakeSecondVersion(grown ? kOldSize + 1024 * 1024 + 17 : 300001);
    const std::string url = server.Url("changing", 2 * 1024 * 1024) + "&ignorerange=1&novalidator=1&after=1";
    const std::size_t logStart = Log().size();
    auto finished = Run(Add(url, 3), 30s);
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log().substr(logStart);
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(second)) << "not the new file alone";
    EXPECT_EQ(finished->Get<std::int64_t>(FourCC("Size")), std::optional<std::int64_t>(second.size()));
    EXPECT_NE(Log().find("The server sent the whole file instead of the range asked for", logStart),
              std::string::npos)
        << Log().substr(logStart);
  }
}

// The child's half of the next test: runs a download and waits to be killed.
TEST(HttpMainRoadChild, RunsADownloadUntilKilled) {
  const char* desc = std::getenv("TRUVANE_MAIN_ROAD_CHILD");
  if (desc == nullptr) GTEST_SKIP() << "only run as the child of KilledProcessResumesByteExact";
  const std::string text = desc;
  const auto bar1 = text.find('|');
  const auto bar2 = text.find('|', bar1 + 1);
  engine::DownloadRunOptions o;
  o.post = [](runtime::EventRef, runtime::EventPriority) {};
  o.log = [](std::string_view) {};
  // What survives a kill is what was last saved; saving often makes that a good part.
  o.saveInterval = 0.2;
  engine::DownloadEngineServicesSlot::Set(engine::MakeDownloadEngine(std::move(o)));
  auto state = std::make_unique<engine::DownloadThreadState>();
  state->uid = 7;
  state->urlEntries.push_back(values::Value(values::Dictionary{{"url", text.substr(0, bar1)}}));
  state->dataFile = text.substr(bar1 + 1, bar2 - bar1 - 1);
  state->rangesFile = text.substr(bar2 + 1);
  state->wantedConnections = 3;
  state->stopSource = std::make_shared<engine::DownloadStopSource>();
  ASSERT_TRUE(engine::DownloadEngineServicesSlot::Get().StartDownloadTask(std::move(state)));
  std::this_thread::sleep_for(60s);  // the parent kills this process long before
}

// A download killed with its bytes on disk resumes from them. The child posts its events
// nowhere: the queue never hears the size or the version the bytes belong to, as when a
// kill comes before the queue file is saved. The package's ranges file names them all the
// same, so a file that changed on the server meanwhile (the new one of another size, on a
// server naming its versions only by Last-Modified, or by nothing but their length) is
// fetched anew, never joined to the old bytes.
TEST_F(HttpMainRoadTest, KilledProcessResumesByteExact) {
  struct Case {
    const char* mode;
    const char* query;  // added to the URL
    bool changeAfterKill;
  };
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  for (const Case& c : {Case{"plain", "", false}, Case{"changing", "", false}, Case{"changing", "", true},
                        Case{"changing", "&novalidator=1", true}}) {
    SCOPED_TRACE(std::string(c.mode) + c.query + (c.changeAfterKill ? ", changed after the kill" : ""));
    RangedFaultServer server(kSize);
    const std::string url = server.Url(c.mode, 512 * 1024) + c.query;
    WrapperRef w = Add(url, 3);
    // The queue makes the package (a start stopped at once); the child downloads into it as
    // the program would.
    ASSERT_EQ(Reason(Run(w, 20s, [&] { StopDownload(w); })), engine::kFinishStopped);
    const auto data = ResolveAliasField(w->element().fileAlias);
    ASSERT_TRUE(data);
    const std::string rangesPath = data->Parent().Child("downloadInfo").Path();

    // Everything the child needs is made before the fork: between fork and exec only
    // async-signal-safe calls.
    std::vector<std::string> environment{"TRUVANE_MAIN_ROAD_CHILD=" + url + "|" + data->Path() + "|" +
                                         rangesPath};
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execle("/proc/self/exe", "child", "--gtest_filter=HttpMainRoadChild.RunsADownloadUntilKilled",
               nullptr, envp.data());
      ::_exit(127);
    }
    // Killed once a save shows a good part on disk, well before the end.
    engine::RangeList saved;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      saved.clear();
      if (engine::ReadRangesFile(files::FileRef(rangesPath), kSize, saved).ok() &&
          engine::SumRangeLengths(saved) > 512 * 1024)
        break;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(engine::SumRangeLengths(saved), 512 * 1024) << "the child saved nothing in time";
    ASSERT_LT(engine::SumRangeLengths(saved), static_cast<std::int64_t>(kSize));

    // The record knows no more than the child's start: whatever the first start learned is
    // gone with the queue's save the kill came before.
    DownloadQueueElement& e = w->element();
    for (const char* key : {"ETag", "dateString"}) engine::URLListRemoveKey(e.urlData, key);
    e.fileSize = 0;
    if (c.changeAfterKill) server.ChangeTheFile();

    const std::size_t logStart = Log().size();
    auto finished = Run(w, 30s);
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    if (c.changeAfterKill) {
      EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.SecondVersion()))
          << "bytes of two versions were joined";
      EXPECT_NE(Log().find("The file changed on the server, starting again", logStart), std::string::npos)
          << Log().substr(logStart);
    } else {
      EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.Content()));
      EXPECT_GT(FirstRangeStartAfter(logStart), 0) << "the restart resumed from the saved ranges";
    }
  }
}

// ---- Reachability of the mirror's host

class SwitchableReachability : public net::ReachabilityProbe {
 public:
  unsigned FlagsForHost(std::string_view) override {
    return reachable.load() ? net::kReachabilityReachable : 0u;
  }
  std::atomic<bool> reachable{true};
};

TEST_F(HttpMainRoadTest, AHostGoingAwayAndComingBackIsLoggedAndTheDownloadGoesOn) {
  auto probe = std::make_shared<SwitchableReachability>();
  net::SetReachabilityProbe(probe);
  constexpr std::size_t kSize = 1024 * 1024;
  RangedFaultServer server(kSize);
  int step = 0;
  auto finished = Run(Add(server.Url("plain", 1024 * 1024), 1), 20s, [&] {
    if (step == 0 && Logged("200 OK")) {
      probe->reachable = false;
      net::ReachabilityTarget::AnnounceChange();
      step = 1;
    } else if (step == 1 && Logged("Host has become unreachable")) {
      probe->reachable = true;
      net::ReachabilityTarget::AnnounceChange();
      step = 2;
    }
  });
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_TRUE(Logged("Host has become unreachable"));
  EXPECT_TRUE(Logged("Host has become reachable, spawning connections"));
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.Content()));
}

// ---- Faults of servers, through the whole engine

struct FaultCase {
  const char* mode;
  int connections;
  const char* logged;  // a line the transfer log must hold; "" for none
  // A retry timer or the silence limit must pass: the fake clock moves while the server has
  // seen one request and the log holds this ("" for at once); nullptr for no fake clock.
  const char* clockFrom;
  // What the log must say in words besides (a refetch says why and what follows).
  std::vector<std::string> said = {};
};

// Retry timers (4 to 60 s) and the silence limits (30 and 55 s) run on a fake clock that
// the wait moves on by a second every 10 ms, but only while the engine waits for one of
// them: from the first request on for a server silent on purpose, from the logged retry
// for a cut body or a refusal. Before and after that the clock stands still, so a loaded
// machine that pauses the server for however long never reads as a silence.
constexpr auto kClockStep = std::chrono::seconds(1);
constexpr const char* kRetryLogged = ", retrying in ";

class FaultMainRoadTest : public HttpMainRoadTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultMainRoadTest, EndsWithTheWholeFile) {
  const FaultCase& c = GetParam();
  constexpr std::size_t kSize = 2 * 1024 * 1024 + 777;
  RangedFaultServer server(kSize);
  std::optional<runtime::ScopedFakeClock> clock;
  if (c.clockFrom) clock.emplace();
  auto finished = Run(Add(server.Url(c.mode), c.connections), 60s, [&] {
    if (clock && server.Requests().size() == 1 && Logged(c.clockFrom)) clock->Advance(kClockStep);
  });
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.Content()));
  if (*c.logged) {
    EXPECT_TRUE(Logged(c.logged)) << Log();
  }
  for (const std::string& words : c.said) EXPECT_TRUE(Logged(words)) << words << "\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMainRoadTest,
    testing::Values(FaultCase{"wrong-range",
                              4,
                              "Content-Range: bytes 0-",
                              nullptr,
                              {"The server sent another range (bytes 0-", " than the one asked for from ",
                               "This server cannot resume: "}},
                    FaultCase{"unnamed-range",
                              4,
                              "",
                              nullptr,
                              {"The server sent part of the file without saying which, "
                               "instead of the range asked for from ",
                               "This server cannot resume: "}},
                    FaultCase{"ignore-range", 4, "", nullptr},
                    FaultCase{"multipart", 4, "The server answered with several ranges", nullptr},
                    FaultCase{"cut-once", 1, "", kRetryLogged},
                    // The rest, of a file whose length no answer says, ends where its
                    // range says it ends: no wait for a retry that would learn so.
                    FaultCase{"unknown-total", 1, "", kRetryLogged},
                    FaultCase{"busy-once", 1, "503 Service Unavailable", kRetryLogged},
                    FaultCase{"silent-once", 1, "Timing out connection", ""}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.mode;
      std::erase(name, '-');
      return name;
    });

// A download that fails says why, in its own log and in the finished event the queue
// shows and logs: the server's status line, or what went wrong with the redirects.
TEST_F(HttpMainRoadTest, FailureSaysWhyInTheLogAndTheFinishedEvent) {
  RangedFaultServer server(1000);
  struct Case {
    const char* mode;
    const char* why;
  } cases[] = {{"missing", "HTTP/1.1 404 Not Found"}, {"redirect-loop", "redirected too many times"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::size_t logStart = Log().size();
    auto finished = Run(Add(server.Url(c.mode), 1));
    ASSERT_EQ(Reason(finished), engine::kFinishFailed) << Log();
    const std::string text = finished->Get<std::string>(FourCC("ErrT")).value_or("");
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
    EXPECT_NE(Log().find("Download failed: " + text, logStart), std::string::npos) << Log();
  }
}

TEST_F(HttpMainRoadTest, CutOffBodyKeepsWhatCameAndFetchesOnlyTheRest) {
  constexpr std::size_t kSize = 1024 * 1024;
  RangedFaultServer server(kSize);
  runtime::ScopedFakeClock clock;
  auto finished = Run(Add(server.Url("cut-once"), 1), 30s, [&] {
    if (server.Requests().size() == 1 && Logged(kRetryLogged)) clock.Advance(kClockStep);
  });
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  const auto requests = server.Requests();
  std::string all;
  for (const auto& r : requests) all += r + "\n";
  ASSERT_EQ(requests.size(), 2u) << all << Log();
  EXPECT_NE(requests[1].find("range=bytes=" + std::to_string(kSize * 4 / 10) + "-"), std::string::npos)
      << requests[1];
  // The rest landed right behind what the cut body left: the file is whole.
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.Content()));
}

// A server that ignores ranges and cuts every body short: each retry timer brings a
// bounded few requests (a ranged one, once more with If-Range, then the mirror is fetched
// whole from 0), never a stream of reconnections while the clock stands still.
TEST_F(HttpMainRoadTest, ServerIgnoringRangesAndCuttingEveryBodyIsNotAskedAgainAtOnce) {
  RangedFaultServer server(512 * 1024);
  runtime::ScopedFakeClock clock;
  WrapperRef w = Add(server.Url("ignore-range-cut"), 4);
  ASSERT_EQ(StartDownload(w), 0);
  started.push_back(w);
  // The clock stands still, so no retry timer fires: once the download's log says it waits
  // for its retry ("retrying in"), the requests it made by then are all it makes. A
  // download that reconnects at once never says so, and the wait for the line fails.
  auto retryLines = [&] {
    const std::string text = Log();
    std::size_t n = 0;
    for (auto at = text.find(", retrying in "); at != std::string::npos;
         at = text.find(", retrying in ", at + 1))
      ++n;
    return n;
  };
  auto all = [&] {
    std::string text;
    for (const auto& r : server.Requests()) text += r + "\n";
    return text;
  };
  auto settle = [&](std::size_t waits) {
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         retryLines() < waits && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(retryLines(), waits) << Log();
    return server.Requests().size();
  };
  std::size_t count = settle(1);
  EXPECT_GE(count, 1u) << all();
  EXPECT_LE(count, 5u) << all();
  for (std::size_t round = 0; round < 3; ++round) {
    clock.Advance(61s);
    const std::size_t now = settle(round + 2);
    EXPECT_GE(now, count + 1) << all();
    EXPECT_LE(now, count + 3) << all();
    count = now;
  }
  // By now the mirror is known not to resume: the retry asks for the whole file.
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().ends_with("range=")) << all();
}

// A port of 127.0.0.1 on which nothing listens: connections to it are refused.
int RefusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// A server that refuses the connection leaves the download waiting for its retry timer:
// its progress says how long the wait still is, and the queue keeps when the next attempt
// comes, so that the list can say so instead of showing a run at no speed.
TEST_F(HttpMainRoadTest, ARefusedConnectionTellsTheQueueWhenItsRetryComes) {
  const int port = RefusingPort();
  ASSERT_GT(port, 0);
  WrapperRef w = Add("http://127.0.0.1:" + std::to_string(port) + "/file.bin", 1);
  ASSERT_EQ(StartDownload(w), 0);
  started.push_back(w);
  runtime::EventRef waiting;
  {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 30s, [&] {
      for (const auto& e : events)
        if (e->kind() == engine::kDownloadEventProgress && e->Get<double>(FourCC("RtIn")).value_or(0) > 0)
          waiting = e;
      return waiting != nullptr;
    });
  }
  ASSERT_TRUE(waiting) << Log();
  EXPECT_TRUE(Logged(", retrying in 25 s")) << Log();
  const double retryIn = waiting->Get<double>(FourCC("RtIn")).value_or(0);
  EXPECT_GT(retryIn, 0);
  EXPECT_LE(retryIn, 25);
  EXPECT_EQ(waiting->Get<std::int32_t>(FourCC("Port")).value_or(-1), 0);
  HandleDownloadThreadEvent(*waiting);
  const double left = w->element().retryAt - values::Now();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 25);
}

// A failure reaches the queue with its code in the form the queue's event handler reads.
TEST_F(HttpMainRoadTest, AMissingFileFailsWithTheStatusTheQueueReads) {
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  auto finished = Run(Add(server.Url("/no-such-route"), 1));
  ASSERT_EQ(Reason(finished), engine::kFinishFailed) << Log();
  EXPECT_EQ(DecodeStreamError(*finished, FourCC("ErrC")), (StreamErrorParam{kHTTPErrorDomain, 404}));
}

// The scripted server's answers: authentication, redirects, content encoding.
struct ScriptedCase {
  const char* path;
  bool credentials;
};

class ScriptedMainRoadTest : public HttpMainRoadTest, public testing::WithParamInterface<ScriptedCase> {};

TEST_P(ScriptedMainRoadTest, EndsWithTheBody) {
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  const ScriptedCase& c = GetParam();
  WrapperRef w = c.credentials ? Add(server.Url(c.path), 1, testservers::ScriptedHttpServer::kUser,
                                     testservers::ScriptedHttpServer::kPassword)
                               : Add(server.Url(c.path), 1);
  auto finished = Run(w);
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(testservers::ScriptedHttpServer::Body()));
}

INSTANTIATE_TEST_SUITE_P(Answers, ScriptedMainRoadTest,
                         testing::Values(ScriptedCase{"/basic", true}, ScriptedCase{"/digest", true},
                                         ScriptedCase{"/digest-stale", true},
                                         ScriptedCase{"/dir/redirect-relative", false},
                                         ScriptedCase{"/gzip", false}, ScriptedCase{"/chunked", false},
                                         ScriptedCase{"/until-close", false}),
                         [](const testing::TestParamInfo<ScriptedCase>& info) {
                           std::string name = info.param.path;
                           std::erase_if(
                               name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
                           return name;
                         });

// ---- What the saved file is called, and what the server is sent

// Every byte but letters and digits escaped, for a header value carried in a query.
std::string QueryEscaped(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The name a server gives is saved as it reads, quotes and question marks included.
TEST_F(HttpMainRoadTest, TheServersNameIsSavedWithItsCharactersAndExtension) {
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  const struct {
    const char* disposition;
    const char* saved;
  } cases[] = {
      {"attachment; filename=\"what?.bin\"", "what?.bin"},
      {"attachment; filename=\"say \\\"hi\\\".bin\"", "say \"hi\".bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    auto finished = Run(Add(server.Url("/disposition?cd=" + QueryEscaped(c.disposition)), 1));
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(BaseName(DataFile(finished)), c.saved);
    EXPECT_EQ(FileDigest(DataFile(finished)), Digest(testservers::ScriptedHttpServer::Body()));
  }
}

// A name fixed in the record (by a metalink, or by the person in the edit window) stays
// whatever name an HTTP server gives the file.
TEST_F(HttpMainRoadTest, AFixedNameStaysWhateverTheServerCallsTheFile) {
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  const std::string url =
      server.Url("/disposition?cd=" + QueryEscaped("attachment; filename=\"server-name.bin\""));
  for (const bool fromMetalink : {true, false}) {
    SCOPED_TRACE(fromMetalink ? "metalink" : "edit window");
    WrapperRef w;
    if (fromMetalink) {
      const std::string xml =
          "<?xml version=\"1.0\"?><metalink xmlns=\"http://www.metalinker.org/\">"
          "<files><file name=\"chosen.bin\"><resources><url type=\"http\">" +
          url + "</url></resources></file></files></metalink>";
      std::optional<MetalinkError> error;
      auto metalink = TRMetalink::metalinkWithData(xml, error);
      ASSERT_TRUE(metalink) << (error ? error->description : "");
      ASSERT_EQ(metalink->files().size(), 1u);
      metalink->files()[0].setEnabled(true);
      w = LookUpDownloadWrapper(metalink->files()[0].addIfEnabled());
      ASSERT_TRUE(w);
      w->element().destination = MakeAliasBytes(files::FileRef(destination));
    } else {
      // What the edit window does when the person gives the name.
      w = Add(url, 1);
      w->setFilename("chosen.bin");
      w->element().flags |= kFlagFilenameFixed;
    }
    auto finished = Run(w);
    ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
    EXPECT_EQ(BaseName(DataFile(finished)), "chosen.bin");
    EXPECT_EQ(w->element().filename, "chosen.bin");
  }
}

// A form handed over with a download is posted once, by one connection, however many
// connections the download may use; the file still arrives whole.
TEST_F(HttpMainRoadTest, AFormIsPostedOnceByOneConnection) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  RangedFaultServer server(kSize);
  AddDownloadRequest r;
  r.urlEntries.push_back(values::Value(values::Dictionary{
      {"url", server.Url("plain", 1024 * 1024)},
      {"formdata", values::Value(values::Data{{'q', '=', '1'}})},
  }));
  r.connections = 4;
  r.destination = MakeAliasBytes(files::FileRef(destination));
  WrapperRef w = LookUpDownloadWrapper(AddDownload(r));
  ASSERT_TRUE(w);
  auto finished = Run(w, 30s);
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(server.Content()));
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u) << ::testing::PrintToString(requests);
  EXPECT_TRUE(requests[0].starts_with("POST /plain/file.bin")) << requests[0];
}

// ---- Cookies: each site is sent only what its own cookies allow

using testservers::CookieSiteServer;
using testservers::ReadSentCookies;
using testservers::SentCookies;

struct CookieRoute {
  const char* name;
  // The mirrors, with {A} and {B} for the sites by address (127.0.0.2 and 127.0.0.3) and
  // {a}, {b} and {o} for a.site.test, b.site.test and other.test, reached through a proxy.
  std::vector<std::string> mirrors;
  bool metalink;
  int connections;
  bool handed;  // "hand=h" handed over with the first mirror
  // Every "HOST PATH" asked, with the cookie names it must receive, no more, no fewer.
  std::map<std::string, std::set<std::string>> expected;
  // With `handed`: the hand-off's cookie text, as a browser hands it over (else "hand=h").
  const char* handedText = nullptr;
};

class CookieRoutesTest : public HttpMainRoadTest, public testing::WithParamInterface<CookieRoute> {};

TEST_P(CookieRoutesTest, EachSiteReceivesOnlyItsOwnCookies) {
  const CookieRoute& c = GetParam();
  const std::string content = testsupport::RandomBytes(2 * 1024 * 1024 + 333, 7);
  CookieSiteServer a("127.0.0.2", content);
  CookieSiteServer b("127.0.0.3", content);
  ASSERT_GT(a.Port(), 0);
  ASSERT_GT(b.Port(), 0);
  engine::SharedCookieJar().Clear();
  const std::string siteA = "http://127.0.0.2:" + std::to_string(a.Port());
  const std::string siteB = "http://127.0.0.3:" + std::to_string(b.Port());
  bool byName = false;
  auto expand = [&](std::string text) {
    const std::pair<std::string, std::string> names[] = {{"{A}", siteA},
                                                         {"{B}", siteB},
                                                         {"{a}", "http://a.site.test"},
                                                         {"{b}", "http://b.site.test"},
                                                         {"{o}", "http://other.test"}};
    for (const auto& [mark, site] : names) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
        byName = byName || std::islower(static_cast<unsigned char>(mark[1]));
        text.replace(at, mark.size(), site);
      }
    }
    return text;
  };
  std::vector<std::string> mirrors;
  for (const std::string& m : c.mirrors) mirrors.push_back(expand(m));
  if (byName) {
    // The site by address plays every named site: a proxy is asked for the name it serves.
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(
        values::Dictionary{{"HTTPEnable", values::Value(1)},
                           {"HTTPProxy", values::Value("127.0.0.2")},
                           {"HTTPPort", values::Value(a.Port())}});
  }

  WrapperRef w;
  if (c.metalink) {
    std::string xml =
        "<?xml version=\"1.0\"?><metalink xmlns=\"http://www.metalinker.org/\">"
        "<files><file name=\"mirrored.bin\"><resources>";
    for (const std::string& m : mirrors) xml += "<url type=\"http\">" + m + "</url>";
    xml += "</resources></file></files></metalink>";
    std::optional<MetalinkError> error;
    auto metalink = TRMetalink::metalinkWithData(xml, error);
    ASSERT_TRUE(metalink) << (error ? error->description : "");
    metalink->files()[0].setEnabled(true);
    w = LookUpDownloadWrapper(metalink->files()[0].addIfEnabled());
    ASSERT_TRUE(w);
    w->element().destination = MakeAliasBytes(files::FileRef(destination));
    w->element().connections = c.connections;
  } else {
    AddDownloadRequest r = Request(mirrors);
    if (c.handed && c.handedText) {
      ASSERT_TRUE(engine::PutHandedCookies(r.urlEntries[0], c.handedText));
    } else if (c.handed) {
      (*r.urlEntries[0].AsDictionary())["cookie"] =
          values::Value(values::Dictionary{{"hand", values::Value("h")}});
    }
    r.connections = c.connections;
    r.destination = MakeAliasBytes(files::FileRef(destination));
    w = LookUpDownloadWrapper(AddDownload(r));
    ASSERT_TRUE(w);
  }
  auto finished = Run(w, 30s);
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(content));

  std::set<std::string> asked;
  for (const CookieSiteServer* site : {&a, &b}) {
    for (const std::string& line : site->Requests()) {
      const SentCookies sent = ReadSentCookies(line);
      asked.insert(sent.where);
      const auto wanted = c.expected.find(sent.where);
      EXPECT_TRUE(wanted != c.expected.end()) << "not meant to be asked: " << line;
      if (wanted != c.expected.end()) {
        EXPECT_EQ(sent.names, wanted->second) << line;
      }
    }
  }
  for (const auto& [where, names] : c.expected)
    EXPECT_EQ(asked.count(where), 1u) << where << " was not asked";
}

// The four cookies a site sets on its way on (cookie_site_server.py): host_ is host-only,
// dom_ names the site's domain (for an address, the address itself), sec_ is Secure and
// came over plain http, deep_ is for /private. Only host_ and dom_ ever come back, and
// only to the site that set them (dom_ of a.site.test to b.site.test too).
INSTANTIATE_TEST_SUITE_P(
    Routes, CookieRoutesTest,
    testing::Values(CookieRoute{"HandedOverToARedirectElsewhere",
                                {"{A}/set?to={B}/file.bin"},
                                false,
                                1,
                                true,
                                {{"127.0.0.2 /set", {"hand"}}, {"127.0.0.3 /file.bin", {}}}},
                    CookieRoute{"ThereAndBack",
                                {"{A}/set?to={B}/set%3Fto%3D{A}/file.bin"},
                                false,
                                1,
                                true,
                                {{"127.0.0.2 /set", {"hand"}},
                                 {"127.0.0.3 /set", {}},
                                 {"127.0.0.2 /file.bin", {"hand", "host_127_0_0_2", "dom_127_0_0_2"}}}},
                    CookieRoute{"BackFromAnotherSite",
                                {"{B}/set?to={A}/file.bin"},
                                false,
                                1,
                                true,
                                {{"127.0.0.3 /set", {"hand"}}, {"127.0.0.2 /file.bin", {}}}},
                    CookieRoute{"EveryConnectionOfTheSameSite",
                                {"{A}/set?to={A}/file.bin"},
                                false,
                                4,
                                true,
                                {{"127.0.0.2 /set", {"hand"}},
                                 {"127.0.0.2 /file.bin", {"hand", "host_127_0_0_2", "dom_127_0_0_2"}}}},
                    CookieRoute{"AMirrorOnAnotherSite",
                                {"{A}/set?to={A}/file.bin", "{B}/file.bin"},
                                false,
                                4,
                                true,
                                {{"127.0.0.2 /set", {"hand"}},
                                 {"127.0.0.2 /file.bin", {"hand", "host_127_0_0_2", "dom_127_0_0_2"}},
                                 {"127.0.0.3 /file.bin", {}}}},
                    CookieRoute{"AMetalinkMirrorOnAnotherSite",
                                {"{A}/set?to={A}/file.bin", "{B}/set?to={B}/file.bin"},
                                true,
                                4,
                                false,
                                {{"127.0.0.2 /set", {}},
                                 {"127.0.0.3 /set", {}},
                                 {"127.0.0.2 /file.bin", {"host_127_0_0_2", "dom_127_0_0_2"}},
                                 {"127.0.0.3 /file.bin", {"host_127_0_0_3", "dom_127_0_0_3"}}}},
                    CookieRoute{"ADomainCookieToItsDomainAlone",
                                {"{a}/set?to={o}/set%3Fto%3D{b}/file.bin"},
                                false,
                                2,
                                true,
                                {{"a.site.test /set", {"hand"}},
                                 {"other.test /set", {}},
                                 {"b.site.test /file.bin", {"dom_a_site_test"}}}},
                    // What the browser knew of a handed-over cookie goes with it: one for
                    // /set alone stays there when the site sends the download elsewhere on
                    // itself; a Secure one never goes over http.
                    CookieRoute{"HandedOverForOnePathStaysOnIt",
                                {"{A}/set?to={A}/file.bin"},
                                false,
                                2,
                                true,
                                {{"127.0.0.2 /set", {"hand"}},
                                 {"127.0.0.2 /file.bin", {"host_127_0_0_2", "dom_127_0_0_2"}}},
                                "Set-Cookie: hand=h; Path=/set"},
                    CookieRoute{"HandedOverForTheWholeSiteGoesEverywhereOnIt",
                                {"{A}/set?to={A}/file.bin"},
                                false,
                                2,
                                true,
                                {{"127.0.0.2 /set", {"hand"}},
                                 {"127.0.0.2 /file.bin", {"hand", "host_127_0_0_2", "dom_127_0_0_2"}}},
                                "Set-Cookie: hand=h; Path=/\r\nSet-Cookie: other=o; Path=/elsewhere"},
                    CookieRoute{"HandedOverSecureNeverGoesOverHttp",
                                {"{A}/set?to={A}/file.bin"},
                                false,
                                2,
                                true,
                                {{"127.0.0.2 /set", {"hand"}},
                                 {"127.0.0.2 /file.bin", {"hand", "host_127_0_0_2", "dom_127_0_0_2"}}},
                                "Set-Cookie: hand=h; Path=/\nSet-Cookie: safe=s; Secure"}),
    [](const testing::TestParamInfo<CookieRoute>& info) { return std::string(info.param.name); });

// A download stopped after a redirect to another site resumes there, from its queue entry:
// the cookies handed over with the first site's URL stay that site's, in the run and in
// what the queue keeps, and no resumed range carries them to the second site.
TEST_F(HttpMainRoadTest, AResumeAtTheSiteARedirectLedToCarriesNoneOfTheFirstSitesCookies) {
  const std::string content = testsupport::RandomBytes(3 * 1024 * 1024 + 55, 9);
  CookieSiteServer a("127.0.0.2", content);
  CookieSiteServer b("127.0.0.3", content);
  ASSERT_GT(a.Port(), 0);
  ASSERT_GT(b.Port(), 0);
  engine::SharedCookieJar().Clear();
  const std::string target = "http://127.0.0.3:" + std::to_string(b.Port()) + "/file.bin%3Frate%3D1000000";
  AddDownloadRequest r = Request({"http://127.0.0.2:" + std::to_string(a.Port()) + "/set?to=" + target});
  (*r.urlEntries[0].AsDictionary())["cookie"] =
      values::Value(values::Dictionary{{"hand", values::Value("h")}});
  r.connections = 2;
  r.destination = MakeAliasBytes(files::FileRef(destination));
  WrapperRef w = LookUpDownloadWrapper(AddDownload(r));
  ASSERT_TRUE(w);
  bool stopAsked = false;
  const std::size_t firstEvent = EventCount();
  auto stopped = Run(w, 20s, [&] {
    if (!stopAsked && WaitForProgress(1, 0ms, firstEvent)) {
      stopAsked = true;
      StopDownload(w);
    }
  });
  ASSERT_EQ(Reason(stopped), engine::kFinishStopped) << Log();
  ASSERT_EQ(w->element().urlData.size(), 1u);
  const values::Value& kept = w->element().urlData[0];
  const values::Value* origin = kept.Find("cookie origin");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->StringOr(""), "http://127.0.0.2:" + std::to_string(a.Port()) + "/");

  const std::size_t logStart = Log().size();
  auto finished = Run(w, 30s);
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log().substr(logStart);
  EXPECT_EQ(FileDigest(DataFile(finished)), Digest(content));
  EXPECT_GT(FirstRangeStartAfter(logStart), 0) << "the resume asked for no range";
  ASSERT_FALSE(b.Requests().empty());
  for (const std::string& line : b.Requests()) EXPECT_TRUE(ReadSentCookies(line).names.empty()) << line;
  for (const std::string& line : a.Requests())
    EXPECT_EQ(ReadSentCookies(line).names, std::set<std::string>{"hand"});
}

// A scan of each site's page after a download had both sites set cookies: a scan carries
// no cookie, so none of one site's reaches the other, whichever page links where.
TEST_F(HttpMainRoadTest, AScanOfEitherSiteCarriesNoCookieOfTheDownloads) {
  const std::string content = testsupport::RandomBytes(64 * 1024 + 5, 11);
  CookieSiteServer a("127.0.0.2", content);
  CookieSiteServer b("127.0.0.3", content);
  ASSERT_GT(a.Port(), 0);
  ASSERT_GT(b.Port(), 0);
  engine::SharedCookieJar().Clear();
  const std::string siteA = "http://127.0.0.2:" + std::to_string(a.Port());
  const std::string siteB = "http://127.0.0.3:" + std::to_string(b.Port());
  auto finished = Run(Add(siteA + "/set?to=" + siteB + "/set%3Fto%3D" + siteA + "/file.bin", 1));
  ASSERT_EQ(Reason(finished), engine::kFinishComplete) << Log();
  ASSERT_FALSE(engine::CopyCookiesForURL(*values::Url::Create(siteA + "/page.html"), {}, false).empty());
  a.ForgetRequests();
  b.ForgetRequests();
  for (const std::string& site : {siteA, siteB}) {
    engine::CrawlRequestRef request = engine::CreateCrawlRequest();
    request->startURL = site + "/page.html";
    request->levels = 1;
    request->extensionList = std::vector<std::string>{"bin"};
    request->crawlID = "cookies";
    const auto scan = engine::testing::RunScan(request, false);
    EXPECT_EQ(scan.result, 200) << site;
  }
  for (const CookieSiteServer* site : {&a, &b}) {
    ASSERT_FALSE(site->Requests().empty());
    for (const std::string& line : site->Requests()) EXPECT_TRUE(ReadSentCookies(line).names.empty()) << line;
  }
}

}  // namespace
}  // namespace queue
