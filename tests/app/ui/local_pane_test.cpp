// The local-files pane: the listing of a folder (hidden items left out, folders opened in
// place, links to folders shown as folders), the open folders kept and restored, remote
// items dropped into a folder, and the pane beside a host's list in the main window with
// its path bars and split view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/browser/hosts/host_list.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/local_pane/file_browser.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/views/path_bar.h"
#include "app/ui/views/split_views.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_seams.h"

namespace ui {
namespace {

using toolbox::Rect;

// Writes the given bytes to path, creating or truncating the file; the ofstream temporary closes
// at the end of the statement, so the file is complete before the next line. The default single
// byte gives every file a known size.
void Touch(const std::string& path, const std::string& bytes = "x") {
  std::ofstream(path) << bytes;
}

// a/ with: b.txt, A.zip, .hidden, sub/ (inner.bin, deeper/), link -> sub
std::string MakeTree() {
  // Each call needs a new folder: create_directory_symlink throws if "link" already exists, and
  // one test builds two trees side by side.
  const std::string dir = testsupport::MakeTempDir("pane");
  Touch(dir + "/b.txt");
  // Four bytes, which the listing shows as "4 bytes" in the size column.
  Touch(dir + "/A.zip", "zip!");
  // A dot-prefixed name, which must not appear in ShownNames.
  Touch(dir + "/.hidden");
  // create_directories makes sub and sub/deeper in one call, so sub has a folder child that can be
  // opened one level further down.
  std::filesystem::create_directories(dir + "/sub/deeper");
  Touch(dir + "/sub/inner.bin");
  // The link points at sub by absolute path. It is listed as "Alias" and is not a container, yet
  // SetFolder on it shows sub's items.
  std::filesystem::create_directory_symlink(dir + "/sub", dir + "/link");
  return dir;
}

// Make replaces browser_, which destroys the previous pane, so a reference returned by an earlier
// Make must not be used after the next call. The tests below read everything they need from a pane
// before making another.
class FileBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected kind texts, such as "Folder" and "Alias", are English, so the English texts are
    // registered before any pane is built.
    util::RegisterEnglishTexts();
    toolbox::WindowSpec desc;
    desc.content = {0, 0, 500, 300};
    window_ = toolbox::Window::Create(desc);
  }
  // The pane is destroyed before the window it was created in is released.
  void TearDown() override {
    browser_.reset();
    window_->Release();
  }
  // A nullopt folder means the pane has no folder of its own and must pick one itself, as the
  // Desktop test shows.
  FileBrowser& Make(const std::optional<std::string>& folder) {
    toolbox::ControlSpec desc;
    desc.id = {toolbox::kApplicationSignature, 1};
    desc.bounds = {0, 0, 500, 300};
    browser_ = std::make_unique<FileBrowser>(*window_, desc, folder);
    return *browser_;
  }
  // Items(0, true) also yields rows nested under open folders, which is how "deeper" and
  // "inner.bin" are found after sub is opened. The first row with the name wins, and 0 means no
  // row matched; callers assert against it.
  toolbox::ListItemID Row(FileBrowser& pane, const std::string& name) {
    for (toolbox::ListItemID id : pane.list().Items(0, true))
      if (pane.NodeForItem(id)->name == name) return id;
    return 0;
  }
  toolbox::WindowRef window_;
  std::unique_ptr<FileBrowser> browser_;
};

