// The main window's commands: which handler takes which command, what the window's own
// commands do to the queue and the list, the status line's words, and the bandwidth
// button's menu switching the limit in force.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/favourites/favourites.h"
#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/download_files.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/bandwidth_menu.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/main_window/window_commands.h"
#include "app/ui/source_list/custom_list.h"
#include "app/ui/views/small_views.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/tasks/message_queue.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/fake_scripting_services.h"
#include "tests/fakes/scripted_confirmations.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

using values::FourCC;

// Builds a command event of the given kind for the four-character code and sends it. A nonzero
// menu id also sets item 1. When `enabled` is given, it is read back from kParamCommandEnabled
// after the send, and is false when no handler set it.
runtime::Status SendTo(runtime::EventTarget& target, std::uint32_t kind, const char* command,
                       std::int16_t menu = 0, bool* enabled = nullptr) {
  auto event = toolbox::MakeCommandEvent(kind, toolbox::Command{Code(command), menu, menu ? 1 : 0});
  const runtime::Status status = target.Send(*event);
  if (enabled) *enabled = event->Get<bool>(toolbox::kParamCommandEnabled).value_or(false);
  return status;
}

class WindowCommandsTest : public MainWindowFixture {
 protected:
  // Window() sends to the main window. List() sends to the list area control's target.
  runtime::EventTarget& Window() { return *GetMainWindow()->target(); }
  runtime::EventTarget& List() { return *FindMainControl(mainwindow::kListArea)->target(); }
};

// Each code is sent once. kNoErr must come back only from a handler that takes it: "Remo" is taken
// from the list but not from the window, and "zzzz" from neither.
TEST_F(WindowCommandsTest, EachHandlerTakesItsCommandsAndLetsTheOthersThrough) {
  Create();
  struct {
    const char* command;
    bool fromList;  // sent to the list (its handler first), else to the window
    bool handled;
  } cases[] = {
      {"MvIT", false, true}, {"QTog", false, true},  {"UQTg", false, true},  {"sall", false, true},
      {"Snon", false, true}, {"MtbS", false, true},  {"SbSC", false, true},  {"Remo", true, true},
      {"copy", true, true},  {"Remo", false, false}, {"StaD", false, false}, {"New ", false, false},
      {"zzzz", true, false}, {"TRem", false, false},
  };
  for (const auto& c : cases) {
    const runtime::Status status =
        SendTo(c.fromList ? List() : Window(), toolbox::kEventCommandProcess, c.command);
    EXPECT_EQ(status == runtime::kNoErr, c.handled) << c.command << (c.fromList ? " from the list" : "");
    // Each queue toggle is sent again as an event of kind 1. After the loop, the download queue
    // must not be running.
    if (std::string(c.command) == "QTog" || std::string(c.command) == "UQTg") SendTo(Window(), 1, c.command);
  }
  EXPECT_FALSE(queue::gQueueRunning);
  // Clears both start-pending flags, so the toggles leave nothing for later tests.
  queue::gQueueStartPending = queue::gUploadQueueStartPending = false;
}

// Asks each command for its status. "past" is enabled only with a URL on the clipboard, "clos" is
// enabled with an empty one, and an unknown code goes unhandled.
TEST_F(WindowCommandsTest, StatusOfTheWindowsOwnCommands) {
  Create();
  struct {
    const char* clipboard;
    const char* command;
    bool handled;
    bool enabled;
  } cases[] = {
      {"", "copy", true, false},  {"", "clos", true, true},  {"", "clea", true, false},
      {"", "cut ", true, false},  {"", "past", true, false}, {"http://example.org/a", "past", true, true},
      {"", "xxxx", false, false},
  };
  for (const auto& c : cases) {
    // Set before each case, so "past" answers for that case's clipboard.
    toolbox::SetClipboardText(c.clipboard);
    bool enabled = false;
    const runtime::Status status =
        SendTo(Window(), toolbox::kEventCommandUpdateStatus, c.command, 0, &enabled);
    EXPECT_EQ(status == runtime::kNoErr, c.handled) << c.command << " [" << c.clipboard << "]";
    EXPECT_EQ(enabled, c.enabled) << c.command << " [" << c.clipboard << "]";
  }
}

