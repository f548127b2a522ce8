// The command table against every place a person can choose a command: the menu bar of
// each queue, interface and view, the toolbar, the tray menu, the main list's contextual
// menu for each kind of row (and the empty space of a folder), the source list's menu of
// each kind of row, in both interfaces, and the keys. A code with no handler on the way
// its event travels from where it was chosen fails; a pending code is refused and shown
// disabled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/shell/commands/application_commands.h"
#include "app/shell/commands/dock_menu.h"
#include "app/shell/commands/main_menu_bar.h"
#include "app/ui/commands/command_table.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/list_context_menu.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/services/open_with.h"
#include "platform/values/text/localize.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/support/temp_home.h"

namespace shell {
namespace {

using queue::MainListItem;
using queue::MakeListItem;
using queue::RowKind;
using values::FourCC;

// Where each code was met, for the failure message.
using Sightings = std::map<values::FourCharCode, std::set<std::string>>;

void Collect(const toolbox::MenuRef& menu, const std::string& where, Sightings& out) {
  if (!menu) return;
  for (const auto& item : menu->items()) {
    if (item.separator) continue;
    if (item.command != 0) out[item.command].insert(where + " > " + item.text);
    if (item.submenu) Collect(item.submenu, where + " > " + item.text, out);
  }
}

queue::WrapperRef Download(queue::DownloadStatus status, std::uint32_t hostID = 0,
                           std::int64_t received = 0) {
  static std::uint32_t uid = 91000;
  auto w = queue::DownloadQueueWrapper::Create();
  auto& e = w->element();
  e.uid = ++uid;
  e.filename = "file.bin";
  e.status = status;
  e.hostID = hostID;
  e.fileSize = 100;
  e.progress = received;
  e.flags = 8;  // direct transfer
  e.domains = {"127.0.0.1"};
  e.urlData = values::Array{values::Value(values::Dictionary{{"url", "http://127.0.0.1/file.bin"}})};
  e.completeFile = values::Bytes{1};
  e.completeURL = values::Url::Create("file:///tmp/file.bin");
  return w;
}

struct FakeDotMacNode : browser::DotMacNodeRow {
  bool directory = false, parent = true;
  bool isDirectory() const override { return directory; }
  bool hasParent() const override { return parent; }
  std::string name() const override { return "node"; }
  std::string iDiskMemberName() const override { return "member"; }
  std::string path() const override { return "/node"; }
  std::optional<std::string> iconExtension() const override { return std::nullopt; }
  std::int64_t contentLength() const override { return 1; }
  std::optional<std::string> kind() const override { return std::nullopt; }
  std::string user() const override { return "u"; }
  std::optional<double> lastModified() const override { return std::nullopt; }
  bool wasOpen() const override { return false; }
  void Rename(const std::string&) override {}
};

struct HostingUpload : fakes::FakeUpload {
  std::int32_t hostType() const override { return 8; }
  std::optional<std::string> localPath() const override { return std::string("/tmp/up.bin"); }
};

template <class Row, class Base>
queue::MainListItem Item(queue::RowKind kind, std::shared_ptr<Row> row) {
  queue::MainListItem item = queue::MakeListItem(std::static_pointer_cast<Base>(std::move(row)));
  EXPECT_EQ(item.kind(), kind);
  return item;
}

// Each kind of row, alone and in the groups the menu counts together.
std::vector<std::pair<std::string, std::vector<queue::MainListItem>>> Selections() {
  std::vector<std::pair<std::string, std::vector<queue::MainListItem>>> out;
  auto dl = [](queue::DownloadStatus s, std::uint32_t host = 0, std::int64_t got = 0) {
    return queue::MakeListItem(Download(s, host, got));
  };
  out.push_back({"finished download", {dl(queue::kStatusCompleted, 0, 100)}});
  out.push_back({"queued downloads", {dl(queue::kStatusQueued), dl(queue::kStatusQueued)}});
  out.push_back({"running download", {dl(queue::kStatusDownloading, 0, 10)}});
  out.push_back({"stopped peer item", {dl(queue::kStatusStopped, 3, 10)}});
  out.push_back({"remote listed file", {dl(queue::kStatusStopped, 0x80000001u)}});
  for (std::int32_t state : {upload::kUploadWaiting, upload::kUploadUploading, upload::kUploadFinished}) {
    auto u = std::make_shared<HostingUpload>();
    u->st = state;
    u->size = 100;
    u->sent = 10;
    auto plain = std::make_shared<fakes::FakeUpload>();
    plain->st = state;
    out.push_back({"uploads in state " + std::to_string(state),
                   {Item<HostingUpload, upload::UploadRow>(queue::RowKind::kUpload, u),
                    Item<fakes::FakeUpload, upload::UploadRow>(queue::RowKind::kUpload, plain)}});
  }
  for (std::int32_t status : {1, 2, 3}) {
    auto r = std::make_shared<fakes::FakeReceivedFile>();
    r->st = status;
    r->path = "/tmp/received.bin";
    out.push_back(
        {"received file " + std::to_string(status),
         {Item<fakes::FakeReceivedFile, sharing::ReceivedFileRow>(queue::RowKind::kReceivedFile, r)}});
  }
  out.push_back({"favourite",
                 {Item<fakes::FakeFavourite, browser::FavouriteRow>(
                     queue::RowKind::kFavourite, std::make_shared<fakes::FakeFavourite>())}});
  for (bool parent : {true, false}) {
    auto n = std::make_shared<fakes::FakeFTPNode>();
    n->parent = parent;
    out.push_back({parent ? "FTP node" : "FTP root",
                   {Item<fakes::FakeFTPNode, browser::FTPNodeRow>(queue::RowKind::kFTPNode, n)}});
  }
  for (bool directory : {true, false}) {
    auto one = std::make_shared<FakeDotMacNode>();
    one->directory = directory;
    auto two = std::make_shared<FakeDotMacNode>();
    two->directory = directory;
    out.push_back({directory ? "WebDAV folders" : "WebDAV files",
                   {Item<FakeDotMacNode, browser::DotMacNodeRow>(queue::RowKind::kDotMacNode, one),
                    Item<FakeDotMacNode, browser::DotMacNodeRow>(queue::RowKind::kDotMacNode, two)}});
    out.push_back({directory ? "WebDAV folder" : "WebDAV file",
                   {Item<FakeDotMacNode, browser::DotMacNodeRow>(queue::RowKind::kDotMacNode, one)}});
  }
  return out;
}

class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    RegisterApplicationCommands();
    ResetMainMenuBar();
    queue::ClearFolderTable();
    // Folders of each kind, each holding a download, so that their menus show everything.
    auto w = Download(queue::kStatusCompleted, 0, 100);
    queue::QueueItemsSet(w->uid(), w);
    queue::AddElementToFolder(w, queue::kMyDownloadsViewID);
    queue::AddFolder(kUserFolder, "Work");
    queue::AddElementToFolder(w, kUserFolder);
  }
  void TearDown() override {
    ResetMainMenuBar();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }

