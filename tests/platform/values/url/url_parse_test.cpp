#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "platform/values/url/url.h"

using values::Url;
using values::UrlComponent;
using values::UrlComponentRange;

namespace {

TEST(UrlParse, AcceptsLegalText) {
  for (const char* text : {
           "",
           "http://example.com/",
           "http://example.com/a%20b%2f%C3%A9",
           "http://h/~user/!$&'()*+,;=:@-._",
           "http://h/a[1].zip",  // brackets pass anywhere, not only around IPv6 hosts
           "http://[::1]:8080/",
           "http://h/#",  // one "#", even empty
           "http://h/p?q#frag?with/slash",
           "mailto:someone@example.com",
           "g:h",
           "//host/path",
           "relative/path?x=1",
           "http:",
       }) {
    EXPECT_TRUE(Url::Create(text).has_value()) << text;
  }
}

TEST(UrlParse, RefusesIllegalText) {
  for (const char* text : {
           "http://h/a b",          // space
           " http://h/",            // leading white space is not trimmed
           "http://h/\t",           // control character
           "http://h/\x7f",         // DEL
           "http://h/caf\xC3\xA9",  // non-ASCII, even valid UTF-8
           "http://h/\"q\"", "http://h/<a>", "http://h/a\\b", "http://h/a^b", "http://h/a`b", "http://h/{a}",
           "http://h/a|b",
           "http://h/100%",  // lone "%"
           "http://h/%4",    // one hex digit at the end
           "http://h/%4G", "http://h/%%41",
           "http://h/a#b#c",  // a second "#"
       }) {
    EXPECT_FALSE(Url::Create(text).has_value()) << text;
  }
}

TEST(UrlParse, KeepsTextExactly) {
  const auto url = Url::Create("HTTP://Example.COM:0080/a/../b/%7e");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->String(), "HTTP://Example.COM:0080/a/../b/%7e");
  EXPECT_EQ(url->AbsoluteString(), url->String());
  EXPECT_EQ(url->Scheme(), "HTTP");
  EXPECT_EQ(url->Host(), "Example.COM");
  EXPECT_EQ(url->Port(), 80);
}

// A port is the digits after the host's colon, as a number an int holds; anything else
// written there is no port (-1), never a number summed past its end.
TEST(UrlParse, APortIsDigitsAnIntHolds) {
  struct Case {
    const char* text;
    int port;
  };
  for (const Case& c :
       {Case{"http://h:8080/", 8080}, Case{"http://h:0/", 0}, Case{"http://h:2147483647/", INT_MAX},
        Case{"http://h:2147483648/", -1}, Case{"http://h:99999999999999999999/", -1}, Case{"http://h:/", -1},
        Case{"http://h/", -1}}) {
    SCOPED_TRACE(c.text);
    const auto url = Url::Create(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->Port(), c.port);
  }
  for (const char* text : {"http://h:+80/", "http://h:-80/", "http://h: 80/", "http://h:8o/"}) {
    const auto url = Url::Create(text);
    if (url) {
      EXPECT_EQ(url->Port(), -1) << text;
    }
  }
}

using Opt = std::optional<std::string>;

struct ComponentCase {
  const char* text;
  std::string scheme;
  Opt netLocation;
  Opt host;
  int port;
  Opt user;
  Opt password;
  std::string path;
  std::string strictPath;
  Opt parameters;
  Opt query;
  Opt fragment;
  Opt resourceSpecifier;
  Opt lastComponent;
  Opt extension;
  bool directory;
  Opt fileSystemPath;
};

const Opt kNone = std::nullopt;

