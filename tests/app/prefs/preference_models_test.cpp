/*
 * Checks the preference window's model helpers without a window: password types and paths,
 * download filters, extension mappings, domain lists, sorted insertion, sharing users and their
 * folders, and post-process type text. Validators return a Validated value that holds either the
 * cleaned text or a ValidationError, and Outcome turns both into one string so a single expected
 * column covers both results. Stored forms are built as values::Value arrays of dictionaries and
 * read back, so each conversion is checked in both directions.
 */
#include "app/prefs/models/preference_models.h"

#include <gtest/gtest.h>

#include "app/util/settings/sharing/sharing_password_scramble.h"

namespace {

using prefs_window::DomainRow;
using prefs_window::ExtensionMapping;
using prefs_window::FilterItem;
using prefs_window::Folder;
using prefs_window::SharingUserRow;
using prefs_window::ValidationError;

// The kept value of a validation, or the message of its refusal prefixed with "!".
template <typename T>
std::string Outcome(const prefs_window::Validated<T>& v) {
  // Every refusal must carry the same error domain and code 0, so comparing strings alone would
  // miss a wrong domain or code.
  if (const ValidationError* e = std::get_if<ValidationError>(&v)) {
    EXPECT_EQ(e->domain, "com.orbenix");
    EXPECT_EQ(e->code, 0);
    return "!" + e->message;
  }
  // When the variant is not an error it must hold T; std::get would throw otherwise.
  return std::get<T>(v);
}

// Password types are looked up by index 0 to 2, and index 3 answers nullptr rather than failing; a
// new item takes the first type and the root path.
TEST(PasswordModels, TypesAndPaths) {
  ASSERT_EQ(prefs_window::allPasswordTypes().size(), 3u);
  const std::pair<int, const char*> types[] = {{0, "http"}, {1, "ftp"}, {2, "https"}};
  for (const auto& [type, title] : types) {
    ASSERT_NE(prefs_window::passwordTypeForType(type), nullptr);
    EXPECT_EQ(prefs_window::passwordTypeForType(type)->title, title);
  }
  EXPECT_EQ(prefs_window::passwordTypeForType(3), nullptr);
  EXPECT_EQ(prefs_window::NewPasswordItem().type->title, "http");
  EXPECT_EQ(prefs_window::NewPasswordItem().path, "/");

  // An absent path stays absent, an empty path becomes "/", and any other path gains a leading and
  // a trailing slash once, e.g. "pub/" becomes "/pub/".
  const std::pair<std::optional<std::string>, std::optional<std::string>> paths[] = {
      {std::nullopt, std::nullopt},
      {"", "/"},
      {"/", "/"},
      {"pub", "/pub/"},
      {"/pub", "/pub/"},
      {"pub/", "/pub/"},
  };
  for (const auto& [in, out] : paths) EXPECT_EQ(prefs_window::ValidatePath(in), out) << in.value_or("(none)");
}

// Typed text is split on semicolons, whitespace and newlines are dropped even inside a name ("t a
// r" gives ".tar"), empty pieces and a lone "." are dropped, and a dot is added only where one is
// missing.
TEST(FilterItem, SetExtensionsCleansTypedText) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {" zip; .gz ; ; .", {".zip", ".gz"}},
      {"mp3;\n m4a;wav", {".mp3", ".m4a", ".wav"}},
      {"", {}},
      {"t a r", {".tar"}},
      {".a;b", {".a", ".b"}},
  };
  for (const auto& [text, expected] : cases) {
    FilterItem filter;
    filter.setExtensions(text);
    EXPECT_EQ(filter.extensionsArray, expected) << text;
  }
  FilterItem filter("Music", {".mp3", ".wav"}, true);
  // Extensions are joined with "; " and no trailing separator.
  EXPECT_EQ(filter.extensions(), ".mp3; .wav");
  EXPECT_EQ(filter.description(), "FilterItem name:Music, extensions:.mp3; .wav");
  EXPECT_TRUE(FilterItem().nameIsRelativeToDownloadFolder);
}

