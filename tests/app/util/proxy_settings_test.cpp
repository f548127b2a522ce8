#include "app/util/settings/proxy_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/proxy_settings.h"
#include "tests/fakes/credentials_service_fake.h"
#include "tests/fakes/proxy_credentials_service_fake.h"

namespace {

using namespace util;
using engine::RecordedProxyCredentials;

// The system's proxies come from a preference dictionary given to the shared source, which
// wins over the environment whole.
class ProxySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = std::make_unique<engine::FakeProxyCredentialsService>();
    auto credentials = std::make_unique<browser::FakeCredentialsService>();
    engine_ = engine.get();
    credentials_ = credentials.get();
    engine::SetProxyCredentialsService(std::move(engine));
    browser::SetCredentialsService(std::move(credentials));
  }
  void TearDown() override {
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
    engine::SetProxyCredentialsService(std::make_unique<engine::DefaultProxyCredentialsService>());
    browser::SetCredentialsService(std::make_unique<browser::DefaultCredentialsService>());
  }
  static void SetSystemProxies(values::Dictionary proxies) {
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::move(proxies));
  }
  engine::FakeProxyCredentialsService* engine_ = nullptr;
  browser::FakeCredentialsService* credentials_ = nullptr;
};

TEST(ProxyServerName, Formats) {
  EXPECT_EQ("proxy.lan:3128", FormatProxyServer("proxy.lan", 3128, std::nullopt));
  EXPECT_EQ("proxy.lan", FormatProxyServer("proxy.lan", std::nullopt, std::nullopt));
  EXPECT_EQ("ftp.lan:80", FormatProxyServer("ftp.lan", std::nullopt, 80));
  EXPECT_EQ("ftp.lan:2121", FormatProxyServer("ftp.lan", 2121, 80));
  EXPECT_EQ("", FormatProxyServer("", 8080, 80));
}

TEST_F(ProxySettingsTest, CredentialsComeFromTheKeychainItemOfEachProxy) {
  SetSystemProxies({{"HTTPEnable", 1},
                    {"HTTPProxy", "web.lan"},
                    {"HTTPPort", 8080},
                    {"FTPEnable", 1},
                    {"FTPProxy", "files.lan"},
                    {"FTPPort", 2121}});
  credentials_->items[{values::FourCC("htpx"), "web.lan"}] = {"webuser", "webpass"};
  UpdateProxyCredentialsFromSystem();

  EXPECT_EQ((std::vector<RecordedProxyCredentials>{{"webuser", "webpass"}}), engine_->httpCalls);
  EXPECT_EQ((std::vector<RecordedProxyCredentials>{{}}), engine_->ftpCalls);  // none stored: cleared
  EXPECT_EQ((std::vector<std::pair<std::string, values::FourCharCode>>{
                {"web.lan:8080", values::FourCC("htpx")}, {"files.lan:2121", values::FourCC("ftpx")}}),
            credentials_->searches);
}

TEST_F(ProxySettingsTest, WithoutAProxyTheCredentialsAreClearedWithoutASearch) {
  SetSystemProxies({});
  credentials_->items[{values::FourCC("ftpx"), ""}] = {"someone", "else"};
  UpdateProxyCredentialsFromSystem();
  EXPECT_TRUE(credentials_->searches.empty());
  EXPECT_EQ((std::vector<RecordedProxyCredentials>{{}}), engine_->httpCalls);
  EXPECT_EQ((std::vector<RecordedProxyCredentials>{{}}), engine_->ftpCalls);
}

TEST_F(ProxySettingsTest, CredentialsWrittenIntoTheProxySettingServeWhenTheKeychainHasNone) {
  // Without a preference dictionary the source reads the environment.
  ::setenv("http_proxy", "http://me:secret@env.lan:3128", 1);
  ::setenv("ftp_proxy", "http://ftpuser:ftppass@envftp.lan:2121", 1);
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
  credentials_->items[{values::FourCC("ftpx"), "envftp.lan"}] = {"stored", "wins"};
  UpdateProxyCredentialsFromSystem();
  ::unsetenv("http_proxy");
  ::unsetenv("ftp_proxy");
  net::ProxySettingsSource::Shared().Refresh();

  EXPECT_EQ((std::vector<RecordedProxyCredentials>{{"me", "secret"}}), engine_->httpCalls);
  EXPECT_EQ((std::vector<RecordedProxyCredentials>{{"stored", "wins"}}), engine_->ftpCalls);
}

}  // namespace
