// The plug-in set-up in the real program on a real X display, in the test's fresh home:
// the first start shows the set-up sheet on the main window; a click on Install puts the
// native-messaging manifests, the browsers' extension entries and the file-manager entries
// in place and shows what was installed and what remains; Chromium then started as the
// sheet says - plainly, with its default profile, no extension named on its command line -
// installs the extension by itself and hands a download of a registered type to Truvane,
// and nothing lands in its own download folder. A click on "Don't Install" is remembered:
// the next start asks nothing.
// (A grab of the root window shows sheets black on this X server, as it does for every
// sheet of the program; the sheets' look is checked offscreen, plugin_setup_sheets_test.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

constexpr char kSetupSheetTitle[] = "Truvane Set-up";
constexpr char kResultSheetTitle[] = "Truvane Set-up Done";
constexpr char kManifest[] = "com.orbenix.truvane.browser_host.json";

std::string Home() {
  return testsupport::TempHome();
}
std::string Data() {
  return Home() + "/.local/share";
}
std::string ChromiumConfig() {
  return Home() + "/.config/chromium";
}

// What accepting the set-up puts in place for the user.
std::vector<std::string> InstalledForTheUser() {
  return {
      ChromiumConfig() + "/NativeMessagingHosts/" + kManifest,
      Home() + "/.config/google-chrome/NativeMessagingHosts/" + kManifest,
      Home() + "/.mozilla/native-messaging-hosts/" + kManifest,
      Data() + "/Truvane/Internet Plug-Ins/Truvane Browser Plugin.plugin/Contents/Linux/truvane-browser-host",
      Data() + "/Truvane/Browser Extension/manifest.json",
      Data() +
          "/Truvane/Internet Plug-Ins/Truvane Browser Plugin.plugin/Contents/Resources/Browser Extension.crx",
      Data() + "/kio/servicemenus/truvane-upload.desktop",
      Data() + "/nautilus/scripts/Upload to File Host with Truvane"};
}

std::optional<std::int64_t> StoredSetupType() {
  std::int64_t type = 0;
  if (ReadPreferences().GetInt64("setup type", type) != values::Lookup::kOk) return std::nullopt;
  return type;
}

// A first start: nothing answered yet (other tests of this program may share the home).
void ForgetSetupAnswer() {
  const values::Value prefs = ReadPreferences();
  values::Dictionary dict = prefs.IsDictionary() ? *prefs.AsDictionary() : values::Dictionary{};
  dict.erase("setup type");
  WritePreferences(dict);
}

int StartupLines() {
  const std::string log = ReadIfExists(LogFile());
  int n = 0;
  for (std::size_t at = log.find("Application startup successful"); at != std::string::npos;
       at = log.find("Application startup successful", at + 1))
    ++n;
  return n;
}

// The sheet's buttons from its bottom-right corner: Install, then "Don't Install" left of it.
std::string InstallButton(const ScreenBox& sheet) {
  return "click:" + std::to_string(sheet.x + sheet.width - 20 - 75) + "," +
         std::to_string(sheet.y + sheet.height - 20 - 13);
}
std::string DeclineButton(const ScreenBox& sheet) {
  return "click:" + std::to_string(sheet.x + sheet.width - 20 - 150 - 12 - 75) + "," +
         std::to_string(sheet.y + sheet.height - 20 - 13);
}

std::string FindChromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// The Chromium extension entry the set-up wrote into the default profile, and the ID of
// the packed extension it names.
std::string PackedExtensionID() {
  const std::string folder = ChromiumConfig() + "/External Extensions";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json") return it->path().stem().string();
  return {};
}

