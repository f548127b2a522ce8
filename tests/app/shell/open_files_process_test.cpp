// Files opened with the program as the desktop opens them (`truvane FILE...`, the desktop
// entry's %F), and the File menu's bookmark import that asks for a file, in the real
// program: a bookmarks file named on the command line adds its servers at start-up; a
// metalink named to a second start goes to the copy already running and its file arrives;
// "Import FTP Bookmarks" with no other FTP program here opens a file dialog on the X
// display, and the file typed into it is imported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/file_chooser_input.h"
#include "tests/app/shell/menu_bar.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

std::string Bookmarks(const std::vector<std::pair<std::string, std::string>>& shortcuts) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
      "<dict><key>Shortcuts</key><dict><key>Shortcuts</key><array>\n";
  for (const auto& [name, url] : shortcuts)
    out += "<dict><key>Name</key><string>" + name +
           "</string><key>Remote Item</key><dict><key>Location</key><dict><key>URL</key><string>" + url +
           "</string></dict></dict></dict>\n";
  return out + "</array></dict></dict>\n</plist>\n";
}

std::string Favourites() {
  std::string out;
  Send("--timeout 10 TrES LiFv", out);
  return out;
}

// The other FTP program never ran in the test's home.
void NoOtherProgram() {
  fs::remove(testsupport::TempHome() + "/.config/Truvane/com.fetchsoftworks.Fetch.plist");
}

std::string Metalink(const std::string& name, int port) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<metalink version=\"3.0\" xmlns=\"http://www.metalinker.org/\">\n"
         "  <files>\n    <file name=\"" +
         name +
         "\">\n      <resources>\n        <url type=\"http\">http://127.0.0.1:" + std::to_string(port) + "/" +
         name + "</url>\n      </resources>\n    </file>\n  </files>\n</metalink>\n";
}

// Without a display: a metalink named at the start is read once the program runs, one
// named to a second start goes to the copy already running (the second start goes away);
// both files arrive once the queue is started.
TEST(OpenFilesProcess, MetalinksOnTheCommandLineAreOpenedAtStartAndByTheRunningCopy) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string dir = testsupport::MakeTempDir("opened files");
  const std::vector<std::string> names = {"at-start.bin", "forwarded.bin"};
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bodies.push_back(testsupport::RandomBytes(300000 + i, 77 + static_cast<int>(i)));
    testsupport::WriteFile(nginx.WwwDir() + "/" + names[i], bodies[i]);
    testsupport::WriteFile(dir + "/" + names[i] + ".metalink", Metalink(names[i], nginx.HttpPort()));
  }
  // The first named relative to the folder it is started in: the path is made whole.
  const std::string cwd = fs::current_path();
  fs::current_path(dir);
  Program program({}, false, {names[0] + ".metalink"});
  fs::current_path(cwd);
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  {
    Program second({}, false, {dir + "/" + names[1] + ".metalink"});
    int status = -1;
    EXPECT_TRUE(second.WaitForExit(30s, status)) << "the second start stayed";
    EXPECT_EQ(status, 0) << ReadIfExists(second.StandardErrorFile());
  }
  // An opened file queues its download as any added one: the queue's Start fetches it.
  std::string out;
  ASSERT_TRUE(WaitUntil(20s, [&] {
    Send("--timeout 5 TrES LQue", out);
    return out.find("/" + names[0]) != std::string::npos && out.find("/" + names[1]) != std::string::npos;
  })) << out;
  Send("--timeout 10 TrES StaQ", out);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string arrived = FiledBinFolder() + "/" + names[i];
    const std::string& body = bodies[i];
    EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(arrived) == body; }))
        << names[i] << "\n"
        << SendWords({"--timeout", "5", "TrES", "LQue"}).out << ReadIfExists(LogFile());
  }
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

const std::string kMetalink4 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">\n"
    "  <file name=\"example.iso\"><size>10</size><url>http://127.0.0.1:9/example.iso</url></file>\n"
    "</metalink>\n";

// Without a display: every file named that the program cannot open is named in the
// transfer log with the reason - a Metalink 4 file under its own extension as under
// ".metalink", a kind it does not open, a file that is not there, a URL list without URLs.
TEST(OpenFilesProcess, FilesItCannotOpenAreNamedInTheLogWithTheReason) {
  const std::string dir = testsupport::MakeTempDir("refused files");
  testsupport::WriteFile(dir + "/release.meta4", kMetalink4);
  testsupport::WriteFile(dir + "/notes.txt", "just text");
  testsupport::WriteFile(dir + "/list.grx", "no addresses in here");
  Program program({}, false,
                  {dir + "/release.meta4", dir + "/notes.txt", dir + "/missing.zip", dir + "/list.grx"});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  const std::vector<std::string> lines = {
      "release.meta4 does not appear to be a valid metalink file. It is a Metalink 4 file (RFC 5854).",
      dir + "/notes.txt was not opened. Truvane opens metalink files (.metalink)",
      dir + "/missing.zip was not opened. There is no such file.",
      dir + "/list.grx was not opened. No URL to download was found in it.",
  };
  std::string log;
  EXPECT_TRUE(WaitUntil(60s, [&] {
    log = ReadIfExists(LogFile());
    return std::all_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return log.find(line) != std::string::npos; });
  })) << log;
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

