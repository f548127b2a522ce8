/*
 * Describes every column the main list and its sibling views can show, and converts between a
 * column's saved index and its list property. Entries of kColumns feed AddColumn, which
 * AddColumnByIndex wraps for columns known by index. SaveColumnLayout writes the shown columns and
 * widths into a folder's options, and RestoreColumnLayout adds them back, restores widths and
 * sort, then chooses how the list fits them. The column chooser menu is built per ChooserKind from
 * index tables; each item carries its index as a menu property, which ColumnChooserItemChosen
 * reads back to toggle one column, show all or hide all.
 */
#include "app/ui/main_list/list_columns.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "app/queue/smartfolders/smart_folder.h"
#include "app/util/commands/command_codes.h"
#include "app/util/desktop/app_signature.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ListColumnKind;
using toolbox::ListJustification;
// Short aliases for the list's column flags, so each row of kColumns fits on a line or two.
constexpr unsigned kSel = toolbox::kListColumnSelectable;
constexpr unsigned kMov = toolbox::kListColumnMovable;
constexpr unsigned kSort = toolbox::kListColumnSortable;
constexpr unsigned kType = toolbox::kListColumnTypeSelect;
constexpr unsigned kEdit = toolbox::kListColumnEditable;
constexpr unsigned kRel = toolbox::kListColumnRelativeDate;
// The usual flags of a user column: selectable, movable and sortable.
constexpr unsigned kStd = kSel | kMov | kSort;
// A download's status and size stay in the list at any width (it scrolls to them); the
// columns after them make room first.
constexpr unsigned kKept = toolbox::kListColumnKept;
// The leading columns of the main list are as wide as what their cells draw (and their title,
// where they have one): the room they never draw into goes to Name.
constexpr unsigned kFit = toolbox::kListColumnFitsCells;
constexpr auto kL = ListJustification::kLeft;
constexpr auto kC = ListJustification::kCenter;
// Passed as a column's position, it appends the column after those already in the list; the few
// entries with 0 or 1 ask for a fixed place instead.
constexpr int kAppend = toolbox::kListAppendColumn;

