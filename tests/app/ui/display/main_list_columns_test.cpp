// The main list's columns on a 1400x900 screen with a window manager, in the fonts a person
// gets: at the window's first size every column but Name is as wide as its title and as the
// texts of its cells (a finished download's status, its size and average speed, today's
// date, a four-digit place in the queue), and Name takes what the others leave; maximized,
// Name takes the new room while the others keep their widths, and back at the first size
// the widths are those of before. A new smart folder and My Uploads show their titles and
// their usual cells whole too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/smartfolders/search_predicate.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/source_list/source_list.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/theme/font.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_time.h"
#include "tests/app/ui/display/display_environment.h"
#include "tests/app/ui/main_window_fixture.h"

// Qt's keywords (slots) must not come before the project's headers.
#include <QTreeView>
#include <QWidget>

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;

class DisplayedColumnsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    if (testdisplay::Display().empty()) GTEST_SKIP() << "no X display with a window manager";
    MainWindowFixture::SetUp();
  }
  void TearDown() override {
    if (!testdisplay::Display().empty()) MainWindowFixture::TearDown();
  }
  // Pumps until `done`, at most 20 s: the window manager answers in its own time.
  static bool PumpUntil(const std::function<bool()>& done) {
    for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Pump();
    return done();
  }
  // Shown, and the window manager done with it: the list's width stays the same a while.
  static bool Settled() {
    int last = -1, same = 0;
    return PumpUntil([&] {
      const int width = ListWidth();
      same = width > 0 && width == last ? same + 1 : 0;
      last = width;
      return same >= 10;
    });
  }
  static toolbox::ListView& List() { return GetMainList()->list(); }
  // The cells drawn again and the widths the same a while: the list is done measuring them.
  static bool WidthsSettled() {
    std::map<std::uint32_t, int> last;
    int same = 0;
    return PumpUntil([&] {
      List().FlushPainting();
      const auto now = Widths();
      same = now == last ? same + 1 : 0;
      last = now;
      return same >= 10;
    });
  }

  // The list's own widget, for the font its cells are drawn in.
  static const QTreeView* ListWidget() {
    for (const QTreeView* tree : GetMainWindow()->widget()->findChildren<QTreeView*>())
      if (tree->isVisible() && tree->model() &&
          tree->model()->columnCount() == static_cast<int>(List().Columns().size()))
        return tree;
    return nullptr;
  }
  static std::map<std::uint32_t, int> Widths() {
    std::map<std::uint32_t, int> out;
    for (std::uint32_t property : List().Columns()) out[property] = List().ColumnWidth(property).value_or(-1);
    return out;
  }
  static int ListWidth() {
    const QTreeView* tree = ListWidget();
    return tree ? tree->viewport()->width() : 0;
  }
  // What the columns may take without bringing the horizontal bar: the list less 14 px for
  // the vertical bar (the main list's rule for its bars), within the rows' own width.
  static int Room() {
    const QTreeView* tree = ListWidget();
    return tree ? std::min(tree->viewport()->width(), tree->width() - 14) : 0;
  }
  // Every column but Name shows its title and every cell whole: the cell's text, measured
  // in the font the list's text is drawn in, fits inside the 3 px the list keeps on either side; the status
  // text (drawn in the cells' own font, emphasised for a warning) after the status icon's 20 px and 5 px on
  // either side, a queued download's place and share included.
  static void ExpectNothingCut(const std::string& where) {
    SCOPED_TRACE(where);
    const QTreeView* tree = ListWidget();
    ASSERT_NE(tree, nullptr);
    const toolbox::Font textFont = MainListTextFont();
    const toolbox::Font cellFont = toolbox::GetThemeFont(
        toolbox::FontSizePreference() == 1 ? toolbox::ThemeFont::kSmallSystem : toolbox::ThemeFont::kLabel);
    toolbox::Font warningFont = cellFont;
    warningFont.bold = true;
    for (std::uint32_t property : List().Columns()) {
      if (property == kColName) continue;
      const auto desc = List().ColumnDesc(property);
      ASSERT_TRUE(desc);
      const int width = List().ColumnWidth(property).value_or(0);
      if (!desc->title.empty()) {
        EXPECT_GE(width, List().ColumnTitleWidth(property).value_or(0))
            << "the title \"" << desc->title << "\"";
      }
      for (toolbox::ListItemID item : List().Items()) {
        std::string text;
        int room = width - 6;
        if (property == kColStatus) {
          const queue::MainListItem* row = GetMainList()->Row(item);
          if (!row || row->kind() != queue::RowKind::kDownload) continue;
          const auto& e = row->as<queue::DownloadQueueWrapper>().element();
          if (e.status == queue::kStatusDownloading) continue;  // a bar
          text = DownloadStatusText(e, values::Now());
          room = width - 20 - 10;
          const toolbox::Font font = DownloadStatusIsWarning(e) ? warningFont : cellFont;
          EXPECT_LE(toolbox::MeasureText(text, font).width, room)
              << desc->title << " cuts \"" << text << "\" at " << width << " px";
          continue;
        }
        if (desc->kind == toolbox::ListColumnKind::kCustom || desc->kind == toolbox::ListColumnKind::kIcon ||
            desc->kind == toolbox::ListColumnKind::kCheckBox)
          continue;
        text = List().CellText(item, property);
        EXPECT_LE(toolbox::MeasureText(text, textFont).width, room)
            << "\"" << desc->title << "\" cuts \"" << text << "\" at " << width << " px";
      }
    }
  }
  static void KeepScreen(const std::string& name) {
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
      std::filesystem::create_directories(dir);
      GetMainWindow()->GrabToPng(std::string(dir) + "/" + name + ".png");
    }
  }
};

