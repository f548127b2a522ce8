// The main list: column layouts saved and restored, the column chooser, cells of the row
// kinds, the sort rules, filling from the displayed views, and a picture of a list of
// downloads in every state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/list_item_data.h"
#include "app/ui/main_list/list_sorting.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/upload_windows/upload_conflict_sheet.h"
#include "app/upload/queue/upload_item.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_time.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/support/window_seams.h"

namespace ui {
namespace {

using queue::FolderColumnOptions;

FolderColumnOptions Layout(std::initializer_list<std::uint32_t> props,
                           std::initializer_list<std::uint16_t> sizes = {}) {
  FolderColumnOptions o;
  std::size_t i = 0;
  for (auto p : props) o.props[i++] = p;
  i = 0;
  for (auto s : sizes) o.sizes[i++] = s;
  return o;
}

std::vector<std::uint32_t> Props(const FolderColumnOptions& o) {
  std::vector<std::uint32_t> out;
  for (auto p : o.props)
    if (p) out.push_back(p);
  return out;
}

// Each case builds its columns, saves them, and compares what was stored. Columns are dropped from
// the front only while they are kColFile or kColPriority. The third case keeps kColFile because it
// comes after kColName.
TEST(ColumnLayout, SaveDropsTheLeadingWindowColumnsOnly) {
  struct Case {
    std::vector<std::uint32_t> columns;
    std::vector<std::uint32_t> saved;
  } cases[] = {
      {{kColFile, kColPriority, kColName, kColSize}, {kColName, kColSize}},
      {{kColPriority, kColName}, {kColName}},
      {{kColName, kColFile}, {kColName, kColFile}},
  };
  // Each case gets a fresh list, so columns from one case never carry into the next.
  for (const auto& c : cases) {
    toolbox::ListView list;
    for (auto p : c.columns) AddColumn(list, p);
    // The makers put 1038 and 1039 in front; moved, they stay where the user put them.
    for (std::size_t i = 0; i < c.columns.size(); ++i) list.MoveColumn(c.columns[i], static_cast<int>(i));
    // Checks the setup first, so a wrong column order is not mistaken for a fault in saving.
    ASSERT_EQ(list.Columns(), c.columns);
    FolderColumnOptions o;
    SaveColumnLayout(list, o);
    EXPECT_EQ(Props(o), c.saved);
  }
  // Saving an empty list must leave the options as they were: the kColURL entry with its width of
  // 77 survives.
  toolbox::ListView empty;
  FolderColumnOptions untouched = Layout({kColURL}, {77});
  SaveColumnLayout(empty, untouched);
  EXPECT_EQ(untouched, Layout({kColURL}, {77}));
}

// Restoring reads props in slot order. It stops at the first zero and at sixteen columns. The full
// layout has sixteen nonzero props and gives sixteen columns. In the gap layout the zero in slot 4
// ends the read, so 1032 after it is never added and only four columns appear.
TEST(ColumnLayout, RestoreAddsUpToTheFirstZeroAndAtMostSixteen) {
  FolderColumnOptions full = Layout(
      {1025, 1026, 1027, 1028, 1029, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1040, 1041, 1042, 1043});
  toolbox::ListView a;
  RestoreColumnLayout(a, full, 1, 1);
  EXPECT_EQ(a.Columns().size(), 16u);
  FolderColumnOptions gap = Layout({1025, 1026, 1027, 1028, 0, 1032});
  toolbox::ListView b;
  RestoreColumnLayout(b, gap, 1, 1);
  EXPECT_EQ(b.Columns().size(), 4u);
}

// Each case gives the saved sort index (third argument) and the sort property the test expects
// from it. Indexes the table does not map, such as 0, 15 or 99999, fall back to kColName.
TEST(ColumnLayout, SavedSortAndOrderFallBack) {
  struct Case {
    std::uint32_t index;
    std::uint32_t property;
  } cases[] = {{0, kColName},
               {6, kColName},
               {14, kColName},
               {15, kColName},
               {1028, kColName},
               {3, kColSize},
               {7001, kColDateModified},
               {10000, kColQueueCheck},
               {10001, kColQueuePosition},
               {99999, kColName}};
  for (const auto& c : cases) {
    toolbox::ListView list;
    // Every case uses the same two-column layout, so only the saved index changes the result. The
    // fourth argument 2 is expected to give a decreasing order each time.
    RestoreColumnLayout(list, Layout({1025, 1027}), c.index, 2);
    EXPECT_EQ(list.SortProperty(), c.property) << c.index;
    EXPECT_EQ(list.SortOrder(), toolbox::ListSortOrder::kDecreasing);
  }
  // The same call with 7 as the fourth argument gives an increasing order instead.
  toolbox::ListView list;
  RestoreColumnLayout(list, Layout({1025}), 1, 7);
  EXPECT_EQ(list.SortOrder(), toolbox::ListSortOrder::kIncreasing);
}

// The saved widths are 0 for Name, 500 for Size and 300 for URL. Size's 500 must end up inside
// that column's bounds, and the test accepts any width from 40 to 200. URL's 300 applies as saved.
// Name's 0 is not applied.
TEST(ColumnLayout, SavedWidthAppliesOnlyWithinTheColumnsBounds) {
  toolbox::ListView list;
  RestoreColumnLayout(list, Layout({kColName, kColSize, kColURL}, {0, 500, 300}), 1, 1);
  // The dereference needs the Size column to exist after restoring, since ColumnWidth returns an
  // optional.
  const int sizeWidth = *list.ColumnWidth(kColSize);
  EXPECT_LE(sizeWidth, 200);
  EXPECT_GE(sizeWidth, 40);
  EXPECT_EQ(list.ColumnWidth(kColURL), 300);
  EXPECT_NE(list.ColumnWidth(kColName), 0) << "0 never applies to a column with a minimum";
}

TEST(ColumnChooser, SelectNoneThenAllAppendsInShowAllOrder) {
  toolbox::ListView list;
  // Starts from a five-column layout and then adds the two queue columns. The chooser must handle
  // columns that never appear in it.
  RestoreColumnLayout(list, Layout({1025, 1026, 1028, 1027, 1034}), 1, 1);
  AddColumn(list, kColQueueCheck);
  AddColumn(list, kColQueuePosition);
  auto menu = toolbox::Menu::Create(kColumnChooserMenuID);
  BuildColumnChooserMenu(list, *menu, ChooserKind::kOther);
  // The chooser holds three command items followed by twelve column items. Items are counted from
  // 1.
  ASSERT_EQ(menu->CountItems(), 3 + 12);
  EXPECT_EQ(menu->ItemMark(4), toolbox::kCheckMark) << "Size is shown";
  EXPECT_EQ(menu->ItemMark(5), 0u) << "% is not";
  // Item 2 removes every column it can. The two queue columns and kColName stay, in the order the
  // test lists.
  ColumnChooserItemChosen(list, ChooserKind::kOther, *menu, 2);  // select none
  EXPECT_EQ(list.Columns(),
            (std::vector<toolbox::ListPropertyID>{kColQueuePosition, kColQueueCheck, kColName}));
  // Item 1 appends each remaining column after the kept ones, in the chooser's own order rather
  // than the order of the restored layout.
  ColumnChooserItemChosen(list, ChooserKind::kOther, *menu, 1);  // select all
  EXPECT_EQ(list.Columns(), (std::vector<toolbox::ListPropertyID>{kColQueuePosition, kColQueueCheck, kColName,
                                                                  1026, 1027, 1028, 1034, 1029, 1032, 1035,
                                                                  1033, 1031, 1037, 1036, 1044}));
  // One column toggled off and on again: appended at the end.
  ColumnChooserItemChosen(list, ChooserKind::kOther, *menu, 4);
  // Item 4 toggles kColSize, so choosing it on a shown column removes that column.
  EXPECT_FALSE(list.HasColumn(kColSize));
  ColumnChooserItemChosen(list, ChooserKind::kOther, *menu, 4);
  // Choosing it again puts the column back at the end, not where it stood before.
  EXPECT_EQ(list.Columns().back(), kColSize);
  // A column kept at width 0 can be shown again.
  list.SetColumnWidth(kColURL, 0);
  // The test expects chooser index 13 to add kColURL. value_or(0) makes a missing column fail the
  // check the same way a zero width would.
  AddColumnByIndex(list, 13);
  EXPECT_NE(list.ColumnWidth(kColURL).value_or(0), 0);

  // For ChooserKind::kServers the menu has a single item. The test checks only that item's command
  // code.
  auto servers = toolbox::Menu::Create(kColumnChooserMenuID);
  BuildColumnChooserMenu(list, *servers, ChooserKind::kServers);
  ASSERT_EQ(servers->CountItems(), 1);
  EXPECT_EQ(servers->Item(1)->command, values::FourCC("Conn"));
}

// ---- Cells ----

queue::WrapperRef Download(const std::string& name, queue::DownloadStatus status, std::int64_t size,
                           std::int64_t received, float rate = 0) {
  // Builds a bare download wrapper and sets the fields the cells read.
  auto w = queue::DownloadQueueWrapper::Create();
  auto& e = w->element();
  e.filename = name;
  e.status = status;
  e.fileSize = size;
  e.progress = received;
  e.rate = rate;
  // The counter is static and never reset, so every download made anywhere in this binary gets a
  // different uid: 101, 102 and so on.
  static std::uint32_t uid = 100;
  e.uid = ++uid;
  return w;
}

std::string Text(const queue::MainListItem& item, std::uint32_t property) {
  toolbox::ListItemData d;
  EXPECT_EQ(ListItemDataCallback(item, property, d, false), toolbox::kListNoErr);
  return d.text().value_or("<none>");
}

queue::MainListItem Row(const queue::WrapperRef& w) {
  return queue::MakeListItem(w);
}

// Compares sizes first, then every pixel's ARGB value exactly. Any single differing pixel makes
// the images unequal.
bool SameImage(const toolbox::Image& a, const toolbox::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.Argb(x, y) != b.Argb(x, y)) return false;
  return true;
}

// A WebDAV folder's row shows the folder icon (a folder has no extension to take one from),
// a file the icon of its extension, the server's root the server's icon.
TEST(DotMacCells, FoldersShowTheFolderIcon) {
  // Makes the shared application before any icon is fetched from the theme.
  toolbox::Application::Shared();
  auto folder = std::make_shared<fakes::FakeDotMacNode>();
  auto file = std::make_shared<fakes::FakeDotMacNode>();
  file->folder = false;
  file->nodeName = "report.pdf";
  file->extension = "pdf";
  auto root = std::make_shared<fakes::FakeDotMacNode>();
  // Clearing parent marks this node as the server's root in the cases below.
  root->parent = false;
  // Fetches the reference folder icon at 16 pixels, the size the name cells are compared against.
  const toolbox::Image folderIcon = toolbox::IconForFolder(16);
  struct Case {
    const char* what;
    std::shared_ptr<fakes::FakeDotMacNode> node;
    bool folderIcon;
  } cases[] = {{"a folder", folder, true}, {"a file", file, false}, {"the server's root", root, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toolbox::ListItemData d;
    const queue::MainListItem item =
        queue::MakeListItem(std::static_pointer_cast<browser::DotMacNodeRow>(c.node));
    ASSERT_EQ(ListItemDataCallback(item, kColName, d, false), toolbox::kListNoErr);
    ASSERT_TRUE(d.icon().has_value());
    // Only the folder case must match the folder icon exactly. The file and root cases must differ
    // from it.
    EXPECT_EQ(SameImage(*d.icon(), folderIcon), c.folderIcon);
  }
}

TEST(DownloadCells, SizeSpeedTimeAndPercentTexts) {
  struct Case {
    queue::DownloadStatus status;
    std::int64_t size, received;
    float rate;
    std::uint32_t property;
    const char* text;
  } cases[] = {
      {queue::kStatusQueued, -1, 500, 0, kColSize, "500 bytes"},
      {queue::kStatusQueued, -1, 0, 0, kColSize, "Unknown"},
      {queue::kStatusQueued, 1048575, 0, 0, kColSize, "1023 KB"},
      {queue::kStatusQueued, 1048576, 0, 0, kColSize, "1.0 MB"},
      {queue::kStatusQueued, 5LL << 30, 0, 0, kColSize, "5120.0 MB"},
      {queue::kStatusDownloading, 1000, 0, 0.2f, kColEstimatedTime, "Unknown"},
      {queue::kStatusDownloading, 59 * 1024, 0, 1, kColEstimatedTime, "59s"},
      {queue::kStatusDownloading, 60 * 1024, 0, 1, kColEstimatedTime, "1:00"},
      {queue::kStatusDownloading, 3600 * 1024, 0, 1, kColEstimatedTime, "1:00:00"},
      {queue::kStatusQueued, 3600 * 1024, 0, 1, kColEstimatedTime, ""},
      {queue::kStatusDownloading, 800, 800, 1, kColPercent, "100%"},
      {queue::kStatusDownloading, 800, 200, 1, kColPercent, "25.00%"},
      {queue::kStatusDownloading, -1, 200, 1, kColPercent, ""},
      {queue::kStatusCompleted, -1, 200, 0, kColPercent, "100%"},
      {queue::kStatusDownloading, 800, 200, 12.34f, kColSpeed, "12.3"},
      {queue::kStatusStopped, 800, 200, 12.34f, kColSpeed, ""},
  };
  for (const auto& c : cases) {
    auto w = Download("f", c.status, c.size, c.received, c.rate);
    // The message names the property and size, so a failing row of the table can be found.
    EXPECT_EQ(Text(Row(w), c.property), c.text) << c.property << " " << c.size;
  }
}

// The "!" column marks a low and a high priority each with an icon of its own, drawn where
// the cell shows it; a normal priority is left unmarked.
// An upload's speed shows while it runs and for its finished run; a stopped one (waiting
// again, failed, cancelled, refused) moves nothing, whatever speed it had when it stopped.
TEST(UploadCells, SpeedShowsOnlyForARunningOrFinishedUpload) {
  const struct {
    std::int32_t state;
    float rate;
    const char* text;
  } cases[] = {
      {upload::kUploadUploading, 33.0f, "33.0"}, {upload::kUploadFinished, 33.0f, "33.0"},
      {upload::kUploadWaiting, 33.0f, ""},       {upload::kUploadCancelled, 33.0f, ""},
      {upload::kUploadFailed, 33.0f, ""},        {upload::kUploadCredentialsRefused, 33.0f, ""},
      {upload::kUploadAbortedByPeer, 33.0f, ""}, {upload::kUploadUploading, -1.0f, ""},
  };
  // Every state shares the rate 33.0, so only the state decides whether "33.0" shows.
  for (const auto& c : cases) {
    auto up = std::make_shared<fakes::FakeUpload>();
    up->st = c.state;
    up->rate = c.rate;
    toolbox::ListItemData d;
    ASSERT_EQ(ListItemDataCallback(queue::MakeListItem(up), kColSpeed, d, false), toolbox::kListNoErr);
    EXPECT_EQ(d.text().value_or(""), c.text) << "state " << c.state;
  }
}

// One file's size reads one way wherever it is named: the start notice and the File
// Exists question round it as My Uploads' Size cell does (the question adds the exact
// count), never cut where the row rounds up.
TEST(UploadCells, AnUploadsSizeReadsAsItsRowInItsNoticeAndItsFileExistsQuestion) {
  // These sizes sit on and beside the KB, MB and GB boundaries, where truncating and rounding
  // would give different texts.
  const std::int64_t sizes[] = {1, 1023, 1536, 1048575, 2097151, 3000000, 1073741823, 5LL * 1073741824 + 7};
  for (const std::int64_t size : sizes) {
    auto up = std::make_shared<fakes::FakeUpload>();
    up->size = size;
    toolbox::ListItemData d;
    ASSERT_EQ(ListItemDataCallback(queue::MakeListItem(up), kColSize, d, false), toolbox::kListNoErr);
    const std::string row = d.text().value_or("<none>");
    // The notice text must equal the row's Size cell exactly.
    EXPECT_EQ(upload::UploadSizeText(size), row) << size;
    const std::string question = UploadConflictSizeText(size, "en_US");
    // The File Exists text only has to begin with the row's text, because it may add the exact
    // byte count after it.
    EXPECT_EQ(question.substr(0, row.size()), row) << size << ": " << question;
  }
  auto up = std::make_shared<fakes::FakeUpload>();
  up->size = 3000000;
  // A worked case: 3000000 / 1048576 ≈ 2.861, which rounds to one decimal as "2.9 MB" rather than
  // being cut to "2.8 MB".
  EXPECT_EQ(Text(queue::MakeListItem(up), kColSize), "2.9 MB");
}

TEST(DownloadCells, PriorityShowsItsOwnIcon) {
  toolbox::Application::Shared();
  // Counts an image as drawn if any pixel is more than half opaque.
  auto inked = [](const toolbox::Image& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.PixelAt(x, y).alpha > 0.5) return true;
    return false;
  };
  // Indexed by priority 0, 1 and 2, so the last check can compare the two marked icons.
  std::optional<toolbox::Image> icons[3];
  for (int priority : {0, 1, 2}) {
    SCOPED_TRACE(priority);
    auto w = Download("f", queue::kStatusQueued, 100, 0);
    w->element().priority = priority;
    toolbox::ListItemData d;
    ASSERT_EQ(ListItemDataCallback(Row(w), kColPriority, d, false), toolbox::kListNoErr);
    ASSERT_TRUE(d.icon().has_value());
    EXPECT_EQ(d.icon()->width(), 16);
    // Every priority gets a 16-pixel icon. Priority 0's icon is fully transparent, while 1 and 2
    // are drawn.
    EXPECT_EQ(inked(*d.icon()), priority != 0);
    icons[priority] = d.icon();
  }
  EXPECT_FALSE(SameImage(*icons[1], *icons[2]));
}

// The size is unknown, so the average uses the 2048 received bytes. Over 2 seconds that is 1024
// bytes a second, shown as "1.0". A duration of 0 must give "0.0", not a division by zero.
TEST(DownloadCells, CompletedAverageUsesReceivedBytesAndNeverDividesByZero) {
  auto w = Download("f", queue::kStatusCompleted, -1, 2048);
  w->element().duration = 2;
  EXPECT_EQ(Text(Row(w), kColSpeed), "1.0");
  w->element().duration = 0;
  EXPECT_EQ(Text(Row(w), kColSpeed), "0.0");
}

TEST(DownloadCells, LocalDownloadNeverEditableRemoteFileOnce) {
  auto local = Download("f", queue::kStatusQueued, 1, 0);
  auto remote = Download("g", queue::kStatusQueued, 1, 0);
  // Only this hostID differs from the local row, and it is what lets the remote row be edited.
  remote->element().hostID = 0x80000001u;
  auto editable = [](const queue::MainListItem& row) {
    toolbox::ListItemData d;
    ListItemDataCallback(row, toolbox::kListPropertyEditable, d, false);
    return d.boolean().value_or(false);
  };
  // The flag is raised before the local row too, showing the flag alone does not make a local row
  // editable.
  gRenameRequested = true;
  EXPECT_FALSE(editable(Row(local)));
  gRenameRequested = true;
  EXPECT_TRUE(editable(Row(remote)));
  // The second query reads false, so a successful check uses up the requested rename.
  EXPECT_FALSE(editable(Row(remote)));
  toolbox::ListItemData d;
  // Property 1030 is reported as not supported for a download row, rather than as an error or
  // empty data.
  EXPECT_EQ(ListItemDataCallback(Row(local), 1030, d, false), toolbox::kListPropertyNotSupported);
}

TEST(OtherCells, TextRules) {
  // A slash is inserted only when neither side has one. A host ending in "/" followed by a path
  // starting with "/" keeps both slashes.
  EXPECT_EQ(FTPRootText("h/", "/p"), "h//p");
  EXPECT_EQ(FTPRootText("h", "p"), "h/p");
  EXPECT_EQ(FTPRootText("h", "/p"), "h/p");
  EXPECT_EQ(CopyPermissionsString(0755), "rwxr-xr-x");
  // With setuid and owner execute the x becomes s. With setgid but no group execute it becomes S.
  // With sticky the other x is t when set and T when clear.
  EXPECT_EQ(CopyPermissionsString(04755), "rwsr-xr-x");
  EXPECT_EQ(CopyPermissionsString(02644), "rw-r-Sr--");
  EXPECT_EQ(CopyPermissionsString(01777), "rwxrwxrwt");
  EXPECT_EQ(CopyPermissionsString(01776), "rwxrwxrwT");
  EXPECT_EQ(DurationText(-5), "-5s");
  // Hours are not folded into days: 5e9 s is 1388888 h (4999996800 s), and the remaining 3200 s is
  // 53 min 20 s.
  EXPECT_EQ(DurationText(5000000000LL), "1388888:53:20");
}

TEST(OtherCells, HistoryDayLabelsByMidnight) {
  // Uses GMT so midnight falls at the same instant on every machine running the test.
  values::SetDefaultTimeZone(values::TimeZone::Gmt());
  // 1000 whole days plus 3600 s puts now at 01:00, one hour after the day's midnight.
  const double now = 86400.0 * 1000 + 3600;  // 01:00 on a day
  auto clock = std::make_shared<values::ManualClock>(now);
  values::ScopedClock use(clock);
  // Adds the constant offset to the clock's midnight to get the same midnight in the form
  // HistoryDayLabel takes.
  const std::uint32_t midnight1904 = static_cast<std::uint32_t>(86400.0 * 1000 + 3061152000.0);
  EXPECT_EQ(HistoryDayLabel(midnight1904), "Today");
  EXPECT_EQ(HistoryDayLabel(midnight1904 - 86400), "Yesterday");
  EXPECT_NE(HistoryDayLabel(midnight1904 - 2 * 86400), "Yesterday");
  // Clears the time zone again so later tests run with the default.
  values::SetDefaultTimeZone(std::nullopt);
}

// ---- Sorting ----

bool Before(const queue::MainListItem& a, const queue::MainListItem& b, std::uint32_t p) {
  return ListItemCompareCallback(a, b, p);
}

TEST(Sorting, DownloadPairs) {
  // The rows differ in status, progress and rate so each sort property below has something to
  // order.
  auto downloading = Download("a", queue::kStatusDownloading, 100, 40, 5);
  auto downloading90 = Download("b", queue::kStatusDownloading, 100, 90, 1);
  auto starting = Download("c", queue::kStatusStarting, 100, 0);
  auto scheduled = Download("d", queue::kStatusScheduled, 100, 0);
  auto queued = Download("e", queue::kStatusQueued, 100, 0);
  auto failed = Download("f", queue::kStatusFailed, 100, 0);
  auto verifying = Download("g", queue::kStatusVerifying, 100, 0);
  auto onHold = Download("h", queue::kStatusOnHold, 100, 0);
  auto completed = Download("i", queue::kStatusCompleted, 100, 100);
  auto downloading1 = Download("j", queue::kStatusDownloading, 100, 1, 2);
  auto downloading99 = Download("k", queue::kStatusDownloading, 100, 99, 3);
  auto name2 = Download("file2", queue::kStatusQueued, 1, 0);
  auto name10 = Download("file10", queue::kStatusQueued, 1, 0);
  struct Case {
    queue::WrapperRef first, second;
    std::uint32_t property;
    // Checking both directions makes ties visible: a pair of equal rank must be false both ways,
    // like the verifying row against status 0.
    bool before, after;  // first<second, second<first
  } cases[] = {
      {downloading, starting, kColStatus, true, false},
      {scheduled, queued, kColStatus, true, false},
      {onHold, failed, kColStatus, true, false},
      {failed, verifying, kColStatus, true, false},
      {verifying, Download("x", 0, 1, 0), kColStatus, false, false},
      {downloading90, downloading, kColStatus, true, false},
      {queued, downloading1, kColPercent, true, false},
      {downloading99, completed, kColPercent, true, false},
      {downloading1, downloading99, kColPercent, true, false},
      {downloading90, downloading, kColSpeed, true, false},
      {name2, name10, kColName, true, false},
      {completed, downloading, kColEstimatedTime, true, false},
  };
  for (const auto& c : cases) {
    // Also prints the filenames and property, so a failing pair can be identified.
    EXPECT_EQ(Before(Row(c.first), Row(c.second), c.property), c.before)
        << c.first->filename() << " " << c.second->filename() << " " << c.property;
    EXPECT_EQ(Before(Row(c.second), Row(c.first), c.property), c.after)
        << c.second->filename() << " " << c.first->filename() << " " << c.property;
  }
}

TEST(Sorting, OtherKinds) {
  auto up2 = std::make_shared<fakes::FakeUpload>();
  up2->name = "file2";
  auto up10 = std::make_shared<fakes::FakeUpload>();
  up10->name = "file10";
  // Upload names compare without reading numbers, so "file10" sorts before "file2".
  EXPECT_TRUE(Before(queue::MakeListItem(up10), queue::MakeListItem(up2), kColName))
      << "no numeric order for uploads";

  auto r1 = std::make_shared<fakes::FakeReceivedFile>();
  r1->sender = "anna@host";
  auto r2 = std::make_shared<fakes::FakeReceivedFile>();
  r2->sender = "Bob@host";
  // Senders compare without case: "anna" comes before "Bob" even though plain byte order puts "B"
  // before "a".
  EXPECT_TRUE(Before(queue::MakeListItem(r1), queue::MakeListItem(r2), kColRemoteHost));
  EXPECT_FALSE(Before(queue::MakeListItem(r2), queue::MakeListItem(r1), kColRemoteHost));

  auto idisk = std::make_shared<fakes::FakeFavourite>();
  idisk->type = browser::kHostIDisk;
  auto webdav = std::make_shared<fakes::FakeFavourite>();
  webdav->type = browser::kHostSecureWebDAV;
  EXPECT_TRUE(Before(queue::MakeListItem(idisk), queue::MakeListItem(webdav), kColHostIcon));
  EXPECT_FALSE(Before(queue::MakeListItem(webdav), queue::MakeListItem(idisk), kColHostIcon));

  auto folder = std::make_shared<fakes::FakeFTPNode>();
  folder->nodeName = "a";
  auto file = Download("z", queue::kStatusQueued, 1, 0);
  // By size the download file comes before the FTP folder. By name the folder "a" comes before the
  // file "z".
  EXPECT_TRUE(Before(Row(file), queue::MakeListItem(folder), kColSize));
  EXPECT_FALSE(Before(queue::MakeListItem(folder), Row(file), kColSize));
  EXPECT_TRUE(Before(queue::MakeListItem(folder), Row(file), kColName));
}

// An FTP listing's folders (nodes) among its files (download rows), sorted by name: one order
// whichever order the server listed them in, numbers read as numbers throughout.
TEST(Sorting, FTPFoldersAndFilesByNameHaveOneOrder) {
  const auto folder = [](const char* name) {
    auto n = std::make_shared<fakes::FakeFTPNode>();
    n->nodeName = name;
    return queue::MakeListItem(n);
  };
  const auto name = [](const queue::MainListItem& r) {
    return r.kind() == queue::RowKind::kFTPNode ? r.as<browser::FTPNodeRow>().name()
                                                : r.as<queue::DownloadQueueWrapper>().filename();
  };
  const std::vector<queue::MainListItem> rows{
      Row(Download("file10", queue::kStatusQueued, 1, 0)), folder("file5"),
      Row(Download("file9", queue::kStatusQueued, 1, 0)), folder("file40")};
  // next_permutation starts from the sorted order 0..3, so all 24 input orders are tried.
  std::vector<std::size_t> order{0, 1, 2, 3};
  do {
    std::vector<queue::MainListItem> sorted;
    for (std::size_t i : order) sorted.push_back(rows[i]);
    // stable_sort keeps input order for ties. An identical result for every permutation therefore
    // shows the comparison leaves no ties between these rows.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return ListItemCompareCallback(a, b, kColName); });
    std::string names;
    for (const auto& r : sorted) names += name(r) + " ";
    // Folders and files mix in one numeric name order: 5, 9, 10, 40.
    ASSERT_EQ(names, "file5 file9 file10 file40 ");
  } while (std::next_permutation(order.begin(), order.end()));
}

// A WebDAV folder listed among files of reversed sizes and names: sorted by size, the
// files come in size order and the folders after them, in any order the server gave.
TEST(Sorting, WebDAVRowsBySizeHaveAnOrder) {
  const auto node = [](const char* name, bool folder, std::int64_t length) {
    auto n = std::make_shared<fakes::FakeDotMacNode>();
    n->nodeName = name;
    n->folder = folder;
    n->length = length;
    return queue::MakeListItem(std::static_pointer_cast<browser::DotMacNodeRow>(n));
  };
  const std::vector<queue::MainListItem> rows{
      node("report.bin", false, 300000), node("notes.txt", false, 5), node("alpha.dat", false, 2000),
      node("zeta.dat", false, 1000),     node("photos", true, 0),     node("archive", true, 0)};
  std::vector<std::size_t> order{0, 1, 2, 3, 4, 5};
  do {
    std::vector<queue::MainListItem> sorted;
    for (std::size_t i : order) sorted.push_back(rows[i]);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return ListItemCompareCallback(a, b, kColSize); });
    std::string names;
    for (const auto& r : sorted) names += r.as<browser::DotMacNodeRow>().name() + " ";
    // Across all 720 input orders, files come by size (5, 1000, 2000, 300000) and then the
    // folders, "archive" before "photos".
    ASSERT_EQ(names, "notes.txt zeta.dat alpha.dat report.bin archive photos ");
  } while (std::next_permutation(order.begin(), order.end()));
}

