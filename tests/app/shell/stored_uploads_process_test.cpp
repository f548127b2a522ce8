// The shipped program started on what an older or damaged run left behind: a file host
// password in clear text in the preferences, and a folder in the uploads file's place.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/app/shell/program_process.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

TEST(StoredUploadsProcess, AClearFileHostPasswordLeavesThePreferencesFileAtStart) {
  values::Value prefs = ReadPreferences();
  // When the preferences are missing or are not a dictionary, the test starts from an empty one,
  // so the clear password is still written.
  values::Dictionary entries = prefs.AsDictionary() ? *prefs.AsDictionary() : values::Dictionary{};
  entries["rapidsharePassword"] = values::Value("zq-clear-secret-17");
  WritePreferences(entries);
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  // The rewrite is polled for after the program answers. It holds only once the password is under
  // ErapidsharePassword and no part of the clear text is left.
  EXPECT_TRUE(WaitUntil(30s, [] {
    const std::string text = ReadIfExists(PreferencesFile());
    return text.find("ErapidsharePassword") != std::string::npos &&
           text.find("zq-clear") == std::string::npos;
  })) << ReadIfExists(PreferencesFile());
  ASSERT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  // The file is read again after quit, because a save at quit could write the password in clear
  // again.
  const std::string text = ReadIfExists(PreferencesFile());
  EXPECT_EQ(text.find("zq-clear"), std::string::npos) << "written in clear again at quit";
  EXPECT_NE(text.find("ErapidsharePassword"), std::string::npos);
}

TEST(StoredUploadsProcess, AFolderInTheUploadsFilesPlaceIsNamedAtStartAndPutAside) {
  const std::string uploads = testsupport::TempHome() + "/.local/share/Truvane/Truvane Uploads";
  // Both the uploads path and its .unreadable name are cleared, so nothing left from an earlier
  // run can pass or block the check.
  fs::remove_all(uploads);
  fs::remove_all(uploads + ".unreadable");
  // The subfolder makes the folder non-empty, and its survival shows the folder was moved aside,
  // not emptied.
  fs::create_directories(uploads + "/inside");
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  ASSERT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  // The log must name the uploads path and the path it was kept under, in exactly this wording.
  EXPECT_NE(ReadIfExists(LogFile()).find("The uploads file \"" + uploads +
                                         "\" could not be read (it is a folder). It was kept as \"" +
                                         uploads + ".unreadable\""),
            std::string::npos)
      << ReadIfExists(LogFile());
  EXPECT_TRUE(fs::is_directory(uploads + ".unreadable/inside"));
  // The moved folder is removed so that it does not reach other tests in the same home.
  fs::remove_all(uploads + ".unreadable");
}

}  // namespace
