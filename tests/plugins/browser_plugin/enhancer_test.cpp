// The browser enhancer's rules: what it diverts, with which cookies and referers, the
// context menu it offers, its settings, and the hand-off that must never lose a download
// the browser was asked to hold.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/prefs/preference_store.h"
#include "platform/values/base64.h"
#include "plugins/browser_plugin/enhancer/context_menu.h"
#include "plugins/browser_plugin/enhancer/cookies_and_referers.h"
#include "plugins/browser_plugin/enhancer/decide_policy.h"
#include "plugins/browser_plugin/enhancer/enhancer_exports.h"
#include "plugins/browser_plugin/enhancer/enhancer_handoff.h"
#include "plugins/browser_plugin/enhancer/enhancer_requests.h"
#include "plugins/browser_plugin/native_messages.h"
#include "tests/plugins/support/recording_app.h"
#include "tests/support/temp_home.h"

namespace enhancer {
namespace {

using O = PolicyOutcome;

// Each call builds a fresh table from four types, and "tgz" is listed under both the tar and the
// gzip type. That overlap lets the next test check how a shared extension is merged into the
// combined list.
RegisteredTypes TestTypes() {
  return TREgetPluginTypes({{"application/zip", {"zip"}, "ZIP"},
                            {"application/x-tar", {"tar", "tgz"}, "TAR"},
                            {"application/x-gzip", {"gz", "tgz"}, "GZ"},
                            {"application/x-url-list", {"urls"}, "list"}});
}

// allRegisteredExtensions holds every extension of every type exactly once and in sorted order.
// "tgz" comes from two types but appears once, giving gz, tar, tgz, urls, zip. mimeTypeData keeps
// each type's own extensions in the order they were given.
TEST(EnhancerTypes, EveryExtensionIsRegisteredOnce) {
  const RegisteredTypes types = TestTypes();
  EXPECT_EQ(types.allRegisteredExtensions, (std::vector<std::string>{"gz", "tar", "tgz", "urls", "zip"}));
  EXPECT_EQ(types.mimeTypeData.at("application/x-tar"), (std::vector<std::string>{"tar", "tgz"}));
}

// One table of requests against four settings objects. Among the rules the cases pin down: the
// extension, taken from the suggested name when there is one, must belong to the registered type,
// ignoring case. Script URLs such as get.php go to the browser unless the host is a vendor
// download host. The method is compared without case ("post" is a POST). PUT and file URLs get the
// default. URL lists are never diverted, by type or by extension.
TEST(DecidePolicy, FollowsTheRulesForEachRequest) {
  EnhancerSettings plain;
  EnhancerSettings off;
  // With this set, every case gets the default, except a download-control POST with a body, which
  // is still diverted.
  off.trdeactivated = true;
  EnhancerSettings special;
  special.deactivatedDomains = std::vector<std::string>{".special.test", "only.test"};
  EnhancerSettings vendor;
  // With this entry, the case below expects a script URL on downloads.vendor.test to be diverted.
  vendor.vendorDownloadHosts = {"downloads.vendor"};
  // The body is expected back in the decision only when a request carrying it is diverted. Where
  // the same body ends at the default or the browser, formData must be empty.
  const std::optional<std::string> form = std::string("a=1&b=%20");
  const struct {
    const char* name;
    PolicyRequest request;
    // Held by reference, so the settings objects above must outlive the array; they do, being
    // locals of the same test.
    const EnhancerSettings& settings;
    O outcome;
    bool withForm;
  } cases[] = {
      {"registered GET", {"application/zip", "http://h.test/f.zip"}, plain, O::kDivert, false},
      {"registered type, other extension",
       {"application/zip", "http://h.test/f.exe"},
       plain,
       O::kBrowser,
       false},
      {"extension case ignored", {"application/zip", "http://h.test/F.ZIP"}, plain, O::kDivert, false},
      {"unregistered type", {"application/pdf", "http://h.test/f.zip"}, plain, O::kBrowser, false},
      {"text/html to the browser", {"text/html", "http://h.test/f.zip"}, plain, O::kBrowser, false},
      {"suggested name's extension wins",
       {"application/zip", "http://h.test/get", "f.zip"},
       plain,
       O::kDivert,
       false},
      {"suggested name not registered",
       {"application/zip", "http://h.test/f.zip", "f.exe"},
       plain,
       O::kBrowser,
       false},
      {"script URL of a registered type: browser",
       {"application/zip", "http://h.test/get.php"},
       plain,
       O::kBrowser,
       false},
      {"force-download .php GET: browser",
       {"application/force-download", "http://h.test/dl.php?id=3"},
       plain,
       O::kBrowser,
       false},
      {"force-download .php POST: diverted with its body",
       {"application/force-download", "http://h.test/dl.php", std::nullopt, "POST", form},
       plain,
       O::kDivert,
       true},
      {"force-download with a registered extension",
       {"application/force-download", "http://h.test/a.tgz"},
       plain,
       O::kDivert,
       false},
      {"POST of a registered type",
       {"application/zip", "http://h.test/f.zip", std::nullopt, "post", form},
       plain,
       O::kDivert,
       true},
      {"deactivated GET: default", {"application/zip", "http://h.test/f.zip"}, off, O::kDefault, false},
      {"deactivated POST: default",
       {"application/zip", "http://h.test/f.zip", std::nullopt, "POST", form},
       off,
       O::kDefault,
       false},
      {"deactivated download control still diverted",
       {"application/force-download", "http://h.test/downloadcontrol/dc1.php", std::nullopt, "POST", form},
       off,
       O::kDivert,
       true},
      {"download control dc.php",
       {"application/force-download", "http://h.test/x/downloadcontrol/dc.php", std::nullopt, "POST", form},
       plain,
       O::kDivert,
       true},
      {"download control of a special-cased host",
       {"application/force-download", "http://a.special.test/downloadcontrol/dc1.php", std::nullopt, "POST",
        form},
       special,
       O::kDefault,
       false},
      {"download control without a body is not one",
       {"application/force-download", "http://h.test/downloadcontrol/dc1.php"},
       plain,
       O::kBrowser,
       false},
      {"leading dot matches the name",
       {"application/zip", "http://special.test/f.zip"},
       special,
       O::kDefault,
       false},
      {"leading dot matches subdomains",
       {"application/zip", "http://a.b.SPECIAL.test/f.zip"},
       special,
       O::kDefault,
       false},
      {"without the dot only the host",
       {"application/zip", "http://only.test/f.zip"},
       special,
       O::kDefault,
       false},
      {"without the dot not subdomains",
       {"application/zip", "http://www.only.test/f.zip"},
       special,
       O::kDivert,
       false},
      {"special-cased POST",
       {"application/zip", "http://x.special.test/f.zip", std::nullopt, "POST", form},
       special,
       O::kDefault,
       false},
      {"PUT: default",
       {"application/zip", "http://h.test/f.zip", std::nullopt, "PUT"},
       plain,
       O::kDefault,
       false},
      {"file scheme: default", {"application/zip", "file:///tmp/f.zip"}, plain, O::kDefault, false},
      {"URL list type never diverted",
       {"application/x-url-list", "http://h.test/f.zip"},
       plain,
       O::kBrowser,
       false},
      {"URL list extension never diverted",
       {"application/zip", "http://h.test/list.URLS"},
       plain,
       O::kBrowser,
       false},
      {"vendor host diverts a script URL",
       {"application/zip", "http://downloads.vendor.test/get.php"},
       vendor,
       O::kDivert,
       false},
  };
  // Built once, since DecidePolicy only reads the table.
  const RegisteredTypes types = TestTypes();
  for (const auto& c : cases) {
    const PolicyDecision d = DecidePolicy(c.request, types, c.settings);
    EXPECT_EQ(d.outcome, c.outcome) << c.name;
    // Checks that the body travels only with a diverted request and that nothing is ever made up
    // for a request without one.
    EXPECT_EQ(d.formData, c.withForm ? form : std::nullopt) << c.name;
  }
}

// With an empty type table, a force-download of a.zip goes to the browser. A POST with a body to
// downloadcontrol/dc.php is still diverted, so that rule does not depend on the registered types.
TEST(DecidePolicy, WithoutTheTypeTablesOnlyDownloadControlIsDiverted) {
  const RegisteredTypes none;
  EXPECT_EQ(DecidePolicy({"application/force-download", "http://h.test/a.zip"}, none, {}).outcome,
            O::kBrowser);
  EXPECT_EQ(DecidePolicy({"application/force-download", "http://h.test/downloadcontrol/dc.php", std::nullopt,
                          "POST", std::string("x=1")},
                         none, {})
                .outcome,
            O::kDivert);
}

// Both decisions use the deactivated settings, so d.outcome is kDefault, as the "deactivated GET"
// case above shows. The web-browser profile keeps that default, while the news-reader profile
// turns it into kBrowser. A divert or browser outcome passes through either profile unchanged.
TEST(DecidePolicy, EachProfileHasItsOwnDefault) {
  const struct {
    const EnhancerProfile& profile;
    O outcome;
  } cases[] = {{kWebBrowserProfile, O::kDefault}, {kNewsReaderProfile, O::kBrowser}};
  EnhancerSettings off;
  off.trdeactivated = true;
  for (const auto& c : cases) {
    // Recomputed on each pass although it does not depend on the profile; only ResolveDefault
    // differs between the cases.
    const PolicyDecision d = DecidePolicy({"application/zip", "http://h.test/f.zip"}, TestTypes(), off);
    EXPECT_EQ(ResolveDefault(d.outcome, c.profile), c.outcome) << c.profile.hookedClass;
    EXPECT_EQ(ResolveDefault(O::kDivert, c.profile), O::kDivert);
    EXPECT_EQ(ResolveDefault(O::kBrowser, c.profile), O::kBrowser);
  }
}

// Comparison ignores case. An entry without a leading dot matches only the identical host. A
// dotted entry matches its own name and any host ending in it at a label boundary, so
// badexample.org does not match .example.org, yet ".org" matches example.org. An empty entry
// matches only an empty host.
TEST(DomainMatchesFilter, MatchesAsTheSettingSays) {
  const struct {
    const char* host;
    const char* entry;
    bool matches;
  } cases[] = {
      {"example.org", "example.org", true},
      {"EXAMPLE.org", "example.ORG", true},
      {"www.example.org", "example.org", false},
      {"www.example.org", ".example.org", true},
      {"example.org", ".example.org", true},
      {"badexample.org", ".example.org", false},
      {"example.org", ".org", true},
      {"", "", true},
      {"example.org", "", false},
      {"a.example.org", ".EXAMPLE.ORG", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DomainMatchesFilter(c.host, c.entry), c.matches) << c.host << " " << c.entry;
}

// These cookies carry no scope, so the result is plain "name=value; " pairs. The URL's cookie with
// an empty value and the one with an empty name are both dropped. The referer's cookies join only
// when the download's host equals the referer's host or lies below it, ignoring case; they do not
// join for a sibling, a lookalike like notsite.test, a referer below the download host, or an
// unparsable referer. The referer's "sid" never appears: the URL's sid=u1 wins.
TEST(TRCurrentCookieString, AddsTheRefererCookiesOnlyOnItsHostAndBelow) {
  const CookieList url = {{"sid", "u1"}, {"empty", ""}, {"", "nameless"}};
  const CookieList referer = {{"sid", "r1"}, {"pref", "dark"}};
  const struct {
    const char* url;
    std::optional<std::string> referer;
    const char* expected;
  } cases[] = {
      {"http://files.site.test/a.zip", std::nullopt, "sid=u1; "},
      {"http://site.test/a.zip", std::string("http://site.test/page"), "sid=u1; pref=dark; "},
      {"http://files.SITE.test/a.zip", std::string("http://site.test/page"), "sid=u1; pref=dark; "},
      {"http://other.test/a.zip", std::string("http://site.test/page"), "sid=u1; "},
      {"http://notsite.test/a.zip", std::string("http://site.test/page"), "sid=u1; "},
      {"http://site.test/a.zip", std::string("http://files.site.test/page"), "sid=u1; "},
      {"http://site.test/a.zip", std::string("not a url"), "sid=u1; "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TRCurrentCookieString(c.url, url, c.referer, referer), c.expected) << c.url;
  // Empty lists give an empty string, not a lone separator.
  EXPECT_EQ(TRCurrentCookieString("http://a.test/", {}, std::nullopt, {}), "");
}

// What the browser knows of its cookies goes with them, and a referer's cookie joins the
// download's only where the browser itself would send it.
TEST(TRCurrentCookieString, CookiesWithTheirScopeGoAsSetCookieFieldsAndTheRefererOnesOnlyWhereTheyApply) {
  using browserplugin::CookieScope;
  // With scopes, each cookie becomes its own Set-Cookie field. The fields are joined by CR LF with
  // no trailing separator. Scopes with true in the second place are written without a Domain
  // attribute; "wide", with false there, gets Domain=site.test. A true last value adds Secure and
  // limits the cookie to https URLs. The path limits it to URLs under that path. The referer's
  // "sid" is again left out, since the URL already has one.
  const CookieList url = {{"sid", "u1", CookieScope{"site.test", true, "/", false}}};
  const CookieList referer = {{"page", "p1", CookieScope{"site.test", true, "/page", false}},
                              {"wide", "w1", CookieScope{"site.test", false, "/", false}},
                              {"safe", "s1", CookieScope{"site.test", true, "/", true}},
                              {"sid", "r1", CookieScope{"site.test", true, "/", false}}};
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://site.test/dl/a.zip",
       "Set-Cookie: sid=u1; Path=/\r\nSet-Cookie: wide=w1; Path=/; Domain=site.test"},
      {"http://site.test/page/a.zip",
       "Set-Cookie: sid=u1; Path=/\r\nSet-Cookie: page=p1; Path=/page\r\nSet-Cookie: wide=w1; Path=/; "
       "Domain=site.test"},
      {"https://site.test/dl/a.zip",
       "Set-Cookie: sid=u1; Path=/\r\nSet-Cookie: wide=w1; Path=/; Domain=site.test\r\nSet-Cookie: safe=s1; "
       "Path=/; "
       "Secure"},
      // A host-only cookie of the referer's host is not one of a host below it.
      {"http://files.site.test/a.zip",
       "Set-Cookie: sid=u1; Path=/\r\nSet-Cookie: wide=w1; Path=/; Domain=site.test"},
  };
  // One referer, site.test/page/index.html, for all cases, so only the download URL decides which
  // referer cookies apply.
  for (const auto& c : cases)
    EXPECT_EQ(TRCurrentCookieString(c.url, url, std::string("http://site.test/page/index.html"), referer),
              c.expected)
        << c.url;
  // A value that would break its field is not handed over.
  EXPECT_EQ(
      TRCurrentCookieString("http://site.test/a", {{"x", "1\r\nSet-Cookie: y=2", CookieScope{"site.test"}}},
                            std::nullopt, {}),
      "");
}

// The 30 seconds count from the decision that opened the window, not from the most recent one. The
// window opens at 100 and c is noted at 130, yet at 130.5 both a and c are gone. That emptying
// opens a new window at 130.5, so e, noted at exactly 30 s later, survives, and the decision at
// 160.75 empties the table again.
TEST(RefererTable, IsEmptiedAtTheFirstDecisionMoreThan30SecondsAfterTheLast) {
  RefererTable table;
  table.NoteDecision("http://h.test/a", std::string("http://h.test/page-a"), 100.0);
  table.NoteDecision("http://h.test/b", std::nullopt, 110.0);
  EXPECT_EQ(table.Lookup("http://h.test/a"), "http://h.test/page-a");
  // A decision without a referer leaves nothing to look up.
  EXPECT_EQ(table.Lookup("http://h.test/b"), std::nullopt);
  table.NoteDecision("http://h.test/c", std::string("http://h.test/page-c"), 130.0);
  EXPECT_EQ(table.Lookup("http://h.test/a"), "http://h.test/page-a") << "exactly 30 s: kept";
  table.NoteDecision("http://h.test/d", std::nullopt, 130.5);
  EXPECT_EQ(table.Lookup("http://h.test/a"), std::nullopt);
  EXPECT_EQ(table.Lookup("http://h.test/c"), std::nullopt);
  // The emptying at 130.5 starts the next window.
  table.NoteDecision("http://h.test/e", std::string("r"), 160.5);
  EXPECT_EQ(table.Lookup("http://h.test/e"), "r");
  // After this decision without a referer, the table holds no entries at all.
  table.NoteDecision("http://h.test/g", std::nullopt, 160.75);
  EXPECT_TRUE(table.empty());
}

// Separators become "-" so that a whole menu layout can be compared as one list of strings.
std::vector<std::string> Titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& i : items) out.push_back(i.action == MenuItem::Action::kSeparator ? "-" : i.title);
  return out;
}

