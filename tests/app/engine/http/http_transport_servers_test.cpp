// The HTTP transport against nginx (ranges, HTTPS) and tinyproxy (proxy challenge),
// byte-exact, with the harness playing the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/urls/url_entries.h"
#include "app/util/files/file_names.h"
#include "platform/net/proxy/proxy_settings.h"
#include "tests/app/engine/http/http_transport_harness.h"
#include "tests/platform/net/net_test_support.h"
#include "tests/servers/test_servers.h"

namespace engine {
namespace {

using testing::FakeDownload;

const std::string& Content() {
  static const std::string content = net::testing::PatternBytes(1000003);
  return content;
}

class HttpTransportServersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)util::GetFileNameCharacterSet(); }
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok());
    std::ofstream(nginx_.WwwDir() + "/file.bin", std::ios::binary) << Content();
    LoadAcceptedCertificates(values::Value(), values::Value());
  }
  std::string Http(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(nginx_.HttpPort()) + "/file.bin";
  }
  std::string Https() const {
    return "https://localhost:" + std::to_string(nginx_.HttpsPort("self")) + "/file.bin";
  }

  testservers::TestIdentity identity_ = testservers::MakeSelfSigned({});
  testservers::NginxServer nginx_{{{"self", identity_}}};
};

TEST_F(HttpTransportServersTest, TenRangesMakeTheFileByteForByte) {
  FakeDownload d(Http());
  const std::int64_t size = static_cast<std::int64_t>(Content().size());
  const std::int64_t piece = size / 10;
  // The last connection first: each range stands on its own, in any order.
  for (int i = 9; i >= 0; --i) {
    const std::int64_t location = i * piece;
    const std::int64_t length = i == 9 ? size - location : piece;
    ASSERT_TRUE(d.Run({location, length})) << i;
    EXPECT_EQ(d.ends.back(), kStreamDone) << i;
  }
  EXPECT_EQ(d.file.size(), Content().size());
  EXPECT_TRUE(d.file == Content());
  EXPECT_FALSE(d.EntryFlag(kEntryNoRestarts));
  EXPECT_FALSE(d.EntryString(kEntryETag).empty());
}

TEST_F(HttpTransportServersTest, AResumeFetchesOnlyTheRestWithTheRangeHeader) {
  FakeDownload d(Http());
  d.file = Content().substr(0, 5000);
  d.facts.totalSize = static_cast<std::int64_t>(Content().size());
  d.facts.sizeKnown = true;
  ASSERT_TRUE(d.Run({5000, kOpenEndLength}));
  EXPECT_EQ(d.ends.back(), kStreamDone);
  EXPECT_TRUE(d.file == Content());
  EXPECT_NE(d.LogText().find("Range: bytes=5000-"), std::string::npos);
  EXPECT_NE(d.LogText().find("206 Partial Content"), std::string::npos);
}

// A download whose last bytes came just before the program ended resumes at the file's
// end, and nginx answers 416 with the file's length. That length equal to the bytes held
// means they are the whole file; any other means another file, fetched again from its
// start.
TEST_F(HttpTransportServersTest, ARangePastTheEndFindsTheFileWholeOrStartsAgain) {
  const std::int64_t size = static_cast<std::int64_t>(Content().size());
  {
    FakeDownload d(Http());
    d.file = Content();
    ASSERT_TRUE(d.Run({size, kOpenEndLength}));
    EXPECT_EQ(d.ends.back(), kStreamDone) << d.LogText();
    EXPECT_NE(d.LogText().find("416"), std::string::npos) << d.LogText();
    EXPECT_TRUE(d.facts.sizeKnown);
    EXPECT_EQ(d.facts.totalSize, size);
    EXPECT_TRUE(d.EntryFlag(kEntryValidated));
    EXPECT_TRUE(d.file == Content());
  }
  {
    FakeDownload d(Http());
    d.file = Content() + "held beyond the server's end";
    ASSERT_TRUE(d.Run({static_cast<std::int64_t>(d.file.size()), kOpenEndLength}));
    EXPECT_EQ(d.ends.back(), kStreamError | kStreamRestartAll) << d.LogText();
    EXPECT_NE(d.LogText().find("The file changed on the server, starting again"), std::string::npos);
  }
}

