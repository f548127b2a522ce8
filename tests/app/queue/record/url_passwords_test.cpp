// Passwords inside download URLs in the files the queue writes, enciphered by the
// stored-password cipher under a key in keychains of the test's own.

#include "app/queue/record/url_passwords.h"

#include <filesystem>
#include <map>

#include "app/engine/urls/url_list.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_element_record.h"
#include "app/queue/storage/queue_file.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/values/plist/plist.h"
#include "tests/app/queue/queue_test_support.h"
#include "tests/fakes/global_log_capture.h"
#include "tests/support/test_keychains.h"

namespace queue {
namespace {

using testing_support::QueueTest;
using values::Value;

std::optional<values::Bytes> Encipher(const std::string& s) {
  return util::EncryptStoredPassword(values::Bytes(s.begin(), s.end()));
}

class URLPasswordsTest : public QueueTest {
 protected:
  void Settings(bool encrypt) { util::WriteSetting(util::kEncryptQueueKey, encrypt); }
  // The keychain that holds the cipher's key.
  void InstallCipher() { keychains_.Restore(); }
  testsupport::TestKeychains keychains_;
  static values::Array Entries(const std::string& url) {
    return values::Array{Value(values::Dictionary{{"url", url}, {"referer", "http://r.example/"}})};
  }
};

TEST_F(URLPasswordsTest, StoredFormsByCase) {
  struct Case {
    const char* name;
    bool encrypt;
    bool cipher;
    const char* url;
    const char* storedURL;
    bool enciphered;
    bool withheld;
    const char* readBack;
  };
  const Case cases[] = {
      {"password enciphered beside the URL", true, true, "ftp://bob:s3cr%40t@h.example:2121/d/f.bin",
       "ftp://bob@h.example:2121/d/f.bin", true, false, "ftp://bob:s3cr%40t@h.example:2121/d/f.bin"},
      {"no password", true, true, "ftp://bob@h.example/f", "ftp://bob@h.example/f", false, false,
       "ftp://bob@h.example/f"},
      {"empty password dropped", true, true, "http://bob:@h.example/f", "http://bob@h.example/f", false,
       false, "http://bob@h.example/f"},
      {"no key: withheld", true, false, "https://u:pw@h.example/f", "https://u@h.example/f", false, true,
       "https://u@h.example/f"},
      {"encrypt queue off: as typed", false, true, "https://u:pw@h.example/f", "https://u:pw@h.example/f",
       false, false, "https://u:pw@h.example/f"},
  };
  for (const Case& c : cases) {
    Settings(c.encrypt);
    QueueHooksSlot::Get() = QueueHooks{};
    if (c.cipher) {
      InstallCipher();
    } else {
      keychains_.Lock();
    }
    bool withheld = false;
    const values::Array stored = URLListForStoring(Entries(c.url), &withheld);
    EXPECT_EQ(stored[0].Find("url")->StringOr(""), c.storedURL) << c.name;
    EXPECT_EQ(stored[0].Find(kEntryEncipheredURLPassword) != nullptr, c.enciphered) << c.name;
    EXPECT_EQ(stored[0].Find("referer")->StringOr(""), "http://r.example/") << c.name;
    EXPECT_EQ(withheld, c.withheld) << c.name;
    bool undecipherable = false;
    const values::Array back = URLListFromStored(stored, &undecipherable);
    EXPECT_EQ(back[0].Find("url")->StringOr(""), c.readBack) << c.name;
    EXPECT_FALSE(back[0].Find(kEntryEncipheredURLPassword)) << c.name;
    EXPECT_FALSE(undecipherable) << c.name;
  }
}

TEST_F(URLPasswordsTest, UndecipherablePasswordLeavesTheURLWithoutIt) {
  Settings(true);
  InstallCipher();
  values::Array stored = URLListForStoring(Entries("ftp://bob:pw@h.example/f"));
  stored[0].Put(kEntryEncipheredURLPassword, values::Data{{'n', 'o', 'p', 'e'}});
  bool undecipherable = false;
  const values::Array back = URLListFromStored(stored, &undecipherable);
  EXPECT_TRUE(undecipherable);
  EXPECT_EQ(back[0].Find("url")->StringOr(""), "ftp://bob@h.example/f");
}

TEST_F(URLPasswordsTest, QueueFileAndPartialPackageHoldNoPasswordInClear) {
  Settings(true);
  InstallCipher();
  const std::string folder = testsupport::MakeTempDir("pkg");
  const std::string dataFile = folder + "/f.bin.partial/f.bin";
  testsupport::WriteFile(dataFile, "partial data");

  auto e = std::make_unique<DownloadQueueElement>();
  e->uid = 77;
  e->filename = "f.bin";
  e->status = kStatusStopped;
  e->useAuth = true;
  e->authUser = "prompt-user";
  e->authPassword = "prompt-pass-7731";
  e->urlData = Entries("ftp://bob:url-pass-4412@h.example/f.bin");
  e->fileAlias = MakeAliasBytes(files::FileRef(dataFile));
  ASSERT_TRUE(e->fileAlias);
  WrapperRef w = DownloadQueueWrapper::Create(std::move(e));
  QueueItemsSet(77, w);
  ASSERT_TRUE(WritePartialProperties(w->element()).ok());
  ASSERT_TRUE(SaveQueueFile().ok());

  for (const std::string& path : {QueueFilePath(), folder + "/f.bin.partial/properties.plist"}) {
    const std::string bytes = testsupport::ReadFile(path);
    for (const char* secret : {"url-pass-4412", "prompt-pass-7731"}) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << path;
    }
    EXPECT_NE(bytes.find("ftp://bob@h.example/f.bin"), std::string::npos) << path;
  }