TEST_F(FileBrowserTest, ListsTheFolderWithoutHiddenItemsAndOpensFoldersInPlace) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  EXPECT_EQ(pane.GetFolder(), dir);
  // ".hidden" is left out, and the link appears among the plain names.
  EXPECT_EQ(pane.ShownNames(), (std::vector<std::string>{"A.zip", "b.txt", "link", "sub"}));
  struct Case {
    const char* name;
    bool container;
    const char* kind;
    const char* size;
  } cases[] = {
      {"A.zip", false, "Zip archive", "4 bytes"},
      {"sub", true, "Folder", "--"},
      {"link", false, "Alias", "--"},  // a link to a folder: a folder, but not opened in place
  };
  // Each check streams the case name, so a failure names the row that broke.
  for (const auto& c : cases) {
    const toolbox::ListItemID row = Row(pane, c.name);
    ASSERT_NE(row, 0u) << c.name;
    // Only a real folder is a container, so only it can be opened in place; the link is not one
    // even though its target is a folder.
    EXPECT_EQ(pane.list().Cell(row, toolbox::kListPropertyContainer).boolean(), c.container) << c.name;
    EXPECT_EQ(pane.list().CellText(row, kFBColKind), c.kind) << c.name;
    EXPECT_EQ(pane.list().CellText(row, kFBColSize), c.size) << c.name;
  }
  // Opening "sub" shows its items under it; the open folders are kept by name.
  ASSERT_EQ(pane.list().OpenContainer(Row(pane, "sub")), toolbox::kListNoErr);
  EXPECT_EQ(pane.ShownNames(),
            (std::vector<std::string>{"A.zip", "b.txt", "link", "sub", "deeper", "inner.bin"}));
  // deeper is now the second level down, which makes the kept dictionary two levels deep.
  pane.list().OpenContainer(Row(pane, "deeper"));
  // Open folders are kept as a nested dictionary keyed by folder name, with an empty dictionary
  // for an open folder that has nothing open inside it: {"sub": {"deeper": {}}}.
  const values::Dictionary open = pane.CopyOpenFolders();
  EXPECT_EQ(open, (values::Dictionary{{"sub", values::Value(values::Dictionary{
                                                  {"deeper", values::Value(values::Dictionary{})}})}}));
  // Another pane on the same folder opens them again.
  FileBrowser& again = Make(dir);
  // Restoring on a fresh pane of the same folder reopens sub and then deeper, so inner.bin has a
  // row again.
  again.RestoreOpenFolders(open);
  EXPECT_EQ(again.CopyOpenFolders(), open);
  // A file's drop folder is the folder that holds it; the unopened link gives its own path, not
  // sub's. Item 0 gives the pane's folder.
  EXPECT_EQ(again.DropFolderForItem(Row(again, "inner.bin")), dir + "/sub");
  EXPECT_EQ(again.DropFolderForItem(Row(again, "link")), dir + "/link");
  EXPECT_EQ(again.DropFolderForItem(0), dir);
}

// Without a folder of its own the pane shows the Desktop folder, or the home folder where
// the home has none: never an empty pane.
TEST_F(FileBrowserTest, WithoutAFolderItShowsTheDesktopOrElseTheHomeFolder) {
  // HOME and XDG_CONFIG_HOME are pointed at a fresh folder and their old values are restored at
  // the end, so the user's real Desktop never takes part.
  const std::string home = testsupport::MakeTempDir("home");
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  // Unset so that a value from the running session cannot point the Desktop elsewhere.
  unsetenv("XDG_DESKTOP_DIR");
  // A plain file, used as a start path that is not a folder.
  Touch(home + "/here.txt");
  struct Case {
    bool desktop;
    std::optional<std::string> start;
    std::string shown;
  } cases[] = {
      {false, std::nullopt, home},
      {false, home + "/here.txt", home},
      {true, std::nullopt, home + "/Desktop"},
      {true, home + "/gone", home + "/Desktop"},
  };
  for (const Case& c : cases) {
    // The Desktop is created only once the cases reach it, so the first two cases run without one;
    // case order matters. create_directories does nothing when the folder already exists.
    if (c.desktop) std::filesystem::create_directories(home + "/Desktop");
    EXPECT_EQ(Make(c.start).GetFolder(), c.shown) << c.start.value_or("no folder");
  }
  setenv("HOME", oldHome.c_str(), 1);
  // XDG_CONFIG_HOME is unset again when it was unset or empty before the test.
  if (oldConfig.empty())
    unsetenv("XDG_CONFIG_HOME");
  else
    setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

TEST_F(FileBrowserTest, DoubleClickOnAFolderShowsItAndTellsTheOwner) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  std::vector<std::string> shown;
  // Records every folder the pane reports, so the test can check that failed calls report nothing.
  pane.SetFolderChangedHandler([&](const std::string& folder) { shown.push_back(folder); });
  // A file does nothing; a link to a folder shows that folder.
  pane.list().SetSelectedItems({Row(pane, "b.txt")});
  // Selecting a file is shown through FirstSelectedItem, and the selection alone changes nothing.
  EXPECT_EQ(pane.FirstSelectedItem()->name, "b.txt");
  // A file or a missing path is refused, the folder stays as it was and the handler is not called.
  EXPECT_FALSE(pane.SetFolder(dir + "/b.txt")) << "not a folder";
  EXPECT_FALSE(pane.SetFolder(dir + "/missing"));
  EXPECT_EQ(pane.GetFolder(), dir);
  // The handler gets the path as given, dir/link, while the listing shows the items of sub, its
  // target.
  EXPECT_TRUE(pane.SetFolder(dir + "/link"));
  EXPECT_EQ(shown, std::vector<std::string>{dir + "/link"});
  EXPECT_EQ(pane.ShownNames(), (std::vector<std::string>{"deeper", "inner.bin"}));
}

