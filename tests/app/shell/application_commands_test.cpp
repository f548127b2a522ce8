// The application's own commands as a table of what each does to the settings, the
// windows and the queue; the quit rule; the tray menu as data; the services' lines; and
// the worker events of the server activity window.
#include "app/shell/commands/application_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/engine/limits/limit_settings.h"
#include "app/prefs/window/panes/filters_pane.h"
#include "app/prefs/window/panes/interface_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/shell/commands/dock_menu.h"
#include "app/shell/commands/main_menu_bar.h"
#include "app/shell/scripting/application_event_handler.h"
#include "app/shell/scripting/application_services.h"
#include "app/shell/startup/settings_hooks.h"
#include "app/shell/startup/startup.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/download_windows/edit_download_window.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/small_windows/confirmation_alerts.h"
#include "app/ui/small_windows/quit_warning_window.h"
#include "app/ui/small_windows/server_activity_window.h"
#include "app/ui/source_list/custom_list.h"
#include "app/ui/upload_windows/send_files_window.h"
#include "app/util/commands/command_codes.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/fake_updater.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_seams.h"

namespace shell {
namespace {

using values::FourCC;

class ApplicationCommandsTest : public ::testing::Test {
 protected:
  // The texts and defaults are registered before LoadPreferences, so every key the commands read
  // has a value. The event target gets the application handler that Command sends to.
  void SetUp() override {
    util::RegisterEnglishTexts();
    util::SetSettingsPreferences(&store);
    util::RegisterDefaultSettings();
    util::LoadPreferences();
    // The owners of the settings the commands change follow them as start-up makes them.
    FollowSettingsChanges();
    target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject);
    handler = InstallApplicationEventHandler(*target);
  }
  // This resets state shared between tests: the active download list, the queue-running flag, any
  // quit warning or activity window, and the remembered server transfers. The store is detached
  // and preferences are reloaded so a later test does not read this test's store.
  void TearDown() override {
    queue::gActiveDownloads.clear();
    queue::gQueueRunning = false;
    if (auto w = ui::CurrentQuitWarningWindow()) w->Release();
    if (auto* w = ui::ServerActivityWindow()) w->Release();
    ui::ForgetServerTransfers();
    util::SetSettingsPreferences(nullptr);
    util::LoadPreferences();
  }
  // A command-process event carrying the one code is sent to the target. The returned status tells
  // whether the handler took it; kEventNotHandledErr means it passed it on, as several tests below
  // check.
  runtime::Status Command(toolbox::FourCharCode command) {
    auto event = toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, {command});
    return runtime::SendEventToEventTarget(*event, *target);
  }
  // A missing key gives an empty Value, so later AsBool checks fail cleanly instead of
  // dereferencing nothing.
  values::Value Stored(const char* key) { return store.CopyValue(key).value_or(values::Value()); }
  // A key that is missing or not a bool records a test failure naming the key and returns false.
  bool StoredBool(const char* key) {
    const values::Value v = Stored(key);
    EXPECT_TRUE(v.AsBool()) << key << " is not stored";
    return v.AsBool() && *v.AsBool();
  }
  // The result stays -1 unless GetInt64 finds the field, so a missing setting can never match an
  // expected limit.
  std::int64_t StoredLimit(const char* key, const char* field) {
    std::int64_t v = -1;
    Stored(key).GetInt64(field, v);
    return v;
  }

  prefs::PreferenceStore store{testsupport::MakeTempDir("prefs")};
  std::shared_ptr<runtime::EventTarget> target;
  runtime::HandlerRef handler;
};

// The table shows that a warning needs both warnOnQuit and something moving. With
// onlyIfDownloading set, receiving or uploading alone quits at once and only downloading warns.
TEST(QuitRule, WarnsOnlyWhileSomethingMovesAndTheSettingsAsk) {
  const struct {
    bool receiving, uploading, downloading, warnOnQuit, onlyIfDownloading;
    QuitDecision decision;
  } cases[] = {
      {false, false, false, true, false, QuitDecision::kQuitNow},  // idle never warns
      {false, false, false, true, true, QuitDecision::kQuitNow},
      {false, false, true, false, false, QuitDecision::kQuitNow},  // the warning is off
      {false, false, true, true, false, QuitDecision::kWarn},
      {false, false, true, true, true, QuitDecision::kWarn},
      {false, true, false, true, true, QuitDecision::kQuitNow},  // only uploads, only-if-downloading
      {false, true, false, true, false, QuitDecision::kWarn},
      {true, false, false, true, false, QuitDecision::kWarn},
      {true, false, false, true, true, QuitDecision::kQuitNow},
  };
  // The streamed flags label a failing row, for example "00111" for downloading with both settings
  // on.
  for (const auto& c : cases)
    EXPECT_EQ(DecideQuit(c.receiving, c.uploading, c.downloading, c.warnOnQuit, c.onlyIfDownloading),
              c.decision)
        << c.receiving << c.uploading << c.downloading << c.warnOnQuit << c.onlyIfDownloading;
}

