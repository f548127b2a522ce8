// The column browser off-screen: columns open to the right of a chosen folder and are
// titled by it, items that cannot be chosen stay dimmed and deaf, an empty folder still
// opens its column, the path is written with the separator and set by titles, a reload
// keeps the path as far as its titles are found again, and a double click is told. The
// tab strip tells a change made by a person and not one made by the window.
#include "platform/toolbox/lists/column_browser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/controls/tab_strip.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {
namespace {

struct Node {
  std::string title;
  bool leaf = true;
  bool selectable = true;
  std::vector<BrowserItemID> children;
};

class ColumnBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A (folder: A1 empty folder, A2 a file that cannot be chosen), B (leaf), C (folder: C1 (folder: C1x)).
    Add(1, {"A", false, true, {11, 12}});
    Add(11, {"A1", false, true, {}});
    Add(12, {"A2", true, false, {}});
    Add(2, {"B", true, true, {}});
    Add(3, {"C", false, true, {31}});
    Add(31, {"C1", false, true, {311}});
    Add(311, {"C1x", true, true, {}});
    top = {1, 2, 3};
    ColumnBrowserCallbacks cb;
    cb.children = [this](BrowserItemID parent) { return parent == 0 ? top : nodes.at(parent).children; };
    cb.title = [this](BrowserItemID item) { return nodes.at(item).title; };
    cb.is_leaf = [this](BrowserItemID item) { return nodes.at(item).leaf; };
    cb.selectable = [this](BrowserItemID item) { return nodes.at(item).selectable; };
    cb.selection_changed = [this] { ++changes; };
    cb.activated = [this](BrowserItemID item) { activated.push_back(item); };
    browser.SetCallbacks(cb);
    browser.SetPathSeparator("/:");
    browser.SetFirstColumnTitle("Places");
    browser.SetSize(560, 200);
    browser.ReloadData();
    changes = 0;
  }
  void Add(BrowserItemID id, Node node) { nodes[id] = std::move(node); }

  std::map<BrowserItemID, Node> nodes;
  std::vector<BrowserItemID> top;
  ColumnBrowser browser;
  int changes = 0;
  std::vector<BrowserItemID> activated;
};

TEST_F(ColumnBrowserTest, ChoosingAFolderOpensItsColumnTitledByIt) {
  EXPECT_EQ(browser.ColumnCount(), 1);
  EXPECT_EQ(browser.ColumnTitle(0), "Places");
  EXPECT_EQ(browser.ColumnItems(0), (std::vector<BrowserItemID>{1, 2, 3}));
  EXPECT_EQ(browser.Path(), "/:") << "nothing chosen: the separator alone";
  EXPECT_EQ(browser.SelectedItem(), 0u);

  EXPECT_FALSE(browser.ClickItem(31)) << "C1 is in no column on show";
  ASSERT_TRUE(browser.ClickItem(3));
  EXPECT_EQ(browser.ColumnCount(), 2);
  EXPECT_EQ(browser.ColumnTitle(1), "C");
  EXPECT_EQ(browser.ColumnItems(1), (std::vector<BrowserItemID>{31}));
  ASSERT_TRUE(browser.ClickItem(31));
  ASSERT_TRUE(browser.ClickItem(311));
  EXPECT_EQ(browser.ColumnCount(), 3) << "a leaf opens no column";
  EXPECT_EQ(browser.Path(), "/:C/:C1/:C1x");
  EXPECT_EQ(browser.SelectedPath(), (std::vector<BrowserItemID>{3, 31, 311}));
  EXPECT_GE(changes, 3);

  // Back in the first column: the columns right of it close.
  ASSERT_TRUE(browser.ClickItem(2));
  EXPECT_EQ(browser.ColumnCount(), 1);
  EXPECT_EQ(browser.Path(), "/:B");
  EXPECT_EQ(browser.ColumnTitle(1), "");
}

TEST_F(ColumnBrowserTest, AnItemThatCannotBeChosenIsDimmedAndAnEmptyFolderOpensItsColumn) {
  ASSERT_TRUE(browser.ClickItem(1));
  EXPECT_FALSE(browser.IsItemEnabled(12));
  EXPECT_TRUE(browser.IsItemEnabled(11));
  EXPECT_FALSE(browser.ClickItem(12));
  EXPECT_EQ(browser.Path(), "/:A");
  ASSERT_TRUE(browser.ClickItem(11));
  EXPECT_EQ(browser.ColumnCount(), 3);
  EXPECT_TRUE(browser.ColumnItems(2).empty());
  EXPECT_EQ(browser.ColumnTitle(2), "A1");
}