TEST_F(FileBrowserTest, ColumnOrderWidthsAndSortComeBack) {
  const std::string dir = MakeTree();
  FileBrowser& pane = Make(dir);
  EXPECT_EQ(pane.list().Columns(),
            (std::vector<toolbox::ListPropertyID>{kFBColName, kFBColDate, kFBColKind, kFBColSize}));
  // The size column moves to index 1, just after the name column, which is the order the "saved"
  // case expects back.
  pane.list().MoveColumn(kFBColSize, 1);
  pane.list().SetColumnWidth(kFBColKind, 120);
  pane.list().SetSortProperty(kFBColSize);
  pane.list().SetSortOrder(toolbox::ListSortOrder::kDecreasing);
  // Copied before the loop, because each Make in the loop destroys this pane.
  const values::Value saved(pane.CopyUserState());
  using V = values::Value;
  // Wraps an integer in a Value, so column ids can be written into the hand-made states.
  const auto N = [](std::int64_t n) { return V(values::Number::Int64(n)); };
  struct Case {
    const char* what;
    V state;
    std::vector<toolbox::ListPropertyID> columns;
    toolbox::ListPropertyID sort;
  } cases[] = {
      {"saved", saved, {kFBColName, kFBColSize, kFBColDate, kFBColKind}, kFBColSize},
      {"not a dictionary", V("columns"), {kFBColName, kFBColDate, kFBColKind, kFBColSize}, kFBColName},
      {"unknown and hidden columns, odd types",
       V(values::Dictionary{{"columns", V(values::Array{N(99), N(kFBColOwner), V("x"), N(kFBColKind)})},
                            {"widths", V("wide")},
                            {"sortColumn", N(kFBColOwner)},
                            {"sortOrder", N(7)}}),
       {kFBColKind, kFBColName, kFBColDate, kFBColSize},
       kFBColName},
  };
  // A non-dictionary state leaves the defaults. In the third case only kind survives from [99,
  // owner, "x", kind]; the other visible columns follow in default order, giving kind, name, date,
  // size. The owner sort column is not shown, so the sort falls back to name; the non-dictionary
  // widths and sort order 7 are ignored.
  for (const auto& c : cases) {
    FileBrowser& fresh = Make(dir);
    fresh.ApplyUserState(c.state);
    EXPECT_EQ(fresh.list().Columns(), c.columns) << c.what;
    EXPECT_EQ(fresh.list().SortProperty(), c.sort) << c.what;
  }
  // Widths and sort order come back too, not just order and sort column.
  FileBrowser& back = Make(dir);
  back.ApplyUserState(saved);
  EXPECT_EQ(back.list().ColumnWidth(kFBColKind), 120);
  EXPECT_EQ(back.list().SortOrder(), toolbox::ListSortOrder::kDecreasing);
}

TEST_F(FileBrowserTest, AFolderOfManyItemsIsReadWhole) {
  const std::string dir = testsupport::MakeTempDir("many");
  // 300 one-byte files and nothing hidden, so every entry must become a child.
  for (int i = 0; i < 300; ++i) Touch(dir + "/f" + std::to_string(i));
  FileBrowserNode node;
  // No link is involved, so the path and the resolved path are the same folder.
  node.path = node.resolvedPath = dir;
  FileBrowserNodeLoadChildren(node);
  EXPECT_EQ(node.children.size(), 300u);
}

