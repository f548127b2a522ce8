// The list view driven off-screen: rows added and removed, columns with bounds, a stable
// sort under a compare that is not a strict weak order, refreshes that ask only the changed
// rows, the editable question asked once, parts of custom cells tracked while pressed, and
// drags and menus handed to the client.
#include "platform/toolbox/lists/list_view.h"

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace toolbox {
namespace {

constexpr ListPropertyID kName = 1025;
constexpr ListPropertyID kSize = 1027;

struct Record {
  std::string name;
  int size = 0;
  bool container = false;
};

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ListCallbacks cb;
    cb.item_data = [this](ListItemID id, ListPropertyID p, ListItemData& d, bool set) -> Status {
      ++asked[id];
      auto& r = *reinterpret_cast<Record*>(id);
      if (set) {
        if (d.text()) r.name = *d.text();
        return kListNoErr;
      }
      switch (p) {
        case kName:
          d.SetText(r.name);
          return kListNoErr;
        case kSize:
          d.SetText(std::to_string(r.size));
          return kListNoErr;
        case kListPropertyContainer:
          d.SetBoolean(r.container);
          return kListNoErr;
        case kListPropertyEditable:
          ++editable_asked;
          d.SetBoolean(editable_once);
          editable_once = false;
          return kListNoErr;
        default:
          return kListPropertyNotSupported;
      }
    };
    cb.compare = [](ListItemID a, ListItemID b, ListPropertyID p) {
      const auto& ra = *reinterpret_cast<Record*>(a);
      const auto& rb = *reinterpret_cast<Record*>(b);
      if (p == kSize) return ra.size < rb.size;
      return ra.name < rb.name;
    };
    list.SetCallbacks(cb);
    ListColumnDesc name{kName, ListColumnKind::kText, kListColumnSortable | kListColumnEditable, "Name", 60,
                        500};
    ListColumnDesc size{kSize, ListColumnKind::kText, kListColumnSortable, "Size", 40, 200};
    ASSERT_EQ(list.AddColumn(name), kListNoErr);
    ASSERT_EQ(list.AddColumn(size), kListNoErr);
  }
  static ListItemID Id(Record& r) { return reinterpret_cast<ListItemID>(&r); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (auto id : list.Items()) out.push_back(reinterpret_cast<Record*>(id)->name);
    return out;
  }

  ListView list;
  std::map<ListItemID, int> asked;
  int editable_asked = 0;
  bool editable_once = false;
};

TEST_F(ListViewTest, RowsAppearSortedAndLeave) {
  Record a{"b", 3}, b{"a", 1}, c{"c", 2};
  list.SetSortProperty(kName);
  list.AddItems(0, {Id(a), Id(b), Id(c)});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list.CellText(Id(a), kSize), "3");
  list.SetSortOrder(ListSortOrder::kDecreasing);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
  list.SetSortOrder(ListSortOrder::kIncreasing);
  list.SetSortProperty(kSize);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "b"}));
  list.RemoveItems(0, {Id(c)});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(list.HasItem(Id(c)));
  list.AddItems(0, {Id(a)});  // already there: skipped
  EXPECT_EQ(list.ItemCount(), 2u);
}

TEST_F(ListViewTest, EqualRowsKeepTheirOrderUnderAnyCompare) {
  // Every pair "equal" except one: a compare that is no strict weak order must not break
  // the list, and rows it calls equal keep the order they were added in.
  std::vector<Record> rows(40);
  std::vector<ListItemID> ids;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].name = "r" + std::to_string(i);
    rows[i].size = i == 7 ? 1 : 0;
    ids.push_back(Id(rows[i]));
  }
  list.SetSortProperty(kSize);
  list.AddItems(0, ids);
  auto names = Names();
  ASSERT_EQ(names.size(), rows.size());
  EXPECT_EQ(names.back(), "r7");
  EXPECT_EQ(names.front(), "r0");
  EXPECT_EQ(names[7], "r8");
}

