// The send-files window offscreen: what it shows for the files, the file-hosting entry
// chosen from the list, the manual entry for each protocol (one upload per file, with the
// destination each protocol needs), a saved server filling the form and the saving of a new
// one, the list entry kept when the server box holds too little, the file-hosting entry
// dropped when the connections change, the manual area folded and remembered, the columns
// offering the list's destinations with the choice carried between the tabs; and the
// authentication-failure window giving the upload a new login and starting it again.
#include "app/ui/upload_windows/send_files_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/remote_rows.h"
#include "app/upload/events/upload_questions.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/upload_hooks.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

// Each test starts with English texts, no favourites, empty upload tables, default upload hooks
// and no stored "ul disclosure" preference, which is why the manual area shows on first opening.
// Two files are made in a fresh temporary folder, one with a space in its name.
class SendFilesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    browser::ClearFavourites();
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    util::SetPreferenceValue("ul disclosure", values::Value());
    folder_ = testsupport::MakeTempDir("send-files");
    a_ = File("a.bin");
    b_ = File("b b.txt");
  }
  // Every send-files controller still on a window is cancelled and every active upload is
  // cancelled before the tables are cleared; the preference is cleared again so a folded area does
  // not carry into the next test.
  void TearDown() override {
    for (const auto& w : toolbox::Window::AllWindows())
      if (auto c = SendFilesControllerFor(*w)) c->cancel();
    for (const auto& item : upload::Uploads().activeUploads) upload::CancelUpload(item);
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    browser::ClearFavourites();
    util::SetPreferenceValue("ul disclosure", values::Value());
  }
  // Writes "bytes of " plus the name into the folder and returns the full path.
  std::string File(const std::string& name) {
    testsupport::WriteFile(folder_ + "/" + name, "bytes of " + name);
    return folder_ + "/" + name;
  }
  // Returns null when no window opened, otherwise the controller found for that window.
  std::shared_ptr<HostListWindowController> Open(const std::vector<std::string>& paths) {
    toolbox::Window* w = OpenSendFilesWindow(paths);
    return w ? SendFilesControllerFor(*w) : nullptr;
  }
  static toolbox::Control* C(toolbox::Window* w, std::int32_t id) {
    return w->FindControl(kApplicationSignature, id);
  }
  // Sets the text and then calls the controller's text-change handler by hand, so the test drives
  // the same path an edit would take.
  static void Type(HostListWindowController& c, std::int32_t id, const std::string& text) {
    C(c.window(), id)->SetText(text);
    c.controlTextDidChange(*C(c.window(), id));
  }
  // The protocol pop-up goes to protocolTypeChanged; any other pop-up ID is treated as the
  // favourites menu.
  static void Choose(HostListWindowController& c, std::int32_t popUp, int item) {
    C(c.window(), popUp)->SetValue(item);
    if (popUp == kSendProtocolPopup)
      c.protocolTypeChanged();
    else
      c.favouriteChanged();
  }
  // Writes a PNG only when the screenshot directory variable is set; otherwise it does nothing.
  static void Keep(toolbox::Window* w, const std::string& name) {
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) w->GrabToPng(std::string(dir) + "/" + name);
  }
  // Returns the queue order as it stands, so later checks compare against this copy.
  static std::vector<upload::UploadItemRef> Queued() { return upload::Uploads().queueOrder; }

  // The fake UI whose alert list the tests read.
  fakes::ScopedFakeUi ui_;
  std::string folder_, a_, b_;
};

