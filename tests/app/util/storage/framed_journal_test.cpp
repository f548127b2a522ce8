// A damaged entry of a framed journal costs that entry alone: reading goes on at the next
// whole entry, the damaged bytes are reported by place and kept aside, never dropped.

#include "app/util/storage/framed_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fifo_in_place.h"
#include "tests/support/temp_home.h"

namespace util {
namespace {

namespace fs = std::filesystem;

const FrameFormat kFormat{{'T', 'E', 'S', 'T'}, 1u << 20};

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// What a scan kept: each accepted entry's content.
struct Read {
  FrameScan scan;
  std::vector<std::string> contents;
};

// Entries whose content starts with '!' are refused by their owner.
bool Accept(std::span<const std::uint8_t> content, std::vector<std::string>& contents) {
  std::string text(reinterpret_cast<const char*>(content.data()), content.size());
  if (!text.empty() && text[0] == '!') return false;
  contents.push_back(std::move(text));
  return true;
}

Read ScanText(const std::string& bytes) {
  Read read;
  read.scan = ScanFrames(Bytes(bytes), kFormat, [&](const ByteRange&, std::span<const std::uint8_t> content) {
    return Accept(content, read.contents);
  });
  return read;
}

// Twelve entries, "entry 0" to "entry 11"; `starts` receives where each begins.
std::string Journal(std::vector<std::size_t>& starts, int count = 12) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    starts.push_back(bytes.size());
    bytes +=
        FrameEntry(kFormat, "entry " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 7), 'x'));
  }
  starts.push_back(bytes.size());
  return bytes;
}