// Names are trimmed and lose a leading dot, so "." leaves nothing and is refused; a name not
// relative to the download folder gains "~/" unless it already starts with "/" or "~/".
TEST(FilterItem, FolderNameValidation) {
  const std::vector<FilterItem> others{FilterItem("Music", {".mp3"}, true),
                                       FilterItem("~/Films", {".avi"}, false)};
  struct Case {
    const char* name;
    bool relative;
    const char* outcome;
  };
  const Case cases[] = {
      {" Images \n", true, "Images"},
      {".hidden", true, "hidden"},
      {".", true, "!A filter may not have an empty name."},
      {"  ", true, "!A filter may not have an empty name."},
      {"Films", false, "~/Films"},  // then equal to the other filter's name
      {"Work", false, "~/Work"},
      {"/tmp/Work", false, "/tmp/Work"},
      {"~/Work", false, "~/Work"},
      {"Music", true, "!There is already a filter with that name."},
      {"music", true, "music"},  // exact comparison
  };
  for (const Case& c : cases) {
    std::string expected = c.outcome;
    // The table shows the expanded name "~/Films", but that equals the second existing filter's
    // name, so the expected outcome is the duplicate refusal.
    if (std::string(c.name) == "Films") expected = "!There is already a filter with that name.";
    EXPECT_EQ(Outcome(prefs_window::ValidateFolderName(c.name, c.relative, others)), expected) << c.name;
  }
  // A filter is not a duplicate of itself while its own name is edited.
  EXPECT_EQ(Outcome(prefs_window::ValidateFolderName("Music", true, others, &others[0])), "Music");
}

// Two lists match only with the same length and, position by position, the same name and joined
// extension text; the relative flag is ignored, and reordered extensions or filters count as
// different.
TEST(FilterItem, ArraysCompareByNameAndJoinedExtensions) {
  const std::vector<FilterItem> a{FilterItem("A", {".x", ".y"}, true), FilterItem("B", {}, true)};
  std::vector<FilterItem> b = a;
  EXPECT_TRUE(prefs_window::filterArrayIsEqualToArray(a, b));
  b[1].nameIsRelativeToDownloadFolder = false;  // not compared
  EXPECT_TRUE(prefs_window::filterArrayIsEqualToArray(a, b));
  b[0].extensionsArray = {".y", ".x"};
  EXPECT_FALSE(prefs_window::filterArrayIsEqualToArray(a, b));
  EXPECT_FALSE(prefs_window::filterArrayIsEqualToArray(a, {a[0]}));
  EXPECT_FALSE(prefs_window::filterArrayIsEqualToArray(a, {a[1], a[0]}));
}

// A dictionary with a name or extensions becomes a filter, with the missing name empty, missing
// extensions empty and a missing relative flag true; a dictionary with only the flag and an entry
// that is not a dictionary are skipped.
TEST(FilterItem, StoredFiltersReadBack) {
  values::Value stored(values::Array{
      values::Dictionary{{"name", "Music"}, {"extensions", values::Array{".mp3"}}, {"relative", false}},
      values::Dictionary{{"name", "Only a name"}},
      values::Dictionary{{"extensions", values::Array{".x"}}},
      values::Dictionary{{"relative", true}},
      "not a filter",
  });
  std::vector<FilterItem> filters = prefs_window::FiltersFromArray(&stored);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0], FilterItem("Music", {".mp3"}, false));
  EXPECT_EQ(filters[1], FilterItem("Only a name", {}, true));
  EXPECT_EQ(filters[2], FilterItem("", {".x"}, true));
  // Writing the first filter back gives exactly the dictionary it was read from.
  EXPECT_EQ(values::Value(filters[0].ToDictionary()), stored[0]);
}

