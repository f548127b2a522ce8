// The connect dialog offscreen: what it shows for a handed-in location and for a
// favourite, when Connect and Save may be pressed, the name sheet, and the alert of an FTP
// address that cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/browser/favourites/favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/remote_browser.h"
#include "app/browser/services/remote_rows.h"
#include "app/sharing/client/sharing_client.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/sharing_windows/peer_row_selection.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "platform/toolbox/controls/control.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/run_until.h"
#include "tests/support/test_keychains.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

// Favourites are cleared before and after each test. Every dialog opened through Open is
// remembered, so TearDown can release its windows.
class ConnectDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { browser::ClearFavourites(); }
  void TearDown() override {
    for (toolbox::Window* w : opened_) {
      // The controller is looked up again and checked, and only the windows it still has are
      // released; a dialog that connected has already given up its window.
      if (auto c = ConnectionControllerFor(*w)) {
        if (c->window()) c->window()->Release();
        if (c->alternateWindow()) c->alternateWindow()->Release();
      }
    }
    browser::ClearFavourites();
    browser::ClearHosts();
  }

  // The window is recorded before the controller is returned, so TearDown sees it even if an
  // assertion in the test fails.
  std::shared_ptr<ConnectionController> Open(const browser::ConnectDialogRequest& request = {}) {
    toolbox::Window* w = OpenConnectDialog(request);
    opened_.push_back(w);
    return ConnectionControllerFor(*w);
  }
  // Controls are found by the application signature and their id.
  static toolbox::Control* C(toolbox::Window* w, std::int32_t id) {
    return w->FindControl(kApplicationSignature, id);
  }
  // As the user types: the text, then the dialog hears of it.
  static void Type(ConnectionController& c, toolbox::Window* w, std::int32_t id, const std::string& text) {
    C(w, id)->SetText(text);
    c.controlTextDidChange(*C(w, id));
  }
  // Takes a screenshot only when the environment variable is set; otherwise nothing happens.
  static void Keep(toolbox::Window* w, const std::string& name) {
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) w->GrabToPng(std::string(dir) + "/" + name);
  }

  // Collects the alerts the dialog shows, so tests read ui_->alerts instead of a real window.
  fakes::ScopedFakeUi ui_;
  std::vector<toolbox::Window*> opened_;
};

// Each pre-filled location is split into protocol tag, host and path. An ftp address keeps its
// port in the host box and gets "/" as its path. An idisk location ending in -Public gets tag 5
// with an empty, disabled path. An empty host leaves Connect and Save off.
TEST_F(ConnectDialogTest, AHandedInLocationFillsTheFormOfItsProtocol) {
  struct Case {
    const char* preFill;
    int tag;
    const char* host;
    const char* path;
    const char* serverLabel;
    bool userEnabled, pathEnabled, connectEnabled;
    const char* image;
  } cases[] = {
      {"https://dav.example/team", 7, "dav.example", "/team", "Server:", true, true, true, "webdav_ssl"},
      {"ftp://files.example:2121", 2, "files.example:2121", "/", "Server:", true, true, true, "ftp"},
      {"idisk://member-Public", 5, "member", "", "iDisk Name:", false, false, true, "publicIdisk"},
      {"idisk://member/Docs", 4, "member", "/Docs", "iDisk Name:", false, true, true, "idisk"},
      {"ftps:///", 3, "", "/", "Server:", true, true, false, "ftp_ssl"},
      {"peer.example", 1, "peer.example", "", "Server:", true, false, true, "tricon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preFill);
    browser::ConnectDialogRequest r;
    r.preFill = c.preFill;
    auto dialog = Open(r);
    ASSERT_TRUE(dialog);
    toolbox::Window* w = dialog->window();
    EXPECT_EQ(C(w, kConnectProtocolPopup)->Value(), c.tag);
    EXPECT_EQ(C(w, kConnectHostBox)->Text(), c.host);
    EXPECT_EQ(C(w, kConnectPathBox)->Text(), c.path);
    EXPECT_EQ(C(w, kConnectServerLabel)->Text(), c.serverLabel);
    EXPECT_EQ(C(w, kConnectUserBox)->IsEnabled(), c.userEnabled);
    EXPECT_EQ(C(w, kConnectPathBox)->IsEnabled(), c.pathEnabled);
    EXPECT_EQ(C(w, kConnectOKButton)->IsEnabled(), c.connectEnabled);
    // Add-to-favourites is expected to follow Connect exactly in every case.
    EXPECT_EQ(C(w, kConnectAddToFavouritesButton)->IsEnabled(), c.connectEnabled);
    EXPECT_EQ(dialog->imageName(), c.image);
    // The picture it keeps is drawn beside the protocol: the grab there is not blank.
    const toolbox::Control* picture = C(w, kConnectProtocolImage);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->IsVisible());
    const toolbox::Image grab = w->Grab();
    const toolbox::Rect at = picture->Bounds();
    // The background is sampled 4 px left of the picture and 8 down. The picture counts as drawn
    // if more than 30 of the 256 pixels in its 16x16 corner differ from that sample.
    const std::uint32_t background = grab.Argb(static_cast<int>(at.x) - 4, static_cast<int>(at.y) + 8);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        drawn += grab.Argb(static_cast<int>(at.x) + x, static_cast<int>(at.y) + y) != background ? 1 : 0;
    EXPECT_GT(drawn, 30) << "the protocol's picture is not drawn";
    // The local path starts as the HOME directory of the process.
    EXPECT_EQ(C(w, kConnectLocalPathBox)->Text(), std::getenv("HOME"));
    EXPECT_TRUE(w->IsVisible());
  }
  // Only the first dialog is kept as a screenshot; the later ones are the same form with other
  // values.
  Keep(opened_.front(), "connect_dialog.png");
}