TEST_F(ApplicationCommandsTest, QuitWithARunningDownloadShowsTheWarningOnce) {
  store.Set("warnonquit", values::Value(true));
  // One id in the active downloads is enough to count as a running download for the quit check.
  queue::gActiveDownloads = {42};
  EXPECT_EQ(Command(FourCC("quit")), runtime::kNoErr);
  auto warning = ui::CurrentQuitWarningWindow();
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->IsVisible());
  // The second quit must not make a new window; the same pointer is compared.
  Command(FourCC("quit"));
  EXPECT_EQ(ui::CurrentQuitWarningWindow(), warning) << "a second quit brings the same window forward";
  // Cancel: the quit is abandoned, the next one asks afresh.
  warning->ProcessCommand(toolbox::kCommandCancel);
  EXPECT_EQ(ui::CurrentQuitWarningWindow(), nullptr);
}

TEST_F(ApplicationCommandsTest, QuitWithNothingRunningEndsTheLoopWithoutAWarning) {
  store.Set("warnonquit", values::Value(true));
  // With no active downloads the quit goes ahead without a warning, recorded before the loop
  // starts.
  Command(FourCC("quit"));
  EXPECT_EQ(ui::CurrentQuitWarningWindow(), nullptr);
  // The quit was asked for before the loop ran: the loop ends at once.
  bool timedOut = false;
  // The 60-second guard ends the loop if the recorded quit were lost and sets timedOut, so the
  // test fails instead of hanging.
  auto guard =
      runtime::Timer::Create(std::chrono::seconds(60), runtime::Nanoseconds(0), [&](runtime::Timer&) {
        timedOut = true;
        toolbox::Application::Shared().QuitEventLoop();
      });
  runtime::RunLoop::Main()->AddTimer(guard);
  runtime::RunApplicationEventLoop();
  // The timer is invalidated so it cannot fire in a later test that runs the loop.
  guard->Invalidate();
  EXPECT_FALSE(timedOut);
}

// Each row runs its commands in order and then reads the stored dictionary's limit and status. In
// the fourth row the preset sets 30 * 1024 and the second command turns the upload limit on
// without changing that preset.
TEST_F(ApplicationCommandsTest, BandwidthPresetsAndSwitches) {
  const struct {
    std::vector<const char*> commands;
    const char* key;
    std::int64_t limit;
    bool on;
  } cases[] = {
      {{"ZZZ0"}, "Bandwidth Settings", 5 * 1024, true},
      {{"ZZZ="}, "Bandwidth Settings", 1000 * 1024, true},
      {{"ZZZ3", "BWOf"}, "Bandwidth Settings", 30 * 1024, false},
      {{"GZZ3", "UBWO"}, "Upload Bandwidth Settings", 30 * 1024, true},  // the preset stays
      {{"GZZ7", "UBWf"}, "Upload Bandwidth Settings", 100 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands.front());
    for (const char* command : c.commands) {
      // The first four characters are copied into a null-terminated buffer for FourCC; every
      // command in the table is exactly four characters.
      char code[5] = {command[0], command[1], command[2], command[3], 0};
      EXPECT_EQ(Command(FourCC(code)), runtime::kNoErr) << command;
    }
    EXPECT_EQ(StoredLimit(c.key, "limit"), c.limit);
    const values::Value stored = Stored(c.key);
    const values::Value* status = stored.Find("status");
    // The status must exist and be a bool before its value is compared with the expected on or
    // off.
    ASSERT_TRUE(status && status->AsBool());
    EXPECT_EQ(*status->AsBool(), c.on);
  }
}

// The commands that change the main window's source list, with the window made as
// start-up makes it.
class ApplicationCommandsWindowTest : public ApplicationCommandsTest {
 protected:
  // The folder table is cleared and the built-in folders are added before the main window is
  // created, so its source list starts with the built-in rows. The window services and main list
  // are installed first because the window uses them.
  void SetUp() override {
    ApplicationCommandsTest::SetUp();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallWindowServices();
    testsupport::InstallMainList();
    ui::CreateMainWindow({});
    ASSERT_NE(ui::GetMainFolderList(), nullptr);
  }
  // Teardown undoes SetUp in reverse: the window goes before the services and list it uses, and
  // the base teardown runs last.
  void TearDown() override {
    ui::DisposeMainWindow();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    testsupport::RemoveWindowServices();
    queue::ClearFolderTable();
    ApplicationCommandsTest::TearDown();
  }
  static bool HasRow(std::uint32_t id) { return ui::GetMainFolderList()->GetRowByIdentifier(id) != nullptr; }
};

TEST_F(ApplicationCommandsWindowTest, HidingASectionStoresItsKeyAndDropsItsRow) {
  const struct {
    const char* command;
    const char* key;
    std::uint32_t row;  // 0: none
  } cases[] = {{"HiRe", "show remote", 0},          {"HiUp", "show uploads", 20},
               {"HiRf", "show received files", 22}, {"HiSe", "show servers", 7},
               {"HiFi", "show filters", 4},         {"HiHI", "show history", 2},
               {"HiRE", "show rendezvous", 0},      {"HiFS", "show file sharing", 0}};
  // dropped counts the sections that had a row before they were hidden. The final check fails if
  // none did, which would have left the row checks proving nothing.
  int dropped = 0;
  for (const auto& c : cases) {
    // Only a shown section has a row (the Filters section has none of its own).
    if (c.row) dropped += HasRow(c.row) ? 1 : 0;
    char code[5] = {c.command[0], c.command[1], c.command[2], c.command[3], 0};
    EXPECT_EQ(Command(FourCC(code)), runtime::kNoErr);
    const values::Value v = Stored(c.key);
    ASSERT_TRUE(v.AsBool()) << c.key;
    EXPECT_FALSE(*v.AsBool()) << c.key;
    if (c.row) {
      EXPECT_FALSE(HasRow(c.row)) << c.command;
    }
  }
  EXPECT_GT(dropped, 0) << "no section had a row to drop";
  // CurrentSettings reflects the hidden sections because SetUp called FollowSettingsChanges.
  EXPECT_FALSE(util::CurrentSettings()->showUploads);
  EXPECT_FALSE(util::CurrentSettings()->showHistory);
}

