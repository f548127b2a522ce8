#include "app/shell/running/plugin_setup_sheets.h"
#include "app/shell/running/user_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/util/install/plugin_setup.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/theme/font.h"
#include "tests/app/util/fake_companion_install.h"
#include "tests/support/window_seams.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using companiontest::FakeInstall;
using toolbox::kApplicationSignature;

// Returns null when the window has no control with that id; the copy-button test relies on this to
// show that a second copy button is absent.
toolbox::Control* C(toolbox::Window& w, std::int32_t id) {
  return w.FindControl(kApplicationSignature, id);
}

std::string Headline(toolbox::Window& w) {
  // When the control's view is not a PluginSheetHeadline, this gives a marker text instead of the
  // headline, so a wrong view shows up in the failure message.
  auto* view = dynamic_cast<PluginSheetHeadline*>(C(w, kPluginSheetHeadlineID)->GetView());
  return view ? view->Text() : "(no headline view)";
}

void Keep(toolbox::Window& w, const std::string& name) {
  // Screenshots are written only when the variable is set, so ordinary runs leave no files behind.
  if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    fs::create_directories(dir);
    EXPECT_TRUE(w.GrabToPng(std::string(dir) + "/" + name + ".png"));
  }
}

class PluginSheetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    // Removing and synchronizing the stored setup type makes each test a first start; a stored
    // answer left by an earlier test would keep the sheet from showing.
    util::RemoveSetting(util::kSetupTypeKey);
    util::SynchronizeSettings();
    // The update offer is remembered for the rest of a run, so it is cleared before every test.
    util::ResetPluginUpdateOfferForTesting();
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallWindowServices();
    testsupport::InstallMainList();
    // The sheets hang from the main window, so it must exist; the last test shows that without it
    // nothing is asked.
    ui::CreateMainWindow({});
    ASSERT_NE(ui::GetMainWindow(), nullptr);
  }
  void TearDown() override {
    // Any sheet still open is released before the main window it belongs to is disposed.
    if (toolbox::Window* sheet = GetPluginSheet()) sheet->Release();
    ui::DisposeMainWindow();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    testsupport::RemoveWindowServices();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
    // Events queued by the disposals are handled here rather than leaking into the next test's
    // SetUp.
    toolbox::Application::Shared().ProcessPendingEvents();
    util::RemoveSetting(util::kSetupTypeKey);
    util::SynchronizeSettings();
  }
  // Every text shows whole: the control is at least as wide and tall as its text needs.
  static void ExpectTextsFit(toolbox::Window& w) {
    for (std::int32_t id : {kPluginSheetTextID, kPluginSheetInstallButtonID, kPluginSheetDeclineButtonID}) {
      toolbox::Control* c = C(w, id);
      ASSERT_NE(c, nullptr) << id;
      EXPECT_TRUE(c->IsVisible()) << id;
      // The 0.5 allows for rounding of measured sizes: for example, a best width of 120.3 still
      // fits a control 120 wide.
      EXPECT_LE(c->BestRect().width, c->Bounds().width + 0.5) << c->Text();
      EXPECT_LE(c->BestRect().height, c->Bounds().height + 0.5) << c->Text();
      // Besides fitting its text, each control must lie wholly inside the window's content area.
      EXPECT_LE(c->Bounds().x + c->Bounds().width, w.ContentBounds().width) << c->Text();
      EXPECT_LE(c->Bounds().y + c->Bounds().height, w.ContentBounds().height) << c->Text();
    }
    toolbox::Control* headline = C(w, kPluginSheetHeadlineID);
    ASSERT_NE(headline, nullptr);
    const toolbox::Font font = PluginSheetHeadline::HeadlineFont();
    EXPECT_EQ(font.size, 18);
    EXPECT_TRUE(font.bold);
    EXPECT_EQ(PluginSheetHeadline::kHeadlineColor, (toolbox::Color{1, 0, 0, 1}));
    // The headline is a custom view, so its text is measured with the same font the view draws
    // with, against the control's width.
    EXPECT_LE(toolbox::MeasureText(Headline(w), font).width, headline->Bounds().width);
  }
  FakeInstall fake_;
};