// An empty dialog starts on tag 1 with Connect off; a host of only spaces and tabs still leaves it
// off.
TEST_F(ConnectDialogTest, AnEmptyDialogWaitsForAServer) {
  auto dialog = Open();
  toolbox::Window* w = dialog->window();
  EXPECT_EQ(C(w, kConnectProtocolPopup)->Value(), 1);
  EXPECT_FALSE(C(w, kConnectOKButton)->IsEnabled());
  Type(*dialog, w, kConnectHostBox, "  \t");
  EXPECT_FALSE(C(w, kConnectOKButton)->IsEnabled()) << "blanks are no server";
  // Pressing Connect here must not close the window, since there is no server.
  dialog->ok();
  EXPECT_FALSE(w->IsReleased()) << "Connect without a server does nothing";
  Type(*dialog, w, kConnectHostBox, "files.example");
  EXPECT_TRUE(C(w, kConnectOKButton)->IsEnabled());
  EXPECT_TRUE(C(w, kConnectAddToFavouritesButton)->IsEnabled());
  EXPECT_EQ(C(w, kConnectAddToFavouritesButton)->Text(), "Add to My Servers");
}

// A copy reached by address connects through the sharing windows, so that the progress
// sheet (and a login asked again after a refusal) follows the connection.
TEST_F(ConnectDialogTest, ACopyByAddressConnectsWithTheProgressSheet) {
  // A bare address with a port and no scheme opens on tag 1, the form that connects by address.
  browser::ConnectDialogRequest r;
  r.preFill = "127.0.0.1:1";
  auto dialog = Open(r);
  toolbox::Window* w = dialog->window();
  ASSERT_EQ(C(w, kConnectProtocolPopup)->Value(), 1);
  Type(*dialog, w, kConnectUserBox, "anna");
  dialog->ok();
  // Found by its title: the request's number is the sharing client's to give.
  toolbox::Window* progress = nullptr;
  // The progress window is found by its title among all unreleased windows.
  for (const auto& window : toolbox::Window::AllWindows())
    if (!window->IsReleased() && window->Title() == "Connecting to: 127.0.0.1:1") progress = window.get();
  EXPECT_TRUE(progress) << "the connection has no progress sheet";
  // The connection's thread must not outlive the test: ending the process under it
  // crashed in the static tear-down when a loaded machine ran the thread late.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Cancelling runs at least once and repeats until no sharing client runs or 60 seconds pass; the
  // next check fails if the deadline ended the loop.
  do sharing::CancelSharingClients();
  while (sharing::RunningSharingClients() > 0 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(sharing::RunningSharingClients(), 0);
  // Released only if found, because a failed lookup leaves progress null.
  if (progress) progress->Release();
}

// A login as "anonymous" leaves both the user and the password box empty even though a password
// was handed in; any other user fills both.
TEST_F(ConnectDialogTest, AnAnonymousLoginFillsNeitherBox) {
  for (const char* user : {"anonymous", "someone"}) {
    browser::ConnectDialogRequest r;
    r.preFill = "ftp://files.example/pub";
    r.user = user;
    r.password = "secret";
    auto dialog = Open(r);
    const bool anonymous = std::string(user) == "anonymous";
    EXPECT_EQ(C(dialog->window(), kConnectUserBox)->Text(), anonymous ? "" : user);
    EXPECT_EQ(C(dialog->window(), kConnectPasswordField)->Text(), anonymous ? "" : "secret");
  }
}

TEST_F(ConnectDialogTest, AFavouriteIsSavedOnlyWhenSomethingChangedAndForgottenWithItsProtocol) {
  // Three favourites of three host types; the kHostBonjourPeer one must be left out of this form's
  // menu.
  browser::AddFavourite("Files", "files.example/pub", "someone", "pw", browser::kHostFTP, "/tmp");
  browser::AddFavourite("Peer", "peer:2550", "Guest", "", browser::kHostPeerByAddress, "");
  browser::AddFavourite("Bonjour", "Studio", "Guest", "", browser::kHostBonjourPeer, "");
  browser::ConnectDialogRequest r;
  r.favouriteName = "Files";
  auto dialog = Open(r);
  toolbox::Window* w = dialog->window();
  toolbox::Control* menu = C(w, kConnectFavouriteMenu);
  std::vector<std::string> offered;
  for (const auto& item : menu->PopUpMenu()->items()) offered.push_back(item.text);
  EXPECT_EQ(offered, (std::vector<std::string>{"None", "Files", "Peer"})) << "no Bonjour favourite here";
  ASSERT_TRUE(dialog->selectedFavourite());
  EXPECT_EQ(dialog->selectedFavourite()->name, "Files");
  // Menu value 1 is "None", so 2 is the first favourite, "Files".
  EXPECT_EQ(menu->Value(), 2);
  toolbox::Control* save = C(w, kConnectAddToFavouritesButton);
  EXPECT_EQ(save->Text(), "Save");
  // A favourite just chosen and unchanged cannot be saved.
  EXPECT_FALSE(save->IsEnabled());

  // Choosing it in the pop-up fills the form; unchanged it cannot be saved.
  dialog->favouriteChanged(*menu);
  EXPECT_EQ(C(w, kConnectHostBox)->Text(), "files.example");
  EXPECT_EQ(C(w, kConnectPathBox)->Text(), "/pub");
  EXPECT_EQ(C(w, kConnectUserBox)->Text(), "someone");
  EXPECT_EQ(C(w, kConnectPasswordField)->Text(), "pw");
  EXPECT_EQ(C(w, kConnectLocalPathBox)->Text(), "/tmp");
  EXPECT_EQ(C(w, kConnectProtocolPopup)->Value(), 2);
  EXPECT_TRUE(C(w, kConnectOKButton)->IsEnabled());
  // Typing the same user again keeps Save off: the form is compared with the favourite, not with
  // whether anything was typed.
  Type(*dialog, w, kConnectUserBox, "someone");
  EXPECT_FALSE(save->IsEnabled());
  Type(*dialog, w, kConnectPasswordField, "pw2");
  EXPECT_TRUE(save->IsEnabled()) << "a new password may be saved";
  // Setting the password back to what was saved turns Save off again.
  Type(*dialog, w, kConnectPasswordField, "pw");
  EXPECT_FALSE(save->IsEnabled());

  // Saving writes the form into the favourite.
  Type(*dialog, w, kConnectPathBox, "/incoming");
  // The address is rebuilt from the host box and the path box, "files.example" and "/incoming"
  // giving "files.example/incoming".
  dialog->saveFavourite();
  EXPECT_FALSE(save->IsEnabled());
  EXPECT_EQ(browser::FavouriteFindByName("Files")->address(), "files.example/incoming");
  EXPECT_TRUE(browser::FavouritesChanged());

  // Another protocol is another server: the favourite is let go even with the same fields.
  C(w, kConnectProtocolPopup)->SetValue(3);
  dialog->protocolTypeChanged();
  EXPECT_FALSE(dialog->selectedFavourite());
  // The favourite is let go, the menu goes back to "None", and Save turns into an enabled Add to
  // My Servers.
  EXPECT_EQ(menu->Value(), 1);
  EXPECT_EQ(save->Text(), "Add to My Servers");
  EXPECT_TRUE(save->IsEnabled());
  EXPECT_EQ(dialog->imageName(), "ftp_ssl");
}

// A saved password is read only once its key is found, which may be after the dialog
// opened: the dialog offers what the store holds when the favourite is chosen, fills an
// empty password box of the chosen one when the password is read, and keeps what a person
// typed.
TEST_F(ConnectDialogTest, ASavedPasswordReadAfterTheDialogOpenedIsTheOneOffered) {
  struct Case {
    const char* name;
    bool chosenBeforeRead;
    const char* typed;  // into the password box before the password is read; null: nothing
    const char* expected;
  };
  // The favourite is chosen either after the password is read or before it; in the second case the
  // box is either left empty or typed into first.
  const Case cases[] = {
      {"chosen after the password was read", false, nullptr, "secret"},
      {"chosen before, box left empty", true, nullptr, "secret"},
      {"chosen before, a password typed", true, "typed", "typed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared each round, so "Files" is always the only favourite and stays at menu position 2.
    browser::ClearFavourites();
    // As read while the key was still being looked for: no password yet.
    browser::AddFavourite("Files", "files.example/pub", "someone", "", browser::kHostFTP, "");
    auto dialog = Open();
    toolbox::Window* w = dialog->window();
    toolbox::Control* menu = C(w, kConnectFavouriteMenu);
    auto choose = [&] {
      menu->SetValue(2);
      dialog->favouriteChanged(*menu);
    };
    if (c.chosenBeforeRead) choose();
    if (c.typed) Type(*dialog, w, kConnectPasswordField, c.typed);
    // The password is set on the favourite first, and the dialogs are then told it has been read,
    // in that order.
    browser::FavouriteFindByName("Files")->setPassword("secret");
    ConnectDialogsFavouritePasswordsRead();
    if (!c.chosenBeforeRead) choose();
    EXPECT_EQ(C(w, kConnectPasswordField)->Text(), c.expected);
    // These rounds never start a key search, so Connect has nothing to wait for.
    EXPECT_FALSE(dialog->connectWaitsForPassword()) << "no search for the key was going on";
  }
}

// Chosen, and Connect clicked, while the key of its saved password is still being looked
// for: the Connect waits, and logs in with the password once it is read.
TEST_F(ConnectDialogTest, AConnectWaitsForTheChosenFavouritesPasswordStillBeingRead) {
  // A real test FTP server logs the commands it gets. The stored password is encrypted with the
  // test keychain key, and a keychain held for 10 seconds keeps the key search pending.
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  testsupport::TestKeychains keychains;
  const std::string password = server.Password();
  const auto edata =
      util::EncryptDataWithKey(values::Bytes(password.begin(), password.end()), keychains.Key());
  ASSERT_TRUE(edata);
  auto held = std::make_shared<testsupport::HeldKeychain>(keychains.home(), std::chrono::seconds(10));
  keychains.Use({held});
  // Keychain work is moved off the main thread, so the key search is still pending when the dialog
  // is used.
  util::KeepKeychainOffMainThread(true);
  auto& hooks = util::StoredPasswordHooksSlot::Get();
  const auto previousHook = hooks.keySettled;
  // When the key settles, the kept favourite passwords are deciphered and then the dialogs are
  // told. The previous hook is put back at the end.
  hooks.keySettled = [](bool) {
    browser::DecipherKeptFavouritePasswords();
    ConnectDialogsFavouritePasswordsRead();
  };
  values::Dictionary entry;
  // The favourite is built as a preference entry, with the password only in encrypted form under
  // "edata".
  entry.insert_or_assign("address", values::Value("127.0.0.1:" + std::to_string(server.Port()) + "/"));
  entry.insert_or_assign("user", values::Value(server.User()));
  entry.insert_or_assign("hostType", values::Value(values::Number::Int64(browser::kHostFTP)));
  entry.insert_or_assign("edata", values::Value(values::Data{*edata}));
  browser::AddFavouriteFromPreference("Files", values::Value(entry));
  EXPECT_TRUE(util::StoredPasswordKeyPending()) << "the key is looked for on the keychain's thread";

  auto dialog = Open();
  toolbox::Window* w = dialog->window();
  toolbox::Control* menu = C(w, kConnectFavouriteMenu);
  menu->SetValue(2);
  dialog->favouriteChanged(*menu);
  // Connect is pressed while the key search is pending: the dialog waits, turns Connect off and
  // sends nothing to the server.
  dialog->ok();
  EXPECT_TRUE(dialog->connectWaitsForPassword());
  EXPECT_FALSE(C(w, kConnectOKButton)->IsEnabled()) << "a second click has nothing to start";
  EXPECT_EQ(server.Commands().size(), 0U) << "nothing was sent without the password";

  // Releasing the held keychain lets the search finish. The hook then supplies the password, and
  // RunUntil waits until the server has seen a LIST command.
  held->Release();
  const auto listed = [&] {
    const auto commands = server.Commands();
    return std::any_of(commands.begin(), commands.end(),
                       [](const std::string& c) { return c.starts_with("LIST"); });
  };
  EXPECT_TRUE(testsupport::RunUntil(listed)) << "the saved login did not list the server";
  EXPECT_FALSE(dialog->connectWaitsForPassword());
  // The dialog's window is gone once the connection starts.
  EXPECT_FALSE(dialog->window()) << "the dialog closed as the connection started";
  util::KeepKeychainOffMainThread(false);
  hooks.keySettled = previousHook;
  browser::ClearHosts();
}

TEST_F(ConnectDialogTest, TheNameSheetRefusesATakenNameAndAddsANewFavourite) {
  browser::AddFavourite("Taken", "elsewhere/", "u", "", browser::kHostFTP, "");
  browser::ConnectDialogRequest r;
  r.preFill = "ftp://files.example/pub";
  r.user = "someone";
  r.password = "pw";
  auto dialog = Open(r);
  toolbox::Window* w = dialog->window();
  // saveFavourite with no favourite selected opens the name sheet instead of saving.
  dialog->saveFavourite();
  toolbox::Window* sheet = dialog->sheet();
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(C(sheet, kConnectSheetOKButton)->IsEnabled());
  // Blanks are no name, so OK stays off.
  Type(*dialog, sheet, kConnectSheetField, "  ");
  EXPECT_FALSE(C(sheet, kConnectSheetOKButton)->IsEnabled());
  // A taken name turns OK on; it is okSaveFavourite that refuses it, with an alert.
  Type(*dialog, sheet, kConnectSheetField, "Taken");
  EXPECT_TRUE(C(sheet, kConnectSheetOKButton)->IsEnabled());
  Keep(sheet, "connect_dialog_name_sheet.png");
  dialog->okSaveFavourite();
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message, "There is already a favourite with that name.");
  EXPECT_EQ(dialog->sheet(), sheet) << "the sheet stays for another name";

  // The surrounding spaces are trimmed, since the favourite is then found as "Files".
  Type(*dialog, sheet, kConnectSheetField, " Files ");
  dialog->okSaveFavourite();
  EXPECT_FALSE(dialog->sheet());
  const browser::FavouriteRef f = browser::FavouriteFindByName("Files");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->address(), "files.example/pub");
  EXPECT_EQ(f->hostType(), browser::kHostFTP);
  EXPECT_EQ(f->user(), "someone");
  EXPECT_EQ(f->password(), "pw");
  EXPECT_EQ(C(w, kConnectFavouriteMenu)->PopUpMenu()->items().back().text, "Files");
  // The new favourite is the last menu item and the selected one, so the menu value equals its
  // maximum.
  EXPECT_EQ(C(w, kConnectFavouriteMenu)->Value(), C(w, kConnectFavouriteMenu)->Maximum());
  EXPECT_EQ(C(w, kConnectAddToFavouritesButton)->Text(), "Save");
  EXPECT_FALSE(C(w, kConnectAddToFavouritesButton)->IsEnabled());
  ASSERT_TRUE(dialog->selectedFavourite());
  EXPECT_EQ(dialog->selectedFavourite()->name, "Files");
}

