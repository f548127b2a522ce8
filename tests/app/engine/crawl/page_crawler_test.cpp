// Whole page scans against a loopback nginx site made by the test.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/engine/crawl/crawl_events.h"
#include "tests/app/engine/crawl/crawl_harness.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace engine {
namespace {

using engine::testing::RunScan;
using Files = std::vector<std::string>;

class PageCrawlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok());
    const std::string www = nginx_.WwwDir();
    Put("dir/index.html",
        "<html><body><a href=\"a.zip\">a</a> <a href=\"b.tar\">b</a> <a href=\"sub/page.html\">s</a>"
        " <a href=\"/other/page.html\">o</a> <a href=\"" +
            Url("/other/abs.html") +
            "\">abs</a> <a href=\"report.html\">r</a> <a href=\"folder/\">f</a>"
            " <a href=\"missing.html\">m</a> <a href=\"copy1.html\">1</a> <a href=\"copy2.html\">2</a>"
            "</body></html>");
    Put("dir/sub/page.html", "<html><a href=\"c.zip\">c</a><a href=\"../a.zip\">a again</a></html>");
    Put("dir/report.html", "<html><a href=\"d.zip\">the report</a></html>");
    Put("dir/folder/index.html", "<html><a href=\"e.zip\">e</a></html>");
    Put("other/page.html", "<html><a href=\"x.zip\">x</a></html>");
    Put("other/abs.html", "<html><a href=\"y.zip\">y</a></html>");
    // Same size and time: nginx gives both the same entity tag.
    Put("dir/copy1.html", "<html><a href=\"k1.zip\"></a></html>", false);
    Put("dir/copy2.html", "<html><a href=\"k2.zip\"></a></html>", false);
    struct utimbuf times {
      1000000000, 1000000000
    };
    ASSERT_EQ(utime((www + "/dir/copy1.html").c_str(), &times), 0);
    ASSERT_EQ(utime((www + "/dir/copy2.html").c_str(), &times), 0);
    Put("dir/a.zip", "PK zip a", false);
    Put("lone/only.zip", "PK zip only", false);
  }

  // Pages written in one second differ in size (nginx's entity tag is the time and the
  // size), unless `pad` off keeps the body as it is.
  void Put(const std::string& path, const std::string& body, bool pad = true) {
    testsupport::WriteFile(nginx_.WwwDir() + "/" + path,
                           pad ? body + "<!--" + std::string(++padding_, '.') + "-->" : body);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(nginx_.HttpPort()) + path;
  }
  CrawlRequestRef Request(const std::string& path, std::int32_t levels,
                          std::optional<std::vector<std::string>> extensions = std::vector<std::string>{
                              "zip"}) {
    CrawlRequestRef r = CreateCrawlRequest();
    r->startURL = Url(path);
    r->levels = levels;
    r->extensionList = std::move(extensions);
    r->crawlID = "scan-1";
    return r;
  }

  testservers::NginxServer nginx_;
  int padding_ = 0;
};

// Pages of 8000 links each: the scan reports no more files than one scan adds, cutting
// the page that goes past them, reads no page after it, and its end says so.
TEST_F(PageCrawlerTest, AScanStopsAtItsBoundOnFiles) {
  std::string index = "<html><body>";
  for (int p = 0; p < 4; ++p) {
    index += "<a href=\"many" + std::to_string(p) + ".html\">p</a>";
    std::string page = "<html><body>";
    for (int f = 0; f < 8000; ++f)
      page += "<a href=\"f" + std::to_string(p) + "-" + std::to_string(f) + ".zip\">f</a>";
    Put("bound/many" + std::to_string(p) + ".html", page + "</body></html>");
  }
  Put("bound/index.html", index + "</body></html>");
  const auto scan = RunScan(Request("/bound/index.html", 2), false);
  EXPECT_EQ(scan.result, 200);
  EXPECT_EQ(scan.fileBound, static_cast<std::int64_t>(kCrawlMaxFiles));
  const Files files = scan.Files();
  EXPECT_EQ(files.size(), kCrawlMaxFiles);
  EXPECT_EQ(files.back(), Url("/bound/f2-3999.zip"));
  EXPECT_EQ(scan.Page(Url("/bound/many3.html")), nullptr) << "a page was read after the bound";
}

