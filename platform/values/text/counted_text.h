#pragma once
// Texts that count something. English names one of a thing otherwise than any other
// number ("1 item", "2 items"), so a counted text has a second entry in the strings table
// for the count of one: its key followed by kSingularSuffix ("kItemCountSummary#one" =
// "%@ in %d item"). Every counted text is looked up here, so the rule lives in one place.

#include <string>
#include <string_view>

namespace values {

inline constexpr std::string_view kSingularSuffix = "#one";

// For a count of exactly 1 the key's singular entry when the table holds one; for every
// other count, and when it holds none, the key's own text as Localized gives it.
std::string LocalizedCount(std::string_view key, long long count);

}  // namespace values