// One entry per column property, looked up by FindColumnSpec; the trailing string, where one is
// given, is the column's fit sample, the widest text its cells are expected to draw (for example
// "1023.9 MB" for Size).
constexpr ColumnSpec kColumns[] = {
    {kColName, "Name", true, ListColumnKind::kIconAndText, kStd | kType | kEdit, 60, 500, 200, kL, 0,
     kAppend},
    {kColStatus, "Status", true, ListColumnKind::kCustom, kStd | kKept, 95, 320, 220, kC, 0, kAppend},
    {kColSize, "Size", true, ListColumnKind::kText, kStd | kKept, 40, 200, 80, kC, 0, kAppend, "1023.9 MB"},
    {kColSpeed, "KB/s", true, ListColumnKind::kText, kStd, 60, 150, 120, kC, 0, kAppend, "9999.9"},
    {kColEstimatedTime, "Est. Time", true, ListColumnKind::kText, kStd, 60, 250, 80, kC, 0, kAppend,
     "99:59:59"},
    {kColConnections, "N.O.C", true, ListColumnKind::kText, kStd, 40, 120, 0, kC, -8, kAppend, "99"},
    {kColElapsedTime, "Elapsed Time", true, ListColumnKind::kText, kStd, 50, 200, 0, kC, 0, kAppend,
     "99:59:59"},
    {kColPercent, "%", true, ListColumnKind::kText, kStd, 50, 105, 0, kC, -4, kAppend, "100.00%"},
    {kColStartDate, "Start Date", true, ListColumnKind::kDate, kStd | kRel, 50, 320, 0, kL, 0, kAppend},
    {kColEndDate, "End Date", true, ListColumnKind::kDate, kStd | kRel, 50, 320, 0, kL, 0, kAppend},
    {kColDownloadCount, "Download Count", true, ListColumnKind::kText, kStd, 40, 190, 0, kC, 0, kAppend,
     "9999"},
    {kColURL, "URL", true, ListColumnKind::kText, kStd, 50, 800, 0, kL, 0, kAppend},
    {kColFile, "", false, ListColumnKind::kCustom, kFit, 0, 0, 0, kL, 0, 0},
    {kColPriority, "!", false, ListColumnKind::kIcon, kSort | kFit, 0, 0, 0, kC, -10, 1},
    {kColOwner, "Owner", true, ListColumnKind::kText, kStd, 50, 150, 0, kL, -4, kAppend},
    {kColGroup, "Group", true, ListColumnKind::kText, kStd, 50, 150, 0, kL, -4, kAppend},
    {kColPermissions, "Permissions", true, ListColumnKind::kText, kStd, 60, 150, 0, kL, -4, kAppend,
     "drwxr-xr-x"},
    {kColKind, "Kind", true, ListColumnKind::kText, kStd, 80, 400, 0, kL, -4, kAppend},
    {kColPath, "Path", true, ListColumnKind::kText, kStd, 50, 800, 0, kL, 0, kAppend},
    {kColUploadCount, "Upload Count", true, ListColumnKind::kText, kStd, 40, 190, 0, kC, 0, kAppend, "9999"},
    {kColAddress, "Address", true, ListColumnKind::kText, kStd, 50, 300, 0, kL, 0, kAppend},
    {kColServerStatus, "Status", true, ListColumnKind::kText, kStd, 100, 200, 0, kL, 0, kAppend},
    {kColHostIcon, "", false, ListColumnKind::kIcon, kStd, 30, 30, 0, kC, -10, kAppend},
    {kColServerName, "Name", true, ListColumnKind::kText, kStd | kType | kEdit, 60, 400, 0, kL, 0, kAppend},
    {kColUserName, "User Name", true, ListColumnKind::kText, kStd, 50, 200, 0, kL, 0, kAppend},
    {kColConnectedAs, "Connected As", true, ListColumnKind::kText, kStd, 50, 210, 0, kL, 0, kAppend},
    {kColRemoteHost, "Remote Host", true, ListColumnKind::kText, kStd, 200, 400, 0, kL, -4, kAppend},
    {kColReceivedDate, "Received Date", true, ListColumnKind::kDate, kStd | kRel, 50, 320, 0, kL, 0, kAppend},
    {kColDateModified, "Date Modified", true, ListColumnKind::kDate, kStd | kRel, 50, 320, 0, kL, 0, kAppend},
    // Wide enough for its title in this desktop's header font (30 px cut "Auto" to "A…").
    {kColAutoConnect, "Auto", true, ListColumnKind::kCheckBox, kSort | kEdit, 56, 56, 0, kC, -10, 1},
    {kColRemoteLead, "", false, ListColumnKind::kCustom, 0, 28, 28, 0, kC, 0, 0},
    {kColQueueCheck, "", false, ListColumnKind::kCheckBox, kSort | kEdit | kFit, 0, 0, 0, kC, -12, 0},
    // As wide as the widest place it shows, one digit at least (the main list measures it
    // again when the queue's length takes another digit or one fewer).
    {kColQueuePosition, "", false, ListColumnKind::kText, kSort | kEdit | kFit, 0, 0, 0, kC, -12, 0, "9"},
    {kColCustomName, "Name", true, ListColumnKind::kCustom, kStd | kEdit, 60, 400, 0, kL, 0, kAppend},
};

// Linear membership test over a short literal list.
bool In(std::uint32_t v, std::initializer_list<std::uint32_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}
// Inclusive at both ends: InRange(5, 1, 5) is true.
bool InRange(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
  return v >= lo && v <= hi;
}

// Indexes AddColumnByIndex and the width restore know.
bool IsKnownIndex(std::uint32_t i) {
  // Columns with no entry here (6, 14, 15 and 21 to 999, among others) are ignored by
  // AddColumnByIndex and skipped on width restore, even when a saved layout names them.
  return InRange(i, 1, 5) || InRange(i, 7, 13) || InRange(i, 16, 20) ||
         In(i, {1000, 2048, 6000, 7000, 7001, 10004}) || InRange(i, 1024, 1028);
}
// Indexes a saved sort restores as.
bool IsSortableIndex(std::uint32_t i) {
  // Differs from IsKnownIndex: 1028 is known but not sortable, while 10000 and 10001 are sortable
  // without being known.
  return InRange(i, 1, 5) || InRange(i, 7, 13) || InRange(i, 16, 20) || InRange(i, 1024, 1027) ||
         In(i, {1000, 2048, 6000, 7000, 7001, 10000, 10001, 10004});
}

