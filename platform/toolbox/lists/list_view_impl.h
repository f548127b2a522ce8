#pragma once
// The list view's state behind its widget, internal to the list: the rows as a tree of
// nodes, the columns with their widths, the sort, the editing and the cell being pressed,
// and the Qt objects that show them (the tree widget, its model, header and delegate).
// ListView owns it; the model, header, delegate and tree work on it through the reference
// they are made with.

#include <QFont>
#include <QFontMetrics>
#include <QModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/toolbox/lists/column_fit.h"
#include "platform/toolbox/lists/list_column.h"
#include "platform/toolbox/lists/list_node.h"
#include "platform/toolbox/lists/list_view.h"

namespace toolbox {

// Seconds between the Unix epoch and 1 January 2001 GMT, the list's date origin.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;
// The room the list views' column-width test (the main list's scroll bars) keeps for the
// vertical bar: columns wider together than the list less this bring the horizontal bar.
inline constexpr int kListVerticalBarRoom = 14;

class ListModel;
class ListDelegate;
class ListHeader;

struct ListView::Impl {
  ListCallbacks callbacks;
  std::function<void(ListItemID, ListPropertyID)> paint_observer;
  ListNode root;
  ListNode* target = &root;
  std::unordered_map<ListItemID, std::unique_ptr<ListNode>> nodes;
  std::vector<ListColumn> columns;  // in the model's (logical) order
  ListPropertyID sort_property = 0;
  ListSortOrder sort_order = ListSortOrder::kIncreasing;
  ListPropertyID disclosure = 0;
  ListItemID edit_item = 0;
  ListPropertyID edit_property = 0;
  bool placing = false;  // widths set by the list itself, not dragged by the user
  // The cell part being pressed: its row, column, cell and whether the mouse is over it.
  ListItemID press_item = 0;
  ListPropertyID press_property = 0;
  int press_part = 0;
  Rect press_cell;
  bool press_inside = false;
  bool in_callback_toggle = false;
  bool fit_pending = false;  // FitColumnsAtFirstLayout waits for the list's width on screen
  ListPropertyID fit_stretch = 0;
  // The room the first fit was made in, while it may be made again (0: no more): a list
  // fitted before its rows came whose width then narrows (a pane opened beside it) is
  // fitted again, until its rows come or a width is set.
  int fit_room = 0;
  ListPropertyID stretch = 0;  // takes what the others leave at every change of width
  bool fit_queued = false;     // a fit to the width waits for the current event to end
  std::function<void()> queue_fit;
  std::vector<HandWidth> hand_widths;
  // The least height of a row: a line of the text its cells draw with its margins (0: no
  // text font given, the rows as the view's own font makes them).
  int text_row_height = 0;
  // The font the cells' texts are drawn and measured in (none: the view's own font, which
  // its header keeps either way).
  std::optional<QFont> text_font;

  ListModel* model = nullptr;
  QTreeView* view = nullptr;
  // The window that embeds the list deletes the widget with itself: known here.
  QPointer<QTreeView> alive;
  ListHeader* header = nullptr;
  ListDelegate* delegate = nullptr;
  std::shared_ptr<runtime::EventTarget> event_target;

