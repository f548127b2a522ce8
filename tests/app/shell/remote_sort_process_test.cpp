// A server's listing in the order its list's sort column says, in the real program on a real
// X display: a saved WebDAV server (lighttpd, or nginx) or FTP server (vsftpd) connects at start-up and
// its folder is shown; a click on the Size title sorts the rows by size, another reverses
// them - the files by their sizes, the folder, which has none, after them - and a click on a
// title the rows cannot be sorted by leaves the rows and the header's sort arrow as they
// were. The rows are told apart by the lengths of their names, read off the screen: the
// names are runs of one letter, each of its own length, and a folder named between files of
// reversed sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/list_on_screen.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/servers/dav_test_servers.h"
#include "tests/servers/ftp_test_servers.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

struct Entry {
  std::string name;
  bool folder;
  std::size_t size;
};

// By name: a, ccc, ddddddddd (the folder), eeeee, ggggggg; by size the files go the other way.
const std::vector<Entry> kEntries = {{"eeeee", false, 1000},
                                     {"a", false, 300000},
                                     {"ddddddddd", true, 0},
                                     {"ggggggg", false, 5},
                                     {"ccc", false, 2000}};

// The server's list: the header right of the middle of what the source list leaves.
std::optional<Header> RemoteHeader(const ScreenImage& image, const ScreenBox& main) {
  const int middle = main.x + kSourceListWidth + (main.width - kSourceListWidth) / 2;
  return FindHeader(image, middle, main.x + main.width - 2, main.y + 80, main.y + 200, 3);
}

// The rows' names, top to bottom, as their lengths: where each row's ink ends in the Name
// column, ranked among the rows and mapped onto the names' lengths in increasing order.
std::vector<std::size_t> ShownNameLengths(const ScreenImage& image, const Header& header, int column,
                                          int listBottom) {
  const int left = header.dividers[static_cast<std::size_t>(column)];
  const int right = header.dividers[static_cast<std::size_t>(column) + 1];
  std::vector<int> ends;
  for (const ScreenBox& line :
       TextLinesIn(image, {left + 1, header.bottom + 2, right - left - 1, listBottom - header.bottom - 2})) {
    int end = -1;
    for (int y = line.y; y < line.y + line.height; ++y)
      for (int x = left + 1; x < right; ++x)
        if (IsInk(Pixel(image, x, y))) end = std::max(end, x);
    ends.push_back(end);
  }
  std::vector<std::size_t> lengths;
  for (const Entry& e : kEntries) lengths.push_back(e.name.size());
  std::sort(lengths.begin(), lengths.end());
  std::vector<int> ranked = ends;
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> shown;
  for (int end : ends) {
    const auto rank =
        static_cast<std::size_t>(std::lower_bound(ranked.begin(), ranked.end(), end) - ranked.begin());
    shown.push_back(rank < lengths.size() ? lengths[rank] : 0);
  }
  return shown;
}

std::string Described(const std::vector<std::size_t>& lengths) {
  std::string out;
  for (std::size_t n : lengths) out += std::to_string(n) + " ";
  return out;
}

// The order by size, as name lengths: the files by size, the folder after them.
std::vector<std::size_t> BySize(bool increasing) {
  std::vector<Entry> sorted = kEntries;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return b.folder;
    return a.size < b.size;
  });
  if (!increasing) std::reverse(sorted.begin(), sorted.end());
  std::vector<std::size_t> lengths;
  for (const Entry& e : sorted) lengths.push_back(e.name.size());
  return lengths;
}

// The pixels of the header band across the server's list.
std::vector<std::array<int, 3>> HeaderBand(const ScreenImage& image, const Header& header) {
  std::vector<std::array<int, 3>> band;
  for (int y = header.top; y <= header.bottom; ++y)
    for (int x = header.dividers.front(); x <= header.dividers.back(); ++x)
      band.push_back(Pixel(image, x, y));
  return band;
}

struct Server {
  const char* name;
  // Starts the server holding the entries, writes it as a saved server; what it was asked.
  std::function<std::function<std::string()>(std::shared_ptr<void>&)> start;
};

std::function<std::string()> StartWebDAV(std::shared_ptr<void>& keep) {
  auto server =
      std::make_shared<testservers::LighttpdDavServer>(testservers::LighttpdDavServer::Auth::kDigest);
  keep = server;
  if (!server->ok()) return {};
  const std::string docs = server->DavDir() + "/docs";
  std::filesystem::create_directories(docs);
  for (const Entry& e : kEntries) {
    if (e.folder) {
      std::filesystem::create_directories(docs + "/" + e.name);
      testsupport::WriteFile(docs + "/" + e.name + "/inside", "x");
    } else {
      testsupport::WriteFile(docs + "/" + e.name, std::string(e.size, 'x'));
    }
  }
  WriteSavedServer("Local DAV", SavedServerEntry("http://" + server->HostPort() + "/docs",
                                                 testservers::LighttpdDavServer::kUser,
                                                 testservers::LighttpdDavServer::kPassword, 6));
  return [server] {
    std::string out;
    for (const std::string& request : server->Requests()) out += request + "\n";
    return out;
  };
}

