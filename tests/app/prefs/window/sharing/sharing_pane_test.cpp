// The File Sharing pane off-screen: its three sections (Settings, Users, Trusted Computers),
// what each shows, what OK stores and hands to the running servers, what Reset Pane and
// Cancel do. A user added here logs in to this copy's real sharing server on loopback as
// another copy would; a stored password that is not text survives an OK byte for byte;
// the files the window writes are readable by their owner only.
#include "app/prefs/window/sharing/sharing_pane.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prefs/window/panes/downloads_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/prefs/window/sharing/sharing_users_editor.h"
#include "app/prefs/window/sharing/trusted_hosts_list.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/folder_operations.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/client/sharing_client_session.h"
#include "app/sharing/crypto/server_key.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/install/sharing_restart.h"
#include "app/sharing/install/sharing_services.h"
#include "app/sharing/server/sharing_server.h"
#include "app/sharing/services/host_key_question_service.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/windows/window.h"
#include "tests/app/sharing/sharing_test_support.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_keychains.h"

namespace {

using namespace prefs_window;

// These are folder identifiers. SetUp adds only kWorkFolder to the folder table, so the pane lists
// Work but not kSmartFolder.
constexpr std::uint32_t kWorkFolder = 0x100001;
constexpr std::uint32_t kSmartFolder = 0x400002;

// The fixture replaces the process-wide users table with Guest and bob, keeping the old table in
// oldUsers_. TearDown restores that table, removes the stored keys these tests write and clears
// the trusted hosts.
class SharingPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
    queue::AddFolder(kWorkFolder, "Work");
    // The users table is read and replaced only while the guard holds its region, for the whole
    // scope.
    runtime::RegionGuard inside(util::SharingUsersRegion());
    oldUsers_ = util::SharingUsers();
    // Guest has no folders. bob views Work, 22 and the smart folder, and downloads from Work only.
    // Later in this file 22 is listed as Received Files.
    util::SharingUsers() = {
        {"Guest", sharing::testing::User("Guest", "", {})},
        // bob also sees a smart folder, shared some other way: the pane does not list it.
        {"bob", sharing::testing::User("bob", "pw", {kWorkFolder, 22, kSmartFolder}, {kWorkFolder})},
    };
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    queue::ClearFolderTable();
    {
      runtime::RegionGuard inside(util::SharingUsersRegion());
      util::SharingUsers() = oldUsers_;
    }
    // OK writes these keys into the shared store, so they are removed after every test.
    for (const char* key : {"Users", "Bandwidth settings2", "server in Bandwidth settings", "Share Folders"})
      util::SettingsPreferences().Remove(key);
    // An empty preferences array leaves the shared host policy manager with no trusted hosts.
    sharing::HostPolicyManager::Default().ReconfigureFromPreferencesArray({});
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static void Press(int id) {
    C(id)->Click();
    Pump();
  }
  // This switches the File Sharing section through the section control and delivers the change as
  // a click would.
  static void ShowPart(int section) {
    C(kSharingSectionID)->SetValue(section);
    C(kSharingSectionID)->NotifyValueChanged();
    Pump();
  }
  // This is valid only while the preferences window shows the sharing pane's editor.
  static SharingUsersEditor& Users() { return *GetSharingUsersEditor(); }
  // List rows count from 1. The result follows the display order.
  static std::vector<std::string> Column(toolbox::ListView& list, toolbox::ListPropertyID column) {
    std::vector<std::string> out;
    for (toolbox::ListItemID row = 1; row <= list.ItemCount(); ++row)
      out.push_back(list.CellText(row, column));
    return out;
  }
  // A cell without a check box counts as unchecked.
  static std::vector<bool> Checks(toolbox::ListView& list, toolbox::ListPropertyID column) {
    std::vector<bool> out;
    for (toolbox::ListItemID row = 1; row <= list.ItemCount(); ++row)
      out.push_back(list.Cell(row, column).check_box().value_or(false));
    return out;
  }
  // Selects the row whose name matches exactly. A name not in the list leaves the selection as it
  // was.
  static void SelectUser(const std::string& name) {
    const std::vector<std::string> names = Column(Users().users(), kUserNameColumn);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) Users().users().SetSelectedItems({i + 1});
    }
    Pump();
  }
  // Returns null when no sheet is open, so callers can test for a closed sheet.
  static toolbox::Control* SheetControl(int id) {
    return Users().sheet() ? Users().sheet()->FindControl(toolbox::kApplicationSignature, id) : nullptr;
  }
  // The add-user sheet filled in and confirmed; answers whether it closed.
  static bool AddUser(const std::string& name, const std::string& password) {
    // If the Add button opened no sheet, nothing can be filled in.
    Press(kAddUserID);
    if (!Users().sheet()) return false;
    SheetControl(kUserSheetNameID)->SetText(name);
    SheetControl(kUserSheetNameID)->NotifyValueChanged();
    SheetControl(kUserSheetPasswordID)->SetText(password);
    SheetControl(kUserSheetOKID)->Click();
    Pump();
    // A refused name leaves the sheet open, so the answer is false.
    return Users().sheet() == nullptr;
  }
  // With no stored "Users" key, ReadSharingUsers gets a null pointer.
  static util::SharingUsersTable Stored() {
    const std::optional<values::Value> users = util::SettingsPreferences().CopyValue("Users");
    return util::ReadSharingUsers(users ? &*users : nullptr);
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }

  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  util::SharingUsersTable oldUsers_;
};