  ClearQueueTables();
  ASSERT_TRUE(LoadQueueFile().ok());
  WrapperRef back = LookUpDownloadWrapper(77);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->element().urlData[0].Find("url")->StringOr(""), "ftp://bob:url-pass-4412@h.example/f.bin");
  EXPECT_EQ(back->element().authPassword, "prompt-pass-7731");
}

// The key lost (no keychain holds it) or out of reach for now (a locked keychain): the
// load stops asking for it at the first value, and says so once.
TEST_F(URLPasswordsTest, LostKeyStopsReadingAndIsToldOnce) {
  for (bool locked : {false, true}) {
    Reset();
    Settings(true);
    InstallCipher();
    WriteQueueFile(Root({Record(1, kStatusStopped,
                                {{"url data", values::Array{Value(values::Dictionary{
                                                  {"url", "ftp://bob@h.example/f"},
                                                  {kEntryEncipheredURLPassword, values::Data{{'?'}}}})}}}),
                         Record(2, kStatusStopped, {{"EauthUser", values::Data{*Encipher("ann")}}}),
                         Record(3, kStatusStopped, {{"EauthPassword", values::Data{*Encipher("pw")}}})}));
    std::vector<std::string> shown;
    QueueHooksSlot::Get().showMessage = [&](const std::string& t) { shown.push_back(t); };
    std::shared_ptr<testsupport::LockedKeychain> keychain;
    if (locked) {
      keychain = keychains_.Lock();
    } else {
      keychains_.LoseKey();
    }
    ASSERT_TRUE(LoadQueueFile().ok());
    EXPECT_EQ(LookUpDownloadWrapper(1)->element().urlData[0].Find("url")->StringOr(""),
              "ftp://bob@h.example/f");
    EXPECT_EQ(LookUpDownloadWrapper(2)->element().authUser, "") << "no credentials read after the key failed";
    EXPECT_EQ(LookUpDownloadWrapper(3)->element().authPassword, "");
    EXPECT_EQ(shown.size(), 1u) << locked;
    // A locked keychain may keep the load waiting on each question (the desktop's keyring
    // asks its user): it is asked about the first value only.
    if (keychain) {
      EXPECT_LE(keychain->finds, 2);
    }
  }
}

