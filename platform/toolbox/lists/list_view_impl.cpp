/*
 * Holds the list view's logic over its node tree and columns. It maps nodes to Qt model indexes
 * and re-sorts rows while keeping persistent indexes on their items. It turns item data into cell
 * text, including dated forms fitted to the room available, and removes runs of rows with the
 * model's begin/end notifications. For widths, it tracks what the client or the person gave, what
 * drawn cells and row content need, and hand widths kept across column removal; when a column is
 * cut, it asks for a later fit through queue_fit.
 */
#include "platform/toolbox/lists/list_view_impl.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QString>
#include <QTime>

#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/lists/list_header.h"
#include "platform/toolbox/lists/list_model.h"

namespace toolbox {

QModelIndex ListView::Impl::IndexOf(const ListNode* n, int column) const {
  // The target is the model's root and so has no index of its own; nodes outside its subtree are
  // not shown. The row comes from a linear search of the parent's children.
  if (!n || n == target || !IsUnderTarget(n)) return {};
  return model->createIndex(RowOf(n), column, const_cast<ListNode*>(n));
}

// Persistent indexes are saved as (node, column) pairs before sorting and mapped to the nodes' new
// rows afterwards, so selections and open editors follow their items. This must sit between
// layoutAboutToBeChanged and layoutChanged.
void ListView::Impl::Resort() {
  emit model->layoutAboutToBeChanged();
  const QModelIndexList before = model->persistentIndexList();
  std::vector<std::pair<ListNode*, int>> where;
  where.reserve(static_cast<std::size_t>(before.size()));
  for (const auto& i : before) where.emplace_back(static_cast<ListNode*>(i.internalPointer()), i.column());
  SortChildren(target, true);
  QModelIndexList after;
  after.reserve(before.size());
  for (const auto& [n, c] : where) after.push_back(IndexOf(n, c));
  for (qsizetype i = 0; i < before.size(); ++i) model->changePersistentIndex(before[i], after[i]);
  emit model->layoutChanged();
}

std::string ListView::Impl::Text(ListItemID item, const ListColumn& col) const {
  const ListItemData d = Ask(item, col.desc.property);
  switch (col.desc.kind) {
    case ListColumnKind::kDate:
      if (!d.date()) return {};
      // Dates count from 2001, so "now" is the current Unix time less kSecondsFrom1970To2001.
      return FormatRelativeListDate(*d.date(),
                                    double(QDateTime::currentSecsSinceEpoch()) - kSecondsFrom1970To2001);
    case ListColumnKind::kCheckBox:
      // Shows "1" or "0" for a set value and an empty text when the item gives none.
      return d.check_box() ? (*d.check_box() ? "1" : "0") : std::string();
    default:
      return d.text().value_or(std::string());
  }
}

std::vector<QString> ListView::Impl::CellForms(ListItemID item, const ListColumn& col) const {
  // Every kind but a date has exactly one form, its plain text.
  if (col.desc.kind != ListColumnKind::kDate) return {ToQString(Text(item, col))};
  const ListItemData d = Ask(item, col.desc.property);
  if (!d.date()) return {QString()};
  std::vector<QString> forms;
  for (const std::string& form :
       ListDateForms(*d.date(), double(QDateTime::currentSecsSinceEpoch()) - kSecondsFrom1970To2001))
    forms.push_back(ToQString(form));
  return forms;
}

QString ListView::Impl::FittedForm(const std::vector<QString>& forms, const QFontMetrics& metrics, int room) {
  if (forms.empty()) return {};
  // Forms are tried in order, so the first one that fits whole wins.
  for (const QString& form : forms)
    if (metrics.horizontalAdvance(form) <= room) return form;
  // When nothing fits, the last form, the shortest, is cut to the room.
  return metrics.elidedText(forms.back(), Qt::ElideRight, room);
}

void ListView::Impl::RemoveChildren(ListNode* parent, const std::unordered_set<const ListNode*>& doomed) {
  const QModelIndex pidx = IsUnderTarget(parent) ? IndexOf(parent) : QModelIndex();
  // The root's index is invalid yet still shown, so the target counts as shown even with an
  // invalid pidx.
  const bool shown = parent == target || (IsUnderTarget(parent) && pidx.isValid());
  auto& c = parent->children;
  // Runs of doomed rows from the end, so the rows before a run keep their numbers.
  int i = static_cast<int>(c.size()) - 1;
  // Example: with children A B C D and B and C doomed, the scan skips D, finds C, walks `first`
  // back to B, and removes rows 1–2 in one notification. It then resumes at A.
  while (i >= 0) {
    if (!doomed.count(c[static_cast<std::size_t>(i)])) {
      --i;
      continue;
    }
    int first = i;
    while (first > 0 && doomed.count(c[static_cast<std::size_t>(first - 1)])) --first;
    if (shown) model->beginRemoveRows(pidx, first, i);
    std::vector<ListNode*> gone(c.begin() + first, c.begin() + i + 1);
    c.erase(c.begin() + first, c.begin() + i + 1);
    // Forget runs after the erase and inside the remove bracket, dropping the whole subtree from
    // `nodes`.
    for (ListNode* g : gone) Forget(g);
    if (shown) model->endRemoveRows();
    i = first - 1;
  }
}

void ListView::Impl::CloseNode(ListNode* n) {
  if (!n->open) return;
  n->open = false;
  std::unordered_set<const ListNode*> all(n->children.begin(), n->children.end());
  // Closing forgets the children entirely, so a later open starts from none.
  RemoveChildren(n, all);
}

void ListView::Impl::ApplyDisclosure() {
  // Without a disclosure column, or if its property has no column, the rows get no triangles and
  // cannot expand.
  const int logical = disclosure ? Logical(disclosure) : -1;
  view->setRootIsDecorated(logical >= 0);
  view->setItemsExpandable(logical >= 0);
  if (logical >= 0) view->setTreePosition(logical);
}

void ListView::Impl::SetWidth(int logical, int width) {
  ListColumn& col = columns[static_cast<std::size_t>(logical)];
  // A width of 0 (hidden) is left unclamped. When max_width is below min_width, min_width bounds
  // both ends: with min 40 and max 20, any width becomes 40.
  if (width != 0)
    width = std::clamp(width, col.desc.min_width, std::max(col.desc.min_width, col.desc.max_width));
  col.width = width;
  // placing stays true only for the duration of resizeSection, so that resize is known to be the
  // list's own.
  placing = true;
  header->resizeSection(logical, width);
  placing = false;
}

void ListView::Impl::GiveWidth(int logical, int width, bool byHand) {
  SetWidth(logical, width);
  ListColumn& col = columns[static_cast<std::size_t>(logical)];
  // The wanted width records the clamped width, not the one asked for.
  col.wanted = col.width;
  col.by_hand = byHand;
  // A given width that matches a remembered hand width turns back into a hand width.
  if (!byHand) TakeHandWidth(logical);
  // A fit is needed only when a stretching column shares out the room.
  if (queue_fit && stretch != 0) queue_fit();
}

void ListView::Impl::RememberHandWidths() {
  for (const ListColumn& col : columns) {
    if (!col.by_hand || col.width == 0) continue;
    // Each property and shown width keeps a single entry, and the newest goes last.
    std::erase_if(hand_widths, [&](const HandWidth& h) {
      return h.property == col.desc.property && h.shown == col.width;
    });
    hand_widths.push_back({col.desc.property, col.width, col.wanted});
  }
  // Beyond kHandWidthsKept entries, the oldest at the front are dropped.
  if (hand_widths.size() > kHandWidthsKept)
    hand_widths.erase(hand_widths.begin(), hand_widths.begin() + static_cast<std::ptrdiff_t>(
                                                                     hand_widths.size() - kHandWidthsKept));
}

void ListView::Impl::TakeHandWidth(int logical) {
  ListColumn& col = columns[static_cast<std::size_t>(logical)];
  const auto it = std::find_if(hand_widths.begin(), hand_widths.end(), [&](const HandWidth& h) {
    // An entry matches only when both the property and the current width are the same. It is used
    // up when taken.
    return h.property == col.desc.property && h.shown == col.width;
  });
  if (it == hand_widths.end()) return;
  col.by_hand = true;
  col.wanted = it->wanted;
  hand_widths.erase(it);
}

void ListView::Impl::NoteDrawn(int logical, int text, int around) {
  ListColumn& col = columns[static_cast<std::size_t>(logical)];
  // drawn_text and drawn_around only ever grow.
  col.drawn_text = std::max(col.drawn_text, text);
  col.drawn_around = std::max(col.drawn_around, around);
  const int need = text + around;
  if (stretch != 0 && col.desc.property == stretch) {
    col.drawn = std::max(col.drawn, need);
    // The stretching column refits only when it is shown narrower than its floor.
    if (!col.by_hand && queue_fit && col.width != 0 && col.width < StretchFloor(logical)) queue_fit();
    return;
  }
  if (need <= col.drawn) return;
  col.drawn = need;
  // A cells-fitting column grows its fixed bounds up to what was drawn.
  if (FitsCells(logical)) {
    // Widened once the paint is over, whether or not another column takes the rest.
    if (need > col.desc.max_width) {
      col.desc.min_width = col.desc.max_width = need;
      if (queue_fit) queue_fit();
    }
    return;
  }
  if (col.by_hand || !queue_fit || stretch == 0 || col.width == 0) return;
  // Any other column asks for a fit only when it was cut, was not set by hand, and a stretching
  // column exists to give way.
  if (col.width < need) queue_fit();
}

int ListView::Impl::StretchFloor(int logical, int content_text) const {
  const ListColumn& col = columns[static_cast<std::size_t>(logical)];
  const int text = std::max(content_text, col.drawn_text);
  // A column that shows the rows' triangles holds their indentation beside the text too.
  const bool tree = disclosure == col.desc.property && view->rootIsDecorated();
  const int around = std::max(col.drawn_around, TextRoom(col.desc.kind) + (tree ? view->indentation() : 0));
  // The text counted is capped at kStretchReadable, so a long name does not force a wide floor.
  return std::max({col.desc.min_width, TitleWidthOf(logical), around + std::min(text, kStretchReadable)});
}

int ListView::Impl::TitleWidthOf(int logical) const {
  if (columns[static_cast<std::size_t>(logical)].desc.title.empty()) return 0;
  // The title is measured differently only when this column shows the sort indicator.
  const bool sorted = header->isSortIndicatorShown() && header->sortIndicatorSection() == logical;
  return header->TitleWidth(logical, sorted);
}

namespace {

// The widest texts of the date columns: yesterday's (today's is shorter) and a date of
// two-digit day and month, each at a time late in the day (a 12-hour clock's longest).
std::vector<QString> DateSamples() {
  const QLocale locale;
  const QString time = locale.toString(QTime(22, 58), QLocale::ShortFormat);
  return {QStringLiteral("Yesterday ") + time,
          locale.toString(QDate(2026, 12, 28), QLocale::ShortFormat) + QStringLiteral(" ") + time};
}

}  // namespace

int ListView::Impl::ContentWidth(int logical) const {
  const ListColumn& col = columns[static_cast<std::size_t>(logical)];
  const ListColumnKind kind = col.desc.kind;
  // Icon and check box columns have a fixed width whatever their rows hold.
  if (kind == ListColumnKind::kIcon) return kIconSize + kCellMargins;
  if (kind == ListColumnKind::kCheckBox) return CheckBoxSize().width() + kCellMargins;
  const QFontMetrics metrics = TextMetrics();
  const int room = TextRoom(kind);
  int need = 0;
  auto text = [&](const QString& t) {
    if (!t.isEmpty()) need = std::max(need, metrics.horizontalAdvance(t) + room);
  };
  const bool custom = kind == ListColumnKind::kCustom;
  if (custom) {
    // A custom column is asked first with item 0, then once for each shown row.
    if (callbacks.cell_width) need = std::max(need, callbacks.cell_width(0, col.desc.property));
  } else {
    text(ToQString(col.desc.fit_sample));
    if (kind == ListColumnKind::kDate)
      for (const QString& sample : DateSamples()) text(sample);
  }
  // A custom column without cell_width measures as 0.
  if (custom && !callbacks.cell_width) return need;
  // The rows shown: the target's, and those of its open containers.
  std::vector<const ListNode*> pending(target->children.begin(), target->children.end());
  // Depth-first over an explicit stack; order does not matter for a maximum.
  while (!pending.empty()) {
    const ListNode* n = pending.back();
    pending.pop_back();
    if (custom)
      need = std::max(need, callbacks.cell_width(n->id, col.desc.property));
    else
      text(ToQString(Text(n->id, col)));
    if (n->open) pending.insert(pending.end(), n->children.begin(), n->children.end());
  }
  return need;
}

void ListView::Impl::RepaintPressedCell() const {
  // Repaints the whole viewport, not just the pressed cell, and does nothing once the view is
  // gone.
  if (view) view->viewport()->update();
}

}  // namespace toolbox
