/*
 * Wraps a Qt tree view (ListTree) together with its model, header and delegate, which all read one
 * shared Impl: the columns, the tree of ListNodes reached through `nodes` with `target` as the
 * container shown at top level, the sort property and order, and the state of an edit and of a
 * pressed cell. The client adds columns and items through these calls, and each change is told to
 * the model with its begin/end pair. Column widths follow one rule in FillWithStretchColumn, with
 * a first fit in FitPendingColumns and later fits coalesced through queue_fit and a zero-delay
 * timer. What the person does comes back from ListTree through PressCell, drags, menus and keys,
 * and goes on to the client's callbacks or event target. The `placing` flag marks the header moves
 * and resizes the list makes itself, so the handlers meant for the person's changes ignore them.
 */
#include "platform/toolbox/lists/list_view.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMetaObject>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTime>
#include <QTimeZone>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/controls/control_events.h"
#include "platform/toolbox/controls/pane_widget.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/lists/column_fit.h"
#include "platform/toolbox/lists/list_delegate.h"
#include "platform/toolbox/lists/list_header.h"
#include "platform/toolbox/lists/list_model.h"
#include "platform/toolbox/lists/list_tree.h"
#include "platform/toolbox/lists/list_view_impl.h"

namespace toolbox {

// The order matters: every later step uses the view, header or delegate made first. ConnectRows
// also needs the selection model, which exists only once the model has been set.
ListView::ListView() : impl_(std::make_unique<Impl>()) {
  CreateWidgets();
  SetUpRows();
  SetUpHeader();
  ConnectDelegate();
  QueueFitsAfterEvents();
  ConnectHeader();
  ConnectRows();
}

// The tree widget with its model, header and delegate, which go with it.
void ListView::CreateWidgets() {
  Impl& d = *impl_;
  // The destructor tests d.alive before it touches the widget, because the widget can end up with
  // a window as its parent.
  d.view = new ListTree(*this);
  d.alive = d.view;
  d.model = new ListModel(d);
  d.header = new ListHeader(d);
  d.delegate = new ListDelegate(d);
  // The model is set before the header so that setHeader hands the new header the view's model.
  d.view->setModel(d.model);
  // Parenting the model, header and delegate to the view means deleting the view deletes them too.
  d.model->setParent(d.view);
  d.header->setParent(d.view);
  d.delegate->setParent(d.view);
  d.view->setHeader(d.header);
  d.view->setItemDelegate(d.delegate);
}

void ListView::SetUpRows() {
  QTreeView* view = impl_->view;
  // Every row takes the height of the first one. SetTextFont relies on this and relayouts when the
  // text font changes.
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setAlternatingRowColors(true);
  // A click on a row that is already selected, or the edit key, opens an editor. ListTree::edit
  // refuses the click when several rows are selected, unless the cell is a check box.
  view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->resize(640, 360);
}

void ListView::SetUpHeader() {
  QHeaderView* header = impl_->header;
  header->setSectionsClickable(true);
  header->setSectionsMovable(true);
  header->setStretchLastSection(false);
  // A minimum section size of 0 lets a column sit at width 0. The width code here treats width 0
  // as a hidden column.
  header->setMinimumSectionSize(0);
  // The indicator stays hidden until the sort property has a column (see SetSortProperty).
  header->setSortIndicatorShown(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// An edit the person ends and a check box the person clicks go through the list's own calls.
void ListView::ConnectDelegate() {
  ListDelegate& delegate = *impl_->delegate;
  // The delegate reports back through these two lambdas, so an edit or toggle from the screen
  // follows the same path as the client's own calls.
  delegate.owner_commit_ = [this](const std::string& text) { CommitEdit(text); };
  delegate.owner_toggle_ = [this](ListItemID item, ListPropertyID property) {
    ClickCheckBox(item, property);
  };
}

// Fits to the width wait for the event that asked to end (a drawing, a column added or
// resized): one fit for all, and never a change of widths in the middle of a paint.
void ListView::QueueFitsAfterEvents() {
  // Each request to fit is one call of this lambda. Only the first call in an event starts a
  // timer, so several columns changed together lead to a single FitQueuedColumns.
  impl_->queue_fit = [this] {
    Impl& d = *impl_;
    if (d.fit_queued) return;
    d.fit_queued = true;
    // The view is the timer's context object, so a pending fit is dropped if the view is deleted
    // first.
    QTimer::singleShot(0, d.view, [this] { FitQueuedColumns(); });
  };
}

void ListView::FitQueuedColumns() {
  Impl& d = *impl_;
  // The flag is cleared before the fit runs, so a fit asked for during this one is queued again
  // rather than lost.
  d.fit_queued = false;
  // Only columns that fit their cells are measured again. Hidden columns (width 0) and columns
  // already at their maximum width are left as they are.
  for (std::size_t i = 0; i < d.columns.size(); ++i)
    if (d.FitsCells(static_cast<int>(i)) && d.columns[i].width != 0 &&
        d.columns[i].width != d.columns[i].desc.max_width)
      d.FitToCells(static_cast<int>(i), d.columns[i].desc.max_width);
  FillWithStretchColumn();
}

void ListView::ConnectHeader() {
  Impl& d = *impl_;
  QObject::connect(d.header, &QHeaderView::sectionClicked, d.view,
                   [this](int logical) { SortByClickedColumn(logical); });
  QObject::connect(d.header, &QHeaderView::sectionResized, d.view,
                   [this](int logical, int, int size) { KeepResizedColumn(logical, size); });
  QObject::connect(d.header, &QHeaderView::sectionMoved, d.view,
                   [this](int logical, int from, int to) { UndoRefusedColumnMove(logical, from, to); });
  // Right clicks on the header go to the same context menu call as the rows, with header set to
  // true.
  d.header->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(d.header, &QHeaderView::customContextMenuRequested, d.view, [this](const QPoint& at) {
    ShowContextMenu(true, {double(at.x()), double(at.y())});
  });
}

void ListView::SortByClickedColumn(int logical) {
  Impl& d = *impl_;
  // The header can report a section the columns no longer have, so an out-of-range index is
  // ignored.
  if (logical < 0 || logical >= static_cast<int>(d.columns.size())) return;
  const auto& col = d.columns[static_cast<std::size_t>(logical)];
  if (!(col.desc.flags & kListColumnSortable)) {
    // The header has moved its arrow to the clicked column by itself: it goes back to the
    // column the rows are sorted by, or the arrow would name an order the rows do not have.
    const int sorted = d.Logical(d.sort_property);
    d.header->setSortIndicatorShown(sorted >= 0);
    if (sorted >= 0)
      d.header->setSortIndicator(
          sorted, d.sort_order == ListSortOrder::kIncreasing ? Qt::AscendingOrder : Qt::DescendingOrder);
    return;
  }
  // A click on the column already sorted by flips the order. A click on any other sortable column
  // makes it the sort property and keeps the current order.
  if (col.desc.property == d.sort_property)
    SetSortOrder(d.sort_order == ListSortOrder::kIncreasing ? ListSortOrder::kDecreasing
                                                            : ListSortOrder::kIncreasing);
  else
    SetSortProperty(col.desc.property);
  d.Notify(0, ListNotification::kUserStateChanged);
}

void ListView::KeepResizedColumn(int logical, int size) {
  Impl& d = *impl_;
  // `placing` is raised around the list's own header changes, so only resizes made by the person
  // get past this guard.
  if (d.placing || logical < 0 || logical >= static_cast<int>(d.columns.size())) return;
  // This cancels a first fit that has not run yet. Zeroing fit_room stops FitPendingColumns from
  // fitting again when the list later narrows.
  d.fit_pending = false;  // the person's width stands
  d.fit_room = 0;
  ListColumn& col = d.columns[static_cast<std::size_t>(logical)];
  // The upper bound is never below min_width, which keeps std::clamp's range in order. For
  // example, with min 40 and max 200, a drag to 250 keeps 200 and a drag to 10 keeps 40.
  const int wanted = std::clamp(size, col.desc.min_width, std::max(col.desc.min_width, col.desc.max_width));
  col.width = wanted;
  col.wanted = wanted;
  // The person's width stands, the stretching column's too; that one makes up for the
  // others' widths.
  col.by_hand = true;
  // Resizing any column other than the stretching one changes what the stretching column has left,
  // so a fill is queued.
  if (col.desc.property != d.stretch && d.queue_fit && d.stretch != 0) d.queue_fit();
  // The header already shows the size the person dragged to. The queued call sets it back to the
  // kept width once the drag has finished.
  if (wanted != size) {
    // Brought back inside the column's bounds once the drag's own resize is done.
    QMetaObject::invokeMethod(
        d.view,
        [this, property = col.desc.property] {
          Impl& d = *impl_;
          // The column is looked up again by property, because its logical index can change before
          // the queued call runs.
          const int l = d.Logical(property);
          if (l >= 0) d.SetWidth(l, d.columns[static_cast<std::size_t>(l)].width);
        },
        Qt::QueuedConnection);
  }
  d.Notify(0, ListNotification::kUserStateChanged);
}

void ListView::UndoRefusedColumnMove(int logical, int from, int to) {
  Impl& d = *impl_;
  if (d.placing || logical < 0 || logical >= static_cast<int>(d.columns.size())) return;
  // A fixed column does not move, and nothing moves past a fixed column at its place.
  bool refused = !(d.columns[static_cast<std::size_t>(logical)].desc.flags & kListColumnMovable);
  // `from` and `to` are visual positions. After a move to the left, the section at to + 1 is the
  // last one the column passed.
  const int neighbour = d.header->logicalIndex(from < to ? to - 1 : to + 1);
  // Example: a fixed column at visual 0 and a movable one dragged from 2 to 0. The section now at
  // 1 is the fixed one, so the move is undone.
  if (!refused && to < from && neighbour >= 0 &&
      !(d.columns[static_cast<std::size_t>(neighbour)].desc.flags & kListColumnMovable))
    refused = true;
  if (refused) {
    // The move back fires sectionMoved again, and `placing` makes that second call return at once.
    d.placing = true;
    d.header->moveSection(to, from);
    d.placing = false;
    return;
  }
  d.Notify(0, ListNotification::kUserStateChanged);
}

void ListView::ConnectRows() {
  Impl& d = *impl_;
  QObject::connect(d.view, &QTreeView::doubleClicked, d.view, [this](const QModelIndex& i) {
    if (i.isValid())
      impl_->Notify(static_cast<ListNode*>(i.internalPointer())->id, ListNotification::kItemDoubleClicked);
  });
  // The list's own calls (AddItems, OpenContainer) set `open` before they expand. The test here
  // keeps those expansions quiet, so only the person's clicks send the toggle.
  QObject::connect(d.view, &QTreeView::expanded, d.view, [this](const QModelIndex& i) {
    ListNode* n = static_cast<ListNode*>(i.internalPointer());
    if (!n || n->open) return;
    // Toggled is told while the row is still closed: the client tells opening from closing.
    impl_->Notify(n->id, ListNotification::kUserToggledContainer);
    n->open = true;
    impl_->Notify(n->id, ListNotification::kContainerOpened);
  });
  QObject::connect(d.view, &QTreeView::collapsed, d.view, [this](const QModelIndex& i) {
    ListNode* n = static_cast<ListNode*>(i.internalPointer());
    if (!n || !n->open) return;
    impl_->Notify(n->id, ListNotification::kUserToggledContainer);
    impl_->CloseNode(n);
    impl_->Notify(n->id, ListNotification::kContainerClosed);
  });
  // Qt emits this for the list's own selection changes as well as the person's, so
  // SetSelectedItems also leads to this notification.
  QObject::connect(d.view->selectionModel(), &QItemSelectionModel::selectionChanged, d.view,
                   [this] { impl_->Notify(0, ListNotification::kSelectionSetChanged); });
}

ListView::~ListView() {
  Impl& d = *impl_;
  // The widget may belong to a window by now; the window may also be gone already.
  if (d.alive) {
    // The connected lambdas capture this. Disconnecting first keeps signals sent while the widgets
    // are torn down from reaching a ListView that is being destroyed.
    d.view->disconnect();
    d.header->disconnect();
    d.view->selectionModel()->disconnect();
    // Taking the view off its parent removes it from the window before it is deleted. Deleting it
    // also deletes the model, header and delegate parented to it.
    d.view->setParent(nullptr);
    delete d.view;
  }
}

void ListView::SetCallbacks(ListCallbacks callbacks) {
  impl_->callbacks = std::move(callbacks);
}

void ListView::SetCellPaintObserver(std::function<void(ListItemID, ListPropertyID)> observer) {
  impl_->paint_observer = std::move(observer);
}

Status ListView::AddColumn(const ListColumnDesc& desc, int position) {
  Impl& d = *impl_;
  // A property of 0 or one that already has a column is refused, so each column maps to a single
  // property.
  if (desc.property == 0 || d.Logical(desc.property) >= 0) return kListParamErr;
  // A new column always gets the last logical index. Where it appears on screen is set by the
  // moveSection below.
  const int logical = static_cast<int>(d.columns.size());
  d.model->beginInsertColumns(QModelIndex(), logical, logical);
  d.columns.push_back({desc});
  d.model->endInsertColumns();
  // The list's default width, widened to show the title whole even when the list is sorted
  // by it and the cells whole (within the column's bounds); a column of texts without a
  // title (a place in the queue) what its cells need.
  const int content = d.ContentWidth(logical);
  if (d.FitsCells(logical)) d.FitToCells(logical, d.CellsWidth(logical));
  d.GiveWidth(logical,
              desc.title.empty() && content > 0
                  ? std::max(desc.min_width, content)
                  : std::max({default_column_width(), d.header->TitleWidth(logical, true), content}),
              false);
  const int count = logical + 1;
  // A position that is negative, or at or past the new column's own slot, leaves the column at the
  // end.
  if (position >= 0 && position < count - 1) {
    d.placing = true;
    d.header->moveSection(d.header->visualIndex(logical), position);
    d.placing = false;
  }
  if (desc.property == d.sort_property) {
    d.header->setSortIndicatorShown(true);
    d.header->setSortIndicator(
        logical, d.sort_order == ListSortOrder::kIncreasing ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The arrow widens the title, so the width fitted before it was shown is measured again.
    if (d.FitsCells(logical)) d.FitToCells(logical, d.CellsWidth(logical));  // with the sort arrow
  }
  if (desc.property == d.disclosure) d.ApplyDisclosure();
  return kListNoErr;
}

Status ListView::RemoveColumn(ListPropertyID property) {
  Impl& d = *impl_;
  const int logical = d.Logical(property);
  if (logical < 0) return kListParamErr;
  // `placing` covers the resize and move signals the header may send while its section goes away.
  d.placing = true;
  d.model->beginRemoveColumns(QModelIndex(), logical, logical);
  d.columns.erase(d.columns.begin() + logical);
  d.model->endRemoveColumns();
  d.placing = false;
  // Called with the same property, this does not resort. It only hides the arrow if its column was
  // the one removed, or moves it to the column's new logical index.
  SetSortProperty(d.sort_property);  // the indicator follows its column
  if (property == d.disclosure) d.ApplyDisclosure();
  if (d.stretch != 0 && d.queue_fit) d.queue_fit();  // its room goes to the stretching column
  return kListNoErr;
}

void ListView::RemoveAllColumns() {
  Impl& d = *impl_;
  // The fit state is reset even when there are no columns to remove.
  d.fit_pending = false;
  d.fit_room = 0;
  d.stretch = 0;
  if (d.columns.empty()) return;
  // This runs while the columns still exist, before they are cleared.
  d.RememberHandWidths();
  d.placing = true;
  d.model->beginRemoveColumns(QModelIndex(), 0, static_cast<int>(d.columns.size()) - 1);
  d.columns.clear();
  d.model->endRemoveColumns();
  d.placing = false;
  d.header->setSortIndicatorShown(false);
  d.ApplyDisclosure();
}

bool ListView::HasColumn(ListPropertyID property) const {
  return impl_->Logical(property) >= 0;
}

std::vector<ListPropertyID> ListView::Columns() const {
  const Impl& d = *impl_;
  std::vector<ListPropertyID> out;
  // The list goes through visual positions and maps each one to its logical column, so the result
  // is in screen order.
  for (int v = 0; v < static_cast<int>(d.columns.size()); ++v) {
    const int logical = d.header->logicalIndex(v);
    if (logical >= 0 && logical < static_cast<int>(d.columns.size()))
      out.push_back(d.columns[static_cast<std::size_t>(logical)].desc.property);
  }
  return out;
}

std::optional<ListColumnDesc> ListView::ColumnDesc(ListPropertyID property) const {
  const int logical = impl_->Logical(property);
  if (logical < 0) return std::nullopt;
  return impl_->columns[static_cast<std::size_t>(logical)].desc;
}

std::optional<int> ListView::ColumnTitleWidth(ListPropertyID property) const {
  const int logical = impl_->Logical(property);
  if (logical < 0) return std::nullopt;
  // The title is measured with room for the arrow only when that column shows the arrow right now.
  const bool sorted =
      impl_->header->isSortIndicatorShown() && impl_->header->sortIndicatorSection() == logical;
  return impl_->header->TitleWidth(logical, sorted);
}

std::optional<int> ListView::ColumnWidth(ListPropertyID property) const {
  const int logical = impl_->Logical(property);
  if (logical < 0) return std::nullopt;
  return impl_->columns[static_cast<std::size_t>(logical)].width;
}

Status ListView::SetColumnWidth(ListPropertyID property, int width) {
  const int logical = impl_->Logical(property);
  if (logical < 0) return kListParamErr;
  // A width the client gives cancels a pending first fit. A negative width becomes 0, which hides
  // the column.
  impl_->fit_pending = false;
  impl_->fit_room = 0;
  impl_->GiveWidth(logical, std::max(0, width), false);
  return kListNoErr;
}

Status ListView::MoveColumn(ListPropertyID property, int position) {
  Impl& d = *impl_;
  const int logical = d.Logical(property);
  // `position` must be an existing visual position. There is no "at the end" form here, unlike
  // AddColumn.
  if (logical < 0 || position < 0 || position >= static_cast<int>(d.columns.size())) return kListParamErr;
  d.placing = true;
  d.header->moveSection(d.header->visualIndex(logical), position);
  d.placing = false;
  return kListNoErr;
}

void ListView::AutoSizeColumns() {
  Impl& d = *impl_;
  int total = 0;
  for (const auto& c : d.columns) total += c.width;
  // Example: columns of 100 and 200 in a 600 px viewport scale by 2 to 200 and 400. Floor rounding
  // keeps the total from going past the viewport.
  const int available = std::max(100, d.view->viewport()->width());
  // Columns grow to fill the list; a list narrower than its columns scrolls instead of
  // squeezing every column.
  if (total <= 0 || total >= available) return;
  const double scale = double(available) / double(total);
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    // Hidden columns stay hidden. `wanted` is updated so that FillWithStretchColumn keeps the
    // scaled widths.
    if (d.columns[i].width == 0) continue;
    d.SetWidth(static_cast<int>(i), static_cast<int>(std::floor(d.columns[i].width * scale)));
    d.columns[i].wanted = d.columns[i].width;
  }
}

void ListView::FitColumnsAtFirstLayout(ListPropertyID stretch) {
  Impl& d = *impl_;
  // While fit_pending is set, FillWithStretchColumn does nothing, so the first fit decides the
  // widths. showEvent also calls FitPendingColumns.
  d.fit_pending = true;
  d.fit_stretch = stretch;
  // A width given before the list has its own calls the first fit off, not the rule.
  d.stretch = stretch;
  // The columns the caller adds next (the views' fixed ones) count too: the list looks
  // once the current event is done, or when it is shown.
  QTimer::singleShot(0, d.view, [this] { FitPendingColumns(); });
}

void ListView::FitPendingColumns() {
  Impl& d = *impl_;
  // Nothing can be measured until the view is shown with a real width. The pending flag stays set
  // for showEvent or resizeEvent.
  if (!d.view->isVisible() || d.view->viewport()->width() <= 0) return;
  // fit_room is the room the last fit had while the target had no rows. If the list has since
  // narrowed, the fit runs again.
  if (d.fit_room > 0 && d.ColumnRoom() < d.fit_room) d.fit_pending = true;
  if (!d.fit_pending) return;
  d.fit_pending = false;
  const int available = d.ColumnRoom();
  // fit_room is kept only while the target is empty. AddItems clears it when rows arrive at the
  // top level.
  d.fit_room = d.target->children.empty() ? available : 0;
  std::vector<ColumnSpan> spans;
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    const ListColumn& c = d.columns[i];
    const int logical = static_cast<int>(i);
    const int title = d.TitleWidthOf(logical);
    const bool stretch = d.fit_stretch != 0 && c.desc.property == d.fit_stretch;
    if (stretch) {
      // The stretching column gives way to the others down to a readable part of its
      // names: the name is what a person reads first, and it takes back the room a wider
      // window gives. Names still to come (a listing on its way) count as that part: a
      // column that cannot stand beside them is left out now, rather than pushed past the
      // list's edge, cut, when they come.
      const int names = d.target->children.empty() ? kStretchReadable : d.ContentTextWidth(logical);
      const int floor = d.StretchFloor(logical, names);
      // The stretching column starts from its current width, and its floor is never above that
      // width.
      spans.push_back({c.width, std::min(c.width, floor), true, false});
      continue;
    }
    // Every other column is first given what its title and its cells need.
    const int floor = c.width == 0
                          ? 0
                          : std::clamp(std::max({title, d.ContentWidth(logical), c.drawn}), c.desc.min_width,
                                       std::max(c.desc.min_width, c.desc.max_width));
    const int width = c.width == 0 ? 0 : std::max(c.width, floor);
    // Only a titled column with room between its bounds, and without kListColumnKept, may be
    // dropped when space runs short.
    const bool hideable =
        !c.desc.title.empty() && c.desc.min_width < c.desc.max_width && !(c.desc.flags & kListColumnKept);
    spans.push_back({width, floor, false, hideable});
  }
  const std::vector<int> widths = FitColumnWidths(spans, available);
  std::vector<ListPropertyID> hidden;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // FitColumnWidths gives 0 to a column it dropped. A column that was already hidden is not
    // counted as newly dropped.
    if (widths[i] == 0 && d.columns[i].width > 0) {
      hidden.push_back(d.columns[i].desc.property);
    } else {
      // What the fit gives is the column's own width from now on, as if the client gave it.
      if (widths[i] != d.columns[i].width) d.SetWidth(static_cast<int>(i), widths[i]);
      d.columns[i].wanted = d.columns[i].width;
    }
  }
  // Out of the list rather than kept at no width: what is saved then is what is seen.
  for (ListPropertyID property : hidden) RemoveColumn(property);
  d.stretch = d.fit_stretch;
  FillWithStretchColumn();
}

void ListView::SetTextFont(const Font& font) {
  Impl& d = *impl_;
  // The view's own font stays (its header's titles and its row height are measured in it):
  // a smaller text keeps the rows as they are, a larger one makes them as tall as it needs,
  // with the room above and below that a 16-point icon has in a row of the view's font.
  constexpr int kTextRowMargin = 2;
  const QFont text = ToQFont(font);
  // The same font again changes nothing and costs no relayout.
  if (d.text_font && *d.text_font == text) return;
  d.text_font = text;
  // Example: a text font 13.2 px high gives ceil 14 plus 2 × 2 margin, so text_row_height is 18.
  d.text_row_height = static_cast<int>(std::ceil(QFontMetricsF(text).height())) + 2 * kTextRowMargin;
  // The rows are all as tall as the first (uniform heights): it is measured again, and the
  // cells drawn again in the new text, which the columns' fit then measures.
  d.view->doItemsLayout();
  d.view->viewport()->update();
}

void ListView::SetStretchColumn(ListPropertyID stretch) {
  Impl& d = *impl_;
  d.stretch = stretch;
  // The columns the caller adds next count too, as for the first fit.
  QTimer::singleShot(0, d.view, [this] { FillWithStretchColumn(); });
}

// The one rule of the list's widths, at every change of its width, of its columns and of
// what its cells draw: every other column shows its given width, widened to what its title
// and its drawn cells need unless the person set it by hand; the stretching column takes
// what they leave. When that is less than the stretching column's floor, the others narrow
// in proportion down to what they need (column_fit.h), and below that the list scrolls.
void ListView::FillWithStretchColumn() {
  Impl& d = *impl_;
  // A pending first fit owns the widths, so the fill waits for it. A hidden view has no width to
  // fill.
  if (d.stretch == 0 || d.fit_pending || !d.view->isVisible() || d.view->viewport()->width() <= 0) return;
  const int logical = d.Logical(d.stretch);
  if (logical < 0) return;
  if (d.columns[static_cast<std::size_t>(logical)].width == 0) return;  // hidden by the person
  const int room = d.ColumnRoom();
  std::vector<ColumnSpan> spans;
  int others = 0;
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    const ListColumn& c = d.columns[i];
    // The stretching column and hidden columns get empty spans, and they are left out of `others`.
    if (static_cast<int>(i) == logical || c.width == 0) {
      spans.push_back({});
      continue;
    }
    // A width set by hand is both wanted and floor, so it never narrows. Other columns may narrow
    // down to what their title and drawn cells need, within their bounds.
    int want = std::max(c.wanted, 1);
    int floor = want;
    if (!c.by_hand) {
      const int most = std::max(c.desc.min_width, c.desc.max_width);
      const int need =
          std::clamp(std::max(d.TitleWidthOf(static_cast<int>(i)), c.drawn), c.desc.min_width, most);
      want = std::max(want, need);
      floor = need;
    }
    spans.push_back({want, floor, false, false});
    others += want;
  }
  // room − others can be negative when the others overflow. For example, a room of 600 with others
  // wanting 350 leaves 250 for StretchSpan.
  spans[static_cast<std::size_t>(logical)] = d.StretchSpan(logical, room - others);
  const std::vector<int> widths = FitColumnWidths(spans, room);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    ListColumn& c = d.columns[i];
    // Hidden columns and columns whose width did not change are skipped, which avoids resize
    // signals that would do nothing.
    if (c.width == 0 || widths[i] == c.width) continue;
    // The stretching column goes beyond its maximum in a wide list: room left empty helps
    // no one. The others stay within their bounds.
    if (static_cast<int>(i) == logical) {
      // The stretching width goes straight to the header rather than through SetWidth. `placing`
      // is raised so KeepResizedColumn does not take the resize as the person's. Its `wanted` is
      // left as it was.
      c.width = widths[i];
      d.placing = true;
      d.header->resizeSection(static_cast<int>(i), widths[i]);
      d.placing = false;
    } else {
      d.SetWidth(static_cast<int>(i), widths[i]);
    }
  }
}