// Localization keys of the chooser items; some are plain titles, others "k…Label" keys, and all go
// through values::Localized. A known index without a case here, such as 1026, gets no chooser
// item.
const char* ChooserTitleKey(std::uint32_t index) {
  switch (index) {
    case 1:
      return "Name";
    case 2:
      return "Status";
    case 3:
      return "Size";
    case 4:
      return "kSpeedLabel";
    case 5:
      return "kEstimatedTimeLabel";
    case 7:
      return "kNumberOfConnectionsLabel";
    case 8:
      return "Elapsed Time";
    case 9:
      return "kPercentageLabel";
    case 10:
      return "Start Date";
    case 11:
      return "End Date";
    case 12:
      return "Download Count";
    case 13:
      return "URL";
    case 16:
      return "Owner";
    case 17:
      return "Group";
    case 18:
      return "Permissions";
    case 19:
      return "Kind";
    case 20:
      return "Path";
    case 1000:
      return "Upload Count";
    case 1024:
      return "Address";
    case 1025:
      return "Status";
    case 1027:
      return "Name";
    case 1028:
      return "User Name";
    case 2048:
      return "Connected As";
    case 6000:
      return "Remote Host";
    case 7000:
      return "Received Date";
    case 7001:
      return "Date Modified";
    case 10004:
      return "Name";
    default:
      return nullptr;
  }
}

// The columns each kind of view offers in its chooser, in menu order; servers offer none.
std::vector<std::uint32_t> ChooserIndexes(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::kFTPHost:
      return {3, 7001, 2048, 19, 18, 16, 17};
    case ChooserKind::kWebDAVHost:
      return {3, 13, 7001, 2048, 19};
    case ChooserKind::kOtherHost:
      return {3, 13, 7001, 2048, 1000};
    case ChooserKind::kUploads:
      return {3, 2048, 1000, 4, 2, 5, 8, 10, 11, 6000, 20};
    case ChooserKind::kReceivedFiles:
      return {3, 4, 2, 5, 7000, 6000};
    case ChooserKind::kServers:
      return {};
    case ChooserKind::kOther:
      return {3, 9, 12, 4, 2, 5, 8, 10, 11, 7, 13, 20};
  }
  return {};
}

// The same columns as ChooserIndexes for each kind, each entry being the matching index plus 1024,
// so "Select None" removes exactly what the chooser lists.
std::vector<std::uint32_t> HideAllProperties(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::kFTPHost:
      return {1027, 8025, 3072, 1043, 1042, 1040, 1041};
    case ChooserKind::kWebDAVHost:
      return {1027, 1037, 8025, 3072, 1043};
    case ChooserKind::kOtherHost:
      return {1027, 1037, 8025, 3072, 2024};
    case ChooserKind::kUploads:
      return {1027, 3072, 2024, 1028, 1026, 1029, 1032, 1034, 1035, 7024, 1044};
    case ChooserKind::kReceivedFiles:
      return {1027, 1028, 1026, 1029, 8024, 7024};
    case ChooserKind::kServers:
      return {};
    case ChooserKind::kOther:
      return {1027, 1033, 1036, 1028, 1026, 1029, 1032, 1034, 1035, 1031, 1037, 1044};
  }
  return {};
}

// Same sets as ChooserIndexes but in another order: columns appended one after another take this
// order in the list.
std::vector<std::uint32_t> ShowAllIndexes(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::kFTPHost:
      return {3, 7001, 19, 2048, 18, 16, 17};
    case ChooserKind::kWebDAVHost:
      return {3, 7001, 13, 2048, 19};
    case ChooserKind::kOtherHost:
      return {3, 13, 7001, 2048, 1000};
    case ChooserKind::kUploads:
      return {2, 6000, 3, 4, 2048, 1000, 5, 8, 10, 11, 20};
    case ChooserKind::kReceivedFiles:
      return {3, 4, 2, 5, 7000, 6000};
    case ChooserKind::kServers:
      return {};
    case ChooserKind::kOther:
      return {2, 3, 4, 10, 5, 8, 11, 9, 7, 13, 12, 20};
  }
  return {};
}

}  // namespace

// Linear search; the first entry with the property wins, and an unknown property gives nullptr.
const ColumnSpec* FindColumnSpec(std::uint32_t property) {
  for (const auto& c : kColumns)
    if (c.property == property) return &c;
  return nullptr;
}

// A property with no spec is silently ignored.
void AddColumn(toolbox::ListView& list, std::uint32_t property) {
  const ColumnSpec* column = FindColumnSpec(property);
  if (!column) return;
  toolbox::ListColumnDesc desc;
  desc.property = column->property;
  desc.kind = column->kind;
  desc.flags = column->flags;
  // Titles flagged unlocalized, the empty titles of the icon and check columns, are used as
  // written.
  desc.title =
      column->localized_title ? values::Localized(column->title_key) : std::string(column->title_key);
  desc.min_width = column->min_width;
  desc.fit_sample = column->fit_sample;
  desc.max_width = column->max_width;
  desc.justification = column->justification;
  desc.title_offset = column->title_offset;
  // A column that is already there is skipped, as the list refuses it.
  if (list.AddColumn(desc, column->position) != toolbox::kListNoErr) return;
  // 0 means no width on adding, leaving the list's own choice.
  if (column->width_on_adding != 0) list.SetColumnWidth(property, column->width_on_adding);
}