// clang-format off
const ComponentCase kComponentCases[] = {
  {"ftp://user:pa%40ss@host:21/dir/file.txt;type=i",
   "ftp", "user:pa%40ss@host:21", "host", 21, "user", "pa@ss", "/dir/file.txt", "dir/file.txt",
   "type=i", kNone, kNone, ";type=i", "file.txt", "txt", false, "/dir/file.txt"},
  {"http://[::1]:8080/a?b#c",
   "http", "[::1]:8080", "::1", 8080, kNone, kNone, "/a", "a",
   kNone, "b", "c", "?b#c", "a", kNone, false, "/a"},
  {"http://[fe80::1%25eth0]/",  // an escaped zone in an IPv6 literal; no port
   "http", "[fe80::1%25eth0]", "fe80::1%eth0", -1, kNone, kNone, "/", "",
   kNone, kNone, kNone, kNone, "/", kNone, true, "/"},
  {"http://example.com",  // no path at all
   "http", "example.com", "example.com", -1, kNone, kNone, "", "",
   kNone, kNone, kNone, kNone, kNone, kNone, false, kNone},
  {"http://example.com?q=1",  // the net location ends at "?"
   "http", "example.com", "example.com", -1, kNone, kNone, "", "",
   kNone, "q=1", kNone, "?q=1", kNone, kNone, false, kNone},
  {"http://example.com:/dir/",  // empty port
   "http", "example.com:", "example.com", -1, kNone, kNone, "/dir/", "dir/",
   kNone, kNone, kNone, kNone, "dir", kNone, true, "/dir"},
  {"http://h:8x/",  // a port that is not a number
   "http", "h:8x", "h", -1, kNone, kNone, "/", "",
   kNone, kNone, kNone, kNone, "/", kNone, true, "/"},
  {"http://h/a%2Fb/c%20d.tar.gz",  // "%2F" never becomes a separator
   "http", "h", "h", -1, kNone, kNone, "/a%2Fb/c%20d.tar.gz", "a%2Fb/c%20d.tar.gz",
   kNone, kNone, kNone, kNone, "c d.tar.gz", "gz", false, "/a%2Fb/c d.tar.gz"},
  {"http://h/dir/a%2Fb",
   "http", "h", "h", -1, kNone, kNone, "/dir/a%2Fb", "dir/a%2Fb",
   kNone, kNone, kNone, kNone, "a%2Fb", kNone, false, "/dir/a%2Fb"},
  {"http://h/caf%C3%A9.txt?x=%41#t%20",  // query and fragment stay escaped
   "http", "h", "h", -1, kNone, kNone, "/caf%C3%A9.txt", "caf%C3%A9.txt",
   kNone, "x=%41", "t%20", "?x=%41#t%20", "caf\xC3\xA9.txt", "txt", false, "/caf\xC3\xA9.txt"},
  {"http://h/caf%E9.txt",  // Latin-1 escapes do not decode as UTF-8
   "http", "h", "h", -1, kNone, kNone, "/caf%E9.txt", "caf%E9.txt",
   kNone, kNone, kNone, kNone, kNone, kNone, false, kNone},
  {"https://us%20er@www.ex%61mple.com/",  // user without password; escaped host
   "https", "us%20er@www.ex%61mple.com", "www.example.com", -1, "us er", kNone, "/", "",
   kNone, kNone, kNone, kNone, "/", kNone, true, "/"},
  {"http://a@b:c@host/x.",  // the last "@" ends the user info; "x." has an empty extension
   "http", "a@b:c@host", "host", -1, "a@b", "c", "/x.", "x.",
   kNone, kNone, kNone, kNone, "x.", "", false, "/x."},
  {"ftp://h/;type=d",  // parameters on the root
   "ftp", "h", "h", -1, kNone, kNone, "/", "",
   "type=d", kNone, kNone, ";type=d", "/", kNone, true, "/"},
  {"http://h/dl;jsessionid=1/f.zip",  // the first ";" starts the parameters, even mid-path
   "http", "h", "h", -1, kNone, kNone, "/dl", "dl",
   "jsessionid=1/f.zip", kNone, kNone, ";jsessionid=1/f.zip", "dl", kNone, false, "/dl"},
  {"file:///tmp/.profile",
   "file", "", kNone, -1, kNone, kNone, "/tmp/.profile", "tmp/.profile",
   kNone, kNone, kNone, kNone, ".profile", "profile", false, "/tmp/.profile"},
  {"mailto:someone@example.com?subject=hi#x",  // cannot be decomposed
   "mailto", kNone, kNone, -1, kNone, kNone, "", "",
   kNone, kNone, kNone, "someone@example.com?subject=hi#x", kNone, kNone, false, kNone},
  {"http:",
   "http", kNone, kNone, -1, kNone, kNone, "", "",
   kNone, kNone, kNone, "", kNone, kNone, false, kNone},
  {"sub/file.zip;v=2?x=1#frag",  // relative, no base
   "", kNone, kNone, -1, kNone, kNone, "sub/file.zip", "sub/file.zip",
   "v=2", "x=1", "frag", ";v=2?x=1#frag", "file.zip", "zip", false, "sub/file.zip"},
  {"//cdn.example.org:81/lib/",  // network-path reference
   "", "cdn.example.org:81", "cdn.example.org", 81, kNone, kNone, "/lib/", "lib/",
   kNone, kNone, kNone, kNone, "lib", kNone, true, "/lib"},
};
// clang-format on