std::optional<int> ListView::ColumnContentWidth(ListPropertyID property) const {
  const int logical = impl_->Logical(property);
  if (logical < 0) return std::nullopt;
  return impl_->ContentWidth(logical);
}

void ListView::FitColumnToCells(ListPropertyID property) {
  Impl& d = *impl_;
  const int logical = d.Logical(property);
  if (logical < 0 || !d.FitsCells(logical)) return;
  // The recorded drawn width is cleared, so the fit measures the cells as they are now.
  d.columns[static_cast<std::size_t>(logical)].drawn = 0;
  const int width = d.CellsWidth(logical);
  if (width == d.columns[static_cast<std::size_t>(logical)].width) return;
  d.FitToCells(logical, width);
  if (d.stretch != 0 && d.queue_fit) d.queue_fit();
}

ListPropertyID ListView::SortProperty() const {
  return impl_->sort_property;
}

void ListView::SetSortProperty(ListPropertyID property) {
  Impl& d = *impl_;
  const bool changed = property != d.sort_property;
  d.sort_property = property;
  const int logical = d.Logical(property);
  // The sort property is kept even when it has no column. Only the arrow depends on the column
  // being there.
  d.header->setSortIndicatorShown(logical >= 0);
  if (logical >= 0)
    d.header->setSortIndicator(
        logical, d.sort_order == ListSortOrder::kIncreasing ? Qt::AscendingOrder : Qt::DescendingOrder);
  // A title that fits its column keeps room for the sort arrow while it is sorted by.
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    const int l = static_cast<int>(i);
    if (!d.FitsCells(l) || d.columns[i].desc.title.empty()) continue;
    const int width = d.CellsWidth(l);
    if (width != d.columns[i].desc.max_width) {
      d.FitToCells(l, width);
      if (d.stretch != 0 && d.queue_fit) d.queue_fit();
    }
  }
  // Only a real change of property resorts. Callers that pass the same property only refresh the
  // arrow and the widths.
  if (changed) d.Resort();
}