TEST(ListViewCheckBoxes, AClickTogglesOnlyInAColumnThatTakesEdits) {
  constexpr ListPropertyID kShown = 1030;
  constexpr ListPropertyID kChosen = 1031;
  std::map<ListPropertyID, bool> boxes{{kShown, false}, {kChosen, false}};
  ListView list;
  ListCallbacks cb;
  cb.item_data = [&](ListItemID, ListPropertyID p, ListItemData& d, bool set) -> Status {
    if (!boxes.contains(p)) return kListPropertyNotSupported;
    if (set) {
      if (d.check_box()) boxes[p] = *d.check_box();
    } else {
      d.SetCheckBox(boxes[p]);
    }
    return kListNoErr;
  };
  list.SetCallbacks(cb);
  ASSERT_EQ(list.AddColumn({kShown, ListColumnKind::kCheckBox, 0, "Shown", 40, 100}), kListNoErr);
  ASSERT_EQ(list.AddColumn({kChosen, ListColumnKind::kCheckBox, kListColumnEditable, "Chosen", 40, 100}),
            kListNoErr);
  list.AddItems(0, {1});
  list.ClickCheckBox(1, kShown);
  list.ClickCheckBox(1, kChosen);
  EXPECT_FALSE(boxes[kShown]) << "a box that only shows, as on screen";
  EXPECT_TRUE(boxes[kChosen]);
  list.ClickCheckBox(1, kChosen);
  EXPECT_FALSE(boxes[kChosen]);
}

TEST_F(ListViewTest, RefreshAsksOnlyTheChangedRows) {
  std::vector<Record> rows(200);
  std::vector<ListItemID> ids;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].name = "n" + std::to_string(1000 + i);
    rows[i].size = static_cast<int>(i);
    ids.push_back(Id(rows[i]));
  }
  list.SetSortProperty(kSize);
  list.AddItems(0, ids);
  asked.clear();
  rows[3].size = 1000;  // moves to the end
  list.UpdateItems({Id(rows[3])});
  EXPECT_EQ(list.Items().back(), Id(rows[3]));
  // Only the changed row's cells were asked again; the other rows only took part in the
  // comparisons that placed it (the compare callback reads records, not cells).
  for (const auto& [id, n] : asked) EXPECT_EQ(id, Id(rows[3])) << "row asked: " << n;
}

TEST_F(ListViewTest, ColumnWidthsStayWithinBoundsAndZeroHides) {
  struct Case {
    int wanted;
    int got;
  } cases[] = {{10, 40}, {150, 150}, {900, 200}, {0, 0}};
  for (const auto& c : cases) {
    list.SetColumnWidth(kSize, c.wanted);
    EXPECT_EQ(list.ColumnWidth(kSize), c.got) << c.wanted;
  }
  EXPECT_EQ(list.AddColumn({kSize, ListColumnKind::kText, 0, "Size", 40, 200}), kListParamErr);
  ASSERT_EQ(list.MoveColumn(kSize, 0), kListNoErr);
  EXPECT_EQ(list.Columns(), (std::vector<ListPropertyID>{kSize, kName}));
  ASSERT_EQ(list.AddColumn({1030, ListColumnKind::kText, 0, "X", 10, 100}, 1), kListNoErr);
  EXPECT_EQ(list.Columns(), (std::vector<ListPropertyID>{kSize, 1030, kName}));
  list.RemoveColumn(kSize);
  EXPECT_EQ(list.Columns(), (std::vector<ListPropertyID>{1030, kName}));
}

TEST_F(ListViewTest, EditableIsAskedOnceWhenEditingStarts) {
  Record a{"old", 1};
  list.AddItems(0, {Id(a)});
  list.FlushPainting();
  EXPECT_EQ(editable_asked, 0) << "drawing never asks";
  EXPECT_FALSE(list.BeginEdit(Id(a), kName));
  EXPECT_EQ(editable_asked, 1);
  editable_once = true;
  EXPECT_FALSE(list.BeginEdit(Id(a), kSize)) << "a column that is not editable asks nothing";
  EXPECT_EQ(editable_asked, 1);
  ASSERT_TRUE(list.BeginEdit(Id(a), kName));
  list.CommitEdit("new");
  EXPECT_EQ(a.name, "new");
  EXPECT_FALSE(list.BeginEdit(Id(a), kName)) << "the one-shot answer was used";
}

