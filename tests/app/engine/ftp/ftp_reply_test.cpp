/*
 * Checks how FTP control-connection bytes are cut into replies, and how reply and command text is
 * read and written. FTPConnectionSplitReplies takes a growing receive buffer, removes the first
 * complete reply from its front, and reports incomplete, complete or malformed. The other
 * functions work on single lines or commands: encoding and log masking of commands, and parsing of
 * quoted paths, passive-mode addresses, SIZE and MDTM answers and the line shown to a user. Reply
 * text comes out as UTF-8: valid UTF-8 is kept, and other bytes are read as Latin-1.
 */
#include "app/engine/ftp/ftp_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace engine {
namespace {

// code, last_line, text and left are compared only when result is kComplete. text keeps every line
// with its line end, while last_line is the closing line without one.
struct SplitCase {
  const char* what;
  std::string bytes;
  FTPSplitResult result;
  int code;
  std::string last_line;
  std::string text;
  std::string left;  // what stays in the buffer
};

// Lets gtest print a failing parameter by its label instead of its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.what;
}

class SplitRepliesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRepliesTest, CutsFirstReply) {
  const SplitCase& c = GetParam();
  // The split works on the buffer in place: it removes the reply it returns and leaves any
  // following bytes for the next call.
  std::string buffer = c.bytes;
  FTPReply reply;
  ASSERT_EQ(FTPConnectionSplitReplies(buffer, reply), c.result);
  if (c.result != FTPSplitResult::kComplete) return;
  EXPECT_EQ(reply.code, c.code);
  EXPECT_EQ(reply.last_line, c.last_line);
  EXPECT_EQ(reply.text, c.text);
  EXPECT_EQ(buffer, c.left);
}

// A multi-line reply opened by "211-" ends only at a line beginning "211 ", so the trailing "226
// x" is left over. A reply stays incomplete until its last line ends. A line longer than
// kFTPMaxReplyLine without an end is malformed rather than awaited. Test names come from what, so
// each label must be unique and made of identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Replies, SplitRepliesTest,
    ::testing::Values(
        SplitCase{"single", "220 ready\r\n", FTPSplitResult::kComplete, 220, "220 ready", "220 ready\r\n",
                  ""},
        SplitCase{"rest_kept", "331 pass\r\n230 in\r\n", FTPSplitResult::kComplete, 331, "331 pass",
                  "331 pass\r\n", "230 in\r\n"},
        SplitCase{"multi_line", "211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n226 x",
                  FTPSplitResult::kComplete, 211, "211 End", "211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n",
                  "226 x"},
        // "220 " in the middle of a line, or another code at a line's start, ends nothing.
        SplitCase{"code_inside_text", "220-Welcome, 220 users\r\n230 not it\r\n220 go\r\n",
                  FTPSplitResult::kComplete, 220, "220 go",
                  "220-Welcome, 220 users\r\n230 not it\r\n220 go\r\n", ""},
        SplitCase{"multi_line_waits_for_last", "211-Features:\r\n MDTM\r\n211 En",
                  FTPSplitResult::kIncomplete, 0, "", "", ""},
        SplitCase{"line_without_end_waits", "220 rea", FTPSplitResult::kIncomplete, 0, "", "", ""},
        SplitCase{"partial_code_waits", "22", FTPSplitResult::kIncomplete, 0, "", "", ""},
        SplitCase{"bare_line_feed", "200 ok\n", FTPSplitResult::kComplete, 200, "200 ok", "200 ok\n", ""},
        SplitCase{"code_only", "200\r\n", FTPSplitResult::kComplete, 200, "200", "200\r\n", ""},
        SplitCase{"doubled_ff_is_one", "257 \"/\xFF\xFF\"\r\n", FTPSplitResult::kComplete, 257,
                  "257 \"/\xC3\xBF\"", "257 \"/\xC3\xBF\"\r\n", ""},
        SplitCase{"latin1_when_not_utf8", "550 caf\xE9\r\n", FTPSplitResult::kComplete, 550,
                  "550 caf\xC3\xA9", "550 caf\xC3\xA9\r\n", ""},
        SplitCase{"not_a_number", "hello\r\n", FTPSplitResult::kMalformed, 0, "", "", ""},
        SplitCase{"bad_separator", "220_x\r\n", FTPSplitResult::kMalformed, 0, "", "", ""},
        SplitCase{"endless_line", "220 " + std::string(kFTPMaxReplyLine + 1, 'x'), FTPSplitResult::kMalformed,
                  0, "", "", ""}),
    [](const auto& info) { return std::string(info.param.what); });

