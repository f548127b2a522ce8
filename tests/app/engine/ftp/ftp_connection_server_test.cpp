// The command client on real sockets against vsftpd and a scripted server, on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "app/engine/ftp/ftp_connection.h"
#include "app/engine/ftp/ftp_request_queue.h"
#include "app/engine/ftp/ftp_resource_listing.h"
#include "app/engine/ftp/ftp_socket_io.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/test_bytes.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Binary mode keeps every byte as it is, so the upload test can compare the stored file with the
// bytes sent, byte for byte.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One connection on the current thread's run loop that downloads into `received`, uploads
// `to_send`, or lists, and remembers how it ended.
class Transfer {
 public:
  // Parses the URL and dereferences the result, so the URL must be valid. The given socket options
  // and passive flag build the connection's IO. Listen installs the callbacks before Run opens
  // anything.
  Transfer(const std::string& url, const std::string& user, const std::string& password,
           FTPSocketOptions options, bool passive = true) {
    const values::Url parsed = *values::Url::Create(url);
    connection =
        FTPConnectionCreate(parsed, user, password, CreateFTPSocketIO(parsed, std::move(options)), passive);
    Listen();
  }
  // A connection as the uploads and the remote file browser make one: the settings choose
  // its data connections.
  Transfer(const std::string& url, const std::string& user, const std::string& password) {
    // This constructor passes no IO and no passive flag. It still calls Listen, so both
    // constructors report through the same public fields.
    connection = FTPConnectionCreate(*values::Url::Create(url), user, password);
    Listen();
  }

  // Both callbacks capture this. The Transfer must stay where it was built for as long as the
  // connection can call back.
  void Listen() {
    connection->callback = [this](FTPConnectionParam& c, FTPMessage m, const std::optional<std::string>& text,
                                  bool& stop) {
      // Collects every command as the connection reports it, so tests can search it for text such
      // as "PASV\r\n" or "STOR name\r\n".
      if (m == FTPMessage::kCommandSent) commands += text.value_or("");
      // An upload starts writing once the server has answered its transfer command. A download has
      // an empty to_send, so Pump returns at once.
      if (m == FTPMessage::kTransferAnswered && !to_send.empty()) Pump(c);
      // Only these three messages set outcome, which ends Run's loop. The error is copied at the
      // moment the message arrives.
      if (m == FTPMessage::kFailed || m == FTPMessage::kTransferFailed ||
          m == FTPMessage::kTransferComplete) {
        outcome = m;
        error = c.error;
      }
      // The test's own handler runs after the bookkeeping above. A handler can therefore reset
      // outcome that was just set here, which is how the two-listing test keeps Run going after
      // its first listing.
      if (on_message) on_message(c, m, stop);
    };
    connection->data_callback = [this](FTPConnectionParam& c, FTPDataEvent event) {
      switch (event) {
        case FTPDataEvent::kHasBytes:
          Drain(c);
          break;
        case FTPDataEvent::kCanWrite:
          Pump(c);
          break;
        case FTPDataEvent::kEnd:  // an upload went out whole
          FTPConnectionCloseDataConnection(c);
          break;
        // A data connection error ends Run with kFailed, just as a read error in Drain does.
        case FTPDataEvent::kError:
          outcome = FTPMessage::kFailed;
          error = c.error;
          break;
      }
    };
  }

  // Runs the loop until the transfer ended (or `limit` passed); true when it ended.
  bool Run(std::chrono::milliseconds limit = 10s) {
    // Run opens the connection itself, so each Transfer can be run only once. The loop turns in 20
    // ms slices. The deadline is checked before each slice, so a timeout overshoots by about one
    // slice.
    FTPConnectionOpen(*connection);
    auto loop = runtime::RunLoop::Current();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // until lets a test end on a condition of its own, such as two finished listings, even when
    // outcome has been cleared.
    while (!outcome && !(until && until())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop->RunFor(std::chrono::milliseconds(20), true);
    }
    return true;
  }

  std::unique_ptr<FTPConnectionParam> connection;
  std::string received;
  std::string to_send;
  std::string commands;
  // Empty while the transfer runs. A later ending message or data error overwrites an earlier one.
  std::optional<FTPMessage> outcome;
  // Set together with outcome from the connection's error at the moment the transfer ended.
  net::StreamError error;
  std::function<void(FTPConnectionParam&, FTPMessage, bool&)> on_message;
  std::function<bool()> until;

