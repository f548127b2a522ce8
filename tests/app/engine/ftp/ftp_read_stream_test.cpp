// The plain-FTP read stream over the command client, against vsftpd and the scripted
// server on loopback.

#include "app/engine/ftp/ftp_read_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/engine/ftp/ftp_resource_listing.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/test_bytes.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Reads a stream to its end or failure on the current thread's loop, `grant` bytes at a
// time per event (a bandwidth limiter hands out small grants).
struct Reader {
  // The URL must parse, because the result of Create is dereferenced unchecked. Passive mode is
  // set for every reader, so the client opens each data connection.
  explicit Reader(const std::string& url, std::size_t grant = 65536)
      : stream(*values::Url::Create(url)), grant(grant) {
    stream.SetPassive(true);
    // The client hears every event kind and logs each one in order. On kEventHasBytes it makes
    // exactly one Read of at most grant bytes, so with a grant of 700 a 300000-byte file needs at
    // least 429 such events. A Read that returns zero or less adds nothing.
    stream.SetClient(net::kEventAll, [this](net::StreamEvent e) {
      events.push_back(e);
      if (e == net::kEventHasBytes) {
        std::string buffer(this->grant, '\0');
        const std::ptrdiff_t n = stream.Read(buffer.data(), buffer.size());
        if (n > 0) {
          // The offset is sampled only at the first read that yields bytes. The tests can then
          // compare the offset the stream reports once data flows, which can differ from the one
          // set before Open.
          if (offset_at_first_bytes < 0) offset_at_first_bytes = stream.FileTransferOffset();
          received.append(buffer.data(), static_cast<std::size_t>(n));
        }
      }
      if (e == net::kEventEnd) ended = true;
      if (e == net::kEventError) error = stream.Error();
    });
  }

  // Returns false only when Open refuses or the limit passes first. True means either an end or an
  // error arrived, so callers check ended and error themselves. The loop turns in 20 ms slices,
  // and the deadline is checked between them.
  bool Run(std::chrono::milliseconds limit = 10s) {
    if (!stream.Open()) return false;
    auto loop = runtime::RunLoop::Current();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended && !error) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop->RunFor(std::chrono::milliseconds(20), true);
    }
    return true;
  }

  // True if e was logged at any point, whatever its order or count.
  bool Saw(net::StreamEvent e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

  FTPReadStream stream;
  std::size_t grant;
  std::string received;
  std::vector<net::StreamEvent> events;
  bool ended = false;
  // Stays default-constructed, which tests false, until kEventError copies the stream's error in.
  net::StreamError error;
  // -1 means no read ever returned bytes, which the RETR and login failure cases expect.
  std::int64_t offset_at_first_bytes = -1;
};

