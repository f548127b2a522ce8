// Importing another FTP program's shortcuts and the keychain's FTP logins as favourites:
// which URLs become which addresses, which passwords come from the keychain, that nothing
// is added twice, and that a hostile or damaged list imports nothing and says so.

#include "app/browser/favourites/bookmark_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/browser/favourites/favourites.h"
#include "app/browser/services/remote_rows.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/text/english_texts.h"
#include "platform/keychain/file_keychain.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/values/plist/plist.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_keychains.h"

namespace browser {
namespace {

using values::Value;

// The shortcut list: the root of a shortcuts file, or the other program's preference value.
std::string ShortcutsList(const std::vector<std::pair<std::string, std::string>>& shortcuts) {
  std::string out = "<dict><key>Shortcuts</key><dict><key>Shortcuts</key><array>\n";
  for (const auto& [name, url] : shortcuts) {
    out += "<dict>";
    if (!name.empty()) out += "<key>Name</key><string>" + name + "</string>";
    out += "<key>Remote Item</key><dict><key>Location</key><dict><key>URL</key><string>" + url +
           "</string></dict></dict></dict>\n";
  }
  return out + "</array></dict></dict>";
}
std::string Plist(const std::string& root) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + root + "\n</plist>\n";
}
std::string ShortcutsXml(const std::vector<std::pair<std::string, std::string>>& shortcuts) {
  return Plist(ShortcutsList(shortcuts));
}

struct Stored {
  std::string name, address, user, password;
  std::int32_t hostType;
  bool operator==(const Stored&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Stored& s) {
  return os << "{" << s.name << ", " << s.address << ", " << s.user << ", " << s.password << ", "
            << s.hostType << "}";
}

// The imports' counts, heard back at once: the tests' thread may wait on the keychain.
int ImportedFromFile(const std::string& path, bool showResult) {
  int added = -1;
  ImportFetchShortcuts(path, showResult, [&](int n) { added = n; });
  return added;
}
int ImportedFromAll() {
  int total = -1;
  ImportAllFTPBookmarks(std::nullopt, [&](int n, const std::string&) { total = n; });
  return total;
}

class BookmarkImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ui = std::make_unique<fakes::FakeUiServices>();
    ui_ = ui.get();
    fakes::InstallFakeUi(std::move(ui));
    dir_ = testsupport::MakeTempDir("import");
    ClearFavourites();
  }
  void TearDown() override {
    ClearFavourites();
    fakes::RemoveFakeUi();
    std::filesystem::remove(OtherProgramPreferencesFile());
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
  }
  void AddLogin(const std::string& server, const std::string& account, const std::string& path,
                std::uint16_t port, values::FourCharCode protocol, const std::string& password) {
    ASSERT_EQ(keychain_->AddInternetPassword(
                  {server, account, path, port, protocol, keychain::kAuthenticationDefault, password}),
              keychain::kNoErr);
  }
  static std::vector<Stored> Favourites() {
    std::vector<Stored> out;
    for (const auto& f : CopyFavouritesInStore())
      out.push_back({f->name(), f->address(), f->user().value_or(""), f->password(), f->hostType()});
    return out;
  }
  fakes::FakeUiServices* ui_ = nullptr;
  std::string dir_;
  // The logins, and the stored-password cipher's key for the favourites' passwords.
  testsupport::TestKeychains keychains_;
  std::shared_ptr<keychain::Keychain> keychain_ = keychains_.home();
};

