/*
 * Shows a tree given by callbacks as side-by-side list columns in a horizontally scrolling area,
 * all sharing one QStandardItemModel. The state is chain, the chosen items from the top down.
 * Every choice goes through Impl::Choose, which rebuilds chain from an index's ancestors and calls
 * Layout to add, drop, re-root and reselect columns. The quiet flag marks selection changes the
 * code makes itself, so the columns' currentChanged hook does not re-enter Choose and
 * selection_changed is held back during a reload. ReloadData rebuilds the model from the children
 * callback and restores the selection by titles.
 */
#include "platform/toolbox/lists/column_browser.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/controls/pane_widget.h"
#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {

namespace {

// Item data roles that hold the caller's ID and whether the item is a leaf.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kLeafRole = Qt::UserRole + 2;
constexpr int kDefaultColumnWidth = 170;

// ID 0 means no item: an invalid index gives 0, IndexOf(0) gives an invalid index, and 0 is the
// parent ID passed for the top level.
BrowserItemID IdOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<BrowserItemID>(index.data(kIdRole).toULongLong()) : 0;
}

bool IsLeaf(const QModelIndex& index) {
  return index.data(kLeafRole).toBool();
}

// AddChildren clears every flag of an item that cannot be chosen, so such items fail this test.
bool Choosable(const QModelIndex& index) {
  return index.isValid() && (index.flags() & Qt::ItemIsSelectable);
}

// Rows of a column: an item that opens a column shows an arrow at its right end; an item
// that cannot be chosen has dimmed text on the plain background.
class BrowserDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // A branch's text is painted in a rect one row-height narrower, and the square left at the right
  // end gets the arrow; e.g. a 170 by 20 row keeps 150 pixels for text.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool branch = !IsLeaf(index);
    QStyleOptionViewItem text = option;
    if (branch) text.rect.setRight(option.rect.right() - option.rect.height());
    QStyledItemDelegate::paint(painter, text, index);
    if (!branch) return;
    QStyleOptionViewItem arrow = option;
    initStyleOption(&arrow, index);
    arrow.rect = QRect(option.rect.right() - option.rect.height() + 1, option.rect.top(),
                       option.rect.height(), option.rect.height());
    // The arrow square lies outside the narrowed text rect, so the highlight is filled there by
    // hand to carry the selection to the row's end.
    if (arrow.state & QStyle::State_Selected) painter->fillRect(arrow.rect, option.palette.highlight());
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, painter, widget);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // An item without flags is drawn without selection, focus or hover state, in the disabled text
    // colour.
    if (index.flags() & Qt::ItemIsEnabled) return;
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
  }
};

// One column: the children of one item, with the title strip above the rows. Left and
// Right move between columns; the rest of the keys are the list's.
class TitledColumn : public QListView {
 public:
  TitledColumn(QWidget* parent, std::function<void(TitledColumn*, int)> sideways)
      : QListView(parent), title_(new QLabel(this)), sideways_(std::move(sideways)) {
    title_->setAlignment(Qt::AlignCenter);
    title_->setFrameShape(QFrame::StyledPanel);
    title_->setAutoFillBackground(true);
    title_->setBackgroundRole(QPalette::Button);
    // The viewport is pushed down by the label's height plus 2, and resizeEvent lays the label
    // over that margin.
    height_ = title_->sizeHint().height() + 2;
    setViewportMargins(0, height_, 0, 0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new BrowserDelegate(this));
  }
  void SetTitle(const QString& title) { title_->setText(title); }
  QString Title() const { return title_->text(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QListView::resizeEvent(event);
    const QRect inside = contentsRect();
    title_->setGeometry(inside.left(), inside.top(), inside.width(), height_);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
      // Left and Right never reach QListView; the browser moves between columns instead.
      sideways_(this, event->key() == Qt::Key_Left ? -1 : 1);
      return;
    }
    QListView::keyPressEvent(event);
  }

 private:
  QLabel* title_;
  int height_ = 18;
  std::function<void(TitledColumn*, int)> sideways_;
};

}  // namespace