  ListNode* Find(ListItemID id) const {
    if (id == 0) return const_cast<ListNode*>(&root);
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : it->second.get();
  }
  int Logical(ListPropertyID property) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].desc.property == property) return static_cast<int>(i);
    return -1;
  }
  static int RowOf(const ListNode* n) {
    if (!n->parent) return -1;
    const auto& c = n->parent->children;
    auto it = std::find(c.begin(), c.end(), n);
    return it == c.end() ? -1 : static_cast<int>(it - c.begin());
  }
  // Whether `n` is shown: the target or below it.
  bool IsUnderTarget(const ListNode* n) const {
    for (const ListNode* p = n; p; p = p->parent)
      if (p == target) return true;
    return false;
  }
  QModelIndex IndexOf(const ListNode* n, int column = 0) const;
  void RepaintPressedCell() const;

  bool Before(const ListNode* a, const ListNode* b) const {
    if (!callbacks.compare || sort_property == 0) return false;
    return sort_order == ListSortOrder::kIncreasing ? callbacks.compare(a->id, b->id, sort_property)
                                                    : callbacks.compare(b->id, a->id, sort_property);
  }
  bool Sorting() const { return callbacks.compare && sort_property != 0; }
  // Where `n` goes among `siblings` (sorted, without it): after its equals.
  std::size_t Place(const std::vector<ListNode*>& siblings, const ListNode* n) const {
    if (!Sorting()) return siblings.size();
    auto it = std::upper_bound(siblings.begin(), siblings.end(), n,
                               [this](const ListNode* x, const ListNode* y) { return Before(x, y); });
    return static_cast<std::size_t>(it - siblings.begin());
  }
  void SortChildren(ListNode* n, bool recursive) {
    if (Sorting())
      std::stable_sort(n->children.begin(), n->children.end(),
                       [this](const ListNode* x, const ListNode* y) { return Before(x, y); });
    if (recursive)
      for (ListNode* c : n->children) SortChildren(c, true);
  }
  void Resort();

  ListItemData Ask(ListItemID item, ListPropertyID property) const {
    ListItemData d;
    if (callbacks.item_data && item != 0) callbacks.item_data(item, property, d, false);
    return d;
  }
  bool AskBoolean(ListItemID item, ListPropertyID property, bool fallback) const {
    ListItemData d;
    if (!callbacks.item_data) return fallback;
    if (callbacks.item_data(item, property, d, false) != kListNoErr || !d.boolean()) return fallback;
    return *d.boolean();
  }
  void Notify(ListItemID item, ListNotification what) const {
    if (callbacks.notify) callbacks.notify(item, what);
  }
  std::string Text(ListItemID item, const ListColumn& col) const;
  // The texts a cell may draw, longest first: a date's forms (ListDateForms), any other text
  // alone. The first is what the cell asks room for.
  std::vector<QString> CellForms(ListItemID item, const ListColumn& col) const;
  // What a cell of these forms draws in `room` px: the longest that fits whole, else the
  // shortest cut with an ellipsis.
  static QString FittedForm(const std::vector<QString>& forms, const QFontMetrics& metrics, int room);
  QFontMetrics TextMetrics() const { return text_font ? QFontMetrics(*text_font) : view->fontMetrics(); }
  void Forget(ListNode* n) {
    for (ListNode* c : n->children) Forget(c);
    n->children.clear();
    if (n->id != 0) nodes.erase(n->id);
  }
  void RemoveChildren(ListNode* parent, const std::unordered_set<const ListNode*>& doomed);
  void CloseNode(ListNode* n);
  void ApplyDisclosure();
  void SetWidth(int logical, int width);
  // A width the client or the person gives: what the column shows whenever there is room.
  void GiveWidth(int logical, int width, bool byHand);
  int ContentWidth(int logical) const;
  // A drawn cell needed `text` for its text and `around` beside it: kept, and the columns
  // fitted again when it was cut.
  void NoteDrawn(int logical, int text, int around);
  // The least the stretching column gives way to: its minimum, its title, and what its cells
  // draw beside their text with a readable part of its widest name (`content_text`, the
  // text alone; 0: its drawn cells).
  int StretchFloor(int logical, int content_text = 0) const;
  // The stretching column's part in a fit, given what the others `leave`: that, at least its
  // floor. A width the person gave it is its floor instead: the others give way first.
  ColumnSpan StretchSpan(int logical, int leave) const {
    const ListColumn& col = columns[static_cast<std::size_t>(logical)];
    const int least = col.by_hand ? std::max(col.wanted, 1) : StretchFloor(logical);
    return {std::max(least, leave), least, true, false};
  }
  // The widest text of the column's rows and samples, without the room beside it.
  int ContentTextWidth(int logical) const {
    const ListColumnKind kind = columns[static_cast<std::size_t>(logical)].desc.kind;
    return std::max(0, ContentWidth(logical) - TextRoom(kind));
  }
  // The widths the person set, kept while every column goes (RemoveAllColumns).
  void RememberHandWidths();
  // A width given to a column: set by hand when the person had set it so before it went.
  void TakeHandWidth(int logical);
  // The width the columns may take without a horizontal bar: the room the rows' vertical
  // bar takes is kept, so that it does not bring a horizontal one with it, and at least the
  // room the list views' column-width test counts for it (kListVerticalBarRoom).
  int ColumnRoom() const {
    int available = view->viewport()->width();
    if (!view->verticalScrollBar()->isVisible())
      available -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    return std::min(available, view->width() - kListVerticalBarRoom);
  }
  int TitleWidthOf(int logical) const;
  // A column that fits its cells: its title (when it has one) and what its cells draw.
  bool FitsCells(int logical) const {
    return (columns[static_cast<std::size_t>(logical)].desc.flags & kListColumnFitsCells) != 0;
  }
  int CellsWidth(int logical) const {
    const ListColumn& col = columns[static_cast<std::size_t>(logical)];
    return std::max({TitleWidthOf(logical), ContentWidth(logical), col.drawn, 1});
  }
  // Its bounds made what its cells need, and its width with them (a hidden one stays hidden).
  void FitToCells(int logical, int width) {
    ListColumn& col = columns[static_cast<std::size_t>(logical)];
    col.desc.min_width = col.desc.max_width = width;
    if (col.width != 0) SetWidth(logical, width);
    col.wanted = col.width;
    col.by_hand = false;
  }
  // The style's check box, as the cells draw it.
  QSize CheckBoxSize() const {
    QStyle* s = view->style();
    return {s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view),
            s->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view)};
  }
};

}  // namespace toolbox