TEST_F(DisplayedColumnsTest, AtTheFirstSizeEveryCellShowsWholeAndMaximizedNameTakesTheRoom) {
  const double today = values::DayStart(values::Now());
  auto done = Add("ubuntu-24.04-desktop-amd64.iso", queue::kStatusCompleted, 199753728);
  done->element().progress = 199753728;
  done->element().startDate = today + 34 * 60;
  done->element().endDate = today + 37 * 60;
  done->element().duration = 165;  // 1180.4 KB/s on average
  auto running = Add("debian-12.iso", queue::kStatusDownloading, 2147483647);
  running->element().progress = 966367641;
  running->element().rate = 1180.4f;
  running->element().startDate = today + 41 * 60;
  for (int place : {7, 1234}) {
    auto queued = Add("queued-" + std::to_string(place) + ".zip", queue::kStatusQueued, 4096000);
    queued->element().queuePosition = place;
  }
  auto paused = Add("paused.tar.xz", queue::kStatusStopped, 10485760);
  paused->element().progress = 4718592;
  Create();
  toolbox::Window& window = *GetMainWindow();
  window.Show();
  window.Select();
  ASSERT_TRUE(Settled());
  const int firstWidth = ListWidth();
  const int firstRoom = Room();
  EXPECT_FALSE(List().HorizontalScrollBarShown());
  ExpectNothingCut("first size");
  for (std::uint32_t property : {kColStatus, kColSize, kColSpeed, kColQueuePosition})
    EXPECT_TRUE(List().HasColumn(property)) << property;
  // Name takes what the others leave.
  EXPECT_EQ(List().ColumnsWidth(), firstRoom);
  KeepScreen("columns_first_size");
  const auto first = Widths();

  window.widget()->showMaximized();
  ASSERT_TRUE(PumpUntil([&] { return ListWidth() > firstWidth + 300; })) << ListWidth();
  ASSERT_TRUE(PumpUntil([] { return List().ColumnsWidth() == Room(); }))
      << List().ColumnsWidth() << " of " << Room() << " px used";
  EXPECT_FALSE(List().HorizontalScrollBarShown());
  auto maximized = Widths();
  EXPECT_EQ(maximized[kColName], first.at(kColName) + Room() - firstRoom);
  maximized.erase(kColName);
  auto others = first;
  others.erase(kColName);
  EXPECT_EQ(maximized, others) << "the other columns keep their widths";
  ExpectNothingCut("maximized");
  KeepScreen("columns_maximized");

  window.widget()->showNormal();
  ASSERT_TRUE(PumpUntil([&] { return ListWidth() == firstWidth && Widths() == first; }))
      << ListWidth() << " px, was " << firstWidth;
}