TEST_F(ConnectDialogTest, AnFTPAddressThatCannotBeUsedIsAlertedAndTheDialogStays) {
  browser::ConnectDialogRequest r;
  // Spaces in the host make the address unusable; the dialog alerts, stays open and adds no host.
  r.preFill = "ftp://bad host with spaces/";
  auto dialog = Open(r);
  dialog->ok();
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message, "The server or remote path is invalid.");
  EXPECT_EQ(ui_->alerts[0].explanation, "The server may not contain spaces or special characters.");
  EXPECT_FALSE(dialog->window()->IsReleased());
  EXPECT_EQ(browser::GetHostCount(), 0u);
}

// A login from a found service shows only the alternate form. Its menu holds "None" and the
// kHostBonjourPeer favourite, and no FTP favourite.
TEST_F(ConnectDialogTest, ABonjourLoginOffersOnlyFavouritesOfCopiesFoundByBonjour) {
  browser::AddFavourite("Studio login", "Studio", "maria", "pw", browser::kHostBonjourPeer, "");
  browser::AddFavourite("Files", "files.example/", "u", "", browser::kHostFTP, "");
  browser::ConnectDialogRequest r;
  r.bonjourHost = "127.0.0.1";
  r.serviceName = "Studio";
  auto dialog = Open(r);
  ASSERT_TRUE(dialog->bonjourForm());
  toolbox::Window* w = dialog->alternateWindow();
  ASSERT_TRUE(w);
  EXPECT_FALSE(dialog->window()->IsVisible()) << "only the login form shows";
  toolbox::Control* menu = C(w, kConnectAlternateFavouriteMenu);
  ASSERT_EQ(menu->PopUpMenu()->CountItems(), 2);
  EXPECT_EQ(menu->PopUpMenu()->items()[1].text, "Studio login");
  menu->SetValue(2);
  dialog->favouriteChanged(*menu);
  EXPECT_EQ(C(w, kConnectAlternateUserBox)->Text(), "maria");
  EXPECT_EQ(C(w, kConnectAlternatePasswordField)->Text(), "pw");
  // The chosen favourite is unchanged, so saving stays off until the user box differs from it.
  EXPECT_FALSE(C(w, kConnectAlternateAddToFavouritesButton)->IsEnabled());
  Type(*dialog, w, kConnectAlternateUserBox, "maria2");
  EXPECT_TRUE(C(w, kConnectAlternateAddToFavouritesButton)->IsEnabled());
  dialog->saveFavourite();
  EXPECT_EQ(browser::FavouriteFindByName("Studio login")->user(), "maria2");
  Keep(w, "connect_dialog_bonjour.png");
}

