// The Interface pane off-screen: it shows the settings in force, OK stores every value so
// that memory holds them and the next start-up reads them back, Cancel and a cancelled colour
// dialog keep what was there, and Reset Pane gives the factory values.
#include "app/prefs/window/panes/interface_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/prefs/window/controls/colour_well.h"
#include "app/prefs/window/preferences_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/color_chooser.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace prefs_window;

// SetUp and TearDown both call Clean, which removes five named settings and resets the settings in
// memory. Values that OK stores, and that LoadPreferences reads back, therefore do not carry into
// the next test.
class InterfacePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    Clean();
  }
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    // Clears the colour chooser, so a later test's well click is not answered by this test's
    // chooser.
    toolbox::SetColorChooser(nullptr);
    presenter_.reset();
    Clean();
  }
  static void Clean() {
    for (const char* key : {"fontSize", "floaterAlpha", "miniBackRGBA", "splitpanes", "float above all"}) {
      util::RemoveSettingNamed(key);
    }
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  // Casts the view of the kMiniColourID control to ColourWell. Like C, it needs the window open.
  static ColourWell& Well() { return *static_cast<ColourWell*>(C(kMiniColourID)->GetView()); }
  static void Press(int id) {
    C(id)->Click();
    toolbox::Application::Shared().ProcessPendingEvents();
  }
  // A click on the colour well, as the mouse gives it.
  static void ClickWell() {
    // Mouse down and up at the same point inside the well make a whole click, which asks the
    // chooser set by SetColorChooser.
    Well().HandleMouseDown({.where = {10, 10}});
    Well().HandleMouseUp({.where = {10, 10}});
  }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

TEST_F(InterfacePaneTest, TransparencyShownIsTheSquareRootOfWhatTheWindowLacks) {
  const struct {
    float opacity;
    int shown;
  } cases[] = {{1.0f, 0}, {0.75f, 50}, {0.91f, 30}, {0.0f, kMostTransparency}, {1.5f, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TransparencyOfOpacity(c.opacity), c.shown) << c.opacity;
  }
  // Every shown value survives the round trip through opacity, and no value gives an opacity below
  // 0.1.
  for (int shown = 0; shown <= kMostTransparency; ++shown) {
    EXPECT_EQ(TransparencyOfOpacity(OpacityOfTransparency(shown)), shown);
    EXPECT_GE(OpacityOfTransparency(shown), 0.1f) << "a window stays visible";
  }
}

TEST_F(InterfacePaneTest, OpensWithTheSettingsInForce) {
  util::ChangeSettings([](util::Settings& s) {
    s.showHistory = false;
    s.showUploads = false;
    s.fontSize = 1;
    s.floaterAlpha = 0.75f;
    s.mainWindow.windowAlpha = 0.91f;
    s.floatAboveAll = true;
    s.splitPanes = false;
    // Colour channels are 16-bit: 65535 shows as 1.0 and 32768 as 32768/65535.
    s.miniBack = {{65535, 0, 32768}, 0.5f};
  });
  ShowPreferencesWindow(kInterfacePane);
  ASSERT_EQ(CurrentPreferencesPane(), kInterfacePane);
  for (int id : GetPreferencesPane(kInterfacePane)->Controls()) EXPECT_TRUE(C(id)->IsVisible()) << id;
  EXPECT_EQ(C(kShowHistoryID)->Value(), 0);
  EXPECT_EQ(C(kShowUploadsID)->Value(), 0);
  EXPECT_EQ(C(kShowServersID)->Value(), 1);
  EXPECT_EQ(C(kSplitPanesID)->Value(), 0);
  EXPECT_EQ(C(kFontSizeID)->Value(), 1);
  EXPECT_EQ(C(kMiniTransparencyID)->Value(), 50);
  EXPECT_EQ(C(kMainTransparencyID)->Value(), 30);
  EXPECT_EQ(C(kFloatAboveAllID)->Value(), 1);
  EXPECT_EQ(Well().colour(), (toolbox::Color{1.0, 0.0, 32768 / 65535.0, 0.5}));
}

TEST_F(InterfacePaneTest, OKKeepsInMemoryWhatTheNextStartReadsBack) {
  // The fake chooser checks the dialog's title and answers green at alpha 0.25.
  toolbox::SetColorChooser([](const toolbox::ColorRequest& request) -> std::optional<toolbox::Color> {
    EXPECT_EQ(request.title, "Mini window colour");
    return toolbox::Color{0, 1, 0, 0.25};
  });
  ShowPreferencesWindow(kInterfacePane);
  C(kShowServersID)->SetValue(0);
  C(kSplitPanesID)->SetValue(0);
  C(kFontSizeID)->SetValue(1);
  // By the square-root rule, 50 stores floater opacity 0.75 and 30 stores main window opacity near
  // 0.91.
  C(kMiniTransparencyID)->SetValue(50);
  C(kMainTransparencyID)->SetValue(30);
  C(kFloatAboveAllID)->SetValue(1);
  ClickWell();
  EXPECT_EQ(Well().colour(), (toolbox::Color{0, 1, 0, 0.25}));
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);

  // OK changes the settings in memory; a start-up reads them all from the file.
  for (bool afterOK : {true, false}) {
    SCOPED_TRACE(afterOK ? "after OK" : "start-up");
    if (!afterOK) util::LoadPreferences();
    const auto s = util::CurrentSettings();
    EXPECT_FALSE(s->showServers);
    EXPECT_TRUE(s->showHistory);
    EXPECT_FALSE(s->splitPanes);
    EXPECT_EQ(s->fontSize, 1);
    EXPECT_FLOAT_EQ(s->floaterAlpha, 0.75f);
    EXPECT_TRUE(s->floatAboveAll);
    // The chosen green is stored with 16-bit channels, {0, 65535, 0}.
    EXPECT_EQ(s->miniBack, (util::SettingsColor{{0, 65535, 0}, 0.25f}));
    // The main window stores its own bounds and opacity; until then it follows this.
    if (afterOK) {
      // A tolerance is used because opacity is computed from 30 and need not equal 0.91f exactly.
      EXPECT_NEAR(s->mainWindow.windowAlpha, 0.91f, 0.001f);
    }
  }
}