// With a display the same refusal is an alert as well.
TEST(OpenFilesProcess, AFileItCannotOpenIsRefusedInAnAlert) {
  const std::string dir = testsupport::MakeTempDir("refused file shown");
  testsupport::WriteFile(dir + "/notes.txt", "just text");
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}, false, {dir + "/notes.txt"});
  ASSERT_TRUE(WaitUntil(60s, [&] { return AlertShown(x.display()); })) << WindowTree(x.display());
  KeepScreen(x.display(), "refused_opened_file");
  ActOnDisplay(x.display(), {"key:Return"});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(WaitUntil(30s, [&] {
    return ReadIfExists(LogFile()).find(dir + "/notes.txt was not opened.") != std::string::npos;
  })) << ReadIfExists(LogFile());
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
}

// With a display: a bookmarks file named at the start adds its servers and says how many.
TEST(OpenFilesProcess, ABookmarksFileOnTheCommandLineAddsItsServers) {
  const std::string dir = testsupport::MakeTempDir("opened bookmarks");
  const std::string bookmarks = dir + "/Servers.fetchShortcuts";
  testsupport::WriteFile(bookmarks, Bookmarks({{"Opened One", "ftp://ann@files.example.org:2121/pub"},
                                               {"Opened Two", "ftps://secure.example.org/"}}));
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}, false, {bookmarks});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
  // The count's alert comes once the keychain has been read; Return closes it.
  ASSERT_TRUE(WaitUntil(20s, [&] { return AlertShown(x.display()); })) << WindowTree(x.display());
  KeepScreen(x.display(), "opened_bookmarks_file");
  ActOnDisplay(x.display(), {"key:Return"});
  std::string listed;
  EXPECT_TRUE(WaitUntil(20s, [&] {
    listed = Favourites();
    return listed.find("Opened One") != std::string::npos && listed.find("Opened Two") != std::string::npos;
  })) << listed;
  EXPECT_NE(listed.find("files.example.org:2121/pub"), std::string::npos) << listed;
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

// File > Import FTP Bookmarks by keys: the File menu from the menu bar, then up from its
// first item past Close (the last) to the import.
// A menu that had not yet put its highlight on its first item when the keys came takes
// them from elsewhere: what they opened instead is closed and the keys given again.
bool OpenImportDialog(const std::string& display, const ScreenBox& main) {
  for (int tries = 0; tries < 3; ++tries) {
    if (!OpenMenuBarMenu(display, main, 1) || !ActOnDisplay(display, {"key:Up", "key:Up", "key:Return"}))
      continue;
    if (WaitUntil(10s, [&] { return FindWindowBox(display, "Import FTP Bookmarks").has_value(); }))
      return true;
    CloseMenus(display);
    ActOnDisplay(display, {"key:Escape"});
  }
  return false;
}

TEST(OpenFilesProcess, ImportFTPBookmarksAsksForTheFileWhenNoOtherProgramLeftOne) {
  NoOtherProgram();
  WritePreferences({});
  const std::string dir = testsupport::MakeTempDir("chosen");
  const std::string bookmarks = dir + "/Chosen.fetchShortcuts";
  testsupport::WriteFile(bookmarks, Bookmarks({{"Chosen Server", "ftp://chosen.example.org/in"}}));
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  std::optional<ScreenBox> main = x.main();
  ASSERT_TRUE(OpenImportDialog(x.display(), *main)) << WindowTree(x.display());
  KeepScreen(x.display(), "import_bookmarks_dialog");
  // The dialog's file name field has the focus: the whole path, then Open.
  ASSERT_TRUE(ChoosePathInChooser(x.display(), "Import FTP Bookmarks", bookmarks)) << WindowTree(x.display());
  // The count is told in an alert; Return closes it.
  ASSERT_TRUE(WaitUntil(15s, [&] { return AlertShown(x.display()); })) << WindowTree(x.display());
  KeepScreen(x.display(), "import_bookmarks_done");
  ActOnDisplay(x.display(), {"key:Return"});
  ASSERT_TRUE(WaitUntil(15s, [&] { return Favourites().find("Chosen Server") != std::string::npos; }))
      << Favourites() << WindowTree(x.display());
  EXPECT_NE(Favourites().find("chosen.example.org/in"), std::string::npos) << Favourites();
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
