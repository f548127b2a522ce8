// The request one connection sends: headers from the entry, the range and the download.
#include <gtest/gtest.h>

#include "app/engine/http/http_request_builder.h"
#include "app/util/credentials/auth_items.h"
#include "tests/support/test_keychains.h"

namespace engine {
namespace {

// Create's result is dereferenced without a check, so each text given here must be a URL that
// parses.
values::Url U(const char* text) {
  return *values::Url::Create(text);
}

// SetUp empties the shared cookie jar, the proxy credentials and the credential store, so no test
// sees cookies, proxy credentials or stored items left by an earlier one; TearDown empties the
// store again.
class HttpRequestBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SharedCookieJar().Clear();
    SetHTTPProxyCredentials(std::nullopt, std::nullopt);
    util::ClearAuthItems();
  }
  void TearDown() override { util::ClearAuthItems(); }

  // An input without an entry gets the fixture's entry_. If nothing is built, the expectation
  // fails and a bare GET is returned, so the test's header checks fail instead of dereferencing an
  // empty request.
  net::HttpRequest Build(HttpRequestInput input) {
    if (!input.entry) input.entry = &entry_;
    auto built = BuildHttpRequest(input);
    EXPECT_TRUE(built.request);
    return built.request ? *built.request : net::HttpRequest("GET", input.url);
  }

  // Holds only the URL; tests add keys through AsDictionary() to change what the builder reads
  // from the entry.
  values::Value entry_{values::Dictionary{{"url", values::Value("http://127.0.0.1/f.bin")}}};
  testsupport::TestKeychains keychains_;  // the store's list is saved in a keychain of the test's own
};

TEST_F(HttpRequestBuilderTest, APlainGetAsksForIdentityAndNoRange) {
  HttpRequestInput in;
  in.url = U("http://127.0.0.1/f.bin");
  in.userAgent = "Agent/1";
  const auto r = Build(in);
  EXPECT_EQ(r.Method(), "GET");
  EXPECT_EQ(r.Header("Accept-Encoding"), "identity");
  EXPECT_EQ(r.Header("Accept"), "*/*");
  EXPECT_EQ(r.Header("Accept-Language"), "*");
  EXPECT_EQ(r.Header("User-Agent"), "Agent/1");
  // No range was set, so the request carries neither Range nor If-Range.
  EXPECT_FALSE(r.Header("Range"));
  EXPECT_FALSE(r.Header("If-Range"));
  EXPECT_FALSE(r.Header("Authorization"));
  EXPECT_FALSE(r.Header("Cookie"));
  EXPECT_FALSE(r.Header("Referer"));
}

// Every range names the version it continues, as soon as one is held: a strong ETag,
// else the date.
TEST_F(HttpRequestBuilderTest, AResumedRangeIsOpenEndedAndNamesTheVersionHeld) {
  HttpRequestInput in;
  in.url = U("http://127.0.0.1/f.bin");
  // Start 5000 with the open-end length gives "bytes=5000-": no end byte is named.
  in.range = {5000, kOpenEndLength};
  auto r = Build(in);
  EXPECT_EQ(r.Header("Range"), "bytes=5000-");
  EXPECT_FALSE(r.Header("If-Range")) << "no version held yet";

  // The same input is built again after each change to the entry. A date alone yields the date,
  // and a strong tag is preferred over it. A weak tag falls back to the date, and a weak tag
  // without a date gives nothing. A range from 0 gives nothing even with a strong tag.
  auto& d = *entry_.AsDictionary();
  d["dateString"] = values::Value("Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(Build(in).Header("If-Range"), "Sun, 06 Nov 1994 08:49:37 GMT");
  d["ETag"] = values::Value("\"v1\"");
  EXPECT_EQ(Build(in).Header("If-Range"), "\"v1\"");
  d["ETag"] = values::Value("W/\"weak\"");
  EXPECT_EQ(Build(in).Header("If-Range"), "Sun, 06 Nov 1994 08:49:37 GMT")
      << "a weak tag cannot guard a range";
  d.erase("dateString");
  EXPECT_FALSE(Build(in).Header("If-Range"));
  in.range = {0, kOpenEndLength};
  d["ETag"] = values::Value("\"v1\"");
  EXPECT_FALSE(Build(in).Header("If-Range")) << "a request from 0 continues nothing";
}

TEST_F(HttpRequestBuilderTest, FormDataMakesAPostAndTheRefererIsSent) {
  auto& d = *entry_.AsDictionary();
  // A formdata value switches the method to POST; its three bytes "a=1" become the body and give
  // Content-Length "3".
  d["formdata"] = values::Value(values::Data{{'a', '=', '1'}});
  d["referer"] = values::Value("http://127.0.0.1/page.html");
  HttpRequestInput in;
  in.url = U("http://127.0.0.1/f.bin");
  const auto r = Build(in);
  EXPECT_EQ(r.Method(), "POST");
  EXPECT_EQ(r.Body(), "a=1");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.Header("Content-Length"), "3");
  EXPECT_EQ(r.Header("Referer"), "http://127.0.0.1/page.html");
}

