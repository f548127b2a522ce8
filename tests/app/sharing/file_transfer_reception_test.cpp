// Files sent to this copy's file server over loopback: a reception cut midway and resumed
// from "uploadStatus", byte-exact (the second half enciphered with a session key); hostile
// requests answered with the canned replies and nothing written outside the folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/sharing/crypto/rsa_key.h"
#include "app/sharing/crypto/server_key.h"
#include "app/sharing/crypto/session_key.h"
#include "app/sharing/fileserver/file_server_events.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/fileserver/transfer_reception.h"
#include "app/sharing/install/sharing_restart.h"
#include "app/sharing/received/partial_received_file.h"
#include "app/sharing/server/sharing_server.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/digest.h"
#include "tests/app/sharing/sharing_test_support.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace sharing;
using namespace sharing::testing;
using Clock = std::chrono::steady_clock;

// The transfer identifier named in the uploadStatus query and the POST path of both resume tests;
// the hostile test uses it as a UUID for which no package was ever made, which is why it expects
// 404 there.
constexpr char kUUID[] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

using sharing::testing::ConnectLoopback;

// Loops until recv returns 0 or an error, so it returns only once the server has closed its side
// (or the socket fails); a reply split across many segments comes back as one string.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// One request and everything answered before the server closed.
std::string Exchange(int port, const std::string& request) {
  // A failed connect gives empty text instead of failing the test at this point.
  const int fd = ConnectLoopback(port);
  if (fd < 0) return "";
  // The send result is not checked because the server may close before taking all of a hostile
  // request; MSG_NOSIGNAL stops that close from raising SIGPIPE.
  [[maybe_unused]] const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out = ReadAll(fd);
  ::close(fd);
  return out;
}

// Takes the text between nonce=" and the next quote; 7 is the length of nonce=". A reply without a
// challenge yields empty text, which SetUp asserts against.
std::string NonceOf(const std::string& reply) {
  const auto at = reply.find("nonce=\"");
  if (at == std::string::npos) return "";
  return reply.substr(at + 7, reply.find('"', at + 7) - at - 7);
}

// Builds a digest Authorization without qop: HA1 = MD5(user:trdl_realm:password), HA2 =
// MD5(method:uri), response = MD5(HA1:nonce:HA2). Each header in extra must end in CRLF, because
// the final CRLF closes the head. Callers append any body after the returned text.
std::string Request(const std::string& method, const std::string& uri, const std::string& user,
                    const std::string& password, const std::string& nonce, const std::string& extra = "") {
  const std::string ha1 = values::Md5Hex(user + ":trdl_realm:" + password);
  // Any method other than GET is hashed as POST, so this helper signs correctly for those two
  // methods only.
  const std::string ha2 = values::Md5Hex((method == "GET" ? "GET:" : "POST:") + uri);
  const std::string response = values::Md5Hex(ha1 + ":" + nonce + ":" + ha2);
  return method + " " + uri + " HTTP/1.1\r\nAuthorization: Digest username=\"" + user +
         "\", realm=\"trdl_realm\", nonce=\"" + nonce + "\", uri=\"" + uri + "\", response=\"" + response +
         "\"\r\n" + extra + "\r\n";
}