TEST_F(ColumnBrowserTest, PathsAreSetByTitlesAsFarAsTheyAreFound) {
  struct Case {
    const char* path;
    bool whole;
    const char* chosen;
  };
  const Case cases[] = {
      {"/:C/:C1", true, "/:C/:C1"},  {"/:C/:C1/:C1x", true, "/:C/:C1/:C1x"},
      {"/:C/:nope", false, "/:C"},   {"/:A/:A2", false, "/:A"},
      {"/:nope", false, "/:"},       {"/:", true, "/:"},
      {"/:B/:beyond", false, "/:B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser.SetPath(c.path), c.whole) << c.path;
    EXPECT_EQ(browser.Path(), c.chosen) << c.path;
  }
  EXPECT_TRUE(browser.SelectPath({3, 31}));
  EXPECT_EQ(browser.Path(), "/:C/:C1");
  EXPECT_FALSE(browser.SelectPath({1, 31})) << "31 is not under 1";
  EXPECT_FALSE(browser.SelectPath({1, 12})) << "12 cannot be chosen";
  browser.ClearSelection();
  EXPECT_EQ(browser.SelectedPath(), std::vector<BrowserItemID>{});
}

TEST_F(ColumnBrowserTest, AReloadKeepsThePathByTitlesAndTellsOnce) {
  ASSERT_TRUE(browser.SetPath("/:C/:C1"));
  // The tree is built anew with other ids; B is gone.
  nodes.clear();
  Add(7, {"C", false, true, {71}});
  Add(71, {"C1", false, true, {}});
  Add(8, {"D", true, true, {}});
  top = {8, 7};
  changes = 0;
  browser.ReloadData();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(browser.Path(), "/:C/:C1");
  EXPECT_EQ(browser.SelectedPath(), (std::vector<BrowserItemID>{7, 71}));
  EXPECT_EQ(browser.ColumnItems(0), (std::vector<BrowserItemID>{8, 7}));

  // C1 goes: the path stops at C.
  nodes[7].children.clear();
  nodes.erase(71);
  browser.ReloadData();
  EXPECT_EQ(browser.Path(), "/:C");
}

TEST_F(ColumnBrowserTest, ADoubleClickIsToldAndTheBrowserShowsInAWindow) {
  ASSERT_TRUE(browser.DoubleClickItem(2));
  EXPECT_EQ(activated, std::vector<BrowserItemID>{2});
  EXPECT_FALSE(browser.DoubleClickItem(12));

  auto window =
      Window::Create({.kind = WindowKind::kDocument, .title = "Columns", .content = {0, 0, 600, 260}});
  Control* tabsPane = window->AddControl(
      {.kind = ControlKind::kUserPane, .id = {kApplicationSignature, 1}, .bounds = {10, 6, 580, 26}});
  Control* pane = window->AddControl(
      {.kind = ControlKind::kUserPane, .id = {kApplicationSignature, 2}, .bounds = {10, 32, 580, 216}});
  TabStrip tabs;
  tabs.AddTab("List");
  tabs.AddTab("Columns");
  std::vector<std::pair<int, int>> told;
  tabs.SetChangedHandler([&told](int from, int to) { told.emplace_back(from, to); });
  tabs.Embed(*tabsPane);
  auto embedded = std::make_unique<ColumnBrowser>();
  embedded->SetCallbacks({.children = [this](BrowserItemID p) { return p == 0 ? top : nodes.at(p).children; },
                          .title = [this](BrowserItemID i) { return nodes.at(i).title; },
                          .is_leaf = [this](BrowserItemID i) { return nodes.at(i).leaf; },
                          .selectable = [this](BrowserItemID i) { return nodes.at(i).selectable; },
                          .selection_changed = {},
                          .activated = {}});
  embedded->Embed(*pane);
  embedded->ReloadData();
  ASSERT_TRUE(embedded->SetPath("/C/C1"));
  window->Show();
  embedded->ScrollToLastColumn();
  EXPECT_TRUE(embedded->HasFocus());
  tabs.SetCurrentIndex(1);
  EXPECT_TRUE(told.empty()) << "a change made by the window is not told back";
  tabs.ClickTab(0);
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_EQ(tabs.CurrentIndex(), 0);
  EXPECT_EQ(tabs.TabTitle(1), "Columns");
  const Image grab = embedded->Grab();
  EXPECT_GT(grab.width(), 500);
  if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    window->GrabToPng(std::string(dir) + "/column_browser.png");
  embedded.reset();  // before the window that holds its widget
  window->Release();
}

}  // namespace
}  // namespace toolbox