TEST(ContextMenuItems, OffersTheItemsForWhatWasClicked) {
  const struct {
    const char* name;
    const char* link;
    const char* page;
    bool deactivated;
    std::vector<std::string> titles;
    std::vector<std::string> urls;  // of the dispatch items, in order
  } cases[] = {
      {"link on an ordinary page",
       "http://h.test/a.zip",
       "http://h.test/page",
       false,
       {"Download with Truvane", "-", "Disable Truvane"},
       {"http://h.test/a.zip"}},
      {"switched off",
       "ftp://h.test/a.zip",
       "http://h.test/page",
       true,
       {"Download with Truvane", "-", "Enable Truvane"},
       {"ftp://h.test/a.zip"}},
      {"link to a watch page: no page item",
       "http://www.youtube.com/watch?v=abc",
       "http://www.youtube.com/watch?v=zzz",
       false,
       {"Download YouTube video", "-", "Disable Truvane"},
       {"http://www.youtube.com/watch?v=abc"}},
      {"ordinary link on a watch page",
       "http://h.test/a.zip",
       "http://youtube.com/watch?v=zzz",
       false,
       {"Download with Truvane", "-", "Download YouTube video", "Disable Truvane"},
       {"http://h.test/a.zip", "http://youtube.com/watch?v=zzz"}},
      {"page only",
       "",
       "http://m.youtube.com/watch?v=zzz",
       false,
       {"Download YouTube video", "Disable Truvane"},
       {"http://m.youtube.com/watch?v=zzz"}},
      {"user page video",
       "",
       "http://www.youtube.com/user/someone#p/u/3/Ab_c-9",
       false,
       {"Download YouTube video", "Disable Truvane"},
       {"http://www.youtube.com/watch?v=Ab_c-9"}},
      {"user page without a video",
       "",
       "http://www.youtube.com/user/someone",
       false,
       {"Download YouTube video", "Disable Truvane"},
       {"http://www.youtube.com/user/someone"}},
      {"other scheme link", "mailto:a@h.test", "http://h.test/", false, {"Disable Truvane"}, {}},
      {"lookalike host", "", "http://notyoutube.com/watch?v=1", false, {"Disable Truvane"}, {}},
  };
  for (const auto& c : cases) {
    // The last argument names the video site, so the same rules hold for whatever host is
    // configured.
    const auto items = ContextMenuItems(c.link, c.page, c.deactivated, "youtube.com");
    EXPECT_EQ(Titles(items), c.titles) << c.name;
    std::vector<std::string> urls;
    for (const MenuItem& i : items) {
      if (i.action == MenuItem::Action::kDispatch) urls.push_back(i.url);
    }
    EXPECT_EQ(urls, c.urls) << c.name;
  }
  // The first item is the link's dispatch item, and its referer is the page the link was on.
  const auto items = ContextMenuItems("http://h.test/a.zip", "http://h.test/page", false, "youtube.com");
  EXPECT_EQ(items[0].referer, "http://h.test/page") << "the link's referer is the page";
}