TEST_F(SharingPaneTest, TheUsersPartShowsEachUserAndTheFoldersTheChosenOneHas) {
  ShowPreferencesWindow(kSharingPane);
  EXPECT_TRUE(C(kShareFoldersID)->IsVisible());
  EXPECT_FALSE(C(kUsersListID)->IsVisible());
  ShowPart(kSharingUsersSection);
  for (int id : {kUsersListID, kAddUserID, kRemoveUserID, kChangePasswordID, kUserFoldersListID})
    EXPECT_TRUE(C(id)->IsVisible()) << id;
  EXPECT_FALSE(C(kShareFoldersID)->IsVisible());
  EXPECT_FALSE(C(kTrustedHostsListID)->IsVisible());

  // The order bob, Guest (and later bob, carol, Guest) is not byte order, where "Guest" would come
  // first.
  EXPECT_EQ(Column(Users().users(), kUserNameColumn), (std::vector<std::string>{"bob", "Guest"}));
  const struct {
    const char* user;
    std::vector<bool> view, download;
    bool removable;
  } cases[] = {
      {"bob", {true, true}, {true, false}, true},
      {"Guest", {false, false}, {false, false}, false},
  };
  for (const auto& c : cases) {
    SelectUser(c.user);
    // Every user sees the same two rows, Work and Received Files. bob's smart folder is never
    // listed.
    EXPECT_EQ(Column(Users().folders(), kUserFolderNameColumn),
              (std::vector<std::string>{"Work", "Received Files"}))
        << c.user;
    EXPECT_EQ(Checks(Users().folders(), kUserFolderViewColumn), c.view) << c.user;
    EXPECT_EQ(Checks(Users().folders(), kUserFolderDownloadColumn), c.download) << c.user;
    EXPECT_EQ(C(kRemoveUserID)->IsEnabled(), c.removable) << c.user;
  }
  // Guest stays whatever is pressed.
  Press(kRemoveUserID);
  EXPECT_EQ(Column(Users().users(), kUserNameColumn), (std::vector<std::string>{"bob", "Guest"}));

  // Another pane and back: the section chosen is the one shown.
  C(kPanePopUpID)->SetValue(1);
  C(kPanePopUpID)->NotifyValueChanged();
  Pump();
  EXPECT_FALSE(C(kUsersListID)->IsVisible());
  EXPECT_FALSE(C(kShareFoldersID)->IsVisible());
}

