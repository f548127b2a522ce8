#include "app/engine/crawl/page_crawl_links.h"

#include <gtest/gtest.h>

#include <regex.h>

#include <string>
#include <vector>

#include "app/util/credentials/auth_items.h"
#include "tests/support/test_keychains.h"

namespace engine {
namespace {

CrawlPageContext PageAt(const std::string& page, const std::string& start = "http://h.test/dir/index.html") {
  CrawlPageContext c;
  c.base = CopyBaseDirectoryURL(*values::Url::Create(page));
  c.startURL = values::Url::Create(start);
  c.startFolder = CopyBaseDirectoryURL(*c.startURL);
  c.referer = page;
  return c;
}

struct LinkCase {
  const char* name;
  CrawlLink link;
  std::optional<std::vector<std::string>> extensions;
  bool followOtherHosts;
  std::vector<std::string> files;
  std::vector<std::string> nextLevel;
  std::vector<std::string> frontier;
};

using List = std::optional<std::vector<std::string>>;
const List kZip = std::vector<std::string>{"zip"};
const List kEvery = std::vector<std::string>{"*"};
using K = CrawlLinkKind;

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class CrawlResolveLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CrawlResolveLinkTest, TakesFilesAndQueuesPages) {
  const LinkCase& c = GetParam();
  CrawlLinkRules rules;
  rules.extensionList = c.extensions;
  rules.followOtherHosts = c.followOtherHosts;
  CrawlTables tables;
  std::vector<std::string> files;
  CrawlResolveLink(c.link, PageAt("http://h.test/dir/index.html"), rules, tables, files);
  EXPECT_EQ(files, c.files) << c.name;
  std::vector<std::string> next, frontier;
  for (const auto& [url, referer] : tables.nextLevel) {
    next.push_back(url);
    EXPECT_EQ(referer, "http://h.test/dir/index.html");
  }
  for (const auto& [url, referer] : tables.frontier) frontier.push_back(url);
  EXPECT_EQ(next, c.nextLevel) << c.name;
  EXPECT_EQ(frontier, c.frontier) << c.name;
}

const LinkCase kLinkCases[] = {
    {"RelativeFile", {"a.zip", K::kPage}, kZip, false, {"http://h.test/dir/a.zip"}, {}, {}},
    {"ExtensionNotListed", {"a.tar", K::kPage}, kZip, false, {}, {}, {}},
    {"ExtensionComparedAfterLowerCasing",
     {"A.ZIP", K::kPage},
     kZip,
     false,
     {"http://h.test/dir/A.ZIP"},
     {},
     {}},
    {"TailExtensionOfAQuery",
     {"get.php?f=a.zip", K::kPage},
     kZip,
     false,
     {"http://h.test/dir/get.php?f=a.zip"},
     {"http://h.test/dir/get.php?f=a.zip"},
     {}},
    {"FragmentOnlyIsIgnored", {"#top", K::kPage}, std::nullopt, false, {}, {}, {}},
    {"FragmentIsCut", {"a.zip#part", K::kPage}, kZip, false, {"http://h.test/dir/a.zip"}, {}, {}},
    {"TripleSlashLosesOne",
     {"http:///h.test/dir/b.zip", K::kPage},
     kZip,
     false,
     {"http://h.test/dir/b.zip"},
     {},
     {}},
    {"EntitiesAreDecoded",
     {"get.cgi?a=1&amp;f=c.zip", K::kPage},
     kZip,
     false,
     {"http://h.test/dir/get.cgi?a=1&f=c.zip"},
     {"http://h.test/dir/get.cgi?a=1&f=c.zip"},
     {}},
    {"SpacesAreEscaped", {"my file.zip", K::kPage}, kZip, false, {"http://h.test/dir/my%20file.zip"}, {}, {}},
    {"OtherSchemesAreIgnored", {"mailto:me@h.test", K::kPage}, std::nullopt, false, {}, {}, {}},
    {"EveryExtensionTakesAndFollowsAPage",
     {"report.html", K::kPage},
     kEvery,
     false,
     {"http://h.test/dir/report.html"},
     {"http://h.test/dir/report.html"},
     {}},
    {"DirectoryIsOnlyFollowed", {"sub/", K::kPage}, kEvery, false, {}, {"http://h.test/dir/sub/"}, {}},
    {"FrameJoinsThisLevel", {"f.html", K::kFrame}, kZip, false, {}, {}, {"http://h.test/dir/f.html"}},
    {"FileOnlyIsNeverFollowed",
     {"e.html", K::kFileOnly},
     std::nullopt,
     false,
     {"http://h.test/dir/e.html"},
     {},
     {}},
    {"NoListTakesEveryLink",
     {"sub/page.html", K::kPage},
     std::nullopt,
     false,
     {"http://h.test/dir/sub/page.html"},
     {"http://h.test/dir/sub/page.html"},
     {}},
    {"RelativeOutsideTheFolderIsNotFollowed", {"/other/page.html", K::kPage}, kZip, true, {}, {}, {}},
    {"AbsoluteOutsideTheFolderFollowedWithOtherHosts",
     {"http://h.test/other/page.html", K::kPage},
     kZip,
     true,
     {},
     {"http://h.test/other/page.html"},
     {}},
    {"AbsoluteOutsideTheFolderNotFollowedOtherwise",
     {"http://h.test/other/page.html", K::kPage},
     kZip,
     false,
     {},
     {},
     {}},
    {"HostComparedWithoutCase",
     {"http://H.TEST/dir/x.zip", K::kPage},
     kZip,
     false,
     {"http://H.TEST/dir/x.zip"},
     {},
     {}},
    {"OtherHostIgnoredByDefault", {"http://elsewhere.test/x.zip", K::kPage}, kZip, false, {}, {}, {}},
    {"OtherHostTakenWhenFollowed",
     {"http://elsewhere.test/x.zip", K::kPage},
     kZip,
     true,
     {"http://elsewhere.test/x.zip"},
     {},
     {}},
    {"FtpLinksAreFilesNeverPages",
     {"ftp://h.test/dir/", K::kPage},
     std::nullopt,
     false,
     {"ftp://h.test/dir/"},
     {},
     {}},
    {"NonPageExtensionIsNotFollowed",
     {"doc.pdf", K::kPage},
     std::nullopt,
     false,
     {"http://h.test/dir/doc.pdf"},
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Links, CrawlResolveLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrawlResolveLinkRulesTest, AFileIsTakenOnceAndAPageQueuedOnce) {
  CrawlLinkRules rules;
  rules.extensionList = kEvery;
  CrawlTables tables;
  tables.visited["http://h.test/dir/seen.html"] = 0;
  std::vector<std::string> files;
  const CrawlPageContext page = PageAt("http://h.test/dir/index.html");
  for (const char* link : {"a.zip", "a.zip", "./a.zip", "seen.html", "n.html", "n.html"})
    CrawlResolveLink({link, K::kPage}, page, rules, tables, files);
  EXPECT_EQ(files, (std::vector<std::string>{"http://h.test/dir/a.zip", "http://h.test/dir/seen.html",
                                             "http://h.test/dir/n.html"}));
  EXPECT_EQ(tables.nextLevel.size(), 1u);
  EXPECT_TRUE(tables.nextLevel.contains("http://h.test/dir/n.html"));
}

TEST(CrawlResolveLinkRulesTest, TheFilterTestsTheLastComponentAndMayBeNegated) {
  const auto regex = CompileCrawlRegex(std::string("\\.zip$"));
  ASSERT_TRUE(regex);
  struct Case {
    bool negate;
    std::vector<std::string> files;
  } cases[] = {{false, {"http://h.test/dir/a.zip"}},
               {true, {"http://h.test/dir/a.tar", "http://h.test/dir/zip.d/b.tar"}}};
  for (const Case& c : cases) {
    CrawlLinkRules rules;
    rules.regex = &*regex;
    rules.negateRegex = c.negate;
    CrawlTables tables;
    std::vector<std::string> files;
    for (const char* link : {"a.zip", "a.tar", "zip.d/b.tar"})
      CrawlResolveLink({link, K::kFileOnly}, PageAt("http://h.test/dir/index.html"), rules, tables, files);
    EXPECT_EQ(files, c.files) << c.negate;
  }
  EXPECT_FALSE(CompileCrawlRegex(std::string(256, 'a')));
  EXPECT_TRUE(CompileCrawlRegex(std::string(255, 'a')));
  EXPECT_FALSE(CompileCrawlRegex(std::string("(")));
  EXPECT_FALSE(CompileCrawlRegex(std::string()));
}

TEST(CrawlResolveLinkRulesTest, TheScanCredentialsGoOnlyToTheStartServer) {
  testsupport::TestKeychains keychains;  // the store's list is saved in a keychain of the test's own
  util::ClearAuthItems();
  util::AddAuthItem(util::kAuthItemTypeOther, "elsewhere.test:80", "/", "stored", "pw", false);
  CrawlLinkRules rules;
  rules.extensionList = kZip;
  rules.followOtherHosts = true;
  rules.user = "me";
  rules.password = "secret";
  CrawlTables tables;
  std::vector<std::string> files;
  const CrawlPageContext page = PageAt("http://h.test/dir/index.html");
  for (const char* link : {"a.zip", "https://h.test/dir/b.zip", "http://h.test:8080/dir/c.zip",
                           "http://elsewhere.test/d.zip", "http://third.test/e.zip"})
    CrawlResolveLink({link, K::kPage}, page, rules, tables, files);
  util::ClearAuthItems();
  EXPECT_EQ(files,
            (std::vector<std::string>{"http://me:secret@h.test/dir/a.zip", "https://h.test/dir/b.zip",
                                      "http://h.test:8080/dir/c.zip", "http://stored:pw@elsewhere.test/d.zip",
                                      "http://third.test/e.zip"}));
}

TEST(CrawlResolveLinkRulesTest, LinksAreDecodedInThePageEncoding) {
  CrawlLinkRules rules;
  CrawlTables tables;
  std::vector<std::string> files;
  CrawlPageContext page = PageAt("http://h.test/dir/index.html");
  page.encoding = *values::TextEncoding::FromName("windows-1251");
  // "файл.zip" in windows-1251
  CrawlResolveLink({"\xF4\xE0\xE9\xEB.zip", K::kFileOnly}, page, rules, tables, files);
  page.encoding = values::TextEncoding::Utf8();
  CrawlResolveLink({"\xFF\xFE.zip", K::kFileOnly}, page, rules, tables, files);  // not UTF-8: ignored
  EXPECT_EQ(files, (std::vector<std::string>{"http://h.test/dir/%D1%84%D0%B0%D0%B9%D0%BB.zip"}));
}

TEST(CopyBaseDirectoryURLTest, IsTheFolderOfThePage) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h.test/dir/index.html", "http://h.test/dir/"},
      {"http://h.test/dir/", "http://h.test/dir/"},
      {"http://h.test", "http://h.test/"},
      {"http://h.test/a/b?q=1", "http://h.test/a/?q=1"},
  };
  for (const auto& [in, out] : cases) {
    const auto base = CopyBaseDirectoryURL(*values::Url::Create(in));
    ASSERT_TRUE(base) << in;
    EXPECT_EQ(base->String(), out) << in;
  }
}

}  // namespace
}  // namespace engine
