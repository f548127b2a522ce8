// An account ("user:password@") in a referer, through the real program and a real server:
// handed over by a script, added as a further mirror, read back from a queue file and a
// partial package written by an older run, and in the shapes whose account a browser or a
// server finds where a URL parser may see none. Whichever way a referer comes in, no file
// the program writes keeps the account and no request sends it; the referer itself,
// without the account, still goes out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/plist/plist.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"

namespace {

using namespace programtest;
namespace fs = std::filesystem;

// Every file under the test's home whose bytes hold `needle`.
std::vector<std::string> FilesHolding(const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(testsupport::TempHome(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (testsupport::ReadFile(it->path().string()).find(needle) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

void WritePlist(const std::string& path, const values::Value& root) {
  auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
  ASSERT_TRUE(bytes.ok());
  testsupport::WriteFile(path, std::string(bytes->begin(), bytes->end()));
}

TEST(RefererAccounts, NoWayInKeepsOrSendsTheAccountOfAReferer) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());
  for (const char* name : {"a.bin", "a2.bin", "older.bin", "package.bin", "s1.bin", "s2.bin", "s3.bin"})
    testsupport::WriteFile(nginx.WwwDir() + "/" + name, std::string(4096, 'x'));
  // Each way in has its own secret, so a leak names its way.
  const auto referer = [&](const std::string& secret, const std::string& page) {
    return "http://bob:" + secret + "@127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/pages/" + page;
  };
  // Shapes a browser or a server reads with an account where a URL parser may see none.
  const std::string server = "127.0.0.1:" + std::to_string(nginx.HttpPort());
  const std::pair<std::string, std::string> shapes[] = {
      {"s1.bin", "http:\\\\bob:refsecret-backslashes@" + server + "\\pages\\s1.html"},
      {"s2.bin", "http:/bob:refsecret-one-slash@" + server + "/pages/s2.html"},
      {"s3.bin", "http://bob:a/refsecret-slash-in-password@" + server + "/pages/s3.html"},
  };
  WritePreferences({{"Start On Launch", false}});

  std::string uidA, uidOlder;
  std::vector<std::string> uidsOfShapes;
  {
    Program first;
    ASSERT_TRUE(first.WaitUntilAnswering(std::chrono::seconds(30)));
    std::string out;
    ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=" + base +
                       "/a.bin' 'Refe:TEXT=" + referer("refsecret-script", "a.html") + "'",
                   out),
              0);
    uidA = LastLine(out);
    ASSERT_FALSE(uidA.empty());
    ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=" + base + "/a2.bin' 'Refe:TEXT=" +
                       referer("refsecret-mirror", "a2.html") + "' Sepa:bool=true Quid:magn=" + uidA,
                   out),
              0);
    // Stored with a plain referer; an older run's file with an account is made from it.
    ASSERT_EQ(Send("--timeout 10 TrES AUrl '----:TEXT=" + base + "/older.bin' 'Refe:TEXT=" + base +
                       "/pages/older.html'",
                   out),
              0);
    uidOlder = LastLine(out);
    for (const auto& [file, shape] : shapes) {
      ASSERT_EQ(
          Send("--timeout 10 TrES AUrl '----:TEXT=" + base + "/" + file + "' 'Refe:TEXT=" + shape + "'", out),
          0);
      uidsOfShapes.push_back(LastLine(out));
      ASSERT_FALSE(uidsOfShapes.back().empty()) << shape;
    }
    ASSERT_TRUE(first.Quit(std::chrono::seconds(30)));
  }
  EXPECT_EQ(FilesHolding("refsecret-"), std::vector<std::string>{}) << "an added referer kept its account";

  // What an older run wrote: the queue file and a package, each with an account in a referer.
  std::string queue = testsupport::ReadFile(QueueFile());
  const std::string plain = base + "/pages/older.html";
  const std::size_t at = queue.find(plain);
  ASSERT_NE(at, std::string::npos);
  queue.replace(at, plain.size(), referer("refsecret-queue-file", "older.html"));
  testsupport::WriteFile(QueueFile(), queue);

  const std::string package = DownloadsFolder() + "/package.bin.partial";
  fs::create_directories(package);
  testsupport::WriteFile(package + "/package.bin", "");
  testsupport::WriteFile(package + "/downloadInfo", "");
  WritePlist(
      package + "/properties.plist",
      values::Value(values::Dictionary{
          {"filename", "package.bin"},
          {"dataFileName", "package.bin"},
          {"uid", values::Number::Int64(424242)},
          {"URL data",
           values::Array{values::Value(values::Dictionary{
               {"url", base + "/package.bin"}, {"referer", referer("refsecret-package", "package.html")}})}},
      }));

  {
    Program second({}, false, {package});
    ASSERT_TRUE(second.WaitUntilAnswering(std::chrono::seconds(30)));
    std::string out;
    ASSERT_TRUE(WaitUntil(std::chrono::seconds(30),
                          [&] {
                            Send("--timeout 5 TrES LQue", out);
                            return out.find("package.bin") != std::string::npos;
                          }))
        << "the package was not reopened: " << out;
    EXPECT_EQ(testsupport::ReadFile(package + "/properties.plist").find("refsecret-package"),
              std::string::npos)
        << "the reopened package still holds the account";
    ASSERT_EQ(Send("--timeout 10 TrES StaQ", out), 0);
    std::vector<std::string> uids = {uidA, uidOlder, "424242"};
    uids.insert(uids.end(), uidsOfShapes.begin(), uidsOfShapes.end());
    for (const std::string& uid : uids)
      EXPECT_EQ(WaitForFinalStatus(uid, std::chrono::seconds(60)), 256) << uid;
    ASSERT_TRUE(second.Quit(std::chrono::seconds(30)));
  }

  EXPECT_EQ(FilesHolding("refsecret-"), std::vector<std::string>{})
      << "a file the program wrote holds an account";
  const std::string headers = testsupport::ReadFile(nginx.HeadersLogPath());
  EXPECT_EQ(headers.find("refsecret-"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("bob"), std::string::npos) << headers;
  // The referers themselves still went out, each without its account.
  for (const char* page : {"a.html", "older.html", "package.html"}) {
    EXPECT_NE(headers.find("referer=\"" + base + "/pages/" + page + "\""), std::string::npos) << page << "\n"
                                                                                              << headers;
  }
}

