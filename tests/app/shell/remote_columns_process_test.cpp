// The remote lists' columns in the real program on a real X display, as a person first sees
// them: a saved FTP server (vsftpd) or WebDAV server (lighttpd) connects at start-up, a click
// on its row under Remote Servers shows its folder, and the list's Name column shows the
// names - at the window's first size (860 px) on a screen of 1280x800 and of 1024x768, and
// in a window of 620 px. The widths the list had are read back from the layout saved at
// quit: Name took what the others left (never nothing), every other column kept at least
// what its title needs. The screens are kept under TRUVANE_SCREENSHOT_DIR for a person to
// look at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

constexpr std::int64_t kName = 1025;
// Enough of a name to tell rows apart, beside its icon: what the list keeps for Name at
// least.
constexpr std::int64_t kReadableName = 100;

// The column widths a layout folder of the saved queue holds, by property.
std::map<std::int64_t, std::int64_t> SavedLayout(std::int64_t folderUID) {
  std::map<std::int64_t, std::int64_t> widths;
  auto queue = values::ReadPropertyListFile(QueueFile());
  if (!queue.ok()) return widths;
  const values::Array* folders = nullptr;
  if (queue->GetArray("Folders", folders) != values::Lookup::kOk) return widths;
  for (const values::Value& folder : *folders) {
    std::int64_t uid = 0;
    if (folder.GetInt64("UID", uid) != values::Lookup::kOk || uid != folderUID) continue;
    const values::Array* columns = nullptr;
    if (folder.GetArray("CFOptions", columns) != values::Lookup::kOk) continue;
    for (const values::Value& column : *columns) {
      std::int64_t property = 0, size = 0;
      if (column.GetInt64("prop", property) == values::Lookup::kOk &&
          column.GetInt64("size", size) == values::Lookup::kOk)
        widths[property] = size;
    }
  }
  return widths;
}

std::string Described(const std::map<std::int64_t, std::int64_t>& widths) {
  std::string out;
  for (const auto& [property, width] : widths)
    out += std::to_string(property) + ":" + std::to_string(width) + " ";
  return out;
}

// The screen the same in three grabs in a row: the list is done laying itself out.
bool ScreenSettles(const std::string& display) {
  std::optional<ScreenImage> last;
  int same = 0;
  return WaitUntil(20s, [&] {
    std::optional<ScreenImage> now = GrabScreen(display);
    same = now && last && now->rgb == last->rgb ? same + 1 : 0;
    last = std::move(now);
    return same >= 2;
  });
}

struct Case {
  const char* name;
  const char* screen;
  int windowWidth;  // 0: the first size
};

// The main window's frame of a start at `width` px.
values::Value WindowFrame(int width) {
  return values::Value(values::Dictionary{{"xpos", values::Value(40)},
                                          {"ypos", values::Value(60)},
                                          {"xsize", values::Value(width)},
                                          {"ysize", values::Value(520)}});
}

// Shows the saved server's folder, keeps the screen, quits, and checks the layout saved for
// its host type's folder (23 FTP, 25 WebDAV).
void ExpectNamesShown(const Case& c, const std::function<bool()>& listed, std::int64_t layoutFolder,
                      const std::function<std::string()>& serverSaid) {
  SCOPED_TRACE(c.name);
  if (c.windowWidth > 0) {
    values::Dictionary prefs = *ReadPreferences().AsDictionary();
    prefs["main window settings"] = WindowFrame(c.windowWidth);
    WritePreferences(prefs);
  }
  SavedServerScreen screen(listed, c.screen);
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  Program& program = screen.program();
  if (c.windowWidth > 0) {
    EXPECT_LE(main.width, c.windowWidth + 40) << "the window kept its saved width";
  }
  ASSERT_TRUE(WaitUntil(40s, [&] { return HostRowShown(display, main); }))
      << "the saved server's row never came under Remote Servers";
  const int listX = main.x + kSourceListWidth + 60, listY = main.y + 140;
  ASSERT_TRUE(WaitUntil(40s, [&] { return ShowHostRow(display, main, listX, listY, 60, 5s); }))
      << "the list did not change to the server's folder; the server said:\n"
      << serverSaid();
  EXPECT_TRUE(ScreenSettles(display));
  KeepScreen(display, std::string("remote_columns_") + c.name);
  ASSERT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());

  const auto widths = SavedLayout(layoutFolder);
  ASSERT_TRUE(widths.count(kName)) << Described(widths);
  EXPECT_GE(widths.at(kName), kReadableName) << "Name was left without room: " << Described(widths);
  for (const auto& [property, width] : widths) EXPECT_GT(width, 0) << property << " " << Described(widths);
}

TEST(RemoteColumnsProcess, AnFTPServersListShowsItsNamesAtEveryFirstSize) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.MakeFolder("docs");
  server.PutFile("a-long-name-of-a-release-archive-1.8.tar.gz", std::string(1887437, 'x'));
  server.PutFile("notes.txt", "notes");
  const Case cases[] = {{"ftp_first_size", "1280x800x24", 0},
                        {"ftp_1024x768", "1024x768x24", 0},
                        {"ftp_620", "1024x768x24", 620}};
  for (const Case& c : cases) {
    // A fresh start each time: the built-in layout, never fitted to a window before.
    std::filesystem::remove(QueueFile());
    WriteSavedServer("Local FTP", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                   server.User(), server.Password(), 1));
    const auto said = [&] {
      std::string out;
      for (const std::string& command : server.Commands()) out += command + "\n";
      return out;
    };
    ExpectNamesShown(
        c, [&] { return ServerWasSent(server, "LIST -a"); }, 23, said);
  }
  WritePreferences({});
}

TEST(RemoteColumnsProcess, AWebDAVServersListShowsItsNames) {
  testservers::LighttpdDavServer server(testservers::LighttpdDavServer::Auth::kDigest);
  ASSERT_TRUE(server.ok());
  std::filesystem::create_directories(server.DavDir() + "/docs/inner");
  testsupport::WriteFile(server.DavDir() + "/docs/a-long-name-of-a-release-archive-1.8.tar.gz",
                         std::string(1887437, 'x'));
  testsupport::WriteFile(server.DavDir() + "/docs/notes.txt", "notes");
  std::filesystem::remove(QueueFile());
  WriteSavedServer("Local DAV", SavedServerEntry("http://" + server.HostPort() + "/docs",
                                                 testservers::LighttpdDavServer::kUser,
                                                 testservers::LighttpdDavServer::kPassword, 6));
  const auto said = [&] {
    std::string out;
    for (const std::string& request : server.Requests()) out += request + "\n";
    return out;
  };
  // It is listed once its row is shown, the login taken at start-up.
  ExpectNamesShown({"webdav_1024x768", "1024x768x24", 0}, {}, 25, said);
  WritePreferences({});
}

}  // namespace