// The Window menu names the main window once, by its own item with its key: not again in
// the list of open windows, which holds the others. The item is checked while the main
// window is in front, as a listed window would be.
TEST_F(ApplicationCommandsWindowTest, TheWindowMenuNamesTheMainWindowOnce) {
  BuildMainMenuBarFor(queue::kMyDownloadsViewID, false);
  auto other = toolbox::Window::Create({.title = "Other Window", .content = {0, 0, 200, 100}});
  other->Show();
  for (const bool mainInFront : {true, false}) {
    SCOPED_TRACE(mainInFront);
    if (mainInFront)
      ui::GetMainWindow()->Select();
    else
      other->Select();
    // Pending events are processed so the change of front window is seen before the menu is
    // filled.
    toolbox::Application::Shared().ProcessPendingEvents();
    auto menu = toolbox::GetMenuBar().Find(kWindowMenuID);
    ASSERT_TRUE(menu);
    // Populate fills in the window list. Only the two titles of interest are collected, so other
    // items do not disturb the comparison.
    menu->Populate();
    std::vector<std::string> named;
    for (const auto& item : menu->items())
      if (item.text == "Truvane" || item.text == "Other Window") named.push_back(item.text);
    // Each title must appear once, main window first.
    EXPECT_EQ(named, (std::vector<std::string>{"Truvane", "Other Window"}));
    // The main window's item is found by its command, then checked for key "1" and for a check
    // mark only while it is in front.
    const int main = menu->IndexOfCommand(util::kCmdToggleMainWindow);
    EXPECT_EQ(menu->Item(main)->key_equivalent, "1");
    EXPECT_EQ(menu->ItemMark(main) == toolbox::kCheckMark, mainInFront);
  }
  other->Release();
}

// "Reveal Log File" shows the log in the file manager; before the log has a line there is
// no file, and the item is disabled rather than doing nothing.
TEST_F(ApplicationCommandsTest, RevealLogFileIsAvailableOnceTheLogExists) {
  // The log path is under the temporary home. It is removed first so the first pass sees no log
  // file.
  const std::string log = testsupport::TempHome() + "/.local/state/Truvane/Truvane Log.txt";
  std::filesystem::remove(log);
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    if (exists) testsupport::WriteFile(log, "Application startup successful\n");
    toolbox::CommandStatus status;
    // The enabled state must equal whether the file exists; an unset optional would fail in both
    // passes.
    EXPECT_EQ(UpdateApplicationCommandStatus(FourCC("RFLo"), status), runtime::kNoErr);
    EXPECT_EQ(status.enabled, std::optional<bool>(exists));
    // A fresh fake workspace each pass records reveals, so revealed holds only this pass's
    // request, and none when there is no log.
    fakes::ScopedFakeWorkspace workspace;
    Command(FourCC("RFLo"));
    EXPECT_EQ(workspace->revealed, exists ? std::vector<std::string>{log} : std::vector<std::string>{});
  }
}

// Edit opens the edit window for the selected downloads that are not busy; a running one
// in the selection is left out, and a selection of running downloads opens nothing.
class EditCommandTest : public ui::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    Create();
  }
  static bool IsEditWindow(const toolbox::Window& w) {
    return !w.IsReleased() && w.Title().starts_with(ui::kEditDownloadWindowTitle);
  }
  static std::vector<std::string> EditWindowTitles() {
    std::vector<std::string> titles;
    for (const auto& w : toolbox::Window::AllWindows())
      if (IsEditWindow(*w)) titles.push_back(w->Title());
    return titles;
  }
  static void CloseEditWindows() {
    for (const auto& w : toolbox::Window::AllWindows())
      if (IsEditWindow(*w)) w->Release();
  }
};