struct ColumnBrowser::Impl {
  ColumnBrowserCallbacks callbacks;
  std::string separator = "/";
  QString first_title;
  int column_width = kDefaultColumnWidth;
  QStandardItemModel* model = nullptr;
  QScrollArea* view = nullptr;  // the browser's widget; the strip of columns scrolls in it
  // Goes null once the embedding window deletes the scroll area, so the destructor does not delete
  // it again.
  QPointer<QScrollArea> alive;
  QWidget* strip = nullptr;
  QHBoxLayout* row = nullptr;
  std::vector<TitledColumn*> columns;
  std::vector<QPersistentModelIndex> chain;  // the chosen items from the first column on
  // Every loaded item by ID; AddChildren skips an ID already placed, so each ID appears once in
  // the tree.
  std::unordered_map<BrowserItemID, QStandardItem*> items;
  bool quiet = false;  // selections made here are not a person's

  QModelIndex IndexOf(BrowserItemID id) const {
    if (id == 0) return {};
    auto it = items.find(id);
    return it == items.end() ? QModelIndex() : it->second->index();
  }
  // The top column has the invalid root and shows first_title; each other column shows the title
  // of the item it opens.
  QString TitleOfColumnAt(const QModelIndex& root) const {
    return root.isValid() ? root.data(Qt::DisplayRole).toString() : first_title;
  }
  void AddChildren(QStandardItem* parent, BrowserItemID parentID, int depth) {
    // Recursion stops past 64 levels below the top.
    if (!callbacks.children || depth > 64) return;
    for (BrowserItemID id : callbacks.children(parentID)) {
      if (id == 0 || items.count(id)) continue;
      auto* item = new QStandardItem(ToQString(callbacks.title ? callbacks.title(id) : std::string()));
      // A missing callback gives an untitled, leaf and choosable item.
      const bool leaf = callbacks.is_leaf ? callbacks.is_leaf(id) : true;
      const bool selectable = callbacks.selectable ? callbacks.selectable(id) : true;
      item->setData(QVariant::fromValue<qulonglong>(id), kIdRole);
      item->setData(leaf, kLeafRole);
      item->setEditable(false);
      // With no flags the item is neither enabled nor selectable, so Choosable refuses it and the
      // delegate dims it.
      if (!selectable) item->setFlags(Qt::NoItemFlags);
      items[id] = item;
      parent->appendRow(item);
      // Branches are filled at once, so the whole tree is in the model after a reload.
      if (!leaf) AddChildren(item, id, depth + 1);
    }
  }
  // The columns the chain calls for: the first, and one right of each chosen item that is
  // not a leaf; each shows its chosen item selected.
  void Layout() {
    // E.g. a chain of two folders and a file wants 3 columns: the top one and one for the contents
    // of each folder.
    std::size_t wanted = 1;
    for (const QPersistentModelIndex& i : chain)
      if (!IsLeaf(i)) ++wanted;
    // Columns past the wanted count are dropped from the right end; deleteLater leaves the
    // deletion to the event loop.
    while (columns.size() > wanted) {
      TitledColumn* gone = columns.back();
      columns.pop_back();
      row->removeWidget(gone);
      gone->hide();
      gone->deleteLater();
    }
    // Setting the current index below fires currentChanged, which the hook ignores while quiet is
    // set; the old value is restored so a caller's quiet stays in force.
    const bool wasQuiet = std::exchange(quiet, true);
    for (std::size_t k = 0; k < wanted; ++k) {
      const QModelIndex root = k == 0 ? QModelIndex() : QModelIndex(chain[k - 1]);
      if (k == columns.size()) columns.push_back(MakeColumn());
      TitledColumn* c = columns[k];
      // Columns kept from before are re-rooted only where the chain changed.
      if (c->rootIndex() != root) c->setRootIndex(root);
      c->SetTitle(TitleOfColumnAt(root));
      // The column opened by the last chosen branch has no choice in it yet, so its selection is
      // cleared.
      if (k < chain.size()) {
        c->selectionModel()->setCurrentIndex(chain[k], QItemSelectionModel::ClearAndSelect);
      } else {
        c->selectionModel()->clear();
      }
    }
    quiet = wasQuiet;
    // The strip is as wide as its columns, e.g. 3 columns at 170 give 510 pixels, and the scroll
    // area scrolls once that is wider than the view.
    strip->setFixedWidth(static_cast<int>(columns.size()) * column_width);
  }
  TitledColumn* MakeColumn() {
    // Each column is a child of the strip and sends Left and Right to Sideways.
    auto* c = new TitledColumn(strip, [this](TitledColumn* from, int step) { Sideways(from, step); });
    c->setModel(model);
    c->setFixedWidth(column_width);
    row->addWidget(c);
    QObject::connect(c->selectionModel(), &QItemSelectionModel::currentChanged,
                     [this, c](const QModelIndex& current, const QModelIndex&) {
                       // Only a person's move to a choosable item is taken: it becomes the end of
                       // the chain and the view scrolls to it.
                       if (quiet || !Choosable(current)) return;
                       Choose(current);
                       ScrollTo(c);
                     });
    QObject::connect(c, &QAbstractItemView::doubleClicked, [this](const QModelIndex& index) {
      // A double click on a choosable item reports its ID to activated.
      if (callbacks.activated && Choosable(index)) callbacks.activated(IdOf(index));
    });
    c->show();
    return c;
  }
  void Sideways(TitledColumn* from, int step) {
    const auto at = std::find(columns.begin(), columns.end(), from);
    if (at == columns.end()) return;
    const std::ptrdiff_t k = at - columns.begin();
    if (step < 0 && k > 0) {
      // Back to the column of the item chosen there; this column's choice is let go.
      Choose(chain[static_cast<std::size_t>(k - 1)]);
      Focus(columns[static_cast<std::size_t>(k - 1)]);
    } else if (step > 0 && static_cast<std::size_t>(k + 1) < columns.size()) {
      TitledColumn* next = columns[static_cast<std::size_t>(k + 1)];
      // Into the opened column: its first item that can be chosen is chosen.
      for (int r = 0; r < model->rowCount(next->rootIndex()); ++r) {
        const QModelIndex first = model->index(r, 0, next->rootIndex());
        if (Choosable(first)) {
          Choose(first);
          break;
        }
      }
      // The index is bounded by the column count as it stands after Choose.
      Focus(columns[std::min(static_cast<std::size_t>(k + 1), columns.size() - 1)]);
    }
  }
  void Focus(TitledColumn* c) {
    c->setFocus(Qt::OtherFocusReason);
    ScrollTo(c);
  }
  void ScrollTo(TitledColumn* c) {
    // The column, and the one it opened, in sight.
    view->ensureWidgetVisible(columns.back(), 0, 0);
    view->ensureWidgetVisible(c, 0, 0);
  }
  void Choose(const QModelIndex& index) {
    chain.clear();
    // E.g. choosing a file two folders deep gives [folder, subfolder, file]; an invalid index
    // empties the chain.
    for (QModelIndex i = index; i.isValid(); i = i.parent()) chain.insert(chain.begin(), i);
    Layout();
    // While quiet is set, as during a reload, the callback is left out.
    if (!quiet && callbacks.selection_changed) callbacks.selection_changed();
  }
  // The chain holds persistent indexes, so this stays valid while rows are added elsewhere in the
  // model.
  QModelIndex Last() const { return chain.empty() ? QModelIndex() : QModelIndex(chain.back()); }
};

