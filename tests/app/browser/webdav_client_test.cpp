/*
 * Tests the remote browser's WebDAV connection: how it stores host and root path and builds URLs,
 * then whole operations against a scripted DAV server, a cookie site, a refusing port and lighttpd
 * over http and https. Each operation started on a connection returns a transaction. Await
 * registers a RecordingInfo for it and runs the event loop until succeeded, failed or aborted has
 * written to a string; the test then reads the transaction's result, error type and status, and
 * the requests the server recorded. Some tests change process-wide state (the shared cookie jar,
 * the exchange time scale, the trust panel, the accepted certificates) and set it back before they
 * end.
 */
#include "app/browser/webdav/webdav_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/network/exchange_bound.h"
#include "platform/values/value.h"
#include "tests/servers/cookie_site_server.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"

namespace browser {
namespace {

using testsupport::RunUntil;

// Tells the test how an operation ended, as a browser node would be told.
class RecordingInfo : public TRDMTransactionInfo {
 public:
  // The outcome string belongs to the caller and must outlive this info. Each callback appends
  // rather than assigns, so a second call would show up as, for example, "successfailure" and fail
  // every equality check on the outcome.
  RecordingInfo(TRDotMacTransactionRef t, std::string* outcome)
      : TRDMTransactionInfo(std::move(t)), outcome_(outcome) {}
  void succeeded() override { *outcome_ += "success"; }
  void failed() override { *outcome_ += "failure"; }
  void aborted() override { *outcome_ += "aborted"; }

 private:
  // Not owned: it points at the caller's string.
  std::string* outcome_;
};

// Holds the text the info appended and the transaction it reported on, so a test can read the
// result and errors once the loop has stopped.
struct Ended {
  std::string outcome;
  TRDotMacTransactionRef transaction;
};

// Registers the operation and runs the loop until its outcome came.
Ended Await(TRDotMacNodeConnection& connection, TRDotMacTransactionRef transaction) {
  Ended e;
  e.transaction = transaction;
  // A null transaction means the operation did not start: it returns at once with an empty outcome
  // and no info registered, so the test's outcome check fails instead of waiting 30 seconds.
  if (!transaction) return e;
  connection.addTransactionInfo(std::make_shared<RecordingInfo>(transaction, &e.outcome));
  // Waits at most 30 seconds. A timeout adds a test failure but still returns, with the outcome
  // left empty.
  EXPECT_TRUE(RunUntil([&] { return !e.outcome.empty(); }, std::chrono::seconds(30)));
  return e;
}

// Gives the method of each recorded request in arrival order, so a probe followed by a request can
// be compared as one vector.
std::vector<std::string> Methods(const std::vector<testservers::ScriptedDavServer::Request>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method);
  return out;
}

// Empty for a null transaction or one without a result, so a failed listing compares as an empty
// list instead of being dereferenced.
std::vector<std::string> Uris(const TRDotMacTransactionRef& t) {
  std::vector<std::string> out;
  if (t && t->result()) {
    for (const auto& e : *t->result()) out.push_back(e.uri);
  }
  return out;
}

// The host is stored without its scheme or trailing slash but keeps its port. The root path gets a
// leading slash and loses its trailing one, so "/" and "" are both stored as empty, and "files/"
// becomes "/files". The disk name is the bare host.
TEST(WebDAVConnection, HostAndRootPathAreStoredBare) {
  struct Case {
    std::string host, root, wantHost, wantRoot;
  };
  const std::vector<Case> cases = {
      {"http://dav.example.org/", "/", "dav.example.org", ""},
      {"https://dav.example.org:8443/", "files/", "dav.example.org:8443", "/files"},
      {"dav.example.org", "/a/b", "dav.example.org", "/a/b"},
      {"dav.example.org", "", "dav.example.org", ""},
  };
  for (const auto& c : cases) {
    // The last argument chooses https; each case here is plain http.
    TRWebDAVConnection connection(c.host, c.root, "u", "p", false);
    EXPECT_EQ(connection.host(), c.wantHost) << c.host;
    EXPECT_EQ(connection.rootPath(), c.wantRoot) << c.root;
    EXPECT_EQ(connection.iDiskName(), c.wantHost);
    EXPECT_EQ(connection.type(), "webdav");
  }
}

// The root path and the item path are percent-escaped and joined after the host; the secure flag
// chooses the scheme. For "/50% #1?.txt", '%' gives %25, ' ' gives %20, '#' gives %23 and '?'
// gives %3F, while '/' and '.' stay as they are.
TEST(WebDAVConnection, UrlsEscapeThePathAndNameTheSchemeBySecure) {
  TRWebDAVConnection plain("h.example:81", "/r oot", "", "", false);
  TRWebDAVConnection secure("h.example", "/", "", "", true);
  EXPECT_EQ(plain.urlForPath("/a b/c.txt"), "http://h.example:81/r%20oot/a%20b/c.txt");
  EXPECT_EQ(secure.urlForPath("/x"), "https://h.example/x");
  EXPECT_EQ(secure.urlForPath("/50% #1?.txt"), "https://h.example/50%25%20%231%3F.txt");
  // A UTF-8 character is escaped byte by byte, one %XX per byte.
  EXPECT_EQ(secure.urlForPath("/\xC3\xA9"), "https://h.example/%C3%A9");
}

TEST(WebDAVConnection, ConnectionsCountTheirHostIDsUp) {
  // Host IDs count up across all connections. Restarting the count here means the expected values
  // do not depend on which tests ran first; the second connection gets the first one's ID plus
  // one.
  TRDotMacNodeConnection::ResetHostIDsForTesting();
  TRWebDAVConnection first("a", "/", "", "", false);
  TRWebDAVConnection second("b", "/", "", "", false);
  EXPECT_EQ(first.hostID(), 0xC0000000u);
  EXPECT_EQ(second.hostID(), 0xC0000001u);
}

// Each test gets its own scripted server, so Requests() holds only that test's requests. SetUp
// fails the test if the server did not start.
class WebDAVScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()); }
  testservers::ScriptedDavServer server_;
};

