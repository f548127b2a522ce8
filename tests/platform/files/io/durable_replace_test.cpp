// Replacing a stored file: the new content arrives whole or the old stays, whatever step
// fails; a file set aside never lands on another.

#include "platform/files/io/durable_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/files/small_tmpfs.h"
#include "tests/support/temp_home.h"

namespace files {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileTest, PutsTheWholeContentInPlaceWithItsModeAndLeavesNothingBehind) {
  const std::string dir = testsupport::MakeTempDir("replace");
  const FileRef target(dir + "/queue.plist");
  testsupport::WriteFile(target.Path(), "old");
  for (const bool readBack : {false, true}) {
    SCOPED_TRACE(readBack);
    const std::string content(200000, readBack ? 'b' : 'a');
    const ReplaceOutcome outcome = ReplaceFile(target, content, {.mode = 0640, .readBack = readBack});
    ASSERT_TRUE(outcome.ok()) << outcome.Describe(target);
    EXPECT_EQ(testsupport::ReadFile(target.Path()), content);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"queue.plist"});
  }
}

// Each failing step leaves the old file as it was and no new file beside it, and says
// which step failed.
TEST(ReplaceFileTest, AFailingStepKeepsTheOldFileAndSaysWhichStepFailed) {
  testsupport::SmallTmpfs tmpfs("64k");
  TRUVANE_REQUIRE_TMPFS(tmpfs);
  struct Case {
    const char* name;
    ReplaceStep step;
  };
  const Case cases[] = {{"disk full", ReplaceStep::kWrite},
                        {"folder missing", ReplaceStep::kCreate},
                        {"read-only file system", ReplaceStep::kCreate},
                        {"a folder in the file's place", ReplaceStep::kRename},
                        {"check refuses", ReplaceStep::kCheck}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmpfs.path() + "/" + std::string(c.name);
    ASSERT_TRUE(fs::create_directory(dir));
    FileRef target(dir + "/stored");
    std::string old = "what was stored";
    testsupport::WriteFile(target.Path(), old);
    std::string content = "new";
    ContentCheck check;
    const std::string name = c.name;
    if (name == "disk full") content.assign(256 * 1024, 'x');
    if (name == "folder missing") {
      target = FileRef(dir + "/gone/stored");
      old.clear();
    }
    if (name == "a folder in the file's place") {
      fs::remove(target.Path());
      ASSERT_TRUE(fs::create_directories(target.Path() + "/inside"));
      old.clear();
    }
    if (name == "check refuses") check = [](const FileRef&) { return Status(ioErr); };
    if (name == "read-only file system") {
      ASSERT_EQ(::mount(nullptr, tmpfs.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    const ReplaceOutcome outcome = ReplaceFile(
        target,
        [&](const FileHandle& file) {
          return file.WriteAt(
              0, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
        },
        {}, check);
    if (name == "read-only file system") {
      ASSERT_EQ(::mount(nullptr, tmpfs.path().c_str(), nullptr, MS_REMOUNT, nullptr), 0);
    }
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.step, c.step) << outcome.Describe(target);
    EXPECT_NE(outcome.Describe(target).find(target.Path() + ": "), std::string::npos);
    if (!old.empty()) {
      EXPECT_EQ(testsupport::ReadFile(target.Path()), old);
      EXPECT_EQ(Names(dir), std::vector<std::string>{"stored"});
    }
    if (name == "a folder in the file's place") {
      EXPECT_EQ(Names(dir), std::vector<std::string>{"stored"});
      EXPECT_TRUE(fs::is_directory(target.Path() + "/inside"));
    }
    fs::remove_all(dir);
  }
}

// A link takes the place of whatever stood at the target, which is never followed; a
// step that fails keeps what stood there and leaves nothing beside it.
TEST(ReplaceWithLinkTest, PutsTheLinkInPlaceOfWhateverStoodThere) {
  const std::string base = testsupport::MakeTempDir("link");
  const std::string program = base + "/program";
  const std::string elsewhere = base + "/elsewhere";
  testsupport::WriteFile(program, "#!/bin/sh\n");
  testsupport::WriteFile(elsewhere, "someone's file");
  struct Case {
    const char* name;
    ReplaceStep step;  // kNone: the link is in place
  };
  const Case cases[] = {{"nothing there", ReplaceStep::kNone},
                        {"an older link", ReplaceStep::kNone},
                        {"a file", ReplaceStep::kNone},
                        {"a folder with content", ReplaceStep::kRename},
                        {"folder missing", ReplaceStep::kCreate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const std::string dir = base + "/" + name;
    ASSERT_TRUE(fs::create_directory(dir));
    FileRef target(dir + "/truvane");
    if (name == "an older link") fs::create_symlink(elsewhere, target.Path());
    if (name == "a file") testsupport::WriteFile(target.Path(), "old");
    if (name == "a folder with content") {
      ASSERT_TRUE(fs::create_directory(target.Path()));
      testsupport::WriteFile(target.Path() + "/inside", "kept");
    }
    if (name == "folder missing") target = FileRef(dir + "/gone/truvane");

    const ReplaceOutcome outcome = ReplaceWithLink(target, program);
    EXPECT_EQ(outcome.step, c.step) << outcome.Describe(target);
    EXPECT_EQ(outcome.ok(), c.step == ReplaceStep::kNone);
    if (outcome.ok()) {
      EXPECT_TRUE(fs::is_symlink(target.Path()));
      EXPECT_EQ(fs::read_symlink(target.Path()), program);
    }
    if (name == "a folder with content") {
      EXPECT_EQ(testsupport::ReadFile(target.Path() + "/inside"), "kept");
    }
    EXPECT_EQ(Names(dir),
              name == "folder missing" ? std::vector<std::string>{} : std::vector<std::string>{"truvane"});
  }
  EXPECT_EQ(testsupport::ReadFile(elsewhere), "someone's file");
  EXPECT_EQ(testsupport::ReadFile(program), "#!/bin/sh\n");
}

// A replace killed before its rename leaves its new file (or link) under its hidden name for
// good; what the next start removes is exactly those, older than it, and nothing else.
TEST(RemoveUnfinishedReplacementsTest, RemovesWhatAKilledReplaceLeftAndNothingElse) {
  const std::string dir = testsupport::MakeTempDir("unfinished");
  struct Case {
    const char* name;
    enum { kFile, kLink, kFolder } kind;
    bool removed;
  };
  const Case cases[] = {
      {".Truvane Queue.plist.0a1b2c3d4e5f", Case::kFile, true},
      {".com.orbenix.Truvane.plist.000000000000", Case::kFile, true},
      {".Truvane Uploads.ffffffffffff", Case::kFile, true},
      {".initial.9876543210ab", Case::kLink, true},
      {".Truvane Queue.plist.0A1B2C3D4E5F", Case::kFile, false},  // not the random part's case
      {".Truvane Queue.plist.0a1b2c3d4e5", Case::kFile, false},   // one digit short
      {".Truvane Queue.plist.0a1b2c3d4e5f0", Case::kFile, false},
      {".Truvane Queue.plist.0a1b2c3d4e5g", Case::kFile, false},
      {"Truvane Queue.plist.0a1b2c3d4e5f", Case::kFile, false},  // not hidden
      {"..0a1b2c3d4e5f", Case::kFile, false},                    // names no file
      {".Truvane Queue.plist0a1b2c3d4e5f", Case::kFile, false},
      {".Truvane Queue.plist.abcdefabcdef", Case::kFolder, false},
      {"Truvane Queue.plist", Case::kFile, false},
      {".hidden", Case::kFile, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    switch (c.kind) {
      case Case::kFile:
        testsupport::WriteFile(path, "left");
        break;
      case Case::kLink:
        ASSERT_EQ(::symlink("/nowhere", path.c_str()), 0);
        break;
      case Case::kFolder:
        fs::create_directory(path);
        break;
    }
  }
  // Made after the start: a replace another copy makes now.
  const auto start = std::chrono::system_clock::now() + std::chrono::seconds(1);
  const std::string younger = ".Truvane Hosts.123456abcdef";
  testsupport::WriteFile(dir + "/" + younger, "being written");
  const auto later = start + std::chrono::seconds(10);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(later.time_since_epoch()).count();
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + younger).c_str(), times, 0), 0);

  std::vector<std::string> removed = RemoveUnfinishedReplacements(FileRef(dir), start);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.removed) expected.emplace_back(c.name);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir + "/" + c.name)), !c.removed) << c.name;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  EXPECT_TRUE(fs::exists(dir + "/" + younger));
  EXPECT_TRUE(RemoveUnfinishedReplacements(FileRef(dir + "/missing"), start).empty());
}

TEST(SetAsideTest, TakesTheNextFreeNameAndNeverLandsOnAnother) {
  const std::string dir = testsupport::MakeTempDir("aside");
  const FileRef file(dir + "/uploads.plist");
  testsupport::WriteFile(dir + "/uploads.plist.unreadable", "earlier one");
  testsupport::WriteFile(dir + "/uploads.plist.unreadable.1", "and another");
  testsupport::WriteFile(file.Path(), "damaged");
  auto aside = SetAside(file, ".unreadable");
  ASSERT_TRUE(aside.ok()) << aside.status().Describe();
  EXPECT_EQ(aside->Path(), dir + "/uploads.plist.unreadable.2");
  EXPECT_EQ(testsupport::ReadFile(aside->Path()), "damaged");
  EXPECT_EQ(testsupport::ReadFile(dir + "/uploads.plist.unreadable"), "earlier one");
  EXPECT_EQ(testsupport::ReadFile(dir + "/uploads.plist.unreadable.1"), "and another");
  EXPECT_FALSE(fs::exists(file.Path()));

  const auto missing = SetAside(file, ".unreadable");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code(), fnfErr);
}

}  // namespace
}  // namespace files
