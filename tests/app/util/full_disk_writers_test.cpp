// The smaller stored files (the trimmed transfer log, a resource file, the plug-ins'
// manifests and bundles) are replaced the same durable way as the queue: when the disk
// fills halfway through, the old file stays whole, no half-written file is left beside it,
// and the failure is told with the file and the step that failed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/engine/log/transfer_log.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/install/plugin_installation.h"
#include "platform/files/attributes/resource_file.h"
#include "platform/runtime/events/event_queue.h"
#include "tests/app/util/fake_companion_install.h"
#include "tests/platform/files/small_tmpfs.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// The log lines the install code posted for the program's log, taken off the main queue.
std::vector<std::string> TakePostedLogLines() {
  std::vector<std::string> lines;
  runtime::EventRef event;
  while (runtime::ReceiveNextEvent(0ns, event) == runtime::kNoErr && event) {
    if (const std::string* text = util::LogMessageOfEvent(*event)) lines.push_back(*text);
    event.reset();
  }
  return lines;
}

std::string OneLine(const std::vector<std::string>& lines) {
  return lines.size() == 1 ? lines.front() : std::to_string(lines.size()) + " lines";
}

TEST(FullDiskWriters, EachKeepsTheOldFileWholeLeavesNothingBesideAndTellsWhy) {
  testsupport::SmallTmpfs tmpfs("64k");
  TRUVANE_REQUIRE_TMPFS(tmpfs);
  runtime::EventQueue::Main()->Flush();
  struct Case {
    const char* name;
    // Fails for want of room; returns what it told of the failure.
    std::function<std::string(const std::string& target)> write;
  };
  // The old file takes 48 KiB of 64: a new file of more than 16 KiB cannot fit beside it.
  const std::string big(30 * 1024, 'n');
  const Case cases[] = {
      {"transfer log trimmed",
       [&](const std::string& target) {
         // The kept tail (half the limit, 23 KiB) is bigger than the room left.
         return engine::TrimGlobalLogFile(target, 46 * 1024);
       }},
      {"resource file",
       [&](const std::string& target) {
         return files::WriteResourceFile(target,
                                         {files::Resource{.type = 0x53545223, .id = 128, .data = big}})
             .Describe(files::FileRef(target));
       }},
      {"plug-in manifest",
       [&](const std::string& target) {
         EXPECT_FALSE(util::WriteFileAtomically(target, big));
         return OneLine(TakePostedLogLines());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = tmpfs.path() + "/stored";
    std::string old;
    for (int line = 0; old.size() < 48 * 1024; ++line)
      old += "line " + std::to_string(line) + " of the old file\n";
    testsupport::WriteFile(target, old);
    const std::string told = c.write(target);
    EXPECT_NE(told.find(target + ": could not write the new file: "), std::string::npos) << told;
    EXPECT_EQ(testsupport::ReadFile(target), old);
    EXPECT_EQ(Names(tmpfs.path()), std::vector<std::string>{"stored"});
    fs::remove(target);
  }
}

// A bundle is built beside the installed one: when the new copy does not fit, the
// installed bundle stays as it was, the half-built copy goes, and the log says which file
// could not be copied.
TEST(FullDiskWriters, APluginBundleThatDoesNotFitLeavesTheInstalledOneWhole) {
  testsupport::SmallTmpfs tmpfs("256k");
  TRUVANE_REQUIRE_TMPFS(tmpfs);
  runtime::EventQueue::Main()->Flush();
  companiontest::FakeInstall fake("5.0");
  util::DomainFolders domain = companiontest::FakeInstall::Domain(tmpfs.path());
  ASSERT_TRUE(util::InstallBrowserPluginInto(fake.layout, domain, {}, nullptr));
  const std::string installed = domain.internetPlugIns + "/" + util::kBrowserPluginBundleName;
  ASSERT_EQ(util::VersionStringToNumber(installed), 5000000u);

  const std::string programsCopy = fake.layout.supportFiles + "/" + util::kBrowserPluginBundleName;
  companiontest::MakeBundle(programsCopy, "5.1");
  testsupport::WriteFile(programsCopy + "/Contents/Linux/" + util::kBrowserPluginLibraryName,
                         std::string(512 * 1024, 'L'));
  EXPECT_FALSE(util::InstallBrowserPluginInto(fake.layout, domain, {}, nullptr));

  EXPECT_EQ(util::VersionStringToNumber(installed), 5000000u);
  EXPECT_EQ(testsupport::ReadFile(installed + "/Contents/Linux/" + util::kBrowserPluginLibraryName),
            "library");
  EXPECT_EQ(Names(domain.internetPlugIns), std::vector<std::string>{util::kBrowserPluginBundleName});
  const std::vector<std::string> lines = TakePostedLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find(std::string(util::kBrowserPluginLibraryName) + ": could not copy it: "),
            std::string::npos)
      << lines.front();
}

}  // namespace