ColumnBrowser::ColumnBrowser() : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.view = new QScrollArea();
  d.alive = d.view;
  // Columns scroll only sideways; each column scrolls its own rows.
  d.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  d.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  d.view->setWidgetResizable(true);
  d.model = new QStandardItemModel(d.view);
  d.strip = new QWidget();
  d.row = new QHBoxLayout(d.strip);
  d.row->setContentsMargins(0, 0, 0, 0);
  d.row->setSpacing(0);
  // Columns pack from the left instead of spreading across the view.
  d.row->setAlignment(Qt::AlignLeft);
  d.view->setWidget(d.strip);
  // The top column exists from the start, empty until data is loaded.
  d.Layout();
}

ColumnBrowser::~ColumnBrowser() {
  // The window that embeds the browser deletes its widget with itself.
  if (impl_->alive) delete impl_->view;
}

void ColumnBrowser::SetCallbacks(ColumnBrowserCallbacks callbacks) {
  impl_->callbacks = std::move(callbacks);
}

void ColumnBrowser::SetPathSeparator(std::string separator) {
  // An empty separator is refused because SetPath would find it at every position and never move
  // on.
  if (!separator.empty()) impl_->separator = std::move(separator);
}

const std::string& ColumnBrowser::PathSeparator() const {
  return impl_->separator;
}