TEST_F(PluginSheetsTest, FirstStartShowsTheSetupSheetAndDecliningIsRemembered) {
  RunPluginSetup(fake_.layout);
  toolbox::Window* sheet = GetPluginSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->IsVisible());
  EXPECT_EQ(Headline(*sheet), "Welcome to Truvane");
  EXPECT_NE(C(*sheet, kPluginSheetTextID)->Text().find("\"Upload to File Host with Truvane\""),
            std::string::npos);
  // The menu entry is named for what it does: the service of the other name is gone.
  EXPECT_EQ(C(*sheet, kPluginSheetTextID)->Text().find("RapidShare"), std::string::npos);
  EXPECT_EQ(C(*sheet, kPluginSheetInstallButtonID)->Text(), "Install");
  EXPECT_TRUE(C(*sheet, kPluginSheetInstallButtonID)->IsDefault());
  EXPECT_EQ(C(*sheet, kPluginSheetDeclineButtonID)->Text(), "Don't Install");
  ExpectTextsFit(*sheet);
  Keep(*sheet, "plugin-setup-sheet");

  // Cancel acts as the decline button. It must close the sheet, store 2 and install nothing into
  // the user's browser bundle.
  sheet->ProcessCommand(toolbox::kCommandCancel);
  EXPECT_EQ(GetPluginSheet(), nullptr);
  EXPECT_EQ(util::ReadStoredSetting(util::kSetupTypeKey), 2);
  EXPECT_FALSE(fs::exists(fake_.UserBrowserBundle()));
  // Clearing the per-run offer means the second RunPluginSetup is held back only by the stored
  // answer.
  util::ResetPluginUpdateOfferForTesting();
  RunPluginSetup(fake_.layout);
  EXPECT_EQ(GetPluginSheet(), nullptr) << "declined: not asked again";
}

TEST_F(PluginSheetsTest, InstallFromTheSetupSheetInstallsBothPieces) {
  RunPluginSetup(fake_.layout);
  ASSERT_NE(GetPluginSheet(), nullptr);
  // OK acts as Install; the sheet found afterwards is a new result sheet that stays up until its
  // own OK.
  GetPluginSheet()->ProcessCommand(toolbox::kCommandOK);
  // The result follows: what was installed, until Done.
  toolbox::Window* result = GetPluginSheet();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Headline(*result), "Plug-ins installed");
  EXPECT_NE(C(*result, kPluginSheetTextID)->Text().find("Installed for you"), std::string::npos)
      << C(*result, kPluginSheetTextID)->Text();
  result->ProcessCommand(toolbox::kCommandOK);
  EXPECT_EQ(GetPluginSheet(), nullptr);
  EXPECT_EQ(util::ReadStoredSetting(util::kSetupTypeKey), 1);
  EXPECT_FALSE(util::IsInstalledBrowserPluginOutdated(fake_.layout));
  EXPECT_FALSE(util::IsInstalledContextualMenuOutdated(fake_.layout));
  util::ResetPluginUpdateOfferForTesting();
  RunPluginSetup(fake_.layout);
  EXPECT_EQ(GetPluginSheet(), nullptr) << "all current: no update sheet";
}

