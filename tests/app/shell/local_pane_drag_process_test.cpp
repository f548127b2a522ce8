// Drags between the local-files pane and a server's list in the real program on a real X
// display, played by hand with the button held: a saved server with a local folder connects
// at start-up to vsftpd, a click on its row under Remote Servers shows the server's list
// with the pane of that folder beside it; a file of the server's list dropped on the pane's
// empty space is fetched into the folder, and a file of the pane dropped on the list's empty
// space is sent to the server, each arriving byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/values/digest.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// A drag by hand from one point to another: pressed, moved past the distance that starts a
// drag, carried over in steps, held still over the target until it answers, let go.
std::vector<std::string> DragActions(int fromX, int fromY, int toX, int toY) {
  return {"press:" + At(fromX, fromY),
          "move:" + At(fromX + 12, fromY + 8),
          "move:" + At(fromX + 30, fromY + 16),
          "move:" + At((fromX + toX) / 2, (fromY + toY) / 2),
          "move:" + At(toX + 6, toY + 4),
          "pause:400",
          "move:" + At(toX, toY),
          "pause:600",
          "release:" + At(toX, toY)};
}

TEST(LocalPaneDragProcess, FilesDraggedBetweenThePaneAndTheServersListArriveWhole) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string fetched = testsupport::RandomBytes(300 * 1024 + 7, 51);
  // Named so that it comes after the pane's own file there, which stays the pane's first row.
  server.PutFile("z-from-server.bin", fetched);
  const std::string local = testsupport::MakeTempDir("panedrag");
  const std::string sent = testsupport::RandomBytes(200 * 1024 + 3, 52);
  testsupport::WriteFile(local + "/from-pane.bin", sent);

  // The saved server, with the pane's folder; the queues run from the start, so that what a
  // drop queues goes at once.
  WritePreferences(
      {{"Favouritesv2", values::Value(values::Dictionary{
                            {"Local server", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                              server.User(), server.Password(), 1,
                                                              {{"localPath", values::Value(local)}})}})},
       {"Start On Launch", values::Value(true)},
       {"start ul on launch", values::Value(true)},
       {"start ul if connected", values::Value(false)}});

  SavedServerScreen screen([&] { return ServerWasSent(server, "LIST -a"); });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();

  // The pane is the left half of what the source list leaves, the server's list the right
  // half; each holds its one file in its first row.
  const int half = (main.width - kSourceListWidth) / 2;
  const int paneX = main.x + kSourceListWidth + half / 2;
  const int listX = main.x + kSourceListWidth + half + half / 2;
  const int firstRowY = main.y + 140;
  const int emptyY = main.y + main.height - 90;
  ASSERT_TRUE(ShowHostRow(display, main, listX, firstRowY, 30))
      << "the list did not change to the server's folder";
  ASSERT_TRUE(RowsDrawn(display, listX, firstRowY, 1)) << "the server's file was not listed";
  KeepScreen(display, "pane_drag_shown");

  // The server's file onto the pane's empty space: fetched into the pane's folder.
  ASSERT_TRUE(ActOnDisplay(display, DragActions(listX, firstRowY, paneX, emptyY)));
  KeepScreen(display, "pane_drag_to_pane");
  EXPECT_TRUE(
      WaitUntil(60s, [&] { return ReadIfExists(local + "/z-from-server.bin").size() == fetched.size(); }))
      << ReadIfExists(local + "/z-from-server.bin").size() << " bytes; "
      << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(values::Sha1Hex(ReadIfExists(local + "/z-from-server.bin")), values::Sha1Hex(fetched));
  EXPECT_EQ(ReadIfExists(server.FilesDir() + "/z-from-server.bin"), fetched)
      << "the server's file was changed";

  // The pane's file onto the list's empty space: sent into the server's folder.
  ASSERT_TRUE(ActOnDisplay(display, DragActions(paneX, firstRowY, listX, emptyY)));
  KeepScreen(display, "pane_drag_to_server");
  EXPECT_TRUE(WaitUntil(
      60s, [&] { return ReadIfExists(server.FilesDir() + "/from-pane.bin").size() == sent.size(); }))
      << ReadIfExists(server.FilesDir() + "/from-pane.bin").size() << " bytes; "
      << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(values::Sha1Hex(ReadIfExists(server.FilesDir() + "/from-pane.bin")), values::Sha1Hex(sent));
  EXPECT_EQ(testsupport::ReadFile(local + "/from-pane.bin"), sent) << "the pane's file was moved away";

  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  WritePreferences({});
}

}  // namespace