  static constexpr queue::ViewID kUserFolder = 0x100001;

  Sightings EverySighting() {
    Sightings seen;
    const queue::ViewID views[] = {queue::kMyDownloadsViewID,
                                   queue::kHistoryViewID,
                                   queue::kFiltersViewID,
                                   queue::kMyServersViewID,
                                   queue::kMyUploadsViewID,
                                   queue::kReceivedFilesViewID,
                                   1025,
                                   kUserFolder,
                                   0x400001,
                                   200};
    for (bool simple : {true, false}) {
      const std::string mode = simple ? "simple" : "advanced";
      for (queue::ViewID view : views) {
        ResetMainMenuBar();
        BuildMainMenuBarFor(view, simple);
        for (const auto& menu : toolbox::GetMenuBar().menus())
          Collect(menu, mode + " menu bar, view " + std::to_string(view), seen);
        Collect(ui::SourceListContextMenu(view, simple), mode + " source list row " + std::to_string(view),
                seen);
      }
      Collect(BuildDockMenu(simple), mode + " tray menu", seen);
      for (const auto& [name, rows] : Selections()) {
        ui::ListMenuContext context;
        context.advancedMode = !simple;
        context.queueOrderCount = 5;
        context.uploadsWaiting = 3;
        context.sendTo = {upload::SendToMenuItem{}};
        Collect(ui::BuildListContextMenu(rows, nullptr, context), mode + " main list, " + name, seen);
        if (rows.size() == 1)
          Collect(ui::BuildListContextMenu({}, &rows.front(), context), mode + " empty space in " + name,
                  seen);
      }
    }
    for (const auto& item : ui::MainToolbarItemTable())
      if (item.command != 0) seen[item.command].insert(std::string("toolbar ") + item.suffix);
    // Return and Enter start the selection (the window's key handler).
    seen[FourCC("StaD")].insert("Return key");
    return seen;
  }
};