// Credentials whose key is out of this run's reach (another keychain back end, a locked
// one) are written back byte for byte, with their use, and read in a later run that has
// the key again.
TEST_F(URLPasswordsTest, ValuesNoKeyOpensAreWrittenBackAsStored) {
  Settings(true);
  InstallCipher();
  const values::Bytes urlPassword = *Encipher("url-pw");
  const values::Bytes user = *Encipher("ann");
  const values::Bytes password = *Encipher("ann-pw");
  WriteQueueFile(
      Root({Record(1, kStatusStopped,
                   {{"url data", values::Array{Value(values::Dictionary{
                                     {"url", "ftp://bob@h.example/f"},
                                     {kEntryEncipheredURLPassword, values::Data{urlPassword}}})}}}),
            Record(2, kStatusStopped,
                   {{"EauthUser", values::Data{user}},
                    {"EauthPassword", values::Data{password}},
                    {"useAuth", true}})}));
  // This run: no key.
  keychains_.LoseKey();
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_EQ(LookUpDownloadWrapper(2)->element().authUser, "");
  EXPECT_FALSE(LookUpDownloadWrapper(2)->element().useAuth) << "no empty user name is sent in this run";
  MarkQueueDirty();
  ASSERT_TRUE(SaveQueueFile().ok());

  auto saved = values::ReadPropertyListFile(QueueFilePath());
  ASSERT_TRUE(saved.ok());
  const values::Array* elements = nullptr;
  ASSERT_EQ(saved->GetArray("Elements", elements), values::Lookup::kOk);
  std::map<std::int64_t, const Value*> byUID;
  for (const Value& e : *elements) {
    std::int64_t uid = 0;
    e.GetInt64("UID", uid);
    byUID[uid] = &e;
  }
  ASSERT_TRUE(byUID[1] && byUID[2]);
  const values::Array* urls = nullptr;
  ASSERT_EQ(byUID[1]->GetArray("url data", urls), values::Lookup::kOk);
  values::Bytes kept;
  EXPECT_EQ(urls->front().GetData(kEntryEncipheredURLPassword, kept), values::Lookup::kOk);
  EXPECT_EQ(kept, urlPassword);
  EXPECT_EQ(byUID[2]->GetData("EauthUser", kept), values::Lookup::kOk);
  EXPECT_EQ(kept, user);
  EXPECT_EQ(byUID[2]->GetData("EauthPassword", kept), values::Lookup::kOk);
  EXPECT_EQ(kept, password);
  bool useAuth = false;
  EXPECT_EQ(byUID[2]->GetBool("useAuth", useAuth), values::Lookup::kOk);
  EXPECT_TRUE(useAuth);

  // The next run has the key again.
  ClearQueueTables();
  InstallCipher();
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_EQ(LookUpDownloadWrapper(1)->element().urlData[0].Find("url")->StringOr(""),
            "ftp://bob:url-pw@h.example/f");
  EXPECT_EQ(LookUpDownloadWrapper(2)->element().authUser, "ann");
  EXPECT_EQ(LookUpDownloadWrapper(2)->element().authPassword, "ann-pw");
  EXPECT_TRUE(LookUpDownloadWrapper(2)->element().useAuth);
}

}  // namespace
}  // namespace queue

namespace queue {
namespace {

// A cipher without its key enciphers nothing: neither the prompt's password nor the one
// in the URL is written, and the log says so once.
TEST_F(URLPasswordsTest, CipherWithoutAKeyWritesNoPasswordAndTheLogSaysSoOnce) {
  GlobalLogCapture log;
  Settings(true);
  keychains_.Lock();
  gCredentialsNotSavedLogged = false;
  for (const char* url : {"ftp://bob:in-url-9@h.example/f", "ftp://bob@h.example/g"}) {
    DownloadQueueElement e;
    e.uid = 5;
    e.useAuth = true;
    e.authUser = "bob";
    e.authPassword = std::string(url).find("in-url") == std::string::npos ? "prompted-9" : "";
    e.urlData = Entries(url);
    const Value d = DownloadQueueElementCopyDictionary(e);
    for (const char* key : {"authPassword", "EauthPassword", "EauthUser"})
      EXPECT_EQ(d.Find(key), nullptr) << key;
    const Value* entry = &d.Find("url data")->AsArray()->front();
    EXPECT_EQ(entry->Find("url")->StringOr("").find("in-url-9"), std::string::npos);
    EXPECT_FALSE(entry->Find(kEntryEncipheredURLPassword));
  }
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].second, kCredentialsNotSavedMessage);
}

}  // namespace
}  // namespace queue