// Cells that grow after the columns were laid out are measured by what they draw: a place
// in the queue beyond the thousandth with its share, a checksum that failed, a loopback
// speed of six digits. In a window of 620 px the name keeps a readable width, the others
// what their cells need, and the list scrolls for the rest.
TEST_F(DisplayedColumnsTest, CellsThatGrowAfterTheLayoutShowWholeAndANarrowWindowKeepsTheName) {
  auto queued = Add("queued-far-down.iso", queue::kStatusQueued, 100000000);
  queued->element().queuePosition = 7;
  auto checked = Add("checked.tar.gz", queue::kStatusCompleted, 52428800);
  checked->element().progress = 52428800;
  checked->element().duration = 30;
  auto fast = Add("fast.bin", queue::kStatusDownloading, 2147483647);
  fast->element().progress = 1048576;
  fast->element().rate = 12.5f;
  Create();
  toolbox::Window& window = *GetMainWindow();
  window.Show();
  window.Select();
  ASSERT_TRUE(Settled());
  KeepScreen("cells_before_growing");

  // After the layout: the far place, the failed checksum, the speed of a loopback transfer.
  queued->element().queuePosition = 1987;
  queued->element().progress = 12690000;
  checked->element().verificationFailed = true;
  fast->element().rate = 447012.3f;
  GetMainList()->list().UpdateItems({});
  window.widget()->update();
  ASSERT_TRUE(WidthsSettled());
  ExpectNothingCut("grown");
  EXPECT_GE(List().ColumnsWidth(), Room()) << "room was left empty";
  KeepScreen("cells_grown");

  window.widget()->resize(620, window.widget()->height());
  ASSERT_TRUE(PumpUntil([] { return ListWidth() > 0 && ListWidth() < 500; })) << ListWidth();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(WidthsSettled());
  ExpectNothingCut("620 px");
  const QTreeView* tree = ListWidget();
  ASSERT_NE(tree, nullptr);
  const int nameNeeds = toolbox::MeasureText("queued-far-down.iso", MainListTextFont()).width + 28;
  EXPECT_GE(List().ColumnWidth(kColName).value_or(0), std::min(nameNeeds, 120)) << "the name was cut short";
  KeepScreen("cells_620");
}

TEST_F(DisplayedColumnsTest, ASmartFolderMyUploadsAndARemoteHostShowTheirTitlesAndUsualCellsWhole) {
  const struct {
    const char* name;
    queue::ViewID view;    // 0: a new smart folder
    queue::ViewID layout;  // the layout folder restored into the list (0: the view's own)
  } views[] = {{"smart_folder", 0, 0},
               {"my_uploads", queue::kMyUploadsViewID, 0},
               {"ftp_host", queue::kMyDownloadsViewID, queue::kFTPHostsViewID}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    queue::ViewID view = v.view;
    if (view == 0) {
      queue::TRSmartFolder::addSmartFolderToListWithName(
          "Big Files", 0x40000A, queue::TRSearchPredicate::WithStringOfTypes("iso", queue::kOpTypeIn));
      view = 0x40000A;
    }
    MainWindowStartState state;
    state.currentView = view;
    Create(state);
    ui::DisplayViews({view});
    if (v.layout != 0) {
      // A remote host's listing comes after its columns are laid out: only the samples count.
      const queue::FolderRef layout = queue::LookUpFolder(v.layout);
      ASSERT_NE(layout, nullptr);
      List().RemoveAllColumns();
      List().RemoveAllItems();
      RestoreColumnLayout(List(), layout->options(), layout->sort(), layout->sortOrder());
    }
    GetMainWindow()->Show();
    ASSERT_TRUE(Settled());
    ExpectNothingCut(v.name);
    for (std::uint32_t property : List().Columns()) {
      if (property == kColName) continue;
      EXPECT_GE(List().ColumnWidth(property).value_or(0), List().ColumnContentWidth(property).value_or(0))
          << property;
    }
    if (List().HasColumn(kColStatus)) {
      EXPECT_GE(List().ColumnWidth(kColStatus).value_or(0), StatusCellWidth(nullptr, kColStatus));
    }
    if (List().HasColumn(kColSize)) {
      EXPECT_LE(toolbox::MeasureText("1023.9 MB", MainListTextFont()).width,
                List().ColumnWidth(kColSize).value_or(0) - 6);
    }
    KeepScreen(std::string("columns_") + v.name);
    DisposeMainWindow();
    ui::ClearDisplayedViews();
  }
}

}  // namespace
}  // namespace ui
