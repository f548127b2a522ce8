// The FTP folder crawler: its rules for one listing entry as a table, whole scans against
// vsftpd on loopback.

#include "app/engine/crawl/ftp_folder_crawler.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <algorithm>
#include <map>
#include <string>

#include "app/engine/crawl/crawl_events.h"
#include "app/engine/crawl/page_crawl_links.h"
#include "tests/app/engine/crawl/crawl_harness.h"
#include "tests/servers/ftp_test_servers.h"

namespace engine {
namespace {

using engine::testing::RunScan;
using Files = std::vector<std::string>;

// A size of nullopt is an entry for which the listing gave no size.
FTPResource Entry(const char* name, int type, std::optional<std::int64_t> size) {
  FTPResource r;
  r.name = name;
  r.type = type;
  r.size = size;
  return r;
}

// found holds the URLs the entry adds, sizes the sizes recorded for them, and nextLevel the folder
// URLs queued for the next level. name is also the parameterised test's name.
struct EntryCase {
  const char* name;
  FTPResource entry;
  std::optional<std::vector<std::string>> extensions;
  std::int64_t minimum;
  Files found;
  std::map<std::string, std::int64_t> sizes;
  Files nextLevel;
};

const std::optional<std::vector<std::string>> kZip = std::vector<std::string>{"zip"};
// The trailing slash makes entry names resolve inside this folder.
constexpr const char* kFolder = "ftp://h.test/pub/";

// Prints only the case name in gtest messages.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class CrawlFTPEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CrawlFTPEntryTest, SortsTheEntry) {
  const EntryCase& c = GetParam();
  CrawlFTPRules rules;
  rules.extensionList = c.extensions;
  rules.minimumSize = c.minimum;
  CrawlFTPTables tables;
  // "seen" is pre-marked as visited, for the case that checks a folder is not queued twice.
  tables.visited.insert("ftp://h.test/pub/seen/");
  CrawlFTPFolderResult result;
  CrawlFTPEntry(c.entry, *values::Url::Create(kFolder), rules, tables, result);
  EXPECT_EQ(result.found, c.found) << c.name;
  EXPECT_EQ(result.sizes, c.sizes) << c.name;
  // Converted to a vector in the set's iteration order for comparison.
  EXPECT_EQ(Files(tables.nextLevel.begin(), tables.nextLevel.end()), c.nextLevel) << c.name;
}

// The minimum is strict: with a minimum of 1000, a size of 2000 is taken and 1000 is not. An
// unknown size is taken, with no size recorded. Size 0 is never taken with a list; without one it
// is taken unsized, and the minimum does not apply (10 under 5000 is taken). Extensions match
// without regard to case. Folders are escaped and get a trailing slash. Dot names, visited folders
// and links yield nothing.
const EntryCase kEntryCases[] = {
    {"ListedFileWithItsSize",
     Entry("a.zip", kFTPResourceFile, 2000),
     kZip,
     1000,
     {"ftp://h.test/pub/a.zip"},
     {{"ftp://h.test/pub/a.zip", 2000}},
     {}},
    {"ExtensionWithoutRegardToCase",
     Entry("A.ZIP", kFTPResourceFile, 2000),
     kZip,
     0,
     {"ftp://h.test/pub/A.ZIP"},
     {{"ftp://h.test/pub/A.ZIP", 2000}},
     {}},
    {"SizeEqualToTheMinimumIsNotTaken", Entry("m.zip", kFTPResourceFile, 1000), kZip, 1000, {}, {}, {}},
    {"UnknownSizeIsTaken",
     Entry("n.zip", kFTPResourceFile, std::nullopt),
     kZip,
     1000,
     {"ftp://h.test/pub/n.zip"},
     {},
     {}},
    {"ZeroSizeWithAListIsNotTaken", Entry("z.zip", kFTPResourceFile, 0), kZip, 0, {}, {}, {}},
    {"ZeroSizeWithoutAListIsTakenWithoutASize",
     Entry("z.bin", kFTPResourceFile, 0),
     std::nullopt,
     5000,
     {"ftp://h.test/pub/z.bin"},
     {},
     {}},
    {"WithoutAListTheMinimumDoesNotApply",
     Entry("s.bin", kFTPResourceFile, 10),
     std::nullopt,
     5000,
     {"ftp://h.test/pub/s.bin"},
     {{"ftp://h.test/pub/s.bin", 10}},
     {}},
    {"OtherExtension", Entry("b.tar", kFTPResourceFile, 2000), kZip, 0, {}, {}, {}},
    {"NoExtension", Entry("README", kFTPResourceFile, 2000), kZip, 0, {}, {}, {}},
    {"FolderJoinsTheNextLevel",
     Entry("sub", kFTPResourceFolder, std::nullopt),
     kZip,
     0,
     {},
     {},
     {"ftp://h.test/pub/sub/"}},
    {"FolderNameIsEscaped",
     Entry("my dir", kFTPResourceFolder, std::nullopt),
     kZip,
     0,
     {},
     {},
     {"ftp://h.test/pub/my%20dir/"}},
    {"DotFoldersAreNeverListed", Entry(".hidden", kFTPResourceFolder, std::nullopt), kZip, 0, {}, {}, {}},
    {"ParentEntryIsNeverListed", Entry("..", kFTPResourceFolder, std::nullopt), kZip, 0, {}, {}, {}},
    // Some servers list the folder and its parent as files: never files of this folder.
    {"ParentFileEntryIsNeverTaken", Entry("..", kFTPResourceFile, 5), std::nullopt, 0, {}, {}, {}},
    {"CurrentFileEntryIsNeverTaken", Entry(".", kFTPResourceFile, 5), std::nullopt, 0, {}, {}, {}},
    {"ParentFileEntryWithAListIsNeverTaken",
     Entry("..", kFTPResourceFile, 5),
     std::vector<std::string>{"*"},
     0,
     {},
     {},
     {}},
    {"AFolderListedBeforeIsNotListedAgain",
     Entry("seen", kFTPResourceFolder, std::nullopt),
     kZip,
     0,
     {},
     {},
     {}},
    {"LinksAreIgnored", Entry("l.zip", kFTPResourceLink, 10), kZip, 0, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Entries, CrawlFTPEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrawlFTPEntryRulesTest, CredentialsFilterAndRepeats) {
  // A negated "^a" drops names that begin with "a", so a.zip is left out, and the second b.zip, a
  // repeat, adds nothing. The user and password go into the found URL as "me:pw@".
  const auto regex = CompileCrawlRegex(std::string("^a"));
  CrawlFTPRules rules;
  rules.extensionList = kZip;
  rules.regex = &*regex;
  rules.negateRegex = true;
  rules.user = "me";
  rules.password = "pw";
  CrawlFTPTables tables;
  CrawlFTPFolderResult result;
  const auto folder = *values::Url::Create(kFolder);
  for (const char* name : {"a.zip", "b.zip", "b.zip"})
    CrawlFTPEntry(Entry(name, kFTPResourceFile, 5), folder, rules, tables, result);
  EXPECT_EQ(result.found, (Files{"ftp://me:pw@h.test/pub/b.zip"}));
}

class FTPFolderCrawlerTest : public ::testing::Test {
 protected:
  // Takes server options so that the slow fixture can throttle the same tree.
  explicit FTPFolderCrawlerTest(testservers::VsftpdServer::Options options = {}) : server_(options) {}
  // Sizes sit around the minimum of 1000: small.zip is exactly 1000 and zero.zip is empty. .hidden
  // holds h.zip to show that dot folders are skipped, and sub/deeper makes a third level.
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    server_.MakeFolder("top");
    server_.MakeFolder("top/.hidden");
    server_.MakeFolder("top/sub");
    server_.MakeFolder("top/sub/deeper");
    server_.PutFile("top/a.zip", std::string(2000, 'a'));
    server_.PutFile("top/A2.ZIP", std::string(2000, 'A'));
    server_.PutFile("top/small.zip", std::string(1000, 's'));
    server_.PutFile("top/zero.zip", "");
    server_.PutFile("top/b.tar", std::string(3000, 'b'));
    server_.PutFile("top/.hidden/h.zip", std::string(3000, 'h'));
    server_.PutFile("top/sub/c.zip", std::string(4000, 'c'));
    server_.PutFile("top/sub/deeper/d.zip", std::string(5000, 'd'));
  }
  // Levels count the start folder as one: 1 lists only the start, 3 reaches top/sub/deeper.
  // Without an extensions argument the list is kZip.
  CrawlRequestRef Request(const std::string& path, std::int32_t levels,
                          std::optional<std::vector<std::string>> extensions = kZip) {
    CrawlRequestRef r = CreateCrawlRequest();
    r->startURL = server_.Url("ftp", path);
    r->levels = levels;
    r->extensionList = std::move(extensions);
    r->user = server_.User();
    r->password = server_.Password();
    r->crawlID = "ftp-scan";
    return r;
  }
  std::string FileURL(const std::string& path) const {
    return "ftp://" + server_.User() + ":" + server_.Password() +
           "@127.0.0.1:" + std::to_string(server_.Port()) + path;
  }
  testservers::VsftpdServer server_;
};

TEST_F(FTPFolderCrawlerTest, OneLevelListsTheStartFolderWithSizesAndTheMinimum) {
  // With a minimum of 1000, a.zip and A2.ZIP (2000 each) are taken. small.zip (1000), zero.zip (0)
  // and b.tar (not zip) are not. Sorting puts "A2" before "a" in byte order.
  auto request = Request("/top", 1);  // without the trailing slash: still a folder
  request->minimumSize = 1000;
  const auto scan = RunScan(request, true);
  EXPECT_EQ(scan.result, 0);
  ASSERT_EQ(scan.pages.size(), 1u);
  EXPECT_EQ(scan.pages[0].url, server_.Url("ftp", "/top/"));
  Files files = scan.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Files{FileURL("/top/A2.ZIP"), FileURL("/top/a.zip")}));
  EXPECT_TRUE(scan.pages[0].hasSizes);
  // "Keep the folder structure" holds for folders as for pages.
  EXPECT_TRUE(scan.pages[0].hasPreserve);
  EXPECT_EQ(scan.pages[0].sizes.at(FileURL("/top/a.zip")), 2000);
}