 private:
  // Reads in 64 KiB chunks until the socket would block, appending each chunk to received. At the
  // end of the data it closes the data connection. In the unit tests, closing the data connection
  // is what lets a held 226 complete the transfer.
  void Drain(FTPConnectionParam& c) {
    char buffer[65536];
    while (true) {
      std::size_t got = 0;
      switch (FTPConnectionReadData(c, buffer, sizeof buffer, got)) {
        case FTPDataResult::kOk:
          received.append(buffer, got);
          continue;
        case FTPDataResult::kWouldBlock:
          return;
        case FTPDataResult::kEnd:
          FTPConnectionCloseDataConnection(c);
          return;
        // A read error ends the transfer as kFailed with the connection's error, like the kError
        // data event.
        case FTPDataResult::kError:
          outcome = FTPMessage::kFailed;
          error = c.error;
          return;
      }
    }
  }

  // sent_ remembers how much of to_send has gone out across calls. For example, with 200000 bytes
  // and a first write that takes 65536, sent_ becomes 65536, and the next kCanWrite resumes at
  // that offset.
  void Pump(FTPConnectionParam& c) {
    if (to_send.empty()) return;  // a download: room to write means nothing
    while (sent_ < to_send.size()) {
      std::size_t written = 0;
      const FTPDataResult result =
          FTPConnectionWriteData(c, to_send.data() + sent_, to_send.size() - sent_, written);
      sent_ += written;
      // A partial or blocked write stops here until the next kCanWrite event. FinishDataWrites
      // runs only once every byte has been written.
      if (result != FTPDataResult::kOk) return;
    }
    FTPConnectionFinishDataWrites(c);
  }

  std::size_t sent_ = 0;
};

// Trusts only the test server's own certificate, with system roots turned off. The TLS handshake
// succeeds only against this server.
FTPSocketOptions TrustServer(const testservers::VsftpdServer& server) {
  FTPSocketOptions options;
  options.trusted_roots = {*net::Certificate::FromPem(server.Identity().certificate_pem)};
  options.use_system_roots = false;
  return options;
}

class VsftpdTest : public ::testing::Test {
 protected:
  // Each test gets a fresh server holding data.bin of 300*1024+17 = 307217 bytes. That size is not
  // a multiple of the 64 KiB read buffer. The ASSERT stops the test when the server did not start.
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    file = testsupport::RandomBytes(300 * 1024 + 17, 42);
    server.PutFile("data.bin", file);
  }
  testservers::VsftpdServer server;
  std::string file;
};

TEST_F(VsftpdTest, DownloadsPassiveAndActive) {
  // Passive mode must send PASV. Active mode must send EPRT with address family 1 and the loopback
  // address the client listens on.
  for (bool passive : {true, false}) {
    Transfer t(server.Url("ftp", "/data.bin"), server.User(), server.Password(), {}, passive);
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete) << t.commands << net::DescribeError(t.error);
    EXPECT_TRUE(t.received == file) << "passive " << passive << ": " << t.received.size() << " bytes";
    EXPECT_NE(t.commands.find(passive ? "PASV\r\n" : "EPRT |1|127.0.0.1|"), std::string::npos) << t.commands;
  }
}

TEST_F(VsftpdTest, ResumesFromOffsetWithSize) {
  Transfer t(server.Url("ftp", "/data.bin"), server.User(), server.Password(), {});
  // Offset 100000 of 307217 bytes should deliver the last 207217 bytes. remote_size is still the
  // whole file's size. An unchanged restart_offset after the run shows the server accepted REST.
  t.connection->restart_offset = 100000;
  t.connection->size_wanted = true;
  ASSERT_TRUE(t.Run());
  EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete);
  EXPECT_EQ(t.connection->remote_size, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(t.connection->restart_offset, 100000);
  EXPECT_TRUE(t.received == file.substr(100000));
}

TEST_F(VsftpdTest, ExplicitTlsProtectsData) {
  // The ftps scheme with TLS required must protect the data channel with PROT P, and
  // data_protected must be set.
  Transfer t(server.Url("ftps", "/data.bin"), server.User(), server.Password(), TrustServer(server));
  t.connection->tls_level = kFTPTlsRequired;
  ASSERT_TRUE(t.Run());
  EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete) << t.commands << net::DescribeError(t.error);
  EXPECT_TRUE(t.connection->data_protected);
  EXPECT_TRUE(t.received == file) << t.received.size();
  EXPECT_NE(t.commands.find("PROT P\r\n"), std::string::npos);
}