// With videos.example as the site, its watch links get the video item, while youtube.com links
// become ordinary downloads. The page is empty here, so only the link decides.
TEST(ContextMenuItems, TheVideoSiteIsASetting) {
  EXPECT_EQ(Titles(ContextMenuItems("http://videos.example/watch?v=1", "", false, "videos.example"))[0],
            "Download YouTube video");
  EXPECT_EQ(Titles(ContextMenuItems("http://www.youtube.com/watch?v=1", "", false, "videos.example"))[0],
            "Download with Truvane");
}

// Reads exactly the first four bytes of key without checking its length; every caller in this file
// passes a four-letter code.
values::FourCharCode Key(const char* key) {
  return values::FourCCFromBytes(static_cast<unsigned char>(key[0]), static_cast<unsigned char>(key[1]),
                                 static_cast<unsigned char>(key[2]), static_cast<unsigned char>(key[3]));
}

// A missing parameter reads as "(none)", so a failed expectation prints a readable value instead
// of dereferencing null.
std::string TextParam(const appleevents::AppleEvent& event, const char* key) {
  const appleevents::Descriptor* d = event.Parameters().Find(Key(key));
  return d ? d->data() : std::string("(none)");
}

// The request holds, in order: URL, referer, cookie string and form body. The direct object is a
// one-item list whose text has no trailing NUL. The cookies also go as a one-item list. The body
// is passed on byte for byte, including the control byte \x01.
TEST(BuildEnhancerAddURLEvent, CarriesTheURLRefererCookiesAndFormData) {
  const auto full = BuildEnhancerAddURLEvent({"http://h.test/f.zip", std::string("http://h.test/p"),
                                              std::string("a=1; "), std::string("x=1&y=\x01")});
  const appleevents::Descriptor* urls = full.Parameters().Find(appleevents::keys::kDirectObject);
  ASSERT_TRUE(urls && urls->Count() == 1);
  EXPECT_EQ(urls->Items()[0].data(), "http://h.test/f.zip") << "no terminator";
  EXPECT_EQ(TextParam(full, "Refe"), "http://h.test/p");
  const appleevents::Descriptor* cookies = full.Parameters().Find(values::FourCC("Co_k"));
  ASSERT_TRUE(cookies && cookies->Count() == 1);
  EXPECT_EQ(cookies->Items()[0].data(), "a=1; ");
  EXPECT_EQ(TextParam(full, "Data"), std::string("x=1&y=\x01"));

  // Two characters of cookies say nothing; no referer and no body: no parameters.
  const auto bare =
      BuildEnhancerAddURLEvent({"http://h.test/f.zip", std::nullopt, std::string("; "), std::nullopt});
  for (const char* key : {"Refe", "Co_k", "Data"}) {
    EXPECT_EQ(bare.Parameters().Find(Key(key)), nullptr) << key;
  }
}