struct DamageCase {
  const char* name;
  std::function<void(std::string& bytes, const std::vector<std::size_t>& starts)> damage;
  std::vector<int> kept;  // the entries that come back
  // The damaged ranges, as entry boundaries [from, to) of the undamaged journal; to = -1:
  // the end of the damaged file.
  std::vector<std::pair<int, int>> damaged;
  std::size_t cut = 0;  // bytes the damage took out of the last damaged range
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class FramedJournalDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(FramedJournalDamageTest, CostsTheDamagedEntriesAlone) {
  std::vector<std::size_t> starts;
  std::string bytes = Journal(starts);
  GetParam().damage(bytes, starts);
  const Read read = ScanText(bytes);

  std::vector<std::string> expected;
  for (const int i : GetParam().kept) {
    expected.push_back("entry " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 7), 'x'));
  }
  EXPECT_EQ(read.contents, expected);
  std::vector<ByteRange> damaged;
  for (const auto& [from, to] : GetParam().damaged) {
    const std::uint64_t end = to < 0 ? bytes.size() : starts[static_cast<std::size_t>(to)];
    damaged.push_back({starts[static_cast<std::size_t>(from)], end - starts[static_cast<std::size_t>(from)]});
  }
  if (!damaged.empty() && GetParam().damaged.back().second >= 0) damaged.back().length -= GetParam().cut;
  EXPECT_EQ(read.scan.damaged, damaged) << read.scan.DescribeDamage();
  // Entries and damage cover the file, in order, with nothing twice.
  std::vector<ByteRange> all = read.scan.entries;
  all.insert(all.end(), read.scan.damaged.begin(), read.scan.damaged.end());
  std::sort(all.begin(), all.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  std::uint64_t at = 0;
  for (const ByteRange& r : all) {
    EXPECT_EQ(r.offset, at);
    at = r.end();
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(read.scan.end, read.scan.entries.empty() ? 0 : read.scan.entries.back().end());
}

std::vector<int> AllBut(std::initializer_list<int> lost) {
  std::vector<int> kept;
  for (int i = 0; i < 12; ++i) {
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) kept.push_back(i);
  }
  return kept;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, FramedJournalDamageTest,
    testing::Values(
        DamageCase{"Whole", [](std::string&, const auto&) {}, AllBut({}), {}},
        DamageCase{"ByteChangedInEntry6Of12",
                   [](std::string& b, const auto& s) { b[s[5] + 14] ^= 0x01; },
                   AllBut({5}),
                   {{5, 6}}},
        DamageCase{
            "MagicChanged", [](std::string& b, const auto& s) { b[s[3]] = 'X'; }, AllBut({3}), {{3, 4}}},
        DamageCase{"LengthPastTheEnd",
                   [](std::string& b, const auto& s) {
                     b[s[4] + 4] = '\x7f';
                     b[s[4] + 5] = '\x7f';
                   },
                   AllBut({4}),
                   {{4, 5}}},
        DamageCase{"LengthOverTheBound",
                   [](std::string& b, const auto& s) { b[s[8] + 7] = '\x01'; },
                   AllBut({8}),
                   {{8, 9}}},
        DamageCase{
            "SumChanged", [](std::string& b, const auto& s) { b[s[0] + 9] ^= 0x40; }, AllBut({0}), {{0, 1}}},
        DamageCase{"TwoEntriesApart",
                   [](std::string& b, const auto& s) {
                     b[s[2] + 20] ^= 0x01;
                     b[s[9] + 20] ^= 0x01;
                   },
                   AllBut({2, 9}),
                   {{2, 3}, {9, 10}}},
        DamageCase{"LastEntryCut",
                   [](std::string& b, const auto&) { b.resize(b.size() - 5); },
                   AllBut({11}),
                   {{11, -1}}},
        DamageCase{"CutInTheHeader",
                   [](std::string& b, const auto& s) { b.resize(s[11] + 6); },
                   AllBut({11}),
                   {{11, -1}}},
        DamageCase{"BytesCutFromTheMiddle",
                   [](std::string& b, const auto& s) { b.erase(s[6] + 3, 10); },
                   AllBut({6}),
                   {{6, 7}},
                   10},
        DamageCase{"ZerosAfterTheEnd",
                   [](std::string& b, const auto&) { b.append(4096, '\0'); },
                   AllBut({}),
                   {{12, -1}}},
        DamageCase{"ZerosOverTwoEntries",
                   [](std::string& b, const auto& s) { std::fill(b.begin() + s[3], b.begin() + s[5], '\0'); },
                   AllBut({3, 4}),
                   {{3, 5}}},
        DamageCase{"AnEntryRepeated",
                   [](std::string& b, const auto& s) { b += b.substr(s[2], s[3] - s[2]); },
                   [] {
                     auto kept = AllBut({});
                     kept.push_back(2);
                     return kept;
                   }(),
                   {}},
        DamageCase{"RefusedByItsOwner",
                   [](std::string& b, const auto& s) {
                     b.replace(s[7], s[8] - s[7],
                               FrameEntry(kFormat, "!" + std::string(s[8] - s[7] - 13, 'y')));
                   },
                   AllBut({7}),
                   {{7, 8}}}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The garbage put before the first entry is its own damaged range (the table's boundaries
// are those of the undamaged journal, so it is checked here).
TEST(FramedJournalTest, GarbageBeforeTheFirstEntryIsReportedByPlace) {
  std::vector<std::size_t> starts;
  const std::string bytes = "TESTgarbage" + Journal(starts, 2);
  const Read read = ScanText(bytes);
  EXPECT_EQ(read.contents.size(), 2u);
  ASSERT_EQ(read.scan.damaged.size(), 1u);
  EXPECT_EQ(read.scan.damaged[0], (ByteRange{0, 11}));
  EXPECT_EQ(read.scan.DescribeDamage(), "bytes 0-11");
}

class FramedFileTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir("framed"); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  files::FileRef Ref(const std::string& name) const { return files::FileRef(Path(name)); }
  std::string dir_;
};

// The file is read a piece at a time, with the same outcome as the bytes in memory, across
// the reader's pieces and with entries larger than one.
TEST_F(FramedFileTest, ReadingTheFileFindsWhatReadingTheBytesFinds) {
  std::string bytes;
  for (int i = 0; i < 5; ++i)
    bytes += FrameEntry(kFormat, std::string((std::size_t{1} << 19) * i + 3, 'a' + i));
  bytes[bytes.size() / 2] ^= 0x10;
  bytes.append(std::size_t{3} << 20, '\0');
  testsupport::WriteFile(Path("j"), bytes);
  std::vector<std::string> fromFile;
  const FramedFile file = ScanFramedFile(
      Ref("j"), FrameFormat{kFormat.magic, 1u << 24},
      [&](const ByteRange&, std::span<const std::uint8_t> content) { return Accept(content, fromFile); });
  ASSERT_TRUE(file.status.ok());
  std::vector<std::string> fromBytes;
  const FrameScan scan = ScanFrames(
      Bytes(bytes), FrameFormat{kFormat.magic, 1u << 24},
      [&](const ByteRange&, std::span<const std::uint8_t> content) { return Accept(content, fromBytes); });
  EXPECT_EQ(fromFile, fromBytes);
  EXPECT_EQ(file.scan.entries, scan.entries);
  EXPECT_EQ(file.scan.damaged, scan.damaged);
  EXPECT_EQ(fromFile.size(), 4u);
  EXPECT_EQ(scan.damaged.size(), 2u);
}

// What stands in the journal's place that is no regular file is said, never read or
// waited on, and nothing behind a link is touched.
TEST_F(FramedFileTest, WhatIsNoFileIsSaidAndLeftAlone) {
  ASSERT_TRUE(testsupport::MakeFifo(Path("fifo")));
  fs::create_directory(Path("folder"));
  testsupport::WriteFile(Path("users-file"), FrameEntry(kFormat, "theirs"));
  fs::create_symlink(Path("users-file"), Path("link"));
  for (const char* name : {"fifo", "folder", "link"}) {
    FramedFile file;
    ASSERT_TRUE(testsupport::ReturnsWithoutWaiting(Path(name), [&] {
      file = ScanFramedFile(Ref(name), kFormat, [](const ByteRange&, auto) { return true; });
    })) << name;
    EXPECT_TRUE(file.exists) << name;
    EXPECT_EQ(file.status.code(), files::notAFileErr) << name;
    EXPECT_FALSE(AppendFrame(Ref(name), 0, FrameEntry(kFormat, "ours")).ok()) << name;
  }
  EXPECT_EQ(testsupport::ReadFile(Path("users-file")), FrameEntry(kFormat, "theirs"));
  const FramedFile absent =
      ScanFramedFile(Ref("absent"), kFormat, [](const ByteRange&, auto) { return true; });
  EXPECT_FALSE(absent.exists);
  EXPECT_TRUE(absent.status.ok());
}

// An append writes over a torn tail and leaves nothing after its entry.
TEST_F(FramedFileTest, AnAppendGoesRightAfterTheLastGoodEntry) {
  const std::string first = FrameEntry(kFormat, "first");
  testsupport::WriteFile(Path("j"), first + FrameEntry(kFormat, "second, torn off at a kill").substr(0, 20));
  ASSERT_TRUE(AppendFrame(Ref("j"), first.size(), FrameEntry(kFormat, "third")).ok());
  EXPECT_EQ(testsupport::ReadFile(Path("j")), first + FrameEntry(kFormat, "third"));
  ASSERT_TRUE(AppendFrame(Ref("new"), 0, first).ok());
  EXPECT_EQ(testsupport::ReadFile(Path("new")), first);
  struct stat st {};
  ASSERT_EQ(::stat(Path("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The damaged journal is kept whole beside it, once per damage, and the journal keeps its
// good entries only, so that the next reading finds no damage to report again.
TEST_F(FramedFileTest, DamageIsKeptAsideAndTheJournalKeepsItsGoodEntries) {
  std::vector<std::size_t> starts;
  std::string bytes = Journal(starts, 4);
  bytes[starts[1] + 15] ^= 0x02;
  testsupport::WriteFile(Path("j"), bytes);
  for (const char* aside : {"j.damaged", "j.damaged.1"}) {
    std::vector<std::string> contents;
    const FramedFile before = ScanFramedFile(
        Ref("j"), kFormat, [&](const ByteRange&, auto content) { return Accept(content, contents); });
    ASSERT_TRUE(before.scan.Damaged());
    auto kept = KeepDamageAside(Ref("j"), before.scan);
    ASSERT_TRUE(kept.ok()) << kept.status().Describe();
    EXPECT_EQ(kept->Path(), Path(aside));
    EXPECT_EQ(testsupport::ReadFile(Path(aside)), bytes);
    const FramedFile after = ScanFramedFile(Ref("j"), kFormat, [](const ByteRange&, auto) { return true; });
    EXPECT_FALSE(after.scan.Damaged());
    EXPECT_EQ(after.scan.entries.size(), 3u);
    EXPECT_EQ(testsupport::ReadFile(Path("j")),
              bytes.substr(0, starts[1]) + bytes.substr(starts[2], starts[4] - starts[2]));
    // Damaged again the same way: kept under the next name, the first stays.
    testsupport::WriteFile(Path("j"), bytes);
  }
}

// A whole file written from given bytes and ranges of others: how a journal is folded.
TEST_F(FramedFileTest, AFileIsWrittenFromBytesAndRangesOfOthers) {
  testsupport::WriteFile(Path("a"), "0123456789");
  testsupport::WriteFile(Path("b"), "abcdefghij");
  const files::FileRef a = Ref("a"), b = Ref("b");
  ASSERT_TRUE(
      WriteFramedFile(
          Ref("out"),
          {{"<", nullptr, {}}, {{}, &a, {2, 3}}, {{}, &b, {0, 2}}, {{}, &a, {9, 1}}, {">", nullptr, {}}})
          .ok());
  EXPECT_EQ(testsupport::ReadFile(Path("out")), "<234ab9>");
  // A range the file no longer holds fails the whole, and the old file stays.
  EXPECT_FALSE(WriteFramedFile(Ref("out"), {{{}, &a, {8, 5}}}).ok());
  EXPECT_EQ(testsupport::ReadFile(Path("out")), "<234ab9>");
}

// A file made of false headers (the magic everywhere, lengths that fit, sums that do not)
// is read in bounded work, not once per byte over the rest of the file.
TEST(FramedJournalTest, FalseHeadersCostBoundedWork) {
  std::string header = "TEST";
  header += std::string("\xf0\xff\x3f\x00", 4);  // about four megabytes
  header += "sums";
  std::string bytes;
  while (bytes.size() < (std::size_t{8} << 20)) bytes += header;
  bytes += FrameEntry(kFormat, "after");
  std::vector<std::string> contents;
  const FrameScan scan =
      ScanFrames(Bytes(bytes), FrameFormat{kFormat.magic, 1u << 24},
                 [&](const ByteRange&, auto content) { return Accept(content, contents); });
  EXPECT_TRUE(scan.Damaged());
  EXPECT_EQ(scan.DamagedBytes() + (scan.entries.empty() ? 0 : scan.entries.back().length), bytes.size());
}

}  // namespace
}  // namespace util