TEST_F(FTPFolderCrawlerTest, DeeperLevelsListSubfoldersButNeverDotFolders) {
  // No extension list: every file counts, and three levels reach deeper. fileBound of 0 means no
  // cut on files.
  const auto scan = RunScan(Request("/top/", 3, std::nullopt), true);
  EXPECT_EQ(scan.result, 0);
  Files pages = scan.PageURLs();
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (Files{server_.Url("ftp", "/top/"), server_.Url("ftp", "/top/sub/"),
                          server_.Url("ftp", "/top/sub/deeper/")}));
  Files files = scan.Files();
  EXPECT_NE(std::find(files.begin(), files.end(), FileURL("/top/sub/deeper/d.zip")), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), FileURL("/top/.hidden/h.zip")), files.end());
  // Without a list, a file of size 0 is taken, without a size.
  EXPECT_NE(std::find(files.begin(), files.end(), FileURL("/top/zero.zip")), files.end());
  EXPECT_FALSE(scan.Page(server_.Url("ftp", "/top/"))->sizes.contains(FileURL("/top/zero.zip")));
  EXPECT_EQ(scan.fileBound, 0);
}

// The server logs in at its user's home, not at its top folder: a start from the top
// folder ("%2F") and one from the login folder scan the same folder, and the files found
// keep the start's form, so that each is fetched from where it was found.
TEST_F(FTPFolderCrawlerTest, AStartFromTheTopFolderAndOneFromTheLoginFolderScanTheSame) {
  // FilesDir without its leading slash follows "%2F" to form a path from the top folder. Each
  // expected URL swaps the login-form prefix for the top-folder prefix and keeps the rest.
  const std::string home = server_.FilesDir().substr(1);
  const auto fromLogin = RunScan(Request("/top/", 2), true);
  const auto fromTop = RunScan(Request("/%2F" + home + "/top/", 2), true);
  EXPECT_EQ(fromLogin.result, 0);
  EXPECT_EQ(fromTop.result, 0);
  Files loginFiles = fromLogin.Files();
  Files topFiles = fromTop.Files();
  std::sort(loginFiles.begin(), loginFiles.end());
  std::sort(topFiles.begin(), topFiles.end());
  EXPECT_NE(std::find(loginFiles.begin(), loginFiles.end(), FileURL("/top/sub/c.zip")), loginFiles.end());
  Files expected;
  for (const std::string& url : loginFiles) {
    const std::string prefix = FileURL("/top/");
    // rfind at position 0 tests for the prefix.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    expected.push_back(FileURL("/%2F" + home + "/top/") + url.substr(prefix.size()));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(topFiles, expected);
}

TEST_F(FTPFolderCrawlerTest, AStartFolderThatCannotBeListedIsReportedAsAFailure) {
  const auto scan = RunScan(Request("/absent/", 2), true);
  // The result is the FTP reply code: 550 for a folder that cannot be listed, 530 for a refused
  // login.
  EXPECT_EQ(scan.result, 550);
  EXPECT_TRUE(scan.pages.empty());
  auto refused = Request("/top/", 1);
  refused->password = "wrong";
  EXPECT_EQ(RunScan(refused, true).result, 530);
}

// With the window's user name and password empty, the account in the URL logs in, as it
// does for the downloads the scan finds (the server has no anonymous login).
TEST_F(FTPFolderCrawlerTest, TheAccountInTheURLLogsInWhenTheWindowGivesNone) {
  auto request = Request("/top/", 1);
  // Resetting leaves the window's user and password empty; the start URL from FileURL carries the
  // account instead.
  request->user.reset();
  request->password.reset();
  request->startURL = FileURL("/top/");
  const auto scan = RunScan(request, true);
  EXPECT_EQ(scan.result, 0);
  const Files files = scan.Files();
  EXPECT_NE(std::find(files.begin(), files.end(), FileURL("/top/a.zip")), files.end()) << files.size();
}

// One listing gives at most as many entries as one page gives links; "." and ".." count
// as entries read but are never taken.
TEST(ScriptedFTPFolderCrawlerTest, OneListingIsBoundedAndItsDotEntriesAreSkipped) {
  // The "list-huge" script gives one listing longer than the bound. Of the kCrawlMaxLinksPerPage
  // entries read, exactly three give no file, and the files found stop at f09996.bin. The cut
  // names its kind, the bound, one page and the listing's URL.
  testservers::ScriptedFtpServer server("list-huge");
  ASSERT_TRUE(server.ok());
  CrawlRequestRef request = CreateCrawlRequest();
  request->startURL = server.Url("/top/");
  request->levels = 2;
  request->crawlID = "huge";
  const auto scan = RunScan(request, true);
  EXPECT_EQ(scan.result, 0);
  ASSERT_EQ(scan.pages.size(), 1u) << "a dot folder was listed";
  const Files files = scan.Files();
  EXPECT_EQ(files.size(), kCrawlMaxLinksPerPage - 3);
  EXPECT_TRUE(std::none_of(files.begin(), files.end(),
                           [](const std::string& f) { return f.ends_with("/..") || f.ends_with("/."); }));
  EXPECT_EQ(files.back(), server.Url("/top/f09996.bin"));
  // And the scan says that the listing was cut, and where.
  EXPECT_EQ(scan.cuts, (std::vector<CrawlCut>{{CrawlCutKind::kListingEntries,
                                               static_cast<std::int64_t>(kCrawlMaxLinksPerPage), 1,
                                               server.Url("/top/")}}));
}

// busybox's ftpd lists without owner and group columns: its files are found with their
// sizes, and its folders are listed in turn.
TEST(ScriptedFTPFolderCrawlerTest, AListingWithoutOwnerAndGroupColumnsIsScanned) {
  testservers::ScriptedFtpServer server("list-busybox");
  ASSERT_TRUE(server.ok());
  CrawlRequestRef request = CreateCrawlRequest();
  request->startURL = server.Url("/top/");
  request->levels = 2;
  request->crawlID = "busybox";
  const auto scan = RunScan(request, true);
  EXPECT_EQ(scan.result, 0);
  // The folder name's space is escaped as "sub%20dir"; the sizes are read from the listing without
  // owner and group columns.
  EXPECT_EQ(scan.PageURLs(), (Files{server.Url("/top/"), server.Url("/top/sub%20dir/")}));
  const engine::testing::ScanPage* top = scan.Page(server.Url("/top/"));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->files, (Files{server.Url("/top/big%20file.bin"), server.Url("/top/notes.txt")}));
  EXPECT_EQ(top->sizes, (std::map<std::string, std::int64_t>{{server.Url("/top/big%20file.bin"), 20000000},
                                                             {server.Url("/top/notes.txt"), 5120}}));
}

