// The preferences window's Passwords pane off-screen: it shows the stored authorisations
// (servers without their kind's default port, passwords masked), edits follow the rules
// (a kind named otherwise refused, a path made whole), and OK replaces the stored list in
// the keychain: a row without a server dropped, a text left as shown kept byte for byte.
// Cancel keeps the list; Reset Pane empties it.
#include "app/prefs/window/panes/passwords_pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/models/password_items.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/keychain/file_keychain.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_keychains.h"

namespace {

using namespace prefs_window;
using util::AuthItemRecord;
using util::MakeAuthItem;

// Latin-1 bytes, as an item migrated from the older store can hold.
const std::string kLatin1Password = "p\xE4ss";

class PasswordsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    util::ClearAuthItems();
    util::ReplaceAuthItems({
        MakeAuthItem(1, "files.example:21", "ann", "ftp-pw", "/", false),
        MakeAuthItem(0, "web.example:8080", "bob", kLatin1Password, "/docs/", true),
        MakeAuthItem(2, "secure.example:443", "cat", "tls-pw", "/", false),
    });
    util::ChangeSettings([](util::Settings& s) {
      s = util::Settings{};
      s.usePasswordData = false;
      s.savePasswordData = false;
    });
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    util::ClearAuthItems();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  static void Press(int id) {
    GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id)->Click();
    Pump();
  }
  static toolbox::ListView& List() { return *GetPasswordsPaneList(); }
  static std::vector<std::string> Column(toolbox::ListPropertyID column) {
    std::vector<std::string> out;
    for (toolbox::ListItemID row = 1; row <= List().ItemCount(); ++row)
      out.push_back(List().CellText(row, column));
    return out;
  }
  static void Type(toolbox::ListItemID row, toolbox::ListPropertyID column, const std::string& text) {
    ASSERT_TRUE(List().BeginEdit(row, column));
    List().CommitEdit(text);
  }
  // The list as the keychain holds it, read back as start-up reads it.
  static std::vector<AuthItemRecord> StoredInKeychain() {
    util::ClearAuthItems();
    util::LoadAuthItems();
    return util::CopyAuthItems();
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }

  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  // The keychain the credentials store keeps its list in.
  testsupport::TestKeychains keychains_;
};

TEST_F(PasswordsPaneTest, ShowsTheStoredItemsSortedWithoutDefaultPortsAndMasked) {
  ShowPreferencesWindow(kPasswordsPane);
  ASSERT_EQ(CurrentPreferencesPane(), kPasswordsPane);
  EXPECT_EQ(Column(kPasswordServerColumn),
            (std::vector<std::string>{"files.example", "secure.example", "web.example:8080"}));
  EXPECT_EQ(Column(kPasswordTypeColumn), (std::vector<std::string>{"ftp", "https", "http"}));
  EXPECT_EQ(Column(kPasswordUserColumn), (std::vector<std::string>{"ann", "cat", "bob"}));
  EXPECT_EQ(Column(kPasswordPathColumn), (std::vector<std::string>{"/", "/", "/docs/"}));
  for (const std::string& shown : Column(kPasswordColumn)) EXPECT_EQ(shown, kPasswordMask);
  for (const char* secret : {"ftp-pw", "tls-pw"}) {
    for (toolbox::ListPropertyID column :
         {kPasswordTypeColumn, kPasswordServerColumn, kPasswordUserColumn, kPasswordPathColumn}) {
      for (const std::string& shown : Column(column)) EXPECT_EQ(shown.find(secret), std::string::npos);
    }
  }
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    GetPreferencesWindow()->GrabToPng(std::string(keep) + "/passwords_pane.png");
}

