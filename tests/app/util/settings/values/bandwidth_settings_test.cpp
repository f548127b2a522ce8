/*
 * Checks how bandwidth limits are read from a settings domain. ReadBandwidthLimit reads one key's
 * dictionary and falls back to that key's own defaults. ChooseBandwidthLimit picks between a store
 * key and a live key. MergeBandwidthDictionary writes a limit into whatever dictionary a key
 * already holds. The tests are table-driven: a hand-built Dictionary goes in, and a BandwidthLimit
 * of limit and status is compared.
 */
#include "app/util/settings/values/bandwidth_settings.h"

#include <gtest/gtest.h>

namespace {

using namespace util;

using values::Dictionary;
using values::Number;
using values::Value;

// Wraps an int as a 32-bit Number, the numeric form in which these tests give limits.
Value I32(int v) {
  return Value(Number::Int32(v));
}
// Builds the two-entry dictionary a bandwidth key holds; for example, Limit(1000, true) gives
// {limit: 1000, status: true}.
Value Limit(int limit, bool status) {
  return Dictionary{{"limit", I32(limit)}, {"status", status}};
}

TEST(BandwidthSettings, PresentAndAbsentColumns) {
  struct Case {
    const char* what;
    // A reference into the library's key constants, so each case names the real row rather than a
    // copy.
    const BandwidthKey& row;
    Dictionary domain;
    BandwidthLimit expected;
  };
  // Each row has its own fallback, and an empty dictionary can differ from an absent key: for the
  // settings2 row these give 65536 and 16384. On the server-in row a missing status counts as on.
  // A value that is not a dictionary counts as absent. A limit given as text keeps the row's
  // default limit but still takes the status.
  const Case cases[] = {
      {"downloads absent", kDownloadBandwidthKeys.store, {}, {65536, false}},
      {"uploads absent", kUploadBandwidthKeys.store, {}, {32768, false}},
      {"settings2 absent", kServerSendBandwidthKey, {}, {16384, false}},
      {"settings2 without limit",
       kServerSendBandwidthKey,
       {{"Bandwidth settings2", Dictionary{}}},
       {65536, false}},
      {"settings2 with limit",
       kServerSendBandwidthKey,
       {{"Bandwidth settings2", Limit(1000, true)}},
       {1000, true}},
      {"server in absent", kServerReceiveBandwidthKey, {}, {16384, false}},
      {"server in without status is on",
       kServerReceiveBandwidthKey,
       {{"server in Bandwidth settings", Dictionary{{"limit", I32(2048)}}}},
       {2048, true}},
      {"server in off",
       kServerReceiveBandwidthKey,
       {{"server in Bandwidth settings", Dictionary{{"status", false}}}},
       {16384, false}},
      {"not a dictionary counts as absent",
       kServerSendBandwidthKey,
       {{"Bandwidth settings2", I32(5)}},
       {16384, false}},
      {"a limit of text keeps the row's",
       kDownloadBandwidthKeys.store,
       {{"Bandwidth settings", Dictionary{{"limit", "fast"}, {"status", true}}}},
       {65536, true}},
  };
  // The case name goes into the failure message, so a failing row can be told apart in the loop.
  for (const Case& c : cases) EXPECT_EQ(c.expected, ReadBandwidthLimit(c.domain, c.row)) << c.what;
}

TEST(BandwidthSettings, StartUpPrefersTheLiveKey) {
  struct Case {
    const char* what;
    Dictionary domain;
    BandwidthLimit expected;
  };
  // The live key differs from the store key only by the capital S. When both keys are present the
  // live key wins whatever the store key says; either key alone is used as it stands.
  const Case cases[] = {
      {"neither", {}, {65536, false}},
      {"store key alone", {{"Bandwidth settings", Limit(1000, true)}}, {1000, true}},
      {"live key alone", {{"Bandwidth Settings", Limit(2000, true)}}, {2000, true}},
      {"both: the live key was written last",
       {{"Bandwidth settings", Limit(1000, false)}, {"Bandwidth Settings", Limit(30720, true)}},
       {30720, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ChooseBandwidthLimit(c.domain, kDownloadBandwidthKeys)) << c.what;
  }
  // The upload key set follows the same rule under its own key names: the live key's 5120 beats
  // the store key's 1.
  EXPECT_EQ((BandwidthLimit{5120, true}),
            ChooseBandwidthLimit({{"Upload Bandwidth settings", Limit(1, false)},
                                  {"Upload Bandwidth Settings", Limit(5120, true)}},
                                 kUploadBandwidthKeys));
}

// When the named key already holds a dictionary, merging replaces limit and status but keeps other
// entries such as "total". For a key the domain lacks, only limit and status result.
TEST(BandwidthSettings, MergeKeepsOtherEntries) {
  const Dictionary domain = {{"Bandwidth settings", Dictionary{{"limit", I32(1)}, {"total", I32(8192)}}}};
  EXPECT_EQ(Value(Dictionary{{"limit", I32(500)}, {"status", true}, {"total", I32(8192)}}),
            Value(MergeBandwidthDictionary(domain, "Bandwidth settings", {500, true})));
  EXPECT_EQ(Value(Dictionary{{"limit", I32(500)}, {"status", true}}),
            Value(MergeBandwidthDictionary(domain, "Bandwidth Settings", {500, true})));
}

}  // namespace