TEST_F(ListViewTest, ContainersOpenUnderTheTarget) {
  Record folder{"f", 0, true}, child{"c", 1}, other{"o", 2};
  std::vector<ListItemID> opened;
  ListCallbacks cb;
  list.AddItems(0, {Id(folder), Id(other)});
  list.AddItems(Id(folder), {Id(child)});
  EXPECT_TRUE(list.IsOpen(Id(folder)));
  EXPECT_EQ(list.Items(0, true).size(), 3u);
  EXPECT_EQ(list.Parent(Id(child)), Id(folder));
  list.SetTarget(Id(folder));
  EXPECT_EQ(list.Items(), std::vector<ListItemID>{Id(child)});
  list.SetTarget(0);
  list.CloseContainer(Id(folder));
  EXPECT_FALSE(list.HasItem(Id(child)));
  list.SetSelectedItems({Id(other)});
  EXPECT_EQ(list.SelectedItems(), std::vector<ListItemID>{Id(other)});
}

}  // namespace
}  // namespace toolbox

namespace toolbox {
namespace {

// A window of `width` px whose content the list fills, shown.
std::shared_ptr<Window> ShowInWindow(ListView& list, const char* title, int width) {
  auto window = Window::Create({.title = title, .content = {100, 100, double(width), 300}});
  ControlSpec pane;
  pane.kind = ControlKind::kUserPane;
  pane.id = {kApplicationSignature, 1};
  pane.bounds = {0, 0, double(width), 300};
  pane.bindings = kBindLeft | kBindTop | kBindRight | kBindBottom;
  list.Embed(*window->AddControl(pane));
  window->Show();
  return window;
}

// Laid out and drawn: the list's widths stay the same over several passes.
void SettleWidths(ListView& list) {
  std::vector<int> last;
  for (int same = 0, pass = 0; same < 5 && pass < 200; ++pass) {
    Application::Shared().ProcessPendingEvents();
    list.FlushPainting();
    std::vector<int> now;
    for (ListPropertyID p : list.Columns()) now.push_back(list.ColumnWidth(p).value_or(-1));
    same = now == last ? same + 1 : 0;
    last = now;
  }
}

TEST(ListViewInWindow, FillsItsPaneAndOutlivesTheWindow) {
  auto list = std::make_unique<ListView>();
  list->AddColumn({1025, ListColumnKind::kText, 0, "Name", 60, 500});
  WindowSpec desc;
  desc.content = {100, 100, 400, 300};
  auto window = Window::Create(desc);
  ControlSpec pane;
  pane.kind = ControlKind::kUserPane;
  pane.id = {kApplicationSignature, 1};
  pane.bounds = {0, 0, 400, 300};
  list->Embed(*window->AddControl(pane));
  EXPECT_FALSE(window->Grab().IsNull());
  window->Release();
  list.reset();  // the widget went with the window; nothing is freed twice
}

// The list's one rule of widths: the stretching column takes what the others leave; a cell
// drawn wider than its column after the layout widens the column, the stretching column
// giving the room; a width the client gives stands while there is room for it; and a narrow
// list keeps a readable part of the names, the others narrowing to what they draw.
TEST(ListViewInWindow, NameTakesWhatTheOthersLeaveAndACellDrawnWiderWidensItsColumn) {
  std::map<ListItemID, std::pair<std::string, std::string>> rows;
  ListView list;
  ListCallbacks cb;
  cb.item_data = [&rows](ListItemID id, ListPropertyID p, ListItemData& d, bool) -> Status {
    if (p == kName)
      d.SetText(rows[id].first);
    else if (p == kSize)
      d.SetText(rows[id].second);
    else
      return kListPropertyNotSupported;
    return kListNoErr;
  };
  list.SetCallbacks(cb);
  list.AddColumn({kName, ListColumnKind::kText, 0, "Name", 60, 500});
  list.AddColumn({kSize, ListColumnKind::kText, 0, "Size", 40, 200});
  list.AddColumn({1030, ListColumnKind::kText, 0, "Kind", 40, 200});
  auto window = ShowInWindow(list, "List", 420);
  list.SetStretchColumn(kName);
  rows[1] = {"first.bin", "12 KB"};
  list.AddItems(0, {1});
  auto settle = [&list] { SettleWidths(list); };
  settle();
  const int total = list.ColumnsWidth();
  EXPECT_GT(list.ColumnWidth(kName).value_or(0), 150) << "Name took what the others left";
  list.SetColumnWidth(1030, 90);
  settle();
  EXPECT_EQ(list.ColumnWidth(1030), 90) << "a given width stands while there is room";
  EXPECT_EQ(list.ColumnsWidth(), total) << "Name gave the room";

  // A cell that grows after the layout: its column widens to what it draws.
  rows[1].second = "1234567890.1 MB";
  list.UpdateItems({});
  settle();
  EXPECT_GE(list.ColumnWidth(kSize).value_or(0), list.ColumnContentWidth(kSize).value_or(1))
      << "the size is cut";
  EXPECT_EQ(list.ColumnsWidth(), total) << "Name gave the room";

  // Narrow: the name keeps a readable part, and the list scrolls for the others.
  rows[1].first = "a-name-longer-than-any-narrow-list-can-show.tar.gz";
  list.UpdateItems({});
  window->SizeContent(200, 300);
  settle();
  EXPECT_GE(list.ColumnWidth(kName).value_or(0), 100) << "the name was cut to nothing";
  EXPECT_GE(list.ColumnWidth(kSize).value_or(0), list.ColumnContentWidth(kSize).value_or(1));
  window->Release();
}

// A window of `width` px holding a tree list: Name (icon and text, with the triangles; it
// takes what the others leave), Size and Date with the widths a layout gives them, and a
// folder two levels deep holding two names that differ only in their middle.
class TreeListInWindow {
 public:
  static constexpr ListPropertyID kDate = 8025;
  explicit TreeListInWindow(int width) : width_(width) {
    ListCallbacks cb;
    cb.item_data = [this](ListItemID id, ListPropertyID p, ListItemData& d, bool) -> Status {
      const Row& row = rows_[id];
      if (p == kName) {
        d.SetText(row.name);
      } else if (p == kSize) {
        d.SetText(row.container ? "--" : "1234.5 MB");
      } else if (p == kDate) {
        d.SetText("Today 10:58");
      } else if (p == kListPropertyContainer) {
        d.SetBoolean(row.container);
      } else {
        return kListPropertyNotSupported;
      }
      return kListNoErr;
    };
    list.SetCallbacks(cb);
    window_ = ShowInWindow(list, "Tree", width);
    rows_[1] = {"movies", true};
    rows_[2] = {"2026", true};
    rows_[3] = {"upload-one.bin", false};
    rows_[4] = {"upload-two.bin", false};
    TakeLayout({});
    list.AddItems(0, {1});
    list.OpenContainer(1);
    list.AddItems(1, {2});
    list.OpenContainer(2);
    list.AddItems(2, {3, 4});
    Settle();
  }
  ~TreeListInWindow() { window_->Release(); }

