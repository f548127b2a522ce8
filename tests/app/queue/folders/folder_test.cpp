/*
 * Tests how new folder and smart folder ids are handed out, and which folders a loaded queue file
 * keeps. Occupy registers placeholder folders, so the id search must skip them. With fresh
 * counters the first folder id is 0x100001 and the first smart folder id 0x40000A.
 */
#include <gtest/gtest.h>

#include "app/queue/storage/queue_file.h"
#include "tests/app/queue/queue_test_support.h"

namespace queue {
namespace {

using testing_support::QueueTest;
using values::Number;
using values::Value;

// Both ends are taken, inclusive.
void Occupy(ViewID first, ViewID last) {
  for (ViewID id = first; id <= last; ++id) AddFolderToFolderTable(std::make_shared<TRFolder>(), id);
}

TEST_F(QueueTest, NewFolderUIDSkipsTakenIds) {
  Occupy(0x100001, 0x100002);
  EXPECT_EQ(NewFolderUID(), 0x100003u);
  // The counter moved past the taken ids: the next one follows at once.
  EXPECT_EQ(NewFolderUID(), 0x100004u);
}

TEST_F(QueueTest, NewFolderUIDWrapsToTheBottomOfTheRange) {
  Occupy(0x3FFFF0, 0x3FFFFE);
  Occupy(0x100000, 0x100001);
  // From the counter up to 0x3FFFFE every id is taken, and so are 0x100000 and 0x100001; the
  // search wraps without handing out 0x3FFFFF and lands on 0x100002.
  SetFolderUIDCounters(0x3FFFF0, kFirstUserSmartFolderID);
  EXPECT_EQ(NewFolderUID(), 0x100002u);
  EXPECT_EQ(NewFolderUID(), 0x100003u);
}

TEST_F(QueueTest, FolderAndSmartFolderCountersAreIndependent) {
  EXPECT_EQ(NewSmartFolderUID(), 0x40000Au);
  EXPECT_EQ(NewSmartFolderUID(), 0x40000Bu);
  EXPECT_EQ(NewFolderUID(), 0x100001u);
  EXPECT_EQ(NewSmartFolderUID(), 0x40000Cu);
  EXPECT_EQ(NewFolderUID(), 0x100002u);
}

TEST_F(QueueTest, FoldersBelowTheUserRangeAreKeptOnlyForBuiltIns) {
  auto folder = [](std::int64_t uid, const char* name) {
    return Value(values::Dictionary{{"UID", Number::Int64(uid)}, {"Name", name}});
  };
  WriteQueueFile(
      Root({}, {folder(5, "junk"), folder(2, "history"), folder(0x100009, "mine"), folder(2, "second")}));
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_FALSE(LookUpFolder(5));
  EXPECT_EQ(LookUpFolder(2)->name(), "history");
  EXPECT_EQ(LookUpFolder(0x100009)->name(), "mine");
  // Folder 1 is not in the file yet exists after loading, so missing built-ins are filled in.
  EXPECT_TRUE(LookUpFolder(1));
}

}  // namespace
}  // namespace queue
