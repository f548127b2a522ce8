// The hand-off end to end, with real parts only: the plug-in bundle, the extension and
// the native host installed by the install script into the test's home; Truvane not
// running, found at "last location" and started by the hand-off; a loopback nginx serving
// the page and the file. First the native host is driven as the browser drives it, then a
// real Chromium (headless) with the extension loaded clicks a link on a page that set a
// cookie. Either way the file must arrive byte-exact through Truvane, whose request nginx
// sees with the page's referer and the cookie.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/util/settings/store/settings_store.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/notifications/distributed_notification_center.h"
#include "platform/values/base64.h"
#include "platform/values/digest.h"
#include "plugins/app_handoff/app_handoff.h"
#include "plugins/browser_plugin/enhancer/enhancer_handoff.h"
#include "plugins/browser_plugin/helper_pages.h"
#include "plugins/browser_plugin/native_messages.h"
#include "tests/app/shell/program_process.h"
#include "tests/platform/files/small_tmpfs.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;

// What one step of Chromium's (its worker answering, a download arriving) may take: several
// browsers start side by side at the end of a parallel run, and on a loaded machine one can
// take half a minute before its worker runs. A step that works ends at once.
constexpr std::chrono::seconds kChromiumBound{100};
using Clock = std::chrono::steady_clock;

std::string DataHome() {
  return testsupport::TempHome() + "/.local/share";
}
std::string BundlePath() {
  return DataHome() + "/Truvane/Internet Plug-Ins/Truvane Browser Plugin.plugin";
}
std::string InstalledHost() {
  return BundlePath() + "/Contents/Linux/truvane-browser-host";
}
std::string InstalledExtension() {
  return DataHome() + "/Truvane/Browser Extension";
}
constexpr char kHostManifest[] = "com.orbenix.truvane.browser_host.json";

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Truvane's own request for the file, as nginx logged it (the browser's cancelled one is
// told apart by its user agent).
std::string TruvaneRequestLine(const testservers::NginxServer& nginx, const std::string& uri) {
  std::ifstream log(nginx.HeadersLogPath());
  std::string line, found;
  while (std::getline(log, line)) {
    // The browsers fetch the same file before they hand it off; the program's request is
    // the one that names the program's own User-Agent.
    if (line.find(" " + uri + " ") != std::string::npos &&
        line.find(std::string(util::kDefaultUserAgent)) != std::string::npos)
      found = line;
  }
  return found;
}

// Everything the hand-off needs: nginx with the file, the installed hand-off whose type
// resource registers ".bin" under a type of its own, and "last location" naming the
// build's Truvane, which is not running.
class BrowserHandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok());
    // Another test of this process may have downloaded the same name.
    fs::remove_all(programtest::DownloadsFolder());
    body_ = testsupport::RandomBytes(300 * 1024 + 7, 77);
    testsupport::WriteFile(nginx_.WwwDir() + "/dl/handoff.bin", body_);
    profile_ = testsupport::MakeTempDir("chromium-profile");
    const std::string install =
        Quote(TRUVANE_BROWSER_INSTALL_SCRIPT) + " --plugin " + Quote(TRUVANE_BROWSER_PLUGIN_PATH) +
        " --host " + Quote(TRUVANE_BROWSER_HOST_PATH) + " --extension " +
        Quote(TRUVANE_BROWSER_EXTENSION_DIR) + " --profile " + Quote(profile_) + " >/dev/null";
    ASSERT_EQ(RunShell(install), 0);
    ASSERT_TRUE(fs::exists(InstalledHost()));
    ASSERT_TRUE(fs::exists(profile_ + "/NativeMessagingHosts/com.orbenix.truvane.browser_host.json"));
    ASSERT_TRUE(fs::exists(testsupport::TempHome() +
                           "/.mozilla/native-messaging-hosts/com.orbenix.truvane.browser_host.json"));
    // The install wrote a first type resource; this test registers a type of its own.
    const std::string resource = BundlePath() + "/Contents/Resources/Truvane Browser Plugin.rsrc";
    ASSERT_TRUE(fs::exists(resource));
    ASSERT_EQ(RunShell(Quote(InstalledHost()) + " --write-types " + Quote(resource) +
                       " 'application/x-handoff-test|bin|Hand-off test file'"),
              0);
    prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
    store.Set(plugins::kLastLocationKey, values::Value(std::string(TRUVANE_PATH)));
    ASSERT_TRUE(store.Synchronize().ok());
  }
  void TearDown() override {
    // Truvane was started by the hand-off, detached: it is told to quit.
    std::string out;
    programtest::Send("--timeout 10 aevt quit", out);
    WaitFor([&] { return programtest::Send("--timeout 2 TrES GQSt", out) != 0; }, std::chrono::seconds(15));
  }
  std::string PageUrl() const {
    return "http://127.0.0.1:" + std::to_string(nginx_.HttpPort()) + "/page.html";
  }
  std::string FileUrl() const {
    return "http://127.0.0.1:" + std::to_string(nginx_.HttpPort()) + "/dl/handoff.bin";
  }
  bool WaitForDownloadedFile(std::chrono::seconds limit) {
    const std::string file = programtest::FiledBinFolder() + "/handoff.bin";
    return WaitFor([&] { return fs::exists(file) && fs::file_size(file) == body_.size(); }, limit);
  }
  void ExpectDownloadedThroughTruvane(const std::string& referer, const std::string& cookie) {
    const std::string file = programtest::FiledBinFolder() + "/handoff.bin";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(values::Sha1Hex(testsupport::ReadFile(file)), values::Sha1Hex(body_));
    const std::string line = TruvaneRequestLine(nginx_, "/dl/handoff.bin");
    EXPECT_NE(line.find("referer=\"" + referer + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("cookie=\"" + cookie + "\""), std::string::npos) << line;
  }

  testservers::NginxServer nginx_;
  std::string body_;
  std::string profile_;
};