// The scopes a command passes through from where it was chosen: a list's contextual menu
// starts at that list, the menu bar and the toolbar at whichever list has the focus (so
// neither list may be the only taker), and the tray menu at the application.
std::vector<ui::CommandScope> ScopesReached(const std::string& where) {
  using ui::CommandScope;
  const auto has = [&](const char* part) { return where.find(part) != std::string::npos; };
  if (has("tray menu")) return {CommandScope::kApplication};
  if (has(" main list, ") || has(" empty space in "))
    return {CommandScope::kMainList, CommandScope::kMainWindow, CommandScope::kApplication};
  if (has(" source list row "))
    return {CommandScope::kSourceList, CommandScope::kMainWindow, CommandScope::kApplication};
  return {CommandScope::kMainWindow, CommandScope::kApplication};
}

bool HandledIn(const std::vector<ui::CommandScope>& scopes, values::FourCharCode code) {
  for (ui::CommandScope scope : scopes) {
    const ui::CommandEntry* entry = ui::FindCommand(scope, code);
    if (entry && !entry->pending()) return true;
  }
  return false;
}

// Every window the program ships is built: a code met anywhere has a handler on the way its
// event travels from there, so no item a person can choose is inert.
TEST_F(CommandTableTest, EveryReachableCodeIsHandledWhereItArrives) {
  const Sightings seen = EverySighting();
  ASSERT_GT(seen.size(), 60u) << "the menus were not built";
  for (const auto& [code, where] : seen) {
    EXPECT_FALSE(ui::IsCommandPending(code)) << ui::CommandCodeText(code) << " is pending";
    for (const std::string& w : where)
      EXPECT_TRUE(HandledIn(ScopesReached(w), code))
          << ui::CommandCodeText(code) << " has no handler on its way from " << w;
  }
  EXPECT_TRUE(ui::DuplicateCommandEntries().empty());
}

// No menu item, toolbar label or help names a program or place of the other desktop: this
// one has a file manager and a tray, not a Finder and a Dock.
TEST_F(CommandTableTest, ShownTextsNameThisDesktopsPlaces) {
  std::vector<std::string> shown;
  // The menus' items (a toolbar sighting names the item's identifier, not a text: its label
  // and help come below).
  for (const auto& [code, where] : EverySighting())
    for (const std::string& w : where)
      if (w.rfind("toolbar ", 0) != 0) shown.push_back(w);
  for (const auto& item : ui::MainToolbarItemTable()) {
    shown.push_back(values::Localized(item.label));
    shown.push_back(values::Localized(item.help));
  }
  shown.push_back(
      ui::CopyItemHelpTag(queue::MakeListItem(Download(queue::kStatusCompleted, 0, 100)), ui::kColFile));
  ASSERT_GT(shown.size(), 100u);
  for (const std::string& text : shown) {
    for (const char* word : {"Finder", "Dock", "Bonjour", "iDisk", "Safari", "iTunes", "Zoom", "Reveal"})
      EXPECT_EQ(text.find(word), std::string::npos) << text;
  }
}

TEST_F(CommandTableTest, PendingCommandsNameTheirOwnerAndAreRefusedAndDisabled) {
  // Every window the program ships is built, so the shipped table may hold no pending line:
  // one of the test's own stands in for the next window that is not.
  static constexpr ui::CommandEntry kNotBuiltYet[] = {ui::Pending(FourCC("Zpnd"), "a window not built yet")};
  ui::RegisterCommands(kNotBuiltYet);
  int pending = 0;
  for (const ui::CommandEntry& entry : ui::AllCommandEntries()) {
    if (!entry.pending()) {
      EXPECT_EQ(entry.pendingOwner, nullptr) << ui::CommandCodeText(entry.code);
      continue;
    }
    ++pending;
    ASSERT_NE(entry.pendingOwner, nullptr) << ui::CommandCodeText(entry.code);
    EXPECT_FALSE(std::string(entry.pendingOwner).empty()) << ui::CommandCodeText(entry.code);
    EXPECT_EQ(ui::DispatchCommand(entry.scope, entry.code), runtime::kEventNotHandledErr);
    if (ui::IsCommandPending(entry.code)) {
      toolbox::CommandStatus status;
      EXPECT_EQ(UpdateApplicationCommandStatus(entry.code, status), runtime::kNoErr);
      EXPECT_EQ(status.enabled, std::optional<bool>(false)) << ui::CommandCodeText(entry.code);
    }
  }
  EXPECT_GT(pending, 0);
}