// Host 2 alone has a Bonjour name. "R!Re" and "D!Re" act on hosts 1 and 3, while "R!Rn" and "D!Rn"
// act on host 2.
TEST_F(WindowCommandsTest, PeerCommandsReloadOrCloseThePeersOfTheirKind) {
  Create();
  auto owned = std::make_unique<FakePeerHosts>();
  // A raw pointer is kept so the fake's records can still be read after Set takes ownership.
  FakePeerHosts* peers = owned.get();
  for (std::uint32_t id : {1, 2, 3}) {
    sharing::PeerHost host;
    host.hostID = id;
    host.address = "127.0.0." + std::to_string(id);
    if (id == 2) host.bonjourName = "Kitchen";
    peers->hosts.push_back(host);
  }
  sharing::PeerHostsServiceSlot::Set(std::move(owned));
  struct {
    const char* command;
    std::vector<std::uint32_t> refreshed, disconnected;
  } cases[] = {
      {"R!Re", {1, 3}, {}},
      {"R!Rn", {2}, {}},
      {"D!Re", {}, {1, 3}},
      {"D!Rn", {}, {2}},
  };
  for (const auto& c : cases) {
    // Cleared per case, so each sees only its own calls.
    peers->refreshed.clear();
    peers->disconnected.clear();
    EXPECT_EQ(SendTo(Window(), toolbox::kEventCommandProcess, c.command), runtime::kNoErr) << c.command;
    EXPECT_EQ(peers->refreshed, c.refreshed) << c.command;
    EXPECT_EQ(peers->disconnected, c.disconnected) << c.command;
  }
  // Empties the slot so later tests do not reach the fake.
  sharing::PeerHostsServiceSlot::Set(nullptr);
}

// The list's Refresh, Disconnect and Add to My Servers on copies' rows reach their sessions:
// a copy reached by address, and one found by Bonjour through the session open with it.
TEST_F(WindowCommandsTest, RemoteItemCommandsOnCopiesReachTheirSessions) {
  Create();
  // Session is a copy reached by address. It has no Bonjour name, and its hostID is the id it was
  // made with.
  class Session : public sharing::PeerHostRow {
   public:
    explicit Session(std::uint32_t id) : id_(id) {}
    std::string address() const override { return "127.0.0.1:2550"; }
    std::string user() const override { return "Guest"; }
    std::optional<std::string> bonjourServiceName() const override { return std::nullopt; }
    std::uint32_t hostID() const override { return id_; }

   private:
    std::uint32_t id_;
  };
  // Found is a copy found by Bonjour whose open session is Session(2). That is how host 2 is
  // reached.
  class Found : public sharing::BonjourPeerRow {
   public:
    std::string serviceName() const override { return "Kitchen"; }
    std::shared_ptr<sharing::PeerHostRow> connection() const override { return std::make_shared<Session>(2); }
    bool wasOpen() const override { return true; }
  };
  auto owned = std::make_unique<FakePeerHosts>();
  FakePeerHosts* peers = owned.get();
  sharing::PeerHost office;
  office.hostID = 1;
  office.address = "127.0.0.1";
  office.port = 2550;
  office.displayName = "Office";
  sharing::PeerHost kitchen;
  kitchen.hostID = 2;
  kitchen.address = "127.0.0.2";
  kitchen.port = 2550;
  kitchen.bonjourName = "Kitchen";
  // Office and Kitchen are the names the favourites saved below are looked up by.
  peers->hosts = {office, kitchen};
  sharing::PeerHostsServiceSlot::Set(std::move(owned));
  // Cleared so the name lookups find only what "Add to My Servers" adds.
  browser::ClearFavourites();
  const std::vector<queue::MainListItem> rows = {queue::MakeListItem(std::make_shared<Session>(1)),
                                                 queue::MakeListItem(std::make_shared<Found>())};
  GetMainList()->AddRows(rows, nullptr);
  GetMainList()->SelectRows(rows);
  ASSERT_EQ(GetMainList()->SelectedRows().size(), 2u);

  EXPECT_EQ(SendTo(List(), toolbox::kEventCommandProcess, "RFFl"), runtime::kNoErr);
  // Refresh reaches host 1 through its own row and host 2 through Found's session.
  EXPECT_EQ(peers->refreshed, (std::vector<std::uint32_t>{1, 2}));
  // Written byte by byte, because the code's last byte is 0xC4.
  const std::string addToMyServers = {'A', 'M', 'y', static_cast<char>(0xC4)};
  EXPECT_EQ(SendTo(List(), toolbox::kEventCommandProcess, addToMyServers.c_str()), runtime::kNoErr);
  ASSERT_TRUE(browser::FavouriteFindByName("Office"));
  EXPECT_EQ(browser::FavouriteFindByName("Office")->hostType(), browser::kHostPeerByAddress);
  ASSERT_TRUE(browser::FavouriteFindByName("Kitchen"));
  EXPECT_EQ(browser::FavouriteFindByName("Kitchen")->hostType(), browser::kHostBonjourPeer);
  EXPECT_EQ(SendTo(List(), toolbox::kEventCommandProcess, "DcFl"), runtime::kNoErr);
  EXPECT_EQ(peers->disconnected, (std::vector<std::uint32_t>{1, 2}));
  browser::ClearFavourites();
  sharing::PeerHostsServiceSlot::Set(nullptr);
}

