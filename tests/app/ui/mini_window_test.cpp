// The mini window over the main window's queue: what it holds when it opens, the
// download it follows and the buttons that follow its status, the width snapping into and
// out of the compact labels, the speed slider and the display's menu.
#include <gtest/gtest.h>

#include "app/engine/limits/limit_settings.h"
#include "app/ui/main_list/list_context_menu.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/mini_window/lcd_view.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/controls/control.h"
#include "tests/app/ui/main_window_fixture.h"

// After the program's headers: Qt's keyword macros would change their words.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ui {
namespace {

class MiniWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    Create();
  }
  void TearDown() override {
    CloseMiniWindow();
    MainWindowFixture::TearDown();
  }
  static toolbox::Control* C(std::int32_t id) {
    return GetMiniWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static LCDView* Display() { return static_cast<LCDView*>(C(kMiniLCD)->GetView()); }
  struct Enabled {
    bool start, stop, remove;
    bool operator==(const Enabled&) const = default;
  };
  static Enabled Buttons() {
    return {C(kMiniStartButton)->IsEnabled(), C(kMiniStopButton)->IsEnabled(),
            C(kMiniRemoveButton)->IsEnabled()};
  }
};

TEST_F(MiniWindowTest, ShFlHidesTheMainWindowAndFollowsTheSelectedDownload) {
  auto stopped = Add("stopped.iso", queue::kStatusStopped, 4000);
  stopped->element().progress = 1000;
  // The list shows the download only once it is filled again.
  ui::RefillMainList();
  Select({stopped});
  ToggleMiniWindow();
  Pump();
  ASSERT_NE(GetMiniWindow(), nullptr);
  EXPECT_FALSE(GetMainWindow()->IsVisible());
  EXPECT_EQ(Display()->followed(), stopped);
  EXPECT_EQ(Buttons(), (Enabled{true, false, true}));
  EXPECT_TRUE(C(kMiniLCD)->IsVisible());
  EXPECT_FALSE(C(kMiniActiveLabel)->IsVisible()) << "the full layout at 290";
  Keep(GetMiniWindow()->Grab(), "mini_window_full");
  ToggleMiniWindow();
  Pump();
  EXPECT_EQ(GetMiniWindow(), nullptr);
  EXPECT_TRUE(GetMainWindow()->IsVisible()) << "closing by 'ShFl' shows the main window";
}

// The mini window has no menu bar: the View menu's key for it works from the window
// itself, through whichever of its controls has the focus; other keys leave it open.
TEST_F(MiniWindowTest, ControlShiftMFromTheMiniWindowBringsTheMainWindowBack) {
  struct Case {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    std::int32_t control;
    bool closes;
  } cases[] = {
      {"Ctrl+Shift+M on the display", Qt::ControlModifier | Qt::ShiftModifier, kMiniLCD, true},
      {"Ctrl+Shift+M on the slider", Qt::ControlModifier | Qt::ShiftModifier, kMiniSlider, true},
      {"Ctrl+M", Qt::ControlModifier, kMiniLCD, false},
      {"Shift+M", Qt::ShiftModifier, kMiniLCD, false},
  };
  for (const Case& c : cases) {
    ToggleMiniWindow();
    Pump();
    ASSERT_NE(GetMiniWindow(), nullptr) << c.name;
    ASSERT_FALSE(GetMainWindow()->IsVisible()) << c.name;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_M, c.modifiers, QStringLiteral("M"));
    QApplication::sendEvent(C(c.control)->widget(), &press);
    Pump();
    EXPECT_EQ(GetMiniWindow() == nullptr, c.closes) << c.name;
    EXPECT_EQ(GetMainWindow()->IsVisible(), c.closes) << c.name;
    if (GetMiniWindow()) ToggleMiniWindow();
    Pump();
  }
}