// A mapping without a description or without MIME types is left out of the stored array, so only
// the zip mapping survives the round trip.
TEST(ExtensionMapping, ConversionsAndEnabledText) {
  std::vector<ExtensionMapping> mappings{
      ExtensionMapping::mappingWithDescription("Zip archive", "zip", "application/zip", true),
      ExtensionMapping::mappingWithDescription("", "gz", "application/gzip", false),
      ExtensionMapping::mappingWithDescription("Tar", "tar", "", true),
  };
  values::Value stored(prefs_window::arrayOfDictionariesWithArrayOfExtensionMappings(mappings));
  ASSERT_EQ(stored.Count(), 1u);  // the two lacking a description or MIME types are not stored
  EXPECT_EQ(stored[0], values::Value(values::Dictionary{{"description", "Zip archive"},
                                                        {"extension", "zip"},
                                                        {"mimetypes", "application/zip"},
                                                        {"enabled", true}}));
  EXPECT_EQ(prefs_window::arrayOfExtensionMappingsWithArrayOfDictionaries(&stored),
            std::vector<ExtensionMapping>{mappings[0]});
  // An enabled mapping gives its extension followed by "; " so several can be concatenated; a
  // disabled one gives nothing.
  EXPECT_EQ(mappings[0].stringIfEnabled(), "zip; ");
  EXPECT_EQ(mappings[1].stringIfEnabled(), "");
  EXPECT_TRUE(ExtensionMapping().enabled);
  EXPECT_EQ(ExtensionMapping().typeDescription, "");
}

// The typed text loses whitespace and a leading dot, and is compared against every other mapping's
// extension ignoring case; the mapping being edited is skipped, and the message quotes the cleaned
// typed text, e.g. "ZIP".
TEST(ExtensionMapping, ExtensionValidation) {
  const std::vector<ExtensionMapping> all{
      ExtensionMapping::mappingWithDescription("Zip", "zip", "a/b", true),
      ExtensionMapping::mappingWithDescription("Disk", "dmg", "a/c", true)};
  const std::tuple<const char*, const ExtensionMapping*, const char*> cases[] = {
      {".sit", nullptr, "sit"},
      {" hqx ", nullptr, "hqx"},
      {".ZIP", nullptr, "!There is already an entry with the extension ZIP"},
      {"zip", &all[0], "zip"},  // its own extension
      {"Zip", &all[1], "!There is already an entry with the extension Zip"},
  };
  for (const auto& [text, self, outcome] : cases) {
    EXPECT_EQ(Outcome(prefs_window::ValidateExtension(text, all, self)), outcome) << text;
  }
}

// The blocked list and the limit list are checked separately, each ignoring case, and the trimmed
// typed text is kept or quoted in the refusal.
TEST(DomainRows, EachListChecksOnlyItself) {
  const std::vector<DomainRow> blocked{{{{"domain", "ads.example.com"}}}};
  const std::vector<DomainRow> limits{{{{"domain", "files.example.org"}, {"limit", 2}}}};
  // The same name in the other list does not matter.
  EXPECT_EQ(Outcome(prefs_window::ValidateDomain(" files.example.org ", blocked)), "files.example.org");
  EXPECT_EQ(Outcome(prefs_window::ValidateDomain("ADS.example.com", blocked)),
            "!There is already an entry for the domain ADS.example.com");
  EXPECT_EQ(Outcome(prefs_window::ValidateDomain("ads.example.com", limits)), "ads.example.com");
  EXPECT_EQ(Outcome(prefs_window::ValidateDomain("Files.Example.org", limits)),
            "!There is already an entry for the domain Files.Example.org");
  EXPECT_EQ(Outcome(prefs_window::ValidateDomain("files.example.org", limits, &limits[0])),
            "files.example.org");
}