// "MvIT" moves only the queued downloads in the selection to the front. Among themselves they keep
// their queue order, whatever the selection order.
TEST_F(WindowCommandsTest, MoveToTopTakesOnlyQueuedDownloadsAndKeepsTheirOrder) {
  Create();
  const auto a = Add("a", queue::kStatusStopped), b = Add("b", queue::kStatusStopped);
  const auto c = Add("c", queue::kStatusStopped), running = Add("r", queue::kStatusDownloading);
  // Only a, b and c are enqueued, not the running download.
  for (const auto& w : {a, b, c}) queue::EnqueueElement(w);
  ui::RefillMainList();
  const auto order = [] {
    std::string s;
    for (auto uid : queue::gQueueOrder) s += queue::LookUpDownloadWrapper(uid)->element().filename;
    return s;
  };
  ASSERT_EQ(order(), "abc");
  Select({running});
  SendTo(Window(), toolbox::kEventCommandProcess, "MvIT");
  EXPECT_EQ(order(), "abc") << "a running download does not move";
  // Worked example: from queue "abc", selecting c, running and b moves b and c to the front in
  // queue order, b then c. a follows, and the running download is skipped, giving "bca".
  Select({c, running, b});
  SendTo(Window(), toolbox::kEventCommandProcess, "MvIT");
  EXPECT_EQ(order(), "bca");
}

TEST_F(WindowCommandsTest, SelectAllAndNoneAndNextPreviousRows) {
  Create();
  const auto a = Add("a", queue::kStatusStopped), b = Add("b", queue::kStatusStopped);
  ui::RefillMainList();
  SendTo(Window(), toolbox::kEventCommandProcess, "sall");
  EXPECT_EQ(GetMainList()->SelectedRows().size(), 2u);
  SendTo(Window(), toolbox::kEventCommandProcess, "Snon");
  EXPECT_TRUE(GetMainList()->SelectedRows().empty());
  // Passing nullptr gives the first row. From there the next and previous rows wrap round both
  // ends.
  const auto first = GetNextBrowserItem(nullptr);
  ASSERT_TRUE(first);
  const auto second = GetNextBrowserItem(&*first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->address(), second->address());
  EXPECT_EQ(GetNextBrowserItem(&*second)->address(), first->address()) << "past the last comes the first";
  EXPECT_EQ(GetPreviousBrowserItem(&*first)->address(), second->address())
      << "before the first comes the last";
}

