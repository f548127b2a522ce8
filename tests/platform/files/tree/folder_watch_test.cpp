/*
 * Tests WatchFolder, which calls a function on the run loop when a folder's own listing changes.
 * The call returns a status-or-FolderWatch. The watch stays live while its object exists and
 * reports IsEnded once the folder is gone. RunUntil drives the current run loop until a flag turns
 * true or 10 seconds pass. The cases cover which changes are reported and watches ended before or
 * during delivery.
 */
#include "platform/files/tree/folder_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/runtime/loop/run_loop.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"

using namespace files;

namespace {

using testsupport::RunUntil;
using namespace std::chrono_literals;

// change gets the watched folder and a second folder, so that moves into and out of the watched
// one can be made.
struct ChangeCase {
  const char* name;
  std::function<void(const std::string& dir, const std::string& elsewhere)> change;
};

// The watched folder starts with old.txt and the subfolder sub. The other folder holds
// incoming.txt, ready to be moved in.
class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("watched");
    elsewhere_ = testsupport::MakeTempDir("elsewhere");
    testsupport::WriteFile(dir_ + "/old.txt", "old");
    std::filesystem::create_directory(dir_ + "/sub");
    testsupport::WriteFile(elsewhere_ + "/incoming.txt", "in");
  }
  std::string dir_, elsewhere_;
};

TEST_F(FolderWatchTest, EveryChangeOfTheListingIsTold) {
  const ChangeCase cases[] = {
      {"a file made", [](auto& d, auto&) { testsupport::WriteFile(d + "/new.txt", "x"); }},
      {"a file deleted", [](auto& d, auto&) { std::filesystem::remove(d + "/old.txt"); }},
      {"renamed in place", [](auto& d, auto&) { std::filesystem::rename(d + "/old.txt", d + "/new.txt"); }},
      {"moved away", [](auto& d, auto& e) { std::filesystem::rename(d + "/old.txt", e + "/old.txt"); }},
      {"moved in",
       [](auto& d, auto& e) { std::filesystem::rename(e + "/incoming.txt", d + "/incoming.txt"); }},
      {"permissions changed", [](auto& d, auto&) { ::chmod((d + "/old.txt").c_str(), 0600); }},
      {"a file rewritten", [](auto& d, auto&) { testsupport::WriteFile(d + "/old.txt", "longer now"); }},
      {"a folder made", [](auto& d, auto&) { std::filesystem::create_directory(d + "/made"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp is run again for each case because earlier cases delete, rename or move old.txt. Each
    // change then starts from the full starting layout.
    SetUp();
    bool told = false;
    auto watch = WatchFolder(FileRef(dir_), [&] { told = true; });
    ASSERT_TRUE(watch.ok()) << watch.status().Describe();
    c.change(dir_, elsewhere_);
    EXPECT_TRUE(RunUntil([&] { return told; }, 10s));
    // Ordinary changes to the listing must not end the watch, only the folder going away.
    EXPECT_FALSE((*watch)->IsEnded());
  }
}

TEST_F(FolderWatchTest, ChangesInsideASubfolderAreNotTheFoldersOwn) {
  bool told = false;
  auto watch = WatchFolder(FileRef(dir_), [&] { told = true; });
  ASSERT_TRUE(watch.ok());
  bool subTold = false;
  auto sub = WatchFolder(FileRef(dir_ + "/sub"), [&] { subTold = true; });
  ASSERT_TRUE(sub.ok());
  testsupport::WriteFile(dir_ + "/sub/inner.txt", "x");
  ASSERT_TRUE(RunUntil([&] { return subTold; }, 10s));
  // One more zero-length pass of the loop lets any notice meant for the parent be delivered.
  // Without it, told could stay false only because its notice had not been read yet.
  runtime::RunLoop::Current()->RunFor(std::chrono::milliseconds(0));
  EXPECT_FALSE(told);
}

TEST_F(FolderWatchTest, AFolderThatGoesEndsItsWatches) {
  int told = 0;
  auto first = WatchFolder(FileRef(dir_ + "/sub"), [&] { ++told; });
  auto second = WatchFolder(FileRef(dir_ + "/sub"), [&] { ++told; });
  ASSERT_TRUE(first.ok() && second.ok());
  std::filesystem::remove(dir_ + "/sub");
  ASSERT_TRUE(RunUntil([&] { return (*first)->IsEnded() && (*second)->IsEnded(); }, 10s));
  // Both watches on the same folder are ended, and each callback runs at least once, so told
  // reaches at least 2.
  EXPECT_GE(told, 2) << "both watches of the folder hear that it went";
}

TEST_F(FolderWatchTest, AWatchEndedByAnotherOnesCallIsNotCalled) {
  std::unique_ptr<FolderWatch> second;
  bool secondTold = false;
  bool firstTold = false;
  auto first = WatchFolder(FileRef(dir_), [&] {
    firstTold = true;
    // This destroys the second watch from inside the first one's callback, while both may have
    // notices from the same change waiting. The second must then never be called.
    second.reset();
  });
  ASSERT_TRUE(first.ok());
  auto made = WatchFolder(FileRef(dir_), [&] { secondTold = true; });
  ASSERT_TRUE(made.ok());
  second = std::move(*made);
  testsupport::WriteFile(dir_ + "/new.txt", "x");
  ASSERT_TRUE(RunUntil([&] { return firstTold; }, 10s));
  EXPECT_FALSE(secondTold);
  // The folder stays watched by the first.
  firstTold = false;
  testsupport::WriteFile(dir_ + "/another.txt", "x");
  EXPECT_TRUE(RunUntil([&] { return firstTold; }, 10s));
}

TEST_F(FolderWatchTest, AWatchEndedBeforeTheLoopRunsHearsNothing) {
  bool told = false;
  auto watch = WatchFolder(FileRef(dir_), [&] { told = true; });
  ASSERT_TRUE(watch.ok());
  testsupport::WriteFile(dir_ + "/new.txt", "x");
  // Assigning a Status destroys the watch after the change happened but before the loop could
  // deliver its notice.
  watch = Status(paramErr);  // ended before its notice is read
  bool otherTold = false;
  // A second watch serves as a marker. Once its notice arrives, the loop has had the chance to
  // deliver the ended watch's notice too, so told staying false shows it was dropped.
  auto other = WatchFolder(FileRef(elsewhere_), [&] { otherTold = true; });
  ASSERT_TRUE(other.ok());
  testsupport::WriteFile(elsewhere_ + "/new.txt", "x");
  ASSERT_TRUE(RunUntil([&] { return otherTold; }, 10s));
  EXPECT_FALSE(told);
}

TEST_F(FolderWatchTest, WhatCannotBeWatchedIsRefused) {
  struct Case {
    const char* name;
    std::string path;
    OSErr expected;
  } cases[] = {
      {"missing", dir_ + "/missing", fnfErr},
      {"a file", dir_ + "/old.txt", dirNFErr},
      {"empty", "", paramErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing path gives fnfErr, a regular file gives dirNFErr and an empty path gives paramErr.
    // No watch is made in any of these cases.
    auto watch = WatchFolder(FileRef(c.path), [] {});
    EXPECT_EQ(watch.code(), c.expected);
  }
}

}  // namespace