ListSortOrder ListView::SortOrder() const {
  return impl_->sort_order;
}

void ListView::SetSortOrder(ListSortOrder order) {
  Impl& d = *impl_;
  // Any value other than the two orders is treated as increasing.
  if (order != ListSortOrder::kIncreasing && order != ListSortOrder::kDecreasing)
    order = ListSortOrder::kIncreasing;
  if (order == d.sort_order) return;
  d.sort_order = order;
  // This refreshes the arrow's direction. The property is unchanged, so the single resort is the
  // one on the next line.
  SetSortProperty(d.sort_property);
  d.Resort();
}

Status ListView::AddItems(ListItemID container, const std::vector<ListItemID>& items) {
  Impl& d = *impl_;
  // Container 0 means the current target, not the root.
  ListNode* parent = container == 0 ? d.target : d.Find(container);
  if (!parent) return kListItemNotFound;
  std::vector<ListNode*> added;
  added.reserve(items.size());
  for (ListItemID id : items) {
    // `nodes` holds every item in the list, so an id already present under any container is
    // skipped, as is 0.
    if (id == 0 || d.nodes.count(id)) continue;
    auto node = std::make_unique<ListNode>();
    node->id = id;
    node->parent = parent;
    // Whether a row is a container and whether it can be selected are asked once, here. Later
    // changes to those answers are not seen.
    node->container = d.AskBoolean(id, kListPropertyContainer, false);
    node->selectable = d.AskBoolean(id, kListPropertySelectable, true);
    added.push_back(node.get());
    d.nodes.emplace(id, std::move(node));
  }
  if (added.empty()) return kListNoErr;
  if (parent == d.target) d.fit_room = 0;  // the rows have come: the fit stands
  if (parent != &d.root) parent->open = true;
  // Rows are told to the model only when their parent is itself a row the model shows, or is the
  // target.
  const bool shown = parent == d.target || (d.IsUnderTarget(parent) && d.IndexOf(parent).isValid());
  const QModelIndex pidx = parent == d.target ? QModelIndex() : d.IndexOf(parent);
  auto less = [&d](const ListNode* x, const ListNode* y) { return d.Before(x, y); };
  // Example: 5 rows added to a container of 100 are placed one by one with one insert each. 20
  // rows are appended in one block, and the whole container is resorted if it already had rows.
  if (parent->children.empty() || added.size() > 16) {
    // In one block: sorted among themselves, then merged (stably) with the rows there.
    if (d.Sorting()) std::stable_sort(added.begin(), added.end(), less);
    const int first = static_cast<int>(parent->children.size());
    if (shown) d.model->beginInsertRows(pidx, first, first + static_cast<int>(added.size()) - 1);
    parent->children.insert(parent->children.end(), added.begin(), added.end());
    if (shown) d.model->endInsertRows();
    if (first > 0 && d.Sorting()) d.Resort();
  } else {
    for (ListNode* n : added) {
      const int at = static_cast<int>(d.Place(parent->children, n));
      if (shown) d.model->beginInsertRows(pidx, at, at);
      parent->children.insert(parent->children.begin() + at, n);
      if (shown) d.model->endInsertRows();
    }
  }
  // The parent was marked open above, so the expanded handler sends nothing for this expansion.
  if (shown && parent != d.target) d.view->expand(pidx);
  return kListNoErr;
}

