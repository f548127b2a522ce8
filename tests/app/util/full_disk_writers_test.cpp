// The smaller stored files (the trimmed transfer log, a resource file, the plug-ins'
// manifests) are replaced the same durable way as the queue: when the disk fills halfway
// through, the old file stays whole and no half-written file is left beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/engine/log/transfer_log.h"
#include "app/util/install/plugin_installation.h"
#include "platform/files/resource_file.h"
#include "tests/platform/files/small_tmpfs.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

TEST(FullDiskWriters, EachKeepsTheOldFileWholeAndLeavesNothingBeside) {
  testsupport::SmallTmpfs tmpfs("64k");
  TRUVANE_REQUIRE_TMPFS(tmpfs);
  struct Case {
    const char* name;
    std::function<void(const std::string& target)> write;  // fails for want of room
  };
  // The old file takes 48 KiB of 64: a new file of more than 16 KiB cannot fit beside it.
  const std::string big(30 * 1024, 'n');
  const Case cases[] = {
      {"transfer log trimmed",
       [&](const std::string& target) {
         // The kept tail (half the limit, 23 KiB) is bigger than the room left.
         engine::TrimGlobalLogFile(target, 46 * 1024);
       }},
      {"resource file",
       [&](const std::string& target) {
         EXPECT_FALSE(
             files::WriteResourceFile(target, {files::Resource{.type = 0x53545223, .id = 128, .data = big}}));
       }},
      {"plug-in manifest",
       [&](const std::string& target) { EXPECT_FALSE(util::WriteFileAtomically(target, big)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = tmpfs.path() + "/stored";
    std::string old;
    for (int line = 0; old.size() < 48 * 1024; ++line)
      old += "line " + std::to_string(line) + " of the old file\n";
    testsupport::WriteFile(target, old);
    c.write(target);
    EXPECT_EQ(testsupport::ReadFile(target), old);
    EXPECT_EQ(Names(tmpfs.path()), std::vector<std::string>{"stored"});
    fs::remove(target);
  }
}

}  // namespace