TEST_F(HttpTransportServersTest, HttpsNeedsTheUsersAcceptanceOfAnUnknownCertificate) {
  FakeDownload refused(Https());
  ASSERT_TRUE(refused.Run());
  EXPECT_EQ(refused.ends.back(), kStreamError | kStreamUnknownRoot);
  EXPECT_EQ(refused.error.domain, net::ErrorDomain::kSsl);
  EXPECT_TRUE(refused.file.empty());

  SaveAcceptedCertificate(*values::Url::Create(Https()),
                          *net::Certificate::FromPem(identity_.certificate_pem), true);
  FakeDownload accepted(Https());
  ASSERT_TRUE(accepted.Run());
  EXPECT_EQ(accepted.ends.back(), kStreamDone);
  EXPECT_TRUE(accepted.file == Content());
}

// Loopback names never go through a proxy, so the target is named "127.1".
TEST_F(HttpTransportServersTest, AProxyChallengeIsAnsweredWithTheProxyCredentials) {
  testservers::TinyproxyServer proxy("puser", "ppass");
  ASSERT_TRUE(proxy.ok());
  values::Dictionary settings{{"HTTPEnable", values::Value(1)},
                              {"HTTPProxy", values::Value("127.0.0.1")},
                              {"HTTPPort", values::Value(proxy.Port())}};
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(settings);
  SetHTTPProxyCredentials("puser", "ppass");

  FakeDownload d(Http("127.1"));
  const bool ran = d.Run();
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
  SetHTTPProxyCredentials(std::nullopt, std::nullopt);
  ASSERT_TRUE(ran);
  ASSERT_EQ(d.ends.size(), 2u);
  EXPECT_EQ(d.ends[0], kStreamReplaced);
  EXPECT_EQ(d.ends[1], kStreamDone);
  EXPECT_TRUE(d.file == Content());
  EXPECT_EQ(d.LogText().find("ppass"), std::string::npos);
}

// The proxy refuses what was sent, or asks when nothing was: the question names the
// proxy (not the server), its realm and its reply, and says whether credentials were
// refused. (The scripted proxy answers as Squid does, 407 to a wrong answer; tinyproxy
// answers 401.)
TEST(HttpTransportProxyQuestionTest, AProxysChallengeAsksNamingTheProxy) {
  testservers::ScriptedDigestProxy proxy("puser", "ppass");
  ASSERT_TRUE(proxy.ok());
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(
      values::Dictionary{{"HTTPEnable", values::Value(1)},
                         {"HTTPProxy", values::Value("127.0.0.1")},
                         {"HTTPPort", values::Value(proxy.Port())}});
  const struct {
    const char* name;
    std::optional<std::string> user, password;
    bool refused;
  } cases[] = {{"wrong password", "puser", "wrong", true},
               {"no credentials", std::nullopt, std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetHTTPProxyCredentials(c.user, c.password);
    FakeDownload d("http://files.test:1/file.bin");
    ASSERT_TRUE(d.Run());
    EXPECT_EQ(d.ends.back(), kStreamError | kStreamNeedsAuth) << d.LogText();
    const auto* q = std::any_cast<CredentialsQuestion>(&d.slots[std::string(kCredentialsQuestionSlot)]);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->proxy);
    EXPECT_EQ(q->refused, c.refused);
    EXPECT_EQ(q->server, "127.0.0.1:" + std::to_string(proxy.Port()));
    EXPECT_EQ(q->realm, "scripted proxy");
    EXPECT_EQ(q->user, c.refused ? "puser" : "");
    EXPECT_NE(q->reply.find("407"), std::string::npos) << q->reply;
    EXPECT_EQ(d.LogText().find("wrong"), std::string::npos);
  }
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
  SetHTTPProxyCredentials(std::nullopt, std::nullopt);
}

