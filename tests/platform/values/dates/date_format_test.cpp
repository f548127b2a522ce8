/*
 * Tests date formatting and parsing against fixed expectations. Formatters built from styles or
 * from patterns, each with a locale and a zone, turn one sample instant into text. Lenient parsing
 * reads the HTTP date forms back. Two tests change process-wide state (the display locale and the
 * locale environment variables) and restore it at the end, so later tests see the defaults. A
 * closing test checks locale digit grouping for integers.
 */
#include "platform/values/dates/date_format.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/values/text/number_format.h"

namespace values {
namespace {

// Built once on first use and shared by every test. It dereferences the lookup result, so the zone
// database must know this name.
const TimeZone& Berlin() {
  static const TimeZone zone = *TimeZone::Named("Europe/Berlin");
  return zone;
}

// 2024-03-05 14:07:09 in Berlin (13:07:09 GMT).
AbsoluteTime Sample() {
  // Berlin is on winter time (one hour ahead of GMT) in early March, which is why the same instant
  // reads 13:07:09 in GMT.
  return AssembleDate({2024, 3, 5, 14, 7, 9}, Berlin());
}

struct StyleCase {
  DateStyle date;
  DateStyle time;
  const char* locale;
  const char* expected;
};

TEST(DateFormatTest, StylesFollowTheLocale) {
  const StyleCase cases[] = {
      {DateStyle::kShort, DateStyle::kShort, "en_US", "3/5/24, 2:07 PM"},  // a plain space before PM
      {DateStyle::kMedium, DateStyle::kNone, "en_US", "Mar 5, 2024"},
      {DateStyle::kLong, DateStyle::kNone, "en_US", "March 5, 2024"},
      {DateStyle::kNone, DateStyle::kShort, "en_US", "2:07 PM"},
      {DateStyle::kMedium, DateStyle::kShort, "de_DE", "05.03.2024, 14:07"},
  };
  for (const auto& c : cases) {
    // Locale and zone are passed explicitly, so the result does not depend on the display locale
    // or the default zone.
    auto f = DateFormatter::WithStyles(c.date, c.time, c.locale, Berlin());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Format(Sample()), c.expected) << c.locale;
  }
}

// With no locale or zone passed, the formatter takes the display locale and the default zone. The
// scoped zone makes that default Berlin for this test only.
TEST(DateFormatTest, TheDisplayLocaleIsTheDefault) {
  ScopedDefaultTimeZone zone(Berlin());
  EXPECT_EQ(DisplayLocale(), "en_US");
  EXPECT_EQ(DateFormatter::WithStyles(DateStyle::kMedium, DateStyle::kNone)->Format(Sample()), "Mar 5, 2024");
  SetDisplayLocale("de_DE");
  EXPECT_EQ(DateFormatter::WithStyles(DateStyle::kMedium, DateStyle::kNone)->Format(Sample()), "05.03.2024");
  // The display locale is shared by all tests, so it is put back to the en_US value checked at the
  // start; a failed EXPECT does not stop the test before this line.
  SetDisplayLocale("en_US");
}

TEST(DateFormatTest, PatternsFormatInTheirZone) {
  // The two formatters print the same instant an hour apart because each converts it to its own
  // zone.
  auto gmt = DateFormatter::WithPattern("EEE, dd MMM yyyy HH:mm:ss", "en_US", TimeZone::Gmt());
  auto berlin = DateFormatter::WithPattern("yyyy-MM-dd HH:mm", "en_US", Berlin());
  ASSERT_TRUE(gmt && berlin);
  EXPECT_EQ(gmt->Format(Sample()), "Tue, 05 Mar 2024 13:07:09");
  EXPECT_EQ(berlin->Format(Sample()), "2024-03-05 14:07");
  EXPECT_EQ(gmt->Pattern(), "EEE, dd MMM yyyy HH:mm:ss");
}

struct ParseCase {
  const char* pattern;
  const char* text;
  std::optional<AbsoluteTime> expected;
};

// The three forms of HTTP dates; text behind the last field (" GMT") is allowed.
TEST(DateFormatTest, ParsesHttpDates) {
  const AbsoluteTime nov_1994 = AssembleDate({1994, 11, 6, 8, 49, 37}, TimeZone::Gmt());
  const ParseCase cases[] = {
      {"EEE, dd MMM yyyy HH:mm:ss", "Sun, 06 Nov 1994 08:49:37 GMT", nov_1994},
      {"EEEE, dd-MMM-yy HH:mm:ss", "Sunday, 06-Nov-94 08:49:37 GMT", nov_1994},
      {"EEE MMM  d HH:mm:ss yyyy", "Sun Nov  6 08:49:37 1994", nov_1994},
      // Leniency lets the first pattern read the second form, with "94" as the year 94: a
      // caller that tries the patterns in turn must check the year it gets.
      {"EEE, dd MMM yyyy HH:mm:ss", "Sunday, 06-Nov-94 08:49:37 GMT",
       AssembleDate({94, 11, 6, 8, 49, 37}, TimeZone::Gmt())},
      {"EEE, dd MMM yyyy HH:mm:ss", "garbage", std::nullopt},
      {"EEE, dd MMM yyyy HH:mm:ss", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = DateFormatter::WithPattern(c.pattern, "en_US", TimeZone::Gmt());
    ASSERT_TRUE(f);
    // Every case is parsed leniently; strict parsing is covered in the next test.
    f->SetLenient(true);
    EXPECT_EQ(f->Parse(c.text), c.expected) << c.text;
  }
}

TEST(DateFormatTest, LenientParsingBendsThePattern) {
  auto f = DateFormatter::WithPattern("EEE, dd MMM yyyy HH:mm:ss", "en_US", TimeZone::Gmt());
  ASSERT_TRUE(f);
  // Strict parsing rejects the single digit "5" where the pattern asks for "dd". Lenient parsing
  // accepts it and yields the sample instant, 13:07:09 GMT.
  EXPECT_FALSE(f->Parse("Tue, 5 Mar 2024 13:07:09"));
  f->SetLenient(true);
  EXPECT_EQ(f->Parse("Tue, 5 Mar 2024 13:07:09"), Sample());
}

// These variables are process-wide, so each value is saved and all three are cleared first, then
// restored or removed again at the end.
TEST(DateFormatTest, EnvironmentLocale) {
  const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
    unsetenv(names[i]);
  }
  // The checks follow the precedence order. With none set the answer is en_US. LANG applies with
  // its codeset suffix dropped. LC_TIME overrides LANG, and its "C" value maps to en_US. LC_ALL
  // overrides both and loses its codeset and "@" modifier.
  EXPECT_EQ(EnvironmentLocale(), "en_US");
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(EnvironmentLocale(), "fr_FR");
  setenv("LC_TIME", "C", 1);
  EXPECT_EQ(EnvironmentLocale(), "en_US");
  setenv("LC_ALL", "de_DE.UTF-8@euro", 1);
  EXPECT_EQ(EnvironmentLocale(), "de_DE");
  for (int i = 0; i < 3; ++i) {
    if (had[i]) {
      setenv(names[i], saved[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(NumberFormatTest, GroupsDigitsAsTheLocaleDoes) {
  EXPECT_EQ(FormatGroupedInteger(1234567, "en_US"), "1,234,567");
  EXPECT_EQ(FormatGroupedInteger(1234567, "de_DE"), "1.234.567");
  // The separator is split into separate literals because a hex escape would otherwise also
  // swallow the hex digits that follow it.
  EXPECT_EQ(FormatGroupedInteger(1234567, "fr_FR"),
            "1\xC2\xA0"
            "234\xC2\xA0"
            "567");
  EXPECT_EQ(FormatGroupedInteger(-1000, "en_US"), "-1,000");
  EXPECT_EQ(FormatGroupedInteger(999, "en_US"), "999");
  // With no locale argument the grouping matches en_US here, and values beyond 32 bits are grouped
  // as well.
  EXPECT_EQ(FormatGroupedInteger(1099511627776), "1,099,511,627,776");
}

}  // namespace
}  // namespace values
