// Every kind of upload meets a failed transport the same way: a host with no route to it,
// a port where nothing listens, a name that cannot be looked up, a secure connection that
// cannot be set up are each tried again as a download is (after a wait, a bounded number of
// times without getting further) and then fail, the reason in the upload's log and its row.
// A server that was never reached is said to be so, with its name: no connection dropped.
//
// The unreachable hosts are made in a network namespace of the test's own, whose only routes
// are an "unreachable" and a "blackhole" one: the upload's worker starts inside it, so its
// connections fail there at once and never leave the machine. Without the right to make
// namespaces those cases are skipped.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/upload/engine/upload_engine.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/upload_queue.h"
#include "app/util/settings/keys/setting_keys.h"
#include "tests/app/upload/upload_test_support.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace std::chrono_literals;

// A network namespace with loopback up, every address of 10.213.0.0/16 unreachable and every
// address of 10.214.0.0/16 dropped (a blackhole route).
class RouteToNowhere {
 public:
  RouteToNowhere() : name_("truvane-upl-" + std::to_string(::getpid())) {
    if (std::system(("ip netns add " + name_ + " >/dev/null 2>&1").c_str()) != 0) return;
    added_ = true;
    const std::string setUp = "ip -n " + name_ + " link set lo up >/dev/null 2>&1 && ip -n " + name_ +
                              " route add unreachable 10.213.0.0/16 >/dev/null 2>&1 && ip -n " + name_ +
                              " route add blackhole 10.214.0.0/16 >/dev/null 2>&1";
    if (std::system(setUp.c_str()) != 0) return;
    inside_ = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }
  ~RouteToNowhere() {
    if (inside_ >= 0) ::close(inside_);
    if (home_ >= 0) ::close(home_);
    if (added_ && std::system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str()) != 0)
      ADD_FAILURE() << "the namespace " << name_ << " could not be removed";
  }
  RouteToNowhere(const RouteToNowhere&) = delete;
  RouteToNowhere& operator=(const RouteToNowhere&) = delete;
  bool ok() const { return inside_ >= 0 && home_ >= 0; }

  // Runs `f` on this thread inside the namespace: the threads it starts stay there. False
  // when the thread could not enter it.
  bool Inside(const std::function<void()>& f) const {
    if (::setns(inside_, CLONE_NEWNET) != 0) return false;
    f();
    return ::setns(home_, CLONE_NEWNET) == 0;
  }

 private:
  std::string name_;
  bool added_ = false;
  int inside_ = -1;
  int home_ = -1;
};

class UploadTransportFailureTest : public uploadtest::UploadsFixture {
 protected:
  void TearDown() override {
    util::RemoveSetting(util::kFileHostAPIHostKey);
    UploadsFixture::TearDown();
  }
  static std::string Log(const upload::UploadItem& item) { return upload::LogPlainText(item.log); }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The upload ended as failed after the attempts a download gets, its row giving a reason
  // that begins with `reason` and its log the attempts, each announced by `retryLine`.
  static void ExpectRetriedThenFailed(const upload::UploadItemRef& item, const std::string& reason,
                                      const std::string& retryLine = "retrying in 10 seconds") {
    const std::string log = Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFailed) << log;
    EXPECT_EQ(item->failureReason().rfind(reason, 0), 0u) << item->failureReason() << "\n" << log;
    EXPECT_NE(log.find("Giving up on this server after 8 failed attempts: " + reason), std::string::npos)
        << log;
    EXPECT_EQ(Count(log, retryLine), 8u) << log;
  }
  // As above for a server never reached: no line speaks of a dropped connection.
  static void ExpectNotReachedThenFailed(const upload::UploadItemRef& item, const std::string& reason) {
    ExpectRetriedThenFailed(item, reason, "Retrying in 10 seconds");
    EXPECT_EQ(Log(*item).find("dropped"), std::string::npos) << Log(*item);
  }
  // Queues `file` for an upload of `hostType` to `host` (for the file host: its API host).
  static upload::UploadItemRef Queue(const std::string& file, std::int32_t hostType,
                                     const std::string& host) {
    if (hostType == upload::kHostTypeFileHosting) {
      util::WriteSetting(util::kFileHostAPIHostKey, host);
      return upload::UploadItemEnqueueRapidShareFile(file);
    }
    return upload::UploadItemCreateAndEnqueue(file, host, std::nullopt, "user", "secret", "/in", hostType);
  }
};