// The bounds on the folders one scan lists and on the bytes of one listing are said too.
TEST(ScriptedFTPFolderCrawlerTest, TheBoundsOnFoldersAndListingBytesAreNoted) {
  testservers::ScriptedFtpServer server("list-tree");
  ASSERT_TRUE(server.ok());
  CrawlRequestRef request = CreateCrawlRequest();
  request->startURL = server.Url("/top/");
  request->levels = 3;
  request->extensionList = std::vector<std::string>{"zip"};
  request->crawlID = "tree";
  // With maxPages at 3, exactly three pages are reported. Both cuts are noted, in the order the
  // scan reports them: listing bytes at /top/ first, then folders.
  request->bounds.maxPages = 3;
  request->bounds.maxPageBytes = 1000;
  const auto scan = RunScan(request, true);
  EXPECT_EQ(scan.result, 0);
  EXPECT_EQ(scan.pages.size(), 3u);
  EXPECT_EQ(scan.cuts, (std::vector<CrawlCut>{{CrawlCutKind::kListingBytes, 1000, 3, server.Url("/top/")},
                                              {CrawlCutKind::kFolders, 3, 0, ""}}));
}

// A tree without end, 5000 files a folder: the scan reports no more files than one scan
// adds, stops at the first file past them (the fourth subfolder's), and its end says so.
TEST(ScriptedFTPFolderCrawlerTest, AScanStopsAtItsBoundOnFiles) {
  testservers::ScriptedFtpServer server("list-tree");
  ASSERT_TRUE(server.ok());
  CrawlRequestRef request = CreateCrawlRequest();
  request->startURL = server.Url("/top/");
  request->levels = 3;
  request->crawlID = "tree";
  // With no extension list, every file counts toward kCrawlMaxFiles. The last file taken is d2's
  // f4999.bin, and d3 is reported as a page with no files and no sizes.
  const auto scan = RunScan(request, true);
  EXPECT_EQ(scan.result, 0);
  EXPECT_EQ(scan.fileBound, static_cast<std::int64_t>(kCrawlMaxFiles));
  const Files files = scan.Files();
  EXPECT_EQ(files.size(), kCrawlMaxFiles);
  EXPECT_EQ(files.back(), server.Url("/top/d2/f4999.bin"));
  EXPECT_EQ(scan.PageURLs(), (Files{server.Url("/top/"), server.Url("/top/d0/"), server.Url("/top/d1/"),
                                    server.Url("/top/d2/"), server.Url("/top/d3/")}));
  ASSERT_EQ(scan.pages.size(), 5u);
  EXPECT_TRUE(scan.pages.back().files.empty());
  EXPECT_TRUE(scan.pages.back().sizes.empty());
}