TEST_F(WindowCommandsTest, SensitiveServersTakeEachHostOnceAndGiveItBack) {
  Create();
  const auto a = Add("a", queue::kStatusStopped);
  // Download a has two sources: dl.example.org and mirror.example.net.
  a->element().urlData = {
      values::Value(values::Dictionary{{"url", values::Value("http://dl.example.org/a")}}),
      values::Value(values::Dictionary{{"url", values::Value("ftp://mirror.example.net/a")}})};
  const auto b = Add("b", queue::kStatusStopped);
  b->element().urlData = {
      values::Value(values::Dictionary{{"url", values::Value("http://dl.example.org/b")}})};
  ui::RefillMainList();
  const auto rules = [] { return util::CurrentSettings()->blackList; };
  // Reads the stored preference array, with "?" for an entry that is not a string. It must agree
  // with the live rules after each step.
  const auto stored = [] {
    std::vector<std::string> out;
    if (auto list = util::SettingsPreferences().GetArray("blackList"))
      for (const auto& v : *list) out.push_back(v.AsString() ? *v.AsString() : "?");
    return out;
  };
  // Built from bytes because each code ends in 0xBF. send takes the code itself, unlike SendTo.
  const values::FourCharCode add = values::FourCCFromBytes('S', 'S', 'b', 0xBF);
  const values::FourCharCode remove = values::FourCCFromBytes('S', 'S', 'R', 0xBF);
  const auto send = [&](values::FourCharCode command) {
    auto event = toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, toolbox::Command{command, 0, 0});
    return Window().Send(*event);
  };
  // Starts with ".example.net", which already covers mirror.example.net.
  util::ChangeSettings([](util::Settings& s) { s.blackList = {".example.net"}; });
  struct {
    std::vector<queue::WrapperRef> selection;
    values::FourCharCode command;
    std::vector<std::string> after;
  } steps[] = {
      // mirror.example.net is covered by its rule already; dl.example.org comes once.
      {{a, b}, add, {".example.net", "dl.example.org"}},
      {{b}, add, {".example.net", "dl.example.org"}},
      // Removing takes only hosts listed as they are: the rule stays.
      {{a}, remove, {".example.net"}},
  };
  for (const auto& step : steps) {
    Select(step.selection);
    ASSERT_EQ(send(step.command), runtime::kNoErr);
    EXPECT_EQ(rules(), step.after);
    EXPECT_EQ(stored(), step.after);
  }
}

// Removing a folder asks only when the folder holds a finished file on disk. Answer 0 keeps the
// folder, answer 1 removes it, and in both cases the download and its file stay.
TEST_F(WindowCommandsTest, RemovingAFolderAsksOnlyWhenItHoldsFiles) {
  queue::AddFolder(0x100001, "Empty");
  queue::AddFolder(0x100002, "Full");
  Create();
  const auto w = Add("kept.iso", queue::kStatusCompleted);
  // A finished file on disk is what makes a folder hold files.
  const std::string file = testsupport::MakeTempDir("finished") + "/kept.iso";
  testsupport::WriteFile(file, "data");
  // The complete URL and the alias both point at the file written just above.
  w->element().completeURL = values::FileUrlFromPath(file, false);
  w->element().completeFile = queue::MakeAliasBytes(files::FileRef(file));
  queue::AddElementToFolder(w, 0x100002);
  struct {
    std::uint32_t folder;
    std::vector<int> answers;  // the confirmation's, when asked
    std::size_t asked;
    bool removed;
  } cases[] = {
      {0x100001, {}, 0, true},    // no files: nothing asked
      {0x100002, {0}, 1, false},  // cancelled: the folder stays
      {0x100002, {1}, 1, true},   // 1 keeps the files
  };
  for (const auto& c : cases) {
    fakes::ScopedConfirmations confirm;
    for (int a : c.answers) confirm->answers.push_back(a);
    CustomList& sources = *GetMainFolderList();
    sources.SelectRow(sources.GetRowByIdentifier(c.folder));
    SendTo(Window(), toolbox::kEventCommandProcess, "RmFl");
    EXPECT_EQ(confirm->asked.size(), c.asked) << c.folder;
    EXPECT_EQ(queue::LookUpFolder(c.folder) == nullptr, c.removed) << c.folder;
  }
  EXPECT_TRUE(queue::LookUpDownloadWrapper(w->uid())) << "the folder's download stays in the queue";
  EXPECT_TRUE(std::ifstream(file).good()) << "and its file on disk";
}