TEST(UrlComponents, Table) {
  for (const auto& c : kComponentCases) {
    SCOPED_TRACE(c.text);
    const auto url = Url::Create(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->Scheme(), c.scheme);
    EXPECT_EQ(url->NetLocation(), c.netLocation);
    EXPECT_EQ(url->Host(), c.host);
    EXPECT_EQ(url->Port(), c.port);
    EXPECT_EQ(url->User(), c.user);
    EXPECT_EQ(url->Password(), c.password);
    EXPECT_EQ(url->Path(), c.path);
    EXPECT_EQ(url->StrictPath(), c.strictPath);
    EXPECT_EQ(url->ParameterString(), c.parameters);
    EXPECT_EQ(url->Query(), c.query);
    EXPECT_EQ(url->Fragment(), c.fragment);
    EXPECT_EQ(url->ResourceSpecifier(), c.resourceSpecifier);
    EXPECT_EQ(url->LastPathComponent(), c.lastComponent);
    EXPECT_EQ(url->PathExtension(), c.extension);
    EXPECT_EQ(url->HasDirectoryPath(), c.directory);
    EXPECT_EQ(url->FileSystemPath(), c.fileSystemPath);
    EXPECT_EQ(url->IsDecomposable(), c.scheme.empty() || c.text[c.scheme.size() + 1] == '/');
  }
}

TEST(UrlComponents, CredentialsThatDoNotDecodeStayEscaped) {
  const auto url = Url::Create("ftp://%FFuser:p%E9ss@host/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->User(), "%FFuser");
  EXPECT_EQ(url->Password(), "p%E9ss");
}

std::string Cut(const std::string& text, std::size_t offset, std::size_t length) {
  return offset == UrlComponentRange::kNowhere ? "<nowhere>" : text.substr(offset, length);
}

TEST(UrlComponents, RangesLocateComponentsAndInsertionPoints) {
  struct Case {
    const char* text;
    UrlComponent component;
    bool present;
    std::string inner;
    std::string outer;
    std::size_t insertAt;  // offset of the range when absent
  };
  const std::size_t any = 0;
  const Case cases[] = {
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kScheme, true, "ftp", "ftp:", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kNetLocation, true, "u:p@h:21", "//u:p@h:21", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kUserInfo, true, "u:p", "u:p@", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kPassword, true, "p", ":p", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kHost, true, "h", "h", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kPort, true, "21", ":21", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kPath, true, "/d", "/d", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kParameterString, true, "t", ";t", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kQuery, true, "q", "?q", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kFragment, true, "f", "#f", any},
      {"ftp://u:p@h:21/d;t?q#f", UrlComponent::kResourceSpecifier, true, ";t?q#f", ";t?q#f", any},
      {"http://host/x", UrlComponent::kUserInfo, false, "", "", 7},  // right behind "//"
      {"http://host/x", UrlComponent::kPort, false, "", "", 11},
      {"http://host/x", UrlComponent::kQuery, false, "", "", 13},
      {"http://u@host/x", UrlComponent::kPassword, false, "", "", 8},
      {"mailto:a@b", UrlComponent::kUserInfo, false, "", "<nowhere>", UrlComponentRange::kNowhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " component " + std::to_string(static_cast<int>(c.component)));
    const auto url = Url::Create(c.text);
    ASSERT_TRUE(url);
    const UrlComponentRange r = url->ComponentRange(c.component);
    EXPECT_EQ(r.present, c.present);
    if (c.present) {
      EXPECT_EQ(Cut(url->String(), r.offset, r.length), c.inner);
      EXPECT_EQ(Cut(url->String(), r.outerOffset, r.outerLength), c.outer);
    } else {
      EXPECT_EQ(r.offset, c.insertAt);
      EXPECT_EQ(r.outerOffset, c.insertAt);
      EXPECT_EQ(r.length + r.outerLength, 0u);
    }
  }
}

TEST(UrlEquality, ComparesTextAndBaseNotMeaning) {
  const auto base = Url::Create("http://a/");
  ASSERT_TRUE(base);
  EXPECT_EQ(Url::Create("http://a/b"), Url::Create("http://a/b"));
  EXPECT_NE(Url::Create("http://a/b"), Url::Create("HTTP://a/b"));
  EXPECT_NE(Url::Create("b", *base), Url::Create("http://a/b"));
  EXPECT_EQ(Url::Create("b", *base), Url::Create("b", *Url::Create("http://a/")));
  EXPECT_NE(Url::Create("b", *base), Url::Create("b"));
}

}  // namespace