TEST(BookmarkImportRules, ShortcutURLsBecomeLocationsAndAddresses) {
  struct Case {
    const char* url;
    std::optional<ImportedServer> expected;
  } cases[] = {
      {"ftp://alice@files.example/dir",
       ImportedServer{"ftp://files.example", "files.example/dir", "alice", "", 1}},
      {"ftp://files.example:2121/pub/",
       ImportedServer{"ftp://files.example:2121", "files.example:2121/pub/", "", "", 1}},
      {"ftps://bob:s%40cret@secure.example",
       ImportedServer{"ftps://secure.example", "secure.example", "bob", "s@cret", 4}},
      {"ftp://j%20doe:pw@h.example/a%20b",
       ImportedServer{"ftp://h.example", "h.example/a%20b", "j doe", "pw", 1}},
      {"ftps://h.example:21/", ImportedServer{"ftps://h.example:21", "h.example:21/", "", "", 4}},
      {"sftp://h.example/", std::nullopt},
      {"http://h.example/", std::nullopt},
      {"FTP://h.example/", std::nullopt},
      {"Ftps://h.example/", std::nullopt},
      {"ftp:///no-host", std::nullopt},
      {"ftp://", std::nullopt},
      {"ftp://a%2Fb/elsewhere", std::nullopt},
      {"ftp://a%00b/", std::nullopt},
      {"not a url at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ImportedServerForURL(c.url), c.expected) << c.url;
}

TEST(BookmarkImportRules, KeychainLoginsBecomeAddresses) {
  struct Case {
    keychain::InternetPassword item;
    std::int32_t hostType;
    std::optional<std::string> expected;
  } cases[] = {
      {{"files.example", "u", "/pub", 21, keychain::kProtocolFTP, keychain::kAuthenticationDefault, ""},
       kHostFTP,
       "files.example/pub"},
      {{"files.example", "u", "/pub", 21, keychain::kProtocolFTPS, keychain::kAuthenticationDefault, ""},
       kHostFTPS,
       "files.example:21/pub"},
      {{"files.example", "u", "", 2121, keychain::kProtocolFTP, keychain::kAuthenticationDefault, ""},
       kHostFTP,
       "files.example:2121/"},
      {{"files.example", "u", "", 0, keychain::kProtocolFTP, keychain::kAuthenticationDefault, ""},
       kHostFTP,
       "files.example/"},
      {{"files.example", "", "/x", 0, keychain::kProtocolFTPS, keychain::kAuthenticationDefault, ""},
       kHostFTPS,
       "files.example/x"},
      {{"", "u", "/x", 21, keychain::kProtocolFTP, keychain::kAuthenticationDefault, ""},
       kHostFTP,
       std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddressForKeychainItem(c.item, c.hostType), c.expected) << c.item.server;
}

TEST(BookmarkImportRules, MissingLevelsOrWrongTypesGiveNoShortcuts) {
  struct Case {
    const char* name;
    const char* xml;
    std::vector<FetchShortcut> expected;
  } cases[] = {
      {"root not a dictionary", "<plist><array/></plist>", {}},
      {"no outer Shortcuts", "<plist><dict/></plist>", {}},
      {"outer Shortcuts an array", "<plist><dict><key>Shortcuts</key><array/></dict></plist>", {}},
      {"inner Shortcuts a dictionary",
       "<plist><dict><key>Shortcuts</key><dict><key>Shortcuts</key><dict/></dict></dict></plist>",
       {}},
      {"a shortcut without Remote Item is skipped, the next one kept",
       "<plist><dict><key>Shortcuts</key><dict><key>Shortcuts</key><array>"
       "<dict><key>Name</key><string>broken</string></dict>"
       "<string>not a dictionary</string>"
       "<dict><key>Remote Item</key><dict><key>Location</key><string>x</string></dict></dict>"
       "<dict><key>Remote "
       "Item</key><dict><key>Location</key><dict><key>URL</key><integer>3</integer></dict></dict>"
       "</dict>"
       "<dict><key>Name</key><integer>7</integer><key>Remote Item</key><dict><key>Location</key><dict>"
       "<key>URL</key><string>ftp://h/</string></dict></dict></dict>"
       "</array></dict></dict></plist>",
       {FetchShortcut{std::nullopt, "ftp://h/"}}},
  };
  for (const auto& c : cases) {
    const ShortcutsReading r = ReadShortcutsBytes(c.xml, "f");
    EXPECT_EQ(r.problem, "") << c.name;
    EXPECT_EQ(r.shortcuts, c.expected) << c.name;
  }
}

TEST_F(BookmarkImportTest, AShortcutsFileBecomesFavouritesWithKeychainPasswords) {
  AddLogin("files.example", "alice", "", 0, keychain::kProtocolFTP, "from-keychain");
  AddFavourite("Work", "other.example", "", "", kHostFTP, "");
  AddFavourite("Known", "known.example/pub", "", "", kHostFTP, "");
  const std::string xml = ShortcutsXml({
      {"Files", "ftp://alice@files.example/dir"},
      {"", "ftp://files.example:2121/pub"},
      {"Work", "ftps://carol:pw@secure.example"},
      {"Again", "ftp://alice@files.example/dir"},
      {"Known again", "ftp://known.example/pub/"},
      {"Secure", "sftp://secure.example/"},
      {"Web", "http://secure.example/"},
      {"Caps", "FTP://caps.example/"},
  });
  const std::string path = Write("list.fetchShortcuts", xml);
  EXPECT_EQ(ImportedFromFile(path, true), 3);
  std::vector<Stored> expected = {
      {"Files", "files.example/dir", "alice", "from-keychain", kHostFTP},
      {"Known", "known.example/pub", "", "", kHostFTP},
      {"Work", "other.example", "", "", kHostFTP},
      {"Work 1", "secure.example", "carol", "pw", kHostFTPS},
      {"files.example:2121/pub", "files.example:2121/pub", "", "", kHostFTP},
  };
  EXPECT_EQ(Favourites(), expected);
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message, "3 bookmarks were imported.");
  EXPECT_EQ(ui_->alerts[0].explanation, std::nullopt);

  // The same list again, now in the binary encoding: everything is known.
  const auto binary = values::WritePropertyList(*values::ReadPropertyList(xml), values::PlistFormat::kBinary);
  ASSERT_TRUE(binary.ok());
  const std::string binaryPath = Write("binary.fetchShortcuts", std::string(binary->begin(), binary->end()));
  EXPECT_EQ(ImportedFromFile(binaryPath, false), 0);
  EXPECT_EQ(Favourites(), expected);
  EXPECT_EQ(ui_->alerts.size(), 1u);
}

// One bookmark is told as one.
TEST_F(BookmarkImportTest, OneImportedBookmarkIsToldInTheSingular) {
  util::RegisterEnglishTexts();
  const std::string path = Write("one.fetchShortcuts", ShortcutsXml({{"Only", "ftp://only.example/pub"}}));
  EXPECT_EQ(ImportedFromFile(path, true), 1);
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message, "1 bookmark was imported.");
}

TEST_F(BookmarkImportTest, AHostileOrDamagedFileImportsNothingAndSaysWhy) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* explanation;
  } cases[] = {
      {"huge.fetchShortcuts", std::string(kMaxShortcutsFileSize + 1, ' '),
       "The file \u201chuge.fetchShortcuts\u201d is too large to be a list of bookmarks."},
      {"text.fetchShortcuts", "ftp://h/",
       "The file \u201ctext.fetchShortcuts\u201d is not a list of bookmarks."},
      {"cut.fetchShortcuts", ShortcutsXml({{"A", "ftp://a.example/"}}).substr(0, 120),
       "The file \u201ccut.fetchShortcuts\u201d is not a list of bookmarks."},
      {"bplist.fetchShortcuts", std::string("bplist00\xff\xff\xff\xff", 12),
       "The file \u201cbplist.fetchShortcuts\u201d is not a list of bookmarks."},
  };
  for (const auto& c : cases) {
    ui_->alerts.clear();
    EXPECT_EQ(ImportedFromFile(Write(c.name, c.bytes), true), 0) << c.name;
    ASSERT_EQ(ui_->alerts.size(), 1u) << c.name;
    EXPECT_EQ(ui_->alerts[0].message, "0 bookmarks were imported.") << c.name;
    EXPECT_EQ(ui_->alerts[0].explanation, std::optional<std::string>(c.explanation)) << c.name;
  }
  ui_->alerts.clear();
  EXPECT_EQ(ImportedFromFile(dir_ + "/missing.fetchShortcuts", true), 0);
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].explanation,
            std::optional<std::string>("The file \u201cmissing.fetchShortcuts\u201d could not be opened."));
  EXPECT_TRUE(Favourites().empty());
}

