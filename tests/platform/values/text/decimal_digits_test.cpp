/*
 * Tests the decimal readers. TakeDecimal consumes a leading run of ASCII digits from a string_view
 * and returns its value only if it fits the target type. ParseDecimal requires the whole text to
 * be digits. TakeDecimalSaturating clamps a run that is too long to the type's largest value.
 */
#include "platform/values/text/decimal_digits.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace values {
namespace {

// Each field's width, at its end and one digit past it: a number fills its field or is
// no number, and the digits are taken off the text either way.
TEST(DecimalDigits, ANumberFillsItsFieldOrIsNone) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> asInt64;
    std::optional<int> asInt;
    std::optional<std::uint16_t> asPort;
    std::string_view left;  // what TakeDecimal leaves of the text
  };
  // Each row is read as int64, int and uint16, with the text reset before each read, but left is
  // checked only after the int64 read. "65536" fits int and int64 yet is one past uint16's 65535,
  // so asPort is nullopt. Leading zeros do not cause overflow, since 32 digits still give 42. A
  // sign or a leading blank is no digit, so nothing is consumed.
  const Case cases[] = {
      {"0", 0, 0, 0, ""},
      {"65535:", 65535, 65535, 65535, ":"},
      {"65536", 65536, 65536, std::nullopt, ""},
      {"2147483647", 2147483647, 2147483647, std::nullopt, ""},
      {"2147483648 GMT", 2147483648, std::nullopt, std::nullopt, " GMT"},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), std::nullopt, std::nullopt, ""},
      {"9223372036854775808/*", std::nullopt, std::nullopt, std::nullopt, "/*"},
      {"99999999999999999999999999999999999999-1", std::nullopt, std::nullopt, std::nullopt, "-1"},
      {"00000000000000000000000000000042", 42, 42, 42, ""},
      {"-5", std::nullopt, std::nullopt, std::nullopt, "-5"},
      {" 5", std::nullopt, std::nullopt, std::nullopt, " 5"},
      {"", std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text;
    EXPECT_EQ(TakeDecimal<std::int64_t>(text), c.asInt64);
    EXPECT_EQ(text, c.left);
    text = c.text;
    EXPECT_EQ(TakeDecimal<int>(text), c.asInt);
    text = c.text;
    EXPECT_EQ(TakeDecimal<std::uint16_t>(text), c.asPort);
  }
}

TEST(DecimalDigits, AWholeTextIsDigitsOnly) {
  EXPECT_EQ(ParseDecimal<std::int64_t>("1234"), 1234);
  // Neither a trailing blank nor a leading plus counts as a digit, so both texts fail as a whole.
  EXPECT_EQ(ParseDecimal<std::int64_t>("1234 "), std::nullopt);
  EXPECT_EQ(ParseDecimal<std::int64_t>("+1234"), std::nullopt);
  EXPECT_EQ(ParseDecimal<std::int64_t>("99999999999999999999"), std::nullopt);
  EXPECT_EQ(ParseDecimal<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(ParseDecimal<std::uint32_t>("4294967296"), std::nullopt);
}

TEST(DecimalDigits, SaturatingReadsAnyRunAsAtMostTheLargest) {
  // The 23 digits overflow int64 but are all consumed, leaving ";x"; a text with no leading digit
  // gives nullopt.
  std::string_view text = "99999999999999999999999;x";
  EXPECT_EQ(TakeDecimalSaturating<std::int64_t>(text), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(text, ";x");
  text = "60";
  EXPECT_EQ(TakeDecimalSaturating<std::int64_t>(text), 60);
  text = "x";
  EXPECT_EQ(TakeDecimalSaturating<std::int64_t>(text), std::nullopt);
}

}  // namespace
}  // namespace values
