#include "app/engine/task/resume_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

using engine::LongRange;
using engine::RangeList;

TEST(ResumeFile, FormatsOneLinePerRange) {
  EXPECT_EQ(engine::FormatRangesFile({{0, 1048576}, {5000000, 100000}}), "0,1048576\n5000000,100000\n");
  EXPECT_EQ(engine::FormatRangesFile({}), "");
  EXPECT_EQ(engine::FormatRangesFile({{9223372036854775000LL, 807}}), "9223372036854775000,807\n");
}

TEST(ResumeFile, ReadTable) {
  struct Case {
    const char* name;
    std::string_view text;
    std::int64_t size;
    RangeList ranges;
  } cases[] = {
      {"TwoLines", "0,1048576\n5000000,100000\n", -1, {{0, 1048576}, {5000000, 100000}}},
      {"StopsAtBadLine", "0,1048576\nnot numbers\n5,5\n", -1, {{0, 1048576}}},
      {"LastLineWithoutLineFeed", "0,10\n20,5", -1, {{0, 10}, {20, 5}}},
      {"BrowserImportLine", "0,4096", -1, {{0, 4096}}},
      {"Empty", "", -1, {}},
      {"TrailingGarbageEndsLine", "0,10\n20,5xyz\n40,5\n", -1, {{0, 10}}},
      {"OneNumberEnds", "0,10\n20\n40,5\n", -1, {{0, 10}}},
      {"OverflowingNumberEnds", "0,10\n99999999999999999999,5\n40,5\n", -1, {{0, 10}}},
      {"CarriageReturnsTolerated", "0,10\r\n20,5\r\n", -1, {{0, 10}, {20, 5}}},
      {"UnsortedAreSorted", "500,10\n0,10\n", -1, {{0, 10}, {500, 10}}},
      {"OverlapsAreMerged", "0,100\n50,100\n150,10\n", -1, {{0, 160}}},
      {"NegativeLocationSkipped", "-5,10\n20,5\n", -1, {{20, 5}}},
      {"NonPositiveLengthSkipped", "0,0\n10,-1\n20,5\n", -1, {{20, 5}}},
      {"EndOverflowSkipped", "9223372036854775000,9223372036854775000\n0,5\n", -1, {{0, 5}}},
      {"ClippedToSize", "0,100\n900,500\n2000,10\n", 1000, {{0, 100}, {900, 100}}},
      {"ClippedCannotFakeCompletion", "0,5000\n", 1000, {{0, 1000}}},
      {"NulBytesEnd", std::string_view("0,10\n\0\0\0\n", 9), -1, {{0, 10}}},
  };
  for (const auto& c : cases) {
    RangeList list;
    engine::ParseRangesFile(c.text, c.size, list);
    EXPECT_EQ(list, c.ranges) << c.name;
  }
}

TEST(ResumeFile, DamagedBytesNeverBreakTheDoneList) {
  // Every prefix and every single-byte corruption of a valid file reads as a valid done
  // list within the file's size.
  const std::string good = "0,1048576\n2000000,65536\n3000000,1000\n";
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    for (std::size_t at = 0; at < good.size(); ++at) {
      for (char c : {'\0', '-', ',', '9', '\n', 'x'}) {
        std::string text = good.substr(0, cut);
        if (at < text.size()) text[at] = c;
        RangeList list;
        engine::ParseRangesFile(text, 3000500, list);
        for (std::size_t i = 0; i < list.size(); ++i) {
          ASSERT_GT(list[i].length, 0) << text;
          ASSERT_GE(list[i].location, 0) << text;
          ASSERT_LE(list[i].End(), 3000500) << text;
          if (i > 0) {
            ASSERT_LT(list[i - 1].End(), list[i].location) << text;
          }
        }
      }
    }
  }
}

