// The remote lists' columns in the real program on a real X display, as a person first sees
// them: a saved FTP server (vsftpd) or WebDAV server (lighttpd) connects at start-up, a click
// on its row under Remote Servers shows its folder, and the list's Name column shows the
// names - at the window's first size (860 px) on a screen of 1280x800 and of 1024x768, and
// in a window of 620 px. The widths the list had are read back from the layout saved at
// quit: Name took what the others left (never nothing), every other column kept at least
// what its title needs. The screens are kept under TRUVANE_SCREENSHOT_DIR for a person to
// look at. Both panes show short names whole at the first sizes (each name's ink ends where
// it ends in a wide window), and a Name width dragged by hand comes back with the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/folders/view_ids.h"
#include "tests/app/shell/list_on_screen.h"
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

// The next start's main window `width` px wide (0: its first size).
void StartWindowAt(int width) {
  if (width <= 0) return;
  values::Dictionary prefs = *ReadPreferences().AsDictionary();
  prefs["main window settings"] = WindowFrame(width);
  WritePreferences(prefs);
}

// The two panes of a server's folder, read off the screen: the local pane left of the
// middle of what the source list leaves, the server's list right of it.
struct Panes {
  std::optional<Header> local, remote;
};

Panes FindPanes(const ScreenImage& image, const ScreenBox& main) {
  const int middle = main.x + kSourceListWidth + (main.width - kSourceListWidth) / 2;
  return {FindHeader(image, main.x + kSourceListWidth - 4, middle, main.y + 80, main.y + 200, 3),
          FindHeader(image, middle, main.x + main.width - 2, main.y + 80, main.y + 200, 3)};
}

// How tall the last glyph of each row's name is, in a pane's Name column, top to bottom: the
// pixel rows with ink in the last two pixel columns of the name's ink. A name cut short
// ends in an ellipsis, dots a pixel or two tall; a name shown whole ends in a letter or a
// digit. None when the column is not found.
std::vector<int> NameEnds(const ScreenImage& image, const std::optional<Header>& header, int listBottom) {
  std::vector<int> ends;
  const std::optional<NameCells> cells = FindNameCells(image, header, listBottom);
  if (!cells) return ends;
  const int left = cells->left, right = cells->right;
  for (const ScreenBox& line : TextLinesIn(image, cells->rows)) {
    int end = -1;
    for (int y = line.y; y < line.y + line.height; ++y)
      for (int x = left + 1; x < right; ++x)
        if (IsInk(Pixel(image, x, y))) end = std::max(end, x);
    int tall = 0;
    for (int y = line.y; y < line.y + line.height; ++y)
      if (end > left && (IsInk(Pixel(image, end, y)) || IsInk(Pixel(image, end - 1, y)))) ++tall;
    ends.push_back(tall);
  }
  return ends;
}

// The rows the server's list draws, each a line of ink across the pane (a narrow pane cuts
// its Name column off at its edge, where the column's own right edge is not to be seen); 0
// until the pane's header is shown.
std::size_t ServerRows(const ScreenImage& image, const ScreenBox& main, int listBottom) {
  const std::optional<Header> header = FindPanes(image, main).remote;
  if (!header || header->dividers.empty()) return 0;
  const int left = header->dividers.front() + 1;
  const int right = main.x + main.width - 20;  // short of the pane's scroll bar
  return TextLinesIn(image, {left, header->bottom + 2, right - left, listBottom - header->bottom - 2}).size();
}

// Shows the saved server's folder, keeps the screen, quits, and checks the layout saved for
// its host type's folder (23 FTP, 25 WebDAV).
void ExpectNamesShown(const Case& c, const std::function<bool()>& listed, std::int64_t layoutFolder,
                      const std::function<std::string()>& serverSaid) {
  SCOPED_TRACE(c.name);
  StartWindowAt(c.windowWidth);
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
  // The server's three names in its list: what the widths saved at quit are the widths of.
  const int bottom = main.y + main.height - 40;
  std::size_t names = 0;
  EXPECT_TRUE(WaitUntil(40s,
                        [&] {
                          const std::optional<ScreenImage> image = GrabScreen(display);
                          names = image ? ServerRows(*image, main, bottom) : 0;
                          return names == 3;
                        }))
      << "names in the server's list: " << names << "; the server said:\n"
      << serverSaid();
  EXPECT_TRUE(SettledIn(
      display, {main.x + kSourceListWidth, main.y + 80, main.width - kSourceListWidth, main.height - 120}));
  KeepScreen(display, std::string("remote_columns_") + c.name);
  ASSERT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());

  // The folder shown at quit, which the next start opens on: the server's, or its layout was
  // never the list's to save.
  std::int64_t lastFolder = 0;
  EXPECT_EQ(ReadPreferences().GetInt64("lastfolder", lastFolder), values::Lookup::kOk);
  EXPECT_TRUE(queue::IsRemoteHostViewID(static_cast<queue::ViewID>(lastFolder)))
      << "the folder shown at quit was " << lastFolder << ", not the server's";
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

