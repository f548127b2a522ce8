// The HTTP transport against the scripted server's faults, one download at a time on the
// test thread's loop (tests/app/engine/http/http_transport_harness.h plays the engine).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/http/http_content_decoding.h"
#include "app/engine/urls/url_entries.h"
#include "app/util/files/file_names.h"
#include "platform/values/base64.h"
#include "tests/app/engine/http/http_transport_harness.h"
#include "tests/servers/test_servers.h"

namespace engine {
namespace {

using testing::FakeDownload;
using testservers::ScriptedHttpServer;

class HttpTransportScriptedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)util::GetFileNameCharacterSet(); }
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    SharedCookieJar().Clear();
  }
  ScriptedHttpServer server_;
};

TEST_F(HttpTransportScriptedTest, AWholeFileIsWrittenAndItsSizeAndNameLearned) {
  for (const char* path : {"/ok", "/chunked", "/until-close"}) {
    FakeDownload d(server_.Url(path));
    ASSERT_TRUE(d.Run()) << path;
    EXPECT_EQ(d.file, ScriptedHttpServer::Body()) << path;
    ASSERT_EQ(d.ends.size(), 1u) << path;
    EXPECT_EQ(d.ends[0], kStreamDone) << path;
    EXPECT_TRUE(d.facts.sizeKnown) << path;
    EXPECT_EQ(d.facts.totalSize, static_cast<std::int64_t>(ScriptedHttpServer::kBodySize)) << path;
    EXPECT_TRUE(d.EntryFlag(kEntryValidated)) << path;
    ASSERT_EQ(d.names.size(), 1u) << path;
    EXPECT_EQ(d.names[0], std::string(path + 1)) << path;
  }
}

// The scripted server ignores Range: first a retry with If-Range, then this connection
// takes the whole file from 0 and the mirror can no longer be split.
TEST_F(HttpTransportScriptedTest, AServerIgnoringTheRangeIsAskedOnceMoreThenFetchedWhole) {
  FakeDownload d(server_.Url("/ok"));
  ASSERT_TRUE(d.Run({5000, kOpenEndLength}));
  ASSERT_EQ(d.ends.size(), 3u);
  EXPECT_EQ(d.ends[0], kStreamReplaced);
  EXPECT_EQ(d.ends[1], kStreamError | kStreamWholeFile | kStreamKeepAsWhole);
  EXPECT_EQ(d.ends[2], kStreamDone);
  EXPECT_TRUE(d.EntryFlag(kEntryUseIfRange));
  EXPECT_TRUE(d.EntryFlag(kEntryNoRestarts));
  EXPECT_EQ(d.file, ScriptedHttpServer::Body());
}

TEST_F(HttpTransportScriptedTest, AWrongContentRangeNeverWritesAtTheWrongPlace) {
  FakeDownload d(server_.Url("/wrong-range"));
  ASSERT_TRUE(d.Run({5000, kOpenEndLength}));
  ASSERT_EQ(d.ends.size(), 2u);
  EXPECT_EQ(d.ends[0], kStreamReplaced);
  EXPECT_EQ(d.ends[1], kStreamError | kStreamWholeFile);
  EXPECT_TRUE(d.file.empty());
}

TEST_F(HttpTransportScriptedTest, GzipIsDecodedWithTheDecodedSize) {
  FakeDownload d(server_.Url("/gzip"));
  ASSERT_TRUE(d.Run());
  EXPECT_EQ(d.file, ScriptedHttpServer::Body());
  EXPECT_EQ(d.facts.totalSize, static_cast<std::int64_t>(ScriptedHttpServer::kBodySize));
  EXPECT_TRUE(d.EntryFlag(kEntryNoRestarts));
  EXPECT_EQ(d.ends.back(), kStreamDone);
}