TEST_F(FileBrowserTest, RemoteItemsDroppedOnAFolderAreDownloadedThere) {
  const std::string dir = MakeTree();
  // Records the folder each FTP node is downloaded into, and succeeds only for a non-null node.
  class Remote : public browser::NoRemoteRows {
   public:
    bool DownloadFTPNodeTo(const std::shared_ptr<browser::FTPNodeRow>& node,
                           const std::string& folder) override {
      into.push_back(folder);
      return node != nullptr;
    }
    std::vector<std::string> into;
  };
  auto remote = std::make_unique<Remote>();
  Remote* r = remote.get();
  // The slot owns the stub from here on, and r stays valid until the slot is emptied at the end of
  // the test, so later tests do not see this stub.
  browser::RemoteRowsServiceSlot::Set(std::move(remote));
  toolbox::DragItem ftp;
  // An "FTPN" flavor, even with empty data, is what marks an item as remote; the node itself
  // travels in object.
  ftp.flavors[values::FourCC("FTPN")] = "";
  ftp.object = runtime::ObjectHandle::Of(
      std::static_pointer_cast<browser::FTPNodeRow>(std::make_shared<fakes::FakeFTPNode>()));
  toolbox::DragItem file;
  // A file URL flavor marks a local file, which is not counted as remote.
  file.flavors[toolbox::kFlavorFileURL] = "file://" + dir + "/b.txt";
  toolbox::Drag local, remoteDrag;
  local.items = {file};
  remoteDrag.items = {file, ftp};
  // A drag of local files only has no remote items; one FTP item is enough, even next to a file.
  EXPECT_FALSE(FileBrowserDragHasRemoteItems(local));
  EXPECT_TRUE(FileBrowserDragHasRemoteItems(remoteDrag));
  // A drop of local files only is refused. In the mixed drag just the FTP item is downloaded, so
  // exactly one download is recorded, into sub.
  EXPECT_FALSE(FileBrowserAcceptDrop(local, dir + "/sub")) << "local files are not downloads";
  EXPECT_TRUE(FileBrowserAcceptDrop(remoteDrag, dir + "/sub"));
  EXPECT_EQ(r->into, std::vector<std::string>{dir + "/sub"});
  browser::RemoteRowsServiceSlot::Set(nullptr);
}

// The queue and folder tables are rebuilt before the main window exists. TearDown clears hosts and
// disposes the window before the services it was built on are removed.
class LocalPaneWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallWindowServices();
    testsupport::InstallMainList();
    CreateMainWindow({});
    ASSERT_NE(GetMainWindow(), nullptr);
    // Pending events are processed so the window's layout is done before the first Frame call.
    toolbox::Application::Shared().ProcessPendingEvents();
  }
  void TearDown() override {
    browser::ClearHosts();
    DisposeMainWindow();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    testsupport::RemoveWindowServices();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  // A missing control yields a rect of -1s, so comparisons fail instead of dereferencing null.
  Rect Frame(std::int32_t id) {
    toolbox::Control* c = FindMainControl(id);
    return c ? c->Bounds() : Rect{-1, -1, -1, -1};
  }
  bool Visible(std::int32_t id) {
    toolbox::Control* c = FindMainControl(id);
    return c && c->IsVisible();
  }
  // Null when the control is gone or its view is not a PathBar; a host with one pane expects null.
  PathBar* LocalBar() {
    toolbox::Control* c = FindMainControl(mainwindow::kLocalPathBar);
    return c ? dynamic_cast<PathBar*>(c->GetView()) : nullptr;
  }
};

