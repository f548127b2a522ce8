/*
 * Tests for aliases made by MakeAlias and MakeAliasRelativeTo. ResolveAlias takes the record by
 * reference. When the item has moved or been replaced, it rewrites the record's fields and sets
 * updated. The fixture makes a file four folders deep, aliases it, and shares that record between
 * tests. AliasToBytes and AliasFromBytes turn a record into bytes and back, and the tests check
 * that damaged bytes are rejected with paramErr.
 */
#include "platform/files/refs/alias.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files/io/create_items.h"
#include "platform/files/io/rename.h"
#include "tests/support/temp_home.h"

using namespace files;
using testsupport::WriteFile;

namespace {

class AliasTest : public ::testing::Test {
 protected:
  // Every test starts from root_/a/b/c/file.bin and an alias made for it before any move.
  void SetUp() override {
    root_ = testsupport::MakeTempDir("alias");
    WriteFile(root_ + "/a/b/c/file.bin", "data");
    auto alias = MakeAlias(FileRef(root_ + "/a/b/c/file.bin"));
    ASSERT_TRUE(alias.ok());
    alias_ = *alias;
  }
  // Creates the destination's parent folders first, because RenameNoReplace does not make missing
  // folders.
  void MoveTo(const std::string& to) {
    ASSERT_TRUE(CreateFolder(FileRef(to).Parent(), true).ok());
    ASSERT_TRUE(RenameNoReplace(FileRef(root_ + "/a/b/c/file.bin"), FileRef(to)).ok());
  }
  std::string root_;
  AliasRecord alias_;
};

}  // namespace

TEST_F(AliasTest, ResolvesAtItsPathWithoutUpdate) {
  auto r = ResolveAlias(alias_);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->ref.Path(), root_ + "/a/b/c/file.bin");
  EXPECT_FALSE(r->updated);
}

TEST_F(AliasTest, FollowsMovesWithinReach) {
  // Three moves: a rename in the same folder, a move to a sibling folder, and a move to the home
  // folder.
  for (const std::string& to : {root_ + "/a/b/c/renamed.bin", root_ + "/a/b/sibling/file.bin",
                                testsupport::TempHome() + "/moved-home.bin"}) {
    SCOPED_TRACE(to);
    // Each pass resolves a copy of the original record, because ResolveAlias rewrites the record
    // it is given.
    AliasRecord alias = alias_;
    const std::string from = root_ + "/a/b/c/file.bin";
    ASSERT_TRUE(CreateFolder(FileRef(to).Parent(), true).ok());
    ASSERT_TRUE(RenameNoReplace(FileRef(from), FileRef(to)).ok());
    auto r = ResolveAlias(alias);
    ASSERT_TRUE(r.ok()) << r.status().Describe();
    EXPECT_EQ(r->ref.Path(), to);
    EXPECT_TRUE(r->updated);
    EXPECT_EQ(alias.path, to);
    // Moves the file back, so the next pass starts from the path in alias_.
    ASSERT_TRUE(RenameNoReplace(FileRef(to), FileRef(from)).ok());
  }
}

TEST_F(AliasTest, BeyondTheSearchOrDeletedIsNotFound) {
  // This destination is beyond where resolution searches, so a moved file can be lost. A deleted
  // one is lost too, and both give fnfErr.
  MoveTo(root_ + "/far/away/down/here/file.bin");
  EXPECT_EQ(ResolveAlias(alias_).code(), fnfErr);
  unlink((root_ + "/far/away/down/here/file.bin").c_str());
  EXPECT_EQ(ResolveAlias(alias_).code(), fnfErr);
}

TEST_F(AliasTest, AFileReplacedUnderTheSameNameIsTheOneMeant) {
  const std::string path = root_ + "/a/b/c/file.bin";
  // Written beside it and renamed over it, as editors save: a new inode under the old name.
  WriteFile(path + ".new", "new");
  // rename puts a new inode under the old name. Resolution keeps the path, reports updated, and
  // stores the new inode.
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  const std::uint64_t old_inode = alias_.inode;
  auto r = ResolveAlias(alias_);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->ref.Path(), path);
  EXPECT_TRUE(r->updated);
  EXPECT_NE(alias_.inode, old_inode);
}

TEST_F(AliasTest, RelativeAliasFollowsItsBase) {
  auto rel = MakeAliasRelativeTo(FileRef(root_ + "/a/b/c/file.bin"), FileRef(root_ + "/a"));
  ASSERT_TRUE(rel.ok());
  // The path is stored relative to the base given here, /a.
  EXPECT_EQ(rel->relative_path, "b/c/file.bin");
  // The base and the item move together, deeper than the search reaches: only the relative
  // path can find the item.
  ASSERT_TRUE(CreateFolder(FileRef(root_ + "/x/y/z/w"), true).ok());
  ASSERT_TRUE(RenameNoReplace(FileRef(root_ + "/a"), FileRef(root_ + "/x/y/z/w/a")).ok());
  const FileRef new_base(root_ + "/x/y/z/w/a");
  // The new base is passed in, and the item is found under it. The relative path is unchanged
  // because the item kept its place inside the base.
  auto r = ResolveAlias(*rel, &new_base);
  ASSERT_TRUE(r.ok()) << r.status().Describe();
  EXPECT_EQ(r->ref.Path(), root_ + "/x/y/z/w/a/b/c/file.bin");
  EXPECT_TRUE(r->updated);
  EXPECT_EQ(rel->relative_path, "b/c/file.bin");
  auto outside = MakeAliasRelativeTo(FileRef(root_ + "/x/y/z/w/a/b/c/file.bin"), FileRef(root_ + "/x/q"));
  ASSERT_TRUE(outside.ok());
  // From base /x/q, one ".." climbs to /x, and the rest descends to the item.
  EXPECT_EQ(outside->relative_path, "../y/z/w/a/b/c/file.bin");
}

TEST(AliasBytes, RoundTripAndRejectMalformedRecords) {
  AliasRecord alias;
  alias.path = "/home/ann/Downloads/é.zip";
  alias.relative_path = "../Downloads/é.zip";
  alias.device = 0x0000000800000001ull;
  alias.inode = 1234567890123ull;
  alias.creation_time = FileTime{1700000000, 123};
  alias.is_folder = false;
  // The encoding starts with a four-byte tag, and decoding it gives back a record equal to the one
  // encoded.
  const values::Bytes bytes = AliasToBytes(alias);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TRal");
  auto back = AliasFromBytes(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, alias);

  AliasRecord plain;
  plain.path = "/x";
  plain.is_folder = true;
  EXPECT_EQ(*AliasFromBytes(AliasToBytes(plain)), plain);

  values::Bytes wrong_magic = bytes;
  wrong_magic[0] = 'X';
  values::Bytes wrong_version = bytes;
  // Byte 5 is changed to an unsupported version; decoding it is rejected.
  wrong_version[5] = 2;
  values::Bytes truncated(bytes.begin(), bytes.end() - 3);
  values::Bytes relative_path_only = AliasToBytes(plain);
  relative_path_only[40] = 'x';  // the path no longer starts with "/"
  for (const values::Bytes& bad :
       {wrong_magic, wrong_version, truncated, values::Bytes{}, relative_path_only}) {
    // Each damaged form, the empty one included, is rejected with paramErr and not decoded in
    // part.
    EXPECT_EQ(AliasFromBytes(bad).code(), paramErr);
  }
}
