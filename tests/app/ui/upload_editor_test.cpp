// The upload editor: the form an upload of each kind opens with, what a saved server puts
// in it, what saving writes back (load and save in turn give the upload back unchanged), and
// the window offscreen: its boxes, Save and Start, an empty server saving nothing, no editor
// for an upload that is running; and an upload's destination shown in the connect dialog.
#include "app/ui/upload_windows/upload_editor_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/favourites/favourites.h"
#include "app/browser/services/remote_rows.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/upload/engine/upload_engine.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/upload/upload_hooks.h"
#include "app/util/text/english_texts.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/controls/control.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;
constexpr const char* kDisk = "https://disk.test";
constexpr const char* kFileHost = "api.files.test";

TEST(UploadEditorFormTest, LoadThenSaveGivesEachKindOfUploadBack) {
  struct Case {
    const char* what;
    // Going by how the cases fill it, the stored upload holds host, user, password, path and host
    // type, in that order.
    UploadDestinationFields upload;
    // The form holds tag, server, user, password and path. The tag is the protocol popup's value:
    // the window test below reads 2 in the popup for an FTP upload.
    UploadEditorForm form;
  };
  // Worked example: the public folder stored at /joe-Public/in opens with "joe" as the server and
  // "/in" as the path. The member name and its suffix come off the path. A copy stored at 2551
  // opens with the port dropped and an empty path.
  const Case cases[] = {
      {"FTP", {"ftp.test:2121", "anna", "pw", "/pub/in", 1}, {2, "ftp.test:2121", "anna", "pw", "/pub/in"}},
      {"FTPS", {"ftp.test", "anna", "pw", "/", 4}, {3, "ftp.test", "anna", "pw", "/"}},
      {"WebDAV", {"dav.test", "u", "p", "/team", 6}, {6, "dav.test", "u", "p", "/team"}},
      {"secure WebDAV", {"dav.test:8443", "u", "p", "/a/b", 7}, {7, "dav.test:8443", "u", "p", "/a/b"}},
      {"copy by address", {"10.0.0.2:2551", "Guest", "", "/", 3}, {1, "10.0.0.2", "Guest", "", ""}},
      {"copy on another port", {"10.0.0.2:4001", "u", "p", "/", 3}, {1, "10.0.0.2:4000", "u", "p", ""}},
      {"copy at an IPv6 literal", {"[::1]:2551", "u", "p", "/", 3}, {1, "[::1]", "u", "p", ""}},
      {"copy found by Bonjour", {"Anna's Mac", "Guest", "", "/", 2}, {1, "Anna's Mac", "Guest", "", ""}},
      {"online disk", {kDisk, "joe", "pw", "/joe/Docs", 5}, {4, "joe", "joe", "pw", "/Docs"}},
      {"public folder", {kDisk, "public", "", "/joe-Public/in", 5}, {5, "joe", "public", "", "/in"}},
      {"public folder at its top", {kDisk, "public", "", "/joe-Public/", 5}, {5, "joe", "public", "", "/"}},
      {"file host", {kFileHost, "", "", "/", 8}, {8, kFileHost, "", "", ""}},
  };
  for (const Case& c : cases) {
    const UploadEditorForm form = UploadEditorFormFor(c.upload);
    // The online disk's user box is emptied by its tag; what it holds does not count.
    UploadEditorForm expected = c.form;
    // For tags 4 and 5, the form's own user is copied into the expectation, so that field alone is
    // left out of the comparison. Every other field must still match.
    if (expected.tag == 4 || expected.tag == 5) expected.user = form.user;
    EXPECT_EQ(form, expected) << c.what;
    // The upload's own host type goes in as the previous type. For the copy tag that choice
    // matters: a previous type of 2 keeps a Bonjour name, while 3 saves an address with a port.
    const auto saved = SaveUploadEditorForm(form, c.upload.hostType, kDisk, kFileHost);
    // ASSERT ends this case before *saved could be read from an empty optional.
    ASSERT_TRUE(saved) << c.what;
    EXPECT_EQ(*saved, c.upload) << c.what;
  }
}