// bob and carol differ only in the last User argument, and the hostile cases expect carol's status
// and POST requests to get 403.
class FileTransferReception : public SharingFixture {
 protected:
  void SetUp() override {
    SharingFixture::SetUp();
    // The uploadStatus replies checked below carry this key's public half in X-Server-Public-Key,
    // so the key must exist before the server starts.
    ASSERT_TRUE(CopyOrCreateServerKey());
    SetUsers({{"bob", User("bob", "pw", {kSharedFolder}, {kSharedFolder}, true)},
              {"carol", User("carol", "pw", {kSharedFolder}, {kSharedFolder}, false)}});
    // Received files go one level below root_ so that Outside can detect anything written next to
    // the folder rather than inside it.
    root_ = testsupport::MakeTempDir("reception");
    folder_ = fs::path(root_) / "Received Files";
    fs::create_directories(folder_);
    ReceivedFilesServiceSlot::Set(std::make_unique<FixedReceivedFolder>(folder_.string()));
    FileTransferServerOptions options;
    // Port 0 lets the system pick a free port, which is read back into port_.
    options.port = 0;
    options.loopbackOnly = true;
    // Exchange reads until the server closes, so hostile cases that never finish a head return
    // only when the server gives up on them.
    options.idleTimeout = std::chrono::seconds(1);
    server_ = FileTransferServer::Start(options);
    ASSERT_TRUE(server_);
    port_ = server_->port();
    // An unsigned request draws a digest challenge. Its nonce is reused by every signed request in
    // the test, which holds only while it stays fresh; the digest test in the request file treats
    // a nonce 46 seconds old as stale.
    nonce_ = NonceOf(Exchange(port_, "GET /uploadStatus HTTP/1.1\r\n\r\n"));
    ASSERT_FALSE(nonce_.empty());
  }
  void TearDown() override {
    // Stops the server before settings and fixture state are restored, so no connection still runs
    // against them.
    server_.reset();
    // Turns off the setting the hostile test switches on, even when that test stops early at a
    // failed assertion.
    util::ChangeSettings([](util::Settings& s) { s.requireSecureTransfer = false; });
    SharingFixture::TearDown();
  }
  // headers carries the X-Tr file description; the default sender is bob.
  std::string Status(const std::string& uuid, const std::string& headers, const std::string& user = "bob") {
    return Exchange(port_, Request("GET", "/uploadStatus?" + uuid, user, "pw", nonce_, headers));
  }
  // Everything under the temporary root that is not inside the received-files folder.
  std::vector<std::string> Outside() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const auto rel = e.path().lexically_relative(folder_);
      // For example, root_/x gives "../x" and is reported, while root_/Received Files/bob/notes
      // gives "bob/notes" and is not.
      if (rel.empty() || *rel.begin() == "..") {
        if (e.path() != folder_) out.push_back(e.path().string());
      }
    }
    return out;
  }

  std::string root_;
  fs::path folder_;
  std::unique_ptr<FileTransferServer> server_;
  int port_ = 0;
  // The nonce from SetUp, shared by every request the tests sign.
  std::string nonce_;
};

TEST_F(FileTransferReception, CutMidwayAndResumedFromUploadStatusByteExact) {
  // 300000 random bytes from seed 9, large enough to split at 120000 and still leave 180000 to
  // resume.
  const std::string body = testsupport::RandomBytes(300000, 9);
  const std::string size = std::to_string(body.size());
  // Mode 420 is decimal for octal 0644, the permission asserted on the finished file.
  const std::string meta = "X-Tr-Filename: notes\r\nX-Tr-Filesize: " + size +
                           "\r\nX-Tr-Resource-Filesize: 0\r\nX-Tr-Mode: 420\r\n";
  const std::string first = Status(kUUID, meta);
  // 0-0/300000 means no bytes of the announced file have arrived yet.
  EXPECT_EQ(
      first.rfind("HTTP/1.1 200 OK\r\nX-Content-Range: 0-0/" + size + "\r\nServer: Truvane v5070\r\n", 0), 0u)
      << first;
  EXPECT_NE(first.find("X-Server-Public-Key: "), std::string::npos);

  // The first connection sends part of the body and goes away.
  const std::size_t cut = 120000;
  {
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    // Content-Length names the whole file while only the first 120000 bytes follow the head, so
    // the server sees a body cut short.
    const std::string head = Request(
        "POST", std::string("/") + kUUID, "bob", "pw", nonce_,
        "Content-Range: 0-\r\nContent-Length: " + size + "\r\nContent-Type: application/octet-stream\r\n");
    const std::string sent = head + body.substr(0, cut);
    ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
              "HTTP/1.1 200 OK\r\nServer: Truvane v5070\r\nConnection: close\r\n\r\n");
    // The server answers before it reads the body, and a status request stops a reception
    // still reading: the cut is over once the server has read what was sent and closed.
    ::shutdown(fd, SHUT_WR);
    // Draining to EOF after the half-close waits until the server has read the partial body and
    // closed.
    ReadAll(fd);
    ::close(fd);
  }
  // "uploadStatus" tells what arrived; another file's headers do not change it.
  std::string status;
  // The server records the received count asynchronously, so poll for up to 10 seconds. The
  // Filesize of 5 sent here must not replace the announced 300000.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    status = Status(kUUID, "X-Tr-Filesize: 5\r\n");
    if (status.find("X-Content-Range: 0-" + std::to_string(cut) + "/") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The full check includes /300000, which proves the Filesize of 5 sent in the poll was ignored.
  ASSERT_NE(status.find("X-Content-Range: 0-" + std::to_string(cut) + "/" + size + "\r\n"), std::string::npos)
      << status;

  // The rest, enciphered with a session key made under the server's public key.
  const std::string keyHex = status.substr(status.find("X-Server-Public-Key: ") + 21);
  // The public exponent is given as decimal text.
  const auto key = RSAKey::FromPublicKeyString(keyHex.substr(0, keyHex.find('\r')), "65537");
  ASSERT_TRUE(key);
  std::string keyText;
  // keyText is the wrapped session key sent as X-Session-Key; the cipher enciphers the remaining
  // 180000 bytes in place before sending.
  auto cipher = CreateSessionKey(*key, keyText);
  ASSERT_TRUE(cipher);
  std::string rest = body.substr(cut);
  SessionCipherApply(*cipher, reinterpret_cast<std::uint8_t*>(rest.data()), rest.size());
  const std::string reply = Exchange(
      port_, Request("POST", std::string("/") + kUUID, "bob", "pw", nonce_,
                     "Content-Range: " + std::to_string(cut) + "-\r\nX-Session-Key: " + keyText + "\r\n") +
                 rest);
  EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nServer: Truvane v5070\r\nConnection: close\r\n\r\n");
  // The file lands in the sender's own subfolder, under the name from X-Tr-Filename.
  const fs::path received = folder_ / "bob" / "notes";
  const auto until = Clock::now() + std::chrono::seconds(10);
  // The reply can come before the file is in place, so wait up to 10 seconds for it.
  while (!fs::exists(received) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(received));
  EXPECT_TRUE(testsupport::ReadFile(received.string()) == body);
  // The partial package for the UUID is removed once the file is complete.
  EXPECT_FALSE(fs::exists(folder_ / "bob" / (std::string(kUUID) + ".partial")));
  EXPECT_EQ(fs::status(received).permissions(), fs::perms(0644));
  EXPECT_TRUE(Outside().empty());
}