// ---- Filling from the displayed views ----

class FakeRemote : public browser::NoRemoteRows {
 public:
  // Views 1030 and 1031 resolve to a host of the same type. Any other id has no host.
  std::optional<browser::RemoteHost> GetHostForViewID(std::uint32_t id) override {
    // Two servers of one kind.
    if (id != 1030 && id != 1031) return std::nullopt;
    browser::RemoteHost h;
    h.hostType = browser::kHostIDisk;
    return h;
  }
  std::vector<browser::FavouriteRowRef> CopyFavourites() override { return favourites; }
  // A linear search of the names of the installed favourites.
  bool HasFavouriteNamed(const std::string& name) override {
    for (auto& f : favourites)
      if (f->name() == name) return true;
    return false;
  }
  // Casts to FakeFavourite, so only fakes may be placed in favourites. Each rename is counted, so
  // tests can check that refused names never reach here.
  void RenameFavourite(const browser::FavouriteRowRef& f, const std::string& name) override {
    static_cast<fakes::FakeFavourite&>(*f).favName = name;
    ++renames;
  }
  std::vector<browser::FavouriteRowRef> favourites;
  int renames = 0;
};

class MainListFill : public ::testing::Test {
 protected:
  // Each test starts from empty queue and folder tables plus the built-in folders. The slot takes
  // ownership of the fake, and remote_ keeps a raw pointer to it for the test to fill.
  void SetUp() override {
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallMainList();
    auto remote = std::make_unique<FakeRemote>();
    remote_ = remote.get();
    browser::RemoteRowsServiceSlot::Set(std::move(remote));
  }
  void TearDown() override {
    // Clearing the displayed views saves the shown layout into the folder table. It therefore
    // comes before the folder and queue tables are cleared.
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    browser::RemoteRowsServiceSlot::Set(nullptr);
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  queue::WrapperRef Add(const std::string& name, queue::DownloadStatus status, std::int64_t size = 1000,
                        std::int64_t received = 0, float rate = 0) {
    // The row joins My Downloads, so displaying that view lists it.
    auto w = Download(name, status, size, received, rate);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
    return w;
  }
  toolbox::ListView& List() { return GetMainList()->list(); }
  FakeRemote* remote_ = nullptr;
};

TEST_F(MainListFill, MyDownloadsAndAUserFolderShowEachDownloadOnce) {
  auto a = Add("a", queue::kStatusQueued);
  auto b = Add("b", queue::kStatusQueued);
  // Download a is put in both My Downloads and the user folder, while b is only in My Downloads.
  queue::AddFolder(0x100001, "F");
  queue::AddElementToListableFolder(0x100001, a);
  ui::DisplayViews({queue::kMyDownloadsViewID, 0x100001});
  // The first id in the displayed list becomes the current view. a is listed once despite being in
  // both folders, giving two rows.
  EXPECT_EQ(queue::GetCurrentViewID(), queue::kMyDownloadsViewID);
  EXPECT_EQ(List().ItemCount(), 2u);
  // The default layout of My Downloads, behind the two queue columns, sorted by 11024.
  const auto columns = List().Columns();
  ASSERT_GE(columns.size(), 4u);
  EXPECT_EQ(columns[0], kColQueuePosition);
  EXPECT_EQ(columns[1], kColQueueCheck);
  EXPECT_EQ(columns[2], kColName);
  EXPECT_EQ(List().SortProperty(), kColQueueCheck);
}

TEST_F(MainListFill, HostLayoutIsStoredInItsHostTypesFolder) {
  // 1030 resolves through FakeRemote to a host of the iDisk type, whose layout includes the remote
  // lead and kind columns.
  ui::DisplayViews({1030});
  EXPECT_TRUE(List().HasColumn(kColRemoteLead));
  ASSERT_TRUE(List().HasColumn(kColKind));
  List().RemoveColumn(kColKind);
  List().SetSortProperty(kColName);
  // Takes the options before clearing, because clearing the views is what writes the changed
  // layout back.
  const auto before24 = queue::LookUpFolder(queue::kIDiskHostsViewID)->options();
  ui::ClearDisplayedViews();
  const auto after24 = queue::LookUpFolder(queue::kIDiskHostsViewID)->options();
  EXPECT_NE(before24, after24);
  // The sort chosen as kColName is expected to be stored as 1. No folder of its own is made for
  // view 1030.
  EXPECT_EQ(queue::LookUpFolder(queue::kIDiskHostsViewID)->sort(), 1u);
  EXPECT_FALSE(queue::LookUpFolder(1030));
}

// A width a person set in a server's list stays when another server of that kind is
// shown, and when the first comes back after another view: servers keep their layout per
// kind of host.
TEST_F(MainListFill, AWidthSetByHandInAServerListStaysWhenAnotherServerIsShown) {
  ui::DisplayViews({1030});
  ASSERT_TRUE(List().HasColumn(kColSize));
  List().SetColumnWidth(kColSize, 163);
  ui::DisplayViews({1031});
  ASSERT_TRUE(List().HasColumn(kColSize));
  // 1031 shares the host type with 1030, so it takes the same stored layout, including the
  // hand-set width.
  EXPECT_EQ(List().ColumnWidth(kColSize), 163) << "another server of the same kind";
  ui::DisplayViews({queue::kMyDownloadsViewID});
  ui::DisplayViews({1030});
  EXPECT_EQ(List().ColumnWidth(kColSize), 163) << "the first server again";
}

TEST_F(MainListFill, ALayoutChangedByTheUserComesBackWithTheView) {
  Add("a", queue::kStatusQueued);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  // Four changes (a removed column, a width, a move and the sort) must all come back when My
  // Downloads is shown again.
  List().RemoveColumn(kColEstimatedTime);
  List().SetColumnWidth(kColURL, 321);
  List().MoveColumn(kColURL, 3);
  List().SetSortProperty(kColSize);
  List().SetSortOrder(toolbox::ListSortOrder::kDecreasing);
  const auto columns = List().Columns();
  // My Servers has its own layout, so the URL column is gone there.
  ui::DisplayViews({queue::kMyServersViewID});
  EXPECT_FALSE(List().HasColumn(kColURL));
  ui::DisplayViews({queue::kMyDownloadsViewID});
  EXPECT_EQ(List().Columns(), columns);
  EXPECT_EQ(List().ColumnWidth(kColURL), 321);
  EXPECT_EQ(List().SortProperty(), kColSize);
  EXPECT_EQ(List().SortOrder(), toolbox::ListSortOrder::kDecreasing);
  // Changing and saving the layout marks the folder settings as changed.
  EXPECT_TRUE(queue::gFolderSettingsChanged);
}

TEST_F(MainListFill, EveryDownloadColumnSortsTheListAsTheRuleSays) {
  const queue::DownloadStatus statuses[] = {
      queue::kStatusDownloading, queue::kStatusStarting,  queue::kStatusQueued,
      queue::kStatusOnHold,      queue::kStatusStopped,   queue::kStatusFailed,
      queue::kStatusCompleted,   queue::kStatusVerifying, queue::kStatusScheduled};
  // Nine statuses times three gives 27 rows, and n ends at 27.
  int n = 0;
  for (auto status : statuses)
    for (int k = 0; k < 3; ++k, ++n) {
      // The modular values repeat, so many rows tie on each property. Every fourth size is -1.
      // Names come from (n × 7) % 11: file0, file7, file3 and so on.
      auto w = Add("file" + std::to_string((n * 7) % 11), status, n % 4 == 0 ? -1 : 1000 * (n % 5 + 1),
                   100 * (n % 3), static_cast<float>(n % 4));
      w->element().duration = n % 6;
      w->element().startDate = 1000.0 * (n % 7);
      w->element().endDate = 500.0 * (n % 5);
      w->element().priority = n % 3;
      w->element().queuePosition = n;
    }
  ui::DisplayViews({queue::kMyDownloadsViewID});
  for (std::uint32_t property :
       {kColName, kColStatus, kColSize, kColSpeed, kColEstimatedTime, kColConnections, kColElapsedTime,
        kColPercent, kColStartDate, kColEndDate, kColDownloadCount, kColURL, kColPriority, kColQueueCheck}) {
    for (auto order : {toolbox::ListSortOrder::kIncreasing, toolbox::ListSortOrder::kDecreasing}) {
      List().SetSortOrder(order);
      List().SetSortProperty(property);
      // Items returns the rows in the list's shown order after the sort is applied.
      const auto ids = List().Items();
      ASSERT_EQ(ids.size(), static_cast<std::size_t>(n));
      for (std::size_t i = 1; i < ids.size(); ++i) {
        const queue::MainListItem& prev = *GetMainList()->Row(ids[i - 1]);
        const queue::MainListItem& next = *GetMainList()->Row(ids[i]);
        // Only a strict inversion fails. Equal neighbours pass in either order, so ties may land
        // anywhere.
        const bool inverted = order == toolbox::ListSortOrder::kIncreasing
                                  ? ListItemCompareCallback(next, prev, property)
                                  : ListItemCompareCallback(prev, next, property);
        EXPECT_FALSE(inverted) << "column " << property << " row " << i;
      }
    }
  }
}

TEST_F(MainListFill, SearchIsClearedWhenTheCurrentViewChanges) {
  Add("alpha", queue::kStatusQueued);
  // Sets a search that matches nothing. Displaying a view must clear it, so the one download is
  // listed again.
  GetMainList()->SetSearchText("zzz");
  ui::DisplayViews({queue::kMyDownloadsViewID});
  EXPECT_EQ(GetMainList()->SearchText(), "");
  EXPECT_EQ(List().ItemCount(), 1u);
  // A refill keeps the selection.
  List().SetSelectedItems(List().Items());
  // A refill of the same view must keep the selected row selected.
  ui::RefillMainList();
  EXPECT_EQ(List().SelectedItems().size(), 1u);
}

TEST_F(MainListFill, RenamingAServerRefusesItsOwnEmptyAndTakenNames) {
  auto one = std::make_shared<fakes::FakeFavourite>();
  one->favName = "one";
  auto two = std::make_shared<fakes::FakeFavourite>();
  two->favName = "two";
  remote_->favourites = {one, two};
  ui::DisplayViews({queue::kMyServersViewID});
  ASSERT_EQ(List().ItemCount(), 2u);
  // A new list item for the same favourite is expected to carry the same id as the row already
  // shown.
  const auto id = queue::MakeListItem(one).id();
  // Keeping its own name, an empty name, and the other favourite's name are each refused. The name
  // stays "one".
  for (const char* name : {"one", "", "two"}) {
    ASSERT_TRUE(List().BeginEdit(id, kColServerName));
    List().CommitEdit(name);
    EXPECT_EQ(one->favName, "one") << name;
  }
  // None of the refused names reached RenameFavourite.
  EXPECT_EQ(remote_->renames, 0);
  ASSERT_TRUE(List().BeginEdit(id, kColServerName));
  List().CommitEdit("three");
  EXPECT_EQ(one->favName, "three");
}

TEST_F(MainListFill, ChangedRowsWaitForTheRefreshPass) {
  auto a = Add("a", queue::kStatusDownloading, 1000, 10, 1);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  // Two updates of the same row count as one pending change until the refresh pass.
  UpdateDownloadRow(a->uid());
  UpdateDownloadRow(a->uid());
  EXPECT_EQ(GetMainList()->PendingChangedRows(), 1u);
  GetMainList()->RefreshChangedRows();
  EXPECT_EQ(GetMainList()->PendingChangedRows(), 0u);
  // Removal takes effect at once, without waiting for a refresh pass.
  RemoveDownloadRows({a->uid()});
  EXPECT_EQ(List().ItemCount(), 0u);
}

TEST_F(MainListFill, PictureOfDownloadsInEveryState) {
  // One row per download status, with sizes large enough to show every size unit and one unknown
  // size.
  struct Row {
    const char* name;
    queue::DownloadStatus status;
    std::int64_t size, received;
    float rate;
  } rows[] = {
      {"ubuntu-24.04-desktop-amd64.iso", queue::kStatusDownloading, 6114656256LL, 2457600000LL, 5234.5f},
      {"starting-file.tar.gz", queue::kStatusStarting, 10485760, 0, 0},
      {"queued-archive.zip", queue::kStatusQueued, 52428800, 0, 0},
      {"held-video.mkv", queue::kStatusOnHold, 734003200, 104857600, 0},
      {"stopped-image.png", queue::kStatusStopped, 204800, 51200, 0},
      {"failed-page.html", queue::kStatusFailed, -1, 0, 0},
      {"completed-song.mp3", queue::kStatusCompleted, 5242880, 5242880, 0},
      {"verifying-package.deb", queue::kStatusVerifying, 1048576, 1048576, 0},
      {"scheduled-backup.tar", queue::kStatusScheduled, 2097152, 0, 0},
  };
  for (const auto& r : rows) {
    auto w = Add(r.name, r.status, r.size, r.received, r.rate);
    w->element().duration = 42;
    // Dates are relative to the current clock. Only the completed row gets an end date.
    w->element().startDate = values::Now() - 3600;
    if (r.status == queue::kStatusCompleted) w->element().endDate = values::Now() - 60;
    w->element().urlData = values::Array{
        values::Value(values::Dictionary{{"url", std::string("http://example.org/") + r.name}})};
  }
  ui::DisplayViews({queue::kMyDownloadsViewID});
  List().SetSortProperty(kColStatus);
  List().SetSize(1100, 320);
  ASSERT_EQ(List().ItemCount(), std::size(rows));
  // Renders the list at 1100 by 320 and checks the image keeps that width.
  const auto image = List().Grab();
  ASSERT_FALSE(image.IsNull());
  EXPECT_EQ(image.width(), 1100);
  int dark = 0, blue = 0;
  // Samples every second pixel in each direction, about a quarter of them. Dark pixels stand for
  // text and strongly blue ones for the progress bar.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const auto c = image.PixelAt(x, y);
      if (c.red < 0.3 && c.green < 0.3 && c.blue < 0.3) ++dark;
      if (c.blue > 0.6 && c.red < 0.45) ++blue;
    }
  EXPECT_GT(dark, 300) << "text is drawn";
  EXPECT_GT(blue, 20) << "a progress bar is drawn";
  // The picture is written out as a PNG only when that environment variable names a folder. The
  // folder is made if it does not exist.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(List().GrabToPng(std::string(keep) + "/main_list_downloads.png"));
  }
}

}  // namespace
}  // namespace ui