TEST_F(EditCommandTest, EditLeavesRunningDownloadsOut) {
  const struct {
    const char* name;
    std::vector<queue::DownloadStatus> selected;
    std::vector<std::string> windows;  // "%s": the one download's name
  } cases[] = {
      {"running only", {queue::kStatusDownloading}, {}},
      {"starting and verifying", {queue::kStatusStarting, queue::kStatusVerifying}, {}},
      {"running and stopped", {queue::kStatusDownloading, queue::kStatusStopped}, {"Edit Download: %s"}},
      {"queued and failed", {queue::kStatusQueued, queue::kStatusFailed}, {ui::kEditDownloadsWindowTitle}},
      {"completed", {queue::kStatusCompleted}, {"Edit Download: %s"}},
  };
  // n runs across all cases so every file name is unique, for example edit1.bin up to edit8.bin.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<queue::WrapperRef> downloads;
    std::string last;
    for (const queue::DownloadStatus status : c.selected) {
      downloads.push_back(Add("edit" + std::to_string(++n) + ".bin", status));
      // last ends up as the name of the last added download. In "running and stopped" that is the
      // stopped one, which is the one the single edit window names.
      last = downloads.back()->element().filename;
    }
    // The main list is refilled so the new downloads have rows before they are selected.
    ui::RefillMainList();
    Select(downloads);
    EXPECT_EQ(ProcessApplicationCommand(FourCC("Edit")), runtime::kNoErr);
    // Pump lets the edit windows open before their titles are read.
    Pump();
    std::vector<std::string> expected;
    for (std::string title : c.windows) {
      // "%s" in an expected title is replaced by last; titles without it are kept as written.
      if (const auto at = title.find("%s"); at != std::string::npos) title.replace(at, 2, last);
      expected.push_back(title);
    }
    EXPECT_EQ(EditWindowTitles(), expected);
    // The windows are closed between cases so each case counts only its own windows.
    CloseEditWindows();
  }
}

TEST_F(ApplicationCommandsTest, TogglesAndTheTrayDisplayChoices) {
  const bool hidden = util::CurrentSettings()->hideHiddenFiles;
  Command(FourCC("TSin"));
  EXPECT_EQ(StoredBool("hideHiddenFiles"), !hidden);
  Command(FourCC("DM$p"));
  EXPECT_TRUE(StoredBool("show speeds"));
  Command(FourCC("DM#I"));
  EXPECT_FALSE(StoredBool("show speeds"));
  const bool graph = util::CurrentSettings()->displayGraphInDock;
  // The setting is flipped, yet the command reports not handled, so other handlers still receive
  // it.
  EXPECT_EQ(Command(FourCC("DMB@")), runtime::kEventNotHandledErr) << "seen by the others too";
  EXPECT_EQ(StoredBool("displaygraphindock"), !graph);
  // Neither of the last two codes is taken by this handler; both return kEventNotHandledErr.
  EXPECT_EQ(Command(FourCC("clos")), runtime::kEventNotHandledErr);
  EXPECT_EQ(Command(FourCC("zzzz")), runtime::kEventNotHandledErr);
}

// Every item of the Help menu does its work: the two pages of the program's site open in
// the browser (one home page for the menu and the message window's link), the scripts
// folder in the file manager.
TEST_F(ApplicationCommandsTest, TheHelpMenusItemsOpenTheirPagesAndFolder) {
  // The menu bar is reset before and after so this test builds it fresh and leaves nothing behind.
  ResetMainMenuBar();
  ASSERT_TRUE(BuildMainMenuBarFor(queue::kMyDownloadsViewID, false));
  toolbox::MenuRef help = toolbox::GetMenuBar().Find(kHelpMenuID);
  ASSERT_NE(help, nullptr);
  const struct {
    values::FourCharCode command;
    std::string opened;
  } cases[] = {
      {FourCC("GoHo"), ui::kHomePageURL},
      {FourCC("GoFo"), std::string(ui::kHomePageURL) + "forum/"},
      {FourCC("OScF"), queue::ScriptsFolder().Path()},
  };
  // The Help menu must have exactly as many items as there are cases, so every item is exercised.
  ASSERT_EQ(help->CountItems(), static_cast<int>(std::size(cases)));
  // The scripts folder is the user's own, in the program's data folder: missing on a first
  // start, it is made so that the file manager has a folder to open.
  const std::string scripts = testsupport::TempHome() + "/.local/share/Truvane/Scripts";
  // The scripts folder is removed so the command itself has to create it before opening it.
  std::filesystem::remove_all(scripts);
  EXPECT_EQ(queue::ScriptsFolder().Path(), scripts);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    fakes::ScopedFakeWorkspace workspace;
    // IndexOfCommand gives 0 when no item has the command; menu items are counted from 1, as
    // Item(1) below shows.
    ASSERT_NE(help->IndexOfCommand(c.command), 0);
    EXPECT_EQ(Command(c.command), runtime::kNoErr);
    EXPECT_EQ(workspace->opened, std::vector<std::string>{c.opened});
    // Every opened entry that is not a web address must now be an existing directory.
    for (const std::string& opened : workspace->opened) {
      if (!opened.starts_with("http")) {
        EXPECT_TRUE(std::filesystem::is_directory(opened)) << opened;
      }
    }
  }
  ResetMainMenuBar();
}

// "Check for Updates..." is there for a build that updates itself; with the package
// manager's stand-in nothing would check, so it is disabled and does nothing.
TEST_F(ApplicationCommandsTest, CheckForUpdatesIsAvailableOnlyWithAnUpdater) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed);
    // The fake updater lives only during the installed pass and is destroyed at the end of that
    // iteration.
    std::optional<fakes::ScopedFakeUpdater> updater;
    if (installed) updater.emplace();
    toolbox::CommandStatus status;
    EXPECT_EQ(UpdateApplicationCommandStatus(FourCC("ChkV"), status), runtime::kNoErr);
    EXPECT_EQ(status.enabled, std::optional<bool>(installed));
    Command(FourCC("ChkV"));
    if (installed) {
      // Only with an updater is there a call record; on the other pass the test checks just the
      // disabled status.
      EXPECT_EQ((*updater)->calls, std::vector<std::string>{"check"});
    }
  }
}