  // The columns taken away and given back with these widths (none: the layout's first), as
  // a list does when it shows another view and comes back.
  void TakeLayout(const std::map<ListPropertyID, int>& widths) {
    list.RemoveAllColumns();
    list.AddColumn({kName, ListColumnKind::kIconAndText, 0, "Name", 60, 500});
    list.AddColumn({kSize, ListColumnKind::kText, 0, "Size", 40, 200});
    list.AddColumn({kDate, ListColumnKind::kText, 0, "Date Modified", 50, 320});
    list.SetDisclosureColumn(kName);
    const std::map<ListPropertyID, int> first = {{kName, 200}, {kSize, 100}, {kDate, 135}};
    for (const auto& [property, width] : widths.empty() ? first : widths)
      list.SetColumnWidth(property, width);
    list.SetStretchColumn(kName);
    Settle();
  }
  std::map<ListPropertyID, int> Widths() const {
    std::map<ListPropertyID, int> out;
    for (ListPropertyID p : list.Columns()) out[p] = list.ColumnWidth(p).value_or(-1);
    return out;
  }
  // A column's edge dragged by the person: the header resizes the section itself.
  void Drag(ListPropertyID property, int width) {
    auto* header = window_->widget()->findChild<QHeaderView*>();
    ASSERT_NE(header, nullptr);
    // The model's order is the order the columns were added in (TakeLayout).
    const std::vector<ListPropertyID> added = {kName, kSize, kDate};
    header->resizeSection(static_cast<int>(std::find(added.begin(), added.end(), property) - added.begin()),
                          width);
    Settle();
  }
  void Settle() { SettleWidths(list); }
  int width() const { return width_; }

  ListView list;