TEST(VsftpdReuseTest, ServerThatRequiresSessionReuseAcceptsData) {
  // With vsftpd's require_ssl_reuse on, a protected data connection is accepted only when it
  // resumes the control connection's TLS session.
  testservers::VsftpdServer server({.require_ssl_reuse = true});
  ASSERT_TRUE(server.ok());
  const std::string file = testsupport::RandomBytes(70000, 42);
  server.PutFile("r.bin", file);
  Transfer t(server.Url("ftps", "/r.bin"), server.User(), server.Password(), TrustServer(server));
  t.connection->tls_level = kFTPTlsRequired;
  ASSERT_TRUE(t.Run());
  EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete) << t.commands << net::DescribeError(t.error);
  EXPECT_TRUE(t.received == file) << t.received.size();
}

// Every data connection of one login resumes a session the server still takes: under
// TLS 1.3 each ticket is good for one connection, so the second listing offers the
// ticket the first one received.
TEST(VsftpdReuseTest, SecondProtectedDataConnectionIsAcceptedToo) {
  testservers::VsftpdServer server({.require_ssl_reuse = true});
  ASSERT_TRUE(server.ok());
  server.PutFile("a.txt", "a");
  Transfer t(server.Url("ftps", "/"), server.User(), server.Password(), TrustServer(server));
  t.connection->tls_level = kFTPTlsRequired;
  // In queue mode, each kIdle queues two listings of the files folder. The %2F prefix marks the
  // path as starting at the top folder.
  t.connection->queue_mode = true;
  int listed = 0;
  t.on_message = [&](FTPConnectionParam& c, FTPMessage m, bool&) {
    if (m == FTPMessage::kIdle) {
      FTPConnectionQueueListFolder(c, "%2F" + server.FilesDir());
      FTPConnectionQueueListFolder(c, "%2F" + server.FilesDir());
    }
    if (m == FTPMessage::kTransferComplete) {
      ++listed;
      // The first listing's kTransferComplete set outcome. Clearing it keeps Run going, and
      // FinishRequest lets the second queued listing start.
      if (listed < 2) t.outcome.reset();  // the first of two: go on
      FTPConnectionFinishRequest(c);
    }
  };
  t.until = [&] { return listed == 2; };
  ASSERT_TRUE(t.Run());
  EXPECT_EQ(listed, 2) << t.commands << net::DescribeError(t.error);
}

TEST_F(VsftpdTest, UntrustedCertificateStopsBeforeLogin) {
  FTPSocketOptions options;
  // Without the TLS handshake completing, the password must never be sent, which the PASS check
  // below shows.
  options.use_system_roots = false;  // nothing trusts the test certificate
  Transfer t(server.Url("ftps", "/data.bin"), server.User(), server.Password(), options);
  t.connection->tls_level = kFTPTlsRequired;
  ASSERT_TRUE(t.Run());
  EXPECT_EQ(t.outcome, FTPMessage::kFailed);
  EXPECT_EQ(t.error.domain, net::ErrorDomain::kSsl) << net::DescribeError(t.error);
  EXPECT_EQ(t.commands.find("PASS"), std::string::npos);
}

TEST_F(VsftpdTest, UploadsPlainAndProtected) {
  // Each literal is copied into a std::string, so the concatenations below work. The TLS level is
  // raised only for ftps, so the ftp pass stays plain.
  for (const std::string scheme : {"ftp", "ftps"}) {
    const std::string name = scheme + "-up.bin";
    Transfer t(server.Url(scheme, "/" + name), server.User(), server.Password(), TrustServer(server));
    if (scheme == "ftps") t.connection->tls_level = kFTPTlsRequired;
    t.connection->upload_mode = true;
    t.to_send = testsupport::RandomBytes(200000, 42);
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete) << t.commands << net::DescribeError(t.error);
    EXPECT_NE(t.commands.find("STOR " + name + "\r\n"), std::string::npos) << t.commands;
    // Reads the file the server stored back from its folder on disk and compares it with the bytes
    // sent.
    EXPECT_TRUE(ReadWholeFile(server.FilesDir() + "/" + name) == t.to_send) << scheme;
  }
}