// The online disk's sign-up page opens only where one is set; with none the command is
// disabled rather than doing nothing.
TEST_F(ApplicationCommandsTest, TheOnlineDiskSignUpCommandOpensTheSetPageOrIsDisabled) {
  // An empty page is treated like a missing key: the command is disabled and nothing opens.
  const struct {
    std::optional<std::string> page;
    bool enabled;
  } cases[] = {
      {std::nullopt, false}, {std::string(), false}, {std::string("https://disk.example/join"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.value_or("(none)"));
    if (c.page)
      store.Set("iDisk sign-up page", values::Value(*c.page));
    else
      store.Remove("iDisk sign-up page");
    toolbox::CommandStatus status;
    EXPECT_EQ(UpdateApplicationCommandStatus(FourCC("tDma"), status), runtime::kNoErr);
    EXPECT_EQ(status.enabled, std::optional<bool>(c.enabled));
    fakes::ScopedFakeWorkspace workspace;
    EXPECT_EQ(Command(FourCC("tDma")), runtime::kNoErr);
    EXPECT_EQ(workspace->opened, c.enabled ? std::vector<std::string>{*c.page} : std::vector<std::string>{});
  }
  // The key is removed so later tests do not see a page set.
  store.Remove("iDisk sign-up page");
}

// Move to Trash with My Downloads shown: the finished files still found go to the Trash in
// one batch and the move can be undone; a download whose file is gone, and one not
// finished, are passed over.
TEST_F(ApplicationCommandsTest, MoveToTrashTakesTheFinishedFilesOfMyDownloads) {
  // The queue and folder tables are cleared and the built-ins added back, so My Downloads holds
  // only the four downloads added below.
  queue::ClearQueueTables();
  queue::ClearFolderTable();
  queue::AddMissingBuiltInFolders();
  const std::string dir = testsupport::MakeTempDir("trash");
  std::uint32_t uid = 9100;
  // uids start at 9101. A finished download gets a file URL whether or not its file is written,
  // and an unfinished one gets no URL, so "gone.bin" points at a missing file.
  auto add = [&](const std::string& name, bool finished, bool onDisk) {
    auto w = queue::DownloadQueueWrapper::Create();
    auto& e = w->element();
    e.filename = name;
    e.uid = ++uid;
    e.status = finished ? queue::kStatusCompleted : queue::kStatusQueued;
    if (finished) {
      if (onDisk) testsupport::WriteFile(dir + "/" + name, "done");
      e.completeURL = values::FileUrlFromPath(dir + "/" + name, false);
    }
    queue::QueueItemsSet(e.uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
  };
  add("a.bin", true, true);
  add("b.bin", true, true);
  add("gone.bin", true, false);
  add("waiting.bin", false, false);
  // My Downloads is displayed so the command acts on that view's downloads.
  ui::DisplayViews({queue::kMyDownloadsViewID});
  fakes::ScopedFakeWorkspace workspace;
  EXPECT_EQ(Command(FourCC("MvTT")), runtime::kNoErr);
  // One batch means a single recycle request, holding the shared folder and both existing names.
  ASSERT_EQ(workspace->recycles.size(), 1u);
  EXPECT_EQ(workspace->recycles[0].folder, dir);
  auto names = workspace->recycles[0].names;
  // The names are sorted because the test does not fix their order in the batch.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_TRUE(queue::TruvaneUndo::Shared().CanUndo());
  EXPECT_NE(queue::TruvaneUndo::Shared().UndoMenuItemTitle().find("Move 2 Downloads to Trash"),
            std::string::npos)
      << queue::TruvaneUndo::Shared().UndoMenuItemTitle();
  // The undo stack, views and tables are cleared so later tests start empty.
  queue::TruvaneUndo::Shared().RemoveAllActions();
  ui::ClearDisplayedViews();
  queue::ClearFolderTable();
  queue::ClearQueueTables();
}

// Undo puts the trashed files back, and Redo (enabled, named as the move was) sends them
// to the Trash again, as often as the person goes back and forth.
TEST_F(ApplicationCommandsTest, RedoAfterUndoingMoveToTrashTrashesTheFilesAgain) {
  queue::ClearQueueTables();
  queue::ClearFolderTable();
  queue::AddMissingBuiltInFolders();
  auto& undo = queue::TruvaneUndo::Shared();
  undo.RemoveAllActions();
  const std::string dir = testsupport::MakeTempDir("retrash");
  // The files subfolder of the Trash is where the trashed files are counted.
  const std::string trash = files::StandardFolderRef(files::StandardFolder::kTrash).Path() + "/files";
  std::uint32_t uid = 9200;
  for (const char* name : {"a.bin", "b.bin"}) {
    auto w = queue::DownloadQueueWrapper::Create();
    auto& e = w->element();
    e.filename = name;
    e.uid = ++uid;
    e.status = queue::kStatusCompleted;
    testsupport::WriteFile(dir + "/" + name, name);
    e.completeURL = values::FileUrlFromPath(dir + "/" + name, false);
    queue::QueueItemsSet(e.uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
  }
  // The count is a prefix test on entry names. The error_code overload keeps a missing Trash
  // folder from throwing, and that case counts zero.
  const auto inTrash = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(trash, ec))
      n += entry.path().filename().string().rfind("a.bin", 0) == 0 ||
           entry.path().filename().string().rfind("b.bin", 0) == 0;
    return n;
  };
  // The baseline excludes files of the same names left in the Trash by earlier runs.
  const std::size_t trashedBefore = inTrash();
  ui::DisplayViews({queue::kMyDownloadsViewID});
  ASSERT_EQ(Command(FourCC("MvTT")), runtime::kNoErr);
  ASSERT_FALSE(std::filesystem::exists(dir + "/a.bin"));
  ASSERT_EQ(inTrash(), trashedBefore + 2);

  struct Step {
    const char* name;
    void (queue::TruvaneUndo::*act)();
    bool inFolder;
    bool canUndo, canRedo;
  } steps[] = {
      {"undo", &queue::TruvaneUndo::Undo, true, false, true},
      {"redo", &queue::TruvaneUndo::Redo, false, true, false},
      {"undo again", &queue::TruvaneUndo::Undo, true, false, true},
      {"redo again", &queue::TruvaneUndo::Redo, false, true, false},
  };
  // The steps run in order on the shared undo stack, each starting from the state the previous one
  // left. The final "redo again" shows that repeated cycles keep working.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    (undo.*step.act)();
    for (const char* name : {"a.bin", "b.bin"}) {
      EXPECT_EQ(std::filesystem::exists(dir + "/" + name), step.inFolder) << name;
      if (step.inFolder) {
        EXPECT_EQ(testsupport::ReadFile(dir + "/" + name), name);
      }
    }
    EXPECT_EQ(inTrash(), trashedBefore + (step.inFolder ? 0 : 2));
    EXPECT_EQ(undo.CanUndo(), step.canUndo);
    EXPECT_EQ(undo.CanRedo(), step.canRedo);
    // The title is read from whichever action is currently possible and must still name the move.
    const std::string named = step.canRedo ? undo.RedoMenuItemTitle() : undo.UndoMenuItemTitle();
    EXPECT_NE(named.find("Move 2 Downloads to Trash"), std::string::npos) << named;
  }
  undo.RemoveAllActions();
  ui::ClearDisplayedViews();
  queue::ClearFolderTable();
  queue::ClearQueueTables();
}