TEST_F(SharingPaneTest, TheAddUserSheetTakesOnlyNamesThatCanBeAFolderAndAnAddedUserLogsIn) {
  ShowPreferencesWindow(kSharingPane);
  ShowPart(kSharingUsersSection);

  // OK stays off until the name has something besides spaces.
  Press(kAddUserID);
  ASSERT_NE(Users().sheet(), nullptr);
  EXPECT_FALSE(SheetControl(kUserSheetOKID)->IsEnabled());
  // The name field holds only spaces, which counts as no name.
  SheetControl(kUserSheetNameID)->SetText("   ");
  SheetControl(kUserSheetNameID)->NotifyValueChanged();
  EXPECT_FALSE(SheetControl(kUserSheetOKID)->IsEnabled());
  SheetControl(kUserSheetCancelID)->Click();
  Pump();
  EXPECT_EQ(Users().sheet(), nullptr);

  const struct {
    const char* name;
    bool refused;
  } refusals[] = {
      {"a/b", true}, {".hidden", true}, {"..", true}, {"tab\there", true}, {"guest", true}, {"BOB", true},
  };
  for (const auto& c : refusals) {
    Presenter().alerts.clear();
    EXPECT_FALSE(AddUser(c.name, "x")) << c.name;
    EXPECT_EQ(Presenter().alerts.size(), 1u) << c.name;
    // A refused name keeps the sheet open, so it is cancelled before the next case.
    SheetControl(kUserSheetCancelID)->Click();
    Pump();
  }
  EXPECT_EQ(Column(Users().users(), kUserNameColumn), (std::vector<std::string>{"bob", "Guest"}));

  // The surrounding spaces are trimmed, making the user "carol". The password contains a two-byte
  // UTF-8 character.
  ASSERT_TRUE(AddUser("  carol ", "s3cr\xc3\xa9t"));
  EXPECT_EQ(Column(Users().users(), kUserNameColumn), (std::vector<std::string>{"bob", "carol", "Guest"}));
  // The new user is chosen, sees and fetches from Received Files only, and may send.
  EXPECT_EQ(Checks(Users().folders(), kUserFolderViewColumn), (std::vector<bool>{false, true}));
  EXPECT_EQ(Checks(Users().folders(), kUserFolderDownloadColumn), (std::vector<bool>{false, true}));
  EXPECT_EQ(Checks(Users().users(), kUserCanSendColumn), (std::vector<bool>{false, true, false}));
  // carol also gets Work to fetch from.
  Users().folders().ClickCheckBox(1, kUserFolderViewColumn);
  Users().folders().ClickCheckBox(1, kUserFolderDownloadColumn);
  // An existing name: only its password changes.
  ASSERT_TRUE(AddUser("bob", "new"));

  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  const util::SharingUsersTable stored = Stored();
  ASSERT_TRUE(stored.contains("carol"));
  const util::SharingUserRecord& carol = stored.at("carol");
  // The stored data must equal the password scrambled with the user's name.
  EXPECT_EQ(carol.passwordData, util::EncodeSharingPassword("s3cr\xc3\xa9t", "carol"));
  // Ticking Work adds it to carol's default Received Files (22), for viewing and for downloading.
  EXPECT_EQ(carol.viewUIDs, (std::vector<std::uint32_t>{kWorkFolder, 22}));
  EXPECT_EQ(carol.downloadUIDs, (std::vector<std::uint32_t>{kWorkFolder, 22}));
  // A quota of -1 is what a new user gets here.
  EXPECT_EQ(carol.quota, -1);
  EXPECT_TRUE(carol.canUpload);
  const util::SharingUserRecord& bob = stored.at("bob");
  EXPECT_EQ(bob.passwordData, util::EncodeSharingPassword("new", "bob"));
  EXPECT_EQ(bob.viewUIDs, (std::vector<std::uint32_t>{kWorkFolder, 22, kSmartFolder}))
      << "access to a folder the pane does not list is kept";
  EXPECT_EQ(bob.downloadUIDs, (std::vector<std::uint32_t>{kWorkFolder}));
  EXPECT_TRUE(stored.contains("Guest"));
  // OK marks Work as shared once a user has access to it.
  EXPECT_TRUE(queue::LookUpFolder(kWorkFolder)->flags() & queue::kFolderFlagShared);

  // Another copy logs in to this copy's server as carol; a wrong password is refused.
  auto listing = std::make_unique<sharing::testing::FakeListing>();
  listing->folders = {{kWorkFolder, "Work", 1}, {22, "Received Files", 0}};
  auto oldListing = sharing::SharedListingServiceSlot::Set(std::move(listing));
  sharing::SharingServerOptions options;
  // Port 0 lets the server take a free port, which port() reports.
  options.port = 0;
  options.loopbackOnly = true;
  options.loginTimeout = std::chrono::seconds(5);
  options.idleTimeout = std::chrono::seconds(5);
  auto server = sharing::SharingServer::Start(options);
  ASSERT_TRUE(server);
  sharing::SharingClientPolicy trusting;
  // This client policy accepts any host key and refuses an unsecured connection without asking.
  trusting.checkKey = [](const std::string&, const std::string&) { return true; };
  trusting.allowUnsecured = [](const std::string&, bool& asked) {
    asked = false;
    return false;
  };
  const struct {
    const char* user;
    const char* password;
    int result;
  } logins[] = {
      {"carol", "s3cr\xc3\xa9t", sharing::kSharingSuccess},
      {"carol", "secret", sharing::kSharingLoginRefused},
      {"bob", "new", sharing::kSharingSuccess},
  };
  for (const auto& login : logins) {
    sharing::SharingClientRequest request;
    request.address = "127.0.0.1:" + std::to_string(server->port());
    request.user = login.user;
    request.password = login.password;
    sharing::SharingClientSession session(request, trusting);
    EXPECT_EQ(sharing::RunSharingClientSession(session), login.result) << login.user << " " << login.password;
    // The host record the session created is removed, so every login starts without a known host.
    if (session.record()) sharing::RemovePeerHost(session.record()->hostID);
  }
  // The server is stopped before the listing service it uses is swapped back.
  server.reset();
  sharing::SharedListingServiceSlot::Set(std::move(oldListing));
}

TEST_F(SharingPaneTest, AStoredPasswordThatIsNotTextIsKeptByteForByteUntilANewOneIsSet) {
  // Bytes that unscramble to something that is not UTF-8.
  const values::Bytes unreadable = util::EncodeSharingPassword(std::string("\xff\xfe\x80", 3), "dora");
  {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    util::SharingUserRecord dora = sharing::testing::User("dora", "", {22});
    dora.passwordData = unreadable;
    // dora is put straight into the live table, under its region, as if she had been loaded from
    // the store.
    util::SharingUsers().insert_or_assign("dora", dora);
  }
  ShowPreferencesWindow(kSharingPane);
  ShowPart(kSharingUsersSection);
  SelectUser("dora");
  // Edited otherwise (may now send files), the password is left alone.
  ASSERT_EQ(Users().users().CellText(2, kUserNameColumn), "dora");
  Users().users().ClickCheckBox(2, kUserCanSendColumn);
  Press(kOKButtonID);
  ASSERT_TRUE(Stored().contains("dora"));
  // The bytes must be identical, although the window could not show them as text.
  EXPECT_EQ(Stored().at("dora").passwordData, unreadable);
  EXPECT_TRUE(Stored().at("dora").canUpload);

  // A password set in the window replaces it.
  ShowPreferencesWindow(kSharingPane);
  ShowPart(kSharingUsersSection);
  SelectUser("dora");
  Press(kChangePasswordID);
  ASSERT_NE(Users().sheet(), nullptr);
  SheetControl(kUserSheetPasswordID)->SetText("plain");
  SheetControl(kUserSheetOKID)->Click();
  Pump();
  Press(kOKButtonID);
  EXPECT_EQ(Stored().at("dora").passwordData, util::EncodeSharingPassword("plain", "dora"));
}