TEST_F(SendFilesWindowTest, OpensForTheFilesWithTheFileHostListedAndChosenFromTheList) {
  auto c = Open({a_, b_});
  ASSERT_TRUE(c);
  toolbox::Window* w = c->window();
  // The title names only the first file, while the prompt lists every file separated by commas.
  EXPECT_EQ(w->Title(), "Send a.bin");
  EXPECT_EQ(C(w, kSendPrompt)->Text(), "Choose a computer to upload a.bin, b b.txt to:");
  EXPECT_TRUE(c->manualEntryShown()) << "the area shows the first time";
  EXPECT_TRUE(C(w, kSendHostBox)->IsVisible());
  // OK is checked through the controller and through the button, and both must agree.
  EXPECT_FALSE(c->okButtonEnabled()) << "nothing chosen, nothing typed";
  EXPECT_FALSE(C(w, kSendOKButton)->IsEnabled());
  // With no connections open, the list holds the file-hosting entry alone.
  ASSERT_EQ(c->hosts().size(), 1u);
  const toolbox::ListItemID row = c->RowForNames({"File Host"});
  ASSERT_NE(row, 0u);
  EXPECT_EQ(c->hostList()->CellText(row, kSendNameColumn), "File Host");
  // Every control's text fits its place.
  for (std::int32_t id : {kSendPrompt, kSendServerLabel, kSendUserLabel, kSendPasswordLabel, kSendPathLabel,
                          kSendAddToServersButton, kSendConnectButton, kSendOKButton, kSendCancelButton}) {
    toolbox::Control* control = C(w, id);
    // One point of slack is allowed between the control's best width and its bounds.
    EXPECT_LE(control->BestRect().width, control->Bounds().width + 1) << id << " " << control->Text();
  }
  c->hostList()->SetSelectedItems({row});
  EXPECT_TRUE(C(w, kSendOKButton)->IsEnabled());
  Keep(w, "send_files_window.png");
  // Sends one upload per file, in the order the paths were given, and closes the window.
  c->ok();
  const auto queued = Queued();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0]->name, "a.bin");
  EXPECT_EQ(queued[1]->name, "b b.txt");
  for (const auto& item : queued) EXPECT_EQ(item->type, upload::kHostTypeFileHosting);
  EXPECT_EQ(c->window(), nullptr) << "the window closed";
}

