// The preferences window's Filters pane off-screen: it shows the filters in force sorted by
// folder name, typed names follow the row rules (refusals keep the old name), a new row
// opens for typing, OK hands the table and the switches to the download filters, Cancel
// and the other panes leave them alone, Reset Pane gives the five default filters.
#include "app/prefs/window/panes/filters_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/window/preferences_window.h"
#include "app/queue/history/download_filters.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

using namespace prefs_window;

// Builds one filter as the dictionary LoadFilters reads: a name, an array of extension strings and
// a relative flag. Relative defaults to true, so in SetUp only "/srv/Mid" is loaded as not
// relative.
values::Value Filter(const std::string& name, std::vector<std::string> extensions, bool relative = true) {
  values::Array ext;
  for (auto& e : extensions) ext.emplace_back(e);
  return values::Value(values::Dictionary{{"name", values::Value(name)},
                                          {"extensions", values::Value(std::move(ext))},
                                          {"relative", values::Value(relative)}});
}

// Each test starts from default settings, with use-filters on, keep-organised off and three
// filters loaded in the unsorted order Zed, Alpha, /srv/Mid. The pane's sorted rows can then be
// told apart from the order in force, which shows whether OK applied anything.
class FiltersPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    // Settings go back to defaults before the two switches are written, so a value an earlier test
    // stored cannot reach this one.
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
    util::WriteSetting(util::kUseFiltersKey, true);
    // Re-filing moves finished files; these tests have none, and keep it off to stay so.
    util::WriteSetting(util::kKeepFiltersOrganisedKey, false);
    const values::Array table{Filter("Zed", {".z"}), Filter("Alpha", {".a", ".aa"}),
                              Filter("/srv/Mid", {".m"}, false)};
    queue::LoadFilters(&table);
  }
  void TearDown() override {
    // Tests that end with the window open leave it to be released here, before the presenter is
    // dropped.
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    presenter_.reset();
    queue::LoadFilters(nullptr);
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
  }
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  // Looks a control up by the application signature and its pane ID. It dereferences the window,
  // so call it only while the window is open.
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  // Pumps pending events after the click, so work the click queues has happened before the next
  // check.
  static void Press(int id) {
    C(id)->Click();
    Pump();
  }
  static FiltersPane& Pane() { return *GetFiltersPane(); }
  // Reads the pane's own rows, the copy being edited. NamesInForce reads queue::GetFilters, the
  // filters applied. Comparing the two tells an edit from an applied change.
  static std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const FilterItem& f : Pane().filters()) out.push_back(f.folderName);
    return out;
  }
  static std::vector<std::string> NamesInForce() {
    std::vector<std::string> out;
    for (const queue::FilterRef& f : queue::GetFilters()) out.push_back(f->name);
    return out;
  }
  // Types `text` into a row's cell as the list's editor hands it over.
  static void Type(toolbox::ListItemID row, toolbox::ListPropertyID column, const std::string& text) {
    ASSERT_TRUE(Pane().list().BeginEdit(row, column));
    Pane().list().CommitEdit(text);
  }
  // Returns the 1-based list item ID of the row with that folder name, or 0 when no row has it.
  // With rows /srv/Mid, Alpha, Zed, RowNamed("Alpha") is 2.
  static toolbox::ListItemID RowNamed(const std::string& name) {
    const std::vector<std::string> names = Names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i + 1;
    }
    return 0;
  }
  fakes::ScriptedPresenter& Presenter() { return presenter_->get(); }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