TEST_F(HttpRequestBuilderTest, CookiesMergeTheEntrysWithTheJar) {
  // The jar and the entry both hold "sid", so whichever side has priority decides the value sent,
  // while "x" comes only from the entry.
  SharedCookieJar().SetFromResponse({"sid=stored; Path=/"}, U("http://127.0.0.1/"));
  auto& d = *entry_.AsDictionary();
  d["cookie"] = values::Value(values::Dictionary{{"sid", values::Value("own")}, {"x", values::Value("1")}});
  HttpRequestInput in;
  in.url = U("http://127.0.0.1/f.bin");
  in.entry = &entry_;
  auto built = BuildHttpRequest(in);
  ASSERT_TRUE(built.request);
  // By default the jar's value wins for a name both hold.
  EXPECT_EQ(built.request->Header("Cookie"), "sid=stored; x=1");
  // With this flag set, the entry's value wins instead; the rebuild reuses the same input.
  d["java script priority"] = values::Value(true);
  built = BuildHttpRequest(in);
  EXPECT_EQ(built.request->Header("Cookie"), "sid=own; x=1");
  // The jar's cookies are never written into the entry, which has no place for their rules.
  EXPECT_EQ(entry_.Find("cookie")->Find("sid")->StringOr(""), "own");
}

// The entry's cookies came with its URL's host; a request to another host carries neither
// them nor the first host's cookies of the jar.
TEST_F(HttpRequestBuilderTest, AnotherHostGetsNoneOfTheEntrysNorTheFirstHostsCookies) {
  SharedCookieJar().SetFromResponse({"sid=stored; Path=/"}, U("http://127.0.0.1/"));
  (*entry_.AsDictionary())["cookie"] = values::Value(values::Dictionary{{"x", values::Value("1")}});
  HttpRequestInput in;
  // The host differs from the jar cookie's host and from the entry's URL host, so no Cookie header
  // is sent at all.
  in.url = U("http://127.0.0.2/f.bin");
  in.entry = &entry_;
  auto built = BuildHttpRequest(in);
  ASSERT_TRUE(built.request);
  EXPECT_FALSE(built.request->Header("Cookie"));
}

TEST_F(HttpRequestBuilderTest, CredentialsGoOutOnlyToAnswerAChallenge) {
  HttpRequestInput in;
  in.url = U("http://127.0.0.1:8080/dir/f.bin");
  in.user = "u";
  in.password = "p";
  // Credentials alone, without a challenge, add no Authorization header.
  EXPECT_FALSE(Build(in).Header("Authorization"));

  net::HttpResponseHead challenge;
  challenge.SetStatus(11, 401, "HTTP/1.1 401 Unauthorized");
  challenge.MutableHeaders().Add("WWW-Authenticate", "Basic realm=\"r\"");
  // A 401 carrying a Basic challenge is turned into the authentication the next request answers
  // with the same user and password.
  in.authentication = net::HttpAuthentication::CreateFromResponse(challenge);
  EXPECT_EQ(Build(in).Header("Authorization"), net::BasicAuthorizationValue("u", "p"));
}