// The column of the server's list that sits `after` columns right of Name (the FTP layout:
// Name, Size, Date Modified, ...), as its two edges; the last column ends at `listRight`,
// where the list's scroll bar hides its divider. None when the list or Name is not found.
std::optional<std::pair<int, int>> ColumnAfterName(const ScreenImage& image, const Header& header, int bottom,
                                                   std::size_t after, int listRight) {
  const int name = NameColumn(image, header, bottom);
  if (name < 0) return std::nullopt;
  const std::size_t left = static_cast<std::size_t>(name) + after;
  if (left >= header.dividers.size()) return std::nullopt;
  return std::make_pair(header.dividers[left],
                        left + 1 < header.dividers.size() ? header.dividers[left + 1] : listRight);
}

// What a column's cells show, row by row: where each text's ink ends (screen x) and how tall
// its last glyph is (the pixel rows with ink in its last two pixel columns). A text cut short
// ends in an ellipsis, dots a pixel or two tall; a date shown whole ends in a digit.
struct TextEnd {
  int right = -1;
  int tall = 0;
};
std::vector<TextEnd> TextEnds(const ScreenImage& image, int left, int right, int top, int bottom) {
  std::vector<TextEnd> ends;
  for (const ScreenBox& line : TextLinesIn(image, {left + 1, top, right - left - 1, bottom - top})) {
    TextEnd end;
    for (int y = line.y; y < line.y + line.height; ++y)
      for (int x = left + 1; x < right; ++x)
        if (IsInk(Pixel(image, x, y))) end.right = std::max(end.right, x);
    for (int y = line.y; y < line.y + line.height; ++y)
      if (end.right > left && (IsInk(Pixel(image, end.right, y)) || IsInk(Pixel(image, end.right - 1, y))))
        ++end.tall;
    ends.push_back(end);
  }
  return ends;
}

// The runs of pixel columns of a header's band that hold its drawing (the title's letters,
// the sort arrow): darker than the band's own shading by a clear step, left to right.
std::vector<std::pair<int, int>> HeaderInk(const ScreenImage& image, const Header& header, int left,
                                           int right) {
  std::vector<std::pair<int, int>> runs;
  const int middle = (header.top + header.bottom) / 2;
  const int background = Grey(Pixel(image, left + 2, middle));
  for (int x = left + 2; x < right - 1; ++x) {
    bool ink = false;
    for (int y = header.top + 2; y < header.bottom - 1 && !ink; ++y)
      ink = background - Grey(Pixel(image, x, y)) > 70;
    if (!ink) continue;
    if (!runs.empty() && runs.back().second >= x - 1)
      runs.back().second = x;
    else
      runs.emplace_back(x, x);
  }
  return runs;
}

std::string Described(const std::vector<TextEnd>& ends) {
  std::string out;
  for (const TextEnd& end : ends) out += std::to_string(end.right) + "/" + std::to_string(end.tall) + " ";
  return out;
}