TEST_F(FiltersPaneTest, ShowsTheFiltersInForceSortedByFolderName) {
  ShowPreferencesWindow(kFiltersPane);
  ASSERT_EQ(CurrentPreferencesPane(), kFiltersPane);
  // "/srv/Mid" sorts first, before the capitalised names, so it is row 1. Its relative cell is
  // "0", and Alpha in row 2 shows "1".
  EXPECT_EQ(Names(), (std::vector<std::string>{"/srv/Mid", "Alpha", "Zed"}));
  // A row's extensions are shown joined with "; ".
  EXPECT_EQ(Pane().list().CellText(2, kFilterExtensionsColumn), ".a; .aa");
  EXPECT_EQ(Pane().list().CellText(1, kFilterRelativeColumn), "0");
  EXPECT_EQ(Pane().list().CellText(2, kFilterRelativeColumn), "1");
  EXPECT_EQ(C(kUseFiltersID)->Value(), 1);
  EXPECT_EQ(C(kKeepFiltersOrganisedID)->Value(), 0);
  for (int id : Pane().Controls()) EXPECT_TRUE(C(id)->IsVisible()) << id;
  // Every column's title is shown whole.
  for (toolbox::ListPropertyID column : Pane().list().Columns()) {
    EXPECT_LE(*Pane().list().ColumnTitleWidth(column), *Pane().list().ColumnWidth(column)) << column;
  }
}

TEST_F(FiltersPaneTest, TypedNamesFollowTheRowRulesAndRefusalsKeepTheOldName) {
  struct Case {
    const char* row;
    const char* typed;
    const char* kept;  // the row's name afterwards
    bool refused;
  };
  // The cases run in turn on one pane, and later rows rely on earlier renames. ".Books" turns
  // Alpha into Books, which the next case looks up. "Mid" turns "/srv/Mid" into "~/Mid", which the
  // last case looks up.
  const Case cases[] = {
      {"Alpha", "", "Alpha", true},            // empty
      {"Alpha", " . ", "Alpha", true},         // a lone dot is empty
      {"Alpha", "Zed", "Alpha", true},         // taken by another row
      {"Alpha", "Alpha", "Alpha", false},      // its own name again
      {"Alpha", ".Books", "Books", false},     // the leading dot goes
      {"Books", "  Tapes\n", "Tapes", false},  // trimmed
      {"/srv/Mid", "Mid", "~/Mid", false},     // outside the download folder: a path
      {"~/Mid", "/data/x", "/data/x", false},
  };
  ShowPreferencesWindow(kFiltersPane);
  for (const Case& c : cases) {
    const toolbox::ListItemID row = RowNamed(c.row);
    ASSERT_NE(row, 0u) << c.row;
    // Alerts are cleared for each case, so the count covers only this typing. A refusal raises
    // exactly one alert.
    Presenter().alerts.clear();
    Type(row, kFilterNameColumn, c.typed);
    EXPECT_EQ(Presenter().alerts.size(), c.refused ? 1u : 0u) << c.typed;
    EXPECT_NE(RowNamed(c.kept), 0u) << c.typed;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"/data/x", "Tapes", "Zed"})) << "kept sorted";
  // The order in force is still the load order Zed, Alpha, /srv/Mid, so no edit reached the
  // download filters.
  EXPECT_EQ(NamesInForce(), (std::vector<std::string>{"Zed", "Alpha", "/srv/Mid"}))
      << "nothing applied before OK";
}

TEST_F(FiltersPaneTest, TypedExtensionsAreCleanedAndUncheckingRelativeMakesThePathAHomePath) {
  ShowPreferencesWindow(kFiltersPane);
  const toolbox::ListItemID alpha = RowNamed("Alpha");
  // " zip; .gz ; ; ." is shown as ".zip; .gz": each entry is trimmed and given a leading dot, and
  // empty and lone-dot entries are dropped.
  Type(alpha, kFilterExtensionsColumn, " zip; .gz ; ; .");
  EXPECT_EQ(Pane().list().CellText(alpha, kFilterExtensionsColumn), ".zip; .gz");
  // Unchecking relative renames the row to "~/Alpha", which RowNamed then finds.
  Pane().list().ClickCheckBox(alpha, kFilterRelativeColumn);
  EXPECT_NE(RowNamed("~/Alpha"), 0u);
}