TEST_F(BookmarkImportTest, EveryImportTakesTheOtherProgramsListAndTheKeychainOnce) {
  testsupport::WriteFile(OtherProgramPreferencesFile(),
                         Plist("<dict><key>Shortcuts</key>" +
                               ShortcutsList({{"Mirror", "ftp://mirror.example/pub"}}) + "</dict>"));
  AddLogin("plain.example", "u1", "/in", 21, keychain::kProtocolFTP, "p1");
  AddLogin("acct.example", "u2", "", 0, keychain::kProtocolFTPAccount, "p2");
  AddLogin("tls.example", "u3", "/", 21, keychain::kProtocolFTPS, "p3");
  AddLogin("mirror.example", "dup", "/pub", 21, keychain::kProtocolFTP, "p4");
  AddLogin("proxy.example", "u5", "", 3128, keychain::kProtocolHTTPProxy, "p5");
  EXPECT_EQ(ImportedFromAll(), 4);
  const std::vector<Stored> expected = {
      {"Mirror", "mirror.example/pub", "", "", kHostFTP},
      {"acct.example/", "acct.example/", "u2", "p2", kHostFTP},
      {"plain.example/in", "plain.example/in", "u1", "p1", kHostFTP},
      {"tls.example:21/", "tls.example:21/", "u3", "p3", kHostFTPS},
  };
  EXPECT_EQ(Favourites(), expected);
  EXPECT_EQ(ImportedFromAll(), 0);
  EXPECT_EQ(Favourites(), expected);
  EXPECT_TRUE(ui_->alerts.empty());
}

