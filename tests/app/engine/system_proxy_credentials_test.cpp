#include "app/engine/http/system_proxy_credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "platform/net/proxy/proxy_settings.h"
#include "tests/fakes/credentials_service_fake.h"

namespace {

using namespace engine;

struct Pair {
  std::optional<std::string> user;
  std::optional<std::string> password;
  bool operator==(const Pair&) const = default;
};
Pair HttpPair() {
  ProxyCredentials c = CopyHTTPProxyCredentials();
  return {c.user, c.password};
}
Pair FtpPair() {
  ProxyCredentials c = CopyFTPProxyCredentials();
  return {c.user, c.password};
}

// The system's proxies come from a preference dictionary given to the shared source, which
// wins over the environment whole. Each test starts with stale pairs in the engine, so a
// pair that is not replaced shows.
class SystemProxyCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto credentials = std::make_unique<browser::FakeCredentialsService>();
    credentials_ = credentials.get();
    browser::CredentialsServiceSlot::Set(std::move(credentials));
    SetHTTPProxyCredentials("stale", "stale");
    SetFTPProxyCredentials("stale", "stale");
  }
  void TearDown() override {
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
    browser::CredentialsServiceSlot::Set(nullptr);
    SetHTTPProxyCredentials(std::nullopt, std::nullopt);
    SetFTPProxyCredentials(std::nullopt, std::nullopt);
  }
  static void SetSystemProxies(values::Dictionary proxies) {
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::move(proxies));
  }
  browser::FakeCredentialsService* credentials_ = nullptr;
};

TEST_F(SystemProxyCredentialsTest, CredentialsComeFromTheKeychainItemOfEachProxy) {
  SetSystemProxies({{"HTTPEnable", 1},
                    {"HTTPProxy", "web.lan"},
                    {"HTTPPort", 8080},
                    {"FTPEnable", 1},
                    {"FTPProxy", "files.lan"},
                    {"FTPPort", 2121}});
  credentials_->items[{values::FourCC("htpx"), "web.lan"}] = {"webuser", "webpass"};
  UpdateProxyCredentialsFromSystem();

  EXPECT_EQ((Pair{"webuser", "webpass"}), HttpPair());
  EXPECT_EQ(Pair{}, FtpPair());  // none stored: cleared
  EXPECT_EQ((std::vector<std::pair<std::string, values::FourCharCode>>{
                {"web.lan:8080", values::FourCC("htpx")}, {"files.lan:2121", values::FourCC("ftpx")}}),
            credentials_->searches);
}

TEST_F(SystemProxyCredentialsTest, WithoutAProxyTheCredentialsAreClearedWithoutASearch) {
  SetSystemProxies({});
  credentials_->items[{values::FourCC("ftpx"), ""}] = {"someone", "else"};
  UpdateProxyCredentialsFromSystem();
  EXPECT_TRUE(credentials_->searches.empty());
  EXPECT_EQ(Pair{}, HttpPair());
  EXPECT_EQ(Pair{}, FtpPair());
}

TEST_F(SystemProxyCredentialsTest, CredentialsWrittenIntoTheProxySettingServeWhenTheKeychainHasNone) {
  // Without a preference dictionary the source reads the environment.
  ::setenv("http_proxy", "http://me:secret@env.lan:3128", 1);
  ::setenv("ftp_proxy", "http://ftpuser:ftppass@envftp.lan:2121", 1);
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
  credentials_->items[{values::FourCC("ftpx"), "envftp.lan"}] = {"stored", "wins"};
  UpdateProxyCredentialsFromSystem();
  ::unsetenv("http_proxy");
  ::unsetenv("ftp_proxy");
  net::ProxySettingsSource::Shared().Refresh();

  EXPECT_EQ((Pair{"me", "secret"}), HttpPair());
  EXPECT_EQ((Pair{"stored", "wins"}), FtpPair());
}

}  // namespace
