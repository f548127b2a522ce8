#include "app/engine/http/cookies_and_proxy_credentials.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

values::Url U(const char* s) {
  return *values::Url::Create(s);
}

TEST(CookieHeaderTest, PairsInKeyOrderNamelessAsValueNoTrailingSemicolon) {
  EXPECT_EQ(CookieHeaderFromDictionary({{"a", "1"}, {"", "x"}}), "x; a=1");
  EXPECT_EQ(CookieHeaderFromDictionary({{"a", "1"}, {"b", "2"}}), "a=1; b=2");
  EXPECT_EQ(CookieHeaderFromDictionary({}), std::nullopt);
  EXPECT_EQ(CookieHeaderFromDictionary({{"", ""}}), std::nullopt);
}

TEST(CopyCookiesForURLTest, OwnCookiesWinOnlyWhenAsked) {
  SharedCookieJar().Clear();
  const values::Url url = U("http://files.example/dl/file.zip");
  SharedCookieJar().SetFromResponse({"sid=B; Path=/", "stored=1; Path=/"}, url);
  const CookieDictionary own = {{"sid", "A"}, {"mine", "2"}};
  const HandedCookies handed{&own, url};
  EXPECT_EQ(CopyCookiesForURL(url, handed, true),
            (CookieDictionary{{"mine", "2"}, {"sid", "A"}, {"stored", "1"}}));
  EXPECT_EQ(CopyCookiesForURL(url, handed, false),
            (CookieDictionary{{"mine", "2"}, {"sid", "B"}, {"stored", "1"}}));
  EXPECT_EQ(CopyCookiesForURL(url, {}, false), (CookieDictionary{{"sid", "B"}, {"stored", "1"}}));
  EXPECT_TRUE(CopyCookiesForURL(U("http://other.example/"), {}, false).empty());

  EXPECT_FALSE(CookiesDifferFromStorage(url, {{"sid", "b"}, {"unknown", "z"}}));  // case ignored
  EXPECT_TRUE(CookiesDifferFromStorage(url, {{"sid", "C"}}));
  SharedCookieJar().Clear();
}

// Handed-over cookies go where a host-only cookie of the URL they came with would: that
// host alone, any path, and over https only when they came over https.
TEST(CopyCookiesForURLTest, HandedCookiesGoOnlyToTheHostTheyCameWith) {
  SharedCookieJar().Clear();
  const CookieDictionary own = {{"hand", "h"}};
  struct Case {
    const char* origin;
    const char* url;
    bool sent;
  };
  for (const Case& c : {
           Case{"http://files.example/dl/a.zip", "http://files.example/other/b.zip", true},
           Case{"http://files.example/dl/a.zip", "https://FILES.example:8443/b.zip", true},
           Case{"http://files.example/dl/a.zip", "http://mirror.example/dl/a.zip", false},
           Case{"http://files.example/dl/a.zip", "http://cdn.files.example/a.zip", false},
           Case{"http://www.files.example/a.zip", "http://files.example/a.zip", false},
           Case{"https://files.example/a.zip", "http://files.example/a.zip", false},
           Case{"https://files.example/a.zip", "https://files.example/b.zip", true},
           Case{"http://127.0.0.2:8080/a.zip", "http://127.0.0.2:9090/a.zip", true},
           Case{"http://127.0.0.2:8080/a.zip", "http://127.0.0.3:8080/a.zip", false},
           Case{"", "http://files.example/a.zip", false},
       }) {
    SCOPED_TRACE(std::string(c.origin) + " -> " + c.url);
    HandedCookies handed{&own, std::nullopt};
    if (*c.origin) handed.origin = U(c.origin);
    EXPECT_EQ(CopyCookiesForURL(U(c.url), handed, true).count("hand"), c.sent ? 1u : 0u);
    EXPECT_EQ(CopyCookiesForURL(U(c.url), handed, false).count("hand"), c.sent ? 1u : 0u);
  }
}

// The URL an entry's cookies belong to: the one they came with, also once a redirect moved
// the entry, and for entries of queue files that never named one, the entry's URL.
TEST(EntryHandedCookiesTest, BelongToTheURLTheyCameWithWhereverTheEntryMoves) {
  values::Value entry(
      values::Dictionary{{"url", values::Value("http://user:pw@files.example:8080/dl/a.zip")},
                         {"cookie", values::Value(values::Dictionary{{"hand", values::Value("h")}})}});
  HandedCookies handed = EntryHandedCookies(entry);
  ASSERT_TRUE(handed.cookies && handed.origin);
  EXPECT_EQ(handed.origin->Host(), "files.example");

  KeepEntryCookieOrigin(entry);
  EXPECT_EQ(entry.Find("cookie origin")->StringOr(""), "http://files.example:8080/");
  (*entry.AsDictionary())["url"] = values::Value("http://elsewhere.example/a.zip");
  KeepEntryCookieOrigin(entry);  // a second redirect keeps the first origin
  handed = EntryHandedCookies(entry);
  ASSERT_TRUE(handed.origin);
  EXPECT_EQ(handed.origin->Host(), "files.example");
  EXPECT_TRUE(CopyCookiesForURL(U("http://elsewhere.example/a.zip"), handed, true).empty());

  values::Value bare(values::Dictionary{{"url", values::Value("http://files.example/a.zip")}});
  KeepEntryCookieOrigin(bare);
  EXPECT_EQ(bare.Find("cookie origin"), nullptr);
  EXPECT_EQ(EntryHandedCookies(bare).cookies, nullptr);
}

TEST(CopyCookiesFromHeadersTest, TakesEverySetCookieField) {
  net::HttpResponseHead head;
  head.SetStatus(11, 302, "HTTP/1.1 302 Found");
  head.MutableHeaders().Add("Set-Cookie", "a=1; Path=/");
  head.MutableHeaders().Add("set-cookie", "b=2; Domain=elsewhere.example");  // refused: not this host's
  head.MutableHeaders().Add("Set-Cookie", "c=3");
  EXPECT_EQ(CopyCookiesFromHeaders(head, U("http://files.example/x")),
            (CookieDictionary{{"a", "1"}, {"c", "3"}}));
}

TEST(ProxyCredentialsTest, PairsAreKeptApartAndClearedByEmptyValues) {
  SetHTTPProxyCredentials("hu", "hp");
  SetFTPProxyCredentials("fu", std::nullopt);
  EXPECT_EQ(CopyHTTPProxyCredentials().user, "hu");
  EXPECT_EQ(CopyHTTPProxyCredentials().password, "hp");
  EXPECT_EQ(CopyFTPProxyCredentials().user, "fu");
  EXPECT_EQ(CopyFTPProxyCredentials().password, std::nullopt);
  SetHTTPProxyCredentials(std::nullopt, std::nullopt);
  EXPECT_EQ(CopyHTTPProxyCredentials().user, std::nullopt);
  EXPECT_EQ(CopyHTTPProxyCredentials().password, std::nullopt);
}

}  // namespace
}  // namespace engine