// Both a missing column and one kept at width 0 count as hidden.
bool HasVisibleColumn(const toolbox::ListView& list, std::uint32_t property) {
  const auto width = list.ColumnWidth(property);
  return width && *width != 0;
}

// Converts a chooser or saved index to its property; unknown indexes and columns already visible
// do nothing.
void AddColumnByIndex(toolbox::ListView& list, std::uint32_t index) {
  if (!IsKnownIndex(index)) return;
  const std::uint32_t property = index + kColumnIndexBase;
  if (HasVisibleColumn(list, property)) return;
  // A column kept at width 0 would refuse to be added again and could never be shown.
  if (list.HasColumn(property)) list.RemoveColumn(property);
  AddColumn(list, property);
}

// Saves at most kMaxFolderColumns columns in the list's order; with no columns at all, `options`
// is left untouched.
void SaveColumnLayout(const toolbox::ListView& list, queue::FolderColumnOptions& options) {
  const auto columns = list.Columns();
  if (columns.empty()) return;
  queue::FolderColumnOptions out;
  std::size_t slot = 0;
  for (std::uint32_t property : columns) {
    if (slot == queue::kMaxFolderColumns) break;
    out.props[slot] = property;
    // A width the list cannot report is saved as 0, which RestoreColumnLayout later reads as a
    // layout never fitted; widths above 65535 are capped to fit 16 bits.
    out.sizes[slot] =
        static_cast<std::uint16_t>(std::clamp(list.ColumnWidth(property).value_or(0), 0, 0xFFFF));
    ++slot;
  }
  // Shifts every slot one place left and clears the last, removing slot 0.
  auto dropFirst = [&out] {
    for (std::size_t i = 0; i + 1 < queue::kMaxFolderColumns; ++i) {
      out.props[i] = out.props[i + 1];
      out.sizes[i] = out.sizes[i + 1];
    }
    out.props[queue::kMaxFolderColumns - 1] = 0;
    out.sizes[queue::kMaxFolderColumns - 1] = 0;
  };
  // Leading File and Priority columns are not part of a saved layout; File is checked first, so
  // File then Priority are both dropped, while Priority then File only loses Priority.
  if (out.props[0] == kColFile) dropFirst();
  if (out.props[0] == kColPriority) dropFirst();
  options = out;
}

// An unsortable or unknown saved index falls back to sorting by Name.
std::uint32_t SortPropertyForIndex(std::uint32_t sortIndex) {
  return IsSortableIndex(sortIndex) ? sortIndex + kColumnIndexBase : static_cast<std::uint32_t>(kColName);
}

// Order matters: columns are added first, then the sort and auto sizing, and only then are saved
// widths laid over the auto sizes.
void RestoreColumnLayout(toolbox::ListView& list, const queue::FolderColumnOptions& options,
                         std::uint32_t sortIndex, std::uint16_t sortOrder) {
  // Stops at the first empty slot; properties below kColumnIndexBase cannot be turned into an
  // index and are skipped.
  for (std::size_t i = 0; i < queue::kMaxFolderColumns && options.props[i] != 0; ++i) {
    if (options.props[i] >= kColumnIndexBase) AddColumnByIndex(list, options.props[i] - kColumnIndexBase);
  }
  list.SetSortProperty(SortPropertyForIndex(sortIndex));
  list.AutoSizeColumns();
  // Scans every slot, not only up to the first empty one; entries that are not known index
  // columns, or whose column failed to appear, are skipped.
  for (std::size_t i = 0; i < queue::kMaxFolderColumns; ++i) {
    const std::uint32_t property = options.props[i];
    if (property < kColumnIndexBase || !IsKnownIndex(property - kColumnIndexBase)) continue;
    const auto desc = list.ColumnDesc(property);
    if (!desc) continue;
    const int width = options.sizes[i];
    // A saved width outside the column's own min and max, 0 included, is not applied.
    if (width >= desc->min_width && width <= desc->max_width) {
      list.SetColumnWidth(property, width);
      continue;
    }
    // No saved width: the column shows its title whole, the sort arrow included.
    const auto shown = list.ColumnWidth(property);
    const auto title = list.ColumnTitleWidth(property);
    if (!desc->title.empty() && shown && title && *shown != 0 && *shown < *title)
      list.SetColumnWidth(property, *title);
  }
  // Only a saved 2 means decreasing; any other value sorts increasing.
  list.SetSortOrder(sortOrder == 2 ? toolbox::ListSortOrder::kDecreasing
                                   : toolbox::ListSortOrder::kIncreasing);
  // A layout the list saved holds the width of every column it showed; one with a column
  // of no width, or a new smart folder's, was never fitted to a window (the built-in
  // layouts, made for a wider screen): it is fitted to this one once the list has its
  // width, each column given what its cells need. In either, the name takes what the
  // others leave, whenever the list's width changes.
  bool neverSaved = options == queue::SmartFolderColumnOptions();
  // One zero width among the filled slots is enough to treat the whole layout as never fitted.
  for (std::size_t i = 0; i < queue::kMaxFolderColumns && options.props[i] != 0; ++i)
    if (options.sizes[i] == 0) neverSaved = true;
  // 0 names no column: without a Name column, no column takes up the spare width.
  const toolbox::ListPropertyID stretch = list.HasColumn(kColName) ? toolbox::ListPropertyID{kColName} : 0;
  if (neverSaved)
    list.FitColumnsAtFirstLayout(stretch);
  else
    list.SetStretchColumn(stretch);
}