Status ListView::RemoveItems(ListItemID container, const std::vector<ListItemID>& items) {
  Impl& d = *impl_;
  // An empty list of items means every child of the container, with 0 again meaning the target.
  if (items.empty()) {
    ListNode* parent = container == 0 ? d.target : d.Find(container);
    if (!parent) return kListItemNotFound;
    std::unordered_set<const ListNode*> all(parent->children.begin(), parent->children.end());
    d.RemoveChildren(parent, all);
    return kListNoErr;
  }
  // Grouping by parent lets each container drop all its doomed rows in one RemoveChildren call.
  std::unordered_map<ListNode*, std::unordered_set<const ListNode*>> byParent;
  for (ListItemID id : items) {
    ListNode* n = id == 0 ? nullptr : d.Find(id);
    if (n && n->parent) byParent[n->parent].insert(n);
  }
  for (auto& [parent, doomed] : byParent) {
    if (parent != &d.root && !d.nodes.count(parent->id)) continue;  // went with an ancestor
    d.RemoveChildren(parent, doomed);
  }
  return kListNoErr;
}

void ListView::RemoveAllItems() {
  Impl& d = *impl_;
  d.model->beginResetModel();
  // Every node is owned by `nodes`, so clearing it frees the whole tree. The target goes back to
  // the root, since any other container is gone.
  d.root.children.clear();
  d.nodes.clear();
  d.target = &d.root;
  d.model->endResetModel();
}