// Every bound that stops a scan or cuts a page is noted in its end event, with the number
// it stopped at; a scan no bound touched notes nothing. The bounds are made small here; the
// scan is the real one, over a real server.
TEST_F(PageCrawlerTest, EveryBoundThatCutsAScanIsNoted) {
  std::string many = "<html><body>";
  for (int i = 0; i < 30; ++i) many += "<a href=\"m" + std::to_string(i) + ".zip\">m</a>";
  Put("cut/links.html", many + "</body></html>");
  Put("cut/big.html", "<html><body><a href=\"b1.zip\">b</a>" + std::string(4000, ' ') +
                          "<a href=\"b2.zip\">b</a></body></html>");
  std::string index = "<html><body>";
  for (int i = 0; i < 5; ++i) index += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
  Put("cut/index.html", index + "</body></html>");
  for (int i = 0; i < 5; ++i) Put("cut/p" + std::to_string(i) + ".html", "<html></html>");
  // A page on a port that refuses: it never answers.
  const testservers::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const int closed = refusing.port();
  Put("cut/silent.html",
      "<html><a href=\"http://127.0.0.1:" + std::to_string(closed) + "/cut/gone.html\">gone</a></html>");

  struct Case {
    const char* name;
    const char* path;
    int levels;
    void (*shrink)(CrawlBounds&);
    std::vector<CrawlCut> cuts;  // the page URLs without the server part
  };
  const Case cases[] = {
      {"a page of 30 links read to its 10th",
       "/cut/links.html",
       1,
       [](CrawlBounds& b) { b.maxLinksPerPage = 10; },
       {{CrawlCutKind::kPageLinks, 10, 1, "/cut/links.html"}}},
      {"a page read to its 300th byte",
       "/cut/big.html",
       1,
       [](CrawlBounds& b) { b.maxPageBytes = 300; },
       {{CrawlCutKind::kPageBytes, 300, 1, "/cut/big.html"}}},
      {"the scan stopped after 3 of 6 pages",
       "/cut/index.html",
       2,
       [](CrawlBounds& b) { b.maxPages = 3; },
       {{CrawlCutKind::kPages, 3, 0, ""}}},
      {"the scan stopped at its time",
       "/cut/index.html",
       2,
       [](CrawlBounds& b) { b.maxDuration = std::chrono::seconds(0); },
       {{CrawlCutKind::kDuration, 0, 0, ""}}},
      {"a page left out after 1 attempt",
       "/cut/silent.html",
       2,
       [](CrawlBounds& b) { b.pageRetries = 0; },
       {{CrawlCutKind::kPageAttempts, 1, 1, ""}}},
      {"a scan no bound touched", "/cut/index.html", 2, [](CrawlBounds&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlRequestRef request = Request(c.path, c.levels);
    c.shrink(request->bounds);
    const auto scan = RunScan(request, false);
    ASSERT_TRUE(scan.finished);
    std::vector<CrawlCut> expected = c.cuts;
    for (CrawlCut& cut : expected)
      if (!cut.url.empty()) cut.url = Url(cut.url);
    if (!expected.empty() && expected.front().kind == CrawlCutKind::kPageAttempts)
      expected.front().url = "http://127.0.0.1:" + std::to_string(closed) + "/cut/gone.html";
    EXPECT_EQ(scan.cuts, expected);
  }
}

TEST_F(PageCrawlerTest, LevelZeroReadsNothingAndFindsNothing) {
  const auto scan = RunScan(Request("/dir/index.html", 0), false);
  EXPECT_EQ(scan.result, kCrawlResultNothingFound);
  EXPECT_TRUE(scan.pages.empty());
  EXPECT_EQ(scan.id, "scan-1");
}

TEST_F(PageCrawlerTest, LevelOneReadsTheStartPageOnly) {
  const auto scan = RunScan(Request("/dir/index.html", 1), false);
  EXPECT_EQ(scan.result, 200);
  EXPECT_EQ(scan.PageURLs(), (Files{Url("/dir/index.html")}));
  EXPECT_EQ(scan.Files(), (Files{Url("/dir/a.zip")}));
  ASSERT_FALSE(scan.pages.empty());
  EXPECT_TRUE(scan.pages[0].hasPreserve);
  EXPECT_FALSE(scan.pages[0].hasSizes);
}

TEST_F(PageCrawlerTest, TheNextLevelFollowsPagesBelowTheStartFolder) {
  const auto scan = RunScan(Request("/dir/index.html", 2), false);
  EXPECT_EQ(scan.result, 200);
  Files pages = scan.PageURLs();
  std::sort(pages.begin(), pages.end());
  // /other/ is outside the folder; missing.html answers 404 and is skipped without an
  // event; copy1.html and copy2.html share an entity tag but are different pages.
  ASSERT_EQ(pages.size(), 6u) << ::testing::PrintToString(pages);
  EXPECT_TRUE(scan.Page(Url("/dir/sub/page.html")));
  EXPECT_TRUE(scan.Page(Url("/dir/report.html")));
  EXPECT_TRUE(scan.Page(Url("/dir/folder/")));
  EXPECT_FALSE(scan.Page(Url("/dir/missing.html")));
  EXPECT_FALSE(scan.Page(Url("/other/page.html")));
  EXPECT_FALSE(scan.Page(Url("/other/abs.html")));
  EXPECT_TRUE(scan.Page(Url("/dir/copy1.html")));
  EXPECT_TRUE(scan.Page(Url("/dir/copy2.html")));
  Files files = scan.Files();
  EXPECT_NE(std::find(files.begin(), files.end(), Url("/dir/k1.zip")), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), Url("/dir/k2.zip")), files.end());
  // a.zip, linked from two pages, is reported once.
  EXPECT_EQ(std::count(files.begin(), files.end(), Url("/dir/a.zip")), 1);
  EXPECT_NE(std::find(files.begin(), files.end(), Url("/dir/sub/c.zip")), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), Url("/dir/folder/e.zip")), files.end());
}

