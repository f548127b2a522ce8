// The main list's own cells: status texts, the icons and buttons each row shows, where the
// buttons sit, what a press and a release on them do, the help tags, and a picture of the
// cells in several states with one button held down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/drawing/recording_context.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_time.h"
#include "platform/values/text/localize.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/support/posted_commands.h"
#include "tests/support/window_seams.h"

namespace ui {
namespace {

using values::FourCC;
using values::FourCharCode;

queue::WrapperRef MakeDownload(const std::string& name, queue::DownloadStatus status, std::int64_t size,
                               std::int64_t received) {
  auto w = queue::DownloadQueueWrapper::Create();
  auto& e = w->element();
  // The counter is static, so it persists across every test in the process: uids start at 5001 and
  // never repeat, which keeps rows from different tests distinct in the queue tables.
  static std::uint32_t uid = 5000;
  e.uid = ++uid;
  e.filename = name;
  e.status = status;
  e.fileSize = size;
  e.progress = received;
  // There are two URL entries, and their order matters: HelpTagsOfDownloadRows expects both URLs
  // in the name column's help tag, first then second, joined by a carriage return.
  e.urlData = values::Array{values::Value(values::Dictionary{{"url", "http://127.0.0.1/" + name}}),
                            values::Value(values::Dictionary{{"url", "http://127.0.0.2/" + name}})};
  return w;
}

// The icon tests rely on these fields: a completed row that is also given a complete file and a
// file URL shows reveal, upload and delete buttons, with reveal as its status icon.
void Finish(const queue::WrapperRef& w) {
  w->element().completeFile = values::Bytes{1, 2, 3};
  w->element().completeURL = values::Url::Create("file:///tmp/" + w->element().filename);
}

queue::MainListItem RowOf(const queue::WrapperRef& w) {
  return queue::MakeListItem(w);
}

// The suffix follows n mod 100, so 11, 12, 13 and 111 take "th", while 1, 21 and 101 take "st" and
// 2 and 22 take "nd".
TEST(CellTexts, QueuedOrdinalsPickTheirKeyByTheLastTwoDigits) {
  struct Case {
    int n;
    const char* text;
  } cases[] = {{1, "Queued (1st)"},     {2, "Queued (2nd)"},     {3, "Queued (3rd)"},   {11, "Queued (11th)"},
               {12, "Queued (12th)"},   {13, "Queued (13th)"},   {21, "Queued (21st)"}, {22, "Queued (22nd)"},
               {101, "Queued (101st)"}, {111, "Queued (111th)"}, {4, "Queued (4th)"}};
  for (const auto& c : cases) EXPECT_EQ(QueuedOrdinalText(c.n), c.text) << c.n;
  // 21 uses the second "st" key; 1 and 101 (n mod 100 = 1) the first.
  values::RegisterLocalizedString("Queued (%dst)2", "Q#%d");
  EXPECT_EQ(QueuedOrdinalText(21), "Q#21");
  EXPECT_EQ(QueuedOrdinalText(101), "Queued (101st)");
  EXPECT_EQ(QueuedOrdinalText(1), "Queued (1st)");
  // Overwrites the "Q#" registration so that text does not reach later tests in the same process.
  values::RegisterLocalizedString("Queued (%dst)2", "Queued (%dst)2");
}

// The percentage has two decimals and is appended only when the size is known and not yet reached.
// 250 of 1000 gives 25.00% and 1 of 3 gives 33.33%, while a full download or a size of -1 gives
// the bare word. Downloading has no word, only " (1.00%)". Completed with a failed verification is
// the one warning case.
TEST(CellTexts, DownloadStatusWithAndWithoutPercentage) {
  struct Case {
    queue::DownloadStatus status;
    std::int64_t size, received;
    bool verificationFailed;
    std::string text;
    bool warning;
  } cases[] = {
      {queue::kStatusStopped, 1000, 250, false, "Stopped (25.00%)", false},
      {queue::kStatusStopped, 1000, 1000, false, "Stopped", false},
      {queue::kStatusStopped, -1, 250, false, "Stopped", false},
      {queue::kStatusOnHold, 1000, 0, false, "On Hold", false},
      {queue::kStatusFailed, 3, 1, false, "Failed (33.33%)", false},
      {queue::kStatusStarting, 0, 0, false, "Starting", false},
      {queue::kStatusVerifying, 10, 10, false, "Verifying", false},
      {queue::kStatusCompleted, 1000, 10, false, "Completed", false},
      {queue::kStatusCompleted, 1000, 1000, true, "Verification failed", true},
      {queue::kStatusDownloading, 1000, 10, false, " (1.00%)", false},
  };
  for (const auto& c : cases) {
    auto w = MakeDownload("f", c.status, c.size, c.received);
    w->element().verificationFailed = c.verificationFailed;
    EXPECT_EQ(DownloadStatusText(w->element(), 0), c.text) << c.status;
    EXPECT_EQ(DownloadStatusIsWarning(w->element()), c.warning) << c.status;
  }
  // The queue position is used as the ordinal directly: position 12 reads "12th". An upload's
  // waiting count is shifted by one instead, so 0 reads "1st".
  auto queued = MakeDownload("q", queue::kStatusQueued, 100, 0);
  queued->element().queuePosition = 12;
  EXPECT_EQ(DownloadStatusText(queued->element(), 0), "Queued (12th)");
}

// A running download whose connections all failed waits for its retry timer: the status
// counts down to the next attempt, whole seconds rounded up, and says nothing once it is due.
TEST(CellTexts, ARunningDownloadWaitingForItsRetrySaysWhen) {
  // A fixed time is passed in as the current time, so the countdown does not depend on the clock.
  const double now = 8e8;
  const struct {
    double retryAt;
    std::int64_t size, received;
    std::string text;
  } cases[] = {
      {now + 25, 0, 0, "Retrying in 25 s"},
      {now + 24.2, 0, 0, "Retrying in 25 s"},
      {now + 0.1, 0, 0, "Retrying in 1 s"},
      {now + 60, 1000, 10, "Retrying in 60 s (1.00%)"},
      {now, 0, 0, ""},
      {now - 3, 1000, 10, " (1.00%)"},
      {0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto w = MakeDownload("r", queue::kStatusDownloading, c.size, c.received);
    w->element().retryAt = c.retryAt;
    EXPECT_EQ(DownloadStatusText(w->element(), now), c.text) << c.retryAt - now;
  }
}

TEST(CellTexts, ScheduledDaysAreNamed) {
  // One hour past the start of the day: adding 600 s stays today, adding 86400 s lands tomorrow,
  // and five days on carries neither word.
  const double now = values::DayStart(8e8) + 3600;
  auto w = MakeDownload("s", queue::kStatusScheduled, 0, 0);
  w->element().scheduleTime = now + 600;
  // rfind with position 0 returning 0 is a starts-with test, so only the day word is checked and
  // not the time that follows.
  EXPECT_EQ(DownloadStatusText(w->element(), now).rfind("Today ", 0), 0u);
  w->element().scheduleTime = now + 86400;
  EXPECT_EQ(DownloadStatusText(w->element(), now).rfind("Tomorrow ", 0), 0u);
  w->element().scheduleTime = now + 5 * 86400;
  const std::string later = DownloadStatusText(w->element(), now);
  EXPECT_FALSE(later.empty());
  EXPECT_NE(later.rfind("Today", 0), 0u);
}

// The upload's state number picks the word. A failure reason, when set, follows after a colon. The
// waiting count is zero-based (0 is "1st"), and UINT32_MAX reads "Idle". A future retry reads as a
// rounded-up countdown (7.2 s gives 8), and a past one leaves only the percentage.
TEST(CellTexts, UploadAndReceivedFileStatus) {
  constexpr double now = 1000;
  struct Case {
    std::int32_t state;
    std::uint32_t waiting;
    std::int64_t size, sent;
    double retryAt;
    std::string text;
    // Empty by default, so only the second case carries a reason.
    std::string failure = {};
  } cases[] = {
      {1, 0, 100, 0, 0, "Failed"},
      // Why, when the upload knows.
      {1, 0, 100, 0, 0, "Failed: No route to host", "No route to host"},
      {2, 0, 100, 0, 0, "Failed (authorisation)"},
      {4, 0, 100, 50, 0, "Cancelled by Server (50.00%)"},
      {8, 0, 100, 0, 0, "Stopped"},
      {upload::kUploadWaiting, 0, 100, 0, 0, "Queued (1st)"},
      {upload::kUploadWaiting, 1, 100, 0, 0, "Queued (2nd)"},
      {upload::kUploadWaiting, UINT32_MAX, 100, 0, 0, "Idle"},
      {upload::kUploadFinished, 0, 100, 100, 0, "Completed"},
      // Waiting to try again: when, not a transfer at no speed.
      {upload::kUploadUploading, 0, 100, 0, now + 7.2, "Retrying in 8 s"},
      {upload::kUploadUploading, 0, 100, 50, now + 10, "Retrying in 10 s (50.00%)"},
      {upload::kUploadUploading, 0, 100, 50, now - 1, " (50.00%)"},
  };
  for (const auto& c : cases) {
    fakes::FakeUpload u;
    u.st = c.state;
    u.waiting = c.waiting;
    u.size = c.size;
    u.sent = c.sent;
    u.retry = c.retryAt;
    u.failure = c.failure;
    EXPECT_EQ(CopyUploadStatusText(u, now), c.text) << c.state;
  }
  // A received file shows its percentage only while incomplete and with something received: 5 of
  // 10 gives 50.00%, and 0 received gives the bare "Incomplete".
  EXPECT_EQ(ReceivedFileStatusText(sharing::kReceivedFileReceived, 10, 5), "Completed");
  EXPECT_EQ(ReceivedFileStatusText(2, 10, 5), "Incomplete (50.00%)");
  EXPECT_EQ(ReceivedFileStatusText(2, 10, 0), "Incomplete");
  EXPECT_EQ(ReceivedFileStatusText(0, 10, 1), " (10.00%)");
}

// The status cell of an upload that waits to try again after a failure says when, instead
// of a bar that runs at no speed; once it sends again the bar is back.
TEST(CellTexts, AnUploadWaitingToTryAgainCountsDownInItsStatusCell) {
  // The draw call takes no time argument, so the real clock is used. A retry 19.5 s ahead reads
  // "Retrying in 20 s" as long as the drawing happens within half a second.
  auto u = std::make_shared<fakes::FakeUpload>();
  u->st = upload::kUploadUploading;
  u->size = 100;
  const queue::MainListItem row = queue::MakeListItem(u);
  toolbox::ListCustomDraw cell;
  cell.property = kColStatus;
  cell.cell = {0, 0, 200, 18};
  // Draws the status cell into a recording context and keeps only its text operations, so any bar
  // drawn alongside is ignored.
  const auto texts = [&] {
    toolbox::RecordingContext ctx({0, 0, 200, 18});
    DrawDownloadStatusCell(ctx, row, cell);
    std::vector<std::string> out;
    for (const auto& op : ctx.OpsOfKind(toolbox::RecordedOp::Kind::kText)) out.push_back(op.text);
    return out;
  };
  u->retry = values::Now() + 19.5;
  EXPECT_EQ(texts(), std::vector<std::string>{"Retrying in 20 s"});
  // With no retry pending and nothing sent, the cell draws no text at all.
  u->retry = 0;
  EXPECT_EQ(texts(), std::vector<std::string>{});
}

// The file column has three button slots numbered 1 to 3, and the remote lead column has one. The
// name column never has a button. The status icon follows the first button for stopped and
// completed rows and the stop icon for running ones, but a starting row has a stop button and no
// status icon.
TEST(CellIcons, ButtonsAndStatusIconByRowState) {
  // 0 stands for "no icon" in every expectation below.
  constexpr FourCharCode none = 0;
  struct Case {
    const char* name;
    queue::DownloadStatus status;
    std::int64_t received;
    bool finished;
    std::uint32_t hostID;
    std::int16_t flags;
    FourCharCode b1, b2, b3, lead, status_icon;
  } cases[] = {
      {"running", queue::kStatusDownloading, 10, false, 0, 0, none, none, kCellIconStop, none, kCellIconStop},
      {"starting", queue::kStatusStarting, 0, false, 0, 0, none, none, kCellIconStop, none, none},
      {"stopped part", queue::kStatusStopped, 10, false, 0, 0, kCellIconResume, none, kCellIconDelete, none,
       kCellIconResume},
      {"queued fresh", queue::kStatusQueued, 0, false, 0, 0, none, none, kCellIconDelete, none, none},
      {"completed", queue::kStatusCompleted, 10, true, 0, 0, kCellIconReveal, kCellIconUpload,
       kCellIconDelete, none, kCellIconReveal},
      {"remote file: one delete button, in the lead column", queue::kStatusQueued, 0, false, 0x80000001u, 0,
       none, none, none, kCellIconDelete, none},
      {"peer item", queue::kStatusQueued, 0, false, 7, 8, none, none, none, kCellIconDirect, none},
      {"peer item, no direct", queue::kStatusStopped, 10, false, 7, 0, none, none, none, none, none},
  };
  for (const auto& c : cases) {
    auto w = MakeDownload(c.name, c.status, 100, c.received);
    // The hostID and flags select the row kind: with hostID 0x80000001u the row's single delete
    // sits in the lead column, and with hostID 7 the lead icon appears only when flags is 8.
    w->element().hostID = c.hostID;
    w->element().flags = c.flags;
    if (c.finished) Finish(w);
    const queue::MainListItem row = RowOf(w);
    EXPECT_EQ(GetCellButtonIcon(row, kColFile, 1), c.b1) << c.name;
    EXPECT_EQ(GetCellButtonIcon(row, kColFile, 2), c.b2) << c.name;
    EXPECT_EQ(GetCellButtonIcon(row, kColFile, 3), c.b3) << c.name;
    EXPECT_EQ(GetCellButtonIcon(row, kColRemoteLead, 1), c.lead) << c.name;
    EXPECT_EQ(GetCellButtonIcon(row, kColName, 1), none) << c.name;
    EXPECT_EQ(GetStatusCellIcon(row), c.status_icon) << c.name;
  }

  struct UploadCase {
    std::int32_t state;
    std::int64_t sent;
    bool file;
    FourCharCode b1, b2, b3, status_icon;
  } uploads[] = {
      {upload::kUploadUploading, 5, true, kCellIconReveal, kCellIconUpload, kCellIconStop, kCellIconStop},
      {upload::kUploadWaiting, 5, true, kCellIconReveal, kCellIconResume, kCellIconDelete, kCellIconResume},
      {upload::kUploadFinished, 10, false, none, none, kCellIconDelete, none},
  };
  for (const auto& c : uploads) {
    // The override lets each case choose whether the upload has a local path. With a path, slot 1
    // shows reveal; the finished upload without one shows only delete.
    struct Upload : fakes::FakeUpload {
      bool file = false;
      std::optional<std::string> localPath() const override {
        return file ? std::optional<std::string>("/tmp/x") : std::nullopt;
      }
    };
    auto u = std::make_shared<Upload>();
    u->st = c.state;
    u->size = 10;
    u->sent = c.sent;
    u->file = c.file;
    const queue::MainListItem row = queue::MakeListItem(std::static_pointer_cast<upload::UploadRow>(u));
    EXPECT_EQ(GetCellButtonIcon(row, kColFile, 1), c.b1) << c.state;
    EXPECT_EQ(GetCellButtonIcon(row, kColFile, 2), c.b2) << c.state;
    EXPECT_EQ(GetCellButtonIcon(row, kColFile, 3), c.b3) << c.state;
    EXPECT_EQ(GetStatusCellIcon(row), c.status_icon) << c.state;
  }

  // A remote browser node gets a delete button in the lead column only when it has a parent, so
  // the root has none; its file column stays empty in all three slots.
  for (bool hasParent : {false, true}) {
    auto node = std::make_shared<fakes::FakeFTPNode>();
    node->parent = hasParent;
    const queue::MainListItem row = queue::MakeListItem(std::static_pointer_cast<browser::FTPNodeRow>(node));
    EXPECT_EQ(GetCellButtonIcon(row, kColRemoteLead, 1), hasParent ? kCellIconDelete : none)
        << "the root stays";
    for (int button : {1, 2, 3})
      EXPECT_EQ(GetCellButtonIcon(row, kColFile, button), none) << "one delete button, in the lead column";
  }
  for (bool hasParent : {false, true}) {
    auto node = std::make_shared<fakes::FakeDotMacNode>();
    node->parent = hasParent;
    const queue::MainListItem row =
        queue::MakeListItem(std::static_pointer_cast<browser::DotMacNodeRow>(node));
    EXPECT_EQ(GetCellButtonIcon(row, kColRemoteLead, 1), hasParent ? kCellIconDelete : none);
    for (int button : {1, 2, 3})
      EXPECT_EQ(GetCellButtonIcon(row, kColFile, button), none) << "one delete button, in the lead column";
  }
}

// Buttons are always 16×16, laid out 18 points apart. The usable width is the cell width minus 1:
// three buttons need 52, a lead button needs 20. When the usable width is short, the group shifts
// left by half the shortfall: 40 of 52 moves it 6 points, from 101 to 95. Vertically the button is
// centred, so height 18 gives y+1 and height 30 gives y+7, but a 10-high cell keeps the cell's
// top.
TEST(CellGeometry, ButtonAreaIsCentredOnANarrowCell) {
  struct Case {
    std::uint32_t property;
    toolbox::Rect cell;
    int button;
    double x, y;
  } cases[] = {
      {kColFile, {100, 20, 61, 18}, 1, 101, 21},  // wide enough: from the left, one point in
      {kColFile, {100, 20, 61, 18}, 3, 137, 21},
      {kColFile, {100, 20, 41, 16}, 1, 95, 20},  // 40 of 52: six points further left
      {kColFile, {100, 20, 41, 16}, 2, 113, 20},
      {kColRemoteLead, {10, 0, 29, 30}, 1, 11, 7},
      {kColRemoteLead, {10, 0, 11, 10}, 1, 6, 0},  // 10 of 20
  };
  for (const auto& c : cases) {
    const auto r = CellButtonRect(c.cell, c.property, c.button);
    EXPECT_EQ(r.x, c.x) << c.property << " " << c.cell.width << " " << c.button;
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, 16);
    EXPECT_EQ(r.height, 16);
  }
}

class CellClicks : public ::testing::Test {
 protected:
  // Starts each test with empty queue and folder tables, rebuilt built-in folders and a fresh main
  // list, then begins capturing posted commands. TearDown undoes these steps in reverse order.
  void SetUp() override {
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallMainList();
    commands_ = std::make_unique<testsupport::PostedCommands>();
  }
  void TearDown() override {
    commands_.reset();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  // Every added download has size 1000. It is registered in the queue table under its uid and put
  // in the My Downloads folder, so Show lists it.
  queue::WrapperRef Add(const std::string& name, queue::DownloadStatus status, std::int64_t received = 0) {
    auto w = MakeDownload(name, status, 1000, received);
    queue::QueueItemsSet(w->uid(), w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
    return w;
  }
  // Flushing the painting lays the list out, so that CellRect and Grab see the new column width
  // and size.
  void Show() {
    ui::DisplayViews({queue::kMyDownloadsViewID});
    if (!List().HasColumn(kColFile)) AddColumn(List(), kColFile);
    List().SetColumnWidth(kColFile, 60);
    List().SetSize(900, 300);
    List().FlushPainting();
  }
  toolbox::ListView& List() { return GetMainList()->list(); }
  toolbox::ListItemID Id(const queue::WrapperRef& w) { return GetMainList()->DownloadRow(w->uid()); }
  toolbox::Point Centre(const toolbox::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
  // If the row has no file cell, the expectation fails and an empty rect is used, so the test
  // carries on instead of crashing.
  toolbox::Rect Button(const queue::WrapperRef& w, int b) {
    auto cell = List().CellRect(Id(w), kColFile);
    EXPECT_TRUE(cell.has_value());
    return CellButtonRect(cell.value_or(toolbox::Rect{}), kColFile, b);
  }

  std::unique_ptr<testsupport::PostedCommands> commands_;
};

// A release counts only if it lands over the pressed button. Each case presses, moves away, then
// releases back over the button; it must post that button's command and leave only that row
// selected, even though both rows were selected.
TEST_F(CellClicks, ReleasedOverTheButtonPostsItsCommandForThatRowOnly) {
  auto a = Add("a.bin", queue::kStatusStopped);
  auto b = Add("b.bin", queue::kStatusCompleted, 1000);
  Finish(b);
  Show();
  ASSERT_TRUE(List().HasColumn(kColFile));
  List().SetSelectedItems({Id(a), Id(b)});

  // Released outside: nothing, and tracking is over.
  ASSERT_TRUE(List().PressCell(Id(a), kColFile, Centre(Button(a, 3))));
  EXPECT_EQ(List().PressedPart(), 3);
  // Released 40 points to the right, off the button: nothing is posted and the pressed part
  // returns to 0.
  List().ReleaseCell({Button(a, 3).x + 40, Button(a, 3).y});
  EXPECT_TRUE(commands_->Posted().empty());
  EXPECT_EQ(List().PressedPart(), 0);

  struct Case {
    queue::WrapperRef row;
    int button;
    std::vector<FourCharCode> posted;
  } cases[] = {
      {a, 3, {FourCC("Remo")}},
      {b, 2, {FourCC("SeSf")}},
      {b, 3, {FourCC("Remo")}},
  };
  for (const auto& c : cases) {
    commands_->Clear();
    ASSERT_TRUE(List().PressCell(Id(c.row), kColFile, Centre(Button(c.row, c.button))));
    // Moving the pointer to the origin and back shows that only the release position decides, not
    // the path taken.
    List().TrackCell({0, 0});  // out and back in
    List().ReleaseCell(Centre(Button(c.row, c.button)));
    EXPECT_EQ(commands_->Posted(), c.posted) << c.row->element().filename << " " << c.button;
    EXPECT_EQ(List().SelectedItems(), std::vector<toolbox::ListItemID>{Id(c.row)});
  }
}

// A stopped row with received bytes has resume in slot 1 and delete in slot 3 but nothing in slot
// 2. So the centre of slot 2 (its corner plus 8, 8) is empty space between icons.
TEST_F(CellClicks, PressesOutsideTheIconsAreTakenOrPassedOnByColumn) {
  auto a = Add("a.bin", queue::kStatusStopped, 10);
  Show();
  List().SetSelectedItems({});
  const auto actions = *List().CellRect(Id(a), kColFile);
  // Between the icons of the actions column: taken, nothing tracked, nothing selected.
  EXPECT_TRUE(List().PressCell(Id(a), kColFile, {Button(a, 2).x + 8, Button(a, 2).y + 8}));
  EXPECT_EQ(List().PressedPart(), 0);
  EXPECT_TRUE(List().SelectedItems().empty());
  EXPECT_TRUE(actions.width > 0);
  // The status column: on its icon the icon is tracked, elsewhere it is an ordinary click.
  const auto status = *List().CellRect(Id(a), kColStatus);
  // A press off the status icon returns false, handing the click to the list. A press on the icon
  // is tracked as kStatusIconPart, and releasing it 200 points away posts nothing.
  EXPECT_FALSE(List().PressCell(Id(a), kColStatus, {status.x + 60, status.y + 5}));
  EXPECT_TRUE(List().PressCell(Id(a), kColStatus, Centre(StatusIconRect(status))));
  EXPECT_EQ(List().PressedPart(), kStatusIconPart);
  List().ReleaseCell({status.x + 200, status.y});
  EXPECT_TRUE(commands_->Posted().empty());
}

TEST_F(CellClicks, HelpTagsOfDownloadRows) {
  // The texts as the program shows them, whichever test ran before in this process.
  util::RegisterEnglishTexts();
  auto a = Add("a.bin", queue::kStatusQueued);
  Show();
  EXPECT_EQ(List().HelpTag(Id(a), kColFile), "Shows this item in its folder");
  EXPECT_EQ(List().HelpTag(Id(a), kColName), "http://127.0.0.1/a.bin\rhttp://127.0.0.2/a.bin");
  // Item id 0 matches no row, and the tag is empty.
  EXPECT_EQ(List().HelpTag(0, kColName), "");
}

// A peer host row with fixed answers and no favourite name, standing for a logged-in connection.
struct LoggedInPeer : sharing::PeerHostRow {
  std::string address() const override { return "127.0.0.1:2550"; }
  std::string user() const override { return "Guest"; }
  std::optional<std::string> bonjourServiceName() const override { return "Studio"; }
  std::optional<std::string> favouriteName() const override { return std::nullopt; }
};

// A found copy whose connection is the login it holds; wasOpen is true exactly when a login is
// set.
struct FoundCopy : sharing::BonjourPeerRow {
  std::shared_ptr<LoggedInPeer> login;
  std::string serviceName() const override { return "Studio"; }
  std::shared_ptr<sharing::PeerHostRow> connection() const override { return login; }
  bool wasOpen() const override { return login != nullptr; }
};

// A found copy not logged in tells how to log in, naming the key this desktop holds for a
// guest; logged in, it has nothing to tell.
TEST(CellTexts, AFoundCopysHelpTagNamesTheKeyOfThisDesktop) {
  util::RegisterEnglishTexts();
  const struct {
    bool loggedIn;
    std::uint32_t property;
    const char* tag;
  } cases[] = {
      {false, kColName, "Click to connect to this computer. Alt click to force guest authentication"},
      {false, kColFile, "Click to connect to this computer. Alt click to force guest authentication"},
      {true, kColName, ""},
  };
  for (const auto& c : cases) {
    auto copy = std::make_shared<FoundCopy>();
    if (c.loggedIn) copy->login = std::make_shared<LoggedInPeer>();
    EXPECT_EQ(CopyItemHelpTag(queue::MakeListItem(std::static_pointer_cast<sharing::BonjourPeerRow>(copy)),
                              c.property),
              c.tag)
        << "logged in: " << c.loggedIn << ", column " << c.property;
  }
}

// Five rows in different states are sorted by name. The grab is taken while the reveal button of
// the completed row is held, then again after releasing away from it. The two pictures are
// compared pixel by pixel.
TEST_F(CellClicks, PictureOfCellsInSeveralStatesWithAButtonHeld) {
  auto running = Add("running.iso", queue::kStatusDownloading, 400);
  auto unsized = Add("no-size-yet.bin", queue::kStatusDownloading, 0);
  unsized->element().fileSize = 0;
  auto stopped = Add("stopped.zip", queue::kStatusStopped, 250);
  auto done = Add("done.mp3", queue::kStatusCompleted, 1000);
  Finish(done);
  auto bad = Add("bad-checksum.deb", queue::kStatusCompleted, 1000);
  bad->element().verificationFailed = true;
  Show();
  List().SetSortProperty(kColName);
  ASSERT_TRUE(List().PressCell(Id(done), kColFile, Centre(Button(done, 1))));
  List().FlushPainting();
  const auto image = List().Grab();
  ASSERT_FALSE(image.IsNull());
  // Released at the origin, off the button, so nothing is posted and only the held look goes away.
  List().ReleaseCell({0, 0});
  List().FlushPainting();
  const auto released = List().Grab();
  ASSERT_EQ(released.width(), image.width());
  // The held reveal button is the only change, and it is drawn darker.
  double pressedSum = 0, releasedSum = 0;
  int changed = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const auto p = image.PixelAt(x, y);
      const auto r = released.PixelAt(x, y);
      pressedSum += p.red + p.green + p.blue;
      releasedSum += r.red + r.green + r.blue;
      if (p.red != r.red || p.green != r.green || p.blue != r.blue) ++changed;
    }
  // At least 20 pixels must change, and at most two 16×16 icons' worth, 512. Since the pressed
  // picture's summed channels are lower, the held icon is darker.
  EXPECT_GT(changed, 20);
  EXPECT_LE(changed, 16 * 16 * 2) << "only the icon changes (progress stripes stand still)";
  EXPECT_LT(pressedSum, releasedSum);
  // Red text of the failed check.
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const auto c = image.PixelAt(x, y);
      // Channels run from 0 to 1, and a pixel counts as red when red is above 0.8 and green and
      // blue are below 0.3.
      if (c.red > 0.8 && c.green < 0.3 && c.blue < 0.3) ++red;
    }
  EXPECT_GT(red, 10) << "Verification failed is drawn in red";
  // When this environment variable is set, both pictures are saved as PNG files in that directory,
  // which is created first. Otherwise nothing is written.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(image.SavePng(std::string(keep) + "/main_list_cells_pressed.png"));
    EXPECT_TRUE(released.SavePng(std::string(keep) + "/main_list_cells.png"));
  }
}

// The buttons of a selected row read against the selection as its white text does: around
// each icon, where the unselected row shows the list's white, the selected one shows white
// too rather than the selection's colour, so the icon keeps its outline.
TEST_F(CellClicks, TheButtonsOfASelectedRowKeepTheirOutlineOnTheSelection) {
  auto done = Add("done.mp3", queue::kStatusCompleted, 1000);
  Finish(done);
  Show();
  List().SetSelectedItems({Id(done)});
  List().FlushPainting();
  const toolbox::Image image = List().Grab();
  ASSERT_FALSE(image.IsNull());
  // The standard 0.299, 0.587 and 0.114 luma weights turn a colour into one brightness value for
  // comparison.
  const auto luma = [](const toolbox::Color& c) { return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue; };
  const auto statusCell = List().CellRect(Id(done), kColStatus);
  ASSERT_TRUE(statusCell.has_value());
  struct IconAt {
    const char* name;
    toolbox::Rect box;
    FourCharCode icon;
  } buttons[] = {{"reveal", Button(done, 1), kCellIconReveal},
                 {"upload", Button(done, 2), kCellIconUpload},
                 {"delete", Button(done, 3), kCellIconDelete},
                 {"status", StatusIconRect(*statusCell), kCellIconReveal}};
  // The grab holds the header above the rows the cells' places count from: the row starts
  // where the selection's colour (far from the white and greys around it) does, at the end
  // of the name's cell where nothing is drawn.
  const auto nameCell = List().CellRect(Id(done), kColName);
  ASSERT_TRUE(nameCell.has_value());
  // Three points in from the end of the name cell, where nothing is drawn, so a strongly blue
  // pixel there can only be the selection.
  const int sampleX = int(nameCell->x + nameCell->width - 3);
  int rowTop = -1;
  for (int y = 0; y < image.height() && rowTop < 0; ++y) {
    const toolbox::Color c = image.PixelAt(sampleX, y);
    if (c.blue - c.red > 0.3) rowTop = y;
  }
  ASSERT_GE(rowTop, 0) << "no selected row in the grab";
  // The grab's rows sit lower than the cell coordinates by the header's height. dy is that offset,
  // found as the first y where blue exceeds red by 0.3 minus the cell's top.
  const int dy = rowTop - int(nameCell->y);
  // The selection's brightness is sampled halfway down the row.
  const double selection = luma(image.PixelAt(sampleX, rowTop + int(nameCell->height / 2)));
  for (const auto& b : buttons) {
    const std::optional<toolbox::Image> icon = GetCellIcon(b.icon);
    ASSERT_TRUE(icon.has_value()) << b.name;
    // The pixels just outside the icon's shape: clear in the icon, beside an opaque one.
    int edge = 0, reads = 0;
    for (int y = 0; y < icon->height(); ++y)
      for (int x = 0; x < icon->width(); ++x) {
        if (icon->PixelAt(x, y).alpha > 0.1) continue;
        bool beside = false;
        for (int dy = -1; dy <= 1 && !beside; ++dy)
          for (int dx = -1; dx <= 1 && !beside; ++dx) beside = icon->PixelAt(x + dx, y + dy).alpha > 0.5;
        if (!beside) continue;
        ++edge;
        // This dy is the header offset from above; the loop's dy belongs only to the neighbour
        // search.
        const toolbox::Color shown = image.PixelAt(int(b.box.x) + x, int(b.box.y) + dy + y);
        if (std::abs(luma(shown) - selection) > 0.25) ++reads;
      }
    ASSERT_GT(edge, 10) << b.name;
    // At least half the edge pixels must differ in brightness from the selection by more than
    // 0.25, so the icon keeps a visible outline.
    EXPECT_GE(reads * 2, edge) << b.name << ": " << reads << " of " << edge
                               << " pixels around the icon stand off the selection";
  }
  // Saved only when the same environment variable names a directory.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(image.SavePng(std::string(keep) + "/main_list_cells_selected.png"));
  }
}

}  // namespace
}  // namespace ui