TEST_F(LocalPaneWindowTest, ThePaneComesBesideAHostThatUsesSplitPanesAndGoesWithIt) {
  const std::string dir = MakeTree();
  // Views 1030 and 1031: the sixth host uses split panes, the seventh one pane.
  browser::ClearHosts();
  // Hosts take view IDs in the order they are added, starting at 1025 as the next test shows.
  for (std::uint32_t ftpHost = 71; ftpHost <= 77; ++ftpHost) browser::AddFTPHost(ftpHost, false);
  // viewType 1 gives split panes with the local pane opening at localFolder; 2 gives one pane.
  browser::HostForViewID(1030)->viewType = 1;
  browser::HostForViewID(1030)->localFolder = dir;
  browser::HostForViewID(1031)->viewType = 2;
  // Measured while a list view with a filter bar is shown, before any host view.
  const Rect area = Frame(mainwindow::kListArea);
  // A host's list has no filter bar (25 high) and a path bar (20 high) above it.
  const Rect hostArea{area.x, area.y - 25 + 20, area.width, area.height + 25 - 20};
  UpdateBarsForView(1030);
  ASSERT_NE(GetLocalFileBrowser(), nullptr);
  EXPECT_TRUE(Visible(mainwindow::kLocalPane));
  EXPECT_TRUE(Visible(mainwindow::kLocalSplit));
  EXPECT_EQ(GetLocalFileBrowser()->GetFolder(), dir);
  ASSERT_NE(LocalBar(), nullptr);
  // The last path bar segment is the shown folder's own name.
  EXPECT_EQ(LocalBar()->Components().back(), std::filesystem::path(dir).filename().string());
  // Half of the width each side of the split, both below their path bars.
  const Rect pane = Frame(mainwindow::kLocalPane), list = Frame(mainwindow::kListArea);
  EXPECT_EQ(pane.x, area.x);
  // The divider is 4 wide and the pane gets half of what is left, truncated: area width 801 gives
  // (801 - 4) * 0.5 = 398.5, so 398. The list starts 4 past the pane and ends at the area's right
  // edge, so it takes the odd unit left over.
  EXPECT_EQ(pane.width, std::trunc(0.5 * (area.width - 4)));
  EXPECT_EQ(list.x, pane.Right() + 4);
  EXPECT_EQ(list.Right(), area.Right());
  EXPECT_EQ(list.y, hostArea.y);
  EXPECT_EQ(pane.y, hostArea.y);
  // Each path bar lines up with its own side of the split.
  EXPECT_EQ(Frame(mainwindow::kRemotePathBar).x, list.x);
  EXPECT_EQ(Frame(mainwindow::kLocalPathBar).width, pane.width);

  // A screenshot is saved only when this variable names a folder; events are processed first so
  // the window is drawn.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    toolbox::Application::Shared().ProcessPendingEvents();
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(GetMainWindow()->Grab().SavePng(std::string(keep) + "/main_window_local_pane.png"));
  }

  // The local path bar's first segment goes to the root folder.
  LocalBar()->SendNavigate(kPathBarIconIndex);
  EXPECT_EQ(GetLocalFileBrowser()->GetFolder(), "/");
  // Shown again for the host: only the folder changes.
  ShowLocalPane(dir + "/sub");
  EXPECT_EQ(GetLocalFileBrowser()->GetFolder(), dir + "/sub");
  EXPECT_EQ(Frame(mainwindow::kLocalPane), pane);

  // A host without split panes, then a list view: the list has its whole area back.
  UpdateBarsForView(1031);
  EXPECT_FALSE(Visible(mainwindow::kLocalPane));
  EXPECT_FALSE(Visible(mainwindow::kLocalSplit));
  EXPECT_EQ(LocalBar(), nullptr);
  EXPECT_EQ(Frame(mainwindow::kListArea), hostArea);
  // View 1 is a list with a filter bar, so the list gets the first measured area back.
  UpdateBarsForView(1);
  EXPECT_EQ(Frame(mainwindow::kListArea), area);
  // The ratio kept is the pane's width over the width left after the divider, e.g. 398 / 797,
  // compared as a float.
  EXPECT_EQ(util::SettingsPreferences().CopyUserDefault("splitter_ratio")->AsNumber()->AsDouble(),
            static_cast<float>(pane.width / (area.width - 4)));
  const auto columns = util::SettingsPreferences().CopyUserDefault("browser_db_settings");
  ASSERT_TRUE(columns && columns->AsDictionary()) << "the pane's columns are kept for the next run";
  // And back: one pane, shown again in the same place.
  FileBrowser* first = GetLocalFileBrowser();
  UpdateBarsForView(1030);
  EXPECT_EQ(GetLocalFileBrowser(), first);
  EXPECT_EQ(Frame(mainwindow::kLocalPane), pane);
  EXPECT_EQ(Frame(mainwindow::kListArea), list);
}