// A sender that stops and starts again at once asks "uploadStatus" while its first stream
// is still open here: the reception reading it is stopped, and the answer counts the bytes
// it held instead of the last figure it recorded, so nothing is sent twice or written by two.
TEST_F(FileTransferReception, AStatusAskedWhileTheEarlierStreamIsStillOpenCountsWhatItHeld) {
  // Seed 10 gives different bytes from the first test, so a file left by that test cannot match.
  const std::string body = testsupport::RandomBytes(300000, 10);
  const std::string size = std::to_string(body.size());
  ASSERT_EQ(
      Status(kUUID, "X-Tr-Filename: early\r\nX-Tr-Filesize: " + size + "\r\n").rfind("HTTP/1.1 200 OK", 0),
      0u);
  const std::size_t cut = 100000;
  const int fd = ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  // No Content-Length is sent, so nothing but the closed stream tells the server where this part
  // ends.
  const std::string sent =
      Request("POST", std::string("/") + kUUID, "bob", "pw", nonce_, "Content-Range: 0-\r\n") +
      body.substr(0, cut);
  ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
  const fs::path data = *PartialFolderPath(folder_, "bob", kUUID) / "data";
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Returns 0 while the data file does not exist yet, so the wait loop keeps polling instead of
  // failing.
  const auto held = [&] {
    std::error_code ec;
    const auto n = fs::file_size(data, ec);
    return ec ? 0 : n;
  };
  while (held() < cut && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Exactly 100000 bytes must be on disk before the status request, so its count can be compared
  // with a known figure.
  ASSERT_EQ(held(), cut);

  // The status request is sent while fd is still open and unclosed.
  const std::string status = Status(kUUID, "");
  EXPECT_NE(status.find("X-Content-Range: 0-" + std::to_string(cut) + "/" + size + "\r\n"), std::string::npos)
      << status;
  // The stopped stream is told so.
  const std::string told = ReadAll(fd);
  ::close(fd);
  EXPECT_NE(told.find(kTransferAbortMarker), std::string::npos) << told;

  // The second half is sent in clear, starting at byte 100000.
  EXPECT_EQ(Exchange(port_, Request("POST", std::string("/") + kUUID, "bob", "pw", nonce_,
                                    "Content-Range: " + std::to_string(cut) + "-\r\n") +
                                body.substr(cut)),
            "HTTP/1.1 200 OK\r\nServer: Truvane v5070\r\nConnection: close\r\n\r\n");
  const fs::path received = folder_ / "bob" / "early";
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(received) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(testsupport::ReadFile(received.string()) == body);
}

TEST_F(FileTransferReception, HostileRequestsGetTheCannedRepliesAndWriteNothingOutside) {
  // These texts match TransferStatusReply for 400, 403, 404 and 500, as tested in the request
  // file.
  const std::string e400 =
      "HTTP/1.1 400 Invalid request\r\n\r\n<html><body><h1>400 Invalid Request</h1></body></html>";
  const std::string e403 = "HTTP/1.1 403 Forbidden\r\n\r\n<html><body><h1>403 Forbidden</h1></body></html>";
  const std::string e404 =
      "HTTP/1.1 404 File Not Found\r\n\r\n<html><body><h1>404 File Not Found</h1></body></html>";
  const std::string e500 =
      "HTTP/1.1 500 internal error\r\n\r\n<html><body><h1>500 Internal Error</h1></body></html>";
  // A package far larger than the disk, made behind the server's back.
  constexpr char kHuge[] = "11111111-2222-3333-4444-555555555555";
  // 1 << 49 is 562949953421312 bytes, the same figure sent as a file size and as a Content-Length
  // below.
  ASSERT_TRUE(CreatePartialReceivedFile(folder_, "bob", kHuge, "huge", std::int64_t{1} << 49, 0, {}));
  constexpr char kSmall[] = "AAAAAAAA-2222-3333-4444-555555555555";
  // The announced name tries to climb three levels; the file is 4 bytes long, and the final POST
  // sends "abcd".
  ASSERT_EQ(
      Status(kSmall, "X-Tr-Filename: ../../../escaped\r\nX-Tr-Filesize: 4\r\n").rfind("HTTP/1.1 200 OK", 0),
      0u);

  const std::string post = std::string("/") + kSmall;
  const struct {
    const char* what;
    std::string request;
    std::string reply;
  } hostile[] = {
      {"uploadStatus without a query", Request("GET", "/uploadStatus", "bob", "pw", nonce_), e400},
      {"uploadStatus of a path", Request("GET", "/uploadStatus?../../etc", "bob", "pw", nonce_), e400},
      {"a user that may not send",
       Request("GET", std::string("/uploadStatus?") + kUUID, "carol", "pw", nonce_), e403},
      {"a user that may not POST", Request("POST", post, "carol", "pw", nonce_, "Content-Range: 0-\r\n"),
       e403},
      {"a file larger than the disk",
       Request("GET", std::string("/uploadStatus?") + kUUID, "bob", "pw", nonce_,
               "X-Tr-Filesize: 562949953421312\r\nX-Tr-Filename: big\r\n"),
       e500},
      {"a body larger than the disk",
       Request("POST", std::string("/") + kHuge, "bob", "pw", nonce_,
               "Content-Range: 0-\r\nContent-Length: 562949953421312\r\n"),
       e500},
      {"traversal instead of a UUID", Request("POST", "/../../../etc/passwd", "bob", "pw", nonce_), e404},
      {"a UUID with no package", Request("POST", std::string("/") + kUUID, "bob", "pw", nonce_), e404},
      {"a start past the bytes held", Request("POST", post, "bob", "pw", nonce_, "Content-Range: 2-\r\n"),
       e500},
      {"a negative start", Request("POST", post, "bob", "pw", nonce_, "Content-Range: -5-\r\n"), e500},
      {"a head that never ends", Request("POST", post, "bob", "pw", nonce_, "X: " + std::string(13000, 'a')),
       ""},
      {"a client that stops mid-head", "POST " + post + " HTTP/1.1\r\nAuthorization: Dig", ""},
  };
  // An empty expected reply means the server closed the connection without answering. The "start
  // past the bytes held" case asks for byte 2 of a package that holds none yet.
  for (const auto& h : hostile) EXPECT_EQ(Exchange(port_, h.request), h.reply) << h.what;
  const std::string wrong = Exchange(port_, Request("POST", post, "bob", "nope", nonce_));
  // Only the status line is compared, because a 401 challenge carries a fresh nonce.
  EXPECT_EQ(wrong.rfind("HTTP/1.1 401 Unauthorised\r\n", 0), 0u) << wrong;

  // Clear transfers refused: a POST without a session key gets 499, not the file.
  util::ChangeSettings([](util::Settings& s) { s.requireSecureTransfer = true; });
  const std::string clear =
      Exchange(port_, Request("POST", post, "bob", "pw", nonce_, "Content-Range: 0-\r\n") + "abcd");
  EXPECT_EQ(clear.rfind("HTTP/1.1 499 Bad session\r\n", 0), 0u) << clear;
  // Turned back off so the next clear POST is accepted.
  util::ChangeSettings([](util::Settings& s) { s.requireSecureTransfer = false; });

  // The name that tried to climb out lands inside the sender's folder.
  EXPECT_EQ(Exchange(port_, Request("POST", post, "bob", "pw", nonce_, "Content-Range: 0-\r\n") + "abcd"),
            "HTTP/1.1 200 OK\r\nServer: Truvane v5070\r\nConnection: close\r\n\r\n");
  // Each slash in the announced name becomes a colon, so the name stays one component inside bob's
  // folder.
  const fs::path landed = folder_ / "bob" / "..:..:..:escaped";
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(landed) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testsupport::ReadFile(landed.string()), "abcd");
  // Neither the traversal name nor the huge package left anything beside the received-files
  // folder.
  EXPECT_TRUE(Outside().empty());
}