// "Clear all filters" (the Filters row's menu) asks first while removals are confirmed, and
// a cancel keeps every filter.
TEST_F(WindowCommandsTest, ClearAllFiltersAsksFirstThenEmptiesTheFilters) {
  Create();
  struct {
    bool confirm;
    std::vector<int> answers;
    std::size_t asked;
    std::size_t left;
  } cases[] = {
      {true, {0}, 1, 2},  // cancelled: kept
      {true, {3}, 1, 0},  // OK
      {false, {}, 0, 0},  // not asked
  };
  for (const auto& c : cases) {
    // Both filters are put back before each case.
    queue::SetFilters({queue::DownloadFilter{.name = "Images", .extensions = {"png"}},
                       queue::DownloadFilter{.name = "Music", .extensions = {"mp3"}}});
    util::ChangeSettings([&](util::Settings& s) { s.confirmRemovals = c.confirm; });
    fakes::ScopedConfirmations confirm;
    for (int a : c.answers) confirm->answers.push_back(a);
    EXPECT_EQ(SendTo(Window(), toolbox::kEventCommandProcess, "ClAf"), runtime::kNoErr);
    EXPECT_EQ(confirm->asked.size(), c.asked) << c.confirm;
    EXPECT_EQ(queue::GetFilters().size(), c.left) << c.confirm;
  }
  // Puts confirmRemovals back on and empties the filters for later tests.
  util::ChangeSettings([](util::Settings& s) { s.confirmRemovals = true; });
  queue::SetFilters({});
}

// The minimum width stays 300 for grips of 0, 99 and 100 and is 350 at 150. The height is 120 in
// every case.
TEST(MainWindowMinimumSizeTest, WidthFollowsThePaneGrip) {
  struct {
    double grip;
    double width;
  } cases[] = {{99, 300}, {100, 300}, {150, 350}, {0, 300}};
  for (const auto& c : cases) {
    EXPECT_EQ(MainWindowMinimumSize(c.grip).width, c.width) << c.grip;
    EXPECT_EQ(MainWindowMinimumSize(c.grip).height, 120) << c.grip;
  }
}

// The total reads as the rows above it read their sizes: 1.8 MB is not "1 MB".
TEST(StatusLineTest, SizesRoundAsTheListsRows) {
  util::RegisterEnglishTexts();
  struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},          {1023, "1023 bytes"},    {1024, "1 KB"},
               {1048575, "1023 KB"},    {1048576, "1.0 MB"},     {1887437, "1.8 MB"},
               {1073741824, "1.00 GB"}, {5905580032, "5.50 GB"}, {UINT64_MAX, "8589934592.00 GB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatStatusSize(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(DrawStatusText(3, c.bytes, nullptr), std::string(c.text) + " in 3 items");
    EXPECT_EQ(DrawStatusText(1, c.bytes, nullptr), std::string(c.text) + " in 1 item");
    EXPECT_EQ(DrawStatusText(0, c.bytes, nullptr), std::string(c.text) + " in 0 items");
  }
}