// The native host as a child with pipes on both ends.
class HostProcess {
 public:
  // With these variables added to its environment.
  explicit HostProcess(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const std::string host = InstalledHost();
      ::execl(host.c_str(), host.c_str(), "chrome-extension://test/", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~HostProcess() {
    ::close(to_);
    ::close(from_);
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string Ask(const std::string& json) {
    EXPECT_TRUE(browserplugin::WriteNativeMessage(to_, json));
    return Next(20000);
  }
  // The host's next message, or empty when none came within `ms`.
  std::string Next(int ms) {
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return {};
    return browserplugin::ReadNativeMessage(from_).value_or("");
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

TEST_F(BrowserHandoffTest, NativeHostHandsTheDownloadToTruvaneWhichItStarts) {
  HostProcess host;
  const std::string types = host.Ask(R"({"type":"types"})");
  EXPECT_NE(types.find(R"("mime":"application/x-handoff-test")"), std::string::npos) << types;
  EXPECT_NE(types.find(R"("extensions":["bin"])"), std::string::npos) << types;

  const std::string reply =
      host.Ask(R"({"type":"download","url":")" + FileUrl() + R"(","referrer":")" + PageUrl() +
               R"(","cookies":"handoff=n4tive","mime":"application/octet-stream"})");
  EXPECT_NE(reply.find("javascript:window.history.go(-1)"), std::string::npos) << reply;
  ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound));
  ExpectDownloadedThroughTruvane(PageUrl(), "handoff=n4tive");
}

// Addresses Truvane would drop are never reported as handed over (the extension would
// then cancel the browser's download and nothing would fetch it), with Truvane not running.
TEST_F(BrowserHandoffTest, NativeHostSaysHandedOffOnlyForADownloadTruvaneTakes) {
  const struct {
    std::string url;
    std::string mime;
  } cases[] = {
      {"javascript:void(0)", "application/octet-stream"},
      {"JavaScript:window.open('x')", "application/x-handoff-test"},
      {"data:application/octet-stream;base64,AAAA", "application/octet-stream"},
      {"blob:http://127.0.0.1/5d0c", "application/octet-stream"},
      {"about:blank", ""},
  };
  HostProcess host;
  for (const auto& c : cases) {
    const std::string reply = host.Ask(R"({"type":"download","url":")" + c.url + R"(","referrer":")" +
                                       PageUrl() + R"(","cookies":"","mime":")" + c.mime + R"("})");
    EXPECT_NE(reply.find(R"("handedOff":false)"), std::string::npos) << c.url << ": " << reply;
    EXPECT_NE(reply.find(R"("error":)"), std::string::npos) << c.url << ": " << reply;
  }
  // A download Truvane takes is still handed over, and says so.
  const std::string reply = host.Ask(R"({"type":"download","url":")" + FileUrl() + R"(","referrer":")" +
                                     PageUrl() + R"(","cookies":"a=b","mime":"application/octet-stream"})");
  EXPECT_NE(reply.find(R"("handedOff":true)"), std::string::npos) << reply;
  ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound)) << reply;
}

// Fills the file system of `folder` to its last byte.
void FillUp(const std::string& folder) {
  std::ofstream filler(folder + "/filler", std::ios::binary);
  const std::string block(64 * 1024, 'f');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
  filler.clear();
  const std::string byte(1, 'f');
  while (filler.write(byte.data(), 1).flush()) {
  }
}

// A running Truvane whose data folder is full refuses what it cannot keep: the native host
// says the download was not taken and why, for the plug-in's route and the enhancer's,
// and the file-manager menu's host says so for an upload. Nothing is lost: the browser
// keeps its download.
TEST_F(BrowserHandoffTest, TruvaneThatCannotKeepAHandOffIsNeverSaidToHaveTakenIt) {
  testsupport::SmallTmpfs data("4m");
  TRUVANE_REQUIRE_TMPFS(data);
  programtest::Program truvane({{"XDG_DATA_HOME", data.path()}});
  ASSERT_TRUE(truvane.WaitUntilAnswering(std::chrono::seconds(60)));
  FillUp(data.path());

  HostProcess host;
  const std::string plugin =
      host.Ask(R"({"type":"download","url":")" + FileUrl() + R"(","referrer":")" + PageUrl() +
               R"(","cookies":"handoff=full","mime":"application/octet-stream"})");
  EXPECT_NE(plugin.find(R"("handedOff":false)"), std::string::npos) << plugin;
  EXPECT_NE(plugin.find("could not be saved"), std::string::npos) << plugin;
  EXPECT_NE(plugin.find("The browser keeps the download."), std::string::npos) << plugin;

  const std::string enhancer =
      host.Ask(R"({"type":"decide","url":")" + FileUrl() + "?enhancer" + R"(","referrer":")" + PageUrl() +
               R"(","mime":"application/x-handoff-test","method":"GET"})");
  EXPECT_NE(enhancer.find(R"("decision":"default")"), std::string::npos) << enhancer;
  EXPECT_NE(enhancer.find(R"("handedOff":false)"), std::string::npos) << enhancer;
  EXPECT_NE(enhancer.find("could not be saved"), std::string::npos) << enhancer;
  // Neither left anything of itself in Truvane to fetch the file beside the browser.
  std::string queued;
  ASSERT_EQ(programtest::Send("--timeout 10 TrES GetQ", queued), 0) << queued;
  EXPECT_EQ(std::count(queued.begin(), queued.end(), '\n'), 0) << queued;

  const std::string file = testsupport::MakeTempDir("upload") + "/to-upload.txt";
  testsupport::WriteFile(file, "upload me\n");
  const std::string errors = testsupport::MakeTempDir("finder") + "/stderr";
  const int status =
      RunShell(Quote(TRUVANE_FINDER_HOST_PATH) + " --plugin " + Quote(TRUVANE_FINDER_MENU_PATH) + " " +
               Quote(file) + " >/dev/null 2>" + Quote(errors));
  EXPECT_EQ(status, 3) << testsupport::ReadFile(errors);
  EXPECT_NE(testsupport::ReadFile(errors).find("could not be saved"), std::string::npos)
      << testsupport::ReadFile(errors);
  // The upload refused to the file manager is not kept either: with room again, what the
  // quit saves holds no upload of the file.
  fs::remove(data.path() + "/filler");
  EXPECT_TRUE(truvane.Quit(std::chrono::seconds(30))) << testsupport::ReadFile(truvane.StandardErrorFile());
  ASSERT_TRUE(fs::exists(data.path() + "/Truvane/Truvane Uploads"));
  for (const fs::directory_entry& kept : fs::directory_iterator(data.path() + "/Truvane")) {
    if (!kept.path().filename().string().starts_with("Truvane Uploads")) continue;
    EXPECT_EQ(testsupport::ReadFile(kept.path().string()).find("to-upload.txt"), std::string::npos)
        << kept.path();
  }
}