TEST_F(FiltersPaneTest, AddOpensANewRowForTypingAndRemoveDropsTheSelection) {
  ShowPreferencesWindow(kFiltersPane);
  Press(kAddFilterID);
  // Add gives a fourth row with no name. It sorts to the top, so it is item 1, selected and open
  // for typing. Committing "Books" moves it into third place.
  ASSERT_EQ(Pane().filters().size(), 4u);
  EXPECT_TRUE(Pane().list().IsEditing());
  EXPECT_EQ(Pane().list().SelectedItems(), (std::vector<toolbox::ListItemID>{1}));
  Pane().list().CommitEdit("Books");
  EXPECT_EQ(Names(), (std::vector<std::string>{"/srv/Mid", "Alpha", "Books", "Zed"}));

  // Both selected rows are removed by one press.
  Pane().list().SetSelectedItems({RowNamed("Alpha"), RowNamed("Zed")});
  Press(kRemoveFilterID);
  EXPECT_EQ(Names(), (std::vector<std::string>{"/srv/Mid", "Books"}));
}

TEST_F(FiltersPaneTest, OKHandsTheTableAndTheSwitchesToTheDownloadFilters) {
  ShowPreferencesWindow(kFiltersPane);
  Type(RowNamed("Zed"), kFilterExtensionsColumn, "zz");
  Press(kAddFilterID);
  // The empty name is refused, so this row keeps no name and no extensions. At OK it does not
  // become a filter.
  Pane().list().CommitEdit("");  // refused: the new row stays without a name
  Press(kAddFilterID);
  Pane().list().CommitEdit("Books");
  Type(RowNamed("Books"), kFilterExtensionsColumn, "epub");
  C(kUseFiltersID)->SetValue(0);
  C(kKeepFiltersOrganisedID)->SetValue(1);
  Press(kOKButtonID);
  ASSERT_EQ(GetPreferencesWindow(), nullptr);

  // The row left with neither a name nor extensions is no filter.
  EXPECT_EQ(NamesInForce(), (std::vector<std::string>{"/srv/Mid", "Alpha", "Books", "Zed"}));
  for (const queue::FilterRef& f : queue::GetFilters()) {
    if (f->name == "Zed") {
      // "zz" typed for Zed is applied as ".zz".
      EXPECT_EQ(f->extensions, (std::vector<std::string>{".zz"}));
    }
    if (f->name == "/srv/Mid") {
      EXPECT_FALSE(f->relative);
    }
  }
  // OK also writes both switches to the settings.
  EXPECT_FALSE(util::ReadSetting(util::kUseFiltersKey));
  EXPECT_TRUE(util::ReadSetting(util::kKeepFiltersOrganisedKey));
}

TEST_F(FiltersPaneTest, CancelLeavesTheFiltersAndResetPaneGivesTheFiveDefaults) {
  ShowPreferencesWindow(kFiltersPane);
  // All three rows are removed, then Cancel leaves the three filters loaded in SetUp in force.
  Pane().list().SetSelectedItems({1, 2, 3});
  Press(kRemoveFilterID);
  Press(kCancelButtonID);
  EXPECT_EQ(NamesInForce(), (std::vector<std::string>{"Zed", "Alpha", "/srv/Mid"}));

  ShowPreferencesWindow(kFiltersPane);
  C(kUseFiltersID)->SetValue(0);
  // Reset Pane puts use-filters back on and turns keep-organised on, although SetUp turned it off.
  Press(kResetPaneButtonID);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Applications", "Documents", "Images", "Music", "Video"}));
  EXPECT_EQ(Pane().list().CellText(1, kFilterExtensionsColumn),
            ".sit; .sitx; .dmg; .hqx; .gz; .tgz; .bin; .zip");
  EXPECT_EQ(C(kUseFiltersID)->Value(), 1);
  EXPECT_EQ(C(kKeepFiltersOrganisedID)->Value(), 1);
}

}  // namespace