TEST_F(PageCrawlerTest, FollowingOtherHostsReachesAbsoluteLinksOutsideTheFolder) {
  auto request = Request("/dir/index.html", 2);
  request->followOtherHosts = true;
  const auto scan = RunScan(request, false);
  EXPECT_TRUE(scan.Page(Url("/other/abs.html")));
  // Written relative, it stays out.
  EXPECT_FALSE(scan.Page(Url("/other/page.html")));
}

TEST_F(PageCrawlerTest, EveryExtensionTakesAPageAndFollowsItButADirectoryIsOnlyFollowed) {
  // The start page is a folder: with "*", a start URL ending in .html would itself be the file.
  const auto scan = RunScan(Request("/dir/", 2, std::vector<std::string>{"*"}), false);
  Files files = scan.Files();
  EXPECT_NE(std::find(files.begin(), files.end(), Url("/dir/report.html")), files.end());
  EXPECT_TRUE(scan.Page(Url("/dir/report.html")));
  EXPECT_EQ(std::find(files.begin(), files.end(), Url("/dir/folder/")), files.end());
  EXPECT_TRUE(scan.Page(Url("/dir/folder/")));
}

TEST_F(PageCrawlerTest, AnEscapedFragmentMarkCutsTheStartURL) {
  const auto scan = RunScan(Request("/dir/index.html%23section", 1), false);
  EXPECT_EQ(scan.result, 200);
  EXPECT_EQ(scan.PageURLs(), (Files{Url("/dir/index.html")}));
}

TEST_F(PageCrawlerTest, AMissingStartPageEndsTheScanWithItsStatus) {
  const auto scan = RunScan(Request("/nowhere/index.html", 3), false);
  EXPECT_EQ(scan.result, 404);
  EXPECT_TRUE(scan.pages.empty());
}

TEST_F(PageCrawlerTest, WithoutAListAFileStartURLIsItselfTheFile) {
  const auto scan = RunScan(Request("/lone/only.zip", 2, std::nullopt), false);
  EXPECT_EQ(scan.result, 200);
  EXPECT_EQ(scan.Files(), (Files{Url("/lone/only.zip")}));
}

TEST_F(PageCrawlerTest, NothingFoundOnAReadablePageIsResultOne) {
  Put("empty/index.html", "<html><a href=\"x.tar\">x</a></html>");
  const auto scan = RunScan(Request("/empty/index.html", 1), false);
  EXPECT_EQ(scan.result, kCrawlResultNothingFound);
  ASSERT_EQ(scan.pages.size(), 1u);
  EXPECT_TRUE(scan.pages[0].files.empty());
}