TEST_F(PluginSheetsTest, AnAllUsersInstallWithoutPkexecSaysWhatIsMissing) {
  // An all-users install whose privileged runner is empty cannot install, so it must fail with a
  // message.
  fake_.layout.systemWide = true;
  fake_.layout.privileged.runner.clear();
  RunPluginSetup(fake_.layout);
  ASSERT_NE(GetPluginSheet(), nullptr);
  // MessageCapture collects the user messages shown while it lives; exactly one is expected, and
  // it must name the missing tool.
  MessageCapture shown;
  GetPluginSheet()->ProcessCommand(toolbox::kCommandOK);
  ASSERT_NE(GetPluginSheet(), nullptr);
  EXPECT_NE(C(*GetPluginSheet(), kPluginSheetTextID)->Text().find("could not be installed"),
            std::string::npos)
      << C(*GetPluginSheet(), kPluginSheetTextID)->Text();
  GetPluginSheet()->ProcessCommand(toolbox::kCommandOK);
  EXPECT_EQ(GetPluginSheet(), nullptr);
  const std::vector<std::string> messages = shown.Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("pkexec"), std::string::npos) << messages[0];
  EXPECT_FALSE(fs::exists(fake_.layout.local.internetPlugIns + "/" + util::kBrowserPluginBundleName));

  // For the user alone the same install needs no pkexec and says nothing.
  fake_.layout.systemWide = false;
  // The setup type is removed again so the setup sheet comes back for the per-user attempt.
  util::RemoveSetting(util::kSetupTypeKey);
  RunPluginSetup(fake_.layout);
  ASSERT_NE(GetPluginSheet(), nullptr);
  GetPluginSheet()->ProcessCommand(toolbox::kCommandOK);
  // Take empties the capture, so this checks only the messages shown since the first Take.
  EXPECT_TRUE(shown.Take().empty());
  EXPECT_FALSE(util::IsInstalledBrowserPluginOutdated(fake_.layout));
}

// With Debian's two browsers on the PATH: the set-up sheet names each with what a person
// will do there, every warning the browser will show on the way said before it appears;
// after Install the result says what was installed and what remains (the same warnings
// with it), and its button copies the file Firefox must be given.
TEST_F(PluginSheetsTest, TheSheetsNameEachBrowserFoundAndTheResultCopiesWhatToPick) {
  // PATH is replaced by a directory holding only two stub executables, so exactly those two
  // browsers are found. The old value is put back once Install has been pressed.
  const std::string bin = testsupport::MakeTempDir("browsers");
  for (const char* program : {"chromium", "firefox-esr"})
    FakeInstall::WriteExecutable(bin + "/" + program, "#!/bin/sh\n");
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", bin.c_str(), 1);
  RunPluginSetup(fake_.layout);
  ASSERT_NE(GetPluginSheet(), nullptr);
  const std::string question = C(*GetPluginSheet(), kPluginSheetTextID)->Text();
  EXPECT_NE(question.find("Chromium: Chromium installs the Truvane extension by itself"), std::string::npos)
      << question;
  EXPECT_NE(question.find("Firefox: In Firefox open about:config"), std::string::npos) << question;
  // Each in the order the person meets it, within its browser's paragraph.
  const auto inOrder = [](const std::string& text, std::initializer_list<const char*> parts) {
    // Each part is searched from where the previous one was found, so the parts must appear in
    // sequence. For example, with the text "A then B" and the parts {"B", "A"}, B is found at 7
    // and the search for A from 7 fails.
    std::size_t at = 0;
    for (const char* part : parts) {
      at = text.find(part, at);
      if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << part << "\" in order";
    }
    return ::testing::AssertionSuccess();
  };
  const auto saysTheWarnings = [&](const std::string& text) {
    EXPECT_TRUE(inOrder(text, {"Chromium: ", "\"Review 1 extension that may be unsafe\"",
                               "can't verify where this extension comes from", "Keep it"}))
        << text;
    EXPECT_TRUE(inOrder(
        text, {"Firefox: ", "about:config", "\"Proceed with Caution\"", "xpinstall.signatures.required",
               "turns off the signature check for every add-on", "Install Add-on From File...",
               "\"This unverified extension might put your privacy at risk\""}))
        << text;
  };
  saysTheWarnings(question);
  ExpectTextsFit(*GetPluginSheet());
  Keep(*GetPluginSheet(), "plugin-setup-sheet-browsers");
  GetPluginSheet()->ProcessCommand(toolbox::kCommandOK);
  ::setenv("PATH", saved.c_str(), 1);

  toolbox::Window* result = GetPluginSheet();
  ASSERT_NE(result, nullptr);
  const std::string text = C(*result, kPluginSheetTextID)->Text();
  // This is the add-on file the result text must name and that the copy button must copy.
  const std::string xpi = fake_.UserBrowserBundle() + "/" + util::kBundledXpi;
  EXPECT_NE(text.find("Installed for you"), std::string::npos) << text;
  EXPECT_NE(text.find("What remains to be done"), std::string::npos) << text;
  EXPECT_NE(text.find(xpi), std::string::npos) << text;
  saysTheWarnings(text);
  EXPECT_LE(C(*result, kPluginSheetTextID)->BestRect().height,
            C(*result, kPluginSheetTextID)->Bounds().height + 0.5);
  Keep(*result, "plugin-setup-result-sheet");
  toolbox::Control* copy = C(*result, kPluginSheetFirstCopyButtonID);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Text(), "Copy Firefox Add-on Path");
  EXPECT_LE(copy->BestRect().width, copy->Bounds().width + 0.5);
  // Copy buttons take ids counting up from the first, so the absence of the next id means there is
  // only one.
  EXPECT_EQ(C(*result, kPluginSheetFirstCopyButtonID + 1), nullptr) << "Chromium needs nothing copied";
  // "Cpy1" is the first copy button's command. It must put the add-on path on the clipboard and
  // leave the same sheet showing.
  result->ProcessCommand(values::FourCC("Cpy1"));
  EXPECT_EQ(toolbox::GetClipboardText(), std::optional<std::string>(xpi));
  ASSERT_EQ(GetPluginSheet(), result) << "copying keeps the result up";
  result->ProcessCommand(toolbox::kCommandOK);
  EXPECT_EQ(GetPluginSheet(), nullptr);
}