TEST_F(LocalPaneWindowTest, EachHostKeepsItsFolderAndItsOpenFolders) {
  const std::string first = MakeTree(), second = MakeTree();
  browser::ClearHosts();
  browser::AddFTPHost(71, false);
  browser::AddFTPHost(72, false);
  const browser::HostRef a = browser::GetHostAtIndex(0), b = browser::GetHostAtIndex(1);
  a->viewType = b->viewType = 1;
  a->localFolder = first;
  b->localFolder = second;
  // Looks up the current pane on each call, because every host shares one pane.
  const auto row = [](const std::string& name) -> toolbox::ListItemID {
    FileBrowser* pane = GetLocalFileBrowser();
    for (toolbox::ListItemID id : pane->list().Items(0, true))
      if (pane->NodeForItem(id)->name == name) return id;
    return 0;
  };
  const values::Dictionary subOpen{{"sub", values::Value(values::Dictionary{})}};
  UpdateBarsForView(1025);
  ASSERT_NE(GetLocalFileBrowser(), nullptr);
  GetLocalFileBrowser()->list().OpenContainer(row("sub"));
  // The second host shows its own folder, and the sub opened for the first host does not carry
  // over.
  UpdateBarsForView(1026);
  EXPECT_EQ(GetLocalFileBrowser()->GetFolder(), second);
  EXPECT_TRUE(GetLocalFileBrowser()->CopyOpenFolders().empty())
      << "the other host's open folders stay with it";
  // A folder change while the host is shown is written back to that host, as b->localFolder shows
  // below.
  GetLocalFileBrowser()->SetFolder(second + "/sub");
  UpdateBarsForView(1);  // a list of downloads in between
  // Passing through a list view keeps each host's folder and open folders.
  UpdateBarsForView(1025);
  EXPECT_EQ(GetLocalFileBrowser()->GetFolder(), first);
  EXPECT_EQ(GetLocalFileBrowser()->CopyOpenFolders(), subOpen);
  // The same host shown again keeps what was closed meanwhile.
  GetLocalFileBrowser()->list().CloseContainer(row("sub"));
  // Showing the same host again saves the current open folders, so the close sticks.
  UpdateBarsForView(1025);
  EXPECT_TRUE(GetLocalFileBrowser()->CopyOpenFolders().empty());
  UpdateBarsForView(1026);
  EXPECT_EQ(GetLocalFileBrowser()->GetFolder(), second + "/sub");
  EXPECT_EQ(b->localFolder, second + "/sub");
  browser::ClearHosts();
}

