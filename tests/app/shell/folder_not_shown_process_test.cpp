// A folder that nothing can show, asked for by a person: the real program on a real X
// display, File > Open Download Folder chosen with the keyboard. No file manager answers
// on the session bus (a private one, without FileManager1), and the program set for
// folders is a web browser or there is none: the person is told where they are, in an
// alert that gives the reason, and the log says it too. The desktop's programs are the
// test's own (its data folders and mimeapps.list), never the machine's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/private_session_bus.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(FolderNotShownProcess, APersonWhoAsksForAFolderNothingCanShowIsToldWhy) {
  const std::string mimeapps = testsupport::TempHome() + "/.config/mimeapps.list";
  const std::string defaults = ReadIfExists(mimeapps);  // the browser stand-in's
  struct Case {
    const char* name;
    const char* folderDefault;  // mimeapps.list's line for folders, "" for none
    const char* reason;         // how the alert's reason ends, as the log has it
  } const cases[] = {
      {"the program for folders is a web browser", "inode/directory=truvane-test-browser.desktop\n",
       "is a web browser"},
      {"no program for folders", "", "no program is set to open folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(mimeapps, defaults + c.folderDefault);
    std::filesystem::remove(LogFile());
    testservers::PrivateSessionBus bus("folder bus");
    ASSERT_TRUE(bus.ok());
    const std::string dataDirs = testsupport::MakeTempDir("data dirs");
    std::filesystem::create_symlink("/usr/share/mime", dataDirs + "/mime");
    VirtualDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Program program({{"DISPLAY", x.display()},
                     {"QT_QPA_PLATFORM", "xcb"},
                     {"DBUS_SESSION_BUS_ADDRESS", bus.Address()},
                     {"XDG_DATA_DIRS", dataDirs}});
    ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());
    std::optional<ScreenBox> main;
    ASSERT_TRUE(WaitUntil(20s, [&] { return (main = FindWindowBox(x.display(), "Truvane")).has_value(); }))
        << WindowTree(x.display());
    ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Truvane"));

    // The application menu opened by a click, Right to the File menu (its first item
    // chosen), and up past Close, its last, to Open Download Folder.
    const std::string menuBar = std::to_string(main->x + 10) + "," + std::to_string(std::max(0, main->y) + 8);
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + menuBar, "key:Right", "key:Up", "key:Up", "key:Return"}));

    ASSERT_TRUE(WaitUntil(30s, [&] { return AlertShown(x.display()); }))
        << WindowTree(x.display()) << ReadIfExists(LogFile());
    KeepScreen(x.display(), "folder_not_shown_alert");
    // The log is written on a timer of its own: looked at until the line is in.
    std::string log;
    EXPECT_TRUE(WaitUntil(20s, [&] {
      log = ReadIfExists(LogFile());
      return log.find("Downloads was not shown: no file manager answers on the session bus") != std::string::npos;
    })) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    // Return answers it, and the program goes on.
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(WaitUntil(10s, [&] { return !AlertShown(x.display()); }));
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  testsupport::WriteFile(mimeapps, defaults);
}

}  // namespace
