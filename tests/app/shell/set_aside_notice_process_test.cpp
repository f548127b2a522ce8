// A start that finds a damaged journal, queue file or uploads file sets the damage aside and
// says so in the log; the real program killed as soon as it has started (it answers events)
// leaves that word in the log file, though the log is otherwise written every 25 s: the
// next start has nothing to say of it, so a word lost then leaves the copy set aside
// unexplained.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/shell/program_process.h"

namespace {

using namespace programtest;
namespace fs = std::filesystem;

std::string DataFolder() {
  return testsupport::TempHome() + "/.local/share/Truvane";
}

TEST(SetAsideNotice, IsInTheLogFileWhenTheProgramIsKilledRightAfterItsStart) {
  struct Case {
    const char* file;
    std::string text;
    const char* said;
    const char* setAside;
  } cases[] = {
      {"Truvane Queue.journal", std::string(300, '\x7f') + "not a journal's entry\n", "The queue journal \"",
       "Truvane Queue.journal.damaged"},
      {"Truvane Queue.plist",
       "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>Elements</key>\n",
       "The queue file could not be read", "Truvane Queue.plist.unreadable"},
      {"Truvane Uploads",
       "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>objects</key>\n\t<d",
       "The uploads file \"", "Truvane Uploads.unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(DataFolder());
    fs::remove_all(fs::path(LogFile()).parent_path());
    fs::create_directories(DataFolder());
    testsupport::WriteFile(DataFolder() + "/" + c.file, c.text);
    {
      Program program;
      ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)))
          << ReadIfExists(program.StandardErrorFile());
      program.Kill();
    }
    EXPECT_TRUE(fs::exists(DataFolder() + "/" + c.setAside));
    const std::string log = ReadIfExists(LogFile());
    EXPECT_NE(log.find(c.said), std::string::npos) << "the log file holds:\n" << log;
    EXPECT_NE(log.find(c.setAside), std::string::npos) << "the log file holds:\n" << log;
  }
}

}  // namespace
