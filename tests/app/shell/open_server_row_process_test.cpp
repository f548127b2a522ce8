// An open server's row under Remote Servers reads as the path bar names the server, whole, in
// the real program on a real X display: an FTP server (vsftpd) connected through File >
// Connect to Server by keys, once at its login folder and once at a folder below it
// ("incoming"); each row, chosen, reads as the first segment of the path bar above the
// server's list - the same glyphs, letter for letter, though the two are drawn in fonts of
// different sizes - and without the ellipsis of a text cut short. The screens are kept under
// TRUVANE_SCREENSHOT_DIR for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/connect_dialog_input.h"
#include "tests/app/shell/list_on_screen.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The rows under Remote Servers are 18 px apart in the lists' Small text.
constexpr int kSourceRowHeight = 18;

// What the screen shows of a host row chosen and of the path bar above its list.
struct Shown {
  std::string row, pathBar;  // GlyphShapes of each
};

// The selection's band of the host row at `rowY`, read at the list's left edge (left of the
// icon, where only the row's colour is).
std::optional<ScreenBox> SelectedBand(const ScreenImage& image, const ScreenBox& main, int rowY) {
  int top = -1, bottom = -1;
  for (int y = main.y + rowY - kSourceRowHeight; y <= main.y + rowY + kSourceRowHeight; ++y) {
    const auto& p = Pixel(image, main.x + 5, y);
    if (p[2] >= 150 && p[2] - p[0] >= 80) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0 || bottom - top + 1 < kSourceRowHeight - 2) return std::nullopt;
  return ScreenBox{main.x, top, kSourceListWidth, bottom - top + 1};
}

// The first segment of the remote path bar, the 20 px above the server's list: its glyphs up
// to the gap of the segment's arrow (the arrow's faint stroke is no ink, and between two
// segments the texts stand 16 px and more apart, where a word's blank is a few pixels).
std::vector<Glyph> PathBarLabel(const ScreenImage& image, const ScreenBox& main) {
  const int middle = main.x + kSourceListWidth + (main.width - kSourceListWidth) / 2;
  const std::optional<Header> header =
      FindHeader(image, middle, main.x + main.width - 2, main.y + 80, main.y + 200, 3);
  if (!header) return {};
  const int left = header->dividers.front() + 2;
  const std::vector<Glyph> all =
      GlyphsIn(image, {left, header->top - 19, main.x + main.width - 20 - left, 17});
  std::vector<Glyph> label;
  for (const Glyph& g : all) {
    if (g.height() >= 16) continue;  // the bar's own edge
    if (!label.empty() && g.left - label.back().right > 12) break;
    label.push_back(g);
  }
  return label;
}

// Reads the host row at `rowY` and the path bar, once the row is chosen, the server's list
// shows `rows` names and two looks agree.
std::optional<Shown> ReadRowAndPathBar(const std::string& display, const ScreenBox& main, int rowY,
                                       std::size_t rows) {
  std::optional<Shown> shown;
  std::optional<ScreenImage> previous;
  WaitUntil(30s, [&] {
    std::optional<ScreenImage> image = GrabScreen(display);
    if (!image) return false;
    const std::optional<ScreenBox> band = SelectedBand(*image, main, rowY);
    const bool still = previous && SameIn(*previous, *image, main);
    previous = image;
    if (!band || !still) return false;
    const int bottom = main.y + main.height - 40;
    const int middle = main.x + kSourceListWidth + (main.width - kSourceListWidth) / 2;
    const std::optional<Header> header =
        FindHeader(*image, middle, main.x + main.width - 2, main.y + 80, main.y + 200, 3);
    if (!header) return false;
    const std::size_t names = TextLinesIn(*image, {header->dividers.front() + 1, header->bottom + 2,
                                                   main.x + main.width - 20 - header->dividers.front(),
                                                   bottom - header->bottom - 2})
                                  .size();
    if (names != rows) return false;
    // The label's room: past the row's icon, short of its eject button.
    shown = Shown{
        GlyphShapes(GlyphsIn(*image, {band->x + 38, band->y, kSourceListWidth - 38 - 22, band->height})),
        GlyphShapes(PathBarLabel(*image, main))};
    return !shown->row.empty() && !shown->pathBar.empty();
  });
  return shown;
}

TEST(OpenServerRowProcess, AServersRowReadsWholeAsThePathBarNamesIt) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.MakeFolder("incoming");
  server.PutFile("incoming/inside.txt", "x");
  server.PutFile("listed.txt", "x");
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  WritePreferences({{"Start On Launch", false}});
  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::string& display = x.display();
  const ScreenBox main = *x.main();

  struct Case {
    const char* name;
    std::string address;
    std::size_t rows;  // what the server's list then shows
  };
  const Case cases[] = {{"login_folder", address, 2}, {"incoming", address + "/incoming", 1}};
  int connected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listings = [&] {
      const auto commands = server.Commands();
      return std::count_if(commands.begin(), commands.end(),
                           [](const std::string& command) { return command.starts_with("LIST"); });
    };
    const auto listingsBefore = listings();
    ASSERT_TRUE(ConnectToFTPServer(display, c.address, server.User(), server.Password()))
        << WindowTree(display);
    ASSERT_TRUE(WaitUntil(30s, [&] { return listings() > listingsBefore; })) << "the server was not listed";
    // Each connection adds its row under Remote Servers; the new one is chosen by a click.
    const int rowY = kHostRowY + kSourceRowHeight * connected++;
    ASSERT_TRUE(WaitUntil(30s, [&] { return HostRowShown(display, main, rowY); }))
        << "the server's row did not come";
    ASSERT_TRUE(ActOnDisplay(display, {"click:" + At(main.x + kHostRowX, main.y + rowY)}));
    const std::optional<Shown> shown = ReadRowAndPathBar(display, main, rowY, c.rows);
    KeepScreen(display, std::string("open_server_row_") + c.name);
    ASSERT_TRUE(shown) << "the row was not chosen, or the server's list did not show its names";
    EXPECT_EQ(shown->row.find("..."), std::string::npos) << "the row is cut short: " << shown->row;
    EXPECT_EQ(shown->row, shown->pathBar) << "the row does not read as the path bar names the server";
  }
  EXPECT_TRUE(x.program().Quit(30s)) << ReadIfExists(x.program().StandardErrorFile());
  WritePreferences({});
}

}  // namespace