// Indexes with no title key get no item; the check mark reflects visibility, so a column kept at
// width 0 shows unchecked.
void AppendColumnChooserItem(const toolbox::ListView& list, toolbox::Menu& menu, std::uint32_t index) {
  const char* key = ChooserTitleKey(index);
  if (!key) return;
  const int item = menu.AppendItem(values::Localized(key));
  if (HasVisibleColumn(list, index + kColumnIndexBase)) menu.SetItemMark(item, toolbox::kCheckMark);
  // The index is stored on the item so ColumnChooserItemChosen can recover the column without
  // relying on the item's position.
  menu.SetItemProperty(item, util::kAppSignature, kColumnItemProperty,
                       values::Value(values::Number::Int64(index)));
}

// Every kind but servers gets "Select All" and "Select None", tagged with sentinel values instead
// of a column index, then one item per chooser column.
void BuildColumnChooserMenu(const toolbox::ListView& list, toolbox::Menu& menu, ChooserKind kind) {
  if (kind != ChooserKind::kServers) {
    int item = menu.AppendItem(values::Localized("kSelectAll"));
    menu.SetItemProperty(item, util::kAppSignature, kColumnItemProperty,
                         values::Value(values::Number::Int64(kChooserSelectAll)));
    item = menu.AppendItem(values::Localized("kSelectNone"));
    menu.SetItemProperty(item, util::kAppSignature, kColumnItemProperty,
                         values::Value(values::Number::Int64(kChooserSelectNone)));
    const int n = menu.CountItems();
    // Avoids two separators in a row when the menu passed in already ends with one.
    if (n > 0 && !menu.Item(n)->separator) menu.AppendSeparator();
  }
  // The servers chooser holds only the command to connect to a server, with no column items.
  if (kind == ChooserKind::kServers) {
    menu.AppendItem(values::Localized("kConnectToServer"), util::kCmdConnectToServer);
    return;
  }
  for (std::uint32_t index : ChooserIndexes(kind)) AppendColumnChooserItem(list, menu, index);
}

// Name is never removed, so the list always keeps at least that column.
void HideAllChooserColumns(toolbox::ListView& list, ChooserKind kind) {
  for (std::uint32_t property : HideAllProperties(kind))
    if (property != kColName) list.RemoveColumn(property);
}

// Goes through AddColumnByIndex, so columns already visible are left as they are and ones kept at
// width 0 are re-added.
void ShowAllChooserColumns(toolbox::ListView& list, ChooserKind kind) {
  for (std::uint32_t index : ShowAllIndexes(kind)) AddColumnByIndex(list, index);
}

// Items without the stored property, or whose value is not a number, are ignored, such as the
// connect-to-server item.
void ColumnChooserItemChosen(toolbox::ListView& list, ChooserKind kind, const toolbox::Menu& menu, int item) {
  const values::Value* v = menu.ItemProperty(item, util::kAppSignature, kColumnItemProperty);
  if (!v) return;
  const values::Number* number = v->AsNumber();
  if (!number) return;
  const std::int64_t index = number->AsInt64();
  if (index == kChooserSelectAll) {
    ShowAllChooserColumns(list, kind);
  } else if (index == kChooserSelectNone) {
    HideAllChooserColumns(list, kind);
  } else {
    // Any other value toggles its column: a visible one is removed, a hidden or absent one is
    // added, for example index 3 going from shown to removed and back.
    const auto property = static_cast<std::uint32_t>(index) + kColumnIndexBase;
    if (HasVisibleColumn(list, property))
      list.RemoveColumn(property);
    else
      AddColumnByIndex(list, static_cast<std::uint32_t>(index));
  }
}

}  // namespace ui