// nginx's dav module, its PROPFIND answered by a scripted server that lists the same folder.
std::function<std::string()> StartNginxDAV(std::shared_ptr<void>& keep) {
  auto server = std::make_shared<testservers::NginxDavServer>();
  keep = server;
  if (!server->ok()) return {};
  for (const Entry& e : kEntries) {
    if (e.folder) {
      std::filesystem::create_directories(server->FilesDir() + "/" + e.name);
      testsupport::WriteFile(server->FilesDir() + "/" + e.name + "/inside", "x");
    } else {
      testsupport::WriteFile(server->FilesDir() + "/" + e.name, std::string(e.size, 'x'));
    }
  }
  WriteSavedServer("Local nginx", SavedServerEntry("http://" + server->HostPort() + "/files", "", "", 6));
  return [] { return std::string("(nginx keeps no request log here)\n"); };
}

std::function<std::string()> StartFTP(std::shared_ptr<void>& keep) {
  testservers::VsftpdServer::Options options;
  options.log_protocol = true;
  auto server = std::make_shared<testservers::VsftpdServer>(options);
  keep = server;
  if (!server->ok()) return {};
  for (const Entry& e : kEntries) {
    if (e.folder) {
      server->MakeFolder(e.name);
    } else {
      server->PutFile(e.name, std::string(e.size, 'x'));
    }
  }
  WriteSavedServer("Local FTP", SavedServerEntry("127.0.0.1:" + std::to_string(server->Port()),
                                                 server->User(), server->Password(), 1));
  return [server] {
    std::string out;
    for (const std::string& command : server->Commands()) out += command + "\n";
    return out;
  };
}

class RemoteSortProcess : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override { std::filesystem::remove(QueueFile()); }
  void TearDown() override { WritePreferences({}); }
};

TEST_P(RemoteSortProcess, TheRowsFollowTheSizeColumnAndAClickOnAnUnsortedTitleChangesNothing) {
  std::shared_ptr<void> server;
  const std::function<std::string()> said = GetParam().start(server);
  ASSERT_TRUE(said) << "the server did not start";
  SavedServerScreen screen;
  ASSERT_TRUE(screen.ok()) << screen.failure();
  const std::string& display = screen.display();
  const ScreenBox& main = screen.main();
  const int bottom = main.y + main.height - 40;
  ASSERT_TRUE(WaitUntil(40s, [&] { return HostRowShown(display, main); }))
      << "the saved server's row never came under Remote Servers";
  const int listX = main.x + kSourceListWidth + 60, listY = main.y + 140;
  ASSERT_TRUE(WaitUntil(40s, [&] { return ShowHostRow(display, main, listX, listY, 60, 5s); }))
      << "the list did not change to the server's folder; the server was asked:\n"
      << said();

  // The list, once it shows a row for each entry, its header and its Name column.
  std::optional<ScreenImage> image;
  std::optional<Header> header;
  int name = -1;
  const auto shown = [&] {
    image = SettledIn(display, {main.x + kSourceListWidth, main.y + 80, main.width - kSourceListWidth,
                                bottom - main.y - 80});
    if (!image || !(header = RemoteHeader(*image, main))) return std::vector<std::size_t>{};
    if ((name = NameColumn(*image, *header, bottom)) < 1) return std::vector<std::size_t>{};
    return ShownNameLengths(*image, *header, name, bottom);
  };
  ASSERT_TRUE(WaitUntil(60s, [&] { return shown().size() == kEntries.size(); }))
      << "the list did not show every entry; the server was asked:\n"
      << said();
  const int titleY = (header->top + header->bottom) / 2;
  // The middle of a column's title; the last column ends where the list's scroll bar begins,
  // which hides its divider.
  const auto title = [&](int column) {
    const auto left = static_cast<std::size_t>(column);
    const int right =
        left + 1 < header->dividers.size() ? header->dividers[left + 1] : main.x + main.width - 16;
    return "click:" + std::to_string((header->dividers[left] + right) / 2) + "," + std::to_string(titleY);
  };

  // Size, right of Name: a first click sorts by it in the order the list had (the first
  // layout's, decreasing), a second reverses it.
  for (const bool increasing : {false, true}) {
    SCOPED_TRACE(increasing ? "increasing" : "decreasing");
    ASSERT_TRUE(ActOnDisplay(display, {title(name + 1)}));
    std::vector<std::size_t> rows;
    EXPECT_TRUE(WaitUntil(20s, [&] { return (rows = shown()) == BySize(increasing); }))
        << "rows by name length " << Described(rows) << ", sorted would be " << Described(BySize(increasing));
    KeepScreen(display, std::string("remote_sort_size_") + GetParam().name + (increasing ? "_up" : "_down"));
  }

  // The untitled column left of Name sorts nothing: the rows and the arrow stay.
  const std::vector<std::array<int, 3>> band = HeaderBand(*image, *header);
  const std::vector<std::size_t> rows = shown();
  ASSERT_TRUE(ActOnDisplay(display, {title(name - 1)}));
  // The click is taken once the program answers the next event after it.
  ASSERT_TRUE(screen.program().WaitUntilAnswering(10s));
  const std::vector<std::size_t> after = shown();
  KeepScreen(display, std::string("remote_sort_untitled_") + GetParam().name);
  EXPECT_EQ(after, rows) << Described(after);
  EXPECT_TRUE(HeaderBand(*image, *header) == band) << "the header changed: its arrow left the Size column";
  EXPECT_TRUE(screen.program().Quit(30s)) << ReadIfExists(screen.program().StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteSortProcess,
                         ::testing::Values(Server{"WebDAV", StartWebDAV},
                                           Server{"NginxWebDAV", StartNginxDAV}, Server{"FTP", StartFTP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
