// A connected server's eject button on its selected row, in the real program on a real X
// display: a saved FTP server (vsftpd) or WebDAV server (lighttpd) connects at start-up, a
// click on its row under Remote Servers selects it, and the button at the row's right end
// must stand out from the selection's colour as the row's white label does, whatever that
// colour is (read off the row itself, so that an inactive window's grey counts as much as
// an active one's blue).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

int Luma(const std::array<int, 3>& p) {
  return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
}

const std::array<int, 3>& PixelAt(const ScreenImage& image, int x, int y) {
  return image
      .rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
}

// The host row's middle and its eject button's box, from the main window's top-left.
constexpr int kRowMiddleY = kHostRowY + 4;
constexpr int kEjectLeft = kSourceListWidth - 18, kEjectRight = kSourceListWidth - 2;

// The row's own colour beside the button (between the label and the button), and how many
// pixels of the button's box stand well off it: a white label on the selection is some 80
// to 140 shades off, a grey button on a blue selection a handful.
struct RowReading {
  std::array<int, 3> selection{};
  int standingOut = 0;
};

RowReading ReadHostRow(const ScreenImage& image, const ScreenBox& main) {
  RowReading reading;
  const int y0 = main.y + kRowMiddleY, beside = main.x + kEjectLeft - 8;
  reading.selection = PixelAt(image, beside, y0);
  const int background = Luma(reading.selection);
  // The row's band: the pixel rows around its middle that show its colour beside the button.
  const auto inRow = [&](int y) { return std::abs(Luma(PixelAt(image, beside, y)) - background) <= 2; };
  int top = y0, bottom = y0;
  while (top > y0 - 15 && inRow(top - 1)) --top;
  while (bottom < y0 + 15 && inRow(bottom + 1)) ++bottom;
  for (int y = top; y <= bottom; ++y)
    for (int x = main.x + kEjectLeft; x < main.x + kEjectRight; ++x)
      if (std::abs(Luma(PixelAt(image, x, y)) - background) > 60) ++reading.standingOut;
  return reading;
}

// Whether the host row is drawn selected: its colour beside the button is no longer the
// source list's near-white.
bool Selected(const RowReading& reading) {
  return Luma(reading.selection) < 215;
}

struct Case {
  const char* name;
  std::function<void()> write;
  std::function<bool()> listed;
};

void ExpectEjectReadsOnSelection(const Case& c) {
  SCOPED_TRACE(c.name);
  c.write();
  SavedServerScreen screen(c.listed);
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  ASSERT_TRUE(WaitUntil(40s, [&] { return HostRowShown(display, main); }))
      << "the saved server's row never came under Remote Servers";
  // The click selects the row; given again while the row does not show it.
  RowReading reading;
  ASSERT_TRUE(WaitUntil(30s, [&] {
    ActOnDisplay(display, {"click:" + At(main.x + kHostRowX, main.y + kHostRowY)});
    return WaitUntil(3s, [&] {
      const std::optional<ScreenImage> image = GrabScreen(display);
      if (!image) return false;
      reading = ReadHostRow(*image, main);
      return Selected(reading);
    });
  })) << "the host row was never drawn selected";
  // The list draws the selection and then the button: read again until the two agree.
  WaitUntil(10s, [&] {
    const std::optional<ScreenImage> image = GrabScreen(display);
    if (!image) return false;
    reading = ReadHostRow(*image, main);
    return reading.standingOut >= 20;
  });
  KeepScreen(display, std::string("selected_row_eject_") + c.name);
  EXPECT_GE(reading.standingOut, 20) << "the eject button melts into the selection (" << reading.selection[0]
                                     << "," << reading.selection[1] << "," << reading.selection[2] << ")";
  EXPECT_TRUE(screen.program().Quit(30s)) << ReadIfExists(screen.program().StandardErrorFile());
}

TEST(SelectedRowButtonsProcess, AConnectedServersEjectButtonReadsOnItsSelectedRow) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer ftp(options);
  ASSERT_TRUE(ftp.ok());
  ftp.PutFile("notes.txt", "notes");
  testservers::LighttpdDavServer dav(testservers::LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(dav.ok());
  testsupport::WriteFile(dav.DavDir() + "/docs/notes.txt", "notes");

  const Case cases[] = {
      {"ftp",
       [&] {
         WriteSavedServer("Local FTP", SavedServerEntry("127.0.0.1:" + std::to_string(ftp.Port()), ftp.User(),
                                                        ftp.Password(), 1));
       },
       [&] { return ServerWasSent(ftp, "LIST -a"); }},
      {"webdav",
       [&] {
         WriteSavedServer("Local DAV", SavedServerEntry("http://" + dav.HostPort() + "/docs",
                                                        testservers::LighttpdDavServer::kUser,
                                                        testservers::LighttpdDavServer::kPassword, 6));
       },
       {}},
  };
  for (const Case& c : cases) ExpectEjectReadsOnSelection(c);
  WritePreferences({});
}

}  // namespace