// No line end has arrived yet, so nothing is returned. Once it arrives, the \xC3 and \xA9 are read
// together as one UTF-8 character instead of two Latin-1 ones.
TEST(SplitRepliesTest, CharacterSplitBetweenReadsStaysWhole) {
  std::string buffer = "550 caf\xC3";
  FTPReply reply;
  EXPECT_EQ(FTPConnectionSplitReplies(buffer, reply), FTPSplitResult::kIncomplete);
  buffer += "\xA9\r\n";
  ASSERT_EQ(FTPConnectionSplitReplies(buffer, reply), FTPSplitResult::kComplete);
  EXPECT_EQ(reply.last_line, "550 caf\xC3\xA9");
}

// A command must end in exactly one CR LF and hold no other CR or LF, or encoding gives nothing.
// This way a path containing a line break cannot become a second command. Each 0xFF byte is sent
// doubled, the reverse of what reply splitting undoes.
TEST(CommandEncodingTest, DoublesFfAndRefusesLineBreaksInside) {
  EXPECT_EQ(EncodeFTPCommand("RETR a\xFF"
                             "b\r\n"),
            "RETR a\xFF\xFF"
            "b\r\n");
  EXPECT_EQ(EncodeFTPCommand("USER x\r\n"), "USER x\r\n");
  EXPECT_FALSE(EncodeFTPCommand("RETR a\r\nDELE b\r\n"));
  EXPECT_FALSE(EncodeFTPCommand("RETR a\nb\r\n"));
  EXPECT_FALSE(EncodeFTPCommand("RETR a\rb\r\n"));
  EXPECT_FALSE(EncodeFTPCommand("RETR a"));
}

// Only the PASS argument is masked; other commands are logged unchanged.
TEST(CommandEncodingTest, PasswordNeverShown) {
  EXPECT_EQ(FTPCommandForLog("PASS hunter2\r\n"), "PASS *******\r\n");
  EXPECT_EQ(FTPCommandForLog("USER bob\r\n"), "USER bob\r\n");
}

// Inside the quotes a doubled quote stands for one quote. In the third line the six quotes are the
// opening one, two pairs giving two quotes, and the closing one. A missing opening or closing
// quote gives nothing.
TEST(ReplyTextTest, QuotedPath) {
  EXPECT_EQ(ParseFTPQuotedPath("257 \"/home/bob\" is the current directory"), "/home/bob");
  EXPECT_EQ(ParseFTPQuotedPath("257 \"/a \"\"b\"\" c\" created"), "/a \"b\" c");
  EXPECT_EQ(ParseFTPQuotedPath("257 \"\"\"\"\"\""), "\"\"");
  EXPECT_FALSE(ParseFTPQuotedPath("257 /home/bob"));
  EXPECT_FALSE(ParseFTPQuotedPath("257 \"/never closed"));
}

// The last two numbers form the port as high*256 + low: 195*256 + 80 = 50000, and 4*256 + 1 =
// 1025. The parentheses may be absent, and spaces may follow the commas.
TEST(ReplyTextTest, PassiveNumbers) {
  auto a = ParseFTPPassiveReply("227 Entering Passive Mode (10,0,0,9,195,80).");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->address[0], 10);
  EXPECT_EQ(a->address[3], 9);
  EXPECT_EQ(a->port, 195 * 256 + 80);
  a = ParseFTPPassiveReply("227 Entering Passive Mode 127,0,0,1,4,1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, 1025);
  a = ParseFTPPassiveReply("227 Entering Passive Mode ( 127, 0, 0, 1, 4, 1)");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, 1025);
}