std::vector<std::string> Titles(const toolbox::Menu& menu) {
  std::vector<std::string> out;
  // Separators become "-" so a menu's shape can be compared as a list of strings.
  for (const auto& item : menu.items()) out.push_back(item.separator ? "-" : item.text);
  return out;
}

TEST_F(ApplicationCommandsTest, TheTrayMenuBySimpleAndAdvancedInterface) {
  queue::gQueueRunning = false;
  store.Set("show speeds", values::Value(false));
  // The simple build has Start Queue because gQueueRunning was set false above. Speeds are off, so
  // item 1 of the display submenu is unmarked.
  auto simple = BuildDockMenu(true);
  // The way back to a closed main window comes first in either.
  // ... and Quit last: with the main window closed the tray is the way out as well.
  EXPECT_EQ(Titles(*simple), (std::vector<std::string>{"Show Truvane", "-", "Tray Icon", "Start Queue",
                                                       "Open Download Folder", "-", "Quit Truvane"}));
  // Items count from 1, so Item(CountItems()) is the last item, which must be Quit.
  EXPECT_EQ(simple->Item(simple->CountItems())->command, toolbox::kCommandQuit);
  EXPECT_EQ(simple->Item(1)->command, FourCC("SMWi"));
  EXPECT_EQ(simple->Item(4)->command, FourCC("Star"));
  auto display = simple->Item(3)->submenu;
  ASSERT_TRUE(display);
  EXPECT_EQ(display->id(), kDockDisplayMenuID);
  EXPECT_EQ(display->ItemMark(1), 0u) << "show speeds is off";
  EXPECT_EQ(display->ItemMark(2), toolbox::kCheckMark);

  // With the queue running the fourth item becomes Stop Queue, and with speeds on the display
  // submenu's first item is checked.
  queue::gQueueRunning = true;
  store.Set("show speeds", values::Value(true));
  auto advanced = BuildDockMenu(false);
  EXPECT_EQ(advanced->Item(3)->submenu->ItemMark(1), toolbox::kCheckMark);
  EXPECT_EQ(Titles(*advanced),
            (std::vector<std::string>{"Show Truvane", "-", "Tray Icon", "Stop Queue", "Open Download Folder",
                                      "Open Received Files Folder", "-", "Local Network", "Connect To", "-",
                                      "Favourites", "-", "Quit Truvane"}));
  EXPECT_EQ(advanced->Item(advanced->CountItems())->command, toolbox::kCommandQuit);
  EXPECT_EQ(advanced->Item(1)->command, FourCC("SMWi"));
  EXPECT_EQ(advanced->Item(4)->command, FourCC("Stop"));
  // Item 8, "Local Network", has a submenu with one disabled "None Available" item.
  auto bonjour = advanced->Item(8)->submenu;
  ASSERT_TRUE(bonjour);
  ASSERT_EQ(bonjour->CountItems(), 1);
  EXPECT_EQ(bonjour->Item(1)->text, "None Available");
  EXPECT_FALSE(bonjour->IsItemEnabled(1));
  auto connect = advanced->Item(9)->submenu;
  ASSERT_TRUE(connect);
  std::vector<std::string> presets;
  for (const auto& item : connect->items()) presets.push_back(values::FourCCString(item.command));
  // The connect submenu's commands are compared as four-character strings, in menu order.
  EXPECT_EQ(presets, (std::vector<std::string>{"ConF", "Conf", "Coni", "ConI", "Conw", "ConW", "ConS"}));
  // An item that is not in the submenu built last does nothing (and is taken).
  EXPECT_EQ(Command(kDockFavouriteCommand + 5), runtime::kNoErr);
  EXPECT_EQ(Command(kDockBonjourCommand + 0), runtime::kNoErr);

  // The menu also comes as the answer to the Dock-menu event.
  runtime::Event ask(kEventClassAppl, kEventAppGetDockMenu);
  EXPECT_EQ(runtime::SendEventToEventTarget(ask, *target), runtime::kNoErr);
  EXPECT_TRUE(ask.Has(kParamDockMenu));
}