// The window manager frames the mini window as any other (title, close, minimise and
// maximize are the frame's); the window draws no title buttons of its own. The frame's
// close takes only the mini window away: the main window stays hidden until the View
// menu's key or the tray icon's menu shows it.
TEST_F(MiniWindowTest, TheWindowManagerFramesItAndItsCloseLeavesTheMainWindowHidden) {
  ToggleMiniWindow();
  Pump();
  ASSERT_NE(GetMiniWindow(), nullptr);
  const Qt::WindowFlags flags = GetMiniWindow()->widget()->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(GetMiniWindow()->Title(), "Mini Window");
  // Only the start, stop and remove buttons stand along the top edge.
  for (toolbox::Control* control : GetMiniWindow()->Controls()) {
    if (!control->IsVisible() || control->Bounds().y > 20) continue;
    const std::int32_t id = control->id().id;
    EXPECT_TRUE(id == kMiniStartButton || id == kMiniStopButton || id == kMiniRemoveButton ||
                id == kMiniBackground)
        << "control " << id << " at the top";
  }
  Keep(GetMiniWindow()->Grab(), "mini_window_framed");
  GetMiniWindow()->widget()->close();
  Pump();
  EXPECT_EQ(GetMiniWindow(), nullptr);
  EXPECT_FALSE(GetMainWindow()->IsVisible());
}

// Maximize (the Window menu's item, the frame's button) maximizes the main window as on
// any window of this desktop; the mini window comes only from its own command.
TEST_F(MiniWindowTest, MaximizingTheMainWindowKeepsItAndLeavesTheMiniWindowShut) {
  GetMainWindow()->Select();
  for (int zoom = 0; zoom < 2; ++zoom) {
    SCOPED_TRACE(zoom == 0 ? "maximized" : "back");
    GetMainWindow()->ToggleZoom();
    Pump();
    EXPECT_EQ(GetMiniWindow(), nullptr);
    EXPECT_TRUE(GetMainWindow()->IsVisible());
  }
}

TEST_F(MiniWindowTest, ButtonsFollowTheStatusAndNothingFollowedDisablesThem) {
  ShowMiniWindow();
  Pump();
  EXPECT_EQ(Display()->followed(), nullptr) << "no downloads, no selection";
  EXPECT_EQ(Buttons(), (Enabled{false, false, false}));
  auto running = Add("running.bin", queue::kStatusDownloading, 0);
  MiniWindowShowDownload(running);
  EXPECT_EQ(Buttons(), (Enabled{false, true, false}));
  NotifyMiniWindowDownloadChanged(running->uid());
  NotifyMiniWindowDownloadChanged(running->uid());
  EXPECT_EQ(Display()->phase(), -4);
  Keep(GetMiniWindow()->Grab(), "mini_window_stripes");
  NotifyMiniWindowDownloadRemoved(running);
  EXPECT_EQ(Display()->followed(), nullptr);
  EXPECT_EQ(Buttons(), (Enabled{false, false, false}));
}

TEST_F(MiniWindowTest, WidthSnapsAndTheCompactLayoutShowsTheLabels) {
  ShowMiniWindow();
  Pump();
  const struct {
    double start, to, width;
    bool compact;
  } steps[] = {{290, 285, 290, false}, {290, 200, 130, true}, {130, 150, 290, false}, {290, 270, 130, true}};
  for (const auto& s : steps) {
    ResizeMiniWindow(s.start, s.to);
    Pump();
    EXPECT_EQ(GetMiniWindow()->ContentBounds().width, s.width) << s.start << " -> " << s.to;
    EXPECT_EQ(C(kMiniActiveLabel)->IsVisible(), s.compact) << s.to;
    EXPECT_EQ(C(kMiniDropArea)->IsVisible(), s.compact) << s.to;
    EXPECT_EQ(C(kMiniLCD)->IsVisible(), !s.compact) << s.to;
    EXPECT_EQ(C(kMiniStartButton)->IsVisible(), !s.compact) << s.to;
  }
  MiniWindowUpdateLabels();
  EXPECT_EQ(C(kMiniActiveLabel)->Text(), "Active: 0");
  EXPECT_EQ(C(kMiniSpeedLabel)->Text(), "Speed: 0.0 K/s");
  for (std::int32_t id : {kMiniActiveLabel, kMiniQueuedLabel, kMiniSpeedLabel}) {
    EXPECT_LE(C(id)->BestRect().width, C(id)->Bounds().width + 1) << C(id)->Text();
  }
  Keep(GetMiniWindow()->Grab(), "mini_window_compact");
}