// The file manager's menu on a folder with no file: Truvane refuses it, and the person who
// chose the menu hears why from Truvane (its message window; headless, its standard
// error), not only from a terminal nobody watches.
TEST_F(BrowserHandoffTest, AFileManagerUploadTruvaneRefusesIsSaidByTruvane) {
  programtest::Program truvane;
  ASSERT_TRUE(truvane.WaitUntilAnswering(std::chrono::seconds(60)));
  const std::string empty = testsupport::MakeTempDir("upload") + "/emptydir";
  fs::create_directories(empty);
  const std::string errors = testsupport::MakeTempDir("finder") + "/stderr";
  const int status =
      RunShell(Quote(TRUVANE_FINDER_HOST_PATH) + " --plugin " + Quote(TRUVANE_FINDER_MENU_PATH) + " " +
               Quote(empty) + " >/dev/null 2>" + Quote(errors));
  EXPECT_EQ(status, 3) << testsupport::ReadFile(errors);
  const std::string said = "Truvane did not take the upload: The folder emptydir holds no file to send.";
  EXPECT_NE(testsupport::ReadFile(errors).find(said), std::string::npos) << testsupport::ReadFile(errors);
  EXPECT_TRUE(WaitFor(
      [&] { return testsupport::ReadFile(truvane.StandardErrorFile()).find(said) != std::string::npos; },
      std::chrono::seconds(20)))
      << testsupport::ReadFile(truvane.StandardErrorFile());
  EXPECT_TRUE(truvane.Quit(std::chrono::seconds(30)));
}

// Two sites' files of one name within the plug-in's 45 seconds: the second is another
// download, which nobody has. The browser keeps it, with a word; Truvane has only the first.
TEST_F(BrowserHandoffTest, TwoSitesFilesOfOneNameWithin45SecondsAreBothKept) {
  testsupport::WriteFile(nginx_.WwwDir() + "/mirror/handoff.bin", "another file of the same name\n");
  HostProcess host;
  const auto handOff = [&](const std::string& url) {
    return host.Ask(R"({"type":"download","url":")" + url + R"(","referrer":")" + PageUrl() +
                    R"(","cookies":"","mime":"application/octet-stream"})");
  };
  const std::string first = handOff(FileUrl());
  EXPECT_NE(first.find(R"("handedOff":true)"), std::string::npos) << first;
  ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound)) << first;
  // Another host name for the same loopback server: another site to the plug-in.
  const std::string other = "http://localhost:" + std::to_string(nginx_.HttpPort()) + "/mirror/handoff.bin";
  const std::string second = handOff(other);
  EXPECT_NE(second.find(R"("handedOff":false)"), std::string::npos) << second;
  EXPECT_EQ(second.find(R"("repeat":true)"), std::string::npos) << second;
  EXPECT_NE(second.find("another file of the same name"), std::string::npos) << second;
  EXPECT_NE(second.find("The browser keeps the download."), std::string::npos) << second;
  std::string out;
  ASSERT_EQ(programtest::Send("--timeout 10 TrES GetQ", out), 0) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.find("mirror"), std::string::npos) << out;
  // The first one ended before the quit, as a person's would: the next test finds a queue
  // without it.
  EXPECT_TRUE(WaitFor(
      [&] {
        return programtest::Send("--timeout 5 TrES GAct", out) == 0 &&
               out.find_first_of("0123456789") == std::string::npos;
      },
      std::chrono::seconds(30)))
      << out;
}

// The same link handed over again, within the plug-in's 45 seconds and after them, with
// the host's clock moved on (libfaketime) and Truvane's left alone: within them the
// plug-in drops the repeat and the person is told Truvane has the file; after them
// Truvane itself answers that it took the same hand-off a moment ago, and the browser
// keeps its download with the reason shown. Never "taken" for a download nobody added.
TEST_F(BrowserHandoffTest, ALinkHandedOverAgainIsNeverDroppedWithoutAWord) {
  const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (::access(faketime.c_str(), R_OK) != 0)
    GTEST_SKIP() << "libfaketime is not installed (scripts/setup.sh installs it)";
  programtest::Program truvane;
  ASSERT_TRUE(truvane.WaitUntilAnswering(std::chrono::seconds(60)));
  const std::string offset = testsupport::MakeTempDir("faketime") + "/offset";
  testsupport::WriteFile(offset, "+0\n");
  HostProcess host({{"LD_PRELOAD", faketime},
                    {"FAKETIME_TIMESTAMP_FILE", offset},
                    {"FAKETIME_NO_CACHE", "1"},
                    {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
  const std::string request = R"({"type":"download","url":")" + FileUrl() + R"(","referrer":")" + PageUrl() +
                              R"(","cookies":"handoff=tw1ce","mime":"application/octet-stream"})";
  const std::string first = host.Ask(request);
  EXPECT_NE(first.find(R"("handedOff":true)"), std::string::npos) << first;
  ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound)) << first;

  testsupport::WriteFile(offset, "+10\n");
  const std::string within = host.Ask(request);
  EXPECT_NE(within.find(R"("handedOff":true)"), std::string::npos) << within;
  EXPECT_NE(within.find(R"("repeat":true)"), std::string::npos) << within;
  EXPECT_NE(within.find("less than 45 seconds ago"), std::string::npos) << within;

  testsupport::WriteFile(offset, "+50\n");
  const std::string after = host.Ask(request);
  EXPECT_NE(after.find(R"("handedOff":false)"), std::string::npos) << after;
  EXPECT_NE(after.find("handed the same download a moment ago"), std::string::npos) << after;
  EXPECT_NE(after.find("The browser keeps the download."), std::string::npos) << after;

  // Truvane holds the one download of the first hand-off.
  std::string out;
  ASSERT_EQ(programtest::Send("--timeout 10 TrES GetQ", out), 0) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_TRUE(truvane.Quit(std::chrono::seconds(30)));
}