TEST_F(VsftpdTest, QueueListsFolder) {
  server.PutFile("second file.txt", "x");
  Transfer t(server.Url("ftp", "/"), server.User(), server.Password(), {});
  t.connection->queue_mode = true;
  bool listed = false;
  t.on_message = [&](FTPConnectionParam& c, FTPMessage m, bool&) {
    // Request paths are absolute: the login directory is the user's home.
    if (m == FTPMessage::kIdle) FTPConnectionQueueListFolder(c, "%2F" + server.FilesDir());
    if (m == FTPMessage::kTransferComplete) {
      listed = true;
      FTPConnectionFinishRequest(c);
    }
  };
  t.until = [&] { return listed; };
  ASSERT_TRUE(t.Run());
  ASSERT_TRUE(listed) << t.commands << net::DescribeError(t.error);
  std::vector<std::string> names;
  std::string_view rest = t.received;
  // Each call returns how many bytes it consumed. The ASSERT_GT stops a loop that would otherwise
  // never advance. A consumed piece can yield no resource, so only named entries are collected.
  while (!rest.empty()) {
    std::optional<FTPResource> resource;
    const std::int64_t used = ParseFTPResourceListing(rest, true, resource);
    ASSERT_GT(used, 0);
    if (resource) names.push_back(resource->name);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "data.bin"), names.end()) << t.received;
  EXPECT_NE(std::find(names.begin(), names.end(), "second file.txt"), names.end()) << t.received;
  // After FinishRequest empties the queue, the connection is idle again.
  EXPECT_EQ(t.connection->state, kFTPStateIdle);
}

// "Use passive FTP" decides how the data connections of uploads, listings and downloads
// open: passive (PASV), or with it off active (EPRT), as the server's log shows.
TEST(VsftpdDataModeTest, ThePassivePreferenceChoosesHowDataConnectionsOpen) {
  // log_protocol records what the server received. Commands() and ProtocolLog() read that record.
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string file = testsupport::RandomBytes(100000, 7);
  server.PutFile("mode.bin", file);
  struct PassiveBack {
    // Restores the passive setting to true when the test leaves, including through a failed
    // ASSERT. Later tests then see the default.
    ~PassiveBack() {
      util::ChangeSettings([](util::Settings& s) { s.usePassiveFTP = true; });
    }
  } passiveBack;
  enum class Kind { kDownload, kUpload, kListing };
  for (const bool passive : {true, false}) {
    util::ChangeSettings([&](util::Settings& s) { s.usePassiveFTP = passive; });
    for (const Kind kind : {Kind::kDownload, Kind::kUpload, Kind::kListing}) {
      SCOPED_TRACE(std::string(passive ? "passive" : "active") + " " +
                   std::to_string(static_cast<int>(kind)));
      // Counting from before this transfer keeps the check below to its own commands and not those
      // of the earlier runs.
      const std::size_t before = server.Commands().size();
      const std::string path = kind == Kind::kUpload ? "/up.bin" : kind == Kind::kListing ? "/" : "/mode.bin";
      // This constructor takes no passive flag, so only the usePassiveFTP setting decides the data
      // mode here.
      Transfer t(server.Url("ftp", path), server.User(), server.Password());
      bool listed = false;
      if (kind == Kind::kUpload) {
        t.connection->upload_mode = true;
        t.to_send = file;
      } else if (kind == Kind::kListing) {
        t.connection->queue_mode = true;
        t.on_message = [&](FTPConnectionParam& c, FTPMessage m, bool&) {
          if (m == FTPMessage::kIdle) FTPConnectionQueueListFolder(c, "%2F" + server.FilesDir());
          if (m == FTPMessage::kTransferComplete) {
            listed = true;
            FTPConnectionFinishRequest(c);
          }
        };
        t.until = [&] { return listed; };
      }
      // Bounded for a loaded machine, where the server's connection back in active mode can
      // take seconds; what was said shows when it does not end.
      ASSERT_TRUE(t.Run(60s)) << t.commands << net::DescribeError(t.error) << "\nthe server's log:\n"
                              << server.ProtocolLog();
      if (kind == Kind::kListing) {
        EXPECT_TRUE(listed) << t.commands << net::DescribeError(t.error);
      } else {
        EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete) << t.commands << net::DescribeError(t.error);
      }
      const auto all = server.Commands();
      std::string seen;
      for (std::size_t i = before; i < all.size(); ++i) seen += all[i] + "\n";
      // Exactly one of PASV and EPRT must appear: PASV when passive, EPRT when not.
      EXPECT_EQ(seen.find("PASV") != std::string::npos, passive) << seen;
      EXPECT_EQ(seen.find("EPRT |1|127.0.0.1|") != std::string::npos, !passive) << seen;
    }
  }
}