// The Date Modified column of an FTP server's list, at the window's first sizes on several
// screens and under the window managers a person runs, with files of today, yesterday, this
// year and an older year. Its listing comes after the list's first layout, and the local pane
// opens beside the list after it too: no column is left reaching past the list's edge, cut
// there ("1 Jan 2"), its title's sort arrow out of sight; the widths saved at quit fit the
// list. Where the list has room for it (a wide window), the dates read whole (each ends in a
// digit, not an ellipsis, its ink inside the column) and the title shows the sort arrow (the
// FTP layout sorts by the date) apart from its letters.
TEST(RemoteColumnsProcess, AnFTPServersDatesShowWholeWithTheSortArrowAtEveryFirstSize) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  testservers::VsftpdServer server(options);
  ASSERT_TRUE(server.ok());
  server.MakeFolder("docs");
  const auto now = std::filesystem::file_time_type::clock::now();
  const struct {
    const char* name;
    std::chrono::hours age;
  } files[] = {{"notes.txt", 0h},
               {"yesterday.log", 26h},
               {"september.iso", 24h * 95},
               {"release-2024.tar.gz", 24h * 700}};
  for (const auto& f : files) {
    server.PutFile(f.name, "x");
    std::filesystem::last_write_time(server.FilesDir() + "/" + f.name, now - f.age);
  }
  constexpr std::int64_t kDateModified = 8025;
  const struct {
    Case size;
    const char* windowManager;
    bool dateShown;              // the list has room for the dates beside the names
    bool nameAndSizeFit = true;  // false: the list scrolls to Size beside a readable name
  } cases[] = {{{"dates_first_size", "1280x800x24", 0}, "openbox", false},
               {{"dates_1024x768", "1024x768x24", 0}, "xfwm4", false},
               {{"dates_1400x900", "1400x900x24", 0}, "xfwm4", false},
               {{"dates_620", "1024x768x24", 620}, "none", false, false},
               {{"dates_wide_window", "1400x900x24", 1300}, "openbox", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.name);
    std::filesystem::remove(QueueFile());
    WriteSavedServer("Local FTP", SavedServerEntry("127.0.0.1:" + std::to_string(server.Port()),
                                                   server.User(), server.Password(), 1));
    StartWindowAt(c.size.windowWidth);
    SavedServerScreen screen([&] { return ServerWasSent(server, "LIST -a"); }, c.size.screen,
                             c.windowManager);
    ASSERT_TRUE(screen.ok()) << screen.failure();
    const std::string& display = screen.display();
    const ScreenBox main = screen.main();
    ASSERT_TRUE(WaitUntil(40s, [&] { return HostRowShown(display, main); }))
        << "the saved server's row never came under Remote Servers";
    const int listX = main.x + kSourceListWidth + 60, listY = main.y + 140;
    ASSERT_TRUE(WaitUntil(40s, [&] { return ShowHostRow(display, main, listX, listY, 60, 5s); }))
        << "the list did not change to the server's folder";
    // Every row of the listing drawn, and the list still: the widths it settled on.
    const int bottom = main.y + main.height - 40;
    const std::size_t rows = std::size(files) + 1;
    std::optional<ScreenImage> image;
    std::size_t seen = 0;
    EXPECT_TRUE(WaitUntil(40s,
                          [&] {
                            image = GrabScreen(display);
                            seen = image ? ServerRows(*image, main, bottom) : 0;
                            return seen == rows;
                          }))
        << "rows in the server's list: " << seen;
    image = SettledIn(
        display, {main.x + kSourceListWidth, main.y + 80, main.width - kSourceListWidth, main.height - 120});
    KeepScreen(display, std::string("remote_columns_") + c.size.name);
    ASSERT_TRUE(image) << "the server's list never stood still";
    const std::optional<Header> header = FindPanes(*image, main).remote;
    ASSERT_TRUE(header) << "no header in the server's list";
    // The list's width: from its left edge to the window's, less its vertical scroll bar.
    const int listRight = main.x + main.width - 16;
    const int listWidth = listRight - header->dividers.front();
    if (c.dateShown) {
      const auto date = ColumnAfterName(*image, *header, bottom, 2, listRight);
      ASSERT_TRUE(date) << "no Date Modified column after Name and Size: " << Described(*header);
      const auto [left, right] = *date;
      const std::vector<TextEnd> ends = TextEnds(*image, left, right, header->bottom + 2, bottom);
      EXPECT_EQ(ends.size(), rows) << "dates drawn: " << Described(ends) << "in " << left << "-" << right;
      for (const TextEnd& end : ends) {
        EXPECT_GE(end.tall, 5) << "a date was cut short: " << Described(ends) << "in " << left << "-"
                               << right;
        EXPECT_LT(end.right, right - 2)
            << "a date runs into the column's edge: " << Described(ends) << "in " << left << "-" << right;
      }
      // The title, then the arrow on its own at the column's right.
      const std::vector<std::pair<int, int>> ink = HeaderInk(*image, *header, left, right);
      ASSERT_GE(ink.size(), 2u) << "the header shows no title and arrow apart in " << left << "-" << right;
      const auto arrow = ink.back();
      EXPECT_GE(arrow.first, right - 16) << "no sort arrow at the title's right";
      EXPECT_LE(arrow.second - arrow.first, 12) << "the arrow runs into the title";
      EXPECT_GE(arrow.first - ink[ink.size() - 2].second, 2) << "the title runs into the arrow";
    }
    ASSERT_TRUE(screen.program().Quit(30s)) << ReadIfExists(screen.program().StandardErrorFile());
    const auto widths = SavedLayout(23);
    std::int64_t total = 0;
    for (const auto& [property, width] : widths) total += width;
    if (c.nameAndSizeFit) {
      EXPECT_LE(total, listWidth) << "columns reach past the list's edge: " << Described(widths);
    }
    EXPECT_EQ(widths.count(kDateModified) == 1, c.dateShown) << Described(widths);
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

std::string Described(const ScreenBox& box) {
  return std::to_string(box.width) + "x" + std::to_string(box.height) + "+" + std::to_string(box.x) + "+" +
         std::to_string(box.y);
}

std::string Described(const std::vector<int>& ends) {
  std::string out;
  for (int end : ends) out += std::to_string(end) + " ";
  return out;
}

// A server and a local folder, each holding two names that differ only in their middle.
class TwoNamesOnBothSides : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    for (const char* name : {"upload-one.bin", "upload-two.bin"}) {
      server_.PutFile(name, std::string(70000, 'u'));
      testsupport::WriteFile(local_ + "/" + name, "local");
    }
  }
  void TearDown() override { WritePreferences({}); }

  // The saved server of a fresh start (the built-in layouts), its local pane on the folder;
  // the main window `width` px wide (0: its first size).
  void WriteStart(int width) {
    std::filesystem::remove(QueueFile());
    WriteSavedServer("Local FTP",
                     SavedServerEntry("127.0.0.1:" + std::to_string(server_.Port()), server_.User(),
                                      server_.Password(), 1, {{"localPath", values::Value(local_)}}));
    StartWindowAt(width);
  }
  bool Listed() const { return ServerWasSent(server_, "LIST -a"); }
  // Clicks the server's row and waits until both panes show their two names and two looks
  // in a row find the panes alike; nullopt, and what was last seen in `seen_`, when they
  // did not within a minute. Only the panes are read: the rest of the screen need not be
  // still, and the window must still be where it was found.
  // `rowY`: the host row's place from the window's top.
  std::optional<ScreenImage> ShowServer(SavedServerScreen& screen, int rowY = kHostRowY) {
    const ScreenBox& main = screen.main();
    seen_ = "the server's row was not shown";
    if (!WaitUntil(40s, [&] { return HostRowShown(screen.display(), main, rowY); })) return std::nullopt;
    const int listX = main.x + kSourceListWidth + 60, listY = main.y + 140;
    seen_ = "a click on the server's row changed nothing";
    if (!WaitUntil(40s, [&] { return ShowHostRow(screen.display(), main, listX, listY, 60, 5s, rowY); }))
      return std::nullopt;
    const int bottom = main.y + main.height - 40;
    const ScreenBox panesBox{main.x + kSourceListWidth, main.y + 80, main.width - kSourceListWidth,
                             bottom - main.y - 80};
    std::optional<ScreenImage> image, previous;
    const bool shown = WaitUntil(60s, [&] {
      previous = std::move(image);
      image = GrabScreen(screen.display());
      const std::optional<ScreenBox> now = FindWindowBox(screen.display(), "Truvane");
      if (!image || !now) return false;
      if (now->x != main.x || now->y != main.y || now->width != main.width || now->height != main.height) {
        seen_ = "the main window moved from " + Described(main) + " to " + Described(*now);
        return false;
      }
      const Panes panes = FindPanes(*image, main);
      const std::size_t local = NameEnds(*image, panes.local, bottom).size();
      const std::size_t remote = NameEnds(*image, panes.remote, bottom).size();
      seen_ = "names in the local pane " + std::to_string(local) + ", in the server's list " +
              std::to_string(remote) + (panes.local ? "" : "; no header in the local pane") +
              (panes.remote ? "" : "; no header in the server's list");
      return local == 2 && remote == 2 && previous && SameIn(*previous, *image, panesBox);
    });
    if (!shown) return std::nullopt;
    return image;
  }
  std::string seen_;

  // Its commands logged: the first listing tells that the program is connected.
  static testservers::VsftpdServer::Options Logged() {
    testservers::VsftpdServer::Options options;
    options.log_protocol = true;
    return options;
  }
  testservers::VsftpdServer server_{Logged()};
  std::string local_ = testsupport::MakeTempDir("two names");
};