// The extension's "watch" connection: the settings at once, then again at every notice
// that they changed, from Truvane's preferences or from the switch in another browser.
TEST_F(BrowserHandoffTest, WatchingHostSendsTheSettingsAgainAtEveryChangeNotice) {
  HostProcess host;
  const std::string first = host.Ask(R"({"type":"watch"})");
  EXPECT_NE(first.find(R"("deactivated":false)"), std::string::npos) << first;
  const struct {
    std::string_view notice;
    bool deactivated;
    std::string videoHost;
    const char* toggle;
  } cases[] = {
      {runtime::kBrowserConfigurationChangingNotification, true, "videos.test", "Enable Truvane"},
      {runtime::kPluginChangingBrowserConfigNotification, false, "youtube.com", "Disable Truvane"},
  };
  for (const auto& c : cases) {
    prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
    store.Set(enhancer::kPluginDeactivatedKey, values::Value(c.deactivated));
    store.Set(enhancer::kVideoSiteHostKey, values::Value(c.videoHost));
    ASSERT_TRUE(store.Synchronize().ok());
    // Posted again until heard: the host starts listening just after its first message.
    std::string settings;
    const bool heard = WaitFor(
        [&] {
          EXPECT_EQ(runtime::DistributedNotificationCenter::Post(c.notice), 0);
          settings = host.Next(300);
          return !settings.empty();
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(heard) << c.notice;
    EXPECT_NE(settings.find(std::string(R"("deactivated":)") + (c.deactivated ? "true" : "false")),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find(R"("videoSiteHost":")" + c.videoHost + "\""), std::string::npos) << settings;
    EXPECT_NE(settings.find(std::string(R"("toggle":")") + c.toggle + "\""), std::string::npos) << settings;
    // A notice posted twice above may have been heard twice: the rest are the same settings.
    while (!host.Next(300).empty()) {
    }
  }
}

// The README's set-up alone, in a fresh home: no "last location" (Truvane has never run),
// so the hand-off finds the program where the install script linked it.
TEST_F(BrowserHandoffTest, FreshHomeFollowingTheReadmeStartsTruvane) {
  prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
  store.Remove(plugins::kLastLocationKey);
  ASSERT_TRUE(store.Synchronize().ok());
  const std::string linked = testsupport::TempHome() + "/.local/bin/truvane";
  ASSERT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(fs::canonical(linked), fs::canonical(TRUVANE_PATH));

  HostProcess host;
  const std::string reply =
      host.Ask(R"({"type":"download","url":")" + FileUrl() + R"(","referrer":")" + PageUrl() +
               R"(","cookies":"handoff=fr3sh","mime":"application/octet-stream"})");
  EXPECT_NE(reply.find(R"("handedOff":true)"), std::string::npos) << reply;
  ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound)) << reply;
  ExpectDownloadedThroughTruvane(PageUrl(), "handoff=fr3sh");
}