TEST_F(LocalPaneWindowTest, TheRemotePathBarGoesToAFolderAndUploadsDropsIntoIt) {
  class OneServer : public browser::NoRemoteRows {
   public:
    // View 1030 maps to FTP host 9, whose node gives the name and path shown in the path bar; 1031
    // maps to WebDAV node 4; any other view has no remote host.
    OneServer() {
      node->hostName = "files.example.org";
      node->pathName = "pub/sub";
    }
    std::optional<browser::RemoteHost> GetHostForViewID(std::uint32_t id) override {
      browser::RemoteHost host;
      if (id == 1031) {
        host.hostType = browser::kHostWebDAV;
        host.nodeID = 4;
        return host;
      }
      if (id != 1030) return std::nullopt;
      host.hostType = browser::kHostFTP;
      host.ftpID = 9;
      return host;
    }
    std::shared_ptr<browser::FTPNodeRow> FTPNodeForHostID(std::uint32_t id) override {
      return id == 9 ? node : nullptr;
    }
    // A fresh node on each call, with parent false and a path with leading and trailing slashes.
    std::shared_ptr<browser::DotMacNodeRow> DotMacNodeForHostID(std::uint32_t id) override {
      if (id != 4) return nullptr;
      auto dav = std::make_shared<fakes::FakeDotMacNode>();
      dav->parent = false;
      dav->nodeName = "dav.example.org";
      dav->pathName = "/dav/shared/";
      return dav;
    }
    // Only navigation of the one FTP node is recorded, so the cases below read its last entry.
    void NavigateFTPNode(const std::shared_ptr<browser::FTPNodeRow>& n, const std::string& path) override {
      if (n == node) visited.push_back(path);
    }
    std::shared_ptr<fakes::FakeFTPNode> node = std::make_shared<fakes::FakeFTPNode>();
    std::vector<std::string> visited;
  };
  auto owned = std::make_unique<OneServer>();
  OneServer& server = *owned;
  browser::RemoteRowsServiceSlot::Set(std::move(owned));
  std::vector<std::pair<std::string, std::string>> uploads;  // file, remote folder
  // Records each upload as file and remote folder, and checks the server name and user it is sent
  // to.
  browser::FTPUploadHooksSlot::Get().uploadAliasToFTPNode = [&](const std::string& file,
                                                                const browser::FTPUploadTarget& target) {
    EXPECT_EQ(target.host, "files.example.org");
    EXPECT_EQ(target.user, "u");
    uploads.emplace_back(file, target.path);
    return true;
  };
  // The current view is set first, so the bar built by UpdateBarsForView follows that host.
  MainWindowState().currentView = 1030;
  UpdateBarsForView(1030);
  PathBar* bar = GetPathBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Components(), (std::vector<std::string>{"files.example.org", "pub", "sub"}));
  // The host's segment goes to the server's root; the others to their folder.
  struct Case {
    int segment;
    const char* path;
  } cases[] = {{0, "/"}, {1, "/pub"}, {2, "/pub/sub"}};
  for (const auto& c : cases) {
    bar->SendNavigate(c.segment);
    EXPECT_EQ(server.visited.back(), c.path) << c.segment;
  }
  // Files dropped on a segment are uploaded into that folder; other items are not.
  toolbox::DragItem file, text;
  // The %20 in the URL is decoded, so the upload gets "report final.pdf".
  file.flavors[toolbox::kFlavorFileURL] = "file:///tmp/report%20final.pdf";
  text.flavors[toolbox::kFlavorText] = "just text";
  toolbox::Drag drag;
  // The text item comes first: the drag is accepted because of its one file item, and only that
  // item is uploaded.
  drag.items = {text, file};
  const Rect pub = bar->GetSegmentRect(1);
  // The mouse is set over the middle of segment 1, so the drop goes into "pub". The upload gets
  // "pub" without the leading slash that navigation uses.
  drag.mouse = {pub.x + pub.width / 2, 10};
  EXPECT_NE(bar->HandleDragEnter(drag), toolbox::kDragActionNone);
  bar->HandleDragWithin(drag);
  EXPECT_TRUE(bar->HandleDrop(drag));
  EXPECT_EQ(uploads, (std::vector<std::pair<std::string, std::string>>{{"/tmp/report final.pdf", "pub"}}));
  toolbox::Drag onlyText;
  onlyText.items = {text};
  // A drag with no file item is refused as soon as it enters.
  EXPECT_EQ(bar->HandleDragEnter(onlyText), toolbox::kDragActionNone);
  // A WebDAV server's pane names that server, not the FTP server shown before it.
  MainWindowState().currentView = 1031;
  UpdateBarsForView(1031);
  // The same bar object is kept. Its segments come from the WebDAV node's name and its path split
  // on "/", with the empty parts from the outer slashes dropped.
  ASSERT_EQ(GetPathBar(), bar);
  EXPECT_EQ(bar->Components(), (std::vector<std::string>{"dav.example.org", "dav", "shared"}));
  // Both global slots are emptied, so later tests do not call these stubs.
  browser::FTPUploadHooksSlot::Get().uploadAliasToFTPNode = nullptr;
  browser::RemoteRowsServiceSlot::Set(nullptr);
}

}  // namespace
}  // namespace ui