TEST_F(MiniWindowTest, SliderSetsThePresetOrSwitchesTheLimitOff) {
  ShowMiniWindow();
  const struct {
    int value;
    bool on;
    std::int32_t rate;
    const char* tag;
  } cases[] = {{0, true, 5 * 1024, "5.0 KB/s"},
               {13, true, 1000 * 1024, "1000.0 KB/s"},
               {14, false, 1000 * 1024, "Unlimited"},
               {15, false, 1000 * 1024, "Unlimited"}};
  for (const auto& c : cases) {
    MiniWindowSetSpeedLimit(c.value);
    EXPECT_EQ(engine::IsBandwidthLimitOn(engine::TransferDirection::kDownload), c.on) << c.value;
    EXPECT_EQ(engine::BandwidthLimitBytesPerSecond(engine::TransferDirection::kDownload), c.rate)
        << "off keeps the stored rate: " << c.value;
    EXPECT_EQ(MiniWindowSpeedTagText(), c.tag);
    EXPECT_EQ(C(kMiniSlider)->Value(), c.value);
  }
}

// The display's action button: resume for a download that can go on from the bytes it
// has (not one under way, starting or finished), show for a finished file that is there,
// else none; every status against bytes done and a finished file.
TEST(LCDDisplay, TheActionButtonFollowsTheStatusAndTheBytesDone) {
  struct Case {
    queue::DownloadStatus status;
    std::int64_t done;
    bool hasCompleteFile;
    LCDAction action;
  };
  for (const Case& c : {
           Case{queue::kStatusStopped, 10, false, LCDAction::kResume},
           Case{queue::kStatusFailed, 1, false, LCDAction::kResume},
           Case{queue::kStatusQueued, 10, false, LCDAction::kResume},
           Case{queue::kStatusOnHold, 10, true, LCDAction::kResume},
           Case{queue::kStatusScheduled, 10, false, LCDAction::kResume},
           Case{queue::kStatusVerifying, 10, false, LCDAction::kResume},
           Case{queue::kStatusStopped, 0, false, LCDAction::kNone},
           Case{queue::kStatusFailed, 0, true, LCDAction::kNone},
           Case{queue::kStatusDownloading, 10, false, LCDAction::kNone},
           Case{queue::kStatusStarting, 10, false, LCDAction::kNone},
           Case{queue::kStatusCompleted, 10, true, LCDAction::kReveal},
           Case{queue::kStatusCompleted, 0, true, LCDAction::kReveal},
           Case{queue::kStatusCompleted, 10, false, LCDAction::kNone},
       }) {
    const LCDDownload d{
        .name = "a", .status = c.status, .size = 100, .done = c.done, .hasCompleteFile = c.hasCompleteFile};
    EXPECT_EQ(LCDActionFor(d), c.action) << "status " << c.status << ", done " << c.done;
  }
}

// The rate and time left, shown only while the download runs: the time from the bytes
// left at the rate (KB/s), in seconds, minutes or hours; "Unknown" at a rate too slow to
// tell or without a size.
TEST(LCDDisplay, RateAndTimeLeftOnlyWhileDownloading) {
  util::RegisterEnglishTexts();
  struct Case {
    queue::DownloadStatus status;
    float rate;
    std::int64_t size, done;
    std::string rateText, timeText;
  };
  for (const Case& c : {
           Case{queue::kStatusDownloading, 10.0f, 102400, 0, "10.0 KB/s", "-10s"},
           Case{queue::kStatusDownloading, 1.0f, 1024 * 90 + 512, 512, "1.0 KB/s", "-1:30"},
           Case{queue::kStatusDownloading, 1.0f, 1024 * 3661, 0, "1.0 KB/s", "-1:01:01"},
           Case{queue::kStatusDownloading, 0.2f, 1024, 0, "0.2 KB/s", "Unknown"},
           Case{queue::kStatusDownloading, 0.0f, 1024, 0, "0.0 KB/s", "Unknown"},
           Case{queue::kStatusDownloading, 5.0f, 0, 0, "5.0 KB/s", "Unknown"},
           Case{queue::kStatusDownloading, 5.0f, -1, 0, "5.0 KB/s", "Unknown"},
           Case{queue::kStatusStarting, 5.0f, 1024, 0, "", ""},
           Case{queue::kStatusStopped, 5.0f, 1024, 512, "", ""},
           Case{queue::kStatusCompleted, 5.0f, 1024, 1024, "", ""},
       }) {
    const LCDDownload d{.name = "a", .status = c.status, .size = c.size, .done = c.done, .rate = c.rate};
    const LCDTexts t = LCDTextsFor(d);
    EXPECT_EQ(t.rate, c.rateText) << "status " << c.status << ", rate " << c.rate;
    EXPECT_EQ(t.time, c.timeText) << "status " << c.status << ", size " << c.size;
  }
}