TEST_F(SharingPaneTest, TrustedKeysAreListedAndOnlyTheRemovedOnesLeaveTheStore) {
  sharing::HostPolicyManager& policy = sharing::HostPolicyManager::Default();
  // The third argument is shown in the session column: beta's true appears as the one ticked box
  // below.
  policy.AddHost("alpha.local", "aa:11", false);
  policy.AddHost("beta.local", "bb:22", true);
  // A host trusted without a key shows "Without enciphering" in the key column.
  policy.AddInsecureHost("gamma.local", false);
  ShowPreferencesWindow(kSharingPane);
  ShowPart(kSharingTrustSection);
  EXPECT_TRUE(C(kTrustedHostsListID)->IsVisible());
  EXPECT_FALSE(C(kUsersListID)->IsVisible());
  toolbox::ListView& list = GetTrustedHostsList()->list();
  EXPECT_EQ(Column(list, kTrustedHostColumn),
            (std::vector<std::string>{"alpha.local", "beta.local", "gamma.local"}));
  EXPECT_EQ(Column(list, kTrustedKeyColumn),
            (std::vector<std::string>{"aa:11", "bb:22", "Without enciphering"}));
  EXPECT_EQ(Checks(list, kTrustedSessionColumn), (std::vector<bool>{false, true, false}));

  // Rows 1 and 3 are alpha and gamma.
  list.SetSelectedItems({1, 3});
  Press(kRemoveTrustedHostID);
  EXPECT_EQ(Column(list, kTrustedHostColumn), (std::vector<std::string>{"beta.local"}));
  // Trusted while the window is open: kept at OK.
  policy.AddHost("delta.local", "dd:44", false);
  Press(kOKButtonID);
  // Only the hosts removed in the window lose their accept bits.
  EXPECT_EQ(policy.PolicyForHost("alpha.local", "aa:11") & sharing::kAcceptMask, 0);
  EXPECT_FALSE(policy.UnsecurePolicyForHost("gamma.local"));
  EXPECT_NE(policy.PolicyForHost("beta.local", "bb:22") & sharing::kAcceptMask, 0);
  EXPECT_NE(policy.PolicyForHost("delta.local", "dd:44") & sharing::kAcceptMask, 0);
}

TEST_F(SharingPaneTest, TheFileServersLimitsAreStoredAndFollowedAtOnce) {
  util::ChangeSettings([](util::Settings& s) {
    // These limits are in bytes per second. The pane shows 8192 as 8 with its box ticked, and 4096
    // as 4 unticked.
    s.serverSendBandwidth = {8192, true};
    s.serverReceiveBandwidth = {4096, false};
  });
  ShowPreferencesWindow(kSharingPane);
  EXPECT_EQ(C(kServerSendLimitOnID)->Value(), 1);
  EXPECT_EQ(C(kServerSendLimitID)->Text(), "8");
  EXPECT_EQ(C(kServerReceiveLimitOnID)->Value(), 0);
  EXPECT_EQ(C(kServerReceiveLimitID)->Text(), "4");

  // A limit below 1 KB/s is refused with the Settings section shown.
  ShowPart(kSharingUsersSection);
  C(kServerReceiveLimitID)->SetText("0");
  Presenter().alerts.clear();
  Press(kOKButtonID);
  ASSERT_NE(GetPreferencesWindow(), nullptr);
  EXPECT_EQ(Presenter().alerts.size(), 1u);
  EXPECT_TRUE(C(kServerReceiveLimitID)->IsVisible());

  C(kServerSendLimitOnID)->SetValue(0);
  C(kServerReceiveLimitOnID)->SetValue(1);
  // A typed 32 KB/s becomes 32 * 1024 = 32768 bytes per second.
  C(kServerReceiveLimitID)->SetText("32");
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  // The running file server reads these at every step of a transfer.
  EXPECT_EQ(util::CurrentSettings()->serverSendBandwidth, (util::BandwidthLimit{8192, false}));
  EXPECT_EQ(util::CurrentSettings()->serverReceiveBandwidth, (util::BandwidthLimit{32768, true}));
  // The receive limit is stored under "server in Bandwidth settings" and the send limit under
  // "Bandwidth settings2".
  const std::optional<values::Value> received =
      util::SettingsPreferences().CopyValue("server in Bandwidth settings");
  ASSERT_TRUE(received);
  EXPECT_EQ(received->Find("limit")->Int64Or(0), 32768);
  EXPECT_TRUE(received->Find("status")->BoolOr(false));
  const std::optional<values::Value> sent = util::SettingsPreferences().CopyValue("Bandwidth settings2");
  ASSERT_TRUE(sent);
  EXPECT_FALSE(sent->Find("status")->BoolOr(true));
}

