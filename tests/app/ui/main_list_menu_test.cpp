// The main list's contextual menu for each kind of selection, its Option forms, a choice
// reaching the command handler, the double-click and selection notifications, copying
// URLs, and a picture of the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/history_filter_rows_service.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_context_menu.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/list_notifications.h"
#include "app/ui/main_list/main_list.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/menus/qt_menu.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/services/modifiers.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/posted_commands.h"
#include "tests/support/window_seams.h"

// Qt last: its keywords are macros.
#include <QMenu>

namespace ui {
namespace {

using values::FourCC;

// Builds a queue wrapper for one download. Each call takes the next uid from a counter that lives
// for the whole test run, so every download in any test gets a distinct uid (7001, 7002, ...).
// ListMenuOnScreen depends on this because it files and finds rows by uid. With fileSize fixed at
// 1000, a received value of 1000 makes the download fully received, and 10 makes it partly
// received.
queue::WrapperRef MakeDownload(const std::string& name, queue::DownloadStatus status,
                               std::int64_t received = 0) {
  auto w = queue::DownloadQueueWrapper::Create();
  auto& e = w->element();
  static std::uint32_t uid = 7000;
  e.uid = ++uid;
  e.filename = name;
  e.status = status;
  e.fileSize = 1000;
  e.progress = received;
  e.domains = {"127.0.0.1"};
  e.urlData = values::Array{values::Value(values::Dictionary{{"url", "http://127.0.0.1/" + name}})};
  return w;
}

queue::MainListItem Row(const queue::WrapperRef& w) {
  return queue::MakeListItem(w);
}

// The menu as lines: "text|code", "-" for a separator, "~text|code" for an Option form.
std::vector<std::string> Lines(const toolbox::MenuRef& menu) {
  // A null menu gives an empty vector, which is how the "empty space at the top" case expects {}.
  std::vector<std::string> out;
  if (!menu) return out;
  for (const auto& item : menu->items()) {
    if (item.separator) {
      out.push_back("-");
      continue;
    }
    // The Option form shares its command with the plain form and differs only in the dynamic flag.
    // So "Remove Download...|Remo" and "~Remove Download|Remo" are two lines with one code.
    out.push_back((item.dynamic ? "~" : "") + item.text + "|" + values::FourCCString(item.command));
  }
  return out;
}

// Gives the upload rows a local file path, which the upload cases below build on.
struct FakeUploadWithPath : fakes::FakeUpload {
  std::optional<std::string> localPath() const override { return std::string("/tmp/up.bin"); }
};

// Each selection goes through BuildListContextMenu, and its whole item list is compared in order,
// separators and Option forms included.
TEST(ListContextMenu, ForEachKindOfSelection) {
  // The expected lines are English texts compared literally, so the English strings must be
  // registered before any menu is built.
  util::RegisterEnglishTexts();
  auto finished = MakeDownload("done.iso", queue::kStatusCompleted, 1000);
  // The complete file and the file URL make this a finished download with a local file. Its
  // expected menu leads with "Show in Folder" and offers "Download Again".
  finished->element().completeFile = values::Bytes{1};
  finished->element().completeURL = values::Url::Create("file:///tmp/done.iso");
  std::vector<queue::MainListItem> threeQueued;
  for (int i = 0; i < 3; ++i)
    threeQueued.push_back(Row(MakeDownload("q" + std::to_string(i), queue::kStatusQueued)));
  auto running = MakeDownload("run.bin", queue::kStatusDownloading, 10);
  auto paused = MakeDownload("paused.bin", queue::kStatusStopped, 10);
  // The hostID marks this as a peer's item. Unlike the finished download, its expected menu has no
  // Edit, Remove or transfer-details items and ends with "Direct Transfer".
  paused->element().flags = 8;
  paused->element().hostID = 3;  // a peer's item

  // Makes a waiting upload of size 100 with the given waiting value. The idle-upload case passes
  // UINT32_MAX.
  auto hosting = [](std::uint32_t waiting) {
    auto u = std::make_shared<FakeUploadWithPath>();
    u->st = upload::kUploadWaiting;
    u->size = 100;
    u->waiting = waiting;
    return queue::MakeListItem(std::static_pointer_cast<upload::UploadRow>(u));
  };
  // Differs from the plain upload fake only by its hostType. The case built from it is the only
  // one expecting "Copy Kill URLs To Clipboard".
  struct Hosting : FakeUploadWithPath {
    std::int32_t hostType() const override { return 8; }
  };
  auto toHosting = [](std::uint32_t waiting) {
    auto u = std::make_shared<Hosting>();
    u->st = upload::kUploadWaiting;
    u->size = 100;
    u->waiting = waiting;
    return queue::MakeListItem(std::static_pointer_cast<upload::UploadRow>(u));
  };
  auto favourite = queue::MakeListItem(
      std::static_pointer_cast<browser::FavouriteRow>(std::make_shared<fakes::FakeFavourite>()));
  // A folder that has a parent. It serves as the container when the click lands on empty space.
  auto folder = std::make_shared<fakes::FakeFTPNode>();
  folder->parent = true;
  auto ftpFolder = queue::MakeListItem(std::static_pointer_cast<browser::FTPNodeRow>(folder));
  auto received = std::make_shared<fakes::FakeReceivedFile>();
  auto receivedRow = queue::MakeListItem(std::static_pointer_cast<sharing::ReceivedFileRow>(received));

  // A queue order of five. Comparing the two queued-download cases shows that the Filters view
  // drops the "Remove Downloads..." pair and the separator before it, and leaves the other items
  // as they were.
  ListMenuContext five;
  five.queueOrderCount = 5;
  ListMenuContext filters = five;
  filters.filtersViewShown = true;
  ListMenuContext uploads;
  uploads.uploadsWaiting = 2;

  const std::string dl = "Remove Download";
  // A non-null container means a click on empty space inside that open container. An empty
  // selection with no container builds no menu at all.
  struct Case {
    const char* name;
    std::vector<queue::MainListItem> selected;
    const queue::MainListItem* container;
    ListMenuContext context;
    std::vector<std::string> lines;
  } cases[] = {
      {"one finished local download",
       {Row(finished)},
       nullptr,
       five,
       {"Show in Folder|RFin", "-", "Download Again|StaD", "-", "Edit Download...|Edit", "Hold Download|HolD",
        "Queue Download|QDow", "Remove Download...|Remo", "~Remove Download|Remo", "-",
        "View Transfer Details...|Vdet", "Copy URL To Clipboard|CuRl", "Add to Sensitive Servers|SSb\xBF"}},
      {"three queued of five",
       threeQueued,
       nullptr,
       five,
       {"Start Downloads|StaD", "-", "Edit Downloads...|Edit", "Hold Downloads|HolD",
        "Move To Top of Queue|MvIT", "Shift up|DSUp", "~Shift up 5|DSU5", "Shift down|DSDo",
        "~Shift down 5|DSD5", "-", "Remove Downloads...|Remo", "~Remove Downloads|Remo", "-",
        "View Transfer Details...|Vdet", "Copy URLs To Clipboard|CuRl", "Add to Sensitive Servers|SSb\xBF"}},
      {"three queued in the Filters view",
       threeQueued,
       nullptr,
       filters,
       {"Start Downloads|StaD", "-", "Edit Downloads...|Edit", "Hold Downloads|HolD",
        "Move To Top of Queue|MvIT", "Shift up|DSUp", "~Shift up 5|DSU5", "Shift down|DSDo",
        "~Shift down 5|DSD5", "-", "View Transfer Details...|Vdet", "Copy URLs To Clipboard|CuRl",
        "Add to Sensitive Servers|SSb\xBF"}},
      {"one running download",
       {Row(running)},
       nullptr,
       five,
       {"Show in Folder|RFin", "-", "Stop Download|StoD", "-", "View Transfer Details...|Vdet",
        "Copy URL To Clipboard|CuRl", "Add to Sensitive Servers|SSb\xBF"}},
      {"a paused peer's item",
       {Row(paused)},
       nullptr,
       five,
       {"Resume Download|StaD", "-", "Hold Download|HolD", "Queue Download|QDow", "-",
        "Copy URL To Clipboard|CuRl", "Add to Sensitive Servers|SSb\xBF", "-", "Direct Transfer|DirT"}},
      {"two uploads to the file-hosting service",
       {toHosting(0), toHosting(1)},
       nullptr,
       uploads,
       {"Start Uploads|StaD", "-", "Connect to Hosts|CoH%", "Edit Uploads...|Edit", "Hold Uploads|HolD",
        "Remove Uploads...|Remo", "~Remove Uploads|Remo", "-", "Shift up|DSUp", "~Shift up 5|DSU5",
        "Shift down|DSDo", "~Shift down 5|DSD5", "-", "View Transfer Details...|Vdet",
        "Copy URLs To Clipboard|CuRl", "Copy Kill URLs To Clipboard|KCUl"}},
      {"one idle upload",
       {hosting(UINT32_MAX)},
       nullptr,
       uploads,
       {"Show in Folder|RFin", "-", "Start Upload|StaD", "-", "Connect to Host|CoH%", "Edit Upload...|Edit",
        "Queue Upload|QDow", "Remove Upload...|Remo", "~Remove Upload|Remo", "-",
        "View Transfer Details...|Vdet"}},
      {"a received file",
       {receivedRow},
       nullptr,
       five,
       {"Remove Received File...|Remo", "~Remove Received File|Remo", "-", "Connect to Host|CoH%"}},
      {"a saved server",
       {favourite},
       nullptr,
       five,
       {"Connect|CFa!", "-", "Edit...|EFa!", "Duplicate|Dupl", "-", "Remove...|Remo", "~Remove|Remo"}},
      {"empty space in an open FTP folder",
       {},
       &ftpFolder,
       five,
       {"Refresh|RFFl", "Add to My Servers|AMy\xC4", "-", "New Folder|CrSF", "-", "Show Session Log|SL*g"}},
      {"empty space at the top", {}, nullptr, five, {}},
  };
  // The menu id is checked only when a menu was built, since the last case expects none.
  for (const auto& c : cases) {
    const auto menu = BuildListContextMenu(c.selected, c.container, c.context);
    EXPECT_EQ(Lines(menu), c.lines) << c.name;
    if (menu) {
      EXPECT_EQ(menu->id(), kListContextMenuID);
    }
  }
}

// Always a directory. The two flags drive hasParent and rootOpenedFromFavourite, which are the two
// inputs the WebDAV cases vary.
struct FakeDavFolder : browser::DotMacNodeRow {
  bool parent = false, fromFavourite = false;
  bool isDirectory() const override { return true; }
  bool hasParent() const override { return parent; }
  std::string name() const override { return "dav"; }
  std::string iDiskMemberName() const override { return {}; }
  std::string path() const override { return "/dav/"; }
  std::optional<std::string> iconExtension() const override { return std::nullopt; }
  std::int64_t contentLength() const override { return 0; }
  std::optional<std::string> kind() const override { return std::nullopt; }
  std::string user() const override { return "u"; }
  std::optional<double> lastModified() const override { return std::nullopt; }
  bool wasOpen() const override { return false; }
  bool rootOpenedFromFavourite() const override { return fromFavourite; }
  void Rename(const std::string&) override {}
};

// A copy of the program reached by address. Its optional favourite name decides the offer, and the
// table shows that an empty name counts as not saved.
struct FakePeer : sharing::PeerHostRow {
  std::optional<std::string> favourite;
  std::string address() const override { return "127.0.0.1:2550"; }
  std::string user() const override { return "Guest"; }
  std::optional<std::string> bonjourServiceName() const override { return std::nullopt; }
  std::optional<std::string> favouriteName() const override { return favourite; }
};

// wasOpen is true only when a login is set. The favourite then comes from that login's connection,
// so a Bonjour copy that is not logged in is never offered the item.
struct FakeBonjourPeer : sharing::BonjourPeerRow {
  std::shared_ptr<FakePeer> login;
  std::string serviceName() const override { return "Studio"; }
  std::shared_ptr<sharing::PeerHostRow> connection() const override { return login; }
  bool wasOpen() const override { return login != nullptr; }
};

// A server opened from My Servers is offered no "Add to My Servers", whether its folders
// are selected or the list shows one of them; a WebDAV server offers it on its root only.
// A copy of the program (by address, or found by Bonjour and logged in to) likewise, by the
// favourite its connection came from or was saved as.
TEST(ListContextMenu, AddToMyServersOnlyForServersNotSavedThere) {
  util::RegisterEnglishTexts();
  // Wraps a peer row whose favourite name is the one given, or absent.
  const auto peer = [](std::optional<std::string> favourite) {
    auto row = std::make_shared<FakePeer>();
    row->favourite = std::move(favourite);
    return queue::MakeListItem(std::static_pointer_cast<sharing::PeerHostRow>(row));
  };
  const auto bonjour = [](bool loggedIn, std::optional<std::string> favourite) {
    auto row = std::make_shared<FakeBonjourPeer>();
    if (loggedIn) {
      row->login = std::make_shared<FakePeer>();
      row->login->favourite = std::move(favourite);
    }
    return queue::MakeListItem(std::static_pointer_cast<sharing::BonjourPeerRow>(row));
  };
  // A root is a node with no parent. fromFavourite marks the server as opened from My Servers.
  const auto ftp = [](bool root, bool fromFavourite) {
    auto node = std::make_shared<fakes::FakeFTPNode>();
    node->parent = !root;
    node->fromFavourite = fromFavourite;
    return queue::MakeListItem(std::static_pointer_cast<browser::FTPNodeRow>(node));
  };
  const auto dav = [](bool root, bool fromFavourite) {
    auto node = std::make_shared<FakeDavFolder>();
    node->parent = !root;
    node->fromFavourite = fromFavourite;
    return queue::MakeListItem(std::static_pointer_cast<browser::DotMacNodeRow>(node));
  };
  const struct {
    const char* name;
    queue::MainListItem row;
    bool asContainer;
    bool offered;
  } cases[] = {
      {"an FTP folder of a server opened by address", ftp(false, false), false, true},
      {"an FTP folder of a saved server", ftp(false, true), false, false},
      {"an FTP root of a saved server", ftp(true, true), false, false},
      {"inside an FTP folder of a server opened by address", ftp(false, false), true, true},
      {"inside an FTP folder of a saved server", ftp(false, true), true, false},
      {"a WebDAV root opened by address", dav(true, false), false, true},
      {"a WebDAV root of a saved server", dav(true, true), false, false},
      {"a WebDAV folder below the root", dav(false, false), false, false},
      {"inside a WebDAV root opened by address", dav(true, false), true, true},
      {"inside a WebDAV root of a saved server", dav(true, true), true, false},
      {"a copy reached by address", peer(std::nullopt), false, true},
      {"a copy reached by address from a favourite", peer("Office"), false, false},
      {"a copy reached by address with an empty favourite name", peer(""), false, true},
      {"inside a copy reached by address", peer(std::nullopt), true, true},
      {"inside a copy reached by address from a favourite", peer("Office"), true, false},
      {"a copy found by Bonjour, logged in", bonjour(true, std::nullopt), false, true},
      {"a copy found by Bonjour, logged in from a favourite", bonjour(true, "Studio"), false, false},
      {"a copy found by Bonjour, not logged in", bonjour(false, std::nullopt), false, false},
      {"inside a copy found by Bonjour, logged in", bonjour(true, std::nullopt), true, true},
      {"inside a copy found by Bonjour, logged in from a favourite", bonjour(true, "Studio"), true, false},
  };
  // As a container, the row is passed with an empty selection; otherwise the row alone is
  // selected. Every case uses a default context.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<queue::MainListItem> selected =
        c.asContainer ? std::vector<queue::MainListItem>{} : std::vector{c.row};
    const auto lines =
        Lines(BuildListContextMenu(selected, c.asContainer ? &c.row : nullptr, ListMenuContext{}));
    // The offer counts only if this exact text and command appear as a plain, non-Option line.
    const bool offered = std::find(lines.begin(), lines.end(), "Add to My Servers|AMy\xC4") != lines.end();
    EXPECT_EQ(offered, c.offered);
  }
}

// The list's menu is built from the selection alone; a command that does nothing yet
// must still not be offered as if it did, while the built ones stay enabled.
TEST(ListContextMenu, CommandsNotBuiltYetAreDimmed) {
  // Both a selected FTP folder and empty space inside one are checked, because each builds a
  // different menu.
  util::RegisterEnglishTexts();
  auto folder = std::make_shared<fakes::FakeFTPNode>();
  folder->parent = true;
  const auto ftpFolder = queue::MakeListItem(std::static_pointer_cast<browser::FTPNodeRow>(folder));
  const struct {
    const char* name;
    std::vector<queue::MainListItem> selected;
    const queue::MainListItem* container;
  } cases[] = {{"a selected FTP folder", {ftpFolder}, nullptr},
               {"empty space in an FTP folder", {}, &ftpFolder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto menu = BuildListContextMenu(c.selected, c.container, ListMenuContext{});
    ASSERT_TRUE(menu);
    // Menu indexes start at 1, so the loop runs from 1 through CountItems.
    for (int i = 1; i <= menu->CountItems(); ++i) {
      const toolbox::MenuItem& item = *menu->Item(i);
      if (item.separator) continue;
      // Any command reported as pending must show dimmed. The folder-creation and folder commands
      // named below must stay enabled whatever the pending list holds.
      if (IsCommandPending(item.command)) {
        EXPECT_FALSE(menu->IsItemEnabled(i)) << item.text;
      }
      if (item.command == FourCC("CrSF") || item.command == FourCC("FSin")) {
        EXPECT_TRUE(menu->IsItemEnabled(i)) << item.text;
      }
    }
  }
}

// The first build leaves advancedMode at its default, and the assertions show that default lets
// "Send To" appear. The second build turns it off and expects no Send To item.
TEST(ListContextMenu, SendToListsTheDestinationsInAdvancedModeOnly) {
  auto finished = MakeDownload("done.iso", queue::kStatusCompleted, 1000);
  finished->element().completeFile = values::Bytes{1};
  ListMenuContext context;
  context.sendTo = upload::CreateSendToMenu({});
  // An empty argument still yields destinations, so the submenu has entries to compare.
  ASSERT_FALSE(context.sendTo.empty());
  const auto menu = BuildListContextMenu({Row(finished)}, nullptr, context);
  const auto lines = Lines(menu);
  const auto at = std::find(lines.begin(), lines.end(), "Send To|CtFi");
  ASSERT_NE(at, lines.end());
  // Send To stands between two separators, so it never touches another item.
  EXPECT_EQ(*(at - 1), "-");
  EXPECT_EQ(*(at + 1), "-");
  // Lines gives one entry per menu item, separators included, so a position in lines plus one is
  // the 1-based menu index.
  const auto* item = menu->Item(static_cast<int>(at - lines.begin()) + 1);
  ASSERT_TRUE(item->submenu);
  std::vector<std::string> titles;
  // The submenu must list the non-separator destinations in their given order and by their titles.
  for (const auto& entry : context.sendTo)
    if (entry.kind != upload::SendToKind::kSeparator) titles.push_back(entry.title);
  std::vector<std::string> shown;
  for (const auto& sub : item->submenu->items())
    if (!sub.separator) shown.push_back(sub.text);
  EXPECT_EQ(shown, titles);

  context.advancedMode = false;
  const auto simple = Lines(BuildListContextMenu({Row(finished)}, nullptr, context));
  EXPECT_EQ(std::find(simple.begin(), simple.end(), "Send To|CtFi"), simple.end());
}

// Only a single file that some program opens gets a leading "Open With" item. The callback is
// asked for the path taken from the file URL.
TEST(ListContextMenu, OpenWithLeadsForOneFileWhenSomeProgramOpensIt) {
  util::RegisterEnglishTexts();
  auto finished = MakeDownload("done.iso", queue::kStatusCompleted, 1000);
  finished->element().completeFile = values::Bytes{1};
  finished->element().completeURL = values::Url::Create("file:///tmp/done.iso");
  std::vector<std::string> asked;
  ListMenuContext context;
  // Records each path asked about and returns a program only for "/tmp/done.iso". Any other path
  // gets an empty menu.
  context.openWithMenu = [&](const std::string& path) {
    asked.push_back(path);
    auto programs = toolbox::Menu::Create(0);
    if (path == "/tmp/done.iso") programs->AppendItem("Disk Images");
    return programs;
  };
  const auto lines = Lines(BuildListContextMenu({Row(finished)}, nullptr, context));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Open With|Owif");
  EXPECT_EQ(lines[1], "Show in Folder|RFin");
  EXPECT_EQ(asked, std::vector<std::string>{"/tmp/done.iso"});
  // Nothing opens it: no item. Two rows: no item, nobody asked.
  finished->element().completeURL = values::Url::Create("file:///tmp/other.bin");
  // With an empty program list, no "Open With" item is added, so "Show in Folder" leads again.
  EXPECT_EQ(Lines(BuildListContextMenu({Row(finished)}, nullptr, context))[0], "Show in Folder|RFin");
  asked.clear();
  // The menu itself is discarded; only the record of calls matters. Two rows must not query the
  // callback at all.
  Lines(BuildListContextMenu({Row(finished), Row(finished)}, nullptr, context));
  EXPECT_TRUE(asked.empty());
}

// A stopped download offers both forms of Remove, and VisibleItemIndexes picks between them by
// modifier keys.
TEST(ListContextMenu, OptionShowsTheFormWithoutDots) {
  const auto menu = BuildListContextMenu({Row(MakeDownload("a", queue::kStatusStopped))}, nullptr, {});
  ASSERT_TRUE(menu);
  auto shown = [&](unsigned modifiers) {
    std::vector<std::string> texts;
    for (int i : toolbox::VisibleItemIndexes(*menu, modifiers))
      if (!menu->Item(i)->separator) texts.push_back(menu->Item(i)->text);
    return texts;
  };
  // With no modifiers, the "..." form shows and the dynamic form is hidden. With Option held, it
  // is the other way round, so exactly one Remove item is ever visible.
  const auto plain = shown(0);
  const auto option = shown(toolbox::kModifierOption);
  EXPECT_NE(std::find(plain.begin(), plain.end(), "Remove Download..."), plain.end());
  EXPECT_EQ(std::find(plain.begin(), plain.end(), "Remove Download"), plain.end());
  EXPECT_NE(std::find(option.begin(), option.end(), "Remove Download"), option.end());
  EXPECT_EQ(std::find(option.begin(), option.end(), "Remove Download..."), option.end());
}

// The display name is the URL's last path component with percent escapes decoded: "My%20File.txt"
// becomes "My File.txt". A URL ending in "/" and text that is no URL both give an empty name.
TEST(ListContextMenu, DisplayNamesOfURLs) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {{"http://127.0.0.1/a/b.iso", "b.iso"},
               {"file:///tmp/My%20File.txt", "My File.txt"},
               {"http://127.0.0.1/", ""},
               {"not a url at all", ""}};
  for (const auto& c : cases) EXPECT_EQ(CopyURLDisplayName(c.url), c.name) << c.url;
}

// Addresses on the clipboard are one a line, as line-based tools read lines here: a
// download's mirrors, joined by carriage returns in its record, each on a line of its own.
TEST(ListClipboard, EntriesAreOneALineEndedByLineFeedsButTheLast) {
  struct Row {
    std::vector<std::string> entries;
    std::string text;
  };
  // Entries are joined by line feeds with none after the last, and an empty list gives an empty
  // string. CR and CRLF inside an entry each become one line feed. A byte that is not valid UTF-8
  // becomes "?" while valid multibyte text is kept.
  const Row rows[] = {
      {{"a", "b", "c"}, "a\nb\nc"},
      {{"x"}, "x"},
      {{}, ""},
      {{std::string("caf\xC3\xA9"), std::string("bad\xFF")}, std::string("caf\xC3\xA9\nbad?")},
      {{"http://m/1\rhttp://m/2", "http://n/1"}, "http://m/1\nhttp://m/2\nhttp://n/1"},
      {{"http://m/1\r\nhttp://m/2"}, "http://m/1\nhttp://m/2"},
      {{"http://m/1\nhttp://m/2"}, "http://m/1\nhttp://m/2"},
  };
  for (const Row& row : rows) {
    const std::string text = ClipboardTextOfEntries(row.entries);
    EXPECT_EQ(text, row.text);
    // No carriage return may survive anywhere in the text, whatever line ending the input used.
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
}

// Each test starts from empty queue and folder tables with the built-in folders added back, so the
// My Downloads view exists before Add files anything into it.
class ListMenuOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallMainList();
    // Commands posted during the test are recorded here. It is created after the list is installed
    // and reset first in TearDown, so it outlives every action of the test.
    commands_ = std::make_unique<testsupport::PostedCommands>();
  }
  // Teardown undoes SetUp in reverse: the recorder, the displayed views and the list go first,
  // then the tables.
  void TearDown() override {
    commands_.reset();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  // Files the download in the queue table under its uid and in My Downloads, so that displaying
  // that view lists it as a row.
  queue::WrapperRef Add(const std::string& name, queue::DownloadStatus status) {
    auto w = MakeDownload(name, status);
    queue::QueueItemsSet(w->uid(), w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
    return w;
  }
  toolbox::ListView& List() { return GetMainList()->list(); }
  // Finds the list row for a download by its uid, which works only after the view showing it has
  // been displayed.
  toolbox::ListItemID Id(const queue::WrapperRef& w) { return GetMainList()->DownloadRow(w->uid()); }
  std::unique_ptr<testsupport::PostedCommands> commands_;
};

// The scripted presenter stands in for the screen. It answers a shown menu with an item picked by
// text beforehand, and the old presenter is put back at the end of the block.
TEST_F(ListMenuOnScreen, ChosenItemGoesToTheCommandHandler) {
  auto a = Add("a.bin", queue::kStatusStopped);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  List().SetSelectedItems({Id(a)});
  fakes::ScriptedPresenter* presenter = nullptr;
  {
    auto scripted = std::make_unique<fakes::ScriptedPresenter>();
    presenter = scripted.get();
    auto old = toolbox::SetPresenter(std::move(scripted));
    // The menu is only known once shown: answer with its "Hold Download" item.
    const auto menu = ListContextMenuCallback(List(), false);
    ASSERT_TRUE(menu);
    presenter->ChooseMenuItemByText(menu, "Hold Download");
    // The list builds its own menu; the answer names an item of an equal one.
    const auto chosen = List().ShowContextMenu(false);
    EXPECT_EQ(chosen.command, FourCC("HolD"));
    EXPECT_EQ(commands_->Posted(), std::vector<values::FourCharCode>{FourCC("HolD")});
    ASSERT_EQ(presenter->menus.size(), 1u);
    EXPECT_EQ(presenter->menus[0].placement, toolbox::MenuPlacement::kContextual);
    // A header click adds the column chooser after the (empty) selection's items.
    presenter->ChooseMenuItemByText(menu, "no such item");
    List().ShowContextMenu(true);
    ASSERT_EQ(presenter->menus.size(), 2u);
    const auto& header = *presenter->menus[1].menu;
    // IndexOfCommand gives 0 when the command is absent, because indexes start at 1. The header
    // menu must leave out the selected download's items yet still hold more than three items.
    EXPECT_EQ(header.IndexOfCommand(FourCC("HolD")), 0) << "the selection is ignored";
    EXPECT_GT(header.CountItems(), 3);
    toolbox::SetPresenter(std::move(old));
  }
}

// With the double-click preference at 1, double-clicking a completed download posts "Edit".
TEST_F(ListMenuOnScreen, DoubleClickFollowsThePreference) {
  auto a = Add("a.bin", queue::kStatusCompleted);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  List().SetSelectedItems({Id(a)});
  util::SetPreferenceValue("downloadDoubleClickAction", values::Value(std::int64_t{1}));
  ListItemNotificationCallback(*GetMainList(), Id(a), toolbox::ListNotification::kItemDoubleClicked);
  EXPECT_EQ(commands_->Posted(), std::vector<values::FourCharCode>{FourCC("Edit")});
  // A running download is not one the double-click takes.
  auto r = Add("r.bin", queue::kStatusDownloading);
  List().SetSelectedItems({Id(r)});
  commands_->Clear();
  // The recorder was cleared, so an empty result shows that double-clicking a running download
  // posted nothing.
  ListItemNotificationCallback(*GetMainList(), Id(r), toolbox::ListNotification::kItemDoubleClicked);
  EXPECT_TRUE(commands_->Posted().empty());
}

// One completed and one running download are selected, and both URLs go to the clipboard in row
// order.
TEST_F(ListMenuOnScreen, CopiesTheSelectedDownloadsURLs) {
  auto a = Add("a.bin", queue::kStatusCompleted);
  auto b = Add("b.bin", queue::kStatusDownloading);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  List().SetSortProperty(1025);
  List().SetSelectedItems({Id(a), Id(b)});
  // Only the completed one of the two selected downloads is returned when filtering by that
  // status.
  EXPECT_EQ(CopySelectedQueueElements(queue::kStatusCompleted).size(), 1u);
  CopyDownloadURLsToClipboard();
  // Copying takes every selected download, whatever its status, one URL a line with no trailing
  // line feed.
  EXPECT_EQ(toolbox::GetClipboardText().value_or(""), "http://127.0.0.1/a.bin\nhttp://127.0.0.1/b.bin");
}

// Only the PNG is added to history, and the filter matches it in spite of the uppercase extension.
// The text file must show up under neither container.
TEST_F(ListMenuOnScreen, OpeningAHistoryDayOrAFilterListsItsDownloadsAndClosingIsRemembered) {
  auto png = Add("photo.PNG", queue::kStatusCompleted);
  auto txt = Add("notes.txt", queue::kStatusCompleted);
  queue::ClearHistoryTable();
  queue::AddToHistory(png);
  queue::SetFilters({queue::DownloadFilter{.name = "Images", .extensions = {"png", "jpg"}}});
  ui::DisplayViews({queue::kHistoryViewID});

  // The fake day and filter report themselves closed, so opening them has a state to change. The
  // day's key is taken from the PNG's history group.
  struct Day : queue::HistoryDayRow {
    std::uint32_t key = 0;
    std::uint32_t day() const override { return key; }
    int itemCount() const override { return 1; }
    bool open() const override { return false; }
  };
  struct Filter : queue::FilterRow {
    std::string name() const override { return "Images"; }
    bool open() const override { return false; }
  };
  auto day = std::make_shared<Day>();
  day->key = static_cast<std::uint32_t>(png->element().historyGroup);
  const auto dayRow = queue::MakeListItem(std::static_pointer_cast<queue::HistoryDayRow>(day));
  const auto filterRow =
      queue::MakeListItem(std::static_pointer_cast<queue::FilterRow>(std::make_shared<Filter>()));
  // The list then holds only the two container rows, so the children counted below come from
  // opening these containers.
  GetMainList()->RemoveAllRows();
  GetMainList()->AddRows({dayRow, filterRow}, nullptr);

  for (const auto& row : {dayRow, filterRow}) {
    ASSERT_EQ(List().OpenContainer(row.id()), toolbox::kListNoErr);
    const auto children = GetMainList()->Rows(&row);
    ASSERT_EQ(children.size(), 1u) << "only the download the container lists";
    EXPECT_EQ(children[0].as<queue::DownloadQueueWrapper>().element().filename, "photo.PNG");
    // The same download is listed under both containers, so it is removed before the next one
    // opens.
    GetMainList()->RemoveRows(children);  // the same download under the next container
  }
  const queue::HistoryDay* stored = queue::FindHistoryDay(day->key);
  ASSERT_TRUE(stored);
  // Opening a container stores it as open in the history day table and the filter list, not only
  // in the fakes.
  EXPECT_TRUE(stored->open);
  EXPECT_TRUE(queue::GetFilters()[0]->open);
  // The user closes them: both are remembered closed.
  for (const auto& row : {dayRow, filterRow})
    ListItemNotificationCallback(*GetMainList(), row.id(), toolbox::ListNotification::kUserToggledContainer);
  EXPECT_FALSE(queue::FindHistoryDay(day->key)->open);
  EXPECT_FALSE(queue::GetFilters()[0]->open);
  (void)txt;
  // TearDown does not clear filters or history, so this test resets them itself.
  queue::SetFilters({});
  queue::ClearHistoryTable();
}

// Renders the finished download's menu through the Qt menu filler off screen and grabs it as an
// image. A height over 100 pixels shows that the items were laid out.
TEST(ListContextMenuPicture, MenuOfOneFinishedDownload) {
  auto finished = MakeDownload("done.iso", queue::kStatusCompleted, 1000);
  finished->element().completeFile = values::Bytes{1};
  finished->element().completeURL = values::Url::Create("file:///tmp/done.iso");
  const auto menu = BuildListContextMenu({Row(finished)}, nullptr, {});
  ASSERT_TRUE(menu);
  QMenu qmenu;
  // The callback for chosen items does nothing, because nothing is chosen from the image.
  toolbox::FillQMenu(qmenu, menu, 0, [](const toolbox::MenuRef&, int) {});
  // Keeps the menu off the screen while still letting grab render it into an image.
  qmenu.setAttribute(Qt::WA_DontShowOnScreen);
  qmenu.adjustSize();
  const QImage image = qmenu.grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.height(), 100);
  // The picture is saved only when an environment variable names a directory, which is created
  // first if missing.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(keep) + "/main_list_context_menu.png")));
  }
}

}  // namespace
}  // namespace ui
