#include "app/engine/http/system_proxy_credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "platform/net/proxy/proxy_settings.h"
#include "tests/support/test_keychains.h"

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

// The credentials keychain of the test's own, recording every internet-password search
// (the server it names and the protocol).
class RecordingKeychain : public keychain::Keychain {
 public:
  explicit RecordingKeychain(std::shared_ptr<keychain::Keychain> inner) : inner_(std::move(inner)) {}
  keychain::Status AddGenericPassword(const std::string& s, const std::string& a,
                                      const values::Bytes& d) override {
    return inner_->AddGenericPassword(s, a, d);
  }
  keychain::Status FindGenericPassword(const std::string& s, const std::string& a,
                                       values::Bytes& d) override {
    return inner_->FindGenericPassword(s, a, d);
  }
  keychain::Status ReplaceGenericPassword(const std::string& s, const std::string& a,
                                          const values::Bytes& d) override {
    return inner_->ReplaceGenericPassword(s, a, d);
  }
  keychain::Status DeleteGenericPassword(const std::string& s, const std::string& a) override {
    return inner_->DeleteGenericPassword(s, a);
  }
  keychain::Status AddInternetPassword(const keychain::InternetPassword& item) override {
    return inner_->AddInternetPassword(item);
  }
  keychain::Status FindInternetPasswords(const keychain::InternetQuery& q,
                                         std::vector<keychain::InternetPassword>& found) override {
    searches.emplace_back(q.server.value_or(""), q.protocol);
    return inner_->FindInternetPasswords(q, found);
  }
  std::string Name() const override { return "recording"; }
  // An internet password for the protocol and host, as the user keeps one for a proxy.
  void Keep(values::FourCharCode protocol, const std::string& host, const std::string& account,
            const std::string& password) {
    ASSERT_EQ(inner_->AddInternetPassword(
                  {host, account, "", 0, protocol, keychain::kAuthenticationDefault, password}),
              keychain::kNoErr);
  }
  std::vector<std::pair<std::string, values::FourCharCode>> searches;

 private:
  std::shared_ptr<keychain::Keychain> inner_;
};

// The system's proxies come from a preference dictionary given to the shared source, which
// wins over the environment whole. Each test starts with stale pairs in the engine, so a
// pair that is not replaced shows.
class SystemProxyCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    credentials_ = std::make_shared<RecordingKeychain>(keychains_.home());
    keychains_.Use({credentials_});
    SetHTTPProxyCredentials("stale", "stale");
    SetFTPProxyCredentials("stale", "stale");
  }
  void TearDown() override {
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt);
    SetHTTPProxyCredentials(std::nullopt, std::nullopt);
    SetFTPProxyCredentials(std::nullopt, std::nullopt);
  }
  static void SetSystemProxies(values::Dictionary proxies) {
    net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::move(proxies));
  }
  testsupport::TestKeychains keychains_;
  std::shared_ptr<RecordingKeychain> credentials_;
};

TEST_F(SystemProxyCredentialsTest, CredentialsComeFromTheKeychainItemOfEachProxy) {
  SetSystemProxies({{"HTTPEnable", 1},
                    {"HTTPProxy", "web.lan"},
                    {"HTTPPort", 8080},
                    {"FTPEnable", 1},
                    {"FTPProxy", "files.lan"},
                    {"FTPPort", 2121}});
  credentials_->Keep(values::FourCC("htpx"), "web.lan", "webuser", "webpass");
  UpdateProxyCredentialsFromSystem();

  EXPECT_EQ((Pair{"webuser", "webpass"}), HttpPair());
  EXPECT_EQ(Pair{}, FtpPair());  // none stored: cleared
  // Each proxy's item is searched by the proxy's host.
  EXPECT_EQ((std::vector<std::pair<std::string, values::FourCharCode>>{
                {"web.lan", values::FourCC("htpx")}, {"files.lan", values::FourCC("ftpx")}}),
            credentials_->searches);
}

TEST_F(SystemProxyCredentialsTest, WithoutAProxyTheCredentialsAreClearedWithoutASearch) {
  SetSystemProxies({});
  credentials_->Keep(values::FourCC("ftpx"), "", "someone", "else");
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
  credentials_->Keep(values::FourCC("ftpx"), "envftp.lan", "stored", "wins");
  UpdateProxyCredentialsFromSystem();
  ::unsetenv("http_proxy");
  ::unsetenv("ftp_proxy");
  net::ProxySettingsSource::Shared().Refresh();

  EXPECT_EQ((Pair{"me", "secret"}), HttpPair());
  EXPECT_EQ((Pair{"stored", "wins"}), FtpPair());
}

}  // namespace