// Connect shows the server it connected to: its row under Remote Servers is selected and
// the main list shows its folder, whatever view was shown before.
class ConnectDialogWindowTest : public MainWindowFixture {
 protected:
  // The remote-rows service is installed after the fixture's own setup. TearDown clears hosts
  // before the fixture is torn down and removes the service last.
  void SetUp() override {
    MainWindowFixture::SetUp();
    browser::RemoteRowsServiceSlot::Set(std::make_unique<browser::BrowserRemoteRows>());
  }
  void TearDown() override {
    browser::ClearHosts();
    MainWindowFixture::TearDown();
    browser::RemoteRowsServiceSlot::Set(nullptr);
  }
  fakes::ScopedFakeUi ui_;
};

// The same connect is done from two different starting views, and the main list must end up on the
// new host's view in both.
TEST_F(ConnectDialogWindowTest, ConnectShowsTheServerItConnectedTo) {
  testservers::VsftpdServer server;
  ASSERT_TRUE(server.ok());
  Create();
  for (const queue::ViewID before : {queue::kMyDownloadsViewID, queue::kHistoryViewID}) {
    SCOPED_TRACE(before);
    // Hosts are cleared each round, so the new host is always the first one, with view
    // kFirstHostViewID.
    browser::ClearHosts();
    Pump();
    ASSERT_TRUE(SelectSourceListRow(before));
    Pump();
    ASSERT_EQ(GetMainWindowCurrentView(), before);
    browser::ConnectDialogRequest r;
    r.preFill = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/";
    toolbox::Window* w = OpenConnectDialog(r);
    ASSERT_NE(w, nullptr);
    auto dialog = ConnectionControllerFor(*w);
    // The login is set without Type; the connection still succeeds, as the host count checked
    // below shows.
    dialog->window()->FindControl(toolbox::kApplicationSignature, kConnectUserBox)->SetText(server.User());
    dialog->window()
        ->FindControl(toolbox::kApplicationSignature, kConnectPasswordField)
        ->SetText(server.Password());
    dialog->ok();
    // Pumping after ok() lets the connection's change of view reach the window before it is
    // checked.
    Pump();
    ASSERT_EQ(browser::GetHostCount(), 1u);
    const std::uint32_t row = browser::kFirstHostViewID;
    EXPECT_EQ(GetMainWindowCurrentView(), row);
  }
}

}  // namespace
}  // namespace ui