// A gzip file announced with Content-Encoding is saved as the archive it is; an encoding
// that only carries another type is undone.
TEST_F(HttpTransportScriptedTest, GzipFilesAreKeptAsSentAndOtherEncodedTypesDecoded) {
  const struct {
    const char* path;
    bool keptAsSent;
  } cases[] = {
      {"/gzip-typed", true},      // application/x-gzip
      {"/gzip-typed-new", true},  // application/gzip, with a parameter
      {"/archive.tar.gz", true},  // typed as what the archive holds, named .gz
      {"/gzip-named", true},      // the name the server gives ends in .tgz
      {"/gzip-page", false},      // text/html sent compressed
      {"/gzip", false},           // no type at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FakeDownload d(server_.Url(c.path));
    ASSERT_TRUE(d.Run());
    EXPECT_EQ(d.ends.back(), kStreamDone);
    if (!c.keptAsSent) {
      EXPECT_EQ(d.file, ScriptedHttpServer::Body());
      continue;
    }
    ASSERT_GE(d.file.size(), 2u);
    EXPECT_EQ(d.file.substr(0, 2), "\x1f\x8b") << "the gzip header is kept";
    EXPECT_EQ(d.facts.totalSize, static_cast<std::int64_t>(d.file.size())) << "the size is the archive's";
    EXPECT_FALSE(d.EntryFlag(kEntryNoRestarts)) << "the bytes sent are the file's: ranges still apply";
    GzipInflater inflater;
    std::string unpacked;
    std::vector<char> scratch(4096);
    const auto result =
        inflater.Feed(d.file, scratch.data(), scratch.size(), [&](const char* data, std::size_t n) {
          unpacked.append(data, n);
          return true;
        });
    EXPECT_EQ(result, GzipInflater::Result::kStreamEnd);
    EXPECT_EQ(unpacked, ScriptedHttpServer::Body());
  }
}

TEST_F(HttpTransportScriptedTest, FailuresEndWithTheirFlagsAndWriteNothing) {
  const struct {
    const char* path;
    std::uint32_t flags;
    net::StreamError error;
  } cases[] = {
      {"/cut", kStreamError, {net::ErrorDomain::kHttp, net::http_code::kBodyCutShort}},
      {"/cut-chunked", kStreamError, {net::ErrorDomain::kHttp, net::http_code::kBodyCutShort}},
      {"/503", kStreamError | kStreamRetryLate, {net::ErrorDomain::kHttp, 503}},
      {"/503-dns", kStreamError | kStreamFatal, {net::ErrorDomain::kNetDb, 7}},
      {"/no-such-route", kStreamError | kStreamFatal, {net::ErrorDomain::kHttp, 404}},
      {"/multipart", kStreamError | kStreamFatal, {net::ErrorDomain::kHttp, 206}},
  };
  for (const auto& c : cases) {
    FakeDownload d(server_.Url(c.path));
    d.facts.wantedConnections = 3;
    ASSERT_TRUE(d.Run()) << c.path;
    ASSERT_EQ(d.ends.size(), 1u) << c.path;
    EXPECT_EQ(d.ends[0], c.flags) << c.path;
    EXPECT_EQ(d.error, c.error) << c.path;
    if (std::string(c.path).starts_with("/503")) {
      EXPECT_EQ(d.facts.wantedConnections, 2) << c.path;
    }
    if (!std::string(c.path).starts_with("/cut")) {
      EXPECT_TRUE(d.file.empty()) << c.path;
    }
  }
}

TEST_F(HttpTransportScriptedTest, ChallengesAreAnsweredByANewConnectionAndSecretsStayOutOfTheLog) {
  for (const char* path : {"/basic", "/digest", "/digest-stale"}) {
    FakeDownload d(server_.Url(path));
    d.facts.user = ScriptedHttpServer::kUser;
    d.facts.password = ScriptedHttpServer::kPassword;
    ASSERT_TRUE(d.Run()) << path;
    EXPECT_EQ(d.file, ScriptedHttpServer::Body()) << path;
    EXPECT_EQ(d.ends.back(), kStreamDone) << path;
    EXPECT_EQ(d.LogText().find(ScriptedHttpServer::kPassword), std::string::npos) << path;
    EXPECT_EQ(d.LogText().find(values::EncodeBase64(std::string("user:secret"))), std::string::npos) << path;
  }
}

