/*
 * Checks how folder dictionaries become folders. The tests cover how the column options are chosen
 * from the Options bytes or the CFOptions array, and that records without a UID or with an
 * unreadable rule yield no folder. They also check that the 96-byte options block round-trips and
 * that a smart folder's rule survives being copied back into a record.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/folder_record.h"
#include "tests/app/queue/queue_test_support.h"

namespace queue {
namespace {

using testing_support::QueueTest;
using values::Number;
using values::Value;

// One parameter case: an input record plus the expected column properties, widths, name and sort;
// PrintTo makes failures show the case name.
struct RecordCase {
  const char* name;
  values::Dictionary record;
  std::vector<std::uint32_t> props;
  std::vector<std::uint16_t> sizes;
  std::string folderName;
  std::uint32_t sort;
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

class FolderRecordTest : public QueueTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(FolderRecordTest, ReadsTheRecord) {
  const RecordCase& c = GetParam();
  FolderRef folder = CreateFolderFromRecord(Value(c.record));
  ASSERT_TRUE(folder);
  std::vector<std::uint32_t> props;
  std::vector<std::uint16_t> sizes;
  // Columns are read until kMaxFolderColumns is reached or the first zero property ends the list.
  for (std::size_t i = 0; i < kMaxFolderColumns && folder->options().props[i] != 0; ++i) {
    props.push_back(folder->options().props[i]);
    sizes.push_back(folder->options().sizes[i]);
  }
  EXPECT_EQ(props, c.props);
  EXPECT_EQ(sizes, c.sizes);
  EXPECT_EQ(folder->name(), c.folderName);
  EXPECT_EQ(folder->sort(), c.sort);
  EXPECT_EQ(folder->hostID(), 0u);
}

Value Column(std::int64_t prop) {
  return Value(values::Dictionary{{"prop", Number::Int64(prop)}});
}

// One more column than the sixteen the third case expects to be kept.
values::Array SeventeenColumns() {
  values::Array a;
  for (int i = 0; i < 17; ++i) a.push_back(Column(2000 + i));
  return a;
}

std::vector<std::uint32_t> SixteenProps() {
  std::vector<std::uint32_t> v;
  for (int i = 0; i < 16; ++i) v.push_back(2000 + i);
  return v;
}

// Options of 95 bytes, one short of a full block, give four fallback columns of width 0 and sort
// 1. A CFOptions entry without a size gets 120, and a missing Name becomes "Folder " plus the
// decimal UID (0x100005 is 1048581). A leading non-dictionary entry is skipped and a seventeenth
// column dropped.
INSTANTIATE_TEST_SUITE_P(
    Records, FolderRecordTest,
    testing::Values(
        RecordCase{"ShortOptionsGiveTheFallbackColumns",
                   {{"UID", Number::Int64(0x100005)}, {"Name", "N"}, {"Options", values::Data{values::Bytes(95)}}},
                   {1025, 1037, 1027, 1036},
                   {0, 0, 0, 0},
                   "N",
                   1},
        RecordCase{"MissingSizeIs120",
                   {{"UID", Number::Int64(0x100005)},
                    {"CFOptions", values::Array{Column(1025), Value(values::Dictionary{{"prop", Number::Int64(1026)},
                                                                                        {"size", Number::Int32(7)}})}},
                    {"Sort", Number::Int64(3)}},
                   {1025, 1026},
                   {120, 7},
                   "Folder 1048581",
                   3},
        RecordCase{"SeventeenthColumnIgnoredAndOddEntriesSkipped",
                   {{"UID", Number::Int64(0x100005)}, {"Name", "N"}, {"CFOptions", [] {
                      values::Array a = SeventeenColumns();
                      a.insert(a.begin(), Value("not a column"));
                      return a;
                    }()}},
                   SixteenProps(),
                   std::vector<std::uint16_t>(16, 120),
                   "N",
                   1}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(QueueTest, RecordWithoutUIDIsDropped) {
  EXPECT_FALSE(CreateFolderFromRecord(Value(values::Dictionary{{"Name", "x"}})));
}

TEST_F(QueueTest, OptionsBytesRoundTripExactly) {
  FolderRef folder = CreateBuiltInFolder(kMyUploadsViewID);
  const values::Bytes bytes = FolderOptionsToBytes(folder->options());
  // 96 bytes is the fixed size of the encoded options block.
  ASSERT_EQ(bytes.size(), 96u);
  // Big-endian: the first property 1025 is 00 00 04 01.
  EXPECT_EQ((values::Bytes{bytes[0], bytes[1], bytes[2], bytes[3]}), (values::Bytes{0, 0, 4, 1}));
  EXPECT_EQ(FolderOptionsFromBytes(bytes), folder->options());
  // Read back from "Options" alone.
  Value record = CopyFolderRecord(*folder);
  // With CFOptions erased, the options can only come from the Options bytes.
  record.Erase("CFOptions");
  EXPECT_EQ(CreateFolderFromRecord(record)->options(), folder->options());
}

TEST_F(QueueTest, SmartFolderRulesSurviveASave) {
  const PredicateRef rule = TRSearchPredicate::WithStringOfTypes("zip", kOpTypeIn);
  // The rule's archived bytes go into the record as Data under "predicate".
  const Value archive(values::Data{ArchivePredicate(*rule)});
  FolderRef folder = CreateFolderFromRecord(Value(values::Dictionary{{"UID", Number::Int64(0x40000A)},
                                                                     {"Name", "S"},
                                                                     {"predicate", archive},
                                                                     {"aliasData", values::Data{{9}}}}));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->flags() & kFolderFlagSmart);
  Value back = CopyFolderRecord(*folder);
  ASSERT_NE(back.Find("predicate"), nullptr);
  PredicateRef read = UnarchivePredicate(*back.Find("predicate"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Equals(*rule));
  // A smart folder's record stores no item list, since its rule decides its members.
  EXPECT_EQ(back.Find("items"), nullptr);
  // An alias that names nothing is dropped rather than kept.
  EXPECT_EQ(back.Find("aliasData"), nullptr);
  // A rule that cannot be read drops the folder.
  EXPECT_FALSE(CreateFolderFromRecord(
      Value(values::Dictionary{{"UID", Number::Int64(0x40000B)},
                               {"predicate", Value(values::Dictionary{{"$archiver", "NSKeyedArchiver"}})}})));
}

}  // namespace
}  // namespace queue