TEST_F(PluginSheetsTest, OlderInstalledPiecesBringTheUpdateSheet) {
  // Setup is accepted first, then the browser bundle is rewritten with version "5.0.9" so the
  // installed piece reads as outdated. The offer is then cleared so the update sheet may show.
  util::AcceptPluginSetup(fake_.layout);
  companiontest::MakeBundle(fake_.UserBrowserBundle(), "5.0.9");
  util::ResetPluginUpdateOfferForTesting();
  RunPluginSetup(fake_.layout);
  toolbox::Window* sheet = GetPluginSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(Headline(*sheet), "Newer plug-ins available");
  EXPECT_EQ(C(*sheet, kPluginSheetInstallButtonID)->Text(), "Update");
  EXPECT_EQ(C(*sheet, kPluginSheetDeclineButtonID)->Text(), "Not Now");
  ExpectTextsFit(*sheet);
  Keep(*sheet, "plugin-update-sheet");

  // Not now: nothing changes, and the sheet does not come back in this run.
  sheet->ProcessCommand(toolbox::kCommandCancel);
  EXPECT_EQ(GetPluginSheet(), nullptr);
  EXPECT_TRUE(util::IsInstalledBrowserPluginOutdated(fake_.layout));
  // Without clearing the offer, a declined update is not offered again in the same run.
  RunPluginSetup(fake_.layout);
  EXPECT_EQ(GetPluginSheet(), nullptr);

  util::ResetPluginUpdateOfferForTesting();
  RunPluginSetup(fake_.layout);
  ASSERT_NE(GetPluginSheet(), nullptr);
  GetPluginSheet()->ProcessCommand(toolbox::kCommandOK);
  EXPECT_FALSE(util::IsInstalledBrowserPluginOutdated(fake_.layout));
  // Updating stores the same setup type as a first install.
  EXPECT_EQ(util::ReadStoredSetting(util::kSetupTypeKey), 1);
}

TEST_F(PluginSheetsTest, WithoutAMainWindowNothingIsAskedOrRecorded) {
  // With the main window gone before setup runs, no sheet appears and the setup type stays unset.
  ui::DisposeMainWindow();
  RunPluginSetup(fake_.layout);
  EXPECT_EQ(GetPluginSheet(), nullptr);
  EXPECT_FALSE(util::ReadStoredSetting(util::kSetupTypeKey).has_value());
}

}  // namespace
}  // namespace shell