// The question that follows says who asked (host:port) and for which realm, and, after
// credentials were sent, that they were refused, with the user name and the status line.
TEST_F(HttpTransportScriptedTest, ChallengesWithoutOrWithWrongCredentialsAskTheUser) {
  const std::string kRealm = "scripted";
  const std::string who = "127.0.0.1:" + std::to_string(server_.Port());
  auto question = [](FakeDownload& d) {
    const auto* q = std::any_cast<CredentialsQuestion>(&d.slots[std::string(kCredentialsQuestionSlot)]);
    return q ? *q : CredentialsQuestion{};
  };
  FakeDownload none(server_.Url("/basic"));
  ASSERT_TRUE(none.Run());
  EXPECT_EQ(none.ends.back(), kStreamError | kStreamNeedsAuth);
  const CredentialsQuestion asked = question(none);
  EXPECT_FALSE(asked.refused);
  EXPECT_FALSE(asked.proxy);
  EXPECT_EQ(asked.server, who);
  EXPECT_EQ(asked.realm, kRealm);
  EXPECT_EQ(asked.user, "");

  FakeDownload wrong(server_.Url("/digest"));
  wrong.facts.user = "user";
  wrong.facts.password = "wrong";
  ASSERT_TRUE(wrong.Run());
  EXPECT_EQ(wrong.ends.back(), kStreamError | kStreamNeedsAuth);
  EXPECT_LE(wrong.ends.size(), static_cast<std::size_t>(kMaxAuthAttempts + 1));
  EXPECT_TRUE(wrong.file.empty());
  const CredentialsQuestion refused = question(wrong);
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.server, who);
  EXPECT_EQ(refused.realm, kRealm);
  EXPECT_EQ(refused.user, "user");
  EXPECT_NE(refused.reply.find("401"), std::string::npos) << refused.reply;
}

TEST_F(HttpTransportScriptedTest, ARelativeRedirectMovesTheMirrorAndKeepsItsCookies) {
  const std::string start = server_.Url("/dir/redirect-relative");
  FakeDownload d(start);
  ASSERT_TRUE(d.Run());
  EXPECT_EQ(d.file, ScriptedHttpServer::Body());
  EXPECT_EQ(d.EntryString("url"), server_.Url("/ok?from=redirect"));
  EXPECT_EQ(d.EntryString("referer"), start);
  // The cookie keeps its host and path in the jar, for this server alone.
  EXPECT_EQ(CopyCookiesForURL(*values::Url::Create(server_.Url("/ok")), {}, false).count("seen"), 1u);
  EXPECT_EQ(d.entry.Find(kEntryCookie), nullptr);
  EXPECT_NE(d.LogText().find("\nCookie: "), std::string::npos) << "the redirect target was sent no cookie";
  EXPECT_EQ(d.ends.front(), kStreamReplaced);
  EXPECT_EQ(d.ends.back(), kStreamDone);
}

// The credentials of a URL follow a redirect to the same scheme, host and port, and only
// there: another server (here the same host on another port) gets the request without
// them and answers for itself. What each server saw is read from its own request log.
TEST_F(HttpTransportScriptedTest, UrlCredentialsFollowARedirectOnlyToTheSameOrigin) {
  ScriptedHttpServer other;
  ASSERT_TRUE(other.ok());
  const std::string here = "127.0.0.1:" + std::to_string(server_.Port());
  const std::string there = "127.0.0.1:" + std::to_string(other.Port());
  const struct {
    const char* name;
    std::string url;
    bool completes;
    std::string seen;  // a request line of the server at the redirect's target
    const ScriptedHttpServer* target;
  } cases[] = {
      {"absolute redirect to the same origin",
       "http://user:secret@" + here + "/redirect-to?to=http://" + here + "/basic", true,
       "GET /basic authorization=yes", &server_},
      {"the same after the first server's own challenge",
       "http://user:secret@" + here + "/basic-redirect-to?to=http://" + here + "/basic", true,
       "GET /basic authorization=yes", &server_},
      {"another port is another server",
       "http://user:secret@" + here + "/basic-redirect-to?to=http://" + there + "/ok", true,
       "GET /ok authorization=no", &other},
      {"another server's real challenge asks the user",
       "http://user:secret@" + here + "/basic-redirect-to?to=http://" + there + "/basic", false,
       "GET /basic authorization=no", &other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = c.target->Requests().size();
    FakeDownload d(c.url);
    ASSERT_TRUE(d.Run());
    if (c.completes) {
      EXPECT_EQ(d.ends.back(), kStreamDone) << d.LogText();
      EXPECT_EQ(d.file, ScriptedHttpServer::Body());
    } else {
      EXPECT_EQ(d.ends.back(), kStreamError | kStreamNeedsAuth) << d.LogText();
      EXPECT_TRUE(d.file.empty());
    }
    const std::vector<std::string> seen = c.target->Requests();
    ASSERT_GT(seen.size(), before) << "the redirect's target was asked";
    EXPECT_NE(std::find(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(), c.seen), seen.end());
    // Nothing after the redirect carries the password: not the Referer, not the log.
    EXPECT_EQ(d.EntryString("referer").find("secret"), std::string::npos);
    EXPECT_EQ(d.LogText().find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace engine
