/*
 * Tests localized strings. Localized looks a key up in a process-wide table, filled by
 * RegisterLocalizedStrings, RegisterLocalizedString or LoadLocalizedStringsFile, and returns the
 * key itself when nothing matches. ParseStringsTable fills a map from either the quoted key =
 * value text form or an XML property-list dictionary, and its result's message says what failed
 * and where. The fixture clears the table before and after each test so that no entries leak
 * between tests.
 */
#include "platform/values/text/localize.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace values {
namespace {

class LocalizeTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearLocalizedStrings(); }
  void TearDown() override { ClearLocalizedStrings(); }
};

TEST_F(LocalizeTest, UnknownKeysComeBackAsTheyAre) {
  // An unknown key, even an empty one, is its own text.
  EXPECT_EQ(Localized("kStatusCompleted"), "kStatusCompleted");
  EXPECT_EQ(Localized("Download of %@ complete\r"), "Download of %@ complete\r");
  EXPECT_EQ(Localized(""), "");
}

TEST_F(LocalizeTest, RegisteredEntriesWin) {
  RegisterLocalizedStrings({{"kStatusCompleted", "Completed"}, {"kGigabyteFormat", "%.2f GB"}});
  RegisterLocalizedString("Today", "Heute");
  EXPECT_EQ(Localized("kStatusCompleted"), "Completed");
  EXPECT_EQ(Localized("kGigabyteFormat"), "%.2f GB");
  EXPECT_EQ(Localized("Today"), "Heute");
  // Registering other keys leaves an unregistered key falling back to itself.
  EXPECT_EQ(Localized("Yesterday"), "Yesterday");
}

TEST_F(LocalizeTest, ReadsTheClassicTextForm) {
  // The sample covers both comment styles and the escapes. It also has \U with four hex digits,
  // where two units forming a surrogate pair join into one character. Finally it has unquoted
  // words, a key standing alone that maps to itself, and a positional format key.
  const std::string text =
      "/* Status texts */\n"
      "\"kStatusCompleted\" = \"Completed\";\n"
      "// a line comment\n"
      "\"kQuoted\" = \"Say \\\"hi\\\"\\r\\n\\tnow\";\n"
      "\"kUnicode\" = \"caf\\U00e9 \\UD83D\\UDE00\";\n"
      "kBare = bare.word;\n"
      "\"kSelf\";\n"
      "\"%@ (%d)\" = \"%1$@ (%2$d)\";\n";
  std::map<std::string, std::string> table;
  ASSERT_TRUE(ParseStringsTable(text, table));
  EXPECT_EQ(table["kStatusCompleted"], "Completed");
  EXPECT_EQ(table["kQuoted"], "Say \"hi\"\r\n\tnow");
  EXPECT_EQ(table["kUnicode"], "caf\u00E9 \U0001F600");
  EXPECT_EQ(table["kBare"], "bare.word");
  EXPECT_EQ(table["kSelf"], "kSelf");
  EXPECT_EQ(table["%@ (%d)"], "%1$@ (%2$d)");
  // Six entries for six statements show that the comments add nothing.
  EXPECT_EQ(table.size(), 6u);
}

TEST_F(LocalizeTest, ReadsAPropertyList) {
  // Only string values enter the table, so the integer under kNotText is skipped rather than
  // failing the parse. Entities are decoded in keys and in values.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "\t<key>kDateTomorrow</key>\n\t<string>Tomorrow</string>\n"
      "\t<key>kNotText</key>\n\t<integer>3</integer>\n"
      "\t<key>A &amp; B</key>\n\t<string>A &lt;and&gt; B</string>\n"
      "</dict>\n</plist>\n";
  std::map<std::string, std::string> table;
  ASSERT_TRUE(ParseStringsTable(xml, table));
  EXPECT_EQ(table["kDateTomorrow"], "Tomorrow");
  EXPECT_EQ(table["A & B"], "A <and> B");
  EXPECT_EQ(table.count("kNotText"), 0u);
}

struct BadCase {
  const char* text;
  const char* message;
};

TEST_F(LocalizeTest, MalformedTablesSayWhere) {
  const BadCase cases[] = {
      {"\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";", "expected ';' at line 3"},
      {"\"a\" = \"unterminated;\n", "expected a value at line 1"},
      {"/* never closed", "unterminated comment"},
      {"= \"x\";", "expected a key at line 1"},
      {"<plist><array/></plist>", "the property list holds no dictionary"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> table;
    const StringsLoadResult result = ParseStringsTable(c.text, table);
    EXPECT_FALSE(result) << c.text;
    EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
  }
}

TEST_F(LocalizeTest, LoadsFilesInUtf16AndKeepsTheTableOnFailure) {
  const std::string dir = testsupport::MakeTempDir("strings");
  // "kA" = "Ä"; in UTF-16 little-endian with its byte-order mark.
  const std::u16string text = u"\"kA\" = \"\u00C4\";\n";
  // The bytes are built by hand: FF FE, then each UTF-16 unit low byte first.
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  testsupport::WriteFile(dir + "/Localizable.strings", bytes);
  ASSERT_TRUE(LoadLocalizedStringsFile(dir + "/Localizable.strings"));
  EXPECT_EQ(Localized("kA"), "\u00C4");

  // This file sets kA before it breaks. kA still reading the earlier value shows that a failed
  // load leaves the table as it was, rather than merging what was parsed, and the message names
  // the file.
  testsupport::WriteFile(dir + "/Broken.strings", "\"kA\" = \"other\";\n\"kB\" = ");
  const StringsLoadResult broken = LoadLocalizedStringsFile(dir + "/Broken.strings");
  EXPECT_FALSE(broken);
  EXPECT_NE(broken.message.find("Broken.strings"), std::string::npos);
  EXPECT_EQ(Localized("kA"), "\u00C4");

  // A file that does not exist also fails.
  EXPECT_FALSE(LoadLocalizedStringsFile(dir + "/Missing.strings"));
}

}  // namespace
}  // namespace values