bool ListView::HasItem(ListItemID item) const {
  return item != 0 && impl_->nodes.count(item) != 0;
}

std::vector<ListItemID> ListView::Items(ListItemID container, bool recursive, bool selected_only) const {
  const Impl& d = *impl_;
  const ListNode* parent = container == 0 ? d.target : d.Find(container);
  std::vector<ListItemID> out;
  if (!parent) return out;
  std::unordered_set<ListItemID> selected;
  if (selected_only)
    for (ListItemID id : SelectedItems()) selected.insert(id);
  // The walk is depth first. A container's id comes before its children, in row order within each
  // container.
  std::function<void(const ListNode*)> walk = [&](const ListNode* p) {
    for (const ListNode* c : p->children) {
      if (!selected_only || selected.count(c->id)) out.push_back(c->id);
      if (recursive) walk(c);
    }
  };
  walk(parent);
  return out;
}

std::size_t ListView::ItemCount(ListItemID container, bool recursive) const {
  const Impl& d = *impl_;
  const ListNode* parent = container == 0 ? d.target : d.Find(container);
  if (!parent) return 0;
  if (!recursive) return parent->children.size();
  return Items(container, true).size();
}

int ListView::RowIndex(ListItemID item) const {
  const ListNode* n = impl_->Find(item);
  // The index is the row within the item's own parent. Item 0 gives -1 even though Find may
  // resolve it.
  return n && item != 0 ? Impl::RowOf(n) : -1;
}