// pyftpdlib secures a passive data connection as soon as it is made and drops it when the
// handshake ends before a transfer command claimed it: a resume's REST must not stand
// between the two.
TEST(PyftpdlibTest, ProtectedResumeFromAnOffsetGetsItsData) {
  // The server secures each passive data connection as soon as it is made. Offsets 0 and 100000
  // cover a plain protected download and a resumed one.
  testservers::PyftpdlibServer server({.tls = true});
  ASSERT_TRUE(server.ok());
  const std::string file = testsupport::RandomBytes(500000, 11);
  server.PutFile("resume.bin", file);
  FTPSocketOptions options;
  options.trusted_roots = {*net::Certificate::FromPem(server.Identity().certificate_pem)};
  options.use_system_roots = false;
  for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{100000}}) {
    SCOPED_TRACE(offset);
    Transfer t("ftps://127.0.0.1:" + std::to_string(server.Port()) + "/resume.bin", server.User(),
               server.Password(), options);
    t.connection->tls_level = kFTPTlsRequired;
    t.connection->restart_offset = offset;
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete) << t.commands << net::DescribeError(t.error);
    // With offset 100000 of 500000 bytes, the last 400000 must arrive.
    EXPECT_TRUE(t.received == file.substr(static_cast<std::size_t>(offset))) << t.received.size();
  }
}

// Replies real servers do not give.

TEST(ScriptedFtpTest, PassiveReplyNamingAnotherHostStillReachesServer) {
  // This script's PASV reply names a host other than the server's. The download still has to
  // complete.
  testservers::ScriptedFtpServer server("pasv-elsewhere");
  ASSERT_TRUE(server.ok());
  Transfer t(server.Url("/f.bin"), "u", "p", {});
  ASSERT_TRUE(t.Run(5s));
  EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete) << t.commands << net::DescribeError(t.error);
  EXPECT_TRUE(t.received == testservers::ScriptedFtpServer::File());
}

TEST(ScriptedFtpTest, RefusedRestartSendsWholeFileFromZero) {
  testservers::ScriptedFtpServer server("rest-refused");
  ASSERT_TRUE(server.ok());
  Transfer t(server.Url("/f.bin"), "u", "p", {});
  // This script refuses REST. The client then resets restart_offset to 0 and receives the whole
  // file.
  t.connection->restart_offset = 4000;
  ASSERT_TRUE(t.Run(5s));
  EXPECT_EQ(t.outcome, FTPMessage::kTransferComplete);
  EXPECT_EQ(t.connection->restart_offset, 0);
  EXPECT_TRUE(t.received == testservers::ScriptedFtpServer::File());
}

TEST(ScriptedFtpTest, BrokenTransferReportsItsCode) {
  testservers::ScriptedFtpServer server("abort-451");
  ASSERT_TRUE(server.ok());
  Transfer t(server.Url("/f.bin"), "u", "p", {});
  ASSERT_TRUE(t.Run(5s));
  EXPECT_EQ(t.outcome, FTPMessage::kTransferFailed);
  // The server's 451 ending of the transfer surfaces as an error in the FTP domain carrying that
  // reply code.
  EXPECT_EQ(t.error, (net::StreamError{net::ErrorDomain::kFtp, 451}));
}

TEST(ScriptedFtpTest, StalledTlsHandshakeEndsAtDeadline) {
  testservers::ScriptedFtpServer server("tls-stall");
  ASSERT_TRUE(server.ok());
  FTPSocketOptions options;
  // The handshake limit of 300 ms is far below the 3 s bound checked below. The end must come from
  // this limit and not from Run's 5 s deadline.
  options.tls_handshake_limit = 300ms;
  Transfer t(server.Url("/f.bin"), "u", "p", options);
  t.connection->tls_level = kFTPTlsRequired;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.Run(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(t.outcome, FTPMessage::kFailed);
  EXPECT_EQ(t.error, (net::StreamError{net::ErrorDomain::kPosix, net::posix_code::kTimedOut}));
}

}  // namespace
}  // namespace engine
