// Get Info of the FTP browser: the texts of a mode and a size, and the panel offscreen on a
// folder and a file of a real vsftpd: what it shows, the boxes, the permission text and the
// octal field following each other, and the change reaching the server's files.
#include "app/ui/inspector/ftp_inspector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/browser/favourites/favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/remote_browser.h"
#include "app/queue/adding/remote_files.h"
#include "platform/desktop/kind_text.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/controls/control.h"
#include "tests/fakes/fake_remote_list_notices.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/run_until.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using toolbox::kApplicationSignature;

// The mode text fills each permission slot with r, w or x, or a dash when the bit is clear. A
// set-ID or sticky bit takes the execute slot of its class: lowercase s or t when that execute bit
// is also set, uppercase S or T when it is not. For example, 04655 has setUID but no user execute,
// so it reads rwSr-xr-x, and 01644 has the sticky bit but no other execute, so it reads rw-r--r-T.
TEST(FTPInspectorTexts, ModesAndSizesInWords) {
  struct ModeCase {
    std::uint32_t mode;
    const char* text;
    const char* octal;
  } modes[] = {
      {0755, "rwxr-xr-x", "755"},   {04755, "rwsr-xr-x", "4755"}, {04655, "rwSr-xr-x", "4655"},
      {02750, "rwxr-s---", "2750"}, {02740, "rwxr-S---", "2740"}, {01777, "rwxrwxrwt", "1777"},
      {01644, "rw-r--r-T", "1644"}, {0, "---------", "000"},      {07, "------rwx", "007"},
  };
  // Every mode in the table goes both ways: to octal text and back again. The text always has at
  // least three digits, so 0 becomes "000" and 07 becomes "007", and parsing that text returns the
  // same mode.
  for (const auto& c : modes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TRModeToStringTransformer::transformedValue(c.mode), c.text);
    EXPECT_EQ(TRModeToOctalStringTransformer::transformedValue(c.mode), c.octal);
    // Parsing the octal text back must give exactly the starting mode, including the four-digit
    // set-ID and sticky forms such as "4755".
    EXPECT_EQ(TRModeToOctalStringTransformer::reverseTransformedValue(c.octal), c.mode);
  }
  struct OctalCase {
    const char* text;
    std::uint32_t mode;
  } octals[] = {
      {"644", 0644},
      {"0644", 0644},
      {"9", 0},
      {"", 0},
      {"75x5", 075},
      {" 755", 0},
      // Never more than the twelve permission bits, however long the text.
      {"17777", 07777},
      {"777777777777777777777", 07777},
      {"100644", 0644},
  };
  // Parsing reads octal digits from the start and stops at the first character that is not one. So
  // "75x5" gives 075, and "9", "" and " 755" all give 0, because a leading space is not skipped.
  // The result is masked to 07777, so "100644", which is 0100644, comes out as 0644.
  for (const auto& c : octals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TRModeToOctalStringTransformer::reverseTransformedValue(c.text), c.mode);
  }
  struct SizeCase {
    std::int64_t size;
    const char* text;
  } sizes[] = {
      {-1, "-1 B"},
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB (1024 bytes)"},
      {1048575, "1023 KB (1048575 bytes)"},
      {1048576, "1.0 MB (1048576 bytes)"},
      {1073741824, "1.00 GB (1073741824 bytes)"},
      {1099511627776LL, "1.00 TB (1099511627776 bytes)"},
  };
  // Sizes below 1024 are shown as plain bytes, including -1. KB is shown whole, and 1048575 / 1024
  // = 1023.999 shows as "1023 KB", so the value is not rounded up. MB is shown with one decimal
  // and GB and TB with two, and from KB upward the exact byte count follows in brackets.
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(FTPInspectorSizeText(c.size), c.text);
  }
}

using testsupport::RunUntil;

// lstat reports the link itself rather than its target, and the mask keeps only the twelve
// permission bits. A path that cannot be read yields 0xFFFFFFFF, which no masked mode can equal,
// so a missing file fails the comparison in the tests instead of matching by chance.
std::uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777u) : 0xFFFFFFFFu;
}