TEST_F(HttpRequestBuilderTest, CredentialsComeFromTheDownloadThenTheUrlThenTheStore) {
  const auto url = U("https://127.0.0.1/a/b/f.bin");
  // Credentials given by the download come first.
  EXPECT_EQ(ResolveHttpCredentials(url, "d", "dp")->user, "d");
  // A URL user without a password resolves with an empty password.
  EXPECT_EQ(ResolveHttpCredentials(U("http://me@127.0.0.1/f"), std::nullopt, std::nullopt)->password, "");
  // When the download gives only a user, the password still comes from the URL.
  EXPECT_EQ(ResolveHttpCredentials(U("http://me:pw@127.0.0.1/f"), "only-user", std::nullopt)->password, "pw");

  // No download credentials, no userinfo and an empty store give no credentials.
  EXPECT_FALSE(ResolveHttpCredentials(url, std::nullopt, std::nullopt));
  // The store is asked for the host with the scheme's port, the whole path, and the HTTPS
  // kind: an item made for exactly these answers.
  util::AddAuthItem(util::kAuthItemTypeHTTPS, "127.0.0.1:443", "/a/b/f.bin/", "exact", "epw", false);
  EXPECT_EQ(ResolveHttpCredentials(url, std::nullopt, std::nullopt)->user, "exact");
  util::ClearAuthItems();
  // An item for "/a/" answers a request for "/a/b/f.bin", so a stored path reaches the paths below
  // it.
  util::AddAuthItem(util::kAuthItemTypeHTTPS, "127.0.0.1:443", "/a/", "stored", "spw", false);
  EXPECT_EQ(ResolveHttpCredentials(url, std::nullopt, std::nullopt)->user, "stored");
  // An http URL on port 8080 is not answered by the HTTPS item stored for port 443.
  EXPECT_FALSE(ResolveHttpCredentials(U("http://127.0.0.1:8080/a/f"), std::nullopt, std::nullopt));
  // The URL's own port is asked.
  util::AddAuthItem(util::kAuthItemTypeOther, "127.0.0.1:8080", "/", "on-8080", "pw", false);
  EXPECT_EQ(ResolveHttpCredentials(U("http://127.0.0.1:8080/a/f"), std::nullopt, std::nullopt)->user,
            "on-8080");
}

TEST_F(HttpRequestBuilderTest, AChallengeWithoutCredentialsBuildsNothing) {
  net::HttpResponseHead challenge;
  challenge.SetStatus(11, 401, "HTTP/1.1 401 Unauthorized");
  challenge.MutableHeaders().Add("WWW-Authenticate", "Basic realm=\"r\"");
  HttpRequestInput in;
  in.url = U("http://127.0.0.1/f.bin");
  in.entry = &entry_;
  in.authentication = net::HttpAuthentication::CreateFromResponse(challenge);
  // A challenge with no credentials to answer it yields no request.
  EXPECT_FALSE(BuildHttpRequest(in).request);
}

TEST_F(HttpRequestBuilderTest, ProxyCredentialsAnswerTheProxysChallengeAndNeverTheLog) {
  // Proxy credentials are process-wide, which is why SetUp resets them for each test.
  SetHTTPProxyCredentials("pu", "ppw");
  net::HttpResponseHead challenge;
  challenge.SetStatus(11, 407, "HTTP/1.1 407 Proxy Authentication Required");
  challenge.MutableHeaders().Add("Proxy-Authenticate", "Basic realm=\"proxy\"");
  HttpRequestInput in;
  in.url = U("http://127.1/f.bin");
  in.proxyAuthentication = net::HttpAuthentication::CreateFromResponse(challenge);
  const auto r = Build(in);
  EXPECT_EQ(r.Header("Proxy-Authorization"), net::BasicAuthorizationValue("pu", "ppw"));
  // The log form of the head must hold neither the password nor the encoded header value.
  EXPECT_EQ(r.HeadForLog().find("ppw"), std::string::npos);
  EXPECT_EQ(r.HeadForLog().find(net::BasicAuthorizationValue("pu", "ppw")), std::string::npos);
}

}  // namespace
}  // namespace engine
