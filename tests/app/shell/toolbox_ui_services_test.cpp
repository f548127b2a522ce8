/*
 * Checks the toolbox-backed UI services against real toolbox windows, menus, images and the About
 * window. Each test installs those services in SetUp after saving what was in place, and TearDown
 * releases every window the test made before dropping the saved copy. Alerts and desktop opening
 * go to scripted fakes, so the tests read what was asked for rather than what a desktop showed.
 */
#include "app/ui/views/toolbox_ui_services.h"
#include "tests/fakes/fake_ui_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "app/ui/ui_helpers.h"
#include "app/ui/views/about_window.h"
#include "app/util/desktop/standard_alert.h"
#include "app/util/settings/live/window_bounds_prefs.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/drawing/image.h"
#include "platform/toolbox/theme/icons.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

class ToolboxUiServicesTest : public ::testing::Test {
 protected:
  // The saved services are made before the install, so they hold what was in place before this
  // test's services replace them.
  void SetUp() override {
    previous_ = std::make_unique<fakes::SavedUiServices>();
    InstallToolboxUiServices();
  }
  void TearDown() override {
    // Windows are released before the saved services are dropped, while the services that made
    // them are still installed.
    for (auto& w : windows_) w->Release();
    previous_.reset();
    // Events queued by the releases are handled here, before the next test starts.
    toolbox::Application::Shared().ProcessPendingEvents();
  }
  // Every window made here is kept in windows_ so that TearDown can release it, including windows
  // made by builders registered in a test.
  std::shared_ptr<toolbox::Window> MakeWindow(toolbox::Rect content = {200, 150, 300, 200}) {
    toolbox::WindowSpec desc;
    desc.content = content;
    desc.resizable = true;
    auto w = toolbox::Window::Create(desc);
    windows_.push_back(w);
    return w;
  }

  std::vector<std::shared_ptr<toolbox::Window>> windows_;
  std::unique_ptr<fakes::SavedUiServices> previous_;
};

TEST_F(ToolboxUiServicesTest, ControlsAreFoundThroughTheCoreHelpers) {
  auto w = MakeWindow();
  toolbox::Control* c =
      w->AddControl({.kind = toolbox::ControlKind::kStaticText, .id = {toolbox::kApplicationSignature, 3}});
  ui::ControlRef found = nullptr;
  // The control was added with id 3 under the application signature, so looking up 3 finds that
  // same control.
  ASSERT_EQ(ui::GetAppControlByID(ToWindowRef(w.get()), 3, &found), util::kNoErr);
  EXPECT_EQ(FromControlRef(found), c);
  ui::ControlRef untouched = ToControlRef(c);
  // An unknown id returns kErrUnknownControl and leaves the out value as it was; it is set to c
  // beforehand so that this can be checked.
  EXPECT_EQ(ui::GetAppControlByID(ToWindowRef(w.get()), 4, &untouched), ui::kErrUnknownControl);
  EXPECT_EQ(FromControlRef(untouched), c);
}

TEST_F(ToolboxUiServicesTest, StandardAlertGoesThroughThePresenter) {
  fakes::ScopedScriptedPresenter presenter;
  EXPECT_EQ(
      util::RunStandardAlertText(util::AlertType::kCaution, "Disk full", std::string("Free some space")), 1);
  ASSERT_EQ(presenter->alerts.size(), 1u);
  EXPECT_EQ(presenter->alerts[0].message, "Disk full");
  EXPECT_EQ(presenter->alerts[0].informative, "Free some space");
  EXPECT_EQ(presenter->alerts[0].style, toolbox::AlertStyle::kWarning);
}

TEST_F(ToolboxUiServicesTest, MenuHelpersEditToolboxMenus) {
  auto menu = toolbox::Menu::Create(1024);
  ui::AppendMenuSeparatorIfNeeded(ToMenuRef(menu.get()));
  // Items are counted from 1; an empty menu gets no separator, and the second call after "One"
  // adds none, so the count stays 2.
  EXPECT_EQ(menu->CountItems(), 0) << "no separator at the top of an empty menu";
  menu->AppendItem("One");
  menu->SetItemMark(1, toolbox::kCheckMark);
  ui::AppendMenuSeparatorIfNeeded(ToMenuRef(menu.get()));
  ui::AppendMenuSeparatorIfNeeded(ToMenuRef(menu.get()));
  ASSERT_EQ(menu->CountItems(), 2);
  EXPECT_TRUE(menu->Item(2)->separator);
  EXPECT_EQ(ui::ClearMenuItemMarks(ToMenuRef(menu.get())), util::kNoErr);
  EXPECT_EQ(menu->ItemMark(1), 0u);
}

TEST_F(ToolboxUiServicesTest, WindowPlacesRoundTripThroughThePreferences) {
  auto w = MakeWindow({120, 130, 300, 200});
  util::SaveWindowBoundsPref(ToWindowRef(w.get()), "Round Trip Window");
  auto other = MakeWindow({10, 10, 100, 100});
  // The bounds saved from w under this name are put onto other, so both frames match; a name never
  // saved returns false.
  ASSERT_TRUE(util::RestoreWindowBoundsPref(ToWindowRef(other.get()), "Round Trip Window", false));
  EXPECT_EQ(other->StructureBounds(), w->StructureBounds());
  EXPECT_FALSE(util::RestoreWindowBoundsPref(ToWindowRef(other.get()), "Never Saved", false));
}