// Chromium as a person starts it, on the test's display with its default profile (the
// home's), in a process group of its own, killed with its helpers when done. The flags are
// the machine's (root needs --no-sandbox; the network beyond loopback is closed), none
// about extensions; the debugging port only lets the test see the extension's worker and
// open the page.
class Chromium {
 public:
  Chromium(const std::string& binary, const std::string& display, int debugPort, const std::string& log) {
    const std::vector<std::string> args = {binary,
                                           "--no-sandbox",
                                           "--disable-gpu",
                                           "--disable-dev-shm-usage",
                                           "--no-first-run",
                                           "--no-default-browser-check",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--enable-logging=stderr",
                                           "--remote-debugging-port=" + std::to_string(debugPort),
                                           "about:blank"};
    const std::string tmp = testsupport::MakeTempDir("chromium-tmp");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::setenv("DISPLAY", display.c_str(), 1);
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
  ~Chromium() {
    ::kill(-pid_, SIGTERM);
    if (!WaitUntil(5s, [&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::kill(-pid_, SIGKILL);
  }

 private:
  pid_t pid_ = -1;
};

// What Chromium's debugging port answers for `path` ("" when it does not answer).
std::string AskDebugPort(int port, const std::string& path, const char* method = "GET") {
  const std::string command = std::string("curl -s -m 5 -X ") + method +
                              " 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(PluginSetupProcess, FirstStartInstallsThePlugInsAndChromiumThenHandsOff) {
  ForgetSetupAnswer();
  for (const std::string& path : InstalledForTheUser()) fs::remove_all(path);
  fs::remove_all(ChromiumConfig());
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}, /*askPluginSetup=*/true);
    std::optional<ScreenBox> sheet;
    ASSERT_TRUE(
        WaitUntil(30s, [&] { return (sheet = FindWindowBox(x.display(), kSetupSheetTitle)).has_value(); }))
        << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
    KeepScreen(x.display(), "plugin_setup_sheet");
    ASSERT_TRUE(ActOnDisplay(x.display(), {InstallButton(*sheet)}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), kSetupSheetTitle); }))
        << "Install left the sheet";
    EXPECT_TRUE(WaitUntil(20s, [] {
      for (const std::string& path : InstalledForTheUser())
        if (!fs::exists(path)) return false;
      return true;
    }));
    for (const std::string& path : InstalledForTheUser()) EXPECT_TRUE(fs::exists(path)) << path;
    // What was installed and what remains, until Done (Return).
    std::optional<ScreenBox> result;
    ASSERT_TRUE(WaitUntil(20s, [&] {
      return (result = FindWindowBox(x.display(), kResultSheetTitle)).has_value();
    })) << WindowTree(x.display());
    KeepScreen(x.display(), "plugin_setup_result_sheet");
    WaitUntilItHasTheKeyboard(x.display(), kResultSheetTitle);
    ASSERT_TRUE(ActOnDisplay(x.display(), {"key:Return"}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), kResultSheetTitle); }))
        << "Done left the result sheet";
    ASSERT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  EXPECT_EQ(StoredSetupType(), 1);

  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  const std::string extensionID = PackedExtensionID();
  ASSERT_EQ(extensionID.size(), 32u) << "no extension entry in Chromium's profile";
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string body(200 * 1024 + 3, 'h');
  testsupport::WriteFile(nginx.WwwDir() + "/dl/setup-handoff.bin", body);
  testsupport::WriteFile(nginx.WwwDir() + "/page.html", R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>hand-off</title></head>
<body><a id="file" href="/dl/setup-handoff.bin">the file</a>
<script>
// Time for the extension's worker to learn the registered types from its host.
setTimeout(function () { document.getElementById("file").click(); }, 3000);
</script></body></html>
)");
  const std::string log = testsupport::MakeTempDir("chromium-log") + "/chromium.log";
  const std::string file = FiledBinFolder() + "/setup-handoff.bin";
  const int port = testservers::FreeLoopbackPort();
  {
    // Truvane is not running: the hand-off starts it from where it last started.
    Chromium browser(chromium, x.display(), port, log);
    // The extension installed itself from the profile's entry: its worker runs.
    ASSERT_TRUE(
        WaitUntil(60s,
                  [&] {
                    return AskDebugPort(port, "/json/list").find("chrome-extension://" + extensionID + "/") !=
                           std::string::npos;
                  }))
        << "Chromium did not install the extension; it said:\n"
        << testsupport::ReadFile(log);
    AskDebugPort(port, "/json/new?http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/page.html",
                 "PUT");
    EXPECT_TRUE(WaitUntil(60s, [&] { return ReadIfExists(file) == body; }))
        << "no download through Truvane; Chromium said:\n"
        << testsupport::ReadFile(log);
    // Chromium keeps nothing of it in its own download folder. A small file may be whole
    // there before the extension reads Truvane's answer; the extension then removes it,
    // which on a loaded machine comes after Truvane has filed its own copy.
    EXPECT_TRUE(WaitUntil(30s,
                          [&] {
                            return !fs::exists(DownloadsFolder() + "/setup-handoff.bin") &&
                                   !fs::exists(DownloadsFolder() + "/setup-handoff.bin.crdownload");
                          }))
        << "Chromium kept its copy; it said:\n"
        << testsupport::ReadFile(log);
  }
  std::string out;
  Send("--timeout 10 aevt quit", out);
  WaitUntil(15s, [&] { return Send("--timeout 2 TrES GQSt", out) != 0; });
}

TEST(PluginSetupProcess, DecliningIsRememberedAtTheNextStart) {
  ForgetSetupAnswer();
  for (const std::string& path : InstalledForTheUser()) fs::remove_all(path);
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  {
    Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}, /*askPluginSetup=*/true);
    std::optional<ScreenBox> sheet;
    ASSERT_TRUE(
        WaitUntil(30s, [&] { return (sheet = FindWindowBox(x.display(), kSetupSheetTitle)).has_value(); }))
        << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
    ASSERT_TRUE(ActOnDisplay(x.display(), {DeclineButton(*sheet)}));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !FindWindowBox(x.display(), kSetupSheetTitle); }))
        << "Don't Install left the sheet";
    EXPECT_TRUE(WaitUntil(20s, [] { return StoredSetupType() == 2; }));
    ASSERT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  }
  EXPECT_EQ(StoredSetupType(), 2);

  const int startsBefore = StartupLines();
  Program again({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}, /*askPluginSetup=*/true);
  // The start-up line is logged after the plug-in step: by then a sheet would be up.
  ASSERT_TRUE(WaitUntil(30s, [&] { return StartupLines() > startsBefore; }))
      << ReadIfExists(again.StandardErrorFile());
  ASSERT_TRUE(WaitUntil(20s, [&] { return FindWindowBox(x.display(), "Truvane").has_value(); }));
  KeepScreen(x.display(), "plugin_setup_declined_next_start");
  EXPECT_FALSE(FindWindowBox(x.display(), kSetupSheetTitle).has_value()) << WindowTree(x.display());
  for (const std::string& path : InstalledForTheUser()) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(again.Quit(30s));
}

}  // namespace
