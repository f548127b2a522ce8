// Rows of a WebDAV server dragged onto a folder of the same server in the real program on a
// real X display, by hand: a file dropped on the folder moves there (MOVE), and with Ctrl
// held at the drop it is copied (COPY) and stays where it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;
using testservers::LighttpdDavServer;

constexpr int kRowHeight = 20;

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// A drag by hand from one row to another, with `modifier` held from before the press until
// after the release when one is given.
std::vector<std::string> DragActions(int fromX, int fromY, int toX, int toY, const std::string& modifier) {
  std::vector<std::string> actions;
  if (!modifier.empty()) actions.push_back("hold:" + modifier);
  for (const std::string& a :
       {"press:" + At(fromX, fromY), "move:" + At(fromX + 12, fromY - 4),
        "move:" + At(fromX + 20, fromY - 10), "move:" + At((fromX + toX) / 2, (fromY + toY) / 2),
        "move:" + At(toX + 6, toY + 2), std::string("pause:400"), "move:" + At(toX, toY),
        std::string("pause:600"), "release:" + At(toX, toY)})
    actions.push_back(a);
  if (!modifier.empty()) actions.push_back("letgo:" + modifier);
  return actions;
}

// How many requests of this method the server has been asked.
std::size_t Asked(const LighttpdDavServer& server, const std::string& method) {
  std::size_t n = 0;
  for (const std::string& line : server.Requests())
    if (line.rfind(method + " ", 0) == 0) ++n;
  return n;
}

// The drag made until the server is asked `method` (bounded). On a loaded machine the button
// can go up before the list has begun the drag, and then nothing at all is asked: only then is
// the drag made again. A drop the program took asks the server at once, so the wait for it
// is long beside that and short beside the bound.
bool DragUntilAsked(const std::string& display, const LighttpdDavServer& server, const std::string& method,
                    const std::vector<std::string>& actions) {
  const std::size_t before = Asked(server, method);
  const auto asked = [&] { return Asked(server, method) > before; };
  // A drag cut short leaves neither the button nor a modifier down for the next one: a Ctrl
  // left held would make the next plain drop a copy.
  const auto drag = [&] {
    if (ActOnDisplay(display, actions)) return true;
    for (const std::string& action : actions) {
      if (action.rfind("release:", 0) == 0) ActOnDisplay(display, {action});
      if (action.rfind("hold:", 0) == 0) ActOnDisplay(display, {"letgo:" + action.substr(5)});
    }
    return false;
  };
  if (WaitUntil(90s, [&] { return asked() || (drag() && WaitUntil(20s, asked)); })) return true;
  KeepScreen(display, "webdav_drag_not_asked_" + method);
  return false;
}

TEST(WebDAVDragProcess, AFileDroppedOnAFolderMovesAndWithCtrlIsCopied) {
  LighttpdDavServer server(LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(server.ok());
  fs::create_directories(server.DavDir() + "/docs/tree");
  const std::string copied = testsupport::RandomBytes(40000, 51);
  testsupport::WriteFile(server.DavDir() + "/docs/copied.dat", copied);
  WriteSavedServer("Drag DAV",
                   SavedServerEntry("http://" + server.HostPort() + "/docs", LighttpdDavServer::kUser,
                                    LighttpdDavServer::kPassword, 6),
                   true);

  SavedServerScreen screen;
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();
  // The folder is the first row, the file the second.
  const int rowX = main.x + main.width - 200, folderY = main.y + 140, fileY = folderY + kRowHeight;
  // A click the program took before it could act on it is given again.
  ASSERT_TRUE(WaitUntil(60s,
                        [&] {
                          return ShowHostRow(display, main, rowX, folderY, 30, 5s) &&
                                 RowsDrawn(display, rowX, folderY, 2, 10s);
                        }))
      << "the list did not change to the server's folder; the server answered:\n"
      << Joined(server.Requests());

  // Ctrl held at the drop: a copy inside the folder, the file still where it was.
  ASSERT_TRUE(DragUntilAsked(display, server, "COPY", DragActions(rowX, fileY, rowX, folderY, "Control_L")))
      << "the drop asked the server for no copy; it answered:\n"
      << Joined(server.Requests()) << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(
      WaitUntil(30s, [&] { return ReadIfExists(server.DavDir() + "/docs/tree/copied.dat") == copied; }))
      << "no copy in the folder; the server answered:\n"
      << Joined(server.Requests()) << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(ReadIfExists(server.DavDir() + "/docs/copied.dat") == copied) << "the original went away";
  KeepScreen(display, "webdav_drag_copied");

  // The same drag without Ctrl moves it: the copy in the folder is replaced, none is left beside.
  fs::remove(server.DavDir() + "/docs/tree/copied.dat");
  ASSERT_TRUE(DragUntilAsked(display, server, "MOVE", DragActions(rowX, fileY, rowX, folderY, "")))
      << "the drop asked the server for no move; it answered:\n"
      << Joined(server.Requests()) << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(WaitUntil(30s, [&] { return !fs::exists(server.DavDir() + "/docs/copied.dat"); }))
      << "the file was not moved; the server answered:\n"
      << Joined(server.Requests()) << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(ReadIfExists(server.DavDir() + "/docs/tree/copied.dat") == copied) << "not moved whole";
  KeepScreen(display, "webdav_drag_moved");
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
