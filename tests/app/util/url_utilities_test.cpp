#include "app/util/text/url_utilities.h"

#include <gtest/gtest.h>

namespace {

using O = std::optional<std::string>;

TEST(EscapeURLBrackets, EscapesAllFourBrackets) {
  std::string text = "http://h/a{1}[2]";
  util::EscapeURLBrackets(text);
  EXPECT_EQ(text, "http://h/a%7B1%7D%5B2%5D");
}

// The brackets of an IPv6 host stay as written wherever a URL text is escaped; every
// other bracket is a typed character.
TEST(EscapeURLBrackets, KeepsTheBracketsOfAnIPv6Host) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://[::1]:8080/f", "http://[::1]:8080/f"},
      {"http://[::1]/a[1]", "http://[::1]/a%5B1%5D"},
      {"http://u:p@[2001:db8::1]/", "http://u:p@[2001:db8::1]/"},
      {"http://[fe80::1%25eth0]:80/", "http://[fe80::1%25eth0]:80/"},
      {"http://[1-5].example/f", "http://%5B1-5%5D.example/f"},        // no address: a pattern
      {"http://[::1]x/f", "http://%5B::1%5Dx/f"},                      // more than a port follows
      {"http://h/?u=http://[::1]/", "http://h/?u=http://%5B::1%5D/"},  // not this URL's host
      {"[::1]", "%5B::1%5D"},
  };
  for (const auto& [text, expected] : cases) {
    std::string edited = text;
    util::EscapeURLBrackets(edited);
    EXPECT_EQ(edited, expected) << text;
  }
}

TEST(CreatePercentEscapedString, KeepsTheBracketsOfAnIPv6Host) {
  const std::tuple<const char*, const char*, O> cases[] = {
      {"http://[::1]:8080/f", "", "http://[::1]:8080/f"},
      {"http://[::1]:8080/a b[2]", "", "http://[::1]:8080/a%20b%5B2%5D"},
      {"ftp://[::ffff:127.0.0.1]/%41", "", "ftp://[::ffff:127.0.0.1]/%41"},
      {"http://[::1]/{x}", "{}#", "http://[::1]/{x}"},
      {"http://[zz::1]/f", "", "http://%5Bzz::1%5D/f"},
  };
  for (const auto& [text, leave, expected] : cases) {
    EXPECT_EQ(util::CreatePercentEscapedString(text, leave, ""), expected) << text;
  }
}

TEST(RefererWithoutAccount, TakesOutOnlyTheAccountOfTheNetLocation) {
  const std::pair<const char*, O> cases[] = {
      {"http://bob@host:8080/p?q=1", "http://host:8080/p?q=1"},
      {"https://a%40b:p%3Aw@host", "https://host"},
      {"http://u:p@h@host/x", "http://host/x"},  // the last "@" ends the account
      // The fragment is no part of the page: it goes, from the first "#".
      {"http://u:p@host#frag", "http://host"},
      {"http://bob:pw@host/p#frag", "http://host/p"},
      {"http://host/p?q=1#a#b", "http://host/p?q=1"},
      {"http://host/p#", "http://host/p"},
      {"http://host/p#a%20b", "http://host/p"},
      // A backslash, which browsers read as a "/", is no URL text: nothing of it is sent.
      {"http://u:p@host\\x", std::nullopt},
      {"http://host/page?from=ftp://u:p@other/", "http://host/page?from=ftp://u:p@other/"},
      {"http://host/a@b.html", "http://host/a@b.html"},
      {"", ""},
      {"http://u:pw@h:/p", "http://h:/p"},  // an empty port is the default one
      {"http://u:pw@[::1]:8080/p", "http://[::1]:8080/p"},
      {"HTTPS://bob@Host/p", "HTTPS://Host/p"},
  };
  for (const auto& [given, clean] : cases) EXPECT_EQ(util::RefererWithoutAccount(given), clean) << given;
}

