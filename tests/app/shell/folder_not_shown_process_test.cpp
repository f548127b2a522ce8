// A folder that nothing can show, asked for by a person: the real program on a real X
// display, File > Open Download Folder chosen as a person chooses it (the menu bar clicked,
// the arrow keys, Return). No file manager answers on the session bus (a private one,
// without FileManager1), and the program set for folders is a web browser or there is
// none: the person is told where they are, in an alert (its words are the alert test's),
// and the log gives the reason. The desktop's programs are the test's own (its data folders and
// mimeapps.list), never the machine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/private_session_bus.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The open menu: the top-most shown pop-up of a menu's size.
std::optional<XWindowInfo> ShownMenu(const std::string& display) {
  std::optional<XWindowInfo> menu;
  for (const XWindowInfo& w : XTopLevelWindows(display))
    if (w.viewable && w.popup && w.width > 60 && w.height > 40) menu = w;
  return menu;
}

std::string HexId(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// The line of the open menu the highlight is on, counting its lines of text (enabled or
// dimmed; thin separators left out) from the top; -1 for none.
int HighlightedLine(const std::string& display, const XWindowInfo& menu) {
  const auto image = GrabScreen(display, HexId(menu.id));
  if (!image || image->width < 10) return -1;
  return HighlightedMenuLine(*image);
}

// File > Open Download Folder: the application menu opened by a click on its title, Right
// to the File menu, Down until the highlight stands on the item (its fifth line in every
// interface), Return. Each key waits for what the one before it did.
bool ChooseOpenDownloadFolder(const std::string& display, const ScreenBox& main) {
  constexpr int kOpenDownloadFolderLine = 4;
  const std::string title = std::to_string(main.x + 10) + "," + std::to_string(std::max(0, main.y) + 8);
  std::optional<XWindowInfo> first, file;
  // A click the program was not yet ready for opens nothing: given again.
  if (!WaitUntil(30s, [&] {
        return ActOnDisplay(display, {"click:" + title}) &&
               WaitUntil(3s, [&] { return (first = ShownMenu(display)).has_value(); });
      }))
    return false;
  if (!ActOnDisplay(display, {"key:Right"}) || !WaitUntil(10s, [&] {
        file = ShownMenu(display);
        return file && file->id != first->id;
      }))
    return false;
  for (int press = 0; press < 20; ++press) {
    const int line = HighlightedLine(display, *file);
    if (line == kOpenDownloadFolderLine) return ActOnDisplay(display, {"key:Return"});
    ActOnDisplay(display, {"key:Down"});
    // The highlight moves once the menu has taken the key (a grab while it repaints may
    // show none: looked again).
    WaitUntil(5s, [&] {
      const int now = HighlightedLine(display, *file);
      return now >= 0 && now != line;
    });
  }
  return false;
}

TEST(FolderNotShownProcess, APersonWhoAsksForAFolderNothingCanShowIsToldWhy) {
  const std::string mimeapps = testsupport::TempHome() + "/.config/mimeapps.list";
  const std::string defaults = ReadIfExists(mimeapps);  // the browser stand-in's
  struct Case {
    const char* name;
    const char* folderDefault;  // mimeapps.list's line for folders, "" for none
    const char* reason;         // how the log's reason ends
  } const cases[] = {
      {"the program for folders is a web browser", "inode/directory=truvane-test-browser.desktop\n",
       "is a web browser"},
      {"no program for folders", "", "no program is set to open folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(mimeapps, defaults + c.folderDefault);
    std::filesystem::remove(LogFile());
    testservers::PrivateSessionBus bus("folder-bus");
    ASSERT_TRUE(bus.ok());
    const std::string dataDirs = testsupport::MakeTempDir("data dirs");
    std::filesystem::create_symlink("/usr/share/mime", dataDirs + "/mime");
    ProgramOnDisplay x({{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}, {"XDG_DATA_DIRS", dataDirs}});
    ASSERT_TRUE(x.Started());
    Program& program = x.program();
    std::optional<ScreenBox> main = x.main();
    ASSERT_TRUE(WaitUntilItHasTheKeyboard(x.display(), "Truvane"));

    ASSERT_TRUE(ChooseOpenDownloadFolder(x.display(), *main)) << WindowTree(x.display());
    ASSERT_TRUE(WaitUntil(30s, [&] { return AlertShown(x.display()); }))
        << WindowTree(x.display()) << ReadIfExists(LogFile());
    KeepScreen(x.display(), "folder_not_shown_alert");
    // Return answers it, and the program goes on.
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(WaitUntil(10s, [&] { return !AlertShown(x.display()); }));
    EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
    // The log, written out by the quit at the latest, gives the reason.
    const std::string log = ReadIfExists(LogFile());
    EXPECT_NE(log.find("Downloads was not shown: no file manager answers on the session bus"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  }
  testsupport::WriteFile(mimeapps, defaults);
}

}  // namespace