TEST(ResumeFile, WriteReplacesLongerContentAndReadsBack) {
  const files::FileRef file(testsupport::MakeTempDir() + "/" + engine::kRangesFileName);
  testsupport::WriteFile(file.Path(), "0,1\n2,3\n4,5\n6,7\n8,9\n10,11\n12,13\n");
  auto handle = files::FileHandle::Open(file, files::kOpenReadWrite);
  ASSERT_TRUE(handle.ok());
  const RangeList done{{0, 1048576}, {5000000, 100000}};
  ASSERT_TRUE(engine::WriteRangesFile(*handle, done).ok());
  EXPECT_EQ(testsupport::ReadFile(file.Path()), "0,1048576\n5000000,100000\n");

  RangeList read;
  ASSERT_TRUE(engine::ReadRangesFile(file, -1, read).ok());
  EXPECT_EQ(read, done);

  ASSERT_TRUE(engine::WriteRangesFile(*handle, {}).ok());
  EXPECT_EQ(testsupport::ReadFile(file.Path()), "");
}

// The longest file the reader takes, in the worst order for a list kept sorted line by
// line: every line goes in front of all the others. Read in one sort, this is quick; merged
// line by line, it would run for about an hour and hit the test's time limit.
TEST(ResumeFile, TheLongestFileInReverseOrderIsReadWhole) {
  std::string text;
  std::int64_t location = 1'000'000'000'000;
  std::size_t lines = 0;
  while (text.size() < 16 * 1024 * 1024 - 64) {
    text += std::to_string(location) + ",7\n";
    location -= 10;
    ++lines;
  }
  const files::FileRef file(testsupport::MakeTempDir() + "/" + engine::kRangesFileName);
  testsupport::WriteFile(file.Path(), text);
  RangeList list;
  ASSERT_TRUE(engine::ReadRangesFile(file, -1, list).ok());
  ASSERT_EQ(list.size(), lines);
  EXPECT_EQ(list.front(), (LongRange{location + 10, 7}));
  for (std::size_t i = 1; i < list.size(); ++i) ASSERT_EQ(list[i].location, list[i - 1].location + 10);
}

TEST(ResumeFile, MissingFileLeavesListEmpty) {
  RangeList list;
  const files::Status s =
      engine::ReadRangesFile(files::FileRef(testsupport::MakeTempDir() + "/none"), -1, list);
  EXPECT_EQ(s.code(), files::fnfErr);
  EXPECT_TRUE(list.empty());
}

// The version the received bytes belong to goes behind the ranges; what is written reads
// back as the same ranges and the same version.
TEST(ResumeFile, TheVersionOfTheBytesRoundTrips) {
  const engine::ResumeVersion version{
      4000000,
      {{"http://127.0.0.1:8080/a.bin", "\"5f3a-3d0900\"", "Sun, 13 Dec 2026 18:00:00 GMT"},
       {"ftp://user:<hidden>@127.0.0.1:2121/a.bin", std::nullopt, "20261213180000"},
       {"http://127.0.0.1:8081/a.bin", std::nullopt, std::nullopt}}};
  const RangeList done{{0, 1048576}, {2000000, 4096}};
  const std::string text = engine::FormatRangesFile(done, &version);
  EXPECT_EQ(
      text,
      "0,1048576\n2000000,4096\nversion\nsize=4000000\n"
      "mirror=http://127.0.0.1:8080/a.bin\nETag=\"5f3a-3d0900\"\ndateString=Sun, 13 Dec 2026 18:00:00 GMT\n"
      "mirror=ftp://user:<hidden>@127.0.0.1:2121/a.bin\ndateString=20261213180000\n"
      "mirror=http://127.0.0.1:8081/a.bin\nend\n");

  const files::FileRef file(testsupport::MakeTempDir() + "/" + engine::kRangesFileName);
  testsupport::WriteFile(file.Path(), "");
  auto handle = files::FileHandle::Open(file, files::kOpenReadWrite);
  ASSERT_TRUE(handle.ok());
  ASSERT_TRUE(engine::WriteRangesFile(*handle, done, &version).ok());
  RangeList read;
  std::string damage;
  std::optional<engine::ResumeVersion> readVersion;
  ASSERT_TRUE(engine::ReadRangesFile(file, -1, read, &damage, &readVersion).ok());
  EXPECT_EQ(read, done);
  EXPECT_EQ(damage, "");
  ASSERT_TRUE(readVersion.has_value());
  EXPECT_EQ(*readVersion, version);

  // A reader that knows only ranges (the ranges alone, as older builds read them) keeps
  // every range: the section starts with a line that is not one.
  RangeList rangesOnly;
  EXPECT_EQ(engine::ParseRangesFile(text, -1, rangesOnly), 2u);
  EXPECT_EQ(rangesOnly, done);
}