TEST_F(ToolboxUiServicesTest, CenterIfNotSetLetsASavedFrameWin) {
  // The frame is saved as edges. Left 60, top 70, right 360 and bottom 270 become content {60, 70,
  // 300, 200}, since 360 - 60 = 300 and 270 - 70 = 200.
  prefs::SharedPreferences().Set(
      "Centred Or Not",
      values::Value(values::Dictionary{{"left", 60}, {"top", 70}, {"right", 360}, {"bottom", 270}}));
  auto w = MakeWindow({0, 0, 300, 200});
  w->SetFrameAutosaveKey("Centred Or Not");
  ui::CenterIfNotSet(ToWindowRef(w.get()));
  EXPECT_EQ(w->ContentBounds(), (toolbox::Rect{60, 70, 300, 200}));
  // Centring does not clear the window's autosave key.
  EXPECT_EQ(w->FrameAutosaveKey(), "Centred Or Not");

  auto fresh = MakeWindow({0, 0, 300, 200});
  ui::CenterIfNotSet(ToWindowRef(fresh.get()));
  // With no saved frame, a window placed at x 0 must be moved right.
  EXPECT_GT(fresh->ContentBounds().x, 0) << "no saved frame: centred";
}

TEST_F(ToolboxUiServicesTest, SelectedIconsAreDrawnDarker) {
  const toolbox::Image white =
      toolbox::Image::Render(8, 8, toolbox::Origin::kTopLeft, [](toolbox::DrawingContext& c) {
        c.SetFillColor(toolbox::Color::White());
        c.FillRect({0, 0, 8, 8});
      });
  const ToolboxIcon icon(white);
  ToolboxIconDrawing services;
  // Draws the white icon into a fresh 8 by 8 image with the given transform; the centre pixel is
  // what is compared.
  auto plot = [&](std::int16_t transform) {
    return toolbox::Image::Render(8, 8, toolbox::Origin::kTopLeft, [&](toolbox::DrawingContext& c) {
      services.PlotIcon(ToContextRef(&c), {0, 0, 8, 8}, 0, transform, std::nullopt, 0, icon);
    });
  };
  EXPECT_GT(plot(0).PixelAt(4, 4).red, 0.95);
  // With transform 0x4000, red falls below 0.8 while alpha stays 1, so the icon is drawn darker,
  // not more transparent.
  EXPECT_LT(plot(0x4000).PixelAt(4, 4).red, 0.8);
  EXPECT_EQ(plot(0x4000).PixelAt(4, 4).alpha, 1);
}

TEST_F(ToolboxUiServicesTest, NibsAreRegisteredBuilders) {
  // A name never registered gives no nib.
  EXPECT_EQ(NibSlot::Get().CreateNibReference("nothing here"), nullptr);
  // The builder makes its window through MakeWindow, so TearDown releases it.
  RegisterNib("test nib", [this](const std::string&) { return MakeWindow(); });
  auto nib = std::dynamic_pointer_cast<const ToolboxNib>(NibSlot::Get().CreateNibReference("test nib"));
  ASSERT_NE(nib, nullptr);
  EXPECT_NE(nib->CreateWindow("main"), nullptr);
}

// The About window has an OK button that Return and Escape press, and it closes it.
TEST_F(ToolboxUiServicesTest, AboutWindowClosesWithOKReturnOrEscape) {
  // Returns the About window that is still open, or an empty pointer when none is.
  const auto about = [] {
    for (auto& w : toolbox::Window::AllWindows())
      if (w->Title() == "About Truvane" && !w->IsReleased()) return w;
    return std::shared_ptr<toolbox::Window>();
  };
  struct Case {
    const char* how;
    // Key_unknown marks the case in which the button is clicked.
    Qt::Key key;  // none: the button is clicked
  } cases[] = {{"OK", Qt::Key_unknown}, {"Return", Qt::Key_Return}, {"Escape", Qt::Key_Escape}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // The previous case closed its window, so each case opens a fresh About window.
    AboutWindowSlot::Get().ShowAboutWindow("1.2");
    const auto w = about();
    ASSERT_NE(w, nullptr);
    toolbox::Control* ok = w->DefaultButton();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->Text(), "OK");
    // The OK control is both the default and the cancel button, which is why Return and Escape
    // reach it.
    EXPECT_EQ(w->CancelButton(), ok);
    EXPECT_LE(ok->Bounds().Bottom(), w->ContentBounds().height);
    if (c.key == Qt::Key_unknown) {
      ok->Click();
    } else {
      QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
      // sendEvent delivers the key at once to the window's widget, so the release can be checked
      // right after without handling any events.
      QApplication::sendEvent(w->widget(), &press);
    }
    EXPECT_TRUE(w->IsReleased());
    EXPECT_EQ(about(), nullptr);
  }
}