TEST_F(TwoNamesOnBothSides, BothPanesShowTheNamesWholeAtTheFirstSizes) {
  const Case cases[] = {{"names_first_size", "1280x800x24", 0}, {"names_1024x768", "1024x768x24", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStart(c.windowWidth);
    SavedServerScreen screen([&] { return Listed(); }, c.screen);
    ASSERT_TRUE(screen.ok()) << screen.failure();
    const ScreenBox& main = screen.main();
    const std::optional<ScreenImage> image = ShowServer(screen);
    KeepScreen(screen.display(), std::string("remote_columns_") + c.name);
    ASSERT_TRUE(image) << "the server's folder did not show in both panes: " << seen_;
    const Panes panes = FindPanes(*image, main);
    const int bottom = main.y + main.height - 40;
    const std::vector<int> local = NameEnds(*image, panes.local, bottom);
    const std::vector<int> remote = NameEnds(*image, panes.remote, bottom);
    ASSERT_TRUE(screen.program().Quit(30s)) << ReadIfExists(screen.program().StandardErrorFile());
    // Two rows a pane; each name ends in a glyph taller than an ellipsis's dots.
    const auto whole = [](const std::vector<int>& ends) {
      return ends.size() == 2 && std::all_of(ends.begin(), ends.end(), [](int tall) { return tall >= 5; });
    };
    EXPECT_TRUE(whole(local)) << "the local pane cut a name; last glyphs " << Described(local);
    EXPECT_TRUE(whole(remote)) << "the server's list cut a name; last glyphs " << Described(remote);
  }
}

TEST_F(TwoNamesOnBothSides, ANameWidthSetByHandStaysWhenTheServerIsShownAgain) {
  WriteStart(0);
  SavedServerScreen screen([&] { return Listed(); });
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  const int bottom = main.y + main.height - 40;
  std::optional<ScreenImage> image = ShowServer(screen);
  ASSERT_TRUE(image) << "the server's folder did not show in both panes: " << seen_;
  // The Name column's width in the server's list, as the screen shows it now.
  auto nameWidth = [&](const ScreenImage& now) {
    const std::optional<Header> header = FindPanes(now, main).remote;
    if (!header) return -1;
    const int column = NameColumn(now, *header, bottom);
    if (column < 0) return -1;
    return header->dividers[static_cast<std::size_t>(column) + 1] -
           header->dividers[static_cast<std::size_t>(column)];
  };
  const std::optional<Header> header = FindPanes(*image, main).remote;
  ASSERT_TRUE(header);
  const int column = NameColumn(*image, *header, bottom);
  ASSERT_GE(column, 0) << Described(*header);
  const int edge = header->dividers[static_cast<std::size_t>(column) + 1];
  const int before = nameWidth(*image);
  const int y = (header->top + header->bottom) / 2;

  // Its right edge dragged 40 px to the right (its new edge still in sight); given again
  // while the header shows it was not.
  int dragged = before;
  for (int attempt = 0; attempt < 3 && dragged < before + 30; ++attempt) {
    ASSERT_TRUE(ActOnDisplay(display, {"press:" + At(edge, y), "move:" + At(edge + 20, y),
                                       "move:" + At(edge + 40, y), "release:" + At(edge + 40, y)}));
    WaitUntil(10s, [&] {
      const std::optional<ScreenImage> now = GrabScreen(display);
      return now && (dragged = nameWidth(*now)) >= before + 30;
    });
  }
  KeepScreen(display, "remote_columns_name_dragged");
  ASSERT_GE(dragged, before + 30) << "the drag did not widen Name";

  // My Downloads, then the server again.
  const std::optional<ScreenImage> onServer = GrabScreen(display);
  ASSERT_TRUE(ActOnDisplay(display, {"click:" + At(main.x + 90, main.y + 110)}));
  ASSERT_TRUE(WaitUntil(20s, [&] {
    const std::optional<ScreenImage> now = GrabScreen(display);
    return now && ChangedBoxNear(*onServer, *now, main.x + main.width - 100, main.y + 140, 60).has_value();
  })) << "My Downloads did not show";
  image = ShowServer(screen);
  ASSERT_TRUE(image) << "the server's folder did not show again: " << seen_;
  KeepScreen(display, "remote_columns_name_shown_again");
  EXPECT_GE(nameWidth(*image), dragged - 1) << "the width set by hand was lost";
  EXPECT_TRUE(screen.program().Quit(30s)) << ReadIfExists(screen.program().StandardErrorFile());
}

// How wide each row's name is in a pane's Name column, top to bottom: from its first to its
// last column of ink (the icon left of the name excluded). None when the column is not found.
std::vector<int> NameWidths(const ScreenImage& image, const std::optional<Header>& header, int listBottom) {
  std::vector<int> widths;
  const std::optional<NameCells> cells = FindNameCells(image, header, listBottom);
  if (!cells) return widths;
  const int left = cells->left, right = cells->right;
  // The names start past the row's icon (16 px) and the gap after it.
  constexpr int kPastIcon = 22;
  for (const ScreenBox& line : TextLinesIn(image, cells->rows)) {
    int first = -1, last = -1;
    for (int x = left + kPastIcon; x < right; ++x)
      for (int y = line.y; y < line.y + line.height; ++y)
        if (IsInk(Pixel(image, x, y))) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    widths.push_back(first < 0 ? 0 : last - first + 1);
  }
  return widths;
}

// "Text of the lists" sets the size of the names themselves, in the server's list and in the
// local pane beside it: the same names are wider in Standard than in Small.
TEST_F(TwoNamesOnBothSides, TheTextOfTheListsSizesTheNamesInBothPanes) {
  struct Shown {
    std::vector<int> local, remote;
  };
  std::map<int, Shown> shown;
  for (int fontSize : {2, 1}) {
    SCOPED_TRACE(fontSize == 1 ? "Standard" : "Small");
    WriteStart(0);
    values::Dictionary prefs = *ReadPreferences().AsDictionary();
    prefs["fontSize"] = values::Value(fontSize);
    WritePreferences(prefs);
    SavedServerScreen screen([&] { return Listed(); });
    ASSERT_TRUE(screen.ok()) << screen.failure();
    const ScreenBox& main = screen.main();
    // The source list's rows follow the text too: 20 px in Standard against 18 in Small, and
    // the host row is the seventh.
    const std::optional<ScreenImage> image = ShowServer(screen, fontSize == 1 ? kHostRowY + 20 : kHostRowY);
    KeepScreen(screen.display(), fontSize == 1 ? "list_text_standard" : "list_text_small");
    ASSERT_TRUE(image) << "the server's folder did not show in both panes: " << seen_;
    const Panes panes = FindPanes(*image, main);
    const int bottom = main.y + main.height - 40;
    shown[fontSize] = {NameWidths(*image, panes.local, bottom), NameWidths(*image, panes.remote, bottom)};
    ASSERT_TRUE(screen.program().Quit(30s)) << ReadIfExists(screen.program().StandardErrorFile());
  }
  const auto wider = [](const std::vector<int>& standard, const std::vector<int>& small) {
    if (standard.size() != 2 || small.size() != 2) return false;
    for (std::size_t i = 0; i < 2; ++i)
      if (small[i] <= 0 || standard[i] <= small[i]) return false;
    return true;
  };
  EXPECT_TRUE(wider(shown[1].local, shown[2].local))
      << "the local pane's names: Standard " << Described(shown[1].local) << "/ Small "
      << Described(shown[2].local);
  EXPECT_TRUE(wider(shown[1].remote, shown[2].remote))
      << "the server's names: Standard " << Described(shown[1].remote) << "/ Small "
      << Described(shown[2].remote);
}

}  // namespace