TEST(ResumeFile, VersionTable) {
  struct Case {
    const char* name;
    std::string_view text;
    std::int64_t size;  // the size the caller knows
    RangeList ranges;
    std::optional<engine::ResumeVersion> version;
  } cases[] = {
      {"NoSectionNamesNoVersion", "0,10\n", -1, {{0, 10}}, std::nullopt},
      {"EmptySectionNamesNoValidators", "0,10\nversion\nend\n", -1, {{0, 10}}, engine::ResumeVersion{}},
      {"WithoutEndNamesNone",
       "0,10\nversion\nsize=100\nmirror=http://h/f\nETag=\"x\"\n",
       -1,
       {{0, 10}},
       std::nullopt},
      {"LastLineWithoutLineEndIsCut", "0,10\nversion\nsize=100\nend", -1, {{0, 10}}, std::nullopt},
      // The tail of an older, longer text left behind the end line by a crash between the
      // write and the cut.
      {"WhatFollowsTheEndIsIgnored",
       "0,10\nversion\nsize=100\nend\n=1\nETag=\"old\"\nend\n",
       -1,
       {{0, 10}},
       engine::ResumeVersion{100, {}}},
      {"TheFilesSizeCutsTheRanges",
       "0,500\nversion\nsize=100\nend\n",
       1000,
       {{0, 100}},
       engine::ResumeVersion{100, {}}},
      {"TheFilesSizeOutranksAnUnknownOne",
       "0,500\n200,5000\nversion\nsize=300\nend\n",
       -1,
       {{0, 300}},
       engine::ResumeVersion{300, {}}},
      {"NegativeOrBadSizeIsNoSize",
       "0,10\nversion\nsize=-5\nsize=x\nend\n",
       -1,
       {{0, 10}},
       engine::ResumeVersion{}},
      {"UnknownKeysAndLinesAreSkipped",
       "version\nfuture=1\nmirror=ftp://h/f\nweird line\ndateString=1999\nend\n",
       -1,
       {},
       engine::ResumeVersion{std::nullopt, {{"ftp://h/f", std::nullopt, "1999"}}}},
      {"ValidatorsBeforeAnyMirrorAreSkipped",
       "version\nETag=\"x\"\nmirror=http://h/f\nend\n",
       -1,
       {},
       engine::ResumeVersion{std::nullopt, {{"http://h/f", std::nullopt, std::nullopt}}}},
      {"CarriageReturnsTolerated",
       "0,10\r\nversion\r\nsize=10\r\nend\r\n",
       -1,
       {{0, 10}},
       engine::ResumeVersion{10, {}}},
      {"GarbageInsteadOfASectionNamesNone", "0,10\nversions\nend\n", -1, {{0, 10}}, std::nullopt},
  };
  for (const auto& c : cases) {
    RangeList list;
    std::optional<engine::ResumeVersion> version;
    engine::ParseRangesFile(c.text, c.size, list, &version);
    EXPECT_EQ(list, c.ranges) << c.name;
    EXPECT_EQ(version, c.version) << c.name;
  }
}

// A value with a line end in it cannot be one line: it is left out rather than allowed to
// make lines of its own.
TEST(ResumeFile, AValueWithALineEndIsLeftOut) {
  const engine::ResumeVersion version{std::nullopt, {{"http://h/f", "\"a\nsize=1\"", "x\ry"}}};
  RangeList list;
  std::optional<engine::ResumeVersion> read;
  engine::ParseRangesFile(engine::FormatRangesFile({}, &version), -1, list, &read);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (engine::ResumeVersion{std::nullopt, {{"http://h/f", std::nullopt, std::nullopt}}}));
}