TEST_F(MiniWindowTest, DisplayMenuByStatus) {
  auto commands = [](const toolbox::MenuRef& m) {
    std::vector<std::string> out;
    for (const auto& i : m->items()) out.push_back(i.separator ? "-" : values::FourCCString(i.command));
    return out;
  };
  LCDDownload running{.name = "a", .status = queue::kStatusDownloading};
  EXPECT_EQ(commands(LCDContextMenu(&running, std::nullopt)), (std::vector<std::string>{"Vdet", "copy"}));
  LCDDownload done{.name = "a", .status = queue::kStatusCompleted, .hasCompleteFile = true};
  EXPECT_EQ(
      commands(LCDContextMenu(&done, "/tmp/a")),
      (std::vector<std::string>{"RFin", "-", "StaD", "-", "Edit", "Remo", "Remo", "-", "Vdet", "copy"}));
  LCDDownload stopped{.name = "a", .status = queue::kStatusStopped};
  EXPECT_EQ(commands(LCDContextMenu(&stopped, std::nullopt)),
            (std::vector<std::string>{"Edit", "QDow", "Remo", "Remo", "-", "Vdet", "copy"}));
  EXPECT_EQ(LCDContextMenu(nullptr, std::nullopt)->CountItems(), 0);
}

// A finished file's programs and destinations come as the main list's submenus: "Open With"
// before "Reveal in Finder" with the file on the item, "Send To" after "Download Again";
// each is left out while it has nothing, and both while the file is not found.
TEST_F(MiniWindowTest, DisplayMenuOffersTheFinishedFilesProgramsAndDestinations) {
  auto commands = [](const toolbox::MenuRef& m) {
    std::vector<std::string> out;
    for (const auto& i : m->items()) out.push_back(i.separator ? "-" : values::FourCCString(i.command));
    return out;
  };
  const std::string path = "/tmp/done.txt";
  auto oneProgram = [](const std::string& file) {
    auto programs = toolbox::Menu::Create(0, "Open With");
    const int i = programs->AppendItem(toolbox::MenuItem{.text = "Text Editor"});
    programs->SetItemProperty(i, values::FourCC("Truv"), kURLProperty, values::Value("editor.desktop"));
    programs->SetItemProperty(i, values::FourCC("Truv"), kFileProperty, values::Value(file));
    return programs;
  };
  auto noProgram = [](const std::string&) { return toolbox::Menu::Create(0, "Open With"); };
  const std::vector<upload::SendToMenuItem> destinations = {
      {.kind = upload::SendToKind::kHost, .title = "Office", .host = std::nullopt}};
  LCDDownload done{.name = "done.txt", .status = queue::kStatusCompleted, .hasCompleteFile = true};
  const struct {
    const char* name;
    std::optional<std::string> file;
    LCDMenuFileItems items;
    std::vector<std::string> expected;
  } cases[] = {
      {"both",
       path,
       {oneProgram, destinations},
       {"Owif", "RFin", "-", "StaD", "-", "CtFi", "-", "Edit", "Remo", "Remo", "-", "Vdet", "copy"}},
      {"no program, no destination",
       path,
       {noProgram, {}},
       {"RFin", "-", "StaD", "-", "Edit", "Remo", "Remo", "-", "Vdet", "copy"}},
      {"file not found",
       std::nullopt,
       {oneProgram, destinations},
       {"StaD", "-", "Edit", "Remo", "Remo", "-", "Vdet", "copy"}},
  };
  for (const auto& c : cases) {
    const toolbox::MenuRef menu = LCDContextMenu(&done, c.file, c.items);
    EXPECT_EQ(commands(menu), c.expected) << c.name;
    const int openWith = menu->IndexOfCommand(values::FourCC("Owif"));
    if (openWith > 0) {
      EXPECT_EQ(menu->Item(openWith)->text, "Open With");
      const values::Value* file = menu->ItemProperty(openWith, values::FourCC("Truv"), kURLProperty);
      ASSERT_TRUE(file && file->AsString()) << c.name;
      EXPECT_EQ(*file->AsString(), path);
    }
    const int sendTo = menu->IndexOfCommand(values::FourCC("CtFi"));
    if (sendTo > 0) {
      EXPECT_EQ(menu->Item(sendTo)->text, "Send To");
      ASSERT_TRUE(menu->Item(sendTo)->submenu);
      EXPECT_EQ(menu->Item(sendTo)->submenu->Item(1)->text, "Office");
    }
  }
}

}  // namespace
}  // namespace ui
