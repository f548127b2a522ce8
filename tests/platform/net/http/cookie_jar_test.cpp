/*
 * Tests the cookie parser and the cookie jar. ParseSetCookie turns one Set-Cookie field, the URL
 * that sent it and a current time into either a cookie or nothing. CookieJar stores the fields of
 * a response and answers which cookies go with a URL at a given time. Table rows check the domain,
 * host-only, path, expiry and secure rules, and further tests check the size bounds, replacement,
 * removal on expiry and the date reader. Every time is passed in relative to kNow, so every
 * expected expiry is a fixed number.
 */
#include "platform/net/http/cookie_jar.h"

#include <gtest/gtest.h>

#include <limits>

namespace net {
namespace {

// A fixed "current time" is passed to every parse and lookup, so expiry results never depend on
// the real clock.
constexpr std::int64_t kNow = 1700000000;  // 2023-11-14 22:13:20 GMT

// The result of Create is dereferenced unchecked, so every URL given here must be one that
// Url::Create accepts.
values::Url U(std::string_view s) {
  return *values::Url::Create(s);
}

// One Set-Cookie row. When stored is false, the test compares none of the fields after it.
struct SetCookieCase {
  const char* name;
  const char* url;
  const char* field;
  bool stored;
  const char* domain;
  bool host_only;
  const char* path;
  std::optional<std::int64_t> expires;
  bool secure;
};

class SetCookieTable : public ::testing::TestWithParam<SetCookieCase> {};

// Returns right after the stored check when nothing was stored, so refused rows carry placeholder
// attributes.
TEST_P(SetCookieTable, Parses) {
  const SetCookieCase& c = GetParam();
  auto cookie = ParseSetCookie(c.field, U(c.url), kNow);
  ASSERT_EQ(cookie.has_value(), c.stored);
  if (!cookie) return;
  EXPECT_EQ(cookie->domain, c.domain);
  EXPECT_EQ(cookie->host_only, c.host_only);
  EXPECT_EQ(cookie->path, c.path);
  EXPECT_EQ(cookie->expires, c.expires);
  EXPECT_EQ(cookie->secure, c.secure);
}

// With no Domain attribute, the cookie is host-only on the lowercased host. Its default path is
// the request path cut before its last slash: "/dir/file.bin" gives "/dir" and "/x/" gives "/x".
// Max-Age is counted from kNow and is preferred even when Expires follows it. A Max-Age too large
// for the sum, or too large for any integer, is clamped to the largest int64 rather than
// overflowing into the past. Expires one day after kNow shows up as kNow + 86400.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetCookieTable,
    ::testing::Values(
        SetCookieCase{"Defaults", "http://WWW.Example.com/dir/file.bin", "sid=1", true, "www.example.com",
                      true, "/dir", std::nullopt, false},
        SetCookieCase{"DefaultPathAtRoot", "http://example.com/file", "sid=1", true, "example.com", true, "/",
                      std::nullopt, false},
        SetCookieCase{"ParentDomain", "http://www.example.com/", "sid=1; Domain=.Example.com; Path=/a", true,
                      "example.com", false, "/a", std::nullopt, false},
        SetCookieCase{"SiblingDomainRefused", "http://www.example.com/", "sid=1; Domain=other.com", false, "",
                      false, "", std::nullopt, false},
        SetCookieCase{"TopLevelDomainRefused", "http://www.example.com/", "sid=1; Domain=com", false, "",
                      false, "", std::nullopt, false},
        SetCookieCase{"AddressOnlyItself", "http://127.0.0.1/", "sid=1; Domain=0.0.1", false, "", false, "",
                      std::nullopt, false},
        SetCookieCase{"Expires", "http://h.example/", "a=b; expires=Wed, 15 Nov 2023 22:13:20 GMT", true,
                      "h.example", true, "/", kNow + 86400, false},
        SetCookieCase{"OldExpiresForm", "http://h.example/", "a=b; Expires=Wednesday, 15-Nov-23 22:13:20 GMT",
                      true, "h.example", true, "/", kNow + 86400, false},
        SetCookieCase{"MaxAgeWinsOverExpires", "http://h.example/",
                      "a=b; Max-Age=60; Expires=Wed, 15 Nov 2023 22:13:20 GMT", true, "h.example", true, "/",
                      kNow + 60, false},
        SetCookieCase{"SecureAndHttpOnly", "https://h.example/x/", "a=b; Secure; HttpOnly", true, "h.example",
                      true, "/x", std::nullopt, true},
        SetCookieCase{"Empty", "http://h.example/", "", false, "", false, "", std::nullopt, false},
        // Anyone between the program and a plain-http site could have set it.
        SetCookieCase{"SecureOverPlainHttpRefused", "http://h.example/x/", "a=b; Secure", false, "", false,
                      "", std::nullopt, false},
        SetCookieCase{"HugeMaxAgeDoesNotWrapIntoThePast", "http://h.example/",
                      "a=b; Max-Age=9223372036854775800", true, "h.example", true, "/",
                      std::numeric_limits<std::int64_t>::max(), false},
        SetCookieCase{"MaxAgePastWhatSecondsHoldIsTheLatestTime", "http://h.example/",
                      "a=b; Max-Age=99999999999999999999999", true, "h.example", true, "/",
                      std::numeric_limits<std::int64_t>::max(), false},
        // A run of digits longer than any day or year is neither, whatever its length.
        SetCookieCase{"LongDigitsInADateAreNoPartOfIt", "http://h.example/",
                      "a=b; expires=Wed, 15`Nov 2023 22:13:20 GMT1=9223372036854775800", true, "h.example",
                      true, "/", kNow + 86400, false},
        SetCookieCase{"SecureAddressOverHttps", "https://127.0.0.2/", "a=b; Secure; Domain=127.0.0.2", true,
                      "127.0.0.2", false, "/", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected list is compared in the order CookiesForUrl returns.
struct MatchCase {
  const char* name;
  const char* url;
  std::vector<std::string> expected;  // names in order
};

class CookieMatchTable : public ::testing::TestWithParam<MatchCase> {
 protected:
  void SetUp() override {
    const values::Url setter = U("https://www.example.com/docs/index.html");
    jar_.SetFromResponse({"host=1", "domain=2; Domain=example.com; Path=/", "deep=3; Path=/docs/a",
                          "secure=4; Secure; Path=/", "gone=5; Max-Age=10; Path=/"},
                         setter, kNow);
  }
  // The fixture, and so this jar, is made anew for each parameter, so every row starts from the
  // same five cookies.
  CookieJar jar_;
};

// The rows show the order used: longer paths come first, and cookies with equal paths come in the
// order they were set. A path matches only at a "/" boundary, so "/docs" is not sent to "/docsx".
// A Domain cookie matches only whole labels, so it is not sent to badexample.com.
TEST_P(CookieMatchTable, SendsTheRightCookies) {
  const MatchCase& c = GetParam();
  std::vector<std::string> names;
  // 20 seconds later, "gone" has expired.
  for (const Cookie& cookie : jar_.CookiesForUrl(U(c.url), kNow + 20)) names.push_back(cookie.name);
  EXPECT_EQ(names, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CookieMatchTable,
    ::testing::Values(
        MatchCase{"SameFolderOverHttps", "https://www.example.com/docs/x", {"host", "domain", "secure"}},
        MatchCase{
            "DeeperPathFirst", "https://www.example.com/docs/a/b", {"deep", "host", "domain", "secure"}},
        MatchCase{"PathPrefixIsNotAFolder", "https://www.example.com/docsx", {"domain", "secure"}},
        MatchCase{"PlainHttpNoSecure", "http://www.example.com/docs/", {"host", "domain"}},
        MatchCase{"SubDomainGetsDomainCookie", "http://a.b.example.com/", {"domain"}},
        MatchCase{"HostOnlyNotForParent", "https://example.com/docs/", {"domain"}},
        MatchCase{"OtherSite", "https://badexample.com/", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// "a=" plus kMaxSetCookieBytes characters is two bytes over the bound and is refused. Two
// characters fewer is exactly kMaxSetCookieBytes and is accepted, so the bound is inclusive.
TEST(SetCookieBoundTest, AFieldPastTheBoundIsRefused) {
  const std::string value(kMaxSetCookieBytes, 'v');
  EXPECT_FALSE(ParseSetCookie("a=" + value, U("http://h.example/"), kNow));
  EXPECT_TRUE(ParseSetCookie("a=" + value.substr(2), U("http://h.example/"), kNow));
}

// A server setting cookies without end fills neither one domain nor the whole jar past
// its bound; the oldest go first, and other domains keep theirs.
TEST(CookieJarTest, KeepsWithinItsBoundsDroppingTheOldest) {
  // h.example receives kMaxCookiesPerDomain + 10 cookies in one response. The ten oldest (c0 to
  // c9) are dropped, so c10 is first and c(kMaxCookiesPerDomain + 9) is last. The loop below then
  // fills more domains than kMaxCookies holds, and the jar-wide eviction drops the oldest cookies
  // overall, including "keep", which was set first.
  CookieJar jar;
  jar.SetFromResponse({"keep=1"}, U("http://other.example/"), kNow);
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < kMaxCookiesPerDomain + 10; ++i)
    fields.push_back("c" + std::to_string(i) + "=1");
  jar.SetFromResponse(fields, U("http://h.example/"), kNow);
  const auto sent = jar.CookiesForUrl(U("http://h.example/"), kNow);
  ASSERT_EQ(sent.size(), kMaxCookiesPerDomain);
  EXPECT_EQ(sent.front().name, "c10");
  EXPECT_EQ(sent.back().name, "c" + std::to_string(kMaxCookiesPerDomain + 9));
  EXPECT_EQ(jar.CookiesForUrl(U("http://other.example/"), kNow).size(), 1u);

  for (std::size_t d = 0; d < kMaxCookies / kMaxCookiesPerDomain + 2; ++d) {
    jar.SetFromResponse(fields, U("http://d" + std::to_string(d) + ".example/"), kNow);
  }
  EXPECT_EQ(jar.AllCookies().size(), kMaxCookies);
  EXPECT_TRUE(jar.CookiesForUrl(U("http://other.example/"), kNow).empty());
}

// A second "a" with the same domain and path replaces the first, leaving one cookie with value
// "2". Max-Age=0 removes the stored cookie and stores nothing in its place.
TEST(CookieJarTest, ReplacesSameNameDomainPathAndRemovesOnExpiry) {
  CookieJar jar;
  const values::Url url = U("http://h.example/");
  jar.SetFromResponse({"a=1", "a=2"}, url, kNow);
  ASSERT_EQ(jar.AllCookies().size(), 1u);
  EXPECT_EQ(jar.AllCookies()[0].value, "2");
  jar.SetFromResponse({"a=x; Max-Age=0"}, url, kNow);
  EXPECT_TRUE(jar.AllCookies().empty());
}

// The three common date forms must give the same seconds count. A phrase, or a day of the month
// out of range, gives no value.
TEST(CookieDateTest, ReadsTheCommonFormsAndRefusesNonsense) {
  EXPECT_EQ(ParseCookieDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseCookieDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseCookieDate("Sun Nov  6 08:49:37 1994"), 784111777);
  EXPECT_FALSE(ParseCookieDate("tomorrow"));
  EXPECT_FALSE(ParseCookieDate("Sun, 36 Nov 1994 08:49:37 GMT"));
}

}  // namespace
}  // namespace net
