#include "app/engine/task/version_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace {

using engine::ResumeVersion;

// What is written reads back as the same version, and the file is exactly this text.
TEST(VersionFile, TheVersionOfTheBytesRoundTrips) {
  const ResumeVersion version{
      4000000,
      {{"http://127.0.0.1:8080/a.bin", "\"5f3a-3d0900\"", "Sun, 13 Dec 2026 18:00:00 GMT"},
       {"ftp://user:<hidden>@127.0.0.1:2121/a.bin", std::nullopt, "20261213180000"},
       {"http://127.0.0.1:8081/a.bin", std::nullopt, std::nullopt}}};
  EXPECT_EQ(
      engine::FormatVersionFile(version),
      "version\nsize=4000000\n"
      "mirror=http://127.0.0.1:8080/a.bin\nETag=\"5f3a-3d0900\"\ndateString=Sun, 13 Dec 2026 18:00:00 GMT\n"
      "mirror=ftp://user:<hidden>@127.0.0.1:2121/a.bin\ndateString=20261213180000\n"
      "mirror=http://127.0.0.1:8081/a.bin\nend\n");

  const files::FileRef package(testsupport::MakeTempDir());
  EXPECT_EQ(engine::ReadVersionFile(package), std::nullopt) << "no file, no version";
  ASSERT_TRUE(engine::WriteVersionFile(package, version).ok());
  EXPECT_EQ(engine::ReadVersionFile(package), version);
  // Replaced whole, never appended to.
  ASSERT_TRUE(engine::WriteVersionFile(package, ResumeVersion{7, {}}).ok());
  EXPECT_EQ(engine::ReadVersionFile(package), (ResumeVersion{7, {}}));

  // A file longer than any version is not read at all.
  testsupport::WriteFile(package.Child(engine::kVersionFileName).Path(),
                         "version\n" + std::string(engine::kMaxVersionFileBytes, 'x') + "\nend\n");
  EXPECT_EQ(engine::ReadVersionFile(package), std::nullopt);
}

TEST(VersionFile, WhatATextNames) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<ResumeVersion> version;
  } cases[] = {
      {"Empty", "", std::nullopt},
      {"NoValidators", "version\nend\n", ResumeVersion{}},
      {"WithoutEndNamesNone", "version\nsize=100\nmirror=http://h/f\nETag=\"x\"\n", std::nullopt},
      {"LastLineWithoutLineEndIsCut", "version\nsize=100\nend", std::nullopt},
      {"WhatFollowsTheEndIsIgnored", "version\nsize=100\nend\n=1\nETag=\"old\"\nend\n",
       ResumeVersion{100, {}}},
      {"NegativeOrBadSizeIsNoSize", "version\nsize=-5\nsize=x\nsize=1x\nend\n", ResumeVersion{}},
      {"UnknownKeysAndLinesAreSkipped",
       "version\nfuture=1\nmirror=ftp://h/f\nweird line\ndateString=1999\nend\n",
       ResumeVersion{std::nullopt, {{"ftp://h/f", std::nullopt, "1999"}}}},
      {"ValidatorsBeforeAnyMirrorAreSkipped", "version\nETag=\"x\"\nmirror=http://h/f\nend\n",
       ResumeVersion{std::nullopt, {{"http://h/f", std::nullopt, std::nullopt}}}},
      {"CarriageReturnsTolerated", "version\r\nsize=10\r\nend\r\n", ResumeVersion{10, {}}},
      {"AnotherFirstLineIsNoVersionFile", "0,10\nversion\nend\n", std::nullopt},
      {"NotQuiteTheFirstLine", "versions\nend\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::ParseVersionFile(c.text), c.version) << c.name;
}

// A value with a line end in it cannot be one line: it is left out rather than allowed to
// make lines of its own.
TEST(VersionFile, AValueWithALineEndIsLeftOut) {
  const ResumeVersion version{
      std::nullopt, {{"http://h/f", "\"a\nsize=1\"", "x\ry"}, {"http://h/\ng", "\"b\"", std::nullopt}}};
  EXPECT_EQ(engine::ParseVersionFile(engine::FormatVersionFile(version)),
            (ResumeVersion{std::nullopt, {{"http://h/f", std::nullopt, std::nullopt}}}));
}

}  // namespace