// Two operations on one connection. Only the first sends the OPTIONS probe, and the probe carries
// no Authorization header. The PROPFIND after it and the later MKCOL already carry Digest, so
// neither has to wait for a 401 challenge first.
TEST_F(WebDAVScriptedTest, TheFirstRequestProbesAndLaterOnesCarryCredentialsAtOnce) {
  TRWebDAVConnection connection(server_.HostPort(), "/auth", testservers::ScriptedDavServer::kUser,
                                testservers::ScriptedDavServer::kPassword, false);
  Ended first = Await(connection, connection.listCollectionAtPath("/dir/"));
  EXPECT_EQ(first.outcome, "success");
  // With root "/auth", the listing's URIs are relative to the root and unescaped ("file one.txt"
  // keeps its space), while the request path is "/auth/dir/".
  EXPECT_EQ(Uris(first.transaction), (std::vector<std::string>{"/dir/file one.txt", "/dir/sub"}));
  Ended second = Await(connection, connection.makeCollectionAtPath("/dir/new"));
  EXPECT_EQ(second.outcome, "success");
  const auto requests = server_.Requests();
  EXPECT_EQ(Methods(requests), (std::vector<std::string>{"OPTIONS", "PROPFIND", "MKCOL"}));
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].authorization, "");
  // The server offers Basic and Digest over plain http: the password does not go in clear.
  EXPECT_TRUE(requests[1].authorization.starts_with("Digest ")) << requests[1].authorization;
  // Depth 1: the collection and its direct members, not the whole subtree.
  EXPECT_EQ(requests[1].depth, "1");
  EXPECT_EQ(requests[1].path, "/auth/dir/");
  EXPECT_TRUE(requests[2].authorization.starts_with("Digest "));
  // Once every transaction has ended, the connection holds none in either list.
  EXPECT_TRUE(connection.transactions().empty());
  EXPECT_TRUE(connection.privateTransactions().empty());
}