TEST_F(SendFilesWindowTest, ManualEntryQueuesOneUploadPerFileForEachProtocol) {
  // An old entry is seeded so the final check can see that new servers go in front of it.
  util::SetPreferenceValue("lastConnectHosts",
                           values::Value(values::Array{values::Value(std::string("old.test"))}));
  struct Case {
    int tag;
    const char* server;
    const char* user;
    const char* path;
    std::int32_t type;
    const char* host;
    const char* uploadPath;
    const char* storedUser;
  };
  const Case cases[] = {
      {2, " ftp://127.0.0.1:2121 ", "anna", "pub", upload::kHostTypeFTP, "ftp://127.0.0.1:2121", "/pub",
       "anna"},
      {3, "files.test", "u", "/in", upload::kHostTypeFTPS, "ftps://files.test", "/in", "u"},
      {6, "http://dav.test", "u", "/f", upload::kHostTypeWebDAV, "dav.test", "/f", "u"},
      {7, "https://dav.test", "u", "f", upload::kHostTypeSecureWebDAV, "dav.test", "/f", "u"},
      {1, "mac.local:2550", "Guest", "", upload::kHostTypePeerAddress, "mac.local:2551", "/", "Guest"},
      {5, "joe", "", "in", upload::kHostTypeIDisk, nullptr, "/joe-Public/", "public"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    // Cleared per case, so the two queued items checked below are this case's own.
    upload::ClearUploadTables();
    auto c = Open({a_, b_});
    ASSERT_TRUE(c);
    Choose(*c, kSendProtocolPopup, k.tag);
    Type(*c, kSendHostBox, k.server);
    // Only boxes the chosen protocol leaves enabled are typed.
    if (C(c->window(), kSendUserBox)->IsEnabled()) Type(*c, kSendUserBox, k.user);
    Type(*c, kSendPasswordField, "secret");
    if (C(c->window(), kSendPathBox)->IsEnabled()) Type(*c, kSendPathBox, k.path);
    EXPECT_TRUE(c->okButtonEnabled());
    c->ok();
    const auto queued = Queued();
    ASSERT_EQ(queued.size(), 2u);
    for (const auto& item : queued) {
      EXPECT_EQ(item->type, k.type);
      if (k.host) {
        EXPECT_EQ(item->hostName, k.host);
      }
      EXPECT_EQ(item->uploadPath, k.uploadPath);
      EXPECT_EQ(item->userName, k.storedUser);
      // The password is not checked for tag 5, whose stored user is "public".
      if (k.tag != 5) {
        EXPECT_EQ(item->pass, "secret");
      }
    }
  }
  // The servers typed, the latest first, each once.
  const auto hosts = util::ReadSetting(util::SettingKey<values::Value>{"lastConnectHosts"});
  ASSERT_TRUE(hosts && hosts->AsArray());
  ASSERT_GE(hosts->AsArray()->size(), 3u);
  EXPECT_EQ(*(*hosts->AsArray())[0].AsString(), "joe");
  EXPECT_EQ(*hosts->AsArray()->back().AsString(), "old.test");
}

TEST_F(SendFilesWindowTest, AnUnusableServerQueuesNothingAndSays) {
  auto c = Open({a_});
  // Protocol item 1 is the copy by address; a port that is not a number gives no destination.
  Choose(*c, kSendProtocolPopup, 1);
  Type(*c, kSendHostBox, "mac.local:http");
  c->ok();
  EXPECT_TRUE(Queued().empty());
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_NE(c->window(), nullptr) << "the window stays for a correction";
}

TEST_F(SendFilesWindowTest, ASavedServerFillsTheFormAndANewOneIsSavedByName) {
  browser::AddFavourite("Files", "ftp://files.test:2121/pub/in", "anna", "pw", browser::kHostFTP, "");
  browser::AddFavourite("Peer", "peer.local", "bob", "", browser::kHostBonjourPeer, "");
  auto c = Open({a_});
  // Only the FTP favourite is offered, so it is item 2 of the menu and a newly saved one becomes
  // item 3.
  ASSERT_EQ(c->favourites().size(), 1u) << "copies found by Bonjour are not offered";
  Choose(*c, kSendFavouriteMenu, 2);
  toolbox::Window* w = c->window();
  EXPECT_EQ(C(w, kSendProtocolPopup)->Value(), 2);
  // The scheme is dropped from the server box and the folder goes to the path box.
  EXPECT_EQ(C(w, kSendHostBox)->Text(), "files.test:2121");
  EXPECT_EQ(C(w, kSendPathBox)->Text(), "/pub/in");
  EXPECT_EQ(C(w, kSendUserBox)->Text(), "anna");
  EXPECT_EQ(C(w, kSendPasswordField)->Text(), "pw");
  EXPECT_EQ(C(w, kSendAddToServersButton)->Text(), "Save");
  // While the form matches the chosen favourite there is nothing to save; editing the path enables
  // Save.
  EXPECT_FALSE(C(w, kSendAddToServersButton)->IsEnabled()) << "the form holds the favourite";
  Type(*c, kSendPathBox, "/other");
  EXPECT_TRUE(C(w, kSendAddToServersButton)->IsEnabled());
  Keep(w, "send_files_favourite.png");

  // A new server: the name sheet; a name in use is refused and the sheet stays.
  Choose(*c, kSendProtocolPopup, 6);
  EXPECT_EQ(C(w, kSendAddToServersButton)->Text(), "Add to My Servers");
  Type(*c, kSendHostBox, "dav.test");
  Type(*c, kSendPathBox, "/team");
  // Opens the name sheet, whose OK stays disabled until a name is typed.
  c->addToMyServers();
  ASSERT_NE(c->sheet(), nullptr);
  toolbox::Control* name = C(c->sheet(), kSendSheetField);
  EXPECT_FALSE(C(c->sheet(), kSendSheetOKButton)->IsEnabled());
  name->SetText("Files");
  c->controlTextDidChange(*name);
  EXPECT_TRUE(C(c->sheet(), kSendSheetOKButton)->IsEnabled());
  // Called directly, as the sheet's OK would be; a name already in use raises one alert and the
  // sheet stays open.
  c->okSaveFavourite();
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message, "There is already a favourite with that name.");
  ASSERT_NE(c->sheet(), nullptr);
  // The second call reads the field's new text without a text-change notice.
  name->SetText("Team");
  c->okSaveFavourite();
  EXPECT_EQ(c->sheet(), nullptr);
  const browser::FavouriteRef saved = browser::FavouriteFindByName("Team");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->hostType(), browser::kHostWebDAV);
  // The saved address joins the server box and the path box: "dav.test" and "/team".
  EXPECT_EQ(saved->address(), "dav.test/team");
  EXPECT_EQ(C(w, kSendFavouriteMenu)->Value(), 3) << "the new server is chosen";
  EXPECT_FALSE(C(w, kSendAddToServersButton)->IsEnabled());
}