TEST(FileTransferServerSettings, TheServerFollowsTheAppliedPreferences) {
  // The settings are snapshotted here and written back whole at the end.
  const util::Settings before = *util::CurrentSettings();
  // Two consecutive ports are reserved, because the file server listens on the share port plus
  // one.
  const int sharePort = testservers::ReserveLoopbackPorts(2);
  ASSERT_GT(sharePort, 1024);
  const int port = sharePort + 1;
  // Makes the servers follow each announced change to the settings.
  sharing::FollowSharingServerSettings();
  // In these steps the server runs when sharing is on and at least one of maxDownloads and
  // maxUploads is nonzero.
  const struct {
    const char* what;
    bool share;
    std::int32_t maxDownloads, maxUploads;
    bool running;
  } steps[] = {
      {"sharing on, peers may fetch", true, 2, 0, true},
      {"peers may send too", true, 2, 2, true},
      {"no direction allowed", true, 0, 0, false},
      {"a direction again", true, 0, 1, true},
      {"sharing off", false, 2, 2, false},
  };
  for (const auto& s : steps) {
    // Changed and told as the preferences window's OK tells it.
    util::SettingsChangeCollection changes;
    util::ChangeSettings([&](util::Settings& set) {
      set.shareFolders = s.share;
      set.sharePort = static_cast<std::uint16_t>(sharePort);
      set.maxDownloads = s.maxDownloads;
      set.maxUploads = s.maxUploads;
    });
    // The running check on the next line expects the server to have started or stopped by the time
    // Announce returns.
    changes.Announce();
    EXPECT_EQ(sharing::FileTransferServerRunning(), s.running) << s.what;
    // Running means answering on the share port + 1.
    if (s.running) {
      // BREW is sent without credentials, and the 401 it receives shows that something is
      // answering on that port.
      EXPECT_EQ(Exchange(port, "BREW / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 401", 0), 0u) << s.what;
    }
  }
  // Both servers are stopped before the old settings return, so the last announced state cannot
  // leave them running.
  sharing::StopFileTransferServer();
  sharing::StopSharingServer();
  util::ChangeSettings([&](util::Settings& set) { set = before; });
}