// A page is read once: the same body under a second URL is not parsed again, while two
// different bodies that share an entity tag (same size, same second) both are.
TEST_F(PageCrawlerTest, OnlyABodyReadBeforeIsSkipped) {
  Put("twins/index.html",
      "<html><a href=\"t1.html\"></a><a href=\"t2.html\"></a><a href=\"s1.html\"></a>"
      "<a href=\"s2.html\"></a></html>");
  Put("twins/t1.html", "<html><a href=\"t1.zip\"></a></html>", false);
  Put("twins/t2.html", "<html><a href=\"t2.zip\"></a></html>", false);
  Put("twins/s1.html", "<html><a href=\"s.zip\"></a></html>", false);
  Put("twins/s2.html", "<html><a href=\"s.zip\"></a></html>", false);
  struct utimbuf times {
    1000000000, 1000000000
  };
  for (const char* name : {"t1", "t2", "s1", "s2"})
    ASSERT_EQ(utime((nginx_.WwwDir() + "/twins/" + name + ".html").c_str(), &times), 0);
  const auto scan = RunScan(Request("/twins/index.html", 2), false);
  EXPECT_EQ(scan.result, 200);
  EXPECT_TRUE(scan.Page(Url("/twins/t1.html")));
  EXPECT_TRUE(scan.Page(Url("/twins/t2.html")));
  EXPECT_EQ(static_cast<bool>(scan.Page(Url("/twins/s1.html"))) +
                static_cast<bool>(scan.Page(Url("/twins/s2.html"))),
            1)
      << ::testing::PrintToString(scan.PageURLs());
  Files files = scan.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Files{Url("/twins/s.zip"), Url("/twins/t1.zip"), Url("/twins/t2.zip")}));
}

// The nginx headers log lines of requests for `uri`.
std::vector<std::string> LoggedRequests(const testservers::NginxServer& server, const std::string& uri) {
  std::vector<std::string> out;
  std::istringstream log(testsupport::ReadFile(server.HeadersLogPath()));
  for (std::string line; std::getline(log, line);)
    if (line.starts_with("GET " + uri + " ")) out.push_back(line);
  return out;
}

// Once the start server asked for the scan's credentials, they go with every request to
// that server, and to no other: not to another port of the same host, whatever the scan
// follows.
TEST_F(PageCrawlerTest, TheScanCredentialsGoOnlyToTheStartServer) {
  testservers::NginxServer other;
  ASSERT_TRUE(other.ok());
  const std::string otherPage = "http://127.0.0.1:" + std::to_string(other.HttpPort()) + "/open/page.html";
  const std::string otherLocked =
      "http://127.0.0.1:" + std::to_string(other.HttpPort()) + "/locked/page.html";
  Put("locked/index.html", "<html><a href=\"next.html\"></a><a href=\"" + otherPage + "\"></a><a href=\"" +
                               otherLocked + "\"></a></html>");
  Put("locked/next.html", "<html><a href=\"n.zip\"></a></html>");
  testsupport::WriteFile(other.WwwDir() + "/open/page.html", "<html><a href=\"o.zip\"></a></html>");
  testsupport::WriteFile(other.WwwDir() + "/locked/page.html", "<html><a href=\"l.zip\"></a></html>");

  auto request = Request("/locked/index.html", 2);
  request->user = testservers::NginxServer::kLockedUser;
  request->password = testservers::NginxServer::kLockedPassword;
  request->followOtherHosts = true;
  const auto scan = RunScan(request, false);
  EXPECT_EQ(scan.result, 200);
  EXPECT_TRUE(scan.Page(Url("/locked/next.html"))) << ::testing::PrintToString(scan.PageURLs());
  EXPECT_TRUE(scan.Page(otherPage)) << ::testing::PrintToString(scan.PageURLs());
  // The other server's locked page fails alone: its 401 is not answered with the start
  // server's credentials.
  EXPECT_FALSE(scan.Page(otherLocked));

  const auto next = LoggedRequests(nginx_, "/locked/next.html");
  ASSERT_FALSE(next.empty());
  EXPECT_NE(next.front().find("authorization=\"Basic "), std::string::npos) << next.front();
  for (const char* uri : {"/open/page.html", "/locked/page.html"}) {
    const auto lines = LoggedRequests(other, uri);
    EXPECT_FALSE(lines.empty()) << uri << " was never asked for";
    for (const std::string& line : lines)
      EXPECT_NE(line.find("authorization=\"-\""), std::string::npos) << line;
  }
}