TEST_F(SendFilesWindowTest, TheListEntryIsUsedWhenTheServerBoxHoldsTooLittle) {
  struct Case {
    const char* server;
    std::int32_t type;
  };
  // A two-character server box loses to the chosen list entry (file hosting); three characters
  // make the manual FTP entry win.
  const Case cases[] = {{"ab", upload::kHostTypeFileHosting}, {"abc", upload::kHostTypeFTP}};
  for (const Case& k : cases) {
    upload::ClearUploadTables();
    auto c = Open({a_});
    Choose(*c, kSendProtocolPopup, 2);
    Type(*c, kSendHostBox, k.server);
    c->hostList()->SetSelectedItems({c->RowForNames({"File Host"})});
    c->ok();
    ASSERT_EQ(Queued().size(), 1u) << k.server;
    EXPECT_EQ(Queued()[0]->type, k.type) << k.server;
  }
}

TEST_F(SendFilesWindowTest, AChangeOfTheConnectionsDropsTheFileHost) {
  auto c = Open({a_});
  ASSERT_NE(c->RowForNames({"File Host"}), 0u);
  // A change of the connections rebuilds the list without the file-hosting entry, so its row is
  // gone (0) and OK goes off with it.
  util::PostConnectedHostListChanged();
  EXPECT_TRUE(c->hosts().empty());
  EXPECT_EQ(c->RowForNames({"File Host"}), 0u);
  EXPECT_FALSE(c->okButtonEnabled());
}

TEST_F(SendFilesWindowTest, TheFoldedAreaShrinksTheWindowAndIsRemembered) {
  auto c = Open({a_});
  toolbox::Window* w = c->window();
  const double full = w->ContentBounds().height;
  const double okTop = C(w, kSendOKButton)->Bounds().y;
  // Folding is done as a click would: the value is set to 0, then the controller is told.
  C(w, kSendDisclosure)->SetValue(0);
  c->disclosureToggled();
  EXPECT_FALSE(C(w, kSendHostBox)->IsVisible());
  EXPECT_LT(w->ContentBounds().height, full);
  EXPECT_LT(C(w, kSendOKButton)->Bounds().y, okTop) << "the buttons follow the bottom";
  EXPECT_LE(C(w, kSendOKButton)->Bounds().Bottom(), w->ContentBounds().height);
  // Typing is not possible while folded: Send needs a chosen entry.
  c->ok();
  EXPECT_TRUE(Queued().empty());
  Keep(w, "send_files_folded.png");
  c->cancel();
  // The fold was stored in the preference cleared by SetUp, so the new window opens folded.
  auto again = Open({a_});
  EXPECT_FALSE(again->manualEntryShown());
  EXPECT_FALSE(C(again->window(), kSendHostBox)->IsVisible());
}

