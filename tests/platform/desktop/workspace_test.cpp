// What would open a finished file: the desktop's default program for its type, told apart
// from a web browser (by its entry's categories, or by being the default for web pages) and
// from no program at all. Each case runs in a process of its own, so that the desktop's
// tables are read from the case's own folders and not from what an earlier case left.
#include "platform/desktop/workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* file;      // its name decides its type
  const char* defaults;  // the [Default Applications] lines
  desktop::DocumentOpener opener;
};

// Three programs: a browser by its categories, a viewer that is the default for web pages
// without saying it is a browser, and an archive manager.
void WriteDesktop(const std::string& home, const Case& c) {
  const std::string apps = home + "/data/applications";
  fs::create_directories(apps);
  fs::create_directories(home + "/config");
  testsupport::WriteFile(apps + "/test-browser.desktop",
                         "[Desktop Entry]\nType=Application\nName=Browser\nExec=true %u\n"
                         "Categories=Network;WebBrowser;\nMimeType=application/zip;\n");
  testsupport::WriteFile(apps + "/test-pages.desktop",
                         "[Desktop Entry]\nType=Application\nName=Pages\nExec=true %u\n"
                         "Categories=Network;\nMimeType=x-scheme-handler/http;application/x-tar;\n");
  testsupport::WriteFile(apps + "/test-archiver.desktop",
                         "[Desktop Entry]\nType=Application\nName=Archiver\nExec=true %f\n"
                         "Categories=Utility;Archiving;\nMimeType=application/gzip;\n");
  testsupport::WriteFile(
      home + "/config/mimeapps.list",
      std::string("[Default Applications]\nx-scheme-handler/http=test-pages.desktop\n") + c.defaults);
  testsupport::WriteFile(home + "/" + c.file, "PK\x03\x04 not much of an archive");
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  // XDG_DATA_DIRS stays the test home's: the system's types without its programs.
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

}  // namespace
