/*
 * Exercises the small UI helpers against a scripted fake of the UI services. Each test installs a
 * ScopedFakeUi and seeds its tables of controls, menus, nibs, windows and screen. It then reads
 * those tables and the fake's call log to check what the helper did: control lookup, menu marks
 * and separators, nib caching, centring a window, and the About window.
 */
#include "app/ui/ui_helpers.h"
#include "app/util/helpers/program_version.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_ui_services.h"

namespace {

// Turns a small integer into an opaque handle so the fake's maps can be keyed by distinct windows;
// Menu below does the same for menus.
ui::WindowRef Window(int n) {
  return reinterpret_cast<ui::WindowRef>(static_cast<std::uintptr_t>(n));
}
ui::MenuRef Menu(int n) {
  return reinterpret_cast<ui::MenuRef>(static_cast<std::uintptr_t>(n));
}

TEST(UiHelpers, ControlsAreFoundByTheApplicationSignature) {
  fakes::ScopedFakeUi fake;
  auto control = reinterpret_cast<ui::ControlRef>(std::uintptr_t{0x99});
  fake->controls[{Window(1), 3}] = control;
  ui::ControlRef out = nullptr;
  EXPECT_EQ(ui::GetAppControlByID(Window(1), 3, &out), ui::kNoErr);
  EXPECT_EQ(out, control);
  EXPECT_EQ(fake->calls.back(), "FindControl Truv 3");
  ui::ControlRef untouched = control;
  // A missing ID must report kErrUnknownControl and leave the out parameter holding its previous
  // value.
  EXPECT_EQ(ui::GetAppControlByID(Window(1), 4, &untouched), ui::kErrUnknownControl);
  EXPECT_EQ(untouched, control);
}

TEST(UiHelpers, MenuMarksAndSeparators) {
  fakes::ScopedFakeUi fake;
  EXPECT_EQ(ui::ClearMenuItemMarks(nullptr), ui::kParamErr);
  EXPECT_EQ(ui::ClearMenuItemMarks(Menu(1)), ui::kNoErr);  // empty menu

  ui::AppendMenuSeparatorIfNeeded(Menu(1));
  EXPECT_TRUE(fake->menus[Menu(1)].empty());  // never a separator first

  fake->menus[Menu(1)] = {{"A", U'✓'}, {"B", U'•'}};
  EXPECT_EQ(ui::ClearMenuItemMarks(Menu(1)), ui::kNoErr);
  EXPECT_EQ(fake->menus[Menu(1)][0].mark, 0u);
  EXPECT_EQ(fake->menus[Menu(1)][1].mark, 0u);

  ui::AppendMenuSeparatorIfNeeded(Menu(1));
  ui::AppendMenuSeparatorIfNeeded(Menu(1));
  ASSERT_EQ(fake->menus[Menu(1)].size(), 3u);  // twice in a row adds one
  EXPECT_EQ(fake->menus[Menu(1)][2].text, "-");
}

TEST(UiHelpers, NibReferencesAreCachedButFailuresAreNot) {
  fakes::ScopedFakeUi fake;
  EXPECT_EQ(ui::GetCachedNibReference("NibThatAppearsLater"), nullptr);
  fake->nibs["NibThatAppearsLater"] = std::make_shared<ui::Nib>();
  ui::NibRef first = ui::GetCachedNibReference("NibThatAppearsLater");
  EXPECT_NE(first, nullptr);
  // Clearing the fake's nibs shows that the third lookup is served from the cache, and the call
  // count of two shows that the failed first lookup was not cached.
  fake->nibs.clear();
  EXPECT_EQ(ui::GetCachedNibReference("NibThatAppearsLater"), first);
  EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "CreateNibReference NibThatAppearsLater"), 2);
}

TEST(UiHelpers, CenterIfNotSetLetsASavedFrameWin) {
  fakes::ScopedFakeUi fake;
  fake->screen = {0, 0, 800, 1000};
  fake->windows[Window(1)] = {{10, 10, 110, 210}, "", {}};
  ui::CenterIfNotSet(Window(1));
  // The window is 100 by 200, so each axis is centred as (800 − 100) / 2 = 350 and (1000 − 200) /
  // 2 = 400.
  EXPECT_EQ(fake->windows[Window(1)].bounds, (util::Rect{350, 400, 450, 600}));

  fake->windows[Window(2)] = {{10, 10, 110, 210}, "Inspector", {{"Inspector", {50, 60, 150, 260}}}};
  ui::CenterIfNotSet(Window(2));
  EXPECT_EQ(fake->windows[Window(2)].bounds, (util::Rect{50, 60, 150, 260}));
  EXPECT_EQ(fake->windows[Window(2)].autosave_name, "Inspector");
}

TEST(UiHelpers, AboutWindowShowsTheVersion) {
  fakes::ScopedFakeUi fake;
  ui::ShowAboutWindow();
  EXPECT_EQ(fake->calls.back(), std::string("ShowAboutWindow ") + util::ProgramVersion());
}

}  // namespace
