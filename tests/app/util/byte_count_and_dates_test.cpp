/*
 * Checks how byte counts and HTTP dates become text and back: where each size unit begins, how the
 * download row stays in megabytes, which HTTP date forms read as the same instant, and how writing
 * a date drops fractions and reads back unchanged.
 */
#include "app/util/text/byte_count.h"
#include "app/util/text/http_dates.h"

#include <gtest/gtest.h>

namespace {

TEST(CopyByteCountString, BoundariesOfEachUnit) {
  // The pairs sit on the last value of one unit and the first of the next, so 1023 stays in bytes
  // and 1024 is the first KB. The decimal places grow from none for KB to one for MB and two for
  // GB, and -1 shows as "--".
  const std::pair<std::int64_t, const char*> cases[] = {
      {-1, "--"},
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1048575, "1023 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {1073741823, "1024.0 MB"},  // single precision rounds up just below 1 GB
      {1073741824, "1.00 GB"},
      {5LL * 1073741824, "5.00 GB"},  // beyond 4 GB too
  };
  for (auto [count, text] : cases) EXPECT_EQ(util::CopyByteCountString(count), text) << count;
}

// A download's row keeps to megabytes: the same forms, no gigabytes.
TEST(CopyDownloadSizeString, TheListsFormsUpToMegabytes) {
  // The 5 GB case shows this row never changes unit: 5 × 1024 MB is written as 5120.0 MB.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1048575, "1023 KB"},
      {1048576, "1.0 MB"},
      {1887437, "1.8 MB"},
      {5LL * 1073741824, "5120.0 MB"},
  };
  for (auto [count, text] : cases) EXPECT_EQ(util::CopyDownloadSizeString(count), text) << count;
}

TEST(HTTPDates, ThreeFormsParseToTheSameInstant) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const values::AbsoluteTime expected = 784111777.0 - values::kAbsoluteTimeIntervalSince1970;
  // The forms are RFC 1123, RFC 850 with a full weekday and a two-digit year, asctime with a
  // space-padded day, and RFC 1123 without a zone, which still reads as GMT.
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37"}) {
    std::optional<values::AbsoluteTime> t = util::ParseHTTPDate(text);
    // ASSERT stops the pass before *t is read from an empty optional.
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(*t, expected) << text;
  }
  EXPECT_FALSE(util::ParseHTTPDate("yesterday"));
  EXPECT_FALSE(util::ParseHTTPDate(""));
}

TEST(HTTPDates, WritesRfc1123CuttingFractions) {
  const values::AbsoluteTime t = 784111777.0 - values::kAbsoluteTimeIntervalSince1970;
  EXPECT_EQ(util::CopyHTTPDateString(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // 22.9 s past :37 is 59.9 s. The seconds are cut rather than rounded, so :59 is written and the
  // minute does not roll over.
  EXPECT_EQ(util::CopyHTTPDateString(t + 22.9), "Sun, 06 Nov 1994 08:49:59 GMT");  // 59.9 s writes 59
  EXPECT_EQ(util::CopyHTTPDateString(0), "Mon, 01 Jan 2001 00:00:00 GMT");
  // The cut goes toward the earlier second, so -0.5 s lands on the last second of 2000 and not on
  // 00:00:00.
  EXPECT_EQ(util::CopyHTTPDateString(-0.5), "Sun, 31 Dec 2000 23:59:59 GMT");
  EXPECT_EQ(util::ParseHTTPDate(util::CopyHTTPDateString(t)), t);
}

}  // namespace

namespace {

TEST(HTTPDates, LenientReadingForWhatNoFormFitsExactly) {
  const values::AbsoluteTime expected = 784111777.0 - values::kAbsoluteTimeIntervalSince1970;
  EXPECT_EQ(util::ParseHTTPDate("Sunday, 6 Nov 1994 08:49:37 GMT"), expected);
  // Day 16 is ten days after day 6, hence 10 × 86400 seconds later than the expected instant.
  EXPECT_EQ(util::ParseHTTPDate("Sun Nov 16 08:49:37 1994"), expected + 10 * 86400);
}

}  // namespace