class FTPInspectorPanelTest : public ::testing::Test {
 protected:
  // The fake notices, UI and browser services are put in their slots before the connection is
  // opened, so the browser finds them when it lists folders. The server tree is site/index.html
  // (1500 bytes) and site/pages/one.html. After connecting, the fixture waits for the root
  // listing, takes the site node, refreshes it, waits again, and takes the index.html file item.
  void SetUp() override {
    browser::RemoteListNoticesSlot::Set(std::make_unique<fakes::FakeRemoteListNotices>());
    auto fake = std::make_unique<fakes::FakeUiServices>();
    ui = fake.get();
    fakes::InstallFakeUi(std::move(fake));
    queue::RemoteFilesServiceSlot::Set(std::make_unique<queue::QueueRemoteFiles>());
    browser::RemoteRowsServiceSlot::Set(std::make_unique<browser::BrowserRemoteRows>());
    browser::FavouritesServiceSlot::Set(std::make_unique<browser::BrowserFavourites>());
    browser::FavouriteConnectionsServiceSlot::Set(std::make_unique<browser::BrowserFavouriteConnections>());
    browser::FavouriteUndoServiceSlot::Set(std::make_unique<browser::BrowserFavouriteUndo>());
    browser::ClearHosts();
    ASSERT_TRUE(server.ok());
    server.MakeFolder("site");
    server.MakeFolder("site/pages");
    server.PutFile("site/index.html", std::string(1500, 'i'));
    server.PutFile("site/pages/one.html", "one");
    ::chmod((server.FilesDir() + "/site").c_str(), 0755);
    root = browser::ConnectFTPServer("127.0.0.1:" + std::to_string(server.Port()), server.User(),
                                     server.Password(), std::nullopt, false);
    // A failure to connect ends SetUp here, so the tests never touch a null root.
    ASSERT_TRUE(root);
    // Waiting only for items is not enough, because the listing may still be running. The log of
    // the connection is printed only when the wait times out.
    ASSERT_TRUE(RunUntil([&] { return root->items() && !root->listing(); })) << root->log();
    for (const browser::FTPItem& item : *root->items())
      if (item.name() == "site") site = item.node;
    ASSERT_TRUE(site);
    site->refresh();
    // The site node was only refreshed on the line above, so its items are not there yet and must
    // be waited for before they are searched.
    ASSERT_TRUE(RunUntil([&] { return site->items() && !site->listing(); })) << root->log();
    for (const browser::FTPItem& item : *site->items())
      if (item.name() == "index.html") index = item.file;
    ASSERT_TRUE(index);
  }
  // Open panels are closed first, while the fake UI and services they use are still installed.
  // RunFor with zero time at the end runs the work already queued on the loop before the next test
  // starts.
  void TearDown() override {
    for (const auto& panel : OpenFTPInspectors()) panel->windowWillClose();
    browser::ClearHosts();
    queue::RemoteFilesServiceSlot::Set(nullptr);
    fakes::RemoveFakeUi();
    browser::RemoteListNoticesSlot::Set(nullptr);
    runtime::RunLoop::Current()->RunFor(std::chrono::milliseconds(0));
  }
  static toolbox::Control* C(const FTPInspector& p, std::int32_t id) {
    return p.window()->FindControl(kApplicationSignature, id);
  }
  // A box's control id is kInspectorFirstBitBoxID plus the position of its key in kModeBitKeys.
  // For a key that is not in the table, nullptr is returned.
  static toolbox::Control* Box(const FTPInspector& p, const std::string& key) {
    for (std::size_t i = 0; i < std::size(kModeBitKeys); ++i)
      if (key == kModeBitKeys[i].key) return C(p, kInspectorFirstBitBoxID + static_cast<std::int32_t>(i));
    return nullptr;
  }
  // A picture is taken only when the screenshot directory variable is set, so normal runs write no
  // files.
  static void Keep(const FTPInspector& p, const std::string& name) {
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR"))
      p.window()->GrabToPng(std::string(dir) + "/" + name);
  }
  // The place: a long path keeps its start and its end in the panel.
  static void ExpectPlace(const FTPInspector& p, const std::string& path) {
    const std::string shown = C(p, kInspectorWhereID)->Text();
    EXPECT_EQ(p.path(), path);
    // A path of 30 characters or fewer is shown whole. A longer one keeps its first 12 and last 17
    // characters around a single ellipsis, 30 characters in all. For a 40-character path that is
    // characters 0 to 11, then "…", then characters 23 to 39.
    if (path.size() <= 30) {
      EXPECT_EQ(shown, path);
    } else {
      EXPECT_EQ(shown, path.substr(0, 12) + "\u2026" + path.substr(path.size() - 17));
    }
  }
  std::string Home(const std::string& name) const { return server.FilesDir() + "/" + name; }

