// The main list's keys, drawing and size changes as its window's handlers take them: Return
// and Enter start the selected downloads (or end the editing of a cell), the drop insertion
// mark lands on its row, and the horizontal scroll bar follows the columns' width.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/browser/services/remote_rows.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/window_commands.h"
#include "app/util/helpers/task_helpers.h"
#include "platform/toolbox/controls/control_events.h"
#include "platform/toolbox/drawing/recording_context.h"
#include "platform/values/dates/clock.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/fake_list_rows.h"

namespace ui {
namespace {

using values::FourCC;

class Favourites : public browser::NoRemoteRows {
 public:
  std::vector<browser::FavouriteRowRef> CopyFavourites() override { return favourites; }
  bool HasFavouriteNamed(const std::string& name) override {
    for (auto& f : favourites)
      if (f->name() == name) return true;
    return false;
  }
  void RenameFavourite(const browser::FavouriteRowRef& f, const std::string& name) override {
    static_cast<fakes::FakeFavourite&>(*f).favName = name;
  }
  std::vector<browser::FavouriteRowRef> favourites;
};

class MainListEventsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The application's command handler stands in: which commands reach it.
    catcher_ = runtime::EventTarget::Application()->InstallHandler(
        {{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
        [this](runtime::HandlerCall&, runtime::Event& event) {
          reached_.push_back(toolbox::GetCommand(event).id);
          return runtime::kNoErr;
        });
  }
  void TearDown() override {
    catcher_->Remove();
    browser::RemoteRowsServiceSlot::Set(nullptr);
    MainWindowFixture::TearDown();
  }
  toolbox::ListView& List() { return GetMainList()->list(); }

  runtime::HandlerRef catcher_;
  std::vector<values::FourCharCode> reached_;
};

TEST_F(MainListEventsTest, ReturnAndEnterStartDownloadsOrEndTheEditing) {
  auto remote = std::make_unique<Favourites>();
  auto favourite = std::make_shared<fakes::FakeFavourite>();
  favourite->favName = "server";
  remote->favourites = {favourite};
  browser::RemoteRowsServiceSlot::Set(std::move(remote));
  Create();
  ui::DisplayViews({queue::kMyServersViewID});
  const auto row = queue::MakeListItem(favourite).id();
  ASSERT_TRUE(List().HasItem(row));
  struct {
    std::uint8_t key;
    bool editing;
    bool taken;  // the list does nothing more with it
    bool startsDownloads;
  } cases[] = {
      {13, false, true, true},   {3, false, true, true},     {'a', false, false, false},
      {27, false, false, false}, {' ', false, false, false}, {13, true, true, false},
      {3, true, true, false},    {'a', true, false, false},
  };
  for (const auto& c : cases) {
    reached_.clear();
    if (c.editing) {
      ASSERT_TRUE(List().BeginEdit(row, kColServerName));
    }
    EXPECT_EQ(List().KeyDown(c.key), c.taken) << int(c.key) << (c.editing ? " editing" : "");
    EXPECT_EQ(reached_ == std::vector<values::FourCharCode>{FourCC("StaD")}, c.startsDownloads)
        << int(c.key) << (c.editing ? " editing" : "");
    // Return or Enter ends the editing; another key leaves it going.
    EXPECT_EQ(List().IsEditing(), c.editing && !c.taken) << int(c.key);
    if (List().IsEditing()) List().EndEdit();
  }
  EXPECT_EQ(favourite->favName, "server");
}

TEST_F(MainListEventsTest, TheInsertionMarkIsALineAtTheTopOfTheTargetRow) {
  Create();
  const std::vector<queue::WrapperRef> downloads = {
      Add("a", queue::kStatusQueued), Add("b", queue::kStatusQueued), Add("c", queue::kStatusQueued)};
  ui::DisplayViews({queue::kMyDownloadsViewID});
  List().SetSize(500, 300);
  List().FlushPainting();
  const toolbox::ListPropertyID first = List().Columns().front();
  for (const auto& d : downloads) {
    const auto id = GetMainList()->DownloadRow(d->uid());
    const auto cell = List().CellRect(id, first);
    ASSERT_TRUE(cell) << d->element().filename;
    toolbox::RecordingContext ctx({0, 0, 480, 280});
    DrawDropInsertionMark(ctx, List(), id);
    const auto strokes = ctx.OpsOfKind(toolbox::RecordedOp::Kind::kStroke);
    ASSERT_EQ(strokes.size(), 1u) << ctx.Describe();
    const double y = cell->Top() + 1;
    const std::vector<toolbox::PathElement> line = {{toolbox::PathElement::Kind::kMove, {0, y}, {}, {}},
                                                    {toolbox::PathElement::Kind::kLine, {480, y}, {}, {}}};
    EXPECT_EQ(strokes[0].path, line) << d->element().filename << ": " << ctx.Describe();
    EXPECT_EQ(strokes[0].state.line_width, 2);
    EXPECT_EQ(strokes[0].state.stroke, toolbox::Color::Black());
  }
  // No drag over the list: its drawing gets no mark.
  toolbox::RecordingContext ctx({0, 0, 480, 280});
  List().SendDraw(ctx);
  EXPECT_TRUE(ctx.ops().empty()) << ctx.Describe();
}

// A running download whose connections all failed waits for its next attempt: its status
// cell says "Retrying in N s" instead of a bar at no speed, and is painted again at every
// refresh pass so that the count goes down; a download that runs keeps its bar.
TEST_F(MainListEventsTest, ADownloadWaitingForItsRetryShowsTheCountdownInItsStatusCell) {
  auto clock = std::make_shared<values::ManualClock>(1000000.0);
  values::ScopedClock useClock(clock);
  Create();
  const auto waiting = Add("waiting.bin", queue::kStatusDownloading);
  waiting->element().progress = 100;
  waiting->element().retryAt = clock->Now() + 25;
  const auto running = Add("running.bin", queue::kStatusDownloading);
  running->element().progress = 500;
  ui::DisplayViews({queue::kMyDownloadsViewID});
  // Inside the window's list pane: a list wider than its pane is cut, and Name, which takes
  // what the other columns leave, would push the status cells out of sight.
  List().SetSize(600, 300);
  List().FlushPainting();
  auto texts = [&](const queue::WrapperRef& d) {
    const auto id = GetMainList()->DownloadRow(d->uid());
    const queue::MainListItem* row = GetMainList()->Row(id);
    const auto cell = List().CellRect(id, kColStatus);
    EXPECT_TRUE(row && cell) << d->element().filename;
    std::vector<std::string> out;
    if (!row || !cell) return out;
    toolbox::RecordingContext ctx({0, 0, 900, 300});
    toolbox::ListCustomDraw draw;
    draw.item = id;
    draw.property = kColStatus;
    draw.cell = *cell;
    DrawDownloadStatusCell(ctx, *row, draw);
    for (const auto& op : ctx.OpsOfKind(toolbox::RecordedOp::Kind::kText)) out.push_back(op.text);
    return out;
  };
  EXPECT_EQ(texts(waiting), std::vector<std::string>{"Retrying in 25 s (10.00%)"});
  EXPECT_EQ(texts(running), std::vector<std::string>{"50.00%"}) << "a running download keeps its bar";
  clock->Advance(20.5);
  EXPECT_EQ(texts(waiting), std::vector<std::string>{"Retrying in 5 s (10.00%)"});

  // The refresh pass paints the countdown again though the download did not report.
  std::set<toolbox::ListItemID> painted;
  List().SetCellPaintObserver([&](toolbox::ListItemID item, toolbox::ListPropertyID property) {
    if (property == kColStatus) painted.insert(item);
  });
  GetMainList()->RefreshChangedRows();
  List().FlushPainting();
  List().SetCellPaintObserver(nullptr);
  EXPECT_EQ(painted.count(GetMainList()->DownloadRow(waiting->uid())), 1u);
  clock->Advance(10);
  EXPECT_EQ(texts(waiting), std::vector<std::string>{"10.00%"}) << "the wait is over: the bar again";
}

TEST(MainListScrollBars, TheHorizontalBarShowsOnlyForColumnsWiderThanTheListLessTheVerticalBar) {
  struct {
    int columns;
    double list;
    bool horizontal;
  } cases[] = {{300, 600, false}, {586, 600, false}, {587, 600, true}, {1200, 600, true}, {0, 100, false}};
  for (const auto& c : cases)
    EXPECT_EQ(MainListNeedsHorizontalScrollBar(c.columns, c.list), c.horizontal)
        << c.columns << " in " << c.list;
}

TEST_F(MainListEventsTest, ASizeChangeShowsOrHidesTheHorizontalBarAndAHiddenBarScrollsBack) {
  // The list on its own, off the window (whose layout would give it its own size), with the
  // list's handler on its target.
  Add("a", queue::kStatusQueued);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  auto target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject);
  auto handler = target->InstallHandler({{toolbox::kEventClassControl, toolbox::kEventControlBoundsChanged}},
                                        MainWindowEventHandler);
  List().SetEventTarget(target);
  const int columns = List().ColumnsWidth();
  ASSERT_GT(columns, 100);
  struct {
    double width;
    bool horizontal;
  } steps[] = {
      {columns + 14.0, false}, {columns + 13.0, true}, {columns / 2.0, true}, {columns + 200.0, false}};
  double previous = 0;
  for (const auto& s : steps) {
    List().SetSize(static_cast<int>(s.width), 300);
    List().SetHorizontalOffset(40);
    List().SendBoundsChanged({s.width, 300}, {previous, 300});
    previous = s.width;
    EXPECT_TRUE(List().VerticalScrollBarShown()) << s.width;
    EXPECT_EQ(List().HorizontalScrollBarShown(), s.horizontal) << s.width;
    if (!s.horizontal) {
      EXPECT_EQ(List().HorizontalOffset(), 0) << s.width;
    }
  }
  List().SetEventTarget(nullptr);
  handler->Remove();
}

TEST_F(MainListEventsTest, ANewDownloadIsShownByOneRequestToTheApplicationAtATime) {
  Create();
  std::vector<std::uint32_t> shown;
  auto handler = runtime::EventTarget::Application()->InstallHandler(
      {{util::kEventClassApplication, 1030}}, [&](runtime::HandlerCall&, runtime::Event& event) {
        shown.push_back(event.Get<std::uint32_t>(FourCC("QUid")).value_or(0));
        SetShowDownloadPending(false);
        return runtime::kNoErr;
      });
  RequestShowDownload(41);
  EXPECT_TRUE(IsShowDownloadPending());
  RequestShowDownload(42);  // while the first waits: dropped
  Pump();
  RequestShowDownload(43);
  Pump();
  handler->Remove();
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{41, 43}));
  EXPECT_FALSE(IsShowDownloadPending());
}