// The remote browser's requests carry no cookie: what downloads learnt of a site (its
// own cookies and a neighbour's by domain) stays with the downloads.
TEST(WebDAVCookies, BrowsingASiteCarriesNoCookieOfTheDownloads) {
  testservers::CookieSiteServer site("127.0.0.2", "x");
  ASSERT_GT(site.Port(), 0);
  // The jar is shared by the whole process: it is cleared before the test so cookies from other
  // tests stay out, and cleared after it so these cookies do not leak. SetFromResponse stores one
  // host cookie and one domain cookie for the site's URL.
  engine::SharedCookieJar().Clear();
  engine::SharedCookieJar().SetFromResponse({"host=1; Path=/", "dom=1; Domain=127.0.0.2; Path=/"},
                                            *values::Url::Create(site.Site() + "/"));
  TRWebDAVConnection connection("127.0.0.2:" + std::to_string(site.Port()), "/", "u", "p", false);
  Ended listing = Await(connection, connection.listCollectionAtPath("/dir/"));
  Ended folder = Await(connection, connection.makeCollectionAtPath("/dir/new"));
  engine::SharedCookieJar().Clear();
  const auto requests = site.Requests();
  // The outcomes of the listing and the MKCOL are not checked, only that at least two requests
  // reached the site and that none of them sent a cookie.
  EXPECT_GE(requests.size(), 2u);
  for (const std::string& line : requests)
    EXPECT_TRUE(testservers::ReadSentCookies(line).names.empty()) << line;
}

// The "/basic" server offers only Basic, so the request after the probe answers with Basic even
// over plain http.
TEST_F(WebDAVScriptedTest, OnlyBasicOfferedIsAnsweredWithBasic) {
  TRWebDAVConnection connection(server_.HostPort(), "/basic", testservers::ScriptedDavServer::kUser,
                                testservers::ScriptedDavServer::kPassword, false);
  EXPECT_EQ(Await(connection, connection.deleteResourceAtPath("/gone.txt")).outcome, "success");
  const auto requests = server_.Requests();
  EXPECT_EQ(Methods(requests), (std::vector<std::string>{"OPTIONS", "DELETE"}));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].authorization.starts_with("Basic "));
}

// The "/noopts" server refuses the OPTIONS probe. The PROPFIND still goes out and succeeds, and
// the refused probe leaves no error on the transaction.
TEST_F(WebDAVScriptedTest, ARefusedProbeDoesNotStopTheRequest) {
  TRWebDAVConnection connection(server_.HostPort(), "/noopts", "", "", false);
  Ended e = Await(connection, connection.listCollectionAtPath("/"));
  EXPECT_EQ(e.outcome, "success");
  EXPECT_EQ(Methods(server_.Requests()), (std::vector<std::string>{"OPTIONS", "PROPFIND"}));
  EXPECT_EQ(e.transaction->errorType(), kDMErrorNone);
}

// With a wrong password, exactly one PROPFIND follows the probe, so the 401 is not retried with
// the same credentials. The transaction keeps both the LoginRefused type and the 401 status.
TEST_F(WebDAVScriptedTest, RefusedCredentialsFailWithTheLoginError) {
  TRWebDAVConnection connection(server_.HostPort(), "/auth", "user", "wrong", false);
  Ended e = Await(connection, connection.listCollectionAtPath("/dir/"));
  EXPECT_EQ(e.outcome, "failure");
  EXPECT_EQ(e.transaction->errorType(), kDMErrorLoginRefused);
  EXPECT_EQ(e.transaction->httpStatusCode(), 401);
  EXPECT_EQ(Methods(server_.Requests()), (std::vector<std::string>{"OPTIONS", "PROPFIND"}));
}

// The "/stale" server challenges every attempt. The connection stops and reports LoginRefused; if
// it kept retrying, Await's 30-second bound would fail the test.
TEST_F(WebDAVScriptedTest, AServerThatChallengesForEverIsGivenUpOn) {
  TRWebDAVConnection connection(server_.HostPort(), "/stale", "user", "secret", false);
  Ended e = Await(connection, connection.listCollectionAtPath("/"));
  EXPECT_EQ(e.outcome, "failure");
  EXPECT_EQ(e.transaction->errorType(), kDMErrorLoginRefused);
}