// Writes and synchronizes at once so that a session reading settings sees the value. An ASSERT
// failure here ends only this helper; the test goes on, marked failed.
void SetPreference(const char* key, values::Value value) {
  prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
  store.Set(key, std::move(value));
  ASSERT_TRUE(store.Synchronize().ok());
}

// Each test gets its own temporary folder and a type resource that registers only application/zip
// with the zip extension. The deactivated flag is set to false, the special-cased domains are set
// to empty, and the stored last location is removed, so no earlier test's setting or program path
// carries over. The resource is written before any session is built from resource_.
class EnhancerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("enhancer");
    resource_ = dir_ + "/types.rsrc";
    ASSERT_TRUE(browserplugin::WritePluginTypes(resource_, {{"application/zip", {"zip"}, "ZIP"}}).ok());
    SetPreference(kPluginDeactivatedKey, values::Value(false));
    SetPreference(kSpecialCasedDomainsKey, values::Value(values::Array{}));
    prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
    store.Remove(plugins::kLastLocationKey);
    ASSERT_TRUE(store.Synchronize().ok());
  }
  // The event folder is the one the tests' RecordingApp listens on; the timeout bounds how long a
  // hand-off waits for an answer.
  plugins::HandoffOptions Options() {
    plugins::HandoffOptions options;
    options.eventFolder = dir_ + "/events";
    options.timeout = std::chrono::seconds(5);
    return options;
  }
  // A request that fails to parse records a failure and yields an empty HostRequest, so the test
  // can still run to its remaining checks.
  static browserplugin::HostRequest Request(const std::string& json) {
    auto r = browserplugin::ParseHostRequest(json);
    EXPECT_TRUE(r.has_value()) << json;
    return r.value_or(browserplugin::HostRequest{});
  }
  std::string dir_, resource_;
};