TEST_F(CommandTableTest, RangesCoverTheirCodes) {
  // The presets and the tray's item commands are one line each.
  EXPECT_TRUE(ui::IsCommandHandled(FourCC("ZZZ0")));
  EXPECT_TRUE(ui::IsCommandHandled(FourCC("ZZZ=")));
  EXPECT_FALSE(ui::IsCommandHandled(FourCC("ZZZ>")));
  EXPECT_TRUE(ui::IsCommandHandled(kDockFavouriteCommand + 3));
  EXPECT_TRUE(ui::IsCommandHandled(kDockBonjourCommand));
  EXPECT_FALSE(ui::IsCommandHandled(FourCC("Zz!?")));
  EXPECT_EQ(ProcessApplicationCommand(FourCC("Zz!?")), runtime::kEventNotHandledErr);
}

// With the application's table as the shipped program has it, the list's "Open With" leads to
// the programs that open the file: the item is not dimmed, a program chosen in its submenu
// starts on the file, and the item reached by itself opens the file with its default program.
TEST_F(CommandTableTest, OpenWithLeadsToTheProgramsThatOpenTheFile) {
  const std::string root = testsupport::MakeTempDir("open-with");
  const std::string data = root + "/data", config = root + "/config", mimeOnly = root + "/mime-only";
  std::filesystem::create_directories(data + "/applications");
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(mimeOnly);
  // The MIME database stays the system's, with none of its programs.
  std::filesystem::create_directory_symlink("/usr/share/mime", mimeOnly + "/mime");
  testsupport::WriteFile(
      data + "/applications/viewer.desktop",
      "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
  const std::string file = root + "/notes.txt";
  testsupport::WriteFile(file, "hello");
  const char* names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names)
    saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_DATA_DIRS", mimeOnly.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::vector<std::string> started;
  auto launcher = toolbox::SetApplicationLauncher([&](const std::vector<std::string>& argv) {
    started = argv;
    return true;
  });
  fakes::ScopedFakeWorkspace workspace;

  auto w = Download(queue::kStatusCompleted, 0, 100);
  w->element().completeURL = values::Url::Create("file://" + file);
  const queue::MainListItem row = queue::MakeListItem(w);
  ui::ListMenuContext context;
  context.openWithMenu = ui::CreateOpenWithMenu;
  const toolbox::MenuRef menu = ui::BuildListContextMenu({row}, nullptr, context);
  ASSERT_TRUE(menu);
  const int at = menu->IndexOfCommand(FourCC("Owif"));
  ASSERT_GT(at, 0);
  const toolbox::MenuItem& openWith = *menu->Item(at);
  EXPECT_TRUE(openWith.enabled) << "dimmed: its programs cannot be reached";
  ASSERT_TRUE(openWith.submenu);
  ASSERT_EQ(openWith.submenu->CountItems(), 1);
  EXPECT_EQ(openWith.submenu->Item(1)->text, "Viewer");
  EXPECT_TRUE(ui::OpenWithOrSendToChosen({openWith.submenu, 1, 0}, {}, {}));
  EXPECT_EQ(started, (std::vector<std::string>{"viewer", file}));

  toolbox::Application::Shared();
  ui::SetProgramMainList(std::make_unique<ui::MainList>());
  ui::GetMainList()->AddWindowColumns(queue::kMyDownloadsViewID);
  ui::GetMainList()->AddRows({row}, nullptr);
  ui::GetMainList()->SelectRows({row});
  ASSERT_EQ(ui::SelectedDownloads().size(), 1u);
  EXPECT_EQ(ui::DispatchCommand(ui::CommandScope::kMainList, FourCC("Owif")), runtime::kNoErr);
  EXPECT_EQ(workspace->opened, std::vector<std::string>{file});
  ui::SetProgramMainList(nullptr);

  toolbox::SetApplicationLauncher(std::move(launcher));
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i])
      setenv(names[i], saved[i]->c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

}  // namespace
}  // namespace shell