// The UID of the download whose URL list holds `url`, from the queue's listing; empty when
// none does.
std::string UIDOfURL(const std::string& url) {
  const std::string queued = SendWords({"--timeout", "5", "TrES", "LQue"}).out;
  const std::size_t at = queued.find(url);
  if (at == std::string::npos) return {};
  std::size_t start = queued.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  // "Host: <host>\t<uid>\t<urls>"
  const std::size_t tab = queued.find('\t', start);
  const std::size_t next = queued.find('\t', tab + 1);
  if (tab == std::string::npos || next == std::string::npos || next > at) return {};
  return queued.substr(tab + 1, next - tab - 1);
}

// Referers typed into the Add Download window in shapes that escaping made relative, so
// that they were kept and sent whole: spaces before the address, and its colon escaped.
// With the queue enciphered, the one is sent trimmed without its account, the other not at
// all; neither account is in any file.
TEST(RefererAccounts, TheAddWindowKeepsATypedRefererOnlyAsAWebPageWithoutItsAccount) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string server = "127.0.0.1:" + std::to_string(nginx.HttpPort());
  const std::string base = "http://" + server;
  const std::string rows[][2] = {
      {"typed1.bin", "  http://bob:refsecret-typed-spaces@" + server + "/pages/typed1.html"},
      {"typed2.bin", "http%3A//bob:refsecret-typed-escaped@" + server + "/pages/typed2.html"},
  };
  for (const auto& row : rows) testsupport::WriteFile(nginx.WwwDir() + "/" + row[0], std::string(4096, 'y'));
  WritePreferences({{"encrypt queue", true}});

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  const std::optional<ScreenBox> main = FindWindowBox(x.display(), "Truvane");
  ASSERT_TRUE(main.has_value());
  // Without a window manager a closed window hands the keyboard to no one: a click on the
  // main window's status line gives it back before each Ctrl+N.
  const std::string statusLine =
      std::to_string(main->x + main->width - 40) + "," + std::to_string(main->y + main->height - 10);
  for (const auto& [file, referer] : rows) {
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + statusLine}));
    WaitUntilItHasTheKeyboard(x.display(), "Truvane");
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Control_L+n"}));
    std::optional<ScreenBox> box;
    ASSERT_TRUE(WaitUntil(std::chrono::seconds(10), [&] {
      return (box = FindWindowBox(x.display(), "Add Download")).has_value();
    })) << WindowTree(x.display());
    WaitUntilItHasTheKeyboard(x.display(), "Add Download");
    // The address goes into the field that has the keyboard; the Referer field is the
    // line below the separate-downloads box.
    const std::string refererField = std::to_string(box->x + 300) + "," + std::to_string(box->y + 178);
    const std::string urlField = std::to_string(box->x + 270) + "," + std::to_string(box->y + 60);
    // "@" is typed as a person types it on a US keyboard, Shift+2.
    const std::size_t at = referer.find('@');
    ASSERT_TRUE(ActOnDisplay(
        x.display(), {"type:" + base + "/" + file, "click:" + refererField, "type:" + referer.substr(0, at),
                      "key:Shift_L+2", "type:" + referer.substr(at + 1)}));
    KeepScreen(x.display(), "add_window_referer_" + file);
    ASSERT_TRUE(ActOnDisplay(x.display(), {"click:" + urlField, "key:KP_Enter"}));
    ASSERT_TRUE(WaitUntil(std::chrono::seconds(10), [&] {
      return !FindWindowBox(x.display(), "Add Download").has_value();
    })) << "OK left the window open";
    std::string uid;
    ASSERT_TRUE(
        WaitUntil(std::chrono::seconds(20), [&] { return !(uid = UIDOfURL(base + "/" + file)).empty(); }))
        << file << " was not added";
    EXPECT_EQ(WaitForFinalStatus(uid, std::chrono::seconds(60)), 256) << file;
  }
  ASSERT_TRUE(x.program().Quit(std::chrono::seconds(30)));

  EXPECT_EQ(FilesHolding("refsecret-"), std::vector<std::string>{}) << "a typed referer kept its account";
  const std::string headers = testsupport::ReadFile(nginx.HeadersLogPath());
  EXPECT_EQ(headers.find("refsecret-"), std::string::npos) << headers;
  EXPECT_NE(headers.find("GET /typed1.bin 200 referer=\"" + base + "/pages/typed1.html\""), std::string::npos)
      << headers;
  const std::size_t escaped = headers.find("GET /typed2.bin 200 ");
  ASSERT_NE(escaped, std::string::npos) << headers;
  const std::string line = headers.substr(escaped, headers.find('\n', escaped) - escaped);
  EXPECT_EQ(line.find("referer=\"http"), std::string::npos) << line;
  EXPECT_EQ(line.find("typed2.html"), std::string::npos) << line;
}

}  // namespace