TEST_F(SendFilesWindowTest, TheColumnsOfferTheListsDestinationsAndAFolderChosenThereIsTheDestination) {
  // An FTP server open in the remote browser with a folder and a file in its root folder.
  browser::ClearHosts();
  const browser::FTPNodeRef root = browser::FTPNodeCreateRoot("ftp://127.0.0.1:2121/in", std::string("u"),
                                                              std::string("p"), std::nullopt, false);
  ASSERT_TRUE(root);
  browser::AddFTPHost(root->ftpHostID(), false);
  auto incoming = std::make_shared<browser::FTPNode>("incoming", root->ftpHostID());
  auto readme = std::make_shared<browser::RemoteFile>();
  readme->name = "readme.txt";
  // Each pair is a folder node or a file; the root gets one of each.
  root->newItems({{incoming, nullptr}, {nullptr, readme}});

  auto c = Open({a_, b_});
  toolbox::Window* w = c->window();
  // The server's row and the file-hosting entry.
  ASSERT_EQ(c->hosts().size(), 2u);
  EXPECT_EQ(c->activeViewIndex(), kSendListTab);
  EXPECT_TRUE(C(w, kSendHostList)->IsVisible());
  EXPECT_FALSE(C(w, kSendHostBrowser)->IsVisible());
  EXPECT_EQ(c->tabs()->TabTitle(kSendListTab), "List");
  EXPECT_EQ(c->tabs()->TabTitle(kSendColumnsTab), "Columns");

  // The folder chosen in the list is chosen in the columns.
  const toolbox::ListItemID listRow = c->RowForNames({root->rowLabel(), "incoming"});
  ASSERT_NE(listRow, 0u);
  c->hostList()->SetSelectedItems({listRow});
  c->tabs()->ClickTab(kSendColumnsTab);
  EXPECT_EQ(c->activeViewIndex(), kSendColumnsTab);
  EXPECT_FALSE(C(w, kSendHostList)->IsVisible());
  EXPECT_TRUE(C(w, kSendHostBrowser)->IsVisible());
  toolbox::ColumnBrowser& columns = *c->hostBrowser();
  // Column paths join the names with "/:".
  EXPECT_EQ(columns.Path(), "/:" + root->rowLabel() + "/:incoming");
  EXPECT_TRUE(C(w, kSendOKButton)->IsEnabled());

  // The same places as the list, without the file (no place to send to); each column titled
  // by the folder before it.
  std::vector<std::string> firstColumn;
  for (toolbox::BrowserItemID item : columns.ColumnItems(0))
    firstColumn.push_back(HostListWindowController::EntryOfBrowserItem(item)->hostName);
  EXPECT_EQ(firstColumn, (std::vector<std::string>{root->rowLabel(), "File Host"}));
  const auto inRoot = columns.ColumnItems(1);
  // The root's column holds one item, the folder.
  ASSERT_EQ(inRoot.size(), 1u) << "readme.txt, a file, is offered";
  EXPECT_EQ(HostListWindowController::EntryOfBrowserItem(inRoot[0])->hostName, "incoming");
  EXPECT_EQ(columns.ColumnTitle(1), root->rowLabel());
  EXPECT_TRUE(columns.IsItemEnabled(inRoot[0]));
  // An offscreen window may never take focus, so a hidden window also passes.
  EXPECT_TRUE(columns.HasFocus() || !w->IsVisible()) << "the columns take the keyboard";
  Keep(w, "send_files_columns.png");

  // The root folder chosen in the columns is chosen in the list, and back.
  ASSERT_TRUE(columns.ClickItem(columns.ColumnItems(0)[0]));
  c->tabs()->ClickTab(kSendListTab);
  EXPECT_EQ(c->hostList()->SelectedItems(),
            std::vector<toolbox::ListItemID>{c->RowForNames({root->rowLabel()})});
  c->tabs()->ClickTab(kSendColumnsTab);
  EXPECT_EQ(columns.Path(), "/:" + root->rowLabel());

  // Nothing chosen in the columns: nothing to send to.
  columns.ClearSelection();
  EXPECT_FALSE(C(w, kSendOKButton)->IsEnabled());

  // A change of the connections keeps the path, drops the file host.
  ASSERT_TRUE(columns.SetPath("/:" + root->rowLabel() + "/:incoming"));
  // After the change the path stays, the first column keeps only the server, and OK stays on.
  util::PostConnectedHostListChanged();
  EXPECT_EQ(columns.Path(), "/:" + root->rowLabel() + "/:incoming");
  EXPECT_EQ(columns.ColumnItems(0).size(), 1u);
  EXPECT_TRUE(C(w, kSendOKButton)->IsEnabled());

  // Sent from the columns: the folder's own path, as the list gives it.
  c->ok();
  const auto fromColumns = Queued();
  ASSERT_EQ(fromColumns.size(), 2u);
  upload::ClearUploadTables();
  auto byList = Open({a_, b_});
  byList->hostList()->SetSelectedItems({byList->RowForNames({root->rowLabel(), "incoming"})});
  byList->ok();
  const auto fromList = Queued();
  ASSERT_EQ(fromList.size(), 2u);
  for (std::size_t i = 0; i < fromList.size(); ++i) {
    EXPECT_EQ(fromColumns[i]->type, upload::kHostTypeFTP);
    EXPECT_EQ(fromColumns[i]->type, fromList[i]->type);
    EXPECT_EQ(fromColumns[i]->hostName, fromList[i]->hostName);
    EXPECT_EQ(fromColumns[i]->uploadPath, fromList[i]->uploadPath);
    EXPECT_EQ(fromColumns[i]->userName, fromList[i]->userName);
    // The folder in the form every FTP path takes, as a drag onto it sends to it.
    EXPECT_EQ(fromColumns[i]->uploadPath, incoming->requestPath());
  }
  // The server is disconnected and the host list cleared so later tests start without it.
  browser::FTPNodeDisconnect(root);
  browser::ClearHosts();
}