  testservers::VsftpdServer server;
  fakes::FakeUiServices* ui = nullptr;
  browser::FTPNodeRef root, site;
  browser::RemoteFileRef index;
};

TEST_F(FTPInspectorPanelTest, AFolderShowsItselfAndChangesEverythingBelowIt) {
  auto panel = FTPInspectorShowForFTPNode(site);
  ASSERT_TRUE(panel && panel->window());
  const FTPInspector& p = *panel;
  EXPECT_EQ(p.window()->Title(), "site Info");
  EXPECT_EQ(C(p, kInspectorItemNameID)->Text(), "site");
  EXPECT_EQ(C(p, kInspectorKindID)->Text(), "Folder");
  EXPECT_EQ(C(p, kInspectorItemSizeID)->Text(), "");
  ExpectPlace(p, server.FilesDir() + "/site");
  // The owner shown is the one the listing reported, or "?" when it reported none. The next line
  // makes sure the server did report one.
  EXPECT_EQ(C(p, kInspectorOwnerID)->Text(), site->owner().value_or("?"));
  EXPECT_FALSE(C(p, kInspectorOwnerID)->Text().empty());
  EXPECT_EQ(C(p, kInspectorModeTextID)->Text(), "rwxr-xr-x");
  EXPECT_EQ(C(p, kInspectorOctalFieldID)->Text(), "755");
  EXPECT_TRUE(C(p, kInspectorApplyToContentsButtonID)->IsVisible());
  EXPECT_FALSE(C(p, kInspectorBusyTextID)->IsVisible());
  EXPECT_TRUE(p.valueForKey("isFolder"));
  EXPECT_TRUE(p.valueForKey("on"));
  EXPECT_TRUE(p.valueForKey("groupExecute"));
  Keep(p, "ftp_inspector_folder.png");

  // A box is a view of its bit: clearing it changes the mode and both texts; the octal
  // field typed into sets every box.
  std::vector<std::string> told;
  panel->AddObserver([&](const std::string& key) { told.push_back(key); });
  // SetUp set the folder to 0755, so clearing group execute gives 0755 & ~0010 = 0745. Observers
  // hear both the whole mode key and the key of the single bit.
  Box(p, "groupExecute")->Click();
  EXPECT_EQ(p.mode(), 0745u);
  EXPECT_EQ(C(p, kInspectorModeTextID)->Text(), "rwxr--r-x");
  EXPECT_EQ(C(p, kInspectorOctalFieldID)->Text(), "745");
  EXPECT_NE(std::find(told.begin(), told.end(), "mode"), told.end());
  EXPECT_NE(std::find(told.begin(), told.end(), "groupExecute"), told.end());
  // With user execute cleared and setUID set, the user execute slot shows S, not s.
  panel->setValueForKey("userExecute", false);
  panel->setValueForKey("setUID", true);
  EXPECT_EQ(C(p, kInspectorModeTextID)->Text(), "rwSr--r-x");
  toolbox::Control* octal = C(p, kInspectorOctalFieldID);
  // Setting the text alone does not parse it; the value-changed notice is what makes the panel
  // read the field. 0750 has no 04000 bit, so the setUID box clears, and other read goes off.
  octal->SetText("750");
  octal->NotifyValueChanged();
  EXPECT_EQ(p.mode(), 0750u);
  EXPECT_EQ(Box(p, "setUID")->Value(), 0);
  EXPECT_EQ(Box(p, "groupRead")->Value(), 1);
  EXPECT_EQ(Box(p, "otherRead")->Value(), 0);
  EXPECT_EQ(C(p, kInspectorModeTextID)->Text(), "rwxr-x---");

  // Apply to Enclosed Items: busy until the folder's own answer, a second press does
  // nothing meanwhile, and every item below has the mode on the server.
  C(p, kInspectorApplyToContentsButtonID)->Click();
  // The panel is busy from the moment of the click, before the server has answered. The busy text
  // shows, and the Apply button and every box are disabled.
  EXPECT_TRUE(p.busy());
  EXPECT_TRUE(C(p, kInspectorBusyTextID)->IsVisible());
  EXPECT_FALSE(C(p, kInspectorApplyButtonID)->IsEnabled());
  EXPECT_FALSE(Box(p, "userRead")->IsEnabled());
  Keep(p, "ftp_inspector_busy.png");
  // This second request comes while the first is still running. The checks below still expect one
  // finished change and no alert.
  panel->applyChangesToContents();
  // Changing every item below the folder takes one server reply per item, so the wait is longer
  // than the default.
  ASSERT_TRUE(RunUntil([&] { return !p.busy(); }, 60s)) << root->log();
  for (const char* path : {"site", "site/pages", "site/index.html", "site/pages/one.html"}) {
    SCOPED_TRACE(path);
    // The modes are read straight from the server's files on disk, not from the browser's copy.
    EXPECT_EQ(ModeOf(Home(path)), 0750u);
  }
  EXPECT_EQ(p.mode(), 0750u);
  EXPECT_FALSE(C(p, kInspectorBusyTextID)->IsVisible());
  EXPECT_TRUE(C(p, kInspectorApplyButtonID)->IsEnabled());
  // The streamed message is read only when the check fails, which means alerts is not empty, so
  // alerts[0] exists then.
  EXPECT_TRUE(ui->alerts.empty()) << ui->alerts[0].message;
}

