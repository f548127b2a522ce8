// The password window, worked offscreen: what it says when it first asks, when it asks
// again after the server or a proxy refused what was sent (who refused, the realm, the
// reply, the user name kept, the password to type), and that every control fits inside it.
#include "app/ui/small_windows/auth_required_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/util/credentials/auth_items.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "tests/support/test_keychains.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

struct Case {
  const char* name;
  queue::CredentialsRequest request;
  std::string message;
  std::string user;    // in the user field when the window opens
  bool remember;       // the "remember" check box is offered
  bool passwordFocus;  // the password field has the keys, else the user field
};

queue::CredentialsRequest Request(bool refused, bool proxy, std::string realm, std::string user,
                                  std::string reply) {
  queue::CredentialsRequest r;
  r.uid = 7;
  r.url = "http://files.example.org:8080/pub/report.pdf";
  r.displayName = "report.pdf";
  r.host = "files.example.org";
  r.server = proxy ? "proxy.example.org:3128" : "files.example.org:8080";
  r.proxy = proxy;
  r.refused = refused;
  r.realm = std::move(realm);
  r.user = std::move(user);
  r.reply = std::move(reply);
  return r;
}

const Case kCases[] = {
    {"FirstAsked", Request(false, false, "Reports", "", ""),
     "A user name and password are needed to download report.pdf from files.example.org:8080.\nRealm: "
     "Reports",
     "", true, false},
    {"RefusedByTheServer", Request(true, false, "Reports", "anna", "HTTP/1.1 401 Unauthorized"),
     "The server files.example.org:8080 refused the user name and password. Type them again to download "
     "report.pdf.\nRealm: Reports\nIts answer: HTTP/1.1 401 Unauthorized",
     "anna", true, true},
    {"RefusedByTheFTPServer", Request(true, false, "", "anna", "530 Login incorrect."),
     "The server files.example.org:8080 refused the user name and password. Type them again to download "
     "report.pdf.\nIts answer: 530 Login incorrect.",
     "anna", true, true},
    {"RefusedByTheProxy",
     Request(true, true, "Squid proxy-caching web server", "bob",
             "HTTP/1.1 407 Proxy Authentication Required"),
     "The proxy proxy.example.org:3128 refused the user name and password. Type them again to download "
     "report.pdf.\nRealm: Squid proxy-caching web server\nIts answer: HTTP/1.1 407 Proxy Authentication "
     "Required",
     "bob", false, true},
};

class AuthRequiredWindowTest : public ::testing::TestWithParam<Case> {};

TEST_P(AuthRequiredWindowTest, SaysWhoAsksAndWhatWasRefusedAndKeepsTheUserName) {
  const Case& c = GetParam();
  std::optional<queue::CredentialsAnswer> answered;
  toolbox::Window* window =
      ShowAuthRequiredWindow(c.request, [&](const queue::CredentialsAnswer& a) { answered = a; });
  ASSERT_TRUE(window);
  const toolbox::Control* text = window->FindControl(kApplicationSignature, kAuthRequiredTextID);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), c.message);
  const toolbox::Control* user = window->FindControl(kApplicationSignature, kAuthRequiredUserID);
  const toolbox::Control* password = window->FindControl(kApplicationSignature, kAuthRequiredPasswordID);
  ASSERT_TRUE(user && password);
  EXPECT_EQ(user->Text(), c.user);
  EXPECT_EQ(password->Text(), "");
  EXPECT_EQ(window->FindControl(kApplicationSignature, kAuthRequiredRememberID) != nullptr, c.remember);
  if (window->IsActive()) {
    EXPECT_TRUE(c.passwordFocus ? password->HasFocus() : user->HasFocus());
  }
  // Every control inside the window, the message above the fields.
  const toolbox::Rect inside = window->ContentBounds();
  for (const toolbox::Control* control : window->Controls()) {
    EXPECT_LE(control->Bounds().Right(), inside.width) << control->Text();
    EXPECT_LE(control->Bounds().Bottom(), inside.height) << control->Text();
  }
  EXPECT_LE(text->Bounds().Bottom(), user->Bounds().Top());
  // The whole message shows: its wrapped lines fit the room it has.
  EXPECT_LE(toolbox::MeasureWrappedText(c.message, toolbox::GetThemeFont(toolbox::ThemeFont::kSystem),
                                        text->Bounds().width)
                .height,
            text->Bounds().height);
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    window->GrabToPng(std::string(keep) + "/auth_required_" + c.name + ".png");

  window->FindControl(kApplicationSignature, kAuthRequiredPasswordID)->SetText("again");
  window->ProcessCommand(toolbox::kCommandOK);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->ok);
  EXPECT_EQ(answered->user, c.user);
  EXPECT_EQ(answered->password, "again");
}

// While the stored passwords cannot be read (the keyring locked, its prompt dismissed), a
// password remembered lasts only until quit: the window says so under "remember", inside
// the window and above its buttons. A proxy's window has nothing to remember, so no note.
TEST(AuthRequiredWindowNote, SaysBesideRememberThatItLastsUntilQuitWhileTheKeyringCannotBeRead) {
  testsupport::TestKeychains keychains;
  const struct {
    const char* name;
    bool locked;
    bool proxy;
    bool note;
  } cases[] = {
      {"keyring readable", false, false, false},
      {"keyring locked", true, false, true},
      {"keyring locked, a proxy asks", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.locked) {
      keychains.Lock();
    } else {
      keychains.Restore();
    }
    util::ClearAuthItems();
    util::LoadAuthItems();
    ASSERT_EQ(util::AuthItemsUnreadable(), c.locked);
    toolbox::Window* window =
        ShowAuthRequiredWindow(Request(false, c.proxy, "", "", ""), [](const queue::CredentialsAnswer&) {});
    ASSERT_TRUE(window);
    const toolbox::Control* note = window->FindControl(kApplicationSignature, kAuthRequiredRememberNoteID);
    EXPECT_EQ(note != nullptr, c.note);
    if (note) {
      EXPECT_EQ(note->Text(), kRememberUntilQuitNote);
      EXPECT_TRUE(note->IsVisible());
      const toolbox::Control* remember = window->FindControl(kApplicationSignature, kAuthRequiredRememberID);
      ASSERT_TRUE(remember);
      EXPECT_GE(note->Bounds().Top(), remember->Bounds().Bottom());
      EXPECT_LE(note->BestRect().height, note->Bounds().height + 1) << "the note is cut off";
      const toolbox::Rect inside = window->ContentBounds();
      for (const toolbox::Control* control : window->Controls()) {
        EXPECT_LE(control->Bounds().Bottom(), inside.height) << control->Text();
        if (control->kind() == toolbox::ControlKind::kPushButton) {
          EXPECT_GE(control->Bounds().Top(), note->Bounds().Bottom()) << control->Text();
        }
      }
      if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
        window->GrabToPng(std::string(keep) + "/auth_required_keyring_locked.png");
    }
    window->ProcessCommand(toolbox::kCommandCancel);
  }
  util::ClearAuthItems();
}

INSTANTIATE_TEST_SUITE_P(Requests, AuthRequiredWindowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace ui