// The root is empty, so request paths are sent exactly as given. A reset after a complete body
// still counts as success with both entries. A reset that cuts the body short fails with no result
// at all, not a partial list.
TEST_F(WebDAVScriptedTest, AResetEndsAReplyOnlyWhenItsBodyIsComplete) {
  TRWebDAVConnection connection(server_.HostPort(), "", "", "", false);
  Ended whole = Await(connection, connection.listCollectionAtPath("/reset/dir/"));
  EXPECT_EQ(whole.outcome, "success");
  EXPECT_EQ(Uris(whole.transaction), (std::vector<std::string>{"/reset/dir/file one.txt", "/reset/dir/sub"}));
  Ended cut = Await(connection, connection.listCollectionAtPath("/resetcut/dir/"));
  EXPECT_EQ(cut.outcome, "failure");
  EXPECT_FALSE(cut.transaction->result());
}

// MKCOL statuses mapped to error types. 201 and 204 succeed; 403 and 503 both give LoginRefused;
// 404 gives NotFound; 507 gives OutOfSpace; 500 and a 302 redirect fall to Other. The transaction
// keeps the status code in every case.
TEST_F(WebDAVScriptedTest, StatusesGiveTheirErrorTypes) {
  struct Case {
    int status;
    const char* outcome;
    int errorType;
  };
  const std::vector<Case> cases = {
      {201, "success", kDMErrorNone},         {204, "success", kDMErrorNone},
      {403, "failure", kDMErrorLoginRefused}, {503, "failure", kDMErrorLoginRefused},
      {404, "failure", kDMErrorNotFound},     {507, "failure", kDMErrorOutOfSpace},
      {500, "failure", kDMErrorOther},        {302, "failure", kDMErrorOther},
  };
  TRWebDAVConnection connection(server_.HostPort(), "/status", "", "", false);
  for (const auto& c : cases) {
    // The first path segment tells the server which status to answer: "/507/x" is answered with
    // 507.
    Ended e = Await(connection, connection.makeCollectionAtPath("/" + std::to_string(c.status) + "/x"));
    EXPECT_EQ(e.outcome, c.outcome) << c.status;
    EXPECT_EQ(e.transaction->errorType(), c.errorType) << c.status;
    EXPECT_EQ(e.transaction->httpStatusCode(), c.status);
  }
}

// MOVE and COPY both send "Overwrite: F". A COPY onto "/plain/exists" gets 412, which ends as a
// failure with that status. The source path is escaped ("a b" becomes "a%20b"), and the
// Destination is a full http URL with host and port.
TEST_F(WebDAVScriptedTest, MoveAndCopyNeverReplaceAnExistingItem) {
  TRWebDAVConnection connection(server_.HostPort(), "", "", "", false);
  Ended moved = Await(connection, connection.moveResourceAtPath("/plain/a b", "/plain/c"));
  EXPECT_EQ(moved.outcome, "success");
  Ended onto = Await(connection, connection.copyResourceAtPath("/plain/a", "/plain/exists"));
  EXPECT_EQ(onto.outcome, "failure");
  EXPECT_EQ(onto.transaction->httpStatusCode(), 412);
  const auto requests = server_.Requests();
  // On this connection the recorded order has an OPTIONS before each operation. The ASSERT keeps
  // the indexes 1 and 3 used below in range.
  ASSERT_EQ(Methods(requests), (std::vector<std::string>{"OPTIONS", "MOVE", "OPTIONS", "COPY"}));
  EXPECT_EQ(requests[1].path, "/plain/a%20b");
  EXPECT_EQ(requests[1].destination, "http://" + server_.HostPort() + "/plain/c");
  EXPECT_EQ(requests[1].overwrite, "F");
  EXPECT_EQ(requests[3].overwrite, "F");
}

TEST_F(WebDAVScriptedTest, AListingThatIsNoXMLFails) {
  TRWebDAVConnection connection(server_.HostPort(), "", "", "", false);
  Ended e = Await(connection, connection.listCollectionAtPath("/notxml/"));
  EXPECT_EQ(e.outcome, "failure");
  EXPECT_EQ(e.transaction->errorType(), kDMErrorOther);
  // The failure is reported in the custom error domain, not a network domain.
  EXPECT_EQ(std::dynamic_pointer_cast<TRWebDAVTransaction>(e.transaction)->error().domain,
            net::ErrorDomain::kCustom);
}