// A scheme stored in front of the host is cut when the form opens, and any port after the host
// stays in the server box.
TEST(UploadEditorFormTest, AnUploadStoredWithItsSchemeOpensWithoutIt) {
  EXPECT_EQ(UploadEditorFormFor({"ftp://ftp.test:2121", "u", "p", "/in", 1}),
            (UploadEditorForm{2, "ftp.test:2121", "u", "p", "/in"}));
  EXPECT_EQ(UploadEditorFormFor({"ftps://ftp.test", "u", "p", "/", 4}),
            (UploadEditorForm{3, "ftp.test", "u", "p", "/"}));
  EXPECT_EQ(UploadEditorFormFor({"https://dav.test", "u", "p", "/", 7}),
            (UploadEditorForm{7, "dav.test", "u", "p", "/"}));
}

// Each case gives the previous type and what saving must give. A nullopt result means the form
// saves nothing.
TEST(UploadEditorFormTest, SavingNormalisesWhatWasTyped) {
  struct Case {
    const char* what;
    UploadEditorForm form;
    // The upload's host type before editing. In the cases, a copy-tag form keeps a Bonjour name
    // only when this is 2, and is saved as type 3 otherwise.
    std::int32_t previousType;
    std::optional<UploadDestinationFields> saved;
  };
  const Case cases[] = {
      {"a copy without a port gets the file port",
       {1, "mac.local", "u", "p", ""},
       3,
       UploadDestinationFields{"mac.local:2551", "u", "p", "/", 3}},
      {"a copy's sharing port is raised by one",
       {1, "mac.local:2550", "u", "p", ""},
       1,
       UploadDestinationFields{"mac.local:2551", "u", "p", "/", 3}},
      {"a Bonjour copy keeps its name",
       {1, "Anna's Mac", "u", "p", ""},
       2,
       UploadDestinationFields{"Anna's Mac", "u", "p", "/", 2}},
      {"a copy at a port that is no number", {1, "mac:x", "u", "p", ""}, 3, std::nullopt},
      {"folder without its leading slash and with a trailing one",
       {2, " ftp.test ", " u ", " p ", " pub/in/ "},
       1,
       UploadDestinationFields{"ftp.test", "u", " p ", "/pub/in", 1}},
      {"empty folder",
       {2, "ftp.test", "u", "p", ""},
       1,
       UploadDestinationFields{"ftp.test", "u", "p", "/", 1}},
      {"schemes typed are cut",
       {7, "https://dav.test", "u", "p", "/x"},
       6,
       UploadDestinationFields{"dav.test", "u", "p", "/x", 7}},
      {"ftps typed on FTP",
       {2, "ftps://ftp.test", "u", "p", "/"},
       1,
       UploadDestinationFields{"ftp.test", "u", "p", "/", 1}},
      {"public folder gets its suffix once",
       {5, "joe-Public", "", "", ""},
       5,
       UploadDestinationFields{kDisk, "public", "", "/joe-Public/", 5}},
      {"online disk takes the member as user",
       {4, "joe", "", "pw", "Docs"},
       1,
       UploadDestinationFields{kDisk, "joe", "pw", "/joe/Docs", 5}},
      {"file host takes the service's host",
       {8, "anything", "u", "p", ""},
       1,
       UploadDestinationFields{kFileHost, "u", "p", "/", 8}},
      {"empty server saves nothing", {2, "  \n", "u", "p", "/"}, 1, std::nullopt},
      {"unknown tag is a copy",
       {0, "h:1", "u", "p", ""},
       1,
       UploadDestinationFields{"h:1", "u", "p", "/", 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SaveUploadEditorForm(c.form, c.previousType, kDisk, kFileHost), c.saved) << c.what;
}

// Choosing a saved server fills the form from it. The current form is passed in as well.
TEST(UploadEditorFormTest, ASavedServerFillsTheFormByItsKind) {
  struct Case {
    browser::ConnectFavourite favourite;
    UploadEditorForm form;
  };
  // Of the current form's values, only the user "olduser" shows up in the expected forms, and only
  // for the two online disk cases.
  const UploadEditorForm current{2, "old", "olduser", "oldpw", "/old"};
  const Case cases[] = {
      {{"A", "https://dav.test/team/in", browser::kHostSecureWebDAV, "u", "p", ""},
       {7, "dav.test", "u", "p", "/team/in"}},
      {{"B", "ftp.test/pub", browser::kHostFTP, "u", "p", ""}, {2, "ftp.test", "u", "p", "/pub"}},
      {{"C", "ftps.test", browser::kHostFTPS, "u", "p", ""}, {3, "ftps.test", "u", "p", "/"}},
      {{"D", "mac.local:2550", browser::kHostPeerByAddress, "u", "p", ""},
       {1, "mac.local:2550", "u", "p", ""}},
      {{"E", "joe-Public", browser::kHostIDisk, "public", "", ""}, {5, "joe", "olduser", "", ""}},
      {{"F", "joe/Docs", browser::kHostIDisk, "joe", "pw", ""}, {4, "joe", "olduser", "pw", "/Docs"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UploadEditorFormForFavourite(c.favourite, current), c.form) << c.favourite.name;
}

// The uploads whose rows the list is told to draw again.
class RowsRedrawn : public upload::NoUploadListListener {
 public:
  // Only a reference is held, so the vector must outlive the listener. TearDown sets the slot to
  // null before the fixture's members go.
  explicit RowsRedrawn(std::vector<std::shared_ptr<upload::UploadItem>>& rows) : rows_(rows) {}
  // Every notice appends, so repeats and their order are kept. The OK test relies on this to
  // expect exactly one entry.
  void UploadRowChanged(const upload::UploadRowRef& row) override {
    // For a row that is no UploadItem, dynamic_pointer_cast gives null, and that null is recorded
    // as an entry.
    rows_.push_back(std::dynamic_pointer_cast<upload::UploadItem>(row));
  }

 private:
  std::vector<std::shared_ptr<upload::UploadItem>>& rows_;
};

// Each window test starts with English texts, no favourites, empty upload tables and reset hooks.
// The redraw recorder is the list listener, and a temporary folder holds a.bin for the uploads to
// name.
class UploadEditorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    browser::ClearFavourites();
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    upload::UploadListNoticesSlot::Set(std::make_unique<RowsRedrawn>(redrawn_));
    folder_ = testsupport::MakeTempDir("edit-upload");
    // Every upload made by Item names this file.
    testsupport::WriteFile(folder_ + "/a.bin", "bytes");
  }
  void TearDown() override {
    // Cancels any editor still open and releases any connect dialog window left over, so no window
    // outlives the tables cleared below.
    for (const auto& w : toolbox::Window::AllWindows()) {
      if (auto c = EditUploadControllerFor(*w)) c->cancel();
      if (auto c = ConnectionControllerFor(*w)) {
        if (c->window()) c->window()->Release();
      }
    }
    // Cancels each active upload, such as the one Start began, before waiting for the tasks to
    // end.
    for (const auto& item : upload::Uploads().activeUploads) upload::CancelUpload(item);
    // An upload started here runs on its own thread; it must end before the tables and the
    // process go, as the program's quit waits for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Runs the main loop in 20 ms slices between checks of the task count. It gives up when the 20
    // second deadline passes.
    while (upload::RunningUploadTaskCount() > 0 && std::chrono::steady_clock::now() < deadline)
      runtime::RunLoop::Main()->RunFor(std::chrono::milliseconds(20), true);
    // The tables are cleared only once the tasks have ended. The listener slot is emptied after
    // them.
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    upload::UploadListNoticesSlot::Set(nullptr);
    browser::ClearFavourites();
  }
  // Creates and enqueues an upload of a.bin as "anna"/"pw", then takes it off the waiting list at
  // once. In these tests, only the Start command starts an upload.
  upload::UploadItemRef Item(std::int32_t type, const std::string& host, const std::string& path) {
    auto item =
        upload::UploadItemCreateAndEnqueue(folder_ + "/a.bin", host, std::nullopt, "anna", "pw", path, type);
    // EXPECT rather than ASSERT, because this helper returns a value. A null item is still handed
    // back to the caller.
    EXPECT_TRUE(item);
    // Only a non-null item is taken off the waiting list.
    if (item) upload::RemoveFromWaitingList(item);
    return item;
  }
  // Controls are found by the application signature and their id.
  static toolbox::Control* C(toolbox::Window* w, std::int32_t id) {
    return w->FindControl(kApplicationSignature, id);
  }
  // A screenshot is written only when TRUVANE_SCREENSHOT_DIR is set. Otherwise nothing happens.
  static void Keep(toolbox::Window* w, const std::string& name) {
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) w->GrabToPng(std::string(dir) + "/" + name);
  }
  // Declared first, so it is destroyed after the other two members.
  fakes::ScopedFakeUi ui_;
  std::string folder_;
  std::vector<std::shared_ptr<upload::UploadItem>> redrawn_;
};

// Opens the editor on an FTP upload, checks every box, switches protocol twice, and saves with OK.
// Saving must change the item, mark the queue dirty, redraw its row once and close the window.
TEST_F(UploadEditorWindowTest, OpensOnTheUploadAndSavesWhatWasChanged) {
  auto item = Item(upload::kHostTypeFTP, "ftp://127.0.0.1:2121", "/in");
  toolbox::Window* w = ShowEditUploadWindow(item);
  ASSERT_NE(w, nullptr);
  auto c = EditUploadControllerFor(*w);
  EXPECT_EQ(w->Title(), "Edit Upload: a.bin");
  // 2 is the form's tag for an FTP upload, as in the round trip table.
  EXPECT_EQ(C(w, kEditUploadProtocolPopup)->Value(), 2);
  EXPECT_EQ(C(w, kEditUploadHostBox)->Text(), "127.0.0.1:2121");
  EXPECT_EQ(C(w, kEditUploadUserBox)->Text(), "anna");
  EXPECT_EQ(C(w, kEditUploadPasswordField)->Text(), "pw");
  EXPECT_EQ(C(w, kEditUploadPathBox)->Text(), "/in");
  EXPECT_EQ(c->imageName(), "ftp");
  // The file-hosting service is offered under what it is, not the gone service's name.
  toolbox::MenuRef protocols = C(w, kEditUploadProtocolPopup)->PopUpMenu();
  // The popup holds eight protocols. Its eighth item matches tag 8, the file host.
  ASSERT_EQ(protocols->CountItems(), 8);
  EXPECT_EQ(protocols->Item(8)->text, "File Host");
  for (std::int32_t id :
       {kEditUploadServerLabel, kEditUploadUserLabel, kEditUploadPasswordLabel, kEditUploadPathLabel,
        kEditUploadOKButton, kEditUploadStartButton, kEditUploadCancelButton}) {
    toolbox::Control* control = C(w, id);
    // Each label's and button's best width may exceed its bounds by at most one unit, so no text
    // is cut.
    EXPECT_LE(control->BestRect().width, control->Bounds().width + 1) << id << " " << control->Text();
  }
  Keep(w, "upload_editor.png");

  // Another protocol: the online disk's public folder dims user and path.
  C(w, kEditUploadProtocolPopup)->SetValue(5);
  // protocolTypeChanged is called by hand after SetValue to run what a user's choice runs.
  c->protocolTypeChanged();
  EXPECT_EQ(C(w, kEditUploadServerLabel)->Text(), "Online Disk Name:");
  EXPECT_FALSE(C(w, kEditUploadUserBox)->IsEnabled());
  EXPECT_FALSE(C(w, kEditUploadPathBox)->IsEnabled());
  // Switching to the public folder empties the password that the FTP upload had.
  EXPECT_EQ(C(w, kEditUploadPasswordField)->Text(), "");
  Keep(w, "upload_editor_public_disk.png");
  // 3 is the FTPS tag, so the save below gives kHostTypeFTPS.
  C(w, kEditUploadProtocolPopup)->SetValue(3);
  c->protocolTypeChanged();
  C(w, kEditUploadHostBox)->SetText("files.test");
  // "out/" is saved as "/out", the slash added in front and removed at the end.
  C(w, kEditUploadPathBox)->SetText("out/");
  C(w, kEditUploadPasswordField)->SetText("new");
  // Cleared first, so the check below sees only what this save set.
  upload::gUploadQueueDirty = false;
  w->ProcessCommand(toolbox::kCommandOK);
  EXPECT_EQ(item->type, upload::kHostTypeFTPS);
  EXPECT_EQ(item->hostName, "files.test");
  EXPECT_EQ(item->uploadPath, "/out");
  EXPECT_EQ(item->pass, "new");
  EXPECT_TRUE(upload::gUploadQueueDirty) << "the change is written at the next save";
  // Exactly one redraw, for the edited item.
  EXPECT_EQ(redrawn_, std::vector<std::shared_ptr<upload::UploadItem>>{item});
  EXPECT_EQ(EditUploadControllerFor(*w), nullptr) << "the window closed";
}

TEST_F(UploadEditorWindowTest, AnEmptyServerSavesNothingAndStartSavesAndStarts) {
  // Port 1 is used for the first host; it is replaced before Start.
  auto item = Item(upload::kHostTypeFTP, "ftp://127.0.0.1:1", "/in");
  toolbox::Window* w = ShowEditUploadWindow(item);
  auto c = EditUploadControllerFor(*w);
  // A server of spaces alone counts as empty, like "  \n" in the save table.
  C(w, kEditUploadHostBox)->SetText("  ");
  // save returns false, and the item's host stays as stored.
  EXPECT_FALSE(c->save());
  EXPECT_EQ(item->hostName, "ftp://127.0.0.1:1");
  EXPECT_NE(EditUploadControllerFor(*w), nullptr) << "the window stays open";
  C(w, kEditUploadHostBox)->SetText("127.0.0.1:2");
  // The Start command saves the new host first. It then starts the upload, which the next check
  // accepts as either the uploading state or a controller in place.
  w->ProcessCommand(kEditUploadStartCommand);
  EXPECT_EQ(item->hostName, "127.0.0.1:2");
  EXPECT_TRUE(item->stateValue == upload::kUploadUploading || item->controller) << "started";
  // A running upload gets no editor.
  EXPECT_EQ(ShowEditUploadWindow(item), nullptr);
}

TEST_F(UploadEditorWindowTest, ASavedServerChosenFillsTheBoxes) {
  // One favourite is a secure WebDAV server and one is a Bonjour peer. Only the first may appear
  // in the menu.
  browser::AddFavourite("Team", "https://dav.test/team", "bob", "secret", browser::kHostSecureWebDAV, "");
  browser::AddFavourite("Peer", "Anna's Mac", "bob", "", browser::kHostBonjourPeer, "");
  auto item = Item(upload::kHostTypeFTP, "ftp://127.0.0.1:2121", "/in");
  toolbox::Window* w = ShowEditUploadWindow(item);
  auto c = EditUploadControllerFor(*w);
  ASSERT_EQ(c->favourites().size(), 1u) << "copies found by Bonjour are not offered";
  // Value 1 is what the menu returns to once no server is chosen, as the end of this test shows,
  // so 2 picks the only offered favourite, "Team".
  C(w, kEditUploadFavouriteMenu)->SetValue(2);
  c->favouriteChanged();
  EXPECT_EQ(C(w, kEditUploadProtocolPopup)->Value(), 7);
  EXPECT_EQ(C(w, kEditUploadHostBox)->Text(), "dav.test");
  EXPECT_EQ(C(w, kEditUploadPathBox)->Text(), "/team");
  EXPECT_EQ(C(w, kEditUploadUserBox)->Text(), "bob");
  EXPECT_EQ(C(w, kEditUploadPasswordField)->Text(), "secret");
  // Changing the protocol forgets the chosen server.
  C(w, kEditUploadProtocolPopup)->SetValue(6);
  c->protocolTypeChanged();
  // A protocol change clears the chosen favourite, and the menu goes back to value 1.
  EXPECT_FALSE(c->selectedFavourite());
  EXPECT_EQ(C(w, kEditUploadFavouriteMenu)->Value(), 1);
}

// For each upload, ShowUploadDestination opens a connect dialog with its host and protocol set. A
// copy loses a 2551 port, and 4001 shows as 4000, as in the editor's form.
TEST_F(UploadEditorWindowTest, TheDestinationOpensInTheConnectDialog) {
  struct Case {
    std::int32_t type;
    const char* host;
    const char* path;
    const char* shownHost;
    int tag;
  };
  const Case cases[] = {
      {upload::kHostTypeFTP, "ftp://127.0.0.1:2121", "/in", "127.0.0.1:2121", 2},
      {upload::kHostTypeSecureWebDAV, "dav.test", "/team", "dav.test", 7},
      {upload::kHostTypePeerAddress, "mac.local:2551", "/", "mac.local", 1},
      {upload::kHostTypePeerAddress, "mac.local:4001", "/", "mac.local:4000", 1},
  };
  for (const Case& k : cases) {
    auto item = Item(k.type, k.host, k.path);
    ShowUploadDestination(item);
    toolbox::Window* dialog = nullptr;
    // Takes the last window that is not released and has a connection controller.
    for (const auto& w : toolbox::Window::AllWindows())
      if (!w->IsReleased() && ConnectionControllerFor(*w)) dialog = w.get();
    ASSERT_NE(dialog, nullptr) << k.host;
    EXPECT_EQ(C(dialog, kConnectHostBox)->Text(), k.shownHost);
    EXPECT_EQ(C(dialog, kConnectProtocolPopup)->Value(), k.tag);
    // Released before the next case, so each search finds only that case's dialog.
    ConnectionControllerFor(*dialog)->window()->Release();
  }
}

}  // namespace
}  // namespace ui