// Each insertion keeps the vector ordered by the comparison and returns the index where the new
// row landed; "e" lands at 4 because "a", "b", "c" and "d" are before it by then.
TEST(SortedLists, AddAnswersTheNewRowsPlace) {
  std::vector<std::string> rows{"b", "d"};
  auto less = [](const std::string& x, const std::string& y) { return x < y; };
  EXPECT_EQ(prefs_window::AddSorted(rows, std::string("c"), less), 1u);
  EXPECT_EQ(prefs_window::AddSorted(rows, std::string("a"), less), 0u);
  EXPECT_EQ(prefs_window::AddSorted(rows, std::string("e"), less), 4u);
  EXPECT_EQ(rows, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// Only the exact name "Guest" cannot be removed, and OK in the add-user sheet needs at least one
// character that is not whitespace.
TEST(SharingUsers, GuestStaysAndOKNeedsAName) {
  EXPECT_FALSE(prefs_window::UsersCanRemove("Guest"));
  EXPECT_TRUE(prefs_window::UsersCanRemove("guest"));
  EXPECT_TRUE(prefs_window::UsersCanRemove("anna"));
  const std::pair<const char*, bool> names[] = {
      {"", false}, {"  \n\t", false}, {" a ", true}, {"anna", true}};
  for (const auto& [name, ok] : names) EXPECT_EQ(prefs_window::AddUserOKEnabled(name), ok) << name;
}

// Names are trimmed before checking; only an empty result gets the missing-name message, and every
// other refusal shares one message.
TEST(SharingUsers, NamesThatWouldBeUnsafeFolderNamesAreRefused) {
  const std::string refused =
      "!A user name may not begin with a period or hold a slash or control characters, since "
      "files the user sends go into a folder of that name.";
  const std::pair<std::string, std::string> cases[] = {
      {"anna", "anna"},
      {" Bob Smith ", "Bob Smith"},
      {"Zoë", "Zoë"},
      {"a.b", "a.b"},
      {"", "!A user must have a name."},
      {".", refused},
      {"..", refused},
      {".hidden", refused},
      {"a/b", refused},
      {"../etc", refused},
      {std::string("a\0b", 3), refused},
      {"a\x01z", refused},
      {"tab\there", refused},
      {"del\x7f", refused},
      {"x\xC2\x85y", refused},  // a control character outside ASCII
      {"\xff\xfe", refused},    // not UTF-8
  };
  for (const auto& [name, outcome] : cases)
    EXPECT_EQ(Outcome(prefs_window::ValidateUserName(name)), outcome) << name;
}

// A new user lands at its place sorted ignoring case ("anna" before "Guest"), gets its password
// both clear and encoded with its name, quota -1 and upload allowed, and a copy of every folder in
// which folder 22 has both flags set and the others none.
TEST(SharingUsers, AddingAUserOrReplacingAPassword) {
  const std::vector<Folder> folders{{0x100000, "Work", true, true}, {22, "Received Files", false, false}};
  std::vector<SharingUserRow> users;
  SharingUserRow guest;
  guest.name = "Guest";
  guest.quota = 5;
  guest.canUpload = false;
  users.push_back(guest);

  EXPECT_EQ(prefs_window::AddOrUpdateUser(users, "anna", "pw", folders), 0u);  // sorted ignoring case
  const SharingUserRow& anna = users[0];
  EXPECT_EQ(anna.clearpass, "pw");
  EXPECT_EQ(anna.password, util::EncodeSharingPassword("pw", "anna"));
  EXPECT_EQ(anna.quota, -1);
  EXPECT_TRUE(anna.canUpload);
  EXPECT_EQ(anna.folders,
            (std::vector<Folder>{{0x100000, "Work", false, false}, {22, "Received Files", true, true}}));

  // An existing name: only the password changes.
  EXPECT_EQ(prefs_window::AddOrUpdateUser(users, "Guest", "secret", folders), 1u);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].quota, 5);
  EXPECT_FALSE(users[1].canUpload);
  EXPECT_TRUE(users[1].folders.empty());
  EXPECT_EQ(users[1].clearpass, "secret");
  EXPECT_EQ(util::DecodeSharingPassword(users[1].password, "Guest"), "secret");
}

// A copied folder keeps its id and name and clears both flags.
TEST(FolderRow, CopyAllowsNothing) {
  Folder f{0x100001, "Docs", true, true};
  EXPECT_EQ(f.copy(), (Folder{0x100001, "Docs", false, false}));
}

}  // namespace

// Commas become semicolons, spaces go, and only the last trailing semicolon is dropped, so ";;"
// keeps one; no dots are added.
TEST(NormalisePostProcessTypes, SemicolonsOnlyNoSpacesNoTrailingSemicolonNoDotsAdded) {
  const std::pair<const char*, const char*> cases[] = {
      {".sit, .zip ;.dmg;", ".sit;.zip;.dmg"},
      {".sit;.sitx;.bin;.hqx;.zip;.dmg,.gz;.tgz", ".sit;.sitx;.bin;.hqx;.zip;.dmg;.gz;.tgz"},
      {"zip;gz", "zip;gz"},
      {";;", ";"},
      {" ", ""},
      {"", ""},
  };
  for (const auto& [typed, stored] : cases)
    EXPECT_EQ(prefs_window::NormalisePostProcessTypes(typed), stored) << typed;
}