// Lines are split on \n or \r and trimmed, and lines of one character or none are dropped. So " x
// " and the "c" of "ab\rc" vanish, and empty text gives no lines.
TEST(ServiceLines, TrimmedLinesLongerThanOneCharacter) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"http://a.example/x\nhttp://b.example/y", {"http://a.example/x", "http://b.example/y"}},
      {"  http://a.example/x  \r\n\r\n x \n", {"http://a.example/x"}},
      {"ab\rc", {"ab"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ServiceURLLines(c.text), c.lines) << c.text;
}

// A service event whose name is not one of the two, or that has no name at all, is left unhandled.
TEST_F(ApplicationCommandsTest, ServiceNamesOtherThanTheTwoAreNotHandled) {
  runtime::Event other(kEventClassService, kEventServicePerform);
  other.SetString(kServiceMessageParam, "printfile");
  EXPECT_EQ(runtime::SendEventToEventTarget(other, *target), runtime::kEventNotHandledErr);
  runtime::Event none(kEventClassService, kEventServicePerform);
  EXPECT_EQ(runtime::SendEventToEventTarget(none, *target), runtime::kEventNotHandledErr);
}

TEST_F(ApplicationCommandsTest, SpeedSamplesReachTheActivityWindowOnlyWhileItIsOpen) {
  auto sample = [&](std::int32_t bytes) {
    runtime::Event e(kEventClassActivityRate, 1);
    e.SetInt32(runtime::kParamDirectObject, bytes);
    runtime::SendEventToEventTarget(e, *target);
  };
  // This sample arrives while the window is closed, so it is not kept for the mean.
  sample(5000);  // no window: nothing kept
  EXPECT_EQ(Command(FourCC("VSAc")), runtime::kNoErr);
  toolbox::Window* window = ui::ServerActivityWindow();
  ASSERT_TRUE(window);
  auto rate = [&] {
    return window->FindControl(toolbox::kApplicationSignature, ui::kActivityRateTextID)->Text();
  };
  // The mean of the last five seconds: the sample taken while closed is not among them.
  sample(1000);
  EXPECT_EQ(rate(), "0.2 KB/s");
  sample(2000);
  EXPECT_EQ(rate(), "0.6 KB/s");
}

TEST_F(ApplicationCommandsTest, FileServerTransfersBecomeRowsOfTheActivityWindow) {
  // Each transfer is keyed by ID__. Both are started before the window opens, so the window must
  // pick up transfers already known.
  auto started = [&](std::uint32_t id, const char* file) {
    runtime::Event e(kEventClassFileServer, kFileServerTransferStarted);
    e.SetString(FourCC("Fnam"), file);
    e.SetString(FourCC("Unam"), "guest");
    e.SetString(FourCC("IP__"), "192.0.2.7");
    e.SetUInt32(FourCC("ID__"), id);
    runtime::SendEventToEventTarget(e, *target);
  };
  auto ended = [&](std::uint32_t id) {
    runtime::Event e(kEventClassFileServer, kFileServerTransferEnded);
    e.SetUInt32(FourCC("ID__"), id);
    runtime::SendEventToEventTarget(e, *target);
  };
  started(1, "a.iso");
  started(2, "b.iso");
  ui::ShowServerActivityWindow();
  toolbox::Window* window = ui::ServerActivityWindow();
  auto count = [&] {
    return window->FindControl(toolbox::kApplicationSignature, ui::kActivityCountTextID)->Text();
  };
  EXPECT_EQ(count(), "2") << "transfers started before the window opened are shown";
  ended(1);
  // An ID that was never started is ignored, leaving the count at 1.
  ended(7);  // unknown: nothing
  EXPECT_EQ(count(), "1");
  ASSERT_EQ(ui::ServerTransfers().size(), 1u);
  EXPECT_EQ(ui::ServerTransfers().begin()->second.file, "b.iso");
  // Showing the window again returns the open one rather than a second window.
  EXPECT_EQ(ui::ShowServerActivityWindow(), window) << "one activity window";
  // A screenshot is saved only when the environment variable names a folder.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    window->GrabToPng(std::string(keep) + "/server_activity_window.png");
}