// A referer is a web page: an absolute http or https URL, trimmed. Text that is anything
// else - escaped, broken or relative, where a person or a browser still reads an account -
// is dropped whole, as are pages of other schemes.
TEST(RefererWithoutAccount, KeepsOnlyAnAbsoluteWebPageTrimmed) {
  const std::pair<const char*, O> cases[] = {
      {"  http://bob:pw@h.example/p", "http://h.example/p"},
      {"\thttp://bob:pw@h.example/p \r\n", "http://h.example/p"},
      {"http%3A//bob:pw@h.example/p", std::nullopt},
      {"ht tp://bob:pw@h.example/p", std::nullopt},
      {"ht%20tp://bob:pw@h.example/p", std::nullopt},
      {"ht\ntp://bob:pw@h.example/p", std::nullopt},
      {"ht%0Atp://bob:pw@h.example/p", std::nullopt},
      {"%20%20http://bob:pw@h.example/p", std::nullopt},
      {"//u:pw@h/p", std::nullopt},
      {"/pages/p.html", std::nullopt},
      {"ftp://bob:pw@host/index.html", std::nullopt},
      {"ftp://host/index.html", std::nullopt},
      {"mailto:bob@host", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& [given, clean] : cases) EXPECT_EQ(util::RefererWithoutAccount(given), clean) << given;
}

// Shapes a browser or a server reads with an account where the URL parser sees a path, a
// port or nothing: as typed, and as the scripting suite and the add windows escape them.
TEST(RefererWithoutAccount, DropsAServerURLWhoseServerItCannotTell) {
  const char* const cases[] = {
      "http:\\\\u:pw@h\\p", "http:%5C%5Cu:pw@h%5Cp", "http:/u:pw@h/p", "HTTP:/u:pw@h/p", "http:u:pw@h/p",
      "http:///u:pw@h/p",   "https:/u:pw@h",         "ftp:/u:pw@h/f",  "ws:/u:pw@h/",
      "http://u:a/pw@h/p",  // "a" is no port: the "/" hides the rest of the account
      "http://u:pw@h:8o/p", "https://u:pw@h/a b",    "http://",
  };
  for (const char* given : cases) EXPECT_EQ(util::RefererWithoutAccount(given), std::nullopt) << given;
}

TEST(CreatePercentEscapedString, KeepsExistingEscapesAndEscapesTheRest) {
  const std::tuple<const char*, const char*, const char*, O> cases[] = {
      {"a b", "", "", "a%20b"},
      {"%41", "", "", "%41"},      // an escape already present stays as given
      {"%252541", "", "", "%41"},  // nested escaping collapses to one level
      {"%%41", "%", "", "%41"},    // "%%" in front of two hex digits (signs left unescaped)
      {"%%41", "", "", "%25%41"},
      {"100% sure", "", "", "100%25%20sure"},  // a lone "%" keeps the escaping
      {"%zz", "", "", "%25zz"},
      {"a{b}#c", "{}#", "", "a{b}#c"},   // left unescaped on request
      {"a@b:c", "", "@:", "a%40b%3Ac"},  // legal characters escaped on request
      {"\xC3\xA9", "", "", "%C3%A9"},
  };
  for (const auto& [text, leave, force, expected] : cases) {
    EXPECT_EQ(util::CreatePercentEscapedString(text, leave, force), expected) << text;
  }
  EXPECT_EQ(util::CreatePercentEscapedString("\xE2\x82\xAC", "", "", values::EscapeEncoding::kIsoLatin1),
            std::nullopt);
}

TEST(CopyURLStringWithoutUserInfo, DropsUserPasswordAndAt) {
  const std::pair<const char*, O> cases[] = {
      {"ftp://ann:secret@h.example/f.txt", "ftp://h.example/f.txt"},
      {"http://ann@h:8080/", "http://h:8080/"},
      {"http://h/path@x", "http://h/path@x"},  // an "@" in the path is not user information
      {"http://h/", "http://h/"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(util::CopyURLStringWithoutUserInfo(*values::Url::Create(text)), expected) << text;
  }
}

TEST(CopyURLStringWithCredentials, ReplacesOrInsertsEscapedUserInformation) {
  struct Case {
    const char* url;
    O user, password, expected;
  } cases[] = {
      {"ftp://h/f", "ann", "pw", "ftp://ann:pw@h/f"},
      {"ftp://old:x@h/f", "ann", "pw", "ftp://ann:pw@h/f"},
      {"ftp://h/f", "ann", std::nullopt, "ftp://ann:@h/f"},
      {"ftp://h/f", "a@b.c", "p:w@", "ftp://a%40b.c:p%3Aw%40@h/f"},
      // "/" and "?" would end the host early; they are escaped too.
      {"ftp://h/f", "ann", "pa/ss?w", "ftp://ann:pa%2Fss%3Fw@h/f"},
      {"ftp://h/f", "ann", "100% s#", "ftp://ann:100%25%20s%23@h/f"},
      {"ftp://h/f", std::nullopt, "pw", "ftp://h/f"},
      {"not a url", "ann", "pw", std::nullopt},
      {"mailto:a@b", "ann", "pw", std::nullopt},  // no place for user information
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::CopyURLStringWithCredentials(c.url, c.user, c.password), c.expected) << c.url;
  }
  // What goes in comes out.
  auto url = values::Url::Create(*util::CopyURLStringWithCredentials("ftp://h/f", "a@b", "x/y:z?"));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->User(), "a@b");
  EXPECT_EQ(url->Password(), "x/y:z?");
  EXPECT_EQ(url->Host(), "h");
}

TEST(CopyURLExtensions, PathExtensionAndShortTail) {
  const std::tuple<const char*, O, O> cases[] = {
      {"http://h/File.ZIP", "zip", "zip"},
      {"http://h/get.php?f=a.tar.GZ", "php", "gz"},
      {"http://h/a.php?id=12345", "php", std::nullopt},  // "php?id=12345" is longer than 5
      {"http://h/readme", std::nullopt, std::nullopt},
      {"http://h/x.", std::nullopt, std::nullopt},        // nothing behind the dot
      {"http://h.example/", std::nullopt, std::nullopt},  // "example/" is 8 long
  };
  for (const auto& [text, extension, tail] : cases) {
    util::URLExtensions e = util::CopyURLExtensions(*values::Url::Create(text));
    EXPECT_EQ(e.path_extension, extension) << text;
    EXPECT_EQ(e.tail, tail) << text;
  }
}

TEST(URLLastComponentMatchesRegex, TestsTheUnescapedLastComponent) {
  auto re = util::CompiledRegex::Compile("^my file\\.zip$", REG_EXTENDED | REG_NOSUB);
  ASSERT_TRUE(re);
  EXPECT_TRUE(util::URLLastComponentMatchesRegex("http://h/d/my%20file.zip", *re));
  EXPECT_FALSE(util::URLLastComponentMatchesRegex("http://h/my%20file.zip/x", *re));
  EXPECT_FALSE(util::URLLastComponentMatchesRegex("not a url", *re));
  EXPECT_FALSE(util::URLLastComponentMatchesRegex("http://h", *re));
}

}  // namespace