TEST_F(SharingPaneTest, ResetPaneLeavesGuestAloneWithNoTrustAndCancelStoresNothing) {
  sharing::HostPolicyManager::Default().AddHost("alpha.local", "aa:11", false);
  ShowPreferencesWindow(kSharingPane);
  C(kServerSendLimitOnID)->SetValue(1);
  C(kServerSendLimitID)->SetText("99");
  Press(kResetPaneButtonID);
  EXPECT_EQ(C(kServerSendLimitOnID)->Value(), 0);
  // The factory server limits are 16 KB/s in both directions, both off.
  EXPECT_EQ(C(kServerSendLimitID)->Text(), "16");
  EXPECT_EQ(C(kServerReceiveLimitOnID)->Value(), 0);
  EXPECT_EQ(C(kServerReceiveLimitID)->Text(), "16");
  ShowPart(kSharingUsersSection);
  // Reset leaves only Guest in the list.
  EXPECT_EQ(Column(Users().users(), kUserNameColumn), (std::vector<std::string>{"Guest"}));
  SelectUser("Guest");
  // Guest's view boxes are unticked for both listed folders.
  EXPECT_EQ(Checks(Users().folders(), kUserFolderViewColumn), (std::vector<bool>{false, false}));
  EXPECT_EQ(GetTrustedHostsList()->list().ItemCount(), 0u);

  // Cancel must leave bob in the live table and alpha trusted, although Reset had removed both in
  // the window.
  Press(kCancelButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    EXPECT_TRUE(util::SharingUsers().contains("bob"));
  }
  EXPECT_NE(
      sharing::HostPolicyManager::Default().PolicyForHost("alpha.local", "aa:11") & sharing::kAcceptMask, 0);

  // Reset and OK: only Guest, who sees nothing, and no trusted key.
  ShowPreferencesWindow(kSharingPane);
  Press(kResetPaneButtonID);
  Press(kOKButtonID);
  const util::SharingUsersTable stored = Stored();
  // After Reset and OK, the store holds only Guest, with no view access and quota -1, and no
  // trusted hosts.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored.at("Guest").viewUIDs.empty());
  EXPECT_EQ(stored.at("Guest").quota, -1);
  EXPECT_TRUE(sharing::HostPolicyManager::Default().ArrayForPreferences().empty());
}

// Answers every host-key question with Cancel, counting them (the user's "no").
class CountedRefusals : public sharing::HostKeyQuestionService {
 public:
  // Only a reference to the counter is held. The test puts the previous service back before its
  // counter goes out of scope.
  explicit CountedRefusals(std::atomic<int>& asked) : asked_(asked) {}
  sharing::HostKeyAnswer Ask(const sharing::HostKeyQuestion&) override {
    // The counter is atomic, and the test reads it with load() after each connection.
    ++asked_;
    return {};
  }

 private:
  std::atomic<int>& asked_;
};