// A reply that trickles (a byte every half second, well inside the silence bound) is given
// up once the exchange has taken the time its size allows, and the failure says so in
// words: a listing whose length is announced, a chunked one, and a MKCOL.
TEST_F(WebDAVScriptedTest, AReplyThatTricklesIsGivenUpWithinItsBound) {
  // Scales the exchange bounds. Restore puts the scale back to 1 in its destructor on every exit,
  // including an ASSERT's early return, so later tests run with the normal bounds.
  engine::SetExchangeTimeScale(0.05);  // 3 s of silence; about 3 s for a small reply
  struct Restore {
    ~Restore() { engine::SetExchangeTimeScale(1); }
  } restore;
  struct Case {
    const char* what;
    std::function<TRDotMacTransactionRef(TRWebDAVConnection&)> start;
  };
  const std::vector<Case> cases = {
      {"listing", [](TRWebDAVConnection& c) { return c.listCollectionAtPath("/trickle/dir/"); }},
      {"chunked listing",
       [](TRWebDAVConnection& c) { return c.listCollectionAtPath("/trickle/chunked/dir/"); }},
      {"MKCOL", [](TRWebDAVConnection& c) { return c.makeCollectionAtPath("/trickle/new"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection per case, so no case starts with state left over from the one before.
    TRWebDAVConnection connection(server_.HostPort(), "", "", "", false);
    Ended e = Await(connection, c.start(connection));
    EXPECT_EQ(e.outcome, "failure");
    ASSERT_TRUE(e.transaction);
    EXPECT_EQ(e.transaction->errorType(), kDMErrorNoConnection);
    // value_or("") turns a missing description into a failed find, not an exception.
    EXPECT_NE(e.transaction->errorDescription().value_or("").find(
                  "The server's reply did not end within 3 seconds"),
              std::string::npos)
        << e.transaction->errorDescription().value_or("(none)");
  }
}

// A listing whose reply announces a gigabyte (and sends it a byte at a time) fails at once
// as too large, saying what the server announced, instead of being given the days that
// size would earn.
TEST_F(WebDAVScriptedTest, AListingAnnouncedTooLargeFailsAtOnce) {
  // The "/liar/dir/" reply announces 1000000000 bytes. It is refused on the announced length
  // alone, so it must end within 15 seconds, far below the time a reply of that size would be
  // allowed.
  TRWebDAVConnection connection(server_.HostPort(), "", "", "", false);
  const auto started = std::chrono::steady_clock::now();
  Ended e = Await(connection, connection.listCollectionAtPath("/liar/dir/"));
  EXPECT_EQ(e.outcome, "failure");
  ASSERT_TRUE(e.transaction);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_NE(e.transaction->errorDescription().value_or("").find(
                "The server's reply announces 1000000000 bytes, more than a reply may hold."),
            std::string::npos)
      << e.transaction->errorDescription().value_or("(none)");
}

// The info is registered directly instead of through Await, because the abort has to happen before
// the loop runs.
TEST_F(WebDAVScriptedTest, AnAbortedOperationEndsAsAbortedAndNothingFollows) {
  TRWebDAVConnection connection(server_.HostPort(), "", "", "", false);
  std::string outcome;
  auto t = connection.listCollectionAtPath("/plain/");
  connection.addTransactionInfo(std::make_shared<RecordingInfo>(t, &outcome));
  // Aborting reports synchronously: the outcome is already "aborted" when the call returns.
  connection.cancelAllTransactions();
  EXPECT_EQ(outcome, "aborted");
  // A predicate that is never true just runs the loop for 300 ms. Any late success or failure
  // during that time would be appended and would break the second check.
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(outcome, "aborted");
  EXPECT_TRUE(connection.transactions().empty());
  EXPECT_TRUE(connection.privateTransactions().empty());
}

TEST(WebDAVConnectionFailures, NothingListeningIsANoConnectionError) {
  testservers::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  // Nothing accepts on this port: the refused connect must map to NoConnection.
  TRWebDAVConnection connection("127.0.0.1:" + std::to_string(refusing.port()), "", "", "", false);
  Ended e = Await(connection, connection.listCollectionAtPath("/"));
  EXPECT_EQ(e.outcome, "failure");
  EXPECT_EQ(e.transaction->errorType(), kDMErrorNoConnection);
}

// ---- lighttpd

void Write(const std::string& path, const std::string& text) {
  // Parent folders are created first, so a path under a new folder can be written. The temporary
  // stream writes in binary and closes at the end of the statement, so the file is complete before
  // the server reads it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WebDAVLighttpd, EveryOperationChangesTheServerAsAsked) {
  using Auth = testservers::LighttpdDavServer::Auth;
  // The same sequence runs twice, with a fresh server each time: once under Basic and once under
  // Digest.
  for (Auth auth : {Auth::kBasic, Auth::kDigest}) {
    testservers::LighttpdDavServer server(auth);
    ASSERT_TRUE(server.ok());
    const std::string& dav = server.DavDir();
    Write(dav + "/docs/a file.txt", "alpha");
    Write(dav + "/docs/keep.txt", "keep");
    std::filesystem::create_directories(dav + "/docs/old folder");
    TRWebDAVConnection connection(server.HostPort(), "/docs", testservers::LighttpdDavServer::kUser,
                                  testservers::LighttpdDavServer::kPassword, false);
    // The root is "/docs", so listing "/" lists the docs folder. The URIs are sorted because the
    // order in which the server lists them is not fixed.
    Ended list = Await(connection, connection.listCollectionAtPath("/"));
    ASSERT_EQ(list.outcome, "success");
    auto uris = Uris(list.transaction);
    std::sort(uris.begin(), uris.end());
    EXPECT_EQ(uris, (std::vector<std::string>{"/a file.txt", "/keep.txt", "/old folder"}));
    for (const auto& entry : *list.transaction->result()) {
      // Only "/old folder" is a collection. "a file.txt" holds "alpha", so its length is 5.
      EXPECT_EQ(entry.isCollection, entry.uri == "/old folder") << entry.uri;
      if (entry.uri == "/a file.txt") {
        EXPECT_EQ(entry.contentLength, 5);
      }
      EXPECT_TRUE(entry.lastModified) << entry.uri;
    }
    EXPECT_EQ(Await(connection, connection.makeCollectionAtPath("/new folder")).outcome, "success");
    // Each change is checked on the server's disk, not only by its outcome.
    EXPECT_TRUE(std::filesystem::is_directory(dav + "/docs/new folder"));
    EXPECT_EQ(Await(connection, connection.moveResourceAtPath("/a file.txt", "/renamed.txt")).outcome,
              "success");
    EXPECT_TRUE(std::filesystem::exists(dav + "/docs/renamed.txt"));
    EXPECT_FALSE(std::filesystem::exists(dav + "/docs/a file.txt"));
    EXPECT_EQ(
        Await(connection, connection.copyResourceAtPath("/renamed.txt", "/new folder/copy.txt")).outcome,
        "success");
    EXPECT_EQ(testsupport::ReadFile(dav + "/docs/new folder/copy.txt"), "alpha");
    // Onto an existing item: refused, and the item there is kept.
    Ended onto = Await(connection, connection.moveResourceAtPath("/renamed.txt", "/keep.txt"));
    EXPECT_EQ(onto.outcome, "failure");
    EXPECT_EQ(onto.transaction->httpStatusCode(), 412);
    EXPECT_EQ(testsupport::ReadFile(dav + "/docs/keep.txt"), "keep");
    // A collection is deleted with its trailing slash.
    EXPECT_EQ(Await(connection, connection.deleteResourceAtPath("/old folder/")).outcome, "success");
    EXPECT_FALSE(std::filesystem::exists(dav + "/docs/old folder"));
    Ended missing = Await(connection, connection.listCollectionAtPath("/nowhere/"));
    EXPECT_EQ(missing.outcome, "failure");
    EXPECT_EQ(missing.transaction->errorType(), kDMErrorNotFound);
    // A separate connection with the right user and a wrong password, on the same server.
    TRWebDAVConnection refused(server.HostPort(), "/docs", testservers::LighttpdDavServer::kUser, "wrong",
                               false);
    Ended login = Await(refused, refused.listCollectionAtPath("/"));
    EXPECT_EQ(login.outcome, "failure");
    EXPECT_EQ(login.transaction->errorType(), kDMErrorLoginRefused);
  }
}

// Answers the n-th question with the n-th entry of answers_ and declines every question past the
// list; asked and chains record each message and the chain's length. With {true, false}, the first
// question is accepted, the second declined, and a third would be declined too.
class ScriptedTrustPanel : public engine::TrustPanel {
 public:
  explicit ScriptedTrustPanel(std::vector<bool> answers) : answers_(std::move(answers)) {}
  Answer RunModal(const net::CertificateChain& chain, const std::string& message) override {
    asked.push_back(message);
    chains.push_back(chain.size());
    Answer a;
    // asked already counts this question, so asked.size() - 1 is its index; the size check keeps
    // that index in range.
    a.accepted = asked.size() <= answers_.size() && answers_[asked.size() - 1];
    return a;
  }
  std::vector<std::string> asked;
  std::vector<std::size_t> chains;

 private:
  std::vector<bool> answers_;
};

// A self-signed server is asked about once; accepted, it is listed. Another server on the
// same host with another certificate is asked about again, and declined, fails.
TEST(WebDAVLighttpd, CertificatesAreAskedAboutAndComparedWithTheAcceptedOne) {
  // Loading empty values means no certificate accepted by an earlier test is trusted here. The
  // same call at the end drops what this test accepted.
  engine::LoadAcceptedCertificates(values::Value(), values::Value());
  const auto first = testservers::MakeSelfSigned({});
  const auto second = testservers::MakeSelfSigned({});
  testservers::LighttpdDavServer one(testservers::LighttpdDavServer::Auth::kDigest, &first);
  testservers::LighttpdDavServer two(testservers::LighttpdDavServer::Auth::kNone, &second);
  ASSERT_TRUE(one.ok() && two.ok());
  Write(one.DavDir() + "/f.txt", "f");
  auto panel = std::make_unique<ScriptedTrustPanel>(std::vector<bool>{true, false});
  ScriptedTrustPanel* trust = panel.get();
  // The slot owns the panel from here on. trust is a raw pointer used to read the panel while the
  // slot holds it, and it must not be used after Set(nullptr).
  engine::TrustPanelSlot::Set(std::move(panel));

  // HostPort(true) is the server's https port; the last argument makes the connection secure.
  TRWebDAVConnection secure(one.HostPort(true), "/", testservers::LighttpdDavServer::kUser,
                            testservers::LighttpdDavServer::kPassword, true);
  Ended listed = Await(secure, secure.listCollectionAtPath("/"));
  EXPECT_EQ(listed.outcome, "success");
  EXPECT_EQ(Uris(listed.transaction), (std::vector<std::string>{"/f.txt"}));
  ASSERT_EQ(trust->asked.size(), 1u);
  EXPECT_NE(trust->asked[0].find("127.0.0.1"), std::string::npos) << trust->asked[0];
  // A second operation on the accepted server is not asked about again.
  EXPECT_EQ(Await(secure, secure.makeCollectionAtPath("/more")).outcome, "success");
  EXPECT_EQ(trust->asked.size(), 1u) << "an accepted certificate is not asked about again";

  TRWebDAVConnection other(two.HostPort(true), "/", "", "", true);
  Ended changed = Await(other, other.listCollectionAtPath("/"));
  EXPECT_EQ(changed.outcome, "failure");
  EXPECT_EQ(changed.transaction->errorType(), kDMErrorNoConnection);
  ASSERT_EQ(trust->asked.size(), 2u);
  EXPECT_EQ(trust->asked[1], "The certificate for 127.0.0.1 is not valid. Do you still want to connect?");
  engine::TrustPanelSlot::Set(nullptr);
  engine::LoadAcceptedCertificates(values::Value(), values::Value());
}

}  // namespace
}  // namespace browser
