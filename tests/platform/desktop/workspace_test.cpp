// What opens a finished file: the desktop's default program for its type, told apart from
// a web browser (by its entry's categories, or by being the default for web pages) and
// from no program at all; only the first is started, and started by the workspace itself,
// never through xdg-open, which could pick otherwise. Each case runs in a process of its
// own with its own types, programs and defaults (XDG_DATA_DIRS, XDG_DATA_HOME,
// XDG_CONFIG_HOME), so that nothing the machine has installed and nothing an earlier case
// left is read.
#include "platform/desktop/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* file;      // its name decides its type
  const char* defaults;  // the [Default Applications] lines
  desktop::DocumentOpener opener;
};

// The types of the cases by file name, as shared-mime-info's glob file gives them.
constexpr const char* kGlobs =
    "50:application/zip:*.zip\n50:application/x-tar:*.tar\n50:application/gzip:*.gz\n"
    "50:application/x-7z-compressed:*.7z\n50:application/octet-stream:*.bin\n";

// Three programs: a browser by its categories, a viewer that is the default for web pages
// without saying it is a browser, and an archive manager.
void WriteDesktop(const std::string& home, const Case& c) {
  const std::string apps = home + "/data/applications";
  fs::create_directories(apps);
  fs::create_directories(home + "/config");
  testsupport::WriteFile(home + "/system/mime/globs2", kGlobs);
  fs::create_directories(home + "/system/applications");
  // Entries whose program cannot be found are no programs at all: each has one, doing
  // nothing.
  for (const char* program : {"test-browser", "test-pages", "test-archiver"}) {
    testsupport::WriteFile(home + "/bin/" + program, "#!/bin/sh\n");
    fs::permissions(home + "/bin/" + program, fs::perms::owner_all);
  }
  const std::string bin = home + "/bin/";
  testsupport::WriteFile(apps + "/test-browser.desktop",
                         "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + bin +
                             "test-browser %u\n"
                             "Categories=Network;WebBrowser;\nMimeType=application/zip;\n");
  testsupport::WriteFile(apps + "/test-pages.desktop",
                         "[Desktop Entry]\nType=Application\nName=Pages\nExec=" + bin +
                             "test-pages %u\n"
                             "Categories=Network;\nMimeType=x-scheme-handler/http;application/x-tar;\n");
  testsupport::WriteFile(apps + "/test-archiver.desktop",
                         "[Desktop Entry]\nType=Application\nName=Archiver\nExec=" + bin +
                             "test-archiver --open %f\n"
                             "Categories=Utility;Archiving;\nMimeType=application/gzip;\n");
  testsupport::WriteFile(
      home + "/config/mimeapps.list",
      std::string("[Default Applications]\nx-scheme-handler/http=test-pages.desktop\n") + c.defaults);
  testsupport::WriteFile(home + "/" + c.file, "PK\x03\x04 not much of an archive");
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home + "/system").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (home + "/config").c_str(), 1);
}

TEST(LinuxWorkspaceDeathTest, TheOpenerOfAFileIsItsDefaultProgramUnlessThatIsABrowser) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {"a browser by its categories", "a.zip", "application/zip=test-browser.desktop\n",
       desktop::DocumentOpener::kWebBrowser},
      {"the program for web pages", "b.tar", "application/x-tar=test-pages.desktop\n",
       desktop::DocumentOpener::kWebBrowser},
      {"an archive manager", "c.gz", "application/gzip=test-archiver.desktop\n",
       desktop::DocumentOpener::kProgram},
      {"no program for the type", "d.7z", "", desktop::DocumentOpener::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const std::string home = testsupport::MakeTempDir("opener");
          WriteDesktop(home, c);
          std::_Exit(static_cast<int>(desktop::LinuxWorkspace().OpenerOfFile(home + "/" + c.file)));
        },
        ::testing::ExitedWithCode(static_cast<int>(c.opener)), "");
  }
}

struct OpenCase {
  Case desktop;
  const char* started;  // the program started, or nothing
};

// In the case's own process: 0 when OpenFile started exactly the program expected on the
// file (or nothing, and said so); what was started goes to standard error.
int OpenAndCheck(const OpenCase& c) {
  const std::string home = testsupport::MakeTempDir("open");
  WriteDesktop(home, c.desktop);
  const std::string path = home + "/" + c.desktop.file;
  using Argv = std::vector<std::string>;
  std::vector<Argv> runs;
  desktop::LinuxWorkspace workspace([&runs](const Argv& argv) {
    runs.push_back(argv);
    return true;
  });
  const bool opened = workspace.OpenFile(path);
  std::vector<Argv> expected;
  if (c.started) expected.push_back({home + "/bin/" + c.started, "--open", path});
  for (const Argv& argv : runs) {
    for (const std::string& arg : argv) std::fprintf(stderr, "%s ", arg.c_str());
    std::fprintf(stderr, "\n");
  }
  return opened == (c.started != nullptr) && runs == expected ? 0 : 1;
}

// Opening starts the program judged, itself, on the file; a file whose program is a web
// browser, or that has none, is not opened at all: xdg-open would hand it to a browser.
TEST(LinuxWorkspaceDeathTest, AFileOpensWithItsOwnProgramAndNeverInABrowser) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OpenCase cases[] = {
      {{"an archive manager", "c.gz", "application/gzip=test-archiver.desktop\n", {}}, "test-archiver"},
      {{"a .bin whose program is a browser", "e.bin", "application/octet-stream=test-browser.desktop\n", {}},
       nullptr},
      {{"the program for web pages", "b.tar", "application/x-tar=test-pages.desktop\n", {}}, nullptr},
      {{"a .bin nothing is set for", "f.bin", "", {}}, nullptr},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.desktop.name);
    EXPECT_EXIT(std::_Exit(OpenAndCheck(c)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