class FTPReadStreamVsftpdTest : public ::testing::Test {
 protected:
  // One vsftpd instance serves the whole suite and is deleted after its last test, so files put by
  // one test remain for later ones. The listing test therefore only checks that its own names are
  // present.
  static void SetUpTestSuite() { server_ = new testservers::VsftpdServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static testservers::VsftpdServer* server_;

  // Credentials must be set before Run, because Run calls Open.
  void Login(Reader& reader) {
    reader.stream.SetUser(server_->User());
    reader.stream.SetPassword(server_->Password());
  }
};
testservers::VsftpdServer* FTPReadStreamVsftpdTest::server_ = nullptr;

TEST_F(FTPReadStreamVsftpdTest, WholeFileWithItsSizeAndFromAnOffset) {
  ASSERT_TRUE(server_->ok());
  const std::string file = testsupport::RandomBytes(300000, 7);
  server_->PutFile("whole.bin", file);
  struct Case {
    const char* name;
    std::int64_t offset;
    std::size_t grant;
  };
  // Traced for the second case: the offset 123457 leaves 300000 - 123457 = 176543 expected bytes,
  // and the first read reports offset 123457. ResourceSize still gives the whole file's 300000,
  // not the remaining length.
  for (const Case& c :
       {Case{"from the start", 0, 65536}, Case{"from 123457", 123457, 65536}, Case{"small grants", 0, 700}}) {
    SCOPED_TRACE(c.name);
    Reader reader(server_->Url("ftp", "/whole.bin"), c.grant);
    Login(reader);
    reader.stream.SetFetchResourceInfo(true);
    reader.stream.SetFileTransferOffset(c.offset);
    ASSERT_TRUE(reader.Run());
    EXPECT_FALSE(reader.error) << net::DescribeError(reader.error);
    EXPECT_TRUE(reader.ended);
    ASSERT_FALSE(reader.events.empty());
    EXPECT_EQ(reader.events.front(), net::kEventOpenCompleted);  // also when the data overtakes the 150
    // Exactly one open completion, however many data events follow.
    EXPECT_EQ(std::count(reader.events.begin(), reader.events.end(), net::kEventOpenCompleted), 1);
    EXPECT_TRUE(reader.received == file.substr(static_cast<std::size_t>(c.offset)));
    EXPECT_EQ(reader.offset_at_first_bytes, c.offset);
    EXPECT_EQ(reader.stream.ResourceSize(), 300000);
    EXPECT_EQ(reader.stream.Status(), net::StreamStatus::kAtEnd);
  }
}

// Without SetFetchResourceInfo the stream never learns the size. ResourceInfoKnown stays false and
// ResourceSize reports -1, even though the transfer succeeds.
TEST_F(FTPReadStreamVsftpdTest, SizeIsAskedOnlyWhenWanted) {
  server_->PutFile("nosize.bin", "abc");
  Reader reader(server_->Url("ftp", "/nosize.bin"));
  Login(reader);
  ASSERT_TRUE(reader.Run());
  EXPECT_EQ(reader.received, "abc");
  EXPECT_FALSE(reader.stream.ResourceInfoKnown());
  EXPECT_EQ(reader.stream.ResourceSize(), -1);
}

TEST_F(FTPReadStreamVsftpdTest, RefusedRepliesAreErrorsWithTheirCode) {
  struct Case {
    const char* name;
    std::string path;
    std::string password;
    int code;
  };
  // A refused reply becomes a kFtp-domain error carrying the reply's code, with no end event and
  // no bytes. A path ending in '/' asks for a folder, and a missing folder also gives 550.
  for (const Case& c : {Case{"missing file", "/missing.bin", server_->Password(), 550},
                        Case{"wrong password", "/whole.bin", "wrong", 530},
                        Case{"missing folder", "/no-such-folder/", server_->Password(), 550}}) {
    SCOPED_TRACE(c.name);
    Reader reader(server_->Url("ftp", c.path));
    reader.stream.SetUser(server_->User());
    reader.stream.SetPassword(c.password);
    ASSERT_TRUE(reader.Run());
    EXPECT_FALSE(reader.ended);
    EXPECT_EQ(reader.error, (net::StreamError{net::ErrorDomain::kFtp, c.code}));
    EXPECT_TRUE(reader.received.empty());
  }
}

TEST_F(FTPReadStreamVsftpdTest, FolderUrlGivesTheRawListing) {
  server_->PutFile("one.txt", "1");
  server_->PutFile("two.txt", "22");
  Reader reader(server_->Url("ftp", "/"));
  Login(reader);
  ASSERT_TRUE(reader.Run());
  // For a folder URL the received bytes are the server's LIST output, unparsed. The loop below
  // parses it with the data marked complete. ASSERT_GT stops the test, rather than looping
  // forever, if a call uses nothing.
  ASSERT_TRUE(reader.ended) << net::DescribeError(reader.error);
  EXPECT_TRUE(reader.stream.IsFolderListing());
  std::set<std::string> names;
  std::string_view rest = reader.received;
  while (!rest.empty()) {
    std::optional<FTPResource> resource;
    const std::int64_t used = ParseFTPResourceListing(rest, true, resource);
    ASSERT_GT(used, 0);
    if (resource) names.insert(resource->name);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  EXPECT_TRUE(names.count("one.txt"));
  EXPECT_TRUE(names.count("two.txt"));
}

TEST(FTPReadStreamScriptedTest, ServerFaults) {
  const std::string file = testservers::ScriptedFtpServer::File();
  struct Case {
    const char* scenario;
    std::int64_t offset;
    std::string received;
    bool ended;
    net::StreamError error;
    std::int64_t used_offset;  // FileTransferOffset() once data came
  };
  // Each scenario scripts one server behaviour. With rest-refused the stream takes the whole file
  // and reports offset 0. With plain the REST is honoured and 1000 bytes are skipped. abort-451
  // delivers 1000 bytes, then fails without an end. The 550 and 530 cases fail before any data,
  // leaving the offset at -1.
  const Case cases[] = {
      {"rest-refused", 1000, file, true, {}, 0},
      {"rest-ignored", 1000, file, true, {}, 1000},  // only the bytes tell: the resume check's job
      {"plain", 1000, file.substr(1000), true, {}, 1000},
      {"abort-451", 0, file.substr(0, 1000), false, {net::ErrorDomain::kFtp, 451}, 0},
      {"retr-550", 0, "", false, {net::ErrorDomain::kFtp, 550}, -1},
      {"login-530", 0, "", false, {net::ErrorDomain::kFtp, 530}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    testservers::ScriptedFtpServer server(c.scenario);
    ASSERT_TRUE(server.ok());
    Reader reader(server.Url("/file.bin"));
    reader.stream.SetUser("someone");
    reader.stream.SetPassword("secret");
    reader.stream.SetFileTransferOffset(c.offset);
    ASSERT_TRUE(reader.Run());
    EXPECT_TRUE(reader.received == c.received) << reader.received.size() << " bytes";
    EXPECT_EQ(reader.ended, c.ended);
    EXPECT_EQ(reader.error, c.error) << net::DescribeError(reader.error);
    EXPECT_EQ(reader.offset_at_first_bytes, c.used_offset);
  }
}

// The client closes the stream on the first event of any kind. Afterwards the loop turns five more
// times, so anything already queued would be delivered. None of it may reach the client, the
// status must be kClosed, and Read must fail even for a zero-length request.
TEST(FTPReadStreamTest, ClosingInsideTheEventStopsEverything) {
  testservers::ScriptedFtpServer server("plain");
  ASSERT_TRUE(server.ok());
  FTPReadStream stream(*values::Url::Create(server.Url("/file.bin")));
  stream.SetPassive(true);
  int events_after_close = 0;
  bool closed = false;
  stream.SetClient(net::kEventAll, [&](net::StreamEvent) {
    if (closed) ++events_after_close;
    stream.Close();
    closed = true;
  });
  ASSERT_TRUE(stream.Open());
  auto loop = runtime::RunLoop::Current();
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!closed && std::chrono::steady_clock::now() < deadline) loop->RunFor(20ms, true);
  for (int i = 0; i < 5; ++i) loop->RunFor(10ms, false);
  EXPECT_TRUE(closed);
  EXPECT_EQ(events_after_close, 0);
  EXPECT_EQ(stream.Status(), net::StreamStatus::kClosed);
  EXPECT_EQ(stream.Read(nullptr, 0), net::kStreamFailed);
}

TEST(FTPReadStreamTest, OpenWithoutHostFails) {
  // The URL has no host, so Open fails at once and no loop turn is needed.
  FTPReadStream stream(*values::Url::Create("ftp:///file.bin"));
  EXPECT_FALSE(stream.Open());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The names a raw LIST gives.
std::set<std::string> ListedNames(const std::string& listing) {
  // Unlike the folder test, a call that uses nothing or reports an error ends the loop quietly.
  // The names parsed up to then are returned.
  std::set<std::string> names;
  std::string_view rest = listing;
  while (!rest.empty()) {
    std::optional<FTPResource> resource;
    const std::int64_t used = ParseFTPResourceListing(rest, true, resource);
    if (used <= 0) break;
    if (resource) names.insert(resource->name);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  return names;
}

struct WhereCase {
  std::string path;      // the URL's path, as given after the server
  std::string expected;  // the file's bytes, or for a folder one name its listing holds
};

// Fetches every case on a server whose login folder is not its top folder: a path starts
// at the login folder, or at the top folder after "%2F".
void FetchEveryCase(const std::vector<WhereCase>& cases, const std::function<std::string(std::string)>& url,
                    const std::string& user, const std::string& password) {
  // Each case gets its own Reader, and so its own login and connection, with a 20 s limit. An
  // empty path, or one ending in '/', names a folder, so its listing only has to contain the
  // expected name. Any other path must return exactly the expected bytes.
  for (const WhereCase& c : cases) {
    SCOPED_TRACE(c.path);
    Reader reader(url(c.path));
    reader.stream.SetUser(user);
    reader.stream.SetPassword(password);
    ASSERT_TRUE(reader.Run(20s)) << "no end in time";
    ASSERT_TRUE(reader.ended) << net::DescribeError(reader.error);
    if (c.path.empty() || c.path.ends_with('/')) {
      EXPECT_TRUE(ListedNames(reader.received).count(c.expected)) << reader.received;
    } else {
      EXPECT_EQ(reader.received, c.expected);
    }
  }
}

TEST(FTPReadStreamLoginFolderTest, VsftpdWithoutConfinementReadsPathsFromTheLogin) {
  testservers::VsftpdServer server;
  ASSERT_TRUE(server.ok());
  server.PutFile("in-login.bin", "login file");
  server.MakeFolder("sub");
  server.PutFile("sub/in-sub.bin", "sub file");
  // FilesDir is the login folder as an absolute path. Dropping its leading '/' lets "%2F" followed
  // by home name the same folder from the server's top. A plain leading '/' or '//' still starts
  // at the login folder.
  const std::string home = server.FilesDir().substr(1);  // the login folder, from the top
  // The last case lists the top folder and expects the first segment of home, the entry through
  // which the login folder is reached.
  const std::vector<WhereCase> cases = {
      {"/in-login.bin", "login file"},
      {"/sub/in-sub.bin", "sub file"},
      {"//sub/in-sub.bin", "sub file"},
      {"/%2F" + home + "/sub/in-sub.bin", "sub file"},
      {"/%2F/" + home + "/in-login.bin", "login file"},
      {"//%2F" + home + "/in-login.bin", "login file"},
      {"/sub/", "in-sub.bin"},
      {"/", "in-login.bin"},
      {"/%2F" + home + "/", "in-login.bin"},
      {"/%2F/", home.substr(0, home.find('/'))},
  };
  FetchEveryCase(
      cases, [&](const std::string& path) { return server.Url("ftp", path); }, server.User(),
      server.Password());
}

TEST(FTPReadStreamLoginFolderTest, PyftpdlibWithALoginFolderReadsPathsFromTheLogin) {
  // The server's files folder is its top, and the subfolder "login" is where the user lands.
  // Unmarked paths therefore resolve inside "login", and only "%2F" paths reach top.bin. "%2F/"
  // and "/%2F/" both list the top, which holds top.bin and the login folder.
  testservers::PyftpdlibServer server({.login_folder = "login"});
  ASSERT_TRUE(server.ok());
  server.PutFile("top.bin", "top file");
  server.PutFile("login/in-login.bin", "login file");
  std::filesystem::create_directories(server.FilesDir() + "/login/sub");
  server.PutFile("login/sub/in-sub.bin", "sub file");
  const std::vector<WhereCase> cases = {
      {"%2Ftop.bin", "top file"},
      {"%2F/top.bin", "top file"},
      {"/%2Ftop.bin", "top file"},
      {"in-login.bin", "login file"},
      {"sub/in-sub.bin", "sub file"},
      {"%2Flogin/sub/in-sub.bin", "sub file"},
      {"%2F/", "top.bin"},
      {"/%2F/", "login"},
      {"", "in-login.bin"},
      {"sub/", "in-sub.bin"},
  };
  FetchEveryCase(
      cases, [&](const std::string& path) { return server.Url("ftp", path); }, server.User(),
      server.Password());
}

}  // namespace
}  // namespace engine