// What to do with a computer not seen before and with one that offers no key: chosen on
// the Trusted Computers part, followed by the next connection to another copy after OK.
TEST_F(SharingPaneTest, TheHostPoliciesChosenAreFollowedByTheNextPeerConnection) {
  sharing::HostPolicyManager& policy = sharing::HostPolicyManager::Default();
  // Both policy keys are removed and the manager's defaults reloaded. This runs at the start and
  // at the end, so no policy set here outlives the test.
  const auto restore = [&policy] {
    util::RemoveSetting(util::kUnknownHostPolicyKey);
    util::RemoveSetting(util::kInsecureHostPolicyKey);
    policy.LoadDefaults();
  };
  restore();
  // The manager follows the policies as start-up makes it.
  sharing::FollowHostPolicySettings();
  std::atomic<int> asked{0};
  // Set returns the previous service, which is put back at the end.
  auto oldQuestions = sharing::HostKeyQuestionServiceSlot::Set(std::make_unique<CountedRefusals>(asked));
  auto oldListing = sharing::SharedListingServiceSlot::Set(std::make_unique<sharing::testing::FakeListing>());
  sharing::SharingServerOptions options;
  options.port = 0;
  options.loopbackOnly = true;
  options.loginTimeout = std::chrono::seconds(5);
  options.idleTimeout = std::chrono::seconds(5);
  auto server = sharing::SharingServer::Start(options);
  ASSERT_TRUE(server);
  const std::string address = "127.0.0.1:" + std::to_string(server->port());
  // The session is given no client policy of its own, so an unknown host key goes to the installed
  // question service. The host record is removed afterwards, so each connection meets the key as
  // new.
  const auto connect = [&address] {
    sharing::SharingClientRequest request;
    request.address = address;
    request.user = "bob";
    request.password = "pw";
    sharing::SharingClientSession session(request);
    const int result = sharing::RunSharingClientSession(session);
    if (session.record()) sharing::RemovePeerHost(session.record()->hostID);
    return result;
  };
  // The trusted host names are read from the manager's preferences array. A row without "hostname"
  // is skipped.
  const auto trusted = [&policy] {
    std::vector<std::string> hosts;
    for (const values::Value& row : policy.ArrayForPreferences()) {
      if (const values::Value* host = row.Find("hostname")) hosts.push_back(host->StringOr(""));
    }
    return hosts;
  };

  // By factory: the user is asked, and a "no" refuses the connection.
  EXPECT_NE(connect(), sharing::kSharingSuccess);
  EXPECT_EQ(asked.load(), 1);
  EXPECT_TRUE(trusted().empty());

  ShowPreferencesWindow(kSharingPane);
  ShowPart(kSharingTrustSection);
  EXPECT_TRUE(C(kUnknownHostPolicyID)->IsVisible());
  EXPECT_FALSE(C(kShareFoldersID)->IsVisible());
  // The factory choice for an unknown host is to ask.
  EXPECT_EQ(C(kUnknownHostPolicyID)->Value(), sharing::kUnknownHostAsk);
  EXPECT_EQ(C(kInsecureHostPolicyID)->Value(), 0);
  C(kUnknownHostPolicyID)->SetValue(sharing::kUnknownHostAccept);
  C(kInsecureHostPolicyID)->SetValue(1);
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  EXPECT_EQ(util::ReadStoredSetting(util::kUnknownHostPolicyKey), std::optional<std::int64_t>(2));
  EXPECT_EQ(util::ReadStoredSetting(util::kInsecureHostPolicyKey), std::optional<bool>(true));

  // Now a new computer's key is trusted and remembered without a question.
  EXPECT_EQ(connect(), sharing::kSharingSuccess);
  EXPECT_EQ(asked.load(), 1);
  // The new host is remembered by the address it was reached at.
  EXPECT_EQ(trusted(), (std::vector<std::string>{"127.0.0.1"}));
  bool interacted = true;
  // With insecure hosts accepted, a keyless host is let in and interacted is set to false, meaning
  // no question was asked.
  EXPECT_TRUE(policy.UnsecureConnectionToHost("keyless.local:2550", interacted));
  EXPECT_FALSE(interacted);

  // The window shows the policies in force; Reset Pane puts back asking, and OK stores it.
  ShowPreferencesWindow(kSharingPane);
  ShowPart(kSharingTrustSection);
  EXPECT_EQ(C(kUnknownHostPolicyID)->Value(), sharing::kUnknownHostAccept);
  EXPECT_EQ(C(kInsecureHostPolicyID)->Value(), 1);
  Press(kResetPaneButtonID);
  EXPECT_EQ(C(kUnknownHostPolicyID)->Value(), sharing::kUnknownHostAsk);
  EXPECT_EQ(C(kInsecureHostPolicyID)->Value(), 0);
  Press(kOKButtonID);
  // After OK the manager follows the reset policies at once.
  EXPECT_EQ(policy.UnknownHostPolicy(), sharing::kUnknownHostAsk);
  EXPECT_FALSE(policy.AlwaysAcceptInsecureHosts());
  {
    // The reset left Guest alone; bob is let in again so that only the key can refuse.
    runtime::RegionGuard inside(util::SharingUsersRegion());
    util::SharingUsers().insert_or_assign("bob", sharing::testing::User("bob", "pw", {22}));
  }
  // The key trusted earlier was forgotten by the reset, so the question comes again. That second
  // refusal is counted as 2.
  EXPECT_NE(connect(), sharing::kSharingSuccess) << "the reset also forgot the trusted key";
  EXPECT_EQ(asked.load(), 2);

  // The server is stopped first, then both services are put back, then the policy settings.
  server.reset();
  sharing::SharedListingServiceSlot::Set(std::move(oldListing));
  sharing::HostKeyQuestionServiceSlot::Set(std::move(oldQuestions));
  restore();
}

// The received-files folder is chosen on the My Downloads pane, but it is the sharing's:
// the File Sharing pane's reset puts it back into the download folder.
TEST_F(SharingPaneTest, ResetPanePutsTheReceivedFilesBackIntoTheDownloadFolder) {
  const std::filesystem::path elsewhere = std::filesystem::path(std::getenv("HOME")) / "Incoming Elsewhere";
  ShowPreferencesWindow(kDownloadsPane);
  // The next folder chooser is answered with this path.
  Presenter().folder_answers = {elsewhere.string()};
  Press(kChooseReceivedFolderID);
  ASSERT_EQ(C(kReceivedFolderPathID)->Text(), elsewhere.string());
  // The pane is switched through the pop-up directly so that the My Downloads edits stay in the
  // open window.
  const std::vector<PreferencePane>& panes = CopyPreferencePanes();
  for (std::size_t i = 0; i < panes.size(); ++i) {
    if (panes[i].ident == kSharingPane) C(kPanePopUpID)->SetValue(static_cast<std::int32_t>(i + 1));
  }
  C(kPanePopUpID)->NotifyValueChanged();
  Pump();
  ASSERT_EQ(CurrentPreferencesPane(), kSharingPane);
  Press(kResetPaneButtonID);
  const std::string inDownloads =
      (std::filesystem::path(C(kDownloadFolderPathID)->Text()) / "Received Files").string();
  EXPECT_EQ(C(kReceivedFolderPathID)->Text(), inDownloads);
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  EXPECT_EQ(util::CurrentSettings()->lastUploadFolderPath, inDownloads);
  // OK creates the reset folder.
  EXPECT_TRUE(std::filesystem::is_directory(inDownloads));
  EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "a folder dropped before OK is not made";
}