// The download host files.h.test lies below the referer's host h.test, so lang=en joins. The URL's
// sid=1 wins over the referer's sid=2, giving "sid=1; lang=en; ".
TEST_F(EnhancerSessionTest, AFormDownloadReachesTruvaneWithItsBodyRefererAndCookies) {
  plugintest::RecordingApp app(dir_ + "/events");
  ASSERT_TRUE(app.ok());
  EnhancerSession session(kWebBrowserProfile, resource_, Options());
  // "%00" here is literal text, while \xff is a raw byte; the event's Data must match all of them
  // unchanged after the base64 round trip.
  const std::string body = "name=a b&x=%00\xff";
  // The second argument is the decision's time in seconds, the clock the 30-second tables use.
  const Json::Value reply = session.Decide(
      Request(
          R"({"type":"decide","url":"http://files.h.test/f.zip","mime":"application/zip","method":"POST",)"
          R"("referrer":"http://h.test/form","formData64":")" +
          values::EncodeBase64(body) +
          R"(","cookieList":[["sid","1"]],"refererCookieList":[["sid","2"],["lang","en"]]})"),
      10.0);
  EXPECT_EQ(reply["decision"].asString(), "divert");
  EXPECT_TRUE(reply["handedOff"].asBool());
  ASSERT_TRUE(app.WaitForEvents(1));
  const auto event = app.Events()[0];
  EXPECT_EQ(TextParam(event, "Data"), body);
  EXPECT_EQ(TextParam(event, "Refe"), "http://h.test/form");
  EXPECT_EQ(event.Parameters().Find(values::FourCC("Co_k"))->Items()[0].data(), "sid=1; lang=en; ");
  // The decision also notes its referer, so the plug-in can later ask for it by URL.
  EXPECT_EQ(session.referers().Lookup("http://files.h.test/f.zip"), "http://h.test/form");
}