// Each of the six numbers is one byte: a reply whose number does not fit one, runs past
// any integer, carries a sign or leaves one out names no address to connect to.
TEST(ReplyTextTest, PassiveReplyWithoutSixBytesNamesNoAddress) {
  for (const char* line : {
           "227 Entering Passive Mode (127,0,0,1,4)",
           "227 Entering Passive Mode (127,0,0,1,4,256)",
           "227 Entering Passive Mode (127,0,0,1,4,99999999999999999999999)",
           "227 Entering Passive Mode (18446744073709551617,0,0,1,4,1)",
           "227 Entering Passive Mode (127,0,0,1,4,-1)",
           "227 Entering Passive Mode (127,0,0,+1,4,1)",
           "227 Entering Passive Mode (127,0,0,1,4,)",
           "227 Entering Passive Mode ()",
           "227 ok",
           "227",
           "22",
           "",
       }) {
    EXPECT_FALSE(ParseFTPPassiveReply(line)) << line;
  }
}

// A SIZE answer places bytes (the offset an upload appends at, the length a download
// checks), so a number past what an offset holds is no size rather than the largest one.
TEST(ReplyTextTest, SizeNumber) {
  struct Case {
    const char* line;
    std::optional<std::int64_t> size;
  };
  // Only digits directly after a single space count, and text after them is ignored, as with "12
  // bytes". INT64_MAX is the largest size accepted; one more, a sign, or a missing number gives
  // nothing.
  for (const Case& c : {
           Case{"213 5000000000", 5000000000},
           Case{"213 0", 0},
           Case{"213 9223372036854775807", INT64_MAX},
           Case{"213 12 bytes", 12},
           Case{"213 9223372036854775808", std::nullopt},
           Case{"213 99999999999999999999999", std::nullopt},
           Case{"213 -5", std::nullopt},
           Case{"213 +5", std::nullopt},
           Case{"213  5", std::nullopt},
           Case{"213 ", std::nullopt},
           Case{"213", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(ParseFTPSizeReply(c.line), c.size) << c.line;
  }
}

TEST(ReplyTextTest, ModificationTimeOfAnMdtmReply) {
  struct Case {
    std::string line;
    std::optional<std::string> time;
  };
  // The time must be fourteen digits, optionally followed by a dot and a fraction. A trailing line
  // end is dropped, but trailing words, a bare dot, a ten-digit fraction or a reply code other
  // than 213 give nothing.
  for (const Case& c :
       {Case{"213 20240131120000", "20240131120000"}, Case{"213 20240131120000.123", "20240131120000.123"},
        Case{"213 20240131120000\r\n", "20240131120000"}, Case{"213 2024013112000", std::nullopt},
        Case{"213 2024013112000x", std::nullopt}, Case{"213 20240131120000.", std::nullopt},
        Case{"213 20240131120000.1234567890", std::nullopt},
        Case{"213 20240131120000 file.bin", std::nullopt}, Case{"550 20240131120000", std::nullopt},
        Case{"213", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(ParseFTPModificationTimeReply(c.line), c.time) << c.line;
  }
}

TEST(ReplyTextTest, ShownLineIsTheLastLineThatSaysSomething) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // The shown line is the last line holding something other than spaces, without its line end, cut
  // to kFTPMaxShownReply characters. So "553 " plus 2000 x's keeps the four-character prefix and
  // kFTPMaxShownReply - 4 x's. Blank or empty text shows nothing.
  for (const Case& c :
       {Case{"553 file name not allowed\r\n", "553 file name not allowed"},
        Case{"550-no such file\r\n550 see the index\r\n", "550 see the index"},
        Case{"551 page type unknown", "551 page type unknown"}, Case{"552 full\r\n\r\n  \r\n", "552 full"},
        Case{"\r\n\r\n", ""}, Case{"", ""},
        Case{"553 " + std::string(2000, 'x') + "\r\n", "553 " + std::string(kFTPMaxShownReply - 4, 'x')}}) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(FTPReplyShownLine(c.text), c.shown);
  }
}

}  // namespace
}  // namespace engine
