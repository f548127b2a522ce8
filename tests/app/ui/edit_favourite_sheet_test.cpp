// A favourite's edit window offscreen: what it shows for each kind of favourite, what OK
// writes back (a new name, server and path), a name another favourite has refused with the
// window kept, and one window per favourite.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/browser/favourites/favourites.h"
#include "app/ui/connect_dialog/edit_favourite_sheet.h"
#include "platform/toolbox/controls/control.h"
#include "tests/fakes/fake_ui_services.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

// The fake UI records alerts instead of showing them. Favourites are cleared before and after each
// test, so names from one test never clash with the next.
class EditFavouriteSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { browser::ClearFavourites(); }
  void TearDown() override {
    // Cancels each window this test opened that still has a controller, so a failed expectation
    // leaves no sheet open. Windows whose controller is gone are skipped.
    for (toolbox::Window* w : opened_)
      if (auto c = EditFavouriteControllerFor(*w)) c->cancel();
    browser::ClearFavourites();
  }
  // Returns nullptr when no window opens; otherwise it remembers the window for TearDown and hands
  // back its controller.
  std::shared_ptr<EditFavouriteController> Open(const browser::FavouriteRef& f) {
    toolbox::Window* w = ShowEditFavouriteSheet(f);
    if (!w) return nullptr;
    opened_.push_back(w);
    return EditFavouriteControllerFor(*w);
  }
  static toolbox::Control* C(toolbox::Window* w, std::int32_t id) {
    return w->FindControl(kApplicationSignature, id);
  }
  static void Keep(toolbox::Window* w, const std::string& name) {
    // A PNG is written only when the screenshot directory variable is set; otherwise nothing is
    // saved.
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) w->GrabToPng(std::string(dir) + "/" + name);
  }
  // Every label and button is wide enough for its words.
  static void ExpectTextsFit(toolbox::Window* w) {
    // Unlike the download windows, only static text and push buttons are checked, and only for
    // width, with the same one-point allowance.
    for (toolbox::Control* c : w->Controls()) {
      const auto kind = c->kind();
      if (kind != toolbox::ControlKind::kStaticText && kind != toolbox::ControlKind::kPushButton) continue;
      if (c->Text().empty() || !c->IsVisible()) continue;
      EXPECT_LE(c->BestRect().width, c->Bounds().width + 1) << c->Text();
    }
  }

  fakes::ScopedFakeUi ui_;
  std::vector<toolbox::Window*> opened_;
};