void ColumnBrowser::SetColumnWidth(int width) {
  if (width <= 0) return;
  impl_->column_width = width;
  // Layout then recomputes the strip's width from the new column width.
  for (TitledColumn* c : impl_->columns) c->setFixedWidth(width);
  impl_->Layout();
}

void ColumnBrowser::SetFirstColumnTitle(std::string title) {
  impl_->first_title = ToQString(title);
  impl_->Layout();
}

void ColumnBrowser::ReloadData() {
  Impl& d = *impl_;
  // Titles are kept because IDs and indexes do not outlive model->clear(); the chain is emptied
  // and the columns cut back to the top one before the model is cleared.
  const std::vector<std::string> kept = SelectedTitles();
  d.quiet = true;
  d.chain.clear();
  d.Layout();
  d.items.clear();
  d.model->clear();
  d.AddChildren(d.model->invisibleRootItem(), 0, 0);
  // As much of the kept path as still matches is chosen again, and selection_changed then runs
  // once whatever changed.
  SelectTitles(kept);
  d.quiet = false;
  if (d.callbacks.selection_changed) d.callbacks.selection_changed();
}

std::vector<BrowserItemID> ColumnBrowser::SelectedPath() const {
  std::vector<BrowserItemID> out;
  for (const QPersistentModelIndex& i : impl_->chain) out.push_back(IdOf(i));
  return out;
}

BrowserItemID ColumnBrowser::SelectedItem() const {
  return IdOf(impl_->Last());
}

std::vector<std::string> ColumnBrowser::SelectedTitles() const {
  std::vector<std::string> titles;
  for (const QPersistentModelIndex& i : impl_->chain)
    titles.push_back(FromQString(i.data(Qt::DisplayRole).toString()));
  return titles;
}

std::string ColumnBrowser::Path() const {
  std::string path;
  // E.g. with '/' and titles Users and me the path is /Users/me; no selection gives the separator
  // alone.
  for (const std::string& title : SelectedTitles()) path += impl_->separator + title;
  return path.empty() ? impl_->separator : path;
}