// What the queue tells of a new download: with My Downloads on screen the download gets its
// row, selected when asked; in another view the application is asked to show it, only when
// the person wants new downloads shown.
TEST_F(MainListEventsTest, ANewDownloadGetsItsRowOrIsAskedForOnlyWhenItIsToBeShown) {
  Create();
  std::vector<std::uint32_t> requests;
  auto handler = runtime::EventTarget::Application()->InstallHandler(
      {{util::kEventClassApplication, 1030}}, [&](runtime::HandlerCall&, runtime::Event& event) {
        requests.push_back(event.Get<std::uint32_t>(FourCC("QUid")).value_or(0));
        SetShowDownloadPending(false);
        return runtime::kNoErr;
      });
  auto& notices = queue::QueueChangeNoticesSlot::Get();
  auto selected = Add("selected.bin", queue::kStatusOnHold);
  notices.DownloadAdded(selected, true, true);
  auto plain = Add("plain.bin", queue::kStatusOnHold);
  notices.DownloadAdded(plain, false, false);
  EXPECT_EQ(ShownNames(), (std::set<std::string>{"plain.bin", "selected.bin"}));
  const std::vector<queue::MainListItem> rows = GetMainList()->SelectedRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].as<queue::DownloadQueueWrapper>().uid(), selected->uid());
  Pump();
  EXPECT_TRUE(requests.empty());

  ui::DisplayViews({queue::kHistoryViewID});
  Pump();
  auto quiet = Add("quiet.bin", queue::kStatusOnHold);
  notices.DownloadAdded(quiet, true, false);
  auto wanted = Add("wanted.bin", queue::kStatusOnHold);
  notices.DownloadAdded(wanted, true, true);
  EXPECT_EQ(GetMainList()->DownloadRow(quiet->uid()), 0u);
  EXPECT_EQ(GetMainList()->DownloadRow(wanted->uid()), 0u);
  Pump();
  handler->Remove();
  EXPECT_EQ(requests, std::vector<std::uint32_t>{wanted->uid()});
  EXPECT_FALSE(IsShowDownloadPending());
}

TEST_F(MainListEventsTest, AChangeOfTheFolderContentsRefillsTheListAndKeepsTheSelection) {
  Create();
  auto& notices = queue::QueueChangeNoticesSlot::Get();
  auto shown = Add("shown.bin", queue::kStatusOnHold);
  notices.DownloadAdded(shown, true, false);
  // In the folder but not yet a row, as after an undone removal.
  Add("back.bin", queue::kStatusOnHold);
  ASSERT_EQ(ShownNames(), (std::set<std::string>{"shown.bin"}));
  notices.FolderContentsChanged();
  EXPECT_EQ(ShownNames(), (std::set<std::string>{"back.bin", "shown.bin"}));
  const std::vector<queue::MainListItem> rows = GetMainList()->SelectedRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].as<queue::DownloadQueueWrapper>().uid(), shown->uid());
}

}  // namespace
}  // namespace ui