// Worked example: 1024 + 2048 bytes give "3 KB in 3 items". The row of unknown size (-1) is
// counted but adds no bytes. Moving b to 1050624 gives 1051648 bytes, "1.0 MB". Setting b to -1
// leaves 1024.
TEST_F(WindowCommandsTest, StatusLineCountsTheRowsAndFollowsSizeChanges) {
  Create();
  Add("a", queue::kStatusStopped, 1024);
  const auto b = Add("b", queue::kStatusStopped, 2048);
  const auto unknown = Add("unknown", queue::kStatusQueued, -1);
  ui::RefillMainList();
  RefreshStatusBar();
  Pump();
  EXPECT_EQ(FindMainControl(mainwindow::kStatusText)->Text(), "3 KB in 3 items");
  // 2048 -> 1048576 + 2048: the cached total moves without a walk.
  AdjustStatusTotals(b, 1048576 + 2048, 2048);
  EXPECT_EQ(FindMainControl(mainwindow::kStatusText)->Text(), "1.0 MB in 3 items");
  AdjustStatusTotals(b, -1, 1048576 + 2048);
  EXPECT_EQ(CurrentStatusTotals().bytes, 1024u);
  // A download that is not in the list changes nothing.
  auto other = queue::DownloadQueueWrapper::Create();
  // A download not in the list leaves the total at 1024.
  AdjustStatusTotals(other, 5000, 0);
  EXPECT_EQ(CurrentStatusTotals().bytes, 1024u);
  // Removing the selected row through the list's command refreshes the count.
  fakes::ScopedConfirmations confirm;
  Select({b});
  SendTo(List(), toolbox::kEventCommandProcess, "Remo");
  Pump();
  EXPECT_EQ(ShownNames(), (std::set<std::string>{"a", "unknown"}));
  // After b is removed, 1024 bytes remain across two rows, since the unknown row adds nothing.
  EXPECT_EQ(FindMainControl(mainwindow::kStatusText)->Text(), "1 KB in 2 items");
  // One row left is one item.
  Select({unknown});
  SendTo(List(), toolbox::kEventCommandProcess, "Remo");
  Pump();
  EXPECT_EQ(ShownNames(), (std::set<std::string>{"a"}));
  EXPECT_EQ(FindMainControl(mainwindow::kStatusText)->Text(), "1 KB in 1 item");
}

// Puts a scripted presenter in place, so pop-up menus take their answers from menu_answers. Each
// limiter direction sends to its own message queue, so the rates told can be read back.
class BandwidthMenuTest : public WindowCommandsTest {
 protected:
  void SetUp() override {
    WindowCommandsTest::SetUp();
    auto presenter = std::make_unique<fakes::ScriptedPresenter>();
    presenter_ = presenter.get();
    previous_ = toolbox::SetPresenter(std::move(presenter));
    engine::SetLimiterQueue(engine::TransferDirection::kDownload, limiter_.id());
    engine::SetLimiterQueue(engine::TransferDirection::kUpload, uploadLimiter_.id());
    // The limiters and the stored dictionaries follow the limits as start-up makes them.
    engine::FollowBandwidthLimits();
  }
  void TearDown() override {
    // Unsets both limiter queues and puts the previous presenter back before the base fixture's
    // teardown.
    engine::SetLimiterQueue(engine::TransferDirection::kDownload, 0);
    engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
    toolbox::SetPresenter(std::move(previous_));
    WindowCommandsTest::TearDown();
  }
  toolbox::MenuRef ButtonMenu() {
    auto* button = dynamic_cast<SmallButton*>(FindMainControl(mainwindow::kBandwidthButton)->GetView());
    // Null when the bandwidth control's view is not a SmallButton.
    return button ? button->GetMenu() : nullptr;
  }
  // Shows the button's menu and chooses the item with `command`.
  void Choose(const char* command) {
    toolbox::MenuRef menu = ButtonMenu();
    const int index = menu->IndexOfCommand(Code(command));
    // A missing command gives index 0, the same 0 the simple-mode test reads as absent, so
    // ASSERT_GT stops here.
    ASSERT_GT(index, 0) << command;
    presenter_->menu_answers.push_back({menu, index, Code(command)});
    // The answer is queued before the menu pops up, so the presenter chooses the item itself.
    toolbox::PopUpMenuSelect(GetMainWindow(), {0, 0}, menu, 0);
  }
  std::optional<std::int64_t> RateTold(const runtime::MessageQueue& queue) {
    runtime::Message m;
    std::optional<std::int64_t> rate;
    // Drains every waiting message without blocking and keeps p1 of the last kSetRate message.
    // With none, the result is nullopt, as the cases expect when a limit is turned off.
    while (queue.Wait(m, runtime::Nanoseconds(0)) == runtime::kNoErr)
      if (m.p3 == static_cast<runtime::Word>(engine::LimiterMessage::kSetRate))
        rate = static_cast<std::int64_t>(m.p1);
    return rate;
  }
  std::optional<bool> StoredStatus(const char* key) {
    auto d = util::SettingsPreferences().GetDictionary(key);
    // nullopt when the dictionary, its "status" key or a bool value there is missing.
    if (!d || !d->count("status")) return std::nullopt;
    const values::Value& v = d->at("status");
    return v.AsBool() ? std::optional<bool>(*v.AsBool()) : std::nullopt;
  }