// The once-a-second read-out of what was sent goes to the main thread only while the
// server activity window is shown.
TEST_F(FileTransferReception, SpeedReadOutOnlyWhileTheActivityWindowIsShown) {
  int readOuts = 0;
  // The speed event must carry 0 as its direct object, since nothing is transferred during this
  // test.
  auto handler = runtime::EventTarget::Application()->InstallHandler(
      {{sharing::kFileServerSpeedEventClass, 1}}, [&](runtime::HandlerCall&, runtime::Event& event) {
        EXPECT_EQ(event.GetInteger(runtime::kParamDirectObject), 0);
        readOuts += 1;
        return runtime::kNoErr;
      });
  // The read-outs reach the main thread, so the main run loop is pumped in 20 ms slices until done
  // returns true or the limit passes.
  const auto runUntil = [](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline)
      runtime::RunLoop::Main()->RunFor(std::chrono::milliseconds(20), true);
  };
  sharing::SetServerActivityWindowShown(true);
  runUntil([&] { return readOuts > 0; }, std::chrono::seconds(5));
  EXPECT_GT(readOuts, 0);
  sharing::SetServerActivityWindowShown(false);
  // First lets any read-out already queued before the window was hidden arrive, so it is not
  // counted below.
  runUntil([] { return false; }, std::chrono::milliseconds(100));
  readOuts = 0;
  // 1.5 seconds covers more than one once-a-second period.
  runUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(readOuts, 0);
  handler->Remove();
}

}  // namespace