TEST_F(PasswordsPaneTest, EditsAreStoredInTheKeychainAtOK) {
  ShowPreferencesWindow(kPasswordsPane);
  Press(kAddPasswordID);
  ASSERT_TRUE(List().IsEditing()) << "the new row's server opens for typing";
  List().CommitEdit(" new.example ");
  // Rows: files, new, secure, web.
  ASSERT_EQ(Column(kPasswordServerColumn)[1], "new.example");
  Type(2, kPasswordTypeColumn, "FTP");
  Type(2, kPasswordUserColumn, "dan");
  Type(2, kPasswordColumn, "new-pw");
  Type(2, kPasswordPathColumn, "pub/in");
  // A kind nothing knows is refused and the row keeps its own.
  Type(3, kPasswordTypeColumn, "gopher");
  EXPECT_EQ(Presenter().alerts.size(), 1u);
  EXPECT_EQ(List().CellText(3, kPasswordTypeColumn), "https");
  // The item of bob: its name edited, its unreadable password left as shown.
  Type(4, kPasswordUserColumn, "bobby");
  Type(4, kPasswordColumn, kPasswordMask);
  // Ann's item removed; a row left without a server is dropped.
  List().SetSelectedItems({1});
  Press(kRemovePasswordID);
  Press(kAddPasswordID);
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);

  const std::vector<AuthItemRecord> expected{
      MakeAuthItem(1, "new.example:21", "dan", "new-pw", "/pub/in/", false),
      MakeAuthItem(2, "secure.example:443", "cat", "tls-pw", "/", false),
      MakeAuthItem(0, "web.example:8080", "bobby", kLatin1Password, "/docs/", true),
  };
  EXPECT_EQ(util::CopyAuthItems(), expected);
  // The keychain's archive leaves out text that is not UTF-8, so the stored list holds the
  // other two; the running program keeps bob's item until it quits (the store says so).
  EXPECT_EQ(StoredInKeychain(), (std::vector<AuthItemRecord>{expected[0], expected[1]}));
}

TEST_F(PasswordsPaneTest, CancelKeepsTheListAndResetPaneEmptiesIt) {
  const std::vector<AuthItemRecord> before = util::CopyAuthItems();
  ShowPreferencesWindow(kPasswordsPane);
  Press(kResetPaneButtonID);
  EXPECT_EQ(List().ItemCount(), 0u);
  Press(kCancelButtonID);
  EXPECT_EQ(util::CopyAuthItems(), before);
  EXPECT_FALSE(util::CurrentSettings()->usePasswordData);

  ShowPreferencesWindow(kPasswordsPane);
  Press(kResetPaneButtonID);
  Press(kOKButtonID);
  EXPECT_TRUE(util::CopyAuthItems().empty());
  EXPECT_TRUE(StoredInKeychain().empty());
  // The pane's registered defaults.
  EXPECT_TRUE(util::CurrentSettings()->usePasswordData);
  EXPECT_TRUE(util::CurrentSettings()->savePasswordData);
}

// Opened while the stored list is still being read (the keychain holds its answer, as a
// desktop keyring does while its own prompt stands): the pane says so, fills itself when
// the read ends with a row typed meanwhile kept, and OK stores both.
TEST_F(PasswordsPaneTest, OpenedWhileTheStoredListIsReadItSaysSoAndFillsWhenTheReadEnds) {
  auto held = std::make_shared<testsupport::HeldKeychain>(keychains_.home());
  keychains_.Use({held});
  util::AuthItemsHooksSlot::Get().authItemsRead = [] { StoredPasswordsRead(); };
  util::ClearAuthItems();
  util::LoadAuthItemsOnFirstUse();
  util::KeepKeychainOffMainThread(true);
  const auto status = [] {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, kPasswordsStatusID);
  };

  ShowPreferencesWindow(kPasswordsPane);
  EXPECT_EQ(List().ItemCount(), 0u);
  ASSERT_NE(status(), nullptr);
  EXPECT_TRUE(status()->IsVisible());
  EXPECT_EQ(status()->Text(), "Reading the stored passwords from the keychain\xE2\x80\xA6");
  EXPECT_LE(status()->BestRect().width, status()->Bounds().width + 1);
  Press(kAddPasswordID);
  List().CommitEdit("typed.example");
  held->Release();
  // The keychain holds two of the three items (bob's text is not UTF-8: kept in memory only).
  EXPECT_TRUE(testsupport::RunUntil([] { return List().ItemCount() == 3; }, std::chrono::seconds(20), Pump))
      << "the pane was not filled when the read ended";
  EXPECT_EQ(Column(kPasswordServerColumn),
            (std::vector<std::string>{"files.example", "secure.example", "typed.example"}));
  EXPECT_EQ(status()->Text(), "");

  Press(kOKButtonID);
  // The save goes to the keychain's thread; the job handed over after it ends after it.
  std::atomic<bool> saved{false};
  util::RunKeychainJob([&saved] { saved = true; });
  EXPECT_TRUE(testsupport::RunUntil([&saved] { return saved.load(); }));
  util::KeepKeychainOffMainThread(false);
  util::AuthItemsHooksSlot::Get().authItemsRead = nullptr;
  std::vector<std::string> stored;
  for (const AuthItemRecord& item : StoredInKeychain()) stored.push_back(item.domain);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"files.example:21", "secure.example:443", "typed.example:80"}));

  // A keychain that cannot say what it holds (locked, refused) is said too, not taken for
  // an empty one.
  keychains_.Lock();
  util::ClearAuthItems();
  util::LoadAuthItemsOnFirstUse();
  ShowPreferencesWindow(kPasswordsPane);
  EXPECT_EQ(List().ItemCount(), 0u);
  EXPECT_EQ(status()->Text(), kUnreadablePasswordsText);
  // Shown whole, not cut off below its first line.
  EXPECT_LE(status()->BestRect().height, status()->Bounds().height + 1);
}