class SlowFTPFolderCrawlerTest : public FTPFolderCrawlerTest {
 protected:
  // A limit of 2000 bytes a second makes the listing slow; logging the protocol lets Commands()
  // show when LIST was sent.
  SlowFTPFolderCrawlerTest() : FTPFolderCrawlerTest({.max_rate = 2000, .log_protocol = true}) {}
};

TEST_F(SlowFTPFolderCrawlerTest, AbortDuringAListingEndsTheScanPromptly) {
  // About 40 KB of listing at 2 KB/s: the scan is inside the listing when it is aborted.
  for (int i = 0; i < 500; ++i)
    server_.PutFile("top/file-with-a-long-name-" + std::to_string(i) + ".zip", "x");
  auto request = Request("/top/", 3);
  std::chrono::steady_clock::time_point aborted_at;
  // Polls every 20 ms for up to 30 seconds for the first LIST, then aborts; if no LIST is seen, it
  // aborts at 30 seconds anyway.
  std::thread aborter([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      const auto commands = server_.Commands();
      if (std::any_of(commands.begin(), commands.end(),
                      [](const std::string& c) { return c.starts_with("LIST"); }))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    aborted_at = std::chrono::steady_clock::now();
    request->Abort();
  });
  const auto scan = RunScan(request, true, std::chrono::seconds(60));
  const auto ended_at = std::chrono::steady_clock::now();
  // Joining first makes the aborter's write to aborted_at visible to the reads below.
  aborter.join();
  EXPECT_TRUE(scan.finished);
  // An aborted scan still ends with result 0 and reports no page for the cut-off listing.
  EXPECT_EQ(scan.result, 0);
  EXPECT_TRUE(scan.pages.empty());
  // Served within the scan's one-second slice; the bound leaves room for a loaded machine.
  EXPECT_LT(ended_at - aborted_at, std::chrono::seconds(5));
}

}  // namespace
}  // namespace engine