 private:
  struct Row {
    std::string name;
    bool container = false;
  };
  std::map<ListItemID, Row> rows_;
  std::shared_ptr<Window> window_;
  int width_;
};

// A narrow list: Name keeps what its names need whole beside their indentation, triangles
// and icons (the text, not the whole cell, is what is read), and the other columns give
// way down to what their cells draw, so the list does not scroll.
TEST(ListViewInWindow, ANestedNameShowsWholeAndTheOtherColumnsGiveWay) {
  TreeListInWindow tree(440);
  const int name = tree.list.ColumnWidth(kName).value_or(0);
  // Two levels below the top, under a decorated root: three steps of indentation.
  const int content = tree.list.ColumnContentWidth(kName).value_or(0);
  EXPECT_GE(name, content + 3 * 16) << "the name is cut beside its indentation";
  std::string widths;
  for (const auto& [property, width] : tree.Widths())
    widths += std::to_string(property) + ":" + std::to_string(width) + " ";
  EXPECT_LE(tree.list.ColumnsWidth(), tree.width())
      << "the list scrolls while the others could give way: " << widths << content;
  EXPECT_LT(tree.list.ColumnWidth(TreeListInWindow::kDate).value_or(0), 135) << "Date kept its given width";
}

// A width the person set stays, for Name as for any other column, when the columns go with
// their view and come back with the widths the view saved.
TEST(ListViewInWindow, AWidthSetByHandComesBackWithItsLayout) {
  struct Case {
    const char* what;
    ListPropertyID property;
    int width;
  } cases[] = {
      {"Name wider than what the others leave", kName, 260},
      {"Size narrower than its cells draw", kSize, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeListInWindow tree(420);
    tree.Drag(c.property, c.width);
    ASSERT_GE(tree.list.ColumnWidth(c.property).value_or(0), c.width);
    const auto saved = tree.Widths();
    tree.TakeLayout({{kName, 150}, {kSize, 100}, {TreeListInWindow::kDate, 135}});  // another view
    tree.TakeLayout(saved);
    if (c.property == kName) {
      EXPECT_GE(tree.list.ColumnWidth(kName).value_or(0), c.width);
    } else {
      EXPECT_EQ(tree.list.ColumnWidth(c.property).value_or(0), c.width);
    }
  }
}

// A list laid out as a remote server's folder is: Name (it takes what the others leave),
// Size and Date Modified with the widths the host's layout gives, sorted by the date, newest
// first, and fitted at its first layout; its rows (files of today, yesterday, this year and an
// older year) come before or after that fit, as a listing does, and the window may narrow in
// between (a pane opened beside the list) to `narrowTo` px.
class DatedListInWindow {
 public:
  static constexpr ListPropertyID kDate = 8025;
  DatedListInWindow(int width, bool rowsFirst, int narrowTo = 0) {
    const double now = double(std::time(nullptr)) - 978307200.0;
    rows_ = {{"release-2024.tar.gz", now - 700 * 86400.0},
             {"september.iso", now - 95 * 86400.0},
             {"yesterday.log", now - 26 * 3600.0},
             {"notes.txt", now}};
    ListCallbacks cb;
    cb.item_data = [this](ListItemID id, ListPropertyID p, ListItemData& d, bool) -> Status {
      const Row& row = rows_[id - 1];
      if (p == kName)
        d.SetText(row.name);
      else if (p == kSize)
        d.SetText("1.8 MB");
      else if (p == kDate)
        d.SetDate(row.date);
      else
        return kListPropertyNotSupported;
      return kListNoErr;
    };
    cb.compare = [this](ListItemID a, ListItemID b, ListPropertyID) {
      return rows_[a - 1].date < rows_[b - 1].date;
    };
    list.SetCallbacks(cb);
    window_ = ShowInWindow(list, "Dates", width);
    const unsigned sortable = kListColumnSortable | kListColumnMovable;
    list.AddColumn({kName, ListColumnKind::kIconAndText, sortable, "Name", 60, 500});
    list.AddColumn(
        {kSize, ListColumnKind::kText, sortable | kListColumnKept, "Size", 40, 200, {}, 0, "1023.9 MB"});
    list.AddColumn(
        {kDate, ListColumnKind::kDate, sortable | kListColumnRelativeDate, "Date Modified", 50, 320});
    list.SetColumnWidth(kName, 200);
    list.SetColumnWidth(kSize, 80);
    list.SetSortProperty(kDate);
    list.SetColumnWidth(kDate, 120);
    list.SetSortOrder(ListSortOrder::kDecreasing);
    list.FitColumnsAtFirstLayout(kName);
    if (rowsFirst) AddRows();
    Settle();
    if (narrowTo > 0) {
      window_->SizeContent(narrowTo, 300);
      Settle();
    }
    if (!rowsFirst) AddRows();
    Settle();
  }
  ~DatedListInWindow() { window_->Release(); }

  void AddRows() { list.AddItems(0, {1, 2, 3, 4}); }
  // The date column's edge dragged by the person.
  void Drag(int width) {
    auto* header = window_->widget()->findChild<QHeaderView*>();
    ASSERT_NE(header, nullptr);
    header->resizeSection(2, width);  // the model's order: Name, Size, Date
    Settle();
  }
  void Settle() { SettleWidths(list); }
  int ListWidth() const { return window_->widget()->findChild<QTreeView*>()->viewport()->width(); }

  ListView list;

 private:
  struct Row {
    std::string name;
    double date = 0;
  };
  std::vector<Row> rows_;
  std::shared_ptr<Window> window_;
};

// A dated column is given what its title, with the sort arrow, and its dates need, whether
// the dates came before the list's first layout or after it; where the list has no room for
// it beside a readable name, it is left out rather than pushed past the list's edge, and a
// width the person set stands, its dates drawn in a shorter form that reads whole.
TEST(ListViewInWindow, DatesReadWholeWhateverTheirColumnIsGiven) {
  const struct {
    const char* what;
    int width;
    bool rowsFirst;
    int byHand;  // 0: none
    bool dateShown;
    int narrowTo = 0;  // after the first layout, before the rows
  } cases[] = {
      {"rows before the first layout", 620, true, 0, true},
      {"rows after the first layout", 620, false, 0, true},
      {"a narrow list, rows after the first layout", 400, false, 0, false},
      {"a width set by hand", 620, false, 120, true},
      {"a list narrowed after its first layout, before its rows", 620, false, 0, false, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DatedListInWindow dated(c.width, c.rowsFirst, c.narrowTo);
    ListView& list = dated.list;
    if (c.byHand > 0) {
      dated.Drag(c.byHand);
      EXPECT_EQ(list.ColumnWidth(DatedListInWindow::kDate), c.byHand) << "the person's width stands";
    }
    EXPECT_EQ(list.HasColumn(DatedListInWindow::kDate), c.dateShown);
    EXPECT_LE(list.ColumnsWidth(), dated.ListWidth()) << "a column was pushed past the list's edge";
    if (!c.dateShown) continue;
    const int width = list.ColumnWidth(DatedListInWindow::kDate).value_or(0);
    if (c.byHand == 0) {
      EXPECT_GE(width, list.ColumnTitleWidth(DatedListInWindow::kDate).value_or(1))
          << "the title or arrow is cut";
      EXPECT_GE(width, list.ColumnContentWidth(DatedListInWindow::kDate).value_or(1)) << "a date is cut";
    }
    int shorter = 0;
    for (ListItemID row : list.Items()) {
      const std::string full = list.CellText(row, DatedListInWindow::kDate);
      const std::string shown = list.ShownCellText(row, DatedListInWindow::kDate);
      if (shown != full) ++shorter;
      EXPECT_FALSE(shown.empty()) << full;
      EXPECT_EQ(full.rfind(shown, 0), 0u) << "\"" << full << "\" drawn as \"" << shown << "\"";
      EXPECT_EQ(shown.find("\u2026"), std::string::npos) << "\"" << full << "\" cut to \"" << shown << "\"";
    }
    // Given all they need, the dates show in full; at the person's narrower width, shorter.
    EXPECT_EQ(shorter > 0, c.byHand > 0);
  }
}

// Parts of custom cells:// Parts of custom cells: tracked while pressed, drawn pressed only while the mouse
// is over them, acting only when released over themselves.
TEST(ListViewCells, PartsActOnlyWhenReleasedOverThemselves) {
  constexpr ListPropertyID kButtons = 1038;
  ListView list;
  std::vector<std::pair<ListItemID, int>> clicked;
  std::vector<int> drawnPressed;
  ListCallbacks cb;
  cb.item_data = [](ListItemID, ListPropertyID, ListItemData&, bool) { return kListNoErr; };
  cb.cell_press = [](ListItemID, ListPropertyID, const Rect& cell, Point where) {
    if (where.x < cell.x + 16) return 1;
    if (where.x < cell.x + 32) return 2;
    return kCellPressTaken;
  };
  cb.cell_clicked = [&](ListItemID item, ListPropertyID, int part) { clicked.emplace_back(item, part); };
  cb.custom_draw = [&](DrawingContext&, const ListCustomDraw& cell) {
    drawnPressed.push_back(cell.pressed_button);
  };
  list.SetCallbacks(cb);
  ASSERT_EQ(list.AddColumn({kButtons, ListColumnKind::kCustom, 0, "", 60, 60}), kListNoErr);
  Record r{"a"};
  const ListItemID id = reinterpret_cast<ListItemID>(&r);
  list.AddItems(0, {id});
  list.SetSize(200, 100);
  const auto cell = list.CellRect(id, kButtons);
  ASSERT_TRUE(cell);
  const Point onFirst{cell->x + 5, cell->y + 5};
  const Point onSecond{cell->x + 20, cell->y + 5};
  const Point outside{cell->x + 50, cell->y + 5};

  struct Case {
    Point release;
    std::vector<std::pair<ListItemID, int>> clicked;
  } cases[] = {{onFirst, {{id, 1}}}, {onSecond, {}}, {outside, {}}};
  for (const auto& c : cases) {
    clicked.clear();
    ASSERT_TRUE(list.PressCell(id, kButtons, onFirst));
    EXPECT_EQ(list.PressedPart(), 1);
    drawnPressed.clear();
    list.Grab();
    EXPECT_EQ(drawnPressed, std::vector<int>{1});
    list.TrackCell(c.release);
    drawnPressed.clear();
    list.Grab();
    EXPECT_EQ(drawnPressed, std::vector<int>{c.release.x == onFirst.x ? 1 : 0});
    list.ReleaseCell(c.release);
    EXPECT_EQ(clicked, c.clicked);
    EXPECT_EQ(list.PressedPart(), 0);
  }
  // A press the cell takes without a part: nothing tracked, nothing clicked.
  EXPECT_TRUE(list.PressCell(id, kButtons, outside));
  EXPECT_EQ(list.PressedPart(), 0);
  list.ReleaseCell(outside);
  EXPECT_TRUE(clicked.empty());
}

// Drags in and out go to the client with the row under them; a contextual click shows
// the client's menu and hands back the choice.
TEST(ListViewCells, DragsAndMenusReachTheClient) {
  ListView list;
  ListCallbacks cb;
  cb.item_data = [](ListItemID, ListPropertyID, ListItemData&, bool) { return kListNoErr; };
  cb.drag_item = [](ListItemID item) -> std::optional<DragItem> {
    if (item % 2) return std::nullopt;  // odd rows are not dragged
    DragItem d;
    d.flavors[kFlavorPlainText] = std::to_string(item);
    return d;
  };
  std::vector<ListItemID> targets;
  cb.accept_drag = [&](const Drag&, ListItemID target) {
    targets.push_back(target);
    return target != 0;
  };
  list.SetCallbacks(cb);
  list.AddColumn({1025, ListColumnKind::kText, 0, "Name", 60, 200});
  list.AddItems(0, {2, 3, 4});
  list.SetSelectedItems({2, 3, 4});
  const Drag drag = list.DragOfSelection();
  ASSERT_EQ(drag.items.size(), 2u);
  EXPECT_EQ(drag.items[0].Flavor(kFlavorPlainText), "2");
  EXPECT_EQ(drag.items[1].Flavor(kFlavorPlainText), "4");
  EXPECT_TRUE(list.AcceptsDrag(drag, 3));
  EXPECT_FALSE(list.AcceptsDrag(drag, 99)) << "a row not in the list is no row";
  EXPECT_EQ(targets, (std::vector<ListItemID>{3, 0}));
  EXPECT_FALSE(list.ReceiveDrag(drag, 3)) << "no receive callback";
  EXPECT_FALSE(list.ShowContextMenu(false).chosen()) << "no menu callback";
}

}  // namespace
}  // namespace toolbox