// A proxy that asks for Digest: the answer sent with a tunnel's CONNECT is computed over
// "CONNECT host:port", the line the proxy reads, and a plain request's over its own line.
// The proxy reaches every host on loopback, so the HTTPS server's certificate names a host
// of its own, which loopback exceptions do not keep away from the proxy. Credentials come
// from the proxy pair, or only from the HTTPS proxy's own address.
TEST(HttpTransportDigestProxyTest, TunnelsAndRequestsAnswerTheProxysDigestChallenge) {
  (void)util::GetFileNameCharacterSet();
  testservers::CertificateSpec certificate;
  certificate.common_name = "files.test";
  certificate.alt_names = {"DNS:files.test"};
  const testservers::TestIdentity identity = testservers::MakeSelfSigned(certificate);
  testservers::NginxServer nginx({{"files", identity}});
  ASSERT_TRUE(nginx.ok());
  std::ofstream(nginx.WwwDir() + "/file.bin", std::ios::binary) << Content();
  testservers::ScriptedDigestProxy proxy("puser", "ppass");
  ASSERT_TRUE(proxy.ok());
  const std::string https = "https://files.test:" + std::to_string(nginx.HttpsPort("files")) + "/file.bin";
  const std::string http = "http://files.test:" + std::to_string(nginx.HttpPort()) + "/file.bin";
  LoadAcceptedCertificates(values::Value(), values::Value());
  SaveAcceptedCertificate(*values::Url::Create(https), *net::Certificate::FromPem(identity.certificate_pem),
                          true);
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());

  const struct {
    const char* name;
    std::string url;
    bool pair;                 // the proxy pair holds the credentials
    std::string environment;   // https_proxy, for the case that gives them in the address
    std::string tunnelOrLine;  // the request the proxy accepted
  } cases[] = {
      {"https with the proxy pair", https, true, "",
       "CONNECT files.test:" + std::to_string(nginx.HttpsPort("files")) + " ok"},
      {"http with the proxy pair", http, true, "", "GET " + http + " ok"},
      {"https with credentials only in the proxy's address", https, false,
       "http://puser:ppass@" + proxyAddress,
       "CONNECT files.test:" + std::to_string(nginx.HttpsPort("files")) + " ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.environment.empty()) {
      net::ProxySettingsSource::Shared().SetPreferenceDictionary(
          values::Dictionary{{"HTTPEnable", values::Value(1)},
                             {"HTTPProxy", values::Value("127.0.0.1")},
                             {"HTTPPort", values::Value(proxy.Port())},
                             {"HTTPSEnable", values::Value(1)},
                             {"HTTPSProxy", values::Value("127.0.0.1")},
                             {"HTTPSPort", values::Value(proxy.Port())}});
    } else {
      ::setenv("https_proxy", c.environment.c_str(), 1);
      net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
    }
    if (c.pair) SetHTTPProxyCredentials("puser", "ppass");
    const std::size_t before = proxy.Requests().size();
    FakeDownload d(c.url);
    const bool ran = d.Run({0, kOpenEndLength}, std::chrono::milliseconds(30000));
    ::unsetenv("https_proxy");
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
    SetHTTPProxyCredentials(std::nullopt, std::nullopt);
    ASSERT_TRUE(ran);
    EXPECT_EQ(d.ends.back(), kStreamDone) << d.LogText();
    EXPECT_TRUE(d.file == Content());
    const std::vector<std::string> seen = proxy.Requests();
    EXPECT_NE(std::find(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(), c.tunnelOrLine),
              seen.end())
        << ::testing::PrintToString(seen);
    EXPECT_EQ(d.LogText().find("ppass"), std::string::npos);
  }
}

}  // namespace
}  // namespace engine