// A keychain that could not be read is read again each time the pane opens, away from the
// main thread: unlocked meanwhile in another program, its passwords show, and the pane no
// longer says that it cannot be read.
TEST_F(PasswordsPaneTest, AKeychainThatCouldNotBeReadIsReadAgainWhenThePaneOpens) {
  util::AuthItemsHooksSlot::Get().authItemsRead = [] { StoredPasswordsRead(); };
  const auto status = [] {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, kPasswordsStatusID);
  };
  keychains_.Lock();
  util::ClearAuthItems();
  util::LoadAuthItems();
  ASSERT_TRUE(util::AuthItemsUnreadable());
  ShowPreferencesWindow(kPasswordsPane);
  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->Text(), kUnreadablePasswordsText);
  Press(kCancelButtonID);

  keychains_.Restore();
  util::KeepKeychainOffMainThread(true);
  ShowPreferencesWindow(kPasswordsPane);
  // The keychain holds two of the three items (bob's text is not UTF-8).
  EXPECT_TRUE(testsupport::RunUntil([] { return List().ItemCount() == 2; }, std::chrono::seconds(20), Pump))
      << "the stored list was not read again";
  EXPECT_EQ(Column(kPasswordServerColumn), (std::vector<std::string>{"files.example", "secure.example"}));
  EXPECT_EQ(status()->Text(), "");
  EXPECT_FALSE(util::AuthItemsUnreadable());
  Press(kCancelButtonID);
  // Nothing of the keychain's thread outlives the test.
  std::atomic<bool> done{false};
  util::RunKeychainJob([&done] { done = true; });
  EXPECT_TRUE(testsupport::RunUntil([&done] { return done.load(); }));
  util::KeepKeychainOffMainThread(false);
  util::AuthItemsHooksSlot::Get().authItemsRead = nullptr;
}

TEST(PasswordItems, ServersAreShownWithoutTheirKindsDefaultPortAndGetItBack) {
  struct Case {
    int type;
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {1, "s.com:21", "s.com"},      {1, "s.com:2121", "s.com:2121"}, {2, "s.com:443", "s.com"},
      {0, "s.com:80", "s.com"},      {0, "s.com:443", "s.com:443"},   {2, "s.com:80", "s.com:80"},
      {0, "s.com:180", "s.com:180"}, {1, "*.s.org:21", "*.s.org"},
  };
  for (const Case& c : cases) {
    const std::vector<PasswordItem> rows =
        passwordItemsArray({MakeAuthItem(c.type, c.stored, "u", "p", "/x/", true)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].server, c.shown) << c.stored;
    ASSERT_NE(rows[0].type, nullptr);
    EXPECT_EQ(rows[0].type->type, c.type);
    EXPECT_TRUE(rows[0].neveruse);
    const std::vector<AuthItemRecord> back = AuthItemsFromPasswordItems(rows);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].domain, c.stored) << c.stored;
    EXPECT_EQ(back[0].path, "/x/");
  }
}

}  // namespace