ListItemID ListView::Parent(ListItemID item) const {
  const ListNode* n = impl_->Find(item);
  // A top-level item's parent is the root, which gives 0.
  return n && n->parent ? n->parent->id : 0;
}

Status ListView::OpenContainer(ListItemID item) {
  Impl& d = *impl_;
  ListNode* n = d.Find(item);
  if (!n || item == 0) return kListItemNotFound;
  // Opening a row that is not a container, or one already open, does nothing and reports no error.
  if (!n->container || n->open) return kListNoErr;
  n->open = true;
  // The client is told before the row expands. It is not told kUserToggledContainer, which is sent
  // only for the person's clicks.
  d.Notify(item, ListNotification::kContainerOpened);
  const QModelIndex i = d.IndexOf(n);
  if (i.isValid()) d.view->expand(i);
  return kListNoErr;
}

Status ListView::CloseContainer(ListItemID item) {
  Impl& d = *impl_;
  ListNode* n = d.Find(item);
  if (!n || item == 0) return kListItemNotFound;
  if (!n->open) return kListNoErr;
  // The row is closed before the view collapses it, and the client is told after the collapse.
  d.CloseNode(n);
  const QModelIndex i = d.IndexOf(n);
  if (i.isValid()) d.view->collapse(i);
  d.Notify(item, ListNotification::kContainerClosed);
  return kListNoErr;
}

bool ListView::IsOpen(ListItemID item) const {
  const ListNode* n = impl_->Find(item);
  return n && item != 0 && n->open;
}

void ListView::SetDisclosureColumn(ListPropertyID property) {
  impl_->disclosure = property;
  impl_->ApplyDisclosure();
}

ListPropertyID ListView::DisclosureColumn() const {
  return impl_->disclosure;
}

Status ListView::SetTarget(ListItemID container) {
  Impl& d = *impl_;
  ListNode* n = d.Find(container);
  if (!n) return kListItemNotFound;
  // `open` is set only for a real container, not the root. The model reset makes the target's
  // children the top-level rows.
  if (container != 0) n->open = true;
  d.model->beginResetModel();
  d.target = n;
  d.model->endResetModel();
  return kListNoErr;
}

ListItemID ListView::Target() const {
  return impl_->target->id;
}

void ListView::UpdateItems(const std::vector<ListItemID>& items, ListPropertyID property) {
  Impl& d = *impl_;
  const int lastColumn = static_cast<int>(d.columns.size()) - 1;
  if (items.empty()) {
    // With no items named, the list resorts when the change can affect the order, then repaints
    // all top-level rows. The viewport update covers the nested ones.
    if (d.Sorting() && (property == 0 || property == d.sort_property)) d.Resort();
    if (lastColumn >= 0)
      emit d.model->dataChanged(d.model->index(0, 0, {}),
                                d.model->index(d.model->rowCount({}) - 1, lastColumn, {}));
    d.view->viewport()->update();
    return;
  }
  // A row can move only when the list is sorted by the changed property, or when property 0 says
  // that everything changed.
  const bool moves = d.Sorting() && (property == 0 || property == d.sort_property);
  for (ListItemID id : items) {
    ListNode* n = id == 0 ? nullptr : d.Find(id);
    if (!n || !n->parent) continue;
    ListNode* parent = n->parent;
    const bool shown = d.IsUnderTarget(parent);
    if (moves) {
      auto& c = parent->children;
      // The row is taken out only to find its new place, then put back. beginMoveRows must run
      // while the rows are still in their old order.
      const int from = Impl::RowOf(n);
      c.erase(c.begin() + from);
      const int to = static_cast<int>(d.Place(c, n));
      c.insert(c.begin() + from, n);
      if (to != from) {
        const QModelIndex pidx = parent == d.target ? QModelIndex() : d.IndexOf(parent);
        // Qt's destination row counts the row itself. Example: a row moving from 2 to place 5
        // among the others gives destination 6. A move the model refuses still changes the vector,
        // but no endMoveRows is sent.
        const bool move = shown && d.model->beginMoveRows(pidx, from, from, pidx, to > from ? to + 1 : to);
        c.erase(c.begin() + from);
        c.insert(c.begin() + to, n);
        if (move) d.model->endMoveRows();
      }
    }
    if (shown && lastColumn >= 0) {
      const int row = Impl::RowOf(n);
      const QModelIndex pidx = parent == d.target ? QModelIndex() : d.IndexOf(parent);
      // The whole row is repainted, because a change to one property may show in any column.
      emit d.model->dataChanged(d.model->index(row, 0, pidx), d.model->index(row, lastColumn, pidx));
    }
  }
}