TEST_F(ApplicationCommandsTest, TheWindowMenusCommandsActOnTheFrontWindow) {
  auto first = toolbox::Window::Create({.title = "First", .content = {10, 10, 200, 100}});
  auto second = toolbox::Window::Create({.title = "Second", .content = {40, 40, 200, 100}});
  // Selecting first and then second leaves second in front once pending events are processed.
  first->Select();
  second->Select();
  toolbox::Application::Shared().ProcessPendingEvents();
  ASSERT_EQ(toolbox::Window::FrontWindow(), second);
  EXPECT_EQ(Command(FourCC("rotw")), runtime::kNoErr);
  toolbox::Application::Shared().ProcessPendingEvents();
  EXPECT_NE(toolbox::Window::FrontWindow(), second) << "cycling brings another window forward";
  EXPECT_EQ(Command(FourCC("bfrt")), runtime::kNoErr);
  // After the last command both windows must still be visible.
  EXPECT_TRUE(first->IsVisible() && second->IsVisible());
  first->Release();
  second->Release();
}

TEST_F(ApplicationCommandsTest, CommandsThatNameAPaneOpenThePreferencesOnIt) {
  const struct {
    queue::ViewID view;
    toolbox::FourCharCode command;
    int pane;
  } cases[] = {
      {queue::kMyDownloadsViewID, FourCC("pref"),
       prefs_window::kGeneralPane},  // nothing stored: the fallback
      {queue::kMyDownloadsViewID, FourCC("S!Fi"), prefs_window::kFiltersPane},
      {queue::kFiltersViewID, FourCC("New+"), prefs_window::kFiltersPane},
      {queue::kHistoryViewID, FourCC("GtIf"), prefs_window::kInterfacePane},
  };
  // The shown view is saved and restored at the end, since each case sets gCurrentViewID.
  const queue::ViewID shown = gCurrentViewID;
  for (const auto& c : cases) {
    gCurrentViewID = c.view;
    toolbox::CommandStatus status;
    // Not decided here means enabled, as every command without a rule of its own.
    if (UpdateApplicationCommandStatus(c.command, status) == runtime::kNoErr) {
      EXPECT_EQ(status.enabled, std::optional<bool>(true)) << c.command;
    }
    EXPECT_EQ(Command(c.command), runtime::kNoErr) << c.command;
    ASSERT_NE(prefs_window::GetPreferencesWindow(), nullptr) << c.command;
    EXPECT_EQ(prefs_window::CurrentPreferencesPane(), c.pane) << c.command;
    prefs_window::GetPreferencesWindow()->Release();
    // "last pref pane" is removed after each case. The first case needs nothing stored to reach
    // its fallback pane, and each later case must not inherit a stored pane.
    store.Remove("last pref pane");
  }
  // In My Uploads "New" (the File menu's item and key, the toolbar's Add) and "New+" ask
  // for one file and open the send-files window for it; a cancelled chooser opens nothing.
  gCurrentViewID = queue::kMyUploadsViewID;
  for (const values::FourCharCode command : {FourCC("New "), FourCC("New+")}) {
    SCOPED_TRACE(ui::CommandCodeText(command));
    // Two answers are queued: the file for the first command, then an empty choice standing for a
    // cancelled chooser on the second.
    fakes::ScopedScriptedPresenter presenter;
    const std::string file = testsupport::MakeTempDir("new-upload") + "/sent.bin";
    testsupport::WriteFile(file, "x");
    presenter->open_files_answers.push_back({file});
    presenter->open_files_answers.push_back({});
    auto sendWindows = [] {
      std::vector<toolbox::Window*> open;
      for (const auto& w : toolbox::Window::AllWindows())
        if (!w->IsReleased() && ui::SendFilesControllerFor(*w)) open.push_back(w.get());
      return open;
    };
    EXPECT_EQ(Command(command), runtime::kNoErr);
    ASSERT_EQ(presenter->open_files_requests.size(), 1u);
    EXPECT_EQ(presenter->open_files_requests[0].title, "Choose a file to send");
    EXPECT_FALSE(presenter->open_files_multiple[0]) << "one file";
    auto open = sendWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->Title(), "Send sent.bin");
    // The send window is cancelled so the second command starts with none open.
    ui::SendFilesControllerFor(*open[0])->cancel();
    // The second command takes the empty answer, so no send window must open.
    EXPECT_EQ(Command(command), runtime::kNoErr);
    EXPECT_TRUE(sendWindows().empty());
  }
  gCurrentViewID = shown;
}

TEST_F(ApplicationCommandsWindowTest, RevealRequestSelectsMyDownloadsAndForgetsThePendingMark) {
  // History is selected first, so a later selection of My Downloads can only come from the reveal
  // event.
  if (const ui::RowRef history = ui::GetMainFolderList()->GetRowByIdentifier(queue::kHistoryViewID))
    ui::GetMainFolderList()->SelectRow(history);
  // The pending mark is set before the reveal. An event for an unknown uid must still clear the
  // mark and select My Downloads.
  SetRevealPending(true);
  runtime::Event reveal(util::kEventClassApplication, kEventAppRevealDownload);
  reveal.SetUInt32(FourCC("QUid"), 1234);  // not in the queue: nothing revealed
  EXPECT_EQ(runtime::SendEventToEventTarget(reveal, *target), runtime::kNoErr);
  EXPECT_FALSE(IsRevealPending());
  const ui::RowRef selected = ui::GetMainFolderList()->GetSelectedRow();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->identifier, queue::kMyDownloadsViewID);
}

}  // namespace
}  // namespace shell