// Every section's texts fit their controls, the sheets' too; with TRUVANE_SCREENSHOT_DIR set
// each is kept as a picture.
TEST_F(SharingPaneTest, TextsFitInEveryPartAndSheet) {
  const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR");
  // Each visible check box, static text and push button must fit its best size with 0.5 of slack,
  // and static text must fit in height too. Each must end inside the window's width. With keep
  // set, the window is saved under its name.
  const auto check = [&](toolbox::Window& w, const std::string& name) {
    for (toolbox::Control* control : w.Controls()) {
      if (!control->IsVisible()) continue;
      if (control->kind() != toolbox::ControlKind::kCheckBox &&
          control->kind() != toolbox::ControlKind::kStaticText &&
          control->kind() != toolbox::ControlKind::kPushButton) {
        continue;
      }
      EXPECT_LE(control->BestRect().width, control->Bounds().width + 0.5) << name << ": " << control->Text();
      if (control->kind() == toolbox::ControlKind::kStaticText) {
        EXPECT_LE(control->BestRect().height, control->Bounds().height + 0.5)
            << name << ": " << control->Text();
      }
      EXPECT_LE(control->Bounds().Right(), w.ContentBounds().width) << name << ": " << control->Text();
    }
    if (keep) w.GrabToPng(std::string(keep) + "/sharing_" + name + ".png");
  };
  // A long key tests that the trusted list and key field still fit.
  sharing::HostPolicyManager::Default().AddHost("alpha.local",
                                                "3FA2:9C11:07BE:54D0:8E21:6BF3:0AC9:7712:D0E8:88AB", false);
  ShowPreferencesWindow(kSharingPane);
  check(*GetPreferencesWindow(), "settings");
  ShowPart(kSharingUsersSection);
  SelectUser("bob");
  check(*GetPreferencesWindow(), "users");
  for (toolbox::ListView* list : {&Users().users(), &Users().folders()}) {
    // A column may not be narrower than its title.
    for (toolbox::ListPropertyID column : list->Columns())
      EXPECT_GE(*list->ColumnWidth(column), *list->ColumnTitleWidth(column)) << column;
  }
  Press(kAddUserID);
  ASSERT_NE(Users().sheet(), nullptr);
  check(*Users().sheet(), "add_user_sheet");
  SheetControl(kUserSheetCancelID)->Click();
  Pump();
  Press(kChangePasswordID);
  ASSERT_NE(Users().sheet(), nullptr);
  check(*Users().sheet(), "password_sheet");
  SheetControl(kUserSheetCancelID)->Click();
  Pump();
  ShowPart(kSharingTrustSection);
  GetTrustedHostsList()->list().SetSelectedItems({1});
  // Selecting the row shows the whole key in the detail field.
  EXPECT_EQ(C(kTrustedKeyID)->Text(), "3FA2:9C11:07BE:54D0:8E21:6BF3:0AC9:7712:D0E8:88AB");
  check(*GetPreferencesWindow(), "trusted");
  toolbox::ListView& trusted = GetTrustedHostsList()->list();
  for (toolbox::ListPropertyID column : trusted.Columns())
    EXPECT_GE(*trusted.ColumnWidth(column), *trusted.ColumnTitleWidth(column)) << column;
}

// A sharing key that no keychain could keep for the next start is said on the Settings
// part, whole, and only there; a kept one says nothing.
TEST_F(SharingPaneTest, TheSettingsPartSaysWhenTheSharingKeyCannotBeKept) {
  const struct {
    const char* name;
    bool kept;
  } cases[] = {{"a keychain keeps it", true}, {"no keychain keeps it", false}};
  for (const auto& c : cases) {
    // Each case gets its own keychains. Locking them means no keychain can keep the key.
    testsupport::TestKeychains keychains;
    if (!c.kept) keychains.Lock();
    // The stored key is removed and the loaded one forgotten, so CopyOrCreateServerKey makes a new
    // one under this keychain state.
    util::SettingsPreferences().Remove(util::kServerKeyKey.name);
    sharing::ForgetServerKey();
    ASSERT_TRUE(sharing::CopyOrCreateServerKey()) << c.name;
    ShowPreferencesWindow(kSharingPane);
    ShowPart(kSharingSettingsSection);
    toolbox::Control* note = C(kServerKeyNoteID);
    ASSERT_NE(note, nullptr);
    // A kept key leaves the note empty.
    EXPECT_EQ(note->Text(), c.kept ? "" : sharing::kServerKeyNotKept) << c.name;
    // The note's height must fit in full.
    EXPECT_LE(note->BestRect().height, note->Bounds().height + 0.5) << c.name;
    ShowPart(kSharingUsersSection);
    // The note belongs to the Settings section only.
    EXPECT_FALSE(note->IsVisible()) << c.name;
    GetPreferencesWindow()->Release();
    sharing::ForgetServerKey();
  }
}