// The About window's two tabs: "About" shows the name, the version and the copyright;
// "Credits" shows who made the program and what it is built on, in place of them. Every
// control lies inside the window. "License Agreement" opens the licence file shipped with
// the program (in a window of its own when the desktop has no program that shows it), and
// is disabled when there is no such file.
TEST_F(ToolboxUiServicesTest, AboutWindowShowsItsCreditsAndOpensTheLicence) {
  // Opening files and showing alerts are recorded by fakes instead of reaching the desktop.
  fakes::ScopedFakeWorkspace workspace;
  fakes::ScopedScriptedPresenter presenter;
  const std::string resources = testsupport::MakeTempDir("resources");
  // The resource folder starts empty, so the first pass has no license.txt.
  toolbox::SetResourceFolder(resources);
  const auto text = [](toolbox::Window& w, std::int32_t id) {
    toolbox::Control* c = w.FindControl(toolbox::kApplicationSignature, id);
    // An absent control reads as "(missing)", so the failure shows which control was not found.
    return c ? c->Text() : std::string("(missing)");
  };
  const auto shown = [](toolbox::Window& w, std::int32_t id) {
    toolbox::Control* c = w.FindControl(toolbox::kApplicationSignature, id);
    return c && c->IsVisible();
  };
  for (const bool licence : {false, true}) {
    SCOPED_TRACE(licence ? "with the licence file" : "without it");
    if (licence) testsupport::WriteFile(resources + "/license.txt", "MIT License\n");
    AboutWindowSlot::Get().ShowAboutWindow("5.2.16");
    std::shared_ptr<toolbox::Window> w;
    for (auto& each : toolbox::Window::AllWindows())
      if (each->Title() == "About Truvane" && !each->IsReleased()) w = each;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(*w, kAboutNameText), "Truvane");
    EXPECT_EQ(text(*w, kAboutVersionText), "Version 5.2.16");
    EXPECT_NE(text(*w, kAboutCopyrightText).find("MIT License"), std::string::npos);
    for (const auto id :
         {kAboutNameText, kAboutVersionText, kAboutCopyrightText, kAboutLicenseButton, kAboutOKButton})
      EXPECT_TRUE(shown(*w, id)) << id;
    EXPECT_FALSE(shown(*w, kAboutCreditsText));
    for (toolbox::Control* c : w->Controls()) {
      const toolbox::Rect b = c->Bounds();
      // Each control's bounds must fit inside the content area, measured from 0.
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.width <= w->ContentBounds().width &&
                  b.y + b.height <= w->ContentBounds().height)
          << "control " << c->id().id << " reaches past the window";
    }
    if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
      w->GrabToPng(std::string(keep) + "/about_window.png");

    // The tab is switched without naming the window; the credits replace the version, and the
    // About tab is shown again before the licence button is tested.
    ShowAboutWindowTab(kCreditsTab);
    EXPECT_TRUE(shown(*w, kAboutCreditsText));
    EXPECT_FALSE(shown(*w, kAboutVersionText));
    EXPECT_NE(text(*w, kAboutCreditsText).find("Qt 6"), std::string::npos);
    EXPECT_NE(text(*w, kAboutCreditsText).find("OpenSSL"), std::string::npos);
    if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
      w->GrabToPng(std::string(keep) + "/about_window_credits.png");
    ShowAboutWindowTab(kAboutTab);
    EXPECT_TRUE(shown(*w, kAboutVersionText));

    toolbox::Control* button = w->FindControl(toolbox::kApplicationSignature, kAboutLicenseButton);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Text(), "License Agreement");
    // The button is enabled exactly when license.txt exists in the resource folder.
    EXPECT_EQ(button->IsEnabled(), licence);
    if (licence) {
      // The test's home sets no program for text: the licence shows in a window of the
      // program's own, and nothing goes to the desktop.
      button->Click();
      std::shared_ptr<toolbox::Window> shownLicence;
      for (auto& each : toolbox::Window::AllWindows())
        if (each->Title() == "License Agreement" && !each->IsReleased()) shownLicence = each;
      ASSERT_NE(shownLicence, nullptr);
      // With no program for text in the test's home, nothing is handed to the workspace and no
      // alert is shown.
      EXPECT_TRUE(workspace->opened.empty());
      EXPECT_TRUE(presenter->alerts.empty());
      shownLicence->DefaultButton()->Click();
      EXPECT_TRUE(shownLicence->IsReleased());
      // A licence that cannot be read is said.
      testsupport::WriteFile(resources + "/license.txt", "\xff\xfe not text");
      button->Click();
      ASSERT_EQ(presenter->alerts.size(), 1u);
      EXPECT_EQ(presenter->alerts[0].message, "The license agreement could not be opened.");
    }
    // The About window is closed at the end of each pass, so the next pass finds only its own.
    w->DefaultButton()->Click();
    EXPECT_TRUE(w->IsReleased());
  }
  // The resource folder is reset so that later tests do not see the temporary one.
  toolbox::SetResourceFolder("");
}

}  // namespace
}  // namespace ui