// The program's main thread never waits on the keychain: an import asked for while the
// keychain holds its calls returns at once, adds nothing yet, and adds the shortcuts (with
// the password the keychain holds for one) and the keychain's logins on the main thread
// once the keychain answers.
TEST_F(BookmarkImportTest, AnImportReadsTheKeychainOffTheMainThreadAndAddsOnIt) {
  AddLogin("files.example", "alice", "", 0, keychain::kProtocolFTP, "from-keychain");
  AddLogin("plain.example", "u1", "/in", 21, keychain::kProtocolFTP, "p1");
  const std::string path =
      Write("list.fetchShortcuts", ShortcutsXml({{"Files", "ftp://alice@files.example/dir"}}));
  const Stored shortcut{"Files", "files.example/dir", "alice", "from-keychain", kHostFTP};
  const Stored login{"files.example/", "files.example/", "alice", "from-keychain", kHostFTP};
  const Stored other{"plain.example/in", "plain.example/in", "u1", "p1", kHostFTP};
  struct Case {
    const char* name;
    bool all;  // every import, else the shortcuts file's alone
    std::vector<Stored> expected;
  };
  for (const Case& c :
       {Case{"a shortcuts file", false, {shortcut}}, Case{"every import", true, {shortcut, login, other}}}) {
    ClearFavourites();
    auto held = std::make_shared<testsupport::HeldKeychain>(keychain_, std::chrono::seconds(3));
    keychains_.Use({held});
    util::KeepKeychainOffMainThread(true);
    int added = -1;
    bool onMainThread = false;
    const auto heard = [&](int n) {
      added = n;
      onMainThread = runtime::IsMainThread();
    };
    if (c.all) {
      ImportAllFTPBookmarks(path, [&](int n, const std::string&) { heard(n); });
    } else {
      ImportFetchShortcuts(path, false, heard);
    }
    EXPECT_EQ(added, -1) << c.name << ": waited on the keychain";
    EXPECT_TRUE(Favourites().empty()) << c.name;
    held->Release();
    // Saving the favourites looks for the cipher's key on the keychain's thread as well.
    EXPECT_TRUE(testsupport::RunUntil([&] { return added >= 0 && !util::StoredPasswordKeyPending(); }))
        << c.name;
    util::KeepKeychainOffMainThread(false);
    EXPECT_TRUE(onMainThread) << c.name;
    EXPECT_EQ(added, static_cast<int>(c.expected.size())) << c.name;
    EXPECT_EQ(Favourites(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace browser