TEST_F(EditFavouriteSheetTest, EachKindOfFavouriteShowsItsProtocolAndBoxes) {
  struct Case {
    const char* name;
    const char* address;
    const char* user;
    std::int32_t hostType;
    int tag;
    const char* host;
    const char* path;
    const char* userShown;
    const char* serverLabel;
    bool userEnabled, pathEnabled;
    const char* image;
  } cases[] = {
      {"Files", "127.0.0.1:2121/pub", "me", browser::kHostFTP, 2, "ftp://127.0.0.1:2121", "/pub", "me",
       "Server:", true, true, "ftp"},
      {"Secure", "ftps://files.example", "me", browser::kHostFTPS, 3, "ftps://files.example", "/", "me",
       "Server:", true, true, "ftp_ssl"},
      {"Team", "https://dav.example/team", "ann", browser::kHostSecureWebDAV, 7, "https://dav.example",
       "/team", "ann", "Server:", true, true, "webdav_ssl"},
      {"Public", "member-Public", "public", browser::kHostIDisk, 5, "member", "", "", "iDisk Name:", false,
       false, "publicIdisk"},
      {"Disk", "member/Docs", "member", browser::kHostIDisk, 4, "member", "/Docs", "", "iDisk Name:", false,
       true, "idisk"},
      {"Office", "office.example:2550", "bob", browser::kHostPeerByAddress, 1, "office.example:2550", "",
       "bob", "Server:", true, false, "tricon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = browser::AddFavourite(c.name, c.address, c.user, "secret", c.hostType, "/home/me/Servers");
    ASSERT_TRUE(f);
    auto sheet = Open(f);
    ASSERT_TRUE(sheet);
    toolbox::Window* w = sheet->window();
    EXPECT_EQ(w->Title(), c.name);
    EXPECT_EQ(C(w, kEditFavouriteNameBox)->Text(), c.name);
    EXPECT_EQ(C(w, kEditFavouriteProtocolPopup)->Value(), c.tag);
    EXPECT_EQ(C(w, kEditFavouriteHostBox)->Text(), c.host);
    EXPECT_EQ(C(w, kEditFavouritePathBox)->Text(), c.path);
    EXPECT_EQ(C(w, kEditFavouriteUserBox)->Text(), c.userShown);
    EXPECT_EQ(C(w, kEditFavouriteServerLabel)->Text(), c.serverLabel);
    EXPECT_EQ(C(w, kEditFavouriteUserBox)->IsEnabled(), c.userEnabled);
    EXPECT_EQ(C(w, kEditFavouritePathBox)->IsEnabled(), c.pathEnabled);
    EXPECT_EQ(C(w, kEditFavouriteLocalPathBox)->Text(), "/home/me/Servers");
    EXPECT_EQ(sheet->imageName(), c.image);
    ExpectTextsFit(w);
    // Pictures are taken only of the FTP case (tag 2) and the public iDisk case (tag 5).
    if (c.tag == 2) Keep(w, "edit_favourite_ftp.png");
    if (c.tag == 5) Keep(w, "edit_favourite_public_idisk.png");
    // Cancel must release the window inside the loop, so the next case opens a fresh sheet for its
    // own favourite.
    sheet->cancel();
    EXPECT_TRUE(w->IsReleased());
  }
}

TEST_F(EditFavouriteSheetTest, OKWritesTheFormBackAndATakenNameKeepsTheWindow) {
  auto f = browser::AddFavourite("Files", "127.0.0.1:2121/pub", "me", "secret", browser::kHostFTP, "");
  browser::AddFavourite("Taken", "other.example", "", "", browser::kHostFTP, "");
  auto sheet = Open(f);
  ASSERT_TRUE(sheet);
  toolbox::Window* w = sheet->window();
  C(w, kEditFavouriteNameBox)->SetText("Taken");
  C(w, kEditFavouriteHostBox)->SetText("ftp://mirror.example/");
  // A taken name brings one alert and writes nothing, not even the changed host.
  sheet->ok();
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message, "There is already a favourite with that name.");
  EXPECT_FALSE(w->IsReleased()) << "the window stays for another name";
  EXPECT_EQ(f->name(), "Files");
  EXPECT_EQ(f->address(), "127.0.0.1:2121/pub") << "nothing written while the name is refused";

  C(w, kEditFavouriteNameBox)->SetText("Mirror");
  C(w, kEditFavouritePathBox)->SetText(" incoming ");
  C(w, kEditFavouriteProtocolPopup)->SetValue(3);
  // Called directly after SetValue, and the image name follows it to ftp_ssl.
  sheet->protocolTypeChanged();
  EXPECT_EQ(sheet->imageName(), "ftp_ssl");
  sheet->ok();
  EXPECT_TRUE(w->IsReleased());
  EXPECT_FALSE(browser::FavouriteFindByName("Files")) << "the old name is gone";
  const browser::FavouriteRef renamed = browser::FavouriteFindByName("Mirror");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->address(), "ftps://mirror.example/incoming");
  EXPECT_EQ(renamed->hostType(), browser::kHostFTPS);
  EXPECT_EQ(renamed->user(), "me");
  EXPECT_EQ(renamed->password(), "secret");
}

TEST_F(EditFavouriteSheetTest, AFavouriteHasOneWindowAndNoFavouriteOpensNone) {
  auto f = browser::AddFavourite("Files", "127.0.0.1:2121", "me", "", browser::kHostFTP, "");
  auto first = Open(f);
  ASSERT_TRUE(first);
  // A second show for the same favourite returns the window already open rather than a new one.
  EXPECT_EQ(ShowEditFavouriteSheet(f), first->window()) << "the open window comes forward";
  EXPECT_EQ(ShowEditFavouriteSheet(nullptr), nullptr);
}

}  // namespace
}  // namespace ui