// The failure page names, as a person types them, the files the install put in place.
TEST_F(BrowserHandoffTest, FailurePageNamesWhatTheInstallPutInPlace) {
  const std::string page = browserplugin::HelperPageText(browserplugin::HelperPage::kFailure);
  EXPECT_EQ(page.find("Library"), std::string::npos) << page;
  const std::string home = testsupport::TempHome();
  for (const std::string& path :
       {BundlePath(), InstalledExtension(), home + "/.config/chromium/NativeMessagingHosts/" + kHostManifest,
        home + "/.config/google-chrome/NativeMessagingHosts/" + kHostManifest,
        home + "/.mozilla/native-messaging-hosts/" + kHostManifest, home + "/.local/bin/truvane"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path << " was not installed";
    EXPECT_NE(page.find("~" + path.substr(home.size())), std::string::npos) << path << " is not named";
  }
}

std::string FindChromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// Chromium in a process group of its own, killed with all its helpers when done.
class ChromiumProcess {
 public:
  ChromiumProcess(const std::vector<std::string>& args, const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  ~ChromiumProcess() {
    ::kill(-pid_, SIGTERM);
    if (!WaitFor([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::kill(-pid_, SIGKILL);  // helpers that outlived the browser
  }

 private:
  pid_t pid_ = -1;
};

// The test page: sets a cookie, then clicks its link to the file.
void WriteClickingPage(const testservers::NginxServer& nginx) {
  testsupport::WriteFile(nginx.WwwDir() + "/page.html", R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>hand-off</title></head>
<body><a id="file" href="/dl/handoff.bin">the file</a>
<script>
document.cookie = "handoff=c00k1e; path=/";
// Time for the extension's worker to learn the registered types from its host.
setTimeout(function () { document.getElementById("file").click(); }, 3000);
</script></body></html>
)");
}

std::vector<std::string> ChromiumArguments(const std::string& chromium, const std::string& profile,
                                           const std::string& url,
                                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {chromium,
                                   "--headless=new",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-dev-shm-usage",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--enable-logging=stderr",
                                   "--user-data-dir=" + profile,
                                   "--load-extension=" + InstalledExtension(),
                                   "--disable-extensions-except=" + InstalledExtension()};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  return args;
}

// Chromium's stopped runs leave singleton folders in TMPDIR: it gets a scratch one.
class ScratchTmpdir {
 public:
  ScratchTmpdir() { ::setenv("TMPDIR", testsupport::MakeTempDir("chromium-tmp").c_str(), 1); }
  ~ScratchTmpdir() { ::unsetenv("TMPDIR"); }
};

// Whether the browser's own copy of a handed-over download is gone, waiting for it while
// the browser runs: a small file may be whole in the browser's folder before the extension
// reads Truvane's answer, and the extension removes it after Truvane has its own copy.
bool BrowserCopyGoes(const std::string& path) {
  return WaitFor([&] { return !fs::exists(path) && !fs::exists(path + ".crdownload"); },
                 std::chrono::seconds(30));
}

TEST_F(BrowserHandoffTest, ClickInHeadlessChromiumDownloadsThroughTruvane) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  WriteClickingPage(nginx_);
  ScratchTmpdir tmpdir;
  const std::string log = testsupport::MakeTempDir("chromium-log") + "/chromium.log";
  {
    ChromiumProcess browser(ChromiumArguments(chromium, profile_, PageUrl()), log);
    ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound)) << "no download through Truvane; Chromium said:\n"
                                                       << testsupport::ReadFile(log);
    // The browser's own download was cancelled: nothing of it is in the download folder.
    EXPECT_TRUE(BrowserCopyGoes(programtest::DownloadsFolder() + "/handoff.bin"));
  }
  ExpectDownloadedThroughTruvane(PageUrl(), "handoff=c00k1e");
}

TEST_F(BrowserHandoffTest, WithoutTruvaneChromiumShowsTheFailurePageAndKeepsTheDownload) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
  store.Remove(plugins::kLastLocationKey);
  ASSERT_TRUE(store.Synchronize().ok());
  fs::remove(testsupport::TempHome() + "/.local/bin/truvane");
  WriteClickingPage(nginx_);
  ScratchTmpdir tmpdir;
  const std::string log = testsupport::MakeTempDir("chromium-log") + "/chromium.log";
  const int port = testservers::FreeLoopbackPort();
  ChromiumProcess browser(
      ChromiumArguments(chromium, profile_, PageUrl(), {"--remote-debugging-port=" + std::to_string(port)}),
      log);
  // The extension opens its page with the plug-in's failure text in a tab of its own.
  std::string tabs;
  const bool shown = WaitFor(
      [&] {
        tabs.clear();
        FILE* pipe = ::popen(
            ("curl -s --max-time 2 http://127.0.0.1:" + std::to_string(port) + "/json/list").c_str(), "r");
        if (!pipe) return false;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) tabs.append(buf, n);
        ::pclose(pipe);
        return tabs.find("page.html#") != std::string::npos;
      },
      kChromiumBound);
  ASSERT_TRUE(shown) << tabs << "\nChromium said:\n" << testsupport::ReadFile(log);
  EXPECT_NE(tabs.find("could%20not%20be%20found"), std::string::npos) << tabs;
  // Nothing could take the file: the browser's own download goes on to its end.
  const std::string kept = programtest::DownloadsFolder() + "/handoff.bin";
  ASSERT_TRUE(
      WaitFor([&] { return fs::exists(kept) && fs::file_size(kept) == body_.size(); }, kChromiumBound))
      << "the browser's download was not kept; Chromium said:\n"
      << testsupport::ReadFile(log);
  EXPECT_EQ(values::Sha1Hex(testsupport::ReadFile(kept)), values::Sha1Hex(body_));
  EXPECT_TRUE(TruvaneRequestLine(nginx_, "/dl/handoff.bin").empty());
}