TEST_F(InterfacePaneTest, CancelAndACancelledColourDialogKeepWhatWasThere) {
  // An empty optional stands for a cancelled colour dialog, which must leave the well's colour as
  // it was.
  toolbox::SetColorChooser([](const toolbox::ColorRequest&) { return std::optional<toolbox::Color>(); });
  ShowPreferencesWindow(kInterfacePane);
  const toolbox::Color before = Well().colour();
  ClickWell();
  EXPECT_EQ(Well().colour(), before);
  C(kShowHistoryID)->SetValue(0);
  C(kFontSizeID)->SetValue(1);
  Press(kCancelButtonID);
  EXPECT_TRUE(util::CurrentSettings()->showHistory);
  // After Clean the font size is the factory value 2, the same value Reset Pane gives.
  EXPECT_EQ(util::CurrentSettings()->fontSize, 2);
}

TEST_F(InterfacePaneTest, ResetPaneGivesTheFactoryValues) {
  util::ChangeSettings([](util::Settings& s) {
    s.showReceivedFiles = false;
    s.fontSize = 1;
    s.floaterAlpha = 0.2f;
    s.floatAboveAll = true;
    s.miniBack = {{1, 2, 3}, 0.5f};
    s.confirmRemovals = false;
  });
  ShowPreferencesWindow(kInterfacePane);
  Press(kResetPaneButtonID);
  // Reset Pane turns all five show and split checkboxes back on, whatever the settings held.
  for (int id : {kShowUploadsID, kShowReceivedFilesID, kShowServersID, kShowHistoryID, kSplitPanesID}) {
    EXPECT_EQ(C(id)->Value(), 1) << id;
  }
  EXPECT_EQ(C(kFontSizeID)->Value(), 2);
  EXPECT_EQ(C(kMiniTransparencyID)->Value(), 0);
  EXPECT_EQ(C(kMainTransparencyID)->Value(), 0);
  EXPECT_EQ(C(kFloatAboveAllID)->Value(), 0);
  EXPECT_EQ(Well().colour(), (toolbox::Color{53970 / 65535.0, 54484 / 65535.0, 1.0, 1.0}));
  // confirmRemovals was set false before opening, and Reset Pane on this pane leaves it at 0.
  EXPECT_EQ(C(kConfirmRemovalsID)->Value(), 0) << "another pane's value";
}

}  // namespace