// Without credentials, a page that answers 401 fails alone: the open pages beside it are
// still read.
TEST_F(PageCrawlerTest, ALockedPageFailsAloneWithoutCredentials) {
  Put("start.html", "<html><a href=\"locked/page.html\"></a><a href=\"open/page.html\"></a></html>");
  Put("locked/page.html", "<html><a href=\"l.zip\"></a></html>");
  Put("open/page.html", "<html><a href=\"o.zip\"></a></html>");
  const auto scan = RunScan(Request("/start.html", 2), false);
  EXPECT_EQ(scan.result, 200);
  EXPECT_FALSE(scan.Page(Url("/locked/page.html")));
  EXPECT_TRUE(scan.Page(Url("/open/page.html"))) << ::testing::PrintToString(scan.PageURLs());
  EXPECT_EQ(scan.Files(), (Files{Url("/open/o.zip")}));
  const auto locked = LoggedRequests(nginx_, "/locked/page.html");
  ASSERT_EQ(locked.size(), 1u) << "asked again without anything new to answer with";
  EXPECT_NE(locked.front().find(" 401 "), std::string::npos) << locked.front();
}

TEST(PageCrawlerNoServerTest, AStartPageThatNeverAnswersIsAFailureNotComplete) {
  testservers::RefusingPort refusing;
  CrawlRequestRef r = CreateCrawlRequest();
  r->startURL = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/index.html";
  r->levels = 2;
  const auto scan = RunScan(r, false);
  EXPECT_EQ(scan.result, kCrawlResultRefused);
  EXPECT_TRUE(scan.pages.empty());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Pages a server compresses though it was not asked: a real server that sends a page's
// ".gz" to every request (nginx's gzip_static always, as apache's force-gzip), and
// scripted ones that send deflate in both of its forms and a gzip body that unpacks to
// far more than a page may be. Each is decoded before it is parsed, and the bound on a
// page's bytes holds for the decoded text.
TEST_F(PageCrawlerTest, APageCompressedUnaskedIsDecodedWithinItsBound) {
  const std::string page = "<html><body><a href='one.zip'>one</a> <a href='two.zip'>two</a></body></html>";
  testsupport::WriteFile(nginx_.WwwDir() + "/gzipped/page.html", page);
  ASSERT_EQ(std::system(("gzip -k -f '" + nginx_.WwwDir() + "/gzipped/page.html'").c_str()), 0);
  testservers::ScriptedHttpServer scripted;
  ASSERT_TRUE(scripted.ok());
  const std::string scriptedDir = scripted.Url("/");

  struct Case {
    const char* name;
    std::string url;
    std::string folder;  // where the page's links lead
    bool cut;            // the decoded page went past the bound
  };
  const Case cases[] = {
      {"gzip from a real server", Url("/gzipped/page.html"), Url("/gzipped/"), false},
      {"zlib's deflate", scripted.Url("/deflate-page"), scriptedDir, false},
      {"bare deflate", scripted.Url("/raw-deflate-page"), scriptedDir, false},
      {"gzip that unpacks past the bound", scripted.Url("/gzip-bomb-page"), scriptedDir, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlRequestRef request = Request("/", 1);
    request->startURL = c.url;
    request->bounds.maxPageBytes = 1 << 20;
    const auto scan = RunScan(request, false);
    ASSERT_TRUE(scan.finished);
    EXPECT_EQ(scan.result, 200);
    EXPECT_EQ(scan.Files(), (Files{c.folder + "one.zip", c.folder + "two.zip"}));
    EXPECT_EQ(!scan.cuts.empty() && scan.cuts.front().kind == CrawlCutKind::kPageBytes, c.cut);
  }
}

// A referer typed with an account goes to the start page without it; one typed so that a
// browser or a server would read an account into it does not go at all.
TEST_F(PageCrawlerTest, TheStartRefererGoesWithoutItsAccount) {
  const std::string host = "127.0.0.1:" + std::to_string(nginx_.HttpPort());
  const std::pair<std::string, std::string> cases[] = {
      {"http://bob:refpass@" + host + "/from.html", Url("/from.html")},
      {"http:/bob:refpass@" + host + "/from.html", "-"},
      {"http://bob:a/refpass@" + host + "/from.html", "-"},
      {"http:\\\\bob:refpass@" + host + "\\from.html", "-"},
  };
  for (const auto& [referer, sent] : cases) {
    SCOPED_TRACE(referer);
    CrawlRequestRef request = Request("/dir/index.html", 1);
    request->referer = referer;
    ASSERT_TRUE(RunScan(request, false).finished);
    const auto lines = LoggedRequests(nginx_, "/dir/index.html");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("referer=\"" + sent + "\""), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find("refpass"), std::string::npos) << lines.back();
  }
}

}  // namespace
}  // namespace engine