// The settings file holds the users' passwords (only scrambled) and the hosts database
// which keys are trusted: neither may be read, let alone changed, by other accounts.
TEST_F(SharingPaneTest, TheFilesTheWindowWritesAreTheirOwnersAlone) {
  sharing::HostPolicyManager::Default().AddHost("alpha.local", "aa:11", false);
  ShowPreferencesWindow(kSharingPane);
  ShowPart(kSharingUsersSection);
  ASSERT_TRUE(AddUser("erin", "pw"));
  ShowPart(kSharingTrustSection);
  GetTrustedHostsList()->list().SetSelectedItems({1});
  Press(kRemoveTrustedHostID);
  // OK writes both the settings file (the new user) and the hosts database (the removed key).
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  const std::string support = files::StandardFolderRef(files::StandardFolder::kApplicationSupport).Path();
  for (const std::string& path : {util::SettingsPreferences().PathFor(prefs::kApplicationDomain),
                                  support + "/" + sharing::kHostsDatabaseName}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // No group or other permission bit may be set. The message shows the permission bits in octal.
    EXPECT_EQ(st.st_mode & 0077, 0u) << path << " mode " << std::oct << (st.st_mode & 0777);
  }
}

// What the server says first on `fd`, or everything it answers to `request`; "" when the
// connection was cut or nothing came.
std::string FirstReply(int fd, const std::string& request = "") {
  // A negative fd means the connection was never made.
  if (fd < 0) return "";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE to the test
  // process.
  if (!request.empty() && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return "";
  char buf[4096];
  // A single recv waits for the first data or for the close. Zero (closed) or an error both give
  // "".
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// A peer that connects to the new share port the moment the servers listen there keeps its
// connection: OK after a change of the port restarts each sharing server once. (A second
// restart would close the listening sockets under the peer's waiting connections.)
TEST_F(SharingPaneTest, ASharePortChangeRestartsEachServerOnce) {
  // Each reservation returns the first of two consecutive loopback ports: the line-protocol server
  // uses port and the file server port + 1.
  const int before = testservers::ReserveLoopbackPorts(2);
  const int after = testservers::ReserveLoopbackPorts(2);
  ASSERT_GT(before, 0);
  ASSERT_GT(after, 0);
  // Advertising needs a discovery daemon, which has nothing to do with the restarts.
  util::SetAdvertiseSharingServices(false);
  util::ChangeSettings([&](util::Settings& s) {
    s.shareFolders = true;
    s.sharePort = static_cast<std::uint16_t>(before);
  });
  // The servers follow their settings as start-up makes them.
  sharing::FollowSharingServerSettings();
  sharing::StartSharingServers();
  ASSERT_TRUE(sharing::SharingServerRunning());
  ASSERT_TRUE(sharing::FileTransferServerRunning());

  int linePeer = -1;
  int filePeer = -1;
  // The callback runs when settings change. It connects only at the first change that includes the
  // share port, as linePeer's guard ensures, so the peers connect at the moment the change is
  // told.
  const int listener = util::ListenToSettingsChanges([&](const util::ChangedSettingKeys& keys) {
    if (!keys.contains(util::kSharePortSetting.key) || linePeer >= 0) return;
    linePeer = sharing::testing::ConnectLoopback(after);
    filePeer = sharing::testing::ConnectLoopback(after + 1);
  });
  ShowPreferencesWindow(kSharingPane);
  C(kSharePortID)->SetText(std::to_string(after));
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr) << "OK was refused";
  // Listening stops before the checks, so later setting changes cannot open more peers.
  util::StopListeningToSettingsChanges(listener);

  EXPECT_EQ(util::CurrentSettings()->sharePort, after);
  EXPECT_GE(linePeer, 0)
      << "the line-protocol server did not listen on the new port when the change was told";
  EXPECT_GE(filePeer, 0) << "the file server did not listen on the new port when the change was told";
  // The line-protocol server greets a connection; the file server asks for a login.
  EXPECT_FALSE(FirstReply(linePeer).empty()) << "the line-protocol server was restarted again";
  // Without a login the file server answers 401. rfind at position 0 tests that the reply starts
  // with that status line.
  EXPECT_EQ(FirstReply(filePeer, "BREW / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 401", 0), 0u)
      << "the file server was restarted again";
  for (int fd : {linePeer, filePeer})
    if (fd >= 0) ::close(fd);
  sharing::StopSharingServer();
  sharing::StopFileTransferServer();
  // This removes the advertise setting that was turned off at the start.
  util::RemoveSetting(util::kAdvertiseRendezvousKey);
}

}  // namespace