// Uploads of every kind to a host that has no route to it (and the file host when its name
// cannot be looked up): each attempt fails at once, and the upload is tried again until it
// fails with the reason.
TEST_F(UploadTransportFailureTest, NoRouteToHostIsRetriedThenFailsWithTheReasonForEveryKind) {
  RouteToNowhere nowhere;
  if (!nowhere.ok()) GTEST_SKIP() << "network namespaces cannot be made here";
  struct Case {
    const char* what;
    std::int32_t hostType;
    const char* host;
    const char* reason;
  };
  const Case cases[] = {
      {"FTP", upload::kHostTypeFTP, "10.213.0.1:2121",
       "10.213.0.1:2121 could not be reached (No route to host)"},
      {"WebDAV", upload::kHostTypeWebDAV, "10.213.0.1:8080",
       "10.213.0.1:8080 could not be reached (No route to host)"},
      {"another copy", upload::kHostTypePeerAddress, "10.213.0.1:2551",
       "10.213.0.1:2551 could not be reached (No route to host)"},
      {"file host", upload::kHostTypeFileHosting, "10.213.0.1:8081",
       "10.213.0.1:8081 could not be reached (No route to host)"},
      {"file host by name", upload::kHostTypeFileHosting, "truvane-upload-test.invalid:8081",
       "The name truvane-upload-test.invalid could not be looked up"},
      // A blackhole route: the system answers "Invalid argument", which says nothing to a person.
      {"FTP, blackhole", upload::kHostTypeFTP, "10.214.0.1:2121",
       "10.214.0.1:2121 could not be reached (No route to host)"},
      {"WebDAV, blackhole", upload::kHostTypeWebDAV, "10.214.0.1:8080",
       "10.214.0.1:8080 could not be reached (No route to host)"},
      {"another copy, blackhole", upload::kHostTypePeerAddress, "10.214.0.1:2551",
       "10.214.0.1:2551 could not be reached (No route to host)"},
      {"file host, blackhole", upload::kHostTypeFileHosting, "10.214.0.1:8081",
       "10.214.0.1:8081 could not be reached (No route to host)"},
  };
  upload::SetUploadTimeScale(0.01);  // a retry every 0.1 s
  const std::string folder = testsupport::MakeTempDir("nowhere");
  testsupport::WriteFile(folder + "/file.bin", testsupport::RandomBytes(5000, 31));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upload::UploadItemRef item = Queue(folder + "/file.bin", c.hostType, c.host);
    ASSERT_TRUE(item);
    bool started = false;
    ASSERT_TRUE(nowhere.Inside([&] { started = upload::StartUpload(item); }));
    ASSERT_TRUE(started);
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
    ExpectNotReachedThenFailed(item, c.reason);
    upload::RemoveFromQueue(item, false);
  }
}

// A port where nothing listens, and a name that never resolves (under .invalid, which never
// leaves the machine): every kind of upload says the server could not be reached, or its name
// could not be looked up, with the server's name, instead of a connection that dropped.
TEST_F(UploadTransportFailureTest, AServerNeverReachedIsSaidToBeSoWithItsNameForEveryKind) {
  testservers::RefusingPort closed;
  ASSERT_NE(closed.port(), 0);
  const std::string refused = "127.0.0.1:" + std::to_string(closed.port());
  const std::string refusedReason = refused + " could not be reached (Connection refused)";
  const std::string unknown = "truvane-upload-test.invalid:8081";
  const std::string unknownReason = "The name truvane-upload-test.invalid could not be looked up";
  struct Case {
    const char* what;
    std::int32_t hostType;
    const std::string& host;
    const std::string& reason;
  };
  const Case cases[] = {
      {"FTP, refused", upload::kHostTypeFTP, refused, refusedReason},
      {"FTPS, refused", upload::kHostTypeFTPS, refused, refusedReason},
      {"WebDAV, refused", upload::kHostTypeWebDAV, refused, refusedReason},
      {"secure WebDAV, refused", upload::kHostTypeSecureWebDAV, refused, refusedReason},
      {"another copy, refused", upload::kHostTypePeerAddress, refused, refusedReason},
      {"file host, refused", upload::kHostTypeFileHosting, refused, refusedReason},
      {"FTP, unknown name", upload::kHostTypeFTP, unknown, unknownReason},
      {"WebDAV, unknown name", upload::kHostTypeWebDAV, unknown, unknownReason},
      {"another copy, unknown name", upload::kHostTypePeerAddress, unknown, unknownReason},
      {"file host, unknown name", upload::kHostTypeFileHosting, unknown, unknownReason},
  };
  upload::SetUploadTimeScale(0.01);  // a retry every 0.1 s
  const std::string folder = testsupport::MakeTempDir("unreached");
  testsupport::WriteFile(folder + "/file.bin", testsupport::RandomBytes(5000, 33));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upload::UploadItemRef item = Queue(folder + "/file.bin", c.hostType, c.host);
    ASSERT_TRUE(item);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
    ExpectNotReachedThenFailed(item, c.reason);
    upload::RemoveFromQueue(item, false);
  }
}

// A secure WebDAV upload to a server that speaks no TLS (it greets in clear text): the
// secure connection cannot be set up, which is tried again as any failed connection is, then fails with the
// reason.
TEST_F(UploadTransportFailureTest, AFailedSecureConnectionIsRetriedThenFailsWithTheReason) {
  testservers::ScriptedFtpServer plain("plain");  // greets in clear text at once
  ASSERT_TRUE(plain.ok());
  upload::SetUploadTimeScale(0.01);
  const std::string folder = testsupport::MakeTempDir("notls");
  testsupport::WriteFile(folder + "/file.bin", testsupport::RandomBytes(5000, 32));
  auto item = upload::UploadItemCreateAndEnqueue(folder + "/file.bin",
                                                 "127.0.0.1:" + std::to_string(plain.Port()), std::nullopt,
                                                 "user", "secret", "/in", upload::kHostTypeSecureWebDAV);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  ExpectRetriedThenFailed(item, "The secure connection failed");
}

}  // namespace