std::string FindFirefox() {
  for (const char* path : {"/usr/bin/firefox-esr", "/usr/bin/firefox"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// A Firefox profile for a test: downloads go to the Downloads folder without a question,
// and nothing leaves loopback: the browser's own services are off, and whatever still asks
// for an outside address is sent to a loopback port where nothing listens (loopback
// addresses themselves never go through a proxy).
std::string FirefoxProfile() {
  const std::string profile = testsupport::MakeTempDir("firefox-profile");
  const int closed = testservers::FreeLoopbackPort();
  std::ostringstream prefs;
  const auto pref = [&](const std::string& name, const std::string& value) {
    prefs << "user_pref(\"" << name << "\", " << value << ");\n";
  };
  pref("browser.download.dir", "\"" + programtest::DownloadsFolder() + "\"");
  pref("browser.download.folderList", "2");
  pref("browser.download.useDownloadDir", "true");
  pref("browser.download.always_ask_before_handling_new_types", "false");
  pref("browser.shell.checkDefaultBrowser", "false");
  pref("network.proxy.type", "1");
  for (const char* scheme : {"http", "ssl"}) {
    pref(std::string("network.proxy.") + scheme, "\"127.0.0.1\"");
    pref(std::string("network.proxy.") + scheme + "_port", std::to_string(closed));
  }
  for (const char* off :
       {"app.update.enabled", "app.normandy.enabled", "browser.safebrowsing.malware.enabled",
        "browser.safebrowsing.phishing.enabled", "browser.safebrowsing.downloads.enabled",
        "datareporting.policy.dataSubmissionEnabled", "datareporting.healthreport.uploadEnabled",
        "toolkit.telemetry.enabled", "network.captive-portal-service.enabled",
        "network.connectivity-service.enabled", "extensions.getAddons.cache.enabled",
        "extensions.update.enabled", "dom.push.enabled", "network.prefetch-next",
        "browser.newtabpage.enabled"}) {
    pref(off, "false");
  }
  pref("network.dns.disablePrefetch", "true");
  testsupport::WriteFile(profile + "/user.js", prefs.str());
  return profile;
}

std::vector<std::string> FirefoxArguments(const std::string& firefox, int port) {
  return {firefox,
          "--headless",
          "--no-remote",
          "--profile",
          FirefoxProfile(),
          "--remote-debugging-port",
          std::to_string(port),
          "about:blank"};
}

// Installs the extension from where the install put it into the Firefox listening on `port`
// (firefox_bidi.js) and opens `url` in its tab; a loaded machine may take a minute to start
// Firefox.
bool OpenInFirefoxWithTheExtension(int port, const std::string& url, std::string& out) {
  out.clear();
  const std::string command = Quote(TRUVANE_NODE_PATH) + " --experimental-websocket " +
                              Quote(TRUVANE_FIREFOX_BIDI_SCRIPT) + " " + std::to_string(port) + " 120 " +
                              Quote(InstalledExtension()) + " " + Quote(url) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A link clicked in Firefox (headless) with the extension, its native host found through
// Firefox's own manifest folder: the file arrives through Truvane with the page's referer
// and cookie.
TEST_F(BrowserHandoffTest, ClickInHeadlessFirefoxDownloadsThroughTruvane) {
  const std::string firefox = FindFirefox();
  if (firefox.empty()) GTEST_SKIP() << "firefox-esr is not installed (scripts/setup.sh installs it)";
  if (std::string(TRUVANE_NODE_PATH).empty())
    GTEST_SKIP() << "node is not installed (scripts/setup.sh installs it)";
  WriteClickingPage(nginx_);
  ScratchTmpdir tmpdir;
  const std::string log = testsupport::MakeTempDir("firefox-log") + "/firefox.log";
  const int port = testservers::FreeLoopbackPort();
  {
    ChromiumProcess browser(FirefoxArguments(firefox, port), log);
    std::string out;
    ASSERT_TRUE(OpenInFirefoxWithTheExtension(port, PageUrl(), out)) << out << "\nFirefox said:\n"
                                                                     << testsupport::ReadFile(log);
    ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound)) << "no download through Truvane; Firefox said:\n"
                                                       << testsupport::ReadFile(log);
    // The browser's own download was cancelled.
    EXPECT_TRUE(BrowserCopyGoes(programtest::DownloadsFolder() + "/handoff.bin"));
  }
  ExpectDownloadedThroughTruvane(PageUrl(), "handoff=c00k1e");
}

// Runs an expression in the extension's worker through the DevTools port (worker_eval.js),
// once the worker's own functions are defined.
bool EvaluateInWorker(int port, const std::string& expression, std::string& out) {
  out.clear();
  const std::string command =
      Quote(TRUVANE_NODE_PATH) + " --experimental-websocket " + Quote(TRUVANE_WORKER_EVAL_SCRIPT) + " " +
      std::to_string(port) + " " + std::to_string(kChromiumBound.count()) + " " +
      Quote("typeof onMenuClicked === 'function'") + " " + Quote(expression) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "Download with Truvane" chosen on a link of a page that set a cookie: Truvane fetches the
// link with the page as referer and the cookie.
TEST_F(BrowserHandoffTest, DownloadWithTruvaneOnALinkHandsItOff) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  if (std::string(TRUVANE_NODE_PATH).empty())
    GTEST_SKIP() << "node is not installed (scripts/setup.sh installs it)";
  testsupport::WriteFile(nginx_.WwwDir() + "/page.html", R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>menu</title></head>
<body><a href="/dl/handoff.bin">the file</a>
<script>document.cookie = "handoff=m3nu; path=/";</script></body></html>
)");
  ScratchTmpdir tmpdir;
  const std::string log = testsupport::MakeTempDir("chromium-log") + "/chromium.log";
  const int port = testservers::FreeLoopbackPort();
  {
    ChromiumProcess browser(
        ChromiumArguments(chromium, profile_, PageUrl(), {"--remote-debugging-port=" + std::to_string(port)}),
        log);
    // The click the menu reports, once the page has set its cookie.
    const std::string expression =
        "(async () => {"
        "  const page = '" +
        PageUrl() +
        "';"
        "  while (!(await chrome.cookies.getAll({ url: page })).length)"
        "    await new Promise((r) => setTimeout(r, 100));"
        "  await onMenuClicked({ menuItemId: 'truvane-link', linkUrl: '" +
        FileUrl() +
        "', pageUrl: page });"
        "  return 'chosen';"
        "})()";
    std::string out;
    ASSERT_TRUE(EvaluateInWorker(port, expression, out)) << out << "\nChromium said:\n"
                                                         << testsupport::ReadFile(log);
    ASSERT_TRUE(WaitForDownloadedFile(kChromiumBound)) << "no download through Truvane; Chromium said:\n"
                                                       << testsupport::ReadFile(log);
  }
  ExpectDownloadedThroughTruvane(PageUrl(), "handoff=m3nu");
}

// A form whose answer is a registered type, posted in Chromium. The server's answer starts
// with the body it was posted, so the saved file shows which form data the server saw.
struct FormCase {
  const char* name;
  std::vector<std::string> specialCasedDomains;
  bool toTruvane;  // else the browser keeps its download
  // The page posting the form: on a submit event, or built by script, sent with
  // form.submit() (no submit event) and taken out of the page at once.
  const char* page = "/form-page";
  bool firefox = false;  // else Chromium
  // Where the form posts, and the name its answer gives the file.
  const char* target = "/form-file";
  const char* fileName = "formpost.bin";
  // What came first: Truvane was handed the same form a moment ago, or its data folder is
  // full, so it refuses the form's download.
  enum class Before { kNothing, kHandedOver, kFullDisk } before = Before::kNothing;
  // The answer is Body() alone, not the posted form followed by it.
  bool bodyOnly = false;
};

// Whether Truvane itself (by its User-Agent) asked the scripted server for `target`.
bool TruvaneAsked(const testservers::ScriptedHttpServer& server, const std::string& target) {
  for (const std::string& line : server.RequestHeaders()) {
    if (line.find(" " + target + " ") != std::string::npos &&
        line.find(std::string(util::kDefaultUserAgent)) != std::string::npos)
      return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class FormDownloadTest : public BrowserHandoffTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormDownloadTest, PostedFormGoesWhereTheSettingsSay) {
  const std::string browserPath = GetParam().firefox ? FindFirefox() : FindChromium();
  if (browserPath.empty()) GTEST_SKIP() << "the browser is not installed (scripts/setup.sh installs it)";
  if (std::string(TRUVANE_NODE_PATH).empty())
    GTEST_SKIP() << "node is not installed (scripts/setup.sh installs it)";
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  {
    prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
    values::Array domains;
    for (const std::string& d : GetParam().specialCasedDomains) domains.emplace_back(d);
    store.Set(enhancer::kSpecialCasedDomainsKey, values::Value(domains));
    ASSERT_TRUE(store.Synchronize().ok());
  }
  // What Chromium sends for the page's form, as the server must see it.
  const std::string posted = "name=a+b%26c&x=%C3%A9";
  const std::string expected = GetParam().bodyOnly
                                   ? testservers::ScriptedHttpServer::Body()
                                   : "form=" + posted + "\n" + testservers::ScriptedHttpServer::Body();
  // A Truvane that refuses the form: its data folder full, or handed the same form a moment
  // ago.
  using Before = FormCase::Before;
  std::optional<testsupport::SmallTmpfs> data;
  std::optional<programtest::Program> full;
  if (GetParam().before == Before::kFullDisk) {
    data.emplace("4m");
    TRUVANE_REQUIRE_TMPFS(*data);
    full.emplace(std::vector<std::pair<std::string, std::string>>{{"XDG_DATA_HOME", data->path()}});
    ASSERT_TRUE(full->WaitUntilAnswering(std::chrono::seconds(60)));
    FillUp(data->path());
  }
  if (GetParam().before == Before::kHandedOver) {
    HostProcess host;
    const std::string reply = host.Ask(
        R"({"type":"download","url":")" + server.Url(GetParam().target) + R"(","referrer":")" +
        server.Url(GetParam().page) + R"(","cookies":"","mime":"application/octet-stream","method":"POST",)" +
        R"("formData64":")" + values::EncodeBase64(posted) + R"("})");
    ASSERT_NE(reply.find(R"("handedOff":true)"), std::string::npos) << reply;
    const std::string taken = programtest::FiledBinFolder() + "/" + GetParam().fileName;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(taken) && fs::file_size(taken) == expected.size(); },
                        kChromiumBound));
    fs::remove(taken);
  }
  ScratchTmpdir tmpdir;
  const std::string log = testsupport::MakeTempDir("chromium-log") + "/chromium.log";
  const std::string truvaneCopy = programtest::FiledBinFolder() + "/" + GetParam().fileName;
  const std::string browserCopy = programtest::DownloadsFolder() + "/" + GetParam().fileName;
  const std::string& wanted = GetParam().toTruvane ? truvaneCopy : browserCopy;
  {
    const int port = testservers::FreeLoopbackPort();
    // The page is opened once the extension runs: a page a browser loads while it is still
    // loading its extensions gets no content scripts, and its form would go unseen.
    ChromiumProcess browser(GetParam().firefox
                                ? FirefoxArguments(browserPath, port)
                                : ChromiumArguments(browserPath, profile_, "about:blank",
                                                    {"--remote-debugging-port=" + std::to_string(port)}),
                            log);
    std::string out;
    if (GetParam().firefox) {
      ASSERT_TRUE(OpenInFirefoxWithTheExtension(port, server.Url(GetParam().page), out))
          << out << "\nFirefox said:\n"
          << testsupport::ReadFile(log);
    } else {
      ASSERT_TRUE(EvaluateInWorker(
          port, "chrome.tabs.create({ url: '" + server.Url(GetParam().page) + "' }).then(() => 'opened')",
          out))
          << out << "\nChromium said:\n"
          << testsupport::ReadFile(log);
    }
    ASSERT_TRUE(WaitFor([&] { return fs::exists(wanted) && fs::file_size(wanted) == expected.size(); },
                        kChromiumBound))
        << wanted << " did not arrive; the server was asked:\n"
        << Joined(server.Requests()) << "the browser said:\n"
        << testsupport::ReadFile(log);
    // The browser's own download was cancelled.
    if (GetParam().toTruvane) {
      EXPECT_TRUE(BrowserCopyGoes(browserCopy));
    }
  }
  EXPECT_EQ(testsupport::ReadFile(wanted), expected);
  // Whoever fetched the answer posted the form: its address alone was never asked for.
  const std::vector<std::string> asked = server.Requests();
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [&](const std::string& line) {
                            return line.rfind(std::string("POST ") + GetParam().target + " ", 0) == 0;
                          }),
            1 + (GetParam().toTruvane ? 1 : 0) + (GetParam().before == Before::kHandedOver ? 1 : 0))
      << Joined(asked);
  for (const std::string& line : asked)
    EXPECT_NE(line.rfind(std::string("GET ") + GetParam().target, 0), 0u) << line;
  if (!GetParam().toTruvane) {
    EXPECT_FALSE(fs::exists(truvaneCopy));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, FormDownloadTest,
    ::testing::Values(FormCase{"AnyHost", {}, true}, FormCase{"OtherHostSpecialCased", {"example.org"}, true},
                      FormCase{"ThisHostSpecialCased", {"127.0.0.1"}, false},
                      FormCase{"SentByScript", {}, true, "/form-script-page"},
                      FormCase{"Firefox", {}, true, "/form-page", true},
                      FormCase{"FirefoxSentByScript", {}, true, "/form-script-page", true},
                      // Answered as plain bytes: a registered name still goes to Truvane,
                      // posted again; another stays in the browser; neither is fetched bare.
                      FormCase{"OctetsToARegisteredName",
                               {},
                               true,
                               "/form-page-to?to=/post/formpost.bin",
                               false,
                               "/post/formpost.bin",
                               "formpost.bin"},
                      FormCase{"OctetsToAnUnregisteredName",
                               {},
                               false,
                               "/form-page-to?to=/post/formpost.dat",
                               false,
                               "/post/formpost.dat",
                               "formpost.dat"},
                      FormCase{"FirefoxOctetsToARegisteredName",
                               {},
                               true,
                               "/form-page-to?to=/post/formpost.bin",
                               true,
                               "/post/formpost.bin",
                               "formpost.bin"},
                      // The browser keeps these: it must save what its own POST was
                      // answered, never what a GET of the address gets.
                      FormCase{"MultipartWithAFileField",
                               {},
                               false,
                               "/form-multipart-page",
                               false,
                               "/post/report.bin",
                               "report.bin",
                               FormCase::Before::kNothing,
                               true},
                      FormCase{"FirefoxMultipartWithAFileField",
                               {},
                               false,
                               "/form-multipart-page",
                               true,
                               "/post/report.bin",
                               "report.bin",
                               FormCase::Before::kNothing,
                               true},
                      FormCase{"FirefoxAnswerOfAnUnregisteredType",
                               {},
                               false,
                               "/form-page-to?to=/post/formpost.csv",
                               true,
                               "/post/formpost.csv",
                               "formpost.csv"},
                      FormCase{"FirefoxRepeatOfAFormHandedOver",
                               {},
                               false,
                               "/form-page-to?to=/post/formpost.bin",
                               true,
                               "/post/formpost.bin",
                               "formpost.bin",
                               FormCase::Before::kHandedOver},
                      FormCase{"FirefoxRefusedOnAFullDataFolder",
                               {},
                               false,
                               "/form-page-to?to=/post/formpost.bin",
                               true,
                               "/post/formpost.bin",
                               "formpost.bin",
                               FormCase::Before::kFullDisk}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// Chromium or Firefox with the extension, opening `page` once the extension's worker runs;
// the browser runs while this lives. `opened` says whether the page was opened, and `out`
// why not.
class BrowserWithTheExtension {
 public:
  BrowserWithTheExtension(bool firefox, const std::string& browserPath, const std::string& profile,
                          const std::string& page, const std::string& log)
      : port_(testservers::FreeLoopbackPort()),
        browser_(firefox ? FirefoxArguments(browserPath, port_)
                         : ChromiumArguments(browserPath, profile, "about:blank",
                                             {"--remote-debugging-port=" + std::to_string(port_)}),
                 log) {
    opened = firefox ? OpenInFirefoxWithTheExtension(port_, page, out)
                     : EvaluateInWorker(
                           port_, "chrome.tabs.create({ url: '" + page + "' }).then(() => 'opened')", out);
  }
  bool opened = false;
  std::string out;

 private:
  int port_;
  ChromiumProcess browser_;
};

// A form posted to an address answered with a page that links to the same address, and the
// link clicked there: the link's download is a GET of its own, which Truvane fetches as a
// GET, byte for byte; the form's body goes with nothing but its own answer.
class LinkAfterAPostTest : public BrowserHandoffTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkAfterAPostTest, IsHandedOverAsTheGetItIs) {
  const bool firefox = GetParam();
  const std::string browserPath = firefox ? FindFirefox() : FindChromium();
  if (browserPath.empty()) GTEST_SKIP() << "the browser is not installed (scripts/setup.sh installs it)";
  if (std::string(TRUVANE_NODE_PATH).empty())
    GTEST_SKIP() << "node is not installed (scripts/setup.sh installs it)";
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  ScratchTmpdir tmpdir;
  const std::string log = testsupport::MakeTempDir("browser-log") + "/browser.log";
  const std::string truvaneCopy = programtest::FiledBinFolder() + "/file.bin";
  const std::string body = testservers::ScriptedHttpServer::Body();
  const std::string page = server.Url("/dual-form-page");
  {
    BrowserWithTheExtension browser(firefox, browserPath, profile_, page, log);
    ASSERT_TRUE(browser.opened) << browser.out << "\nthe browser said:\n" << testsupport::ReadFile(log);
    // Truvane's copy whole, or one of another size: it fetched something.
    const bool arrived = WaitFor(
        [&] {
          return fs::exists(truvaneCopy) && fs::file_size(truvaneCopy) > 0 &&
                 TruvaneAsked(server, "/dual/file.bin");
        },
        kChromiumBound);
    ASSERT_TRUE(arrived) << "the server was asked:\n"
                         << Joined(server.Requests()) << "the browser said:\n"
                         << testsupport::ReadFile(log);
    WaitFor([&] { return fs::file_size(truvaneCopy) >= body.size(); }, std::chrono::seconds(20));
  }
  EXPECT_EQ(testsupport::ReadFile(truvaneCopy), body);
  // The browser posted the form once; nobody posted it again.
  const std::vector<std::string> asked = server.Requests();
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [](const std::string& line) { return line.rfind("POST /dual/file.bin ", 0) == 0; }),
            1)
      << Joined(asked);
}

