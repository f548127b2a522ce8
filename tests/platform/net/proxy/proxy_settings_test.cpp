#include "platform/net/proxy/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/net/reachability/reachability.h"

namespace net {
namespace {

values::Url U(const char* s) {
  return *values::Url::Create(s);
}

TEST(ProxySettingsTest, ReadsTheEnvironmentWithExceptions) {
  std::map<std::string, std::string> env = {{"http_proxy", "http://user:s3cret@proxy.lan:3128/"},
                                            {"HTTPS_PROXY", "proxy.lan:3129"},
                                            {"no_proxy", "intranet.example, .corp.example,*.dev"}};
  auto s = ProxySettingsFromEnvironment([&](const char* n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  });
  ASSERT_TRUE(s.http);
  EXPECT_EQ(*s.http, (ProxyServer{"proxy.lan", 3128, "user", "s3cret"}));
  ASSERT_TRUE(s.https);
  EXPECT_EQ(s.https->port, 3129);
  EXPECT_FALSE(s.ftp);

  EXPECT_EQ(s.ProxyFor(U("http://files.example/a"))->port, 3128);
  EXPECT_EQ(s.ProxyFor(U("https://files.example/a"))->port, 3129);
  EXPECT_FALSE(s.ProxyFor(U("ftp://files.example/a")));
  for (const char* url :
       {"http://intranet.example/", "http://www.intranet.example/", "http://a.corp.example/",
        "http://corp.example/", "http://x.dev/", "http://localhost:8080/", "http://127.0.0.5/"})
    EXPECT_FALSE(s.ProxyFor(U(url))) << url;
  EXPECT_TRUE(s.ProxyFor(U("http://notintranet.example/")));
}

TEST(ProxySettingsTest, PreferenceDictionaryRoundTripsAndNotifiesChanges) {
  ProxySettings s;
  s.http = ProxyServer{"p", 8080, "", ""};
  s.ftp_passive = false;
  s.exceptions = {"*.local"};
  EXPECT_EQ(ProxySettingsFromDictionary(s.ToDictionary()), s);

  ProxySettingsSource& source = ProxySettingsSource::Shared();
  int calls = 0;
  auto id = source.AddListener([&](const ProxySettings& now) {
    ++calls;
    EXPECT_EQ(now, s);
  });
  source.SetPreferenceDictionary(s.ToDictionary());
  source.SetPreferenceDictionary(s.ToDictionary());  // unchanged: no notice
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(source.Current(), s);
  source.RemoveListener(id);
  source.SetPreferenceDictionary(std::nullopt);
}

class ScriptedProbe : public ReachabilityProbe {
 public:
  unsigned flags = kReachabilityReachable;
  unsigned FlagsForHost(std::string_view) override { return flags; }
};

TEST(ReachabilityTest, TargetsHearOnlyChanges) {
  EXPECT_TRUE(IsHostReachable("anything"));
  auto probe = std::make_shared<ScriptedProbe>();
  SetReachabilityProbe(probe);
  std::vector<unsigned> heard;
  auto target = ReachabilityTarget::Create("files.example", [&](unsigned f) { heard.push_back(f); });
  ReachabilityTarget::AnnounceChange();
  probe->flags = 0;
  ReachabilityTarget::AnnounceChange();
  ReachabilityTarget::AnnounceChange();
  probe->flags = kReachabilityReachable;
  ReachabilityTarget::AnnounceChange();
  EXPECT_EQ(heard, (std::vector<unsigned>{0, kReachabilityReachable}));
  SetReachabilityProbe(nullptr);
}

}  // namespace
}  // namespace net
