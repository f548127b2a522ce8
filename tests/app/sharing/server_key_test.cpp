/*
 * Checks the server key's life across runs: the first fingerprint request makes a key and stores
 * it in settings, enciphered with the stored-password cipher, and after ForgetServerKey a load
 * gives back the same key. Stored values that cannot become a private key make LoadServerKey fail,
 * and the next fingerprint request replaces them. Where no keychain takes the cipher's key, a key
 * is still made but the setting is not written, and ServerKeyNotKeptReason gives
 * kServerKeyNotKept.
 */
#include "app/sharing/crypto/server_key.h"

#include <gtest/gtest.h>

#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/plist/plist.h"
#include "tests/support/test_keychains.h"

namespace sharing {
namespace {

class ServerKeyTest : public ::testing::Test {
 protected:
  // Removing the setting and then forgetting the key makes each test's first fingerprint request
  // build a new key, not load one left behind by another test.
  void SetUp() override {
    util::SettingsPreferences().Remove(util::kServerKeyKey.name);
    ForgetServerKey();
  }
  // Forgetting on the way out keeps this test's key out of the next test's in-memory state.
  void TearDown() override { ForgetServerKey(); }
  // The stored-password cipher's key is made in a keychain of the test's own.
  testsupport::TestKeychains keychains_;
};

TEST_F(ServerKeyTest, MadeOnceKeptEncipheredAndLoadedInTheNextRun) {
  const std::string fingerprint = CopyServerKeyFingerprint();
  EXPECT_EQ(fingerprint.size(), 49u);
  EXPECT_EQ(CopyServerPublicKeyString().size(), 384u);
  // The second call gives the same fingerprint, so the key is made once and then reused.
  EXPECT_EQ(CopyServerKeyFingerprint(), fingerprint);
  const auto stored = util::SettingsPreferences().GetData(util::kServerKeyKey.name);
  ASSERT_TRUE(stored);
  const auto archive = util::DecryptStoredPassword(*stored);
  ASSERT_TRUE(archive) << "not enciphered under the cipher's key";
  // Stored bytes that differ from their deciphered archive show the setting holds ciphertext, not
  // the plain archive.
  EXPECT_NE(*stored, *archive);
  ForgetServerKey();  // the next run
  // The key was forgotten, so this load succeeds only from the stored setting.
  EXPECT_TRUE(LoadServerKey());
  EXPECT_EQ(CopyServerKeyFingerprint(), fingerprint);
  auto copy = CopyServerKey();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsValidPrivateKey());
}

TEST_F(ServerKeyTest, UnusableStoredKeyIsReplaced) {
  auto publicOnly = RSAKey::Generate(1024);
  ASSERT_TRUE(publicOnly);
  values::Value archive = publicOnly->Archive();
  // Erasing "d" leaves an archive of a public-only key, used for the last case below.
  archive.Erase("d");
  auto pubBytes = values::WritePropertyList(archive, values::PlistFormat::kBinary);
  const std::vector<std::pair<const char*, values::Value>> stored = {
      {"not data", values::Value("text")},
      {"does not decipher", values::Value(values::Data{{'x', 'y', 'z'}})},
      {"not an archive", values::Value(values::Data{*util::EncryptStoredPassword({1, 2, 3})})},
      {"no private exponent", values::Value(values::Data{*util::EncryptStoredPassword(pubBytes.value())})},
  };
  // The bad value makes the load fail, and the fingerprint request then makes a key. The second
  // load succeeds because that new key overwrote the bad value.
  for (const auto& [name, value] : stored) {
    util::SettingsPreferences().Set(util::kServerKeyKey.name, value);
    EXPECT_FALSE(LoadServerKey()) << name;
    ForgetServerKey();
    EXPECT_EQ(CopyServerKeyFingerprint().size(), 49u) << name;
    ForgetServerKey();
    EXPECT_TRUE(LoadServerKey()) << name << ": the new key was saved";
    ForgetServerKey();
  }
}

TEST_F(ServerKeyTest, WithoutACipherKeyTheKeyIsNeverWritten) {
  // With the keychain locked the cipher's key is out of reach, so the key lives only in memory.
  keychains_.Lock();
  EXPECT_EQ(CopyServerKeyFingerprint().size(), 49u);
  EXPECT_FALSE(util::SettingsPreferences().CopyValue(util::kServerKeyKey.name));
}

// The same key at every start wherever a keychain keeps the cipher's key, a desktop keyring
// that keeps nothing ahead of the file store included; said, for the sharing pane, only
// where none keeps it.
TEST_F(ServerKeyTest, KeptWhereverAKeychainTakesTheCipherKeyAndSaidWhereNoneDoes) {
  const struct {
    const char* name;
    bool fileStoreBehind;
    bool kept;
  } cases[] = {
      {"a keyring that keeps nothing, then the file store", true, true},
      {"only a keyring that keeps nothing", false, false},
  };
  for (const auto& c : cases) {
    util::SettingsPreferences().Remove(util::kServerKeyKey.name);
    std::vector<std::shared_ptr<keychain::Keychain>> keychains{
        std::make_shared<testsupport::RefusingKeychain>(keychain::kNotAvailable)};
    // Only the first case puts the file keychain behind the refusing one.
    if (c.fileStoreBehind) keychains.push_back(keychains_.MakeFileKeychain());
    keychains_.Use(keychains);
    ForgetServerKey();
    const std::string first = CopyServerKeyFingerprint();
    ASSERT_EQ(first.size(), 49u) << c.name;
    // An empty reason means the key was kept; otherwise the reason is the text given to the
    // sharing pane.
    EXPECT_EQ(ServerKeyNotKeptReason(), c.kept ? "" : kServerKeyNotKept) << c.name;

    // NextRun and ForgetServerKey together stand for a restart, so the load must succeed exactly
    // when the key was kept.
    testsupport::TestKeychains::NextRun();
    ForgetServerKey();
    EXPECT_EQ(LoadServerKey(), c.kept) << c.name;
    EXPECT_EQ(CopyServerKeyFingerprint() == first, c.kept) << c.name;
  }
}

}  // namespace
}  // namespace sharing
