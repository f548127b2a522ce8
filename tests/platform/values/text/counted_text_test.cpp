/*
 * Checks that LocalizedCount picks a key's "#one" entry only for a count of exactly 1 and
 * otherwise the plain entry, falling back to the key's own text. The strings live in a global
 * table, so the fixture clears it before and after the test.
 */
#include "platform/values/text/counted_text.h"

#include <gtest/gtest.h>

#include "platform/values/text/localize.h"

namespace values {
namespace {

class CountedTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearLocalizedStrings(); }
  void TearDown() override { ClearLocalizedStrings(); }
};

TEST_F(CountedTextTest, TakesTheSingularForOneOnly) {
  RegisterLocalizedStrings(
      {{"kItemCountSummary", "%@ in %d items"}, {"kItemCountSummary#one", "%@ in %d item"}});
  // -1, 0 and 11 all take the plural, so the rule is equality with 1, not the sign or the last
  // digit.
  const struct {
    const char* key;
    long long count;
    const char* text;
  } cases[] = {
      {"kItemCountSummary", 1, "%@ in %d item"},
      {"kItemCountSummary", 0, "%@ in %d items"},
      {"kItemCountSummary", 2, "%@ in %d items"},
      {"kItemCountSummary", -1, "%@ in %d items"},
      {"kItemCountSummary", 11, "%@ in %d items"},
      // No singular entry: the key's own text, or the key itself.
      {"%d bookmarks were imported.", 1, "%d bookmarks were imported."},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalizedCount(c.key, c.count), c.text) << c.key << " " << c.count;
}

}  // namespace
}  // namespace values
