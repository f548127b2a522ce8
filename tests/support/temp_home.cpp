#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// A data folder that holds every entry of the system's data folder but its desktop entries
// and their default lists (`applications`), each as a link to the system's own.
std::string SystemDataWithoutPrograms(const std::string& home) {
  const std::string folder = home + "/system-data";
  fs::create_directories(folder);
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/share", ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "applications") continue;
    fs::create_symlink(entry.path(), folder + "/" + name, ec);
  }
  return folder;
}

// The system's configuration folder (the window manager's and the desktop's settings) but
// its lists of default programs.
std::string SystemConfigWithoutDefaultPrograms(const std::string& home) {
  const std::string folder = home + "/system-config";
  fs::create_directories(folder);
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/etc/xdg", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("mimeapps.list")) continue;
    fs::create_symlink(entry.path(), folder + "/" + name, ec);
  }
  return folder;
}

std::string MakeHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/truvane-test-XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  const std::string home = templ;
  setenv("HOME", home.c_str(), 1);
  const std::pair<const char*, const char*> dirs[] = {{"XDG_CONFIG_HOME", "/.config"},
                                                      {"XDG_DATA_HOME", "/.local/share"},
                                                      {"XDG_STATE_HOME", "/.local/state"},
                                                      {"XDG_CACHE_HOME", "/.cache"},
                                                      {"XDG_RUNTIME_DIR", "/run"}};
  for (auto [var, sub] : dirs) {
    fs::create_directories(home + sub);
    setenv(var, (home + sub).c_str(), 1);
  }
  fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
  // A web address or a page the program under test opens (its home page, a finished file)
  // must not start the machine's browser: it would come up on the test's display, or, slow
  // to start, on the next test's display that took the same number, and take the keyboard
  // from the windows being worked. What a browser would open goes to a handler that does
  // nothing.
  const char* browserTypes[] = {"x-scheme-handler/http",
                                "x-scheme-handler/https",
                                "text/html",
                                "application/xhtml+xml",
                                "text/xml",
                                "application/xml",
                                "application/rss+xml",
                                "application/rdf+xml",
                                "application/vnd.mozilla.xul+xml",
                                "image/gif",
                                "image/jpeg",
                                "image/png",
                                "application/pdf"};
  std::string types, defaults;
  for (const char* type : browserTypes) {
    types += std::string(type) + ";";
    defaults += std::string(type) + "=truvane-test-browser.desktop\n";
  }
  fs::create_directories(home + "/.local/share/applications");
  std::ofstream(home + "/.local/share/applications/truvane-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=true %u\nMimeType=" << types << "\n";
  std::ofstream(home + "/.config/mimeapps.list") << "[Default Applications]\n" << defaults;
  // A file no program is set for (a finished .zip the post-processing opens) makes xdg-open
  // fall back to $BROWSER, then to any browser it finds: here, to nothing.
  setenv("BROWSER", "true", 1);
  // The machine's own programs (a file manager, a browser, an editor) and its default
  // programs must not answer for the test's: a test that passes on a bare machine would fail
  // on a desktop. The system's data stays (types, icons, sounds); its programs do not.
  setenv("XDG_DATA_DIRS", SystemDataWithoutPrograms(home).c_str(), 1);
  setenv("XDG_CONFIG_DIRS", SystemConfigWithoutDefaultPrograms(home).c_str(), 1);
  unsetenv("XDG_DOWNLOAD_DIR");
  // The developer's session bus leads to the real keyring: tests that want a Secret
  // Service start their own (tests/servers/secret_service_session.h).
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Likewise the system bus leads to the machine's own Avahi daemon, which would advertise
  // the programs under test on the real network: tests that discover peers start a private
  // bus and daemon in network namespaces of their own.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home + "/no-system-bus").c_str(), 1);
  return home;
}

class HomeCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!std::getenv("TRUVANE_KEEP_TEST_HOME")) {
      std::error_code ec;
      fs::remove_all(TempHome(), ec);
    }
  }
};

}  // namespace

const std::string& TempHome() {
  static const std::string home = MakeHome();
  return home;
}

std::string MakeTempDir(const std::string& prefix) {
  std::string templ = TempHome() + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(templ.data())) ADD_FAILURE() << "mkdtemp failed";
  return templ;
}

void WriteFile(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void RegisterCleanup() {
  ::testing::AddGlobalTestEnvironment(new HomeCleanup);
}

}  // namespace testsupport