void ListView::SetSelectedItems(const std::vector<ListItemID>& items) {
  Impl& d = *impl_;
  QItemSelection sel;
  const int lastColumn = std::max(0, static_cast<int>(d.columns.size()) - 1);
  for (ListItemID id : items) {
    ListNode* n = id == 0 ? nullptr : d.Find(id);
    // Rows that cannot be selected and rows the model does not show are skipped. An empty list
    // clears the selection.
    if (!n || !n->selectable) continue;
    const QModelIndex a = d.IndexOf(n, 0);
    if (!a.isValid()) continue;
    sel.select(a, d.IndexOf(n, lastColumn));
  }
  d.view->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<ListItemID> ListView::SelectedItems() const {
  const Impl& d = *impl_;
  std::unordered_set<const ListNode*> chosen;
  // The selection has one index per column. The set keeps each node once, and the walk below
  // returns the ids in tree order, not in selection order.
  for (const QModelIndex& i : d.view->selectionModel()->selectedIndexes())
    chosen.insert(static_cast<const ListNode*>(i.internalPointer()));
  std::vector<ListItemID> out;
  if (chosen.empty()) return out;
  std::function<void(const ListNode*)> walk = [&](const ListNode* p) {
    for (const ListNode* c : p->children) {
      if (chosen.count(c)) out.push_back(c->id);
      walk(c);
    }
  };
  walk(d.target);
  return out;
}

bool ListView::IsSelected(ListItemID item) const {
  const Impl& d = *impl_;
  const ListNode* n = d.Find(item);
  if (!n || item == 0) return false;
  const QModelIndex i = d.IndexOf(n);
  return i.isValid() && d.view->selectionModel()->isRowSelected(i.row(), i.parent());
}

ListItemData ListView::Cell(ListItemID item, ListPropertyID property) const {
  return impl_->Ask(item, property);
}

std::string ListView::CellText(ListItemID item, ListPropertyID property) const {
  const int logical = impl_->Logical(property);
  if (logical < 0) {
    // A property without a column still gets text, formatted for a bare column that carries only
    // its property.
    ListColumn c;
    c.desc.property = property;
    return impl_->Text(item, c);
  }
  return impl_->Text(item, impl_->columns[static_cast<std::size_t>(logical)]);
}

std::string ListView::ShownCellText(ListItemID item, ListPropertyID property) const {
  const Impl& d = *impl_;
  const int logical = d.Logical(property);
  if (logical < 0) return {};
  const ListColumn& col = d.columns[static_cast<std::size_t>(logical)];
  // The cell's texts keep 3 px from either side (the delegate).
  return FromQString(Impl::FittedForm(d.CellForms(item, col), d.TextMetrics(), std::max(0, col.width - 6)));
}

bool ListView::BeginEdit(ListItemID item, ListPropertyID property) {
  Impl& d = *impl_;
  const int logical = d.Logical(property);
  ListNode* n = d.Find(item);
  if (logical < 0 || !n || item == 0) return false;
  // Both the column (kListColumnEditable) and the item (its kListPropertyEditable answer) must
  // allow the edit.
  if (!(d.columns[static_cast<std::size_t>(logical)].desc.flags & kListColumnEditable)) return false;
  if (!d.AskBoolean(item, kListPropertyEditable, false)) return false;
  // The item is recorded even when the view is hidden and no editor opens. CommitEdit then knows
  // which cell the text belongs to.
  d.edit_item = item;
  d.edit_property = property;
  const QModelIndex i = d.IndexOf(n, logical);
  if (i.isValid() && d.view->isVisible()) d.view->edit(i);
  return true;
}

void ListView::CommitEdit(const std::string& text) {
  Impl& d = *impl_;
  const ListItemID item = d.edit_item;
  const ListPropertyID property = d.edit_property;
  // The state is cleared before the callback runs, so an edit the callback starts is not wiped out
  // afterwards.
  d.edit_item = 0;
  d.edit_property = 0;
  if (item == 0 || !d.Find(item) || !d.callbacks.item_data) return;
  ListItemData data;
  data.SetText(text);
  d.callbacks.item_data(item, property, data, true);
  // The callback may have removed the item, so it is checked again before the row is updated.
  if (HasItem(item)) UpdateItems({item}, property);
}

bool ListView::IsEditing() const {
  return impl_->edit_item != 0;
}

void ListView::EndEdit() {
  Impl& d = *impl_;
  if (d.edit_item == 0) return;
  const ListNode* n = d.Find(d.edit_item);
  const int logical = d.Logical(d.edit_property);
  QWidget* editor = nullptr;
  if (n && logical >= 0) {
    const QModelIndex i = d.IndexOf(n, logical);
    if (i.isValid()) editor = d.view->indexWidget(i);
  }
  if (editor) {
    // Committing through the delegate sends the editor's text on before the editor closes. The
    // recorded edit is cleared below either way.
    Q_EMIT d.delegate->commitData(editor);
    Q_EMIT d.delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  d.edit_item = 0;
  d.edit_property = 0;
}

void ListView::ClickCheckBox(ListItemID item, ListPropertyID property) {
  Impl& d = *impl_;
  if (!HasItem(item) || !d.callbacks.item_data) return;
  // The same rule as a click on screen: a box in a column that takes no edits only shows.
  const auto column = ColumnDesc(property);
  if (!column || column->kind != ListColumnKind::kCheckBox || !(column->flags & kListColumnEditable)) return;
  // A cell with no check box value counts as off, so the first click turns it on.
  const bool on = d.Ask(item, property).check_box().value_or(false);
  ListItemData data;
  data.SetCheckBox(!on);
  d.callbacks.item_data(item, property, data, true);
  if (HasItem(item)) UpdateItems({item}, property);
}

void ListView::ScrollToTop() {
  impl_->view->scrollToTop();
  impl_->view->horizontalScrollBar()->setValue(0);
}

std::optional<Rect> ListView::CellRect(ListItemID item, ListPropertyID property) const {
  const Impl& d = *impl_;
  const int logical = d.Logical(property);
  const ListNode* n = item == 0 ? nullptr : d.Find(item);
  if (logical < 0 || !n) return std::nullopt;
  const QModelIndex i = d.IndexOf(n, logical);
  if (!i.isValid()) return std::nullopt;
  const QRect r = d.view->visualRect(i);
  // An empty rectangle, such as one for a column at width 0, gives no rectangle.
  if (r.isEmpty()) return std::nullopt;
  return FromQRect(QRectF(r));
}

ListItemID ListView::ItemAt(Point where) const {
  const QModelIndex i = impl_->view->indexAt(QPoint(int(where.x), int(where.y)));
  return i.isValid() ? static_cast<ListNode*>(i.internalPointer())->id : 0;
}

bool ListView::PressCell(ListItemID item, ListPropertyID property, Point where) {
  Impl& d = *impl_;
  if (!d.callbacks.cell_press || !HasItem(item)) return false;
  const auto cell = CellRect(item, property);
  if (!cell) return false;
  const int part = d.callbacks.cell_press(item, property, *cell, where);
  // A part of 0 or less is not tracked. The press is only claimed when the callback answers
  // kCellPressTaken.
  if (part <= 0) return part == kCellPressTaken;
  d.press_item = item;
  d.press_property = property;
  d.press_part = part;
  d.press_cell = *cell;
  d.press_inside = true;
  d.RepaintPressedCell();
  return true;
}

void ListView::TrackCell(Point where) {
  Impl& d = *impl_;
  if (d.press_part == 0) return;
  // Still over the button when the cell names the same button at the point.
  bool inside = false;
  if (HasItem(d.press_item) && d.callbacks.cell_press)
    inside = d.press_cell.Contains(where) &&
             d.callbacks.cell_press(d.press_item, d.press_property, d.press_cell, where) == d.press_part;
  if (inside != d.press_inside) {
    d.press_inside = inside;
    d.RepaintPressedCell();
  }
}

void ListView::ReleaseCell(Point where) {
  Impl& d = *impl_;
  if (d.press_part == 0) return;
  // A last track settles whether the release happened over the pressed part.
  TrackCell(where);
  const ListItemID item = d.press_item;
  const ListPropertyID property = d.press_property;
  const int part = d.press_part;
  const bool inside = d.press_inside;
  // The press state is cleared and the cell repainted before the click is reported. A callback
  // that presses again then starts from a clean state.
  d.press_item = 0;
  d.press_property = 0;
  d.press_part = 0;
  d.press_inside = false;
  d.RepaintPressedCell();
  if (inside && HasItem(item) && d.callbacks.cell_clicked) d.callbacks.cell_clicked(item, property, part);
}

int ListView::PressedPart() const {
  return impl_->press_part;
}

std::string ListView::HelpTag(ListItemID item, ListPropertyID property) const {
  const Impl& d = *impl_;
  if (!d.callbacks.help_tag || !HasItem(item)) return {};
  return d.callbacks.help_tag(item, property);
}

MenuSelection ListView::ShowContextMenu(bool header, Point where) {
  Impl& d = *impl_;
  if (!d.callbacks.context_menu) return {};
  MenuRef menu = d.callbacks.context_menu(header);
  // A missing menu, or one with no items, shows nothing and returns an empty selection.
  if (!menu || menu->CountItems() == 0) return {};
  MenuRequest request;
  request.menu = menu;
  request.placement = MenuPlacement::kContextual;
  const QPoint global = d.view->viewport()->mapToGlobal(QPoint(int(where.x), int(where.y)));
  request.where = {double(global.x()), double(global.y())};
  // The menu call returns only once the person has chosen or dismissed. menu_chosen is told only
  // when something was chosen.
  MenuSelection chosen = GetPresenter().ShowMenu(request);
  if (chosen.chosen() && d.callbacks.menu_chosen) d.callbacks.menu_chosen(chosen);
  return chosen;
}

Drag ListView::DragOfSelection() const {
  const Impl& d = *impl_;
  Drag drag;
  drag.from_this_program = true;
  // Moving is always offered. Copying is added once at least one selected item gives a drag item.
  drag.allowed_actions = kDragActionMove;
  if (!d.callbacks.drag_item) return drag;
  for (ListItemID id : SelectedItems())
    if (auto item = d.callbacks.drag_item(id)) {
      if (item->object) drag.allowed_actions |= kDragActionCopy;
      drag.items.push_back(std::move(*item));
    }
  // Files and text go to other programs as copies.
  if (!drag.items.empty()) drag.allowed_actions |= kDragActionCopy;
  return drag;
}

bool ListView::AcceptsDrag(const Drag& drag, ListItemID target) {
  Impl& d = *impl_;
  // A target that is not an item of the list is passed as 0, the list as a whole. Without an
  // accept_drag callback the drag is refused.
  return d.callbacks.accept_drag && d.callbacks.accept_drag(drag, HasItem(target) ? target : 0);
}

bool ListView::ReceiveDrag(const Drag& drag, ListItemID target) {
  Impl& d = *impl_;
  return d.callbacks.receive_drag && d.callbacks.receive_drag(drag, HasItem(target) ? target : 0);
}

void ListView::DragEnded(const Drag& drag, unsigned action) {
  Impl& d = *impl_;
  if (d.callbacks.drag_ended) d.callbacks.drag_ended(drag, action);
}

void ListView::Reveal(ListItemID item) {
  Impl& d = *impl_;
  const ListNode* n = d.Find(item);
  if (!n || item == 0) return;
  const QModelIndex i = d.IndexOf(n);
  if (i.isValid()) d.view->scrollTo(i);
}

void ListView::SetEventTarget(std::shared_ptr<runtime::EventTarget> target) {
  impl_->event_target = std::move(target);
}

bool ListView::KeyDown(std::uint8_t char_code) {
  if (!impl_->event_target) return false;
  auto event = MakeKeyDownEvent(char_code);
  // A key counts as handled only when the event target answers kNoErr. Otherwise ListTree passes
  // the key on to the tree view.
  return impl_->event_target->Send(*event) == runtime::kNoErr;
}

void ListView::SendDraw(DrawingContext& context) {
  if (!impl_->event_target) return;
  auto event = MakeDrawEvent(context);
  impl_->event_target->Send(*event);
}

void ListView::SendBoundsChanged(Size current, Size previous) {
  if (!impl_->event_target) return;
  auto event = MakeBoundsChangedEvent(current, previous);
  impl_->event_target->Send(*event);
}

int ListView::ColumnsWidth() const {
  int total = 0;
  for (int logical = 0; logical < static_cast<int>(impl_->columns.size()); ++logical)
    if (!impl_->header->isSectionHidden(logical)) total += impl_->header->sectionSize(logical);
  return total;
}

void ListView::SetScrollBarsShown(bool vertical, bool horizontal) {
  QTreeView* v = impl_->view;
  v->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  v->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // A hidden bar's scroll position goes back to 0, so no content stays scrolled out of reach.
  if (!vertical) v->verticalScrollBar()->setValue(0);
  if (!horizontal) v->horizontalScrollBar()->setValue(0);
}

bool ListView::VerticalScrollBarShown() const {
  return impl_->view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

bool ListView::HorizontalScrollBarShown() const {
  return impl_->view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

int ListView::HorizontalOffset() const {
  return impl_->view->horizontalScrollBar()->value();
}

void ListView::SetHorizontalOffset(int offset) {
  impl_->view->horizontalScrollBar()->setValue(offset);
}

void ListView::Embed(Control& pane) {
  QWidget* host = pane.widget();
  if (!host) return;
  // The pane's event target replaces any target set earlier.
  impl_->event_target = pane.target();
  FillPane(host, impl_->view);
}

void ListView::SetSize(int width, int height) {
  impl_->view->resize(width, height);
}

Image ListView::Grab() const {
  return GrabWidget(impl_->view);
}

bool ListView::GrabToPng(const std::string& path) const {
  return Grab().SavePng(path);
}

void ListView::FlushPainting() {
  // Pending events run here, including queued column fits and repaints.
  QApplication::processEvents();
}

std::vector<std::string> ListDateForms(double absolute_time, double now) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const auto toDate = [&](double t) {
    // absolute_time counts seconds from 2001. Adding kSecondsFrom1970To2001 and multiplying by
    // 1000 gives the milliseconds since 1970 that Qt expects.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((t + kSecondsFrom1970To2001) * 1000.0), zone);
  };
  const QDateTime when = toDate(absolute_time);
  const QDate today = toDate(now).date();
  const QLocale locale;
  QString day = locale.toString(when.date(), QLocale::ShortFormat);
  // "Today" and "Yesterday" are decided on local dates compared with `now`, not on a 24-hour
  // difference.
  if (when.date() == today) day = QStringLiteral("Today");
  if (when.date() == today.addDays(-1)) day = QStringLiteral("Yesterday");
  const QString format = locale.timeFormat(QLocale::ShortFormat);
  // The forms go from fullest to shortest: day with time, then day with time without seconds, then
  // the day alone. FormatRelativeListDate takes the first.
  std::vector<std::string> forms{
      FromQString(day + QStringLiteral(" ") + locale.toString(when.time(), format))};
  // The seconds with the separator before them: "HH:mm:ss" reads "HH:mm".
  static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
  QString minutes = format;
  minutes.remove(seconds);
  // A format with no seconds would give the same text twice, so the second form is added only when
  // removing the seconds changed the format.
  if (minutes != format)
    forms.push_back(FromQString(day + QStringLiteral(" ") + locale.toString(when.time(), minutes.trimmed())));
  forms.push_back(FromQString(day));
  return forms;
}

std::string FormatRelativeListDate(double absolute_time, double now) {
  return ListDateForms(absolute_time, now).front();
}

}  // namespace toolbox