TEST(UploadAuthFailureWindowTest, MessageNamesUserAndHost) {
  util::RegisterEnglishTexts();
  // The true flag gives the not-allowed message; false gives the rejected-password message.
  EXPECT_EQ(
      upload::UploadAuthFailureMessage("anna", "ftp.test", true),
      "The user anna is not allowed to upload to ftp.test. You may try again with a different user name.");
  EXPECT_EQ(upload::UploadAuthFailureMessage("anna", "ftp.test", false),
            "The password for anna was rejected by ftp.test, please try again.");
}

TEST_F(SendFilesWindowTest, TheAuthenticationFailureWindowRetriesWithTheNewLogin) {
  struct Case {
    toolbox::FourCharCode command;
    bool retried;
  };
  // Cancel leaves the login and the state alone; OK stores the new login and starts the upload
  // again.
  const Case cases[] = {{toolbox::kCommandCancel, false}, {toolbox::kCommandOK, true}};
  for (const Case& k : cases) {
    upload::ClearUploadTables();
    // A server that refuses at once: nothing listens on the port.
    auto item = upload::UploadItemCreateAndEnqueue(a_, "127.0.0.1:1", std::nullopt, "anna", "old", "/",
                                                   upload::kHostTypeFTP);
    ASSERT_TRUE(item);
    // The failure state is set by hand rather than reached through a connection.
    upload::RemoveFromWaitingList(item);
    item->SetState(upload::kUploadCredentialsRefused);
    toolbox::Window* w = ShowUploadAuthFailureWindow(item, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Title(), "Upload of a.bin failed");
    EXPECT_EQ(C(w, kAuthFailureMessage)->Text(),
              "The password for anna was rejected by ftp://127.0.0.1:1, please try again.");
    EXPECT_EQ(C(w, kAuthFailureUserBox)->Text(), "anna");
    if (k.command == toolbox::kCommandOK) Keep(w, "upload_auth_failure.png");
    // The padded user name is expected back as "bob" after OK.
    C(w, kAuthFailureUserBox)->SetText(" bob ");
    C(w, kAuthFailurePasswordField)->SetText("new pass");
    w->ProcessCommand(k.command);
    EXPECT_EQ(item->userName, k.retried ? "bob" : "anna");
    EXPECT_EQ(item->pass, k.retried ? "new pass" : "old");
    // A retried upload is either uploading or has a controller.
    EXPECT_EQ(item->stateValue == upload::kUploadUploading || item->controller != nullptr, k.retried);
    bool open = false;
    // The window counts as open only if it is still listed and not released; after both commands
    // it must be closed.
    for (const auto& window : toolbox::Window::AllWindows())
      open |= window.get() == w && !window->IsReleased();
    EXPECT_FALSE(open) << "the window closed";
  }
}

}  // namespace
}  // namespace ui