// The plug-in finds the two functions by name in its process and asks them about the
// stream it was handed: the cookies the browser reported with the decision about that URL
// (without the referer's) and the decision's referer.
TEST_F(EnhancerSessionTest, ThePlugInFindsTheCookiesAndRefererOfADecidedURL) {
  using Proc = char* (*)(const char*);
  // RTLD_DEFAULT searches every image loaded in the process, the way the plug-in finds these
  // exports without linking to them.
  const auto cookieOf = reinterpret_cast<Proc>(::dlsym(RTLD_DEFAULT, "TRXCurrentCookieString"));
  const auto refererOf = reinterpret_cast<Proc>(::dlsym(RTLD_DEFAULT, "TRXRefererString"));
  ASSERT_NE(cookieOf, nullptr);
  ASSERT_NE(refererOf, nullptr);
  // Both functions return a heap string that the caller releases with free; null becomes nullopt
  // so that "no answer" and an empty answer stay distinct.
  const auto ask = [](Proc proc, const char* url) -> std::optional<std::string> {
    char* text = proc(url);
    if (!text) return std::nullopt;
    std::string out(text);
    std::free(text);
    return out;
  };
  // Before any session is published, the functions have nothing to answer from and return null.
  EXPECT_EQ(ask(cookieOf, "http://h.test/a.pdf"), std::nullopt) << "nothing published yet";

  EnhancerSession session(kWebBrowserProfile, resource_, Options());
  // Makes this session the one the exported functions consult; it is cleared again before the
  // session is destroyed.
  PublishForPlugIn(&session);
  // Types nobody registered: the browser keeps them, and the tables still learn them.
  session.Decide(Request(R"({"type":"decide","url":"http://h.test/a.pdf","mime":"application/pdf",)"
                         R"("referrer":"http://h.test/page","cookieList":[["sid","1"],["empty",""]],)"
                         R"("refererCookieList":[["lang","en"]]})"),
                 1.0);
  session.Decide(Request(R"({"type":"decide","url":"http://h.test/b.pdf","mime":"application/pdf"})"), 2.0);
  const struct {
    const char* url;
    std::optional<std::string> cookies, referer;
  } cases[] = {
      {"http://h.test/a.pdf", "sid=1; ", "http://h.test/page"},
      {"http://h.test/b.pdf", "", std::nullopt},
      {"http://h.test/never-decided", "", std::nullopt},
      {"not a url", std::nullopt, std::nullopt},
  };
  // The cookie answer for a.pdf holds only the URL's own non-empty cookie, without the referer's
  // lang. A URL never decided gives an empty string, while an unparsable URL gives null.
  for (const auto& c : cases) {
    EXPECT_EQ(ask(cookieOf, c.url), c.cookies) << c.url;
    EXPECT_EQ(ask(refererOf, c.url), c.referer) << c.url;
  }
  EXPECT_EQ(cookieOf(nullptr), nullptr);
  EXPECT_EQ(refererOf(nullptr), nullptr);
  // Both tables are emptied at the first decision more than 30 seconds on.
  session.Decide(Request(R"({"type":"decide","url":"http://h.test/c.pdf","mime":"application/pdf"})"), 40.0);
  EXPECT_EQ(ask(cookieOf, "http://h.test/a.pdf"), "");
  EXPECT_EQ(ask(refererOf, "http://h.test/a.pdf"), std::nullopt);
  // Unpublishing keeps the exported functions from reaching this session after it is destroyed.
  PublishForPlugIn(nullptr);
}

// Nothing can take the download: the browser must keep it, never a silent drop.
TEST_F(EnhancerSessionTest, WithoutTruvaneTheBrowserKeepsTheDownload) {
  // No RecordingApp is listening and SetUp removed the stored program location, so the hand-off
  // fails. Each profile then falls back to its own default, the same as ResolveDefault, and
  // reports an error text.
  const struct {
    const EnhancerProfile& profile;
    const char* decision;
  } cases[] = {{kWebBrowserProfile, "default"}, {kNewsReaderProfile, "browser"}};
  for (const auto& c : cases) {
    EnhancerSession session(c.profile, resource_, Options());
    const Json::Value reply = session.Decide(
        Request(R"({"type":"decide","url":"http://h.test/f.zip","mime":"application/zip"})"), 1.0);
    EXPECT_EQ(reply["decision"].asString(), c.decision);
    EXPECT_FALSE(reply["handedOff"].asBool());
    EXPECT_FALSE(reply["error"].asString().empty());
  }
}

// The same request is decided four times while the settings change between calls. Each answer
// follows the preference store as it stands at that moment.
TEST_F(EnhancerSessionTest, SettingsAreReadAtEveryDecision) {
  plugintest::RecordingApp app(dir_ + "/events");
  ASSERT_TRUE(app.ok());
  EnhancerSession session(kWebBrowserProfile, resource_, Options());
  const auto zip = Request(R"({"type":"decide","url":"http://www.h.test/f.zip","mime":"application/zip"})");
  EXPECT_EQ(session.Decide(zip, 1.0)["decision"].asString(), "divert");
  SetPreference(kSpecialCasedDomainsKey, values::Value(values::Array{values::Value(std::string(".h.test"))}));
  EXPECT_EQ(session.Decide(zip, 2.0)["decision"].asString(), "default");
  SetPreference(kSpecialCasedDomainsKey, values::Value(values::Array{}));
  // Returns true here, after which decisions get the default and the toggle's title reads "Enable
  // Truvane".
  EXPECT_TRUE(ToggleEnabledStatus());
  EXPECT_EQ(session.Decide(zip, 3.0)["decision"].asString(), "default");
  EXPECT_EQ(EnhancerSession::Settings()["titles"]["toggle"].asString(), "Enable Truvane");
  // The menu's toggle switches back; its reply reports the new state.
  const Json::Value toggled =
      session.Menu(Request(R"({"type":"menu","item":"toggle","pageUrl":"http://h.test/"})"));
  EXPECT_FALSE(toggled["deactivated"].asBool());
  EXPECT_EQ(session.Decide(zip, 4.0)["decision"].asString(), "divert");
  // Only the decisions at 1.0 and 4.0 were diverted, so exactly two events are expected.
  EXPECT_TRUE(app.WaitForEvents(2));
}

// The menu's link item hands off the link itself, with the page it was clicked on as its referer,
// and replies with the item's title.
TEST_F(EnhancerSessionTest, DownloadWithTruvaneHandsTheLinkWithThePageAsReferer) {
  plugintest::RecordingApp app(dir_ + "/events");
  ASSERT_TRUE(app.ok());
  EnhancerSession session(kWebBrowserProfile, resource_, Options());
  const Json::Value reply = session.Menu(
      Request(R"({"type":"menu","item":"link","linkUrl":"http://h.test/doc.pdf","pageUrl":"http://h.test/p",)"
              R"("cookieList":[["k","v"]]})"));
  EXPECT_EQ(reply["title"].asString(), "Download with Truvane");
  EXPECT_TRUE(reply["handedOff"].asBool());
  ASSERT_TRUE(app.WaitForEvents(1));
  EXPECT_EQ(app.Events()[0].Parameters().Find(appleevents::keys::kDirectObject)->Items()[0].data(),
            "http://h.test/doc.pdf");
  EXPECT_EQ(TextParam(app.Events()[0], "Refe"), "http://h.test/p");
}

// Refused: a decision without a URL, a body that is not valid base64, an unknown menu item, and a
// menu request without an item.
TEST(EnhancerRequests, MalformedRequestsAreRefused) {
  for (const char* json : {R"({"type":"decide"})", R"({"type":"decide","url":"http://h/","formData64":"@@"})",
                           R"({"type":"menu","item":"other"})", R"({"type":"menu"})"}) {
    EXPECT_FALSE(browserplugin::ParseHostRequest(json).has_value()) << json;
  }
  // A request without a method is taken as GET. Cookie entries that are not name-value pairs, such
  // as ["b"] or 3, are skipped, while the rest are kept in order.
  const auto r = browserplugin::ParseHostRequest(
      R"({"type":"decide","url":"http://h/","cookieList":[["a","1"],["b"],3,["c","2"]]})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->cookieList, (browserplugin::BrowserCookies{{"a", "1"}, {"c", "2"}}));
}

}  // namespace
}  // namespace enhancer