// A link whose server redirects it to another host: Truvane fetches it there with the
// referer the browser sent there (the page's origin alone), not the whole page address.
class RedirectedLinkTest : public BrowserHandoffTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RedirectedLinkTest, GoesWithTheRefererTheBrowserSent) {
  const bool firefox = GetParam();
  const std::string browserPath = firefox ? FindFirefox() : FindChromium();
  if (browserPath.empty()) GTEST_SKIP() << "the browser is not installed (scripts/setup.sh installs it)";
  if (std::string(TRUVANE_NODE_PATH).empty())
    GTEST_SKIP() << "node is not installed (scripts/setup.sh installs it)";
  testservers::ScriptedHttpServer server;
  ASSERT_TRUE(server.ok());
  // The same loopback server under another name: another host to the browser.
  const std::string moved = "http://localhost:" + std::to_string(server.Port()) + "/moved/file.bin";
  const std::string page = server.Url("/link-page?href=/redirect-to?to=" + moved);
  ScratchTmpdir tmpdir;
  const std::string log = testsupport::MakeTempDir("browser-log") + "/browser.log";
  {
    BrowserWithTheExtension browser(firefox, browserPath, profile_, page, log);
    ASSERT_TRUE(browser.opened) << browser.out << "\nthe browser said:\n" << testsupport::ReadFile(log);
    ASSERT_TRUE(WaitFor([&] { return TruvaneAsked(server, "/moved/file.bin"); }, kChromiumBound))
        << "the server was asked:\n"
        << Joined(server.RequestHeaders()) << "the browser said:\n"
        << testsupport::ReadFile(log);
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  for (const std::string& line : server.RequestHeaders()) {
    if (line.find(" /moved/file.bin ") == std::string::npos) continue;
    // The browser's own request and Truvane's alike.
    EXPECT_NE(line.find("referer=" + origin + " "), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Browsers, RedirectedLinkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Firefox" : "Chromium");
                         });

INSTANTIATE_TEST_SUITE_P(Browsers, LinkAfterAPostTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Firefox" : "Chromium");
                         });

}  // namespace