bool ColumnBrowser::SetPath(const std::string& path) {
  const std::string& sep = impl_->separator;
  std::vector<std::string> titles;
  // A leading separator is optional: 'Users/me' and '/Users/me' both give [Users, me]. A trailing
  // one adds no title, but two in a row give an empty title.
  std::size_t at = path.starts_with(sep) ? sep.size() : 0;
  while (at < path.size()) {
    const std::size_t next = path.find(sep, at);
    titles.push_back(path.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + sep.size();
  }
  return SelectTitles(titles);
}

bool ColumnBrowser::SelectTitles(const std::vector<std::string>& titles) {
  Impl& d = *impl_;
  QModelIndex found;
  std::size_t matched = 0;
  // Walks down one level per title, taking the first choosable row with exactly that text; a
  // missing title or a leaf ends the walk. E.g. [Users, me, x] where me is a leaf chooses me and
  // returns false, while no titles clear the selection and return true.
  for (const std::string& title : titles) {
    const QString wanted = ToQString(title);
    QModelIndex next;
    for (int row = 0; row < d.model->rowCount(found); ++row) {
      const QModelIndex i = d.model->index(row, 0, found);
      if (i.data(Qt::DisplayRole).toString() == wanted && Choosable(i)) {
        next = i;
        break;
      }
    }
    if (!next.isValid()) break;
    found = next;
    ++matched;
    if (IsLeaf(found)) break;
  }
  d.Choose(found);
  return matched == titles.size();
}

bool ColumnBrowser::SelectPath(const std::vector<BrowserItemID>& path) {
  Impl& d = *impl_;
  QModelIndex parent;
  for (BrowserItemID id : path) {
    const QModelIndex i = d.IndexOf(id);
    // Each ID must be choosable and a child of the one before, starting at the top level; on any
    // mismatch the selection is left unchanged. An empty path clears it.
    if (!Choosable(i) || i.parent() != parent) return false;
    parent = i;
  }
  d.Choose(parent);
  return true;
}

void ColumnBrowser::ClearSelection() {
  impl_->Choose({});
}

int ColumnBrowser::ColumnCount() const {
  return static_cast<int>(impl_->columns.size());
}

std::vector<BrowserItemID> ColumnBrowser::ColumnItems(int column) const {
  const Impl& d = *impl_;
  if (column < 0 || column >= ColumnCount()) return {};
  const QModelIndex root = d.columns[static_cast<std::size_t>(column)]->rootIndex();
  std::vector<BrowserItemID> out;
  // Lists every row under the column's root, including rows that cannot be chosen.
  for (int row = 0; row < d.model->rowCount(root); ++row) out.push_back(IdOf(d.model->index(row, 0, root)));
  return out;
}

std::string ColumnBrowser::ColumnTitle(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  return FromQString(impl_->columns[static_cast<std::size_t>(column)]->Title());
}

bool ColumnBrowser::IsItemEnabled(BrowserItemID item) const {
  const QModelIndex i = impl_->IndexOf(item);
  return i.isValid() && (i.flags() & Qt::ItemIsEnabled);
}

bool ColumnBrowser::ClickItem(BrowserItemID item) {
  Impl& d = *impl_;
  const QModelIndex i = d.IndexOf(item);
  if (!Choosable(i)) return false;
  // Only an item of a column on show can be clicked.
  const auto shown = std::find_if(d.columns.begin(), d.columns.end(),
                                  [&](const TitledColumn* c) { return c->rootIndex() == i.parent(); });
  // E.g. an item inside a folder that is not chosen has no column, so clicking it fails.
  if (shown == d.columns.end()) return false;
  d.Choose(i);
  return true;
}

bool ColumnBrowser::DoubleClickItem(BrowserItemID item) {
  if (!ClickItem(item)) return false;
  if (impl_->callbacks.activated) impl_->callbacks.activated(item);
  return true;
}

void ColumnBrowser::ScrollToLastColumn() {
  Impl& d = *impl_;
  // The column of the last chosen item when it is a leaf, else the column it opened.
  const QModelIndex last = d.Last();
  // A chosen leaf sits in its parent's column, a chosen folder's contents are in the column it
  // opened, and with no choice the top column is used.
  const QModelIndex root = !last.isValid() ? QModelIndex() : IsLeaf(last) ? last.parent() : last;
  for (TitledColumn* c : d.columns) {
    if (c->rootIndex() == root) {
      d.Focus(c);
      return;
    }
  }
  // If no column shows that root, the last column gets the focus.
  d.Focus(d.columns.back());
}

bool ColumnBrowser::HasFocus() const {
  // The window's focus, whether or not the window is the active one (as controls judge it).
  const QWidget* top = impl_->view->window();
  const QWidget* focus = top ? top->focusWidget() : nullptr;
  // The focus is inside the browser when the focus widget is the scroll area or any widget below
  // it.
  for (const QWidget* w = focus; w; w = w->parentWidget())
    if (w == impl_->view) return true;
  return false;
}

void ColumnBrowser::Embed(Control& pane) {
  // A pane without a widget leaves the browser unembedded, working off-screen.
  if (QWidget* host = pane.widget()) FillPane(host, impl_->view);
}

void ColumnBrowser::SetSize(int width, int height) {
  // Only the scroll area is resized; each column keeps its fixed width.
  impl_->view->resize(width, height);
}

Image ColumnBrowser::Grab() const {
  return GrabWidget(impl_->view);
}

bool ColumnBrowser::GrabToPng(const std::string& path) const {
  return Grab().SavePng(path);
}

}  // namespace toolbox