TEST_F(FTPInspectorPanelTest, AFileShowsItsSizeAndARefusalGoesBackToTheOldMode) {
  ::chmod(Home("site/index.html").c_str(), 0644);
  auto panel = FTPInspectorShowForFileItem(index);
  ASSERT_TRUE(panel && panel->window());
  const FTPInspector& p = *panel;
  EXPECT_EQ(C(p, kInspectorItemNameID)->Text(), "index.html");
  EXPECT_EQ(C(p, kInspectorKindID)->Text(), desktop::KindTextForFileName("index.html"));
  // 1500 bytes is 1500 / 1024 = 1.46 KB, shown whole as "1 KB" with the exact count beside it.
  EXPECT_EQ(C(p, kInspectorItemSizeID)->Text(), "1 KB (1500 bytes)");
  // For a file, the place shown is the folder that holds it, not the file's own path.
  ExpectPlace(p, server.FilesDir() + "/site");
  EXPECT_FALSE(C(p, kInspectorApplyToContentsButtonID)->IsVisible());
  EXPECT_FALSE(p.valueForKey("isFolder"));
  EXPECT_EQ(p.fileSize(), 1500);
  Keep(p, "ftp_inspector_file.png");

  Box(p, "otherRead")->Click();
  // Clearing other read turns 0644 into 0640.
  EXPECT_EQ(p.mode(), 0640u);
  C(p, kInspectorApplyButtonID)->Click();
  EXPECT_TRUE(p.busy());
  ASSERT_TRUE(RunUntil([&] { return !p.busy(); })) << root->log();
  EXPECT_EQ(ModeOf(Home("site/index.html")), 0640u);
  // The browser's file item takes the new mode once the server has accepted it.
  EXPECT_EQ(index->mode, 0640u);

  // The file went from the server: the change is refused, the alert says so, and a new
  // panel's boxes go back to the mode the file still has.
  std::filesystem::remove(Home("site/index.html"));
  // This panel opens on the same item after the file has been removed from the server, so its
  // change must fail.
  auto second = FTPInspectorShowForFileItem(index);
  ASSERT_TRUE(second);
  second->setMode(0600);
  second->applyChanges();
  ASSERT_TRUE(RunUntil([&] { return !second->busy(); })) << root->log();
  // After the refusal the panel goes back to 0640, the mode the item still holds, not the 0600
  // that was asked for.
  EXPECT_EQ(second->mode(), 0640u);
  ASSERT_FALSE(ui->alerts.empty());
  EXPECT_EQ(ui->alerts.back().message, "The permissions for index.html could not be set.");
  // The first panel followed only its own change.
  EXPECT_EQ(p.mode(), 0640u);
}

// A file item that belongs to no listed folder gets no panel, and neither does a null node.
TEST_F(FTPInspectorPanelTest, AFileInNoFolderOfTheBrowserGetsNoPanel) {
  auto loose = std::make_shared<browser::RemoteFile>();
  loose->name = "loose.txt";
  EXPECT_EQ(FTPInspectorShowForFileItem(loose), nullptr);
  EXPECT_EQ(FTPInspectorShowForFTPNode(nullptr), nullptr);
  // Neither refused request leaves a panel in the list of open inspectors.
  EXPECT_TRUE(OpenFTPInspectors().empty());
}

}  // namespace
}  // namespace ui