  fakes::ScriptedPresenter* presenter_ = nullptr;
  std::unique_ptr<toolbox::Presenter> previous_;
  runtime::MessageQueue limiter_, uploadLimiter_;
};

// Simple mode leaves out the upload items. The download limit 65536 reads "Limit to 64.0 KB/s",
// and with the limit off, the Off item is the one checked.
TEST_F(BandwidthMenuTest, SimpleMenuHasNoUploadItemsAndShowsTheDownloadLimit) {
  util::ChangeSettings([](util::Settings& s) {
    s.downloadBandwidth = {65536, false};
    s.uploadBandwidth = {32768, true};
  });
  struct {
    bool simple;
    bool uploads;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    MainWindowStartState state;
    state.simpleMode = c.simple;
    Create(state);
    toolbox::MenuRef menu = ButtonMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->IndexOfCommand(FourCC("UBWO")) != 0, c.uploads) << c.simple;
    // An empty answer dismisses the menu. Popping it up is what fills in its texts and marks.
    presenter_->menu_answers.push_back({});
    toolbox::PopUpMenuSelect(GetMainWindow(), {0, 0}, menu, 0);
    EXPECT_EQ(menu->Item(menu->IndexOfCommand(FourCC("BWOn")))->text, "Limit to 64.0 KB/s");
    EXPECT_EQ(menu->ItemMark(menu->IndexOfCommand(FourCC("BWOf"))), toolbox::kCheckMark);
    EXPECT_EQ(menu->ItemMark(menu->IndexOfCommand(FourCC("BWOn"))), 0u);
    if (c.uploads) {
      EXPECT_EQ(menu->Item(menu->IndexOfCommand(FourCC("UBWO")))->text, "Limit to 32.0 KB/s");
      // The upload limit is on, so its item is checked, showing 32768 as 32.0 KB/s.
      EXPECT_EQ(menu->ItemMark(menu->IndexOfCommand(FourCC("UBWO"))), toolbox::kCheckMark);
    }
    // The window is disposed so the next case's Create starts with a new one.
    DisposeMainWindow();
  }
}

// Each choice must set the in-force flag and the stored "status" for its direction. Turning a
// limit on tells its limiter the set rate, and turning it off tells it none.
TEST_F(BandwidthMenuTest, ChoosingALimitSetsThePreferenceAndTheLimitersRate) {
  util::ChangeSettings([](util::Settings& s) {
    s.downloadBandwidth = {40960, false};
    s.uploadBandwidth = {20480, false};
  });
  MainWindowStartState state;
  state.simpleMode = false;
  Create(state);
  struct {
    const char* command;
    engine::TransferDirection direction;
    const char* key;
    bool on;
    std::optional<std::int64_t> rate;  // told to that direction's limiter
  } cases[] = {
      {"BWOn", engine::TransferDirection::kDownload, "Bandwidth Settings", true, 40960},
      {"BWOf", engine::TransferDirection::kDownload, "Bandwidth Settings", false, std::nullopt},
      {"UBWO", engine::TransferDirection::kUpload, "Upload Bandwidth Settings", true, 20480},
      {"UBWf", engine::TransferDirection::kUpload, "Upload Bandwidth Settings", false, std::nullopt},
  };
  for (const auto& c : cases) {
    Choose(c.command);
    EXPECT_EQ(engine::IsBandwidthLimitOn(c.direction), c.on) << c.command;
    EXPECT_EQ(StoredStatus(c.key), c.on) << c.command;
    // Reads the message queue of the direction the command belongs to.
    const auto& queue = c.direction == engine::TransferDirection::kDownload ? limiter_ : uploadLimiter_;
    EXPECT_EQ(RateTold(queue), c.rate) << c.command;
  }
}

}  // namespace
}  // namespace ui
