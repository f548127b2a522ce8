// Response fields the HTTP transport decides on, and the status table.
#include <gtest/gtest.h>

#include "app/engine/http/http_content_decoding.h"
#include "app/engine/http/http_header_values.h"
#include "app/engine/http/http_status_table.h"
#include "app/util/text/http_dates.h"

namespace engine {
namespace {

// A result of -1 means the length is unknown. It comes from a missing, empty, negative or
// trailing-garbage value, and also from exactly 2147483647, the 32-bit maximum. One more than
// that, 2147483648, is read as its own size, and spaces around the digits are allowed.
TEST(HttpHeaderValues, ContentLengthTreatsSaturatedAndBrokenValuesAsUnknown) {
  const struct {
    std::optional<std::string> text;
    std::int64_t size;
  } cases[] = {{std::nullopt, -1},           {"0", 0},   {" 1234 ", 1234}, {"2147483647", -1},
               {"2147483648", 2147483648LL}, {"-5", -1}, {"12abc", -1},    {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(ContentLengthSize(c.text), c.size) << c.text.value_or("<none>");
}

// The unit may be followed by a space, "=" or ": ", and its case does not matter. A "*" total
// gives -1, and an open end such as "bytes 42-" gives -1 for both end and total.
TEST(HttpHeaderValues, ContentRangeReadsTheFormsServersSend) {
  const struct {
    const char* text;
    std::int64_t start, end, total;
  } cases[] = {{"bytes 100-199/1000", 100, 199, 1000},
               {"bytes=5000-9999/10000", 5000, 9999, 10000},
               {"bytes: 7-8/*", 7, 8, -1},
               {"BYTES 0-0/1", 0, 0, 1},
               {"bytes 42-", 42, -1, -1}};
  for (const auto& c : cases) {
    auto r = ParseContentRange(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->start, c.start) << c.text;
    EXPECT_EQ(r->end, c.end) << c.text;
    EXPECT_EQ(r->total, c.total) << c.text;
  }
  EXPECT_FALSE(ParseContentRange("bytes */1000"));
  EXPECT_FALSE(ParseContentRange("bytes 200-100/1000"));
  EXPECT_FALSE(ParseContentRange(""));
}

TEST(HttpHeaderValues, TheLengthAnUnsatisfiableRangeNames) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> length;
  };
  for (const Case& c :
       {Case{"bytes */1000", 1000}, Case{" bytes  * / 0 ", 0}, Case{"BYTES */5000000000", 5000000000},
        Case{"bytes */", std::nullopt}, Case{"bytes */12x", std::nullopt},
        Case{"bytes 0-99/1000", std::nullopt}, Case{"*/1000", std::nullopt},
        Case{"bytes */99999999999999999999", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(UnsatisfiedRangeLength(c.text), c.length) << c.text;
  }
}

// Both the byteranges type and its x- variant qualify. A quoted boundary is unquoted with its
// inner space kept. An unquoted one stops at the first space, and 500 characters are cut to 380.
// Any other type, or a missing parameter, gives nothing.
TEST(HttpHeaderValues, MultipartBoundaryOnlyForByteranges) {
  EXPECT_EQ(MultipartByterangesBoundary("multipart/byteranges; boundary=SEP"), "SEP");
  EXPECT_EQ(MultipartByterangesBoundary("multipart/x-byteranges; boundary=\"a b\""), "a b");
  EXPECT_EQ(MultipartByterangesBoundary("multipart/byteranges; boundary=ab cd"), "ab");
  // The dereference assumes a boundary is returned for the long value.
  EXPECT_EQ(MultipartByterangesBoundary("multipart/byteranges; boundary=" + std::string(500, 'x'))->size(),
            380u);
  EXPECT_FALSE(MultipartByterangesBoundary("text/html; boundary=SEP"));
  EXPECT_FALSE(MultipartByterangesBoundary("multipart/byteranges"));
}

// "None" matches whatever its case, and an absent header means ranges are not refused. ETags are
// compared ignoring case and leading spaces.
TEST(HttpHeaderValues, AcceptRangesETagsAndDateAge) {
  EXPECT_TRUE(AcceptRangesNone(std::string("None")));
  EXPECT_FALSE(AcceptRangesNone(std::string("bytes")));
  EXPECT_FALSE(AcceptRangesNone(std::nullopt));
  EXPECT_FALSE(ETagsDiffer("\"ABC\"", " \"abc\""));
  EXPECT_TRUE(ETagsDiffer("\"abc\"", "\"abd\""));

  // The reference time is fixed, so the cases do not depend on the real clock.
  const auto now = *util::ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ResponseDateAge(std::nullopt, now), DateAge::kMissing);
  EXPECT_EQ(ResponseDateAge(std::string("yesterday"), now), DateAge::kUnreadable);
  // One day before the reference time counts as recent, and a month and one second before counts
  // as old. The boundary lies between these two points.
  EXPECT_EQ(ResponseDateAge(std::string("Sat, 05 Nov 1994 08:49:37 GMT"), now), DateAge::kRecent);
  EXPECT_EQ(ResponseDateAge(std::string("Thu, 06 Oct 1994 08:49:36 GMT"), now), DateAge::kOld);
}

// A range names the version it continues: a strong ETag, else the date; a weak tag never.
TEST(HttpHeaderValues, IfRangeNamesAStrongTagElseTheDate) {
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  // An empty held version sends nothing, and a strong tag is sent in preference to the date. A
  // weak tag falls back to the date, or to nothing without one. An empty tag counts as absent, and
  // the date is sent trimmed of spaces.
  const struct {
    FileVersion held;
    std::optional<std::string> sent;
  } cases[] = {
      {{}, std::nullopt},
      {{"\"v1\"", date}, "\"v1\""},
      {{std::nullopt, date}, date},
      {{"W/\"weak\"", date}, date},
      {{"W/\"weak\"", std::nullopt}, std::nullopt},
      {{"", " " + date + " "}, date},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IfRangeValidator(c.held), c.sent)
        << c.held.etag.value_or("<none>") << " / " << c.held.lastModified.value_or("<none>");
  }
}

// Where both sides name an ETag it decides; otherwise the dates do, as dates; what one
// side lacks tells nothing.
TEST(HttpHeaderValues, AnotherVersionByTagElseByDate) {
  const std::string d1 = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string d1Other = "Sunday, 06-Nov-94 08:49:37 GMT";  // the same instant, RFC 850
  const std::string d2 = "Mon, 07 Nov 1994 08:49:37 GMT";
  // A version is "another" only on positive evidence. Tags decide when both sides carry one, and
  // they are compared ignoring case. Otherwise the dates decide, compared as instants, so RFC 850
  // and RFC 1123 spellings of one time are equal. A side lacking what the other has gives false.
  const struct {
    FileVersion held, answer;
    bool another;
  } cases[] = {
      {{std::nullopt, d1}, {std::nullopt, d2}, true},
      {{std::nullopt, d1}, {std::nullopt, d1}, false},
      {{std::nullopt, d1}, {std::nullopt, d1Other}, false},
      {{"\"a\"", d1}, {"\"b\"", d1}, true},
      {{"\"a\"", d1}, {"\"A\"", d2}, false},      // the tag decides: the same version touched
      {{"\"a\"", d1}, {std::nullopt, d2}, true},  // no tag answered: the date decides
      {{"\"a\"", std::nullopt}, {std::nullopt, d2}, false},
      {{}, {"\"b\"", d2}, false},
      {{std::nullopt, d1}, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAnotherVersion(c.held, c.answer), c.another)
        << c.held.etag.value_or("-") << " " << c.held.lastModified.value_or("-") << " -> "
        << c.answer.etag.value_or("-") << " " << c.answer.lastModified.value_or("-");
  }
}

// 200 and 203 carry the body and 206 a partial one. The 3xx codes redirect, 350 included, except
// 304, which fails. 401 and 407 ask for credentials, 421 and 503 mean busy, and 499 retries at
// once. Other codes, 1xx among them, fail.
TEST(HttpStatusTable, OnlyTwoHundredsCarryTheFile) {
  const struct {
    int status;
    HttpStatusAction action;
  } cases[] = {{200, HttpStatusAction::kBody},        {203, HttpStatusAction::kBody},
               {206, HttpStatusAction::kPartialBody}, {301, HttpStatusAction::kRedirect},
               {302, HttpStatusAction::kRedirect},    {307, HttpStatusAction::kRedirect},
               {350, HttpStatusAction::kRedirect},    {304, HttpStatusAction::kFail},
               {400, HttpStatusAction::kFail},        {401, HttpStatusAction::kAuthenticate},
               {404, HttpStatusAction::kFail},        {407, HttpStatusAction::kProxyAuthenticate},
               {421, HttpStatusAction::kBusy},        {503, HttpStatusAction::kBusy},
               {499, HttpStatusAction::kRetryNow},    {500, HttpStatusAction::kFail},
               {100, HttpStatusAction::kFail}};
  for (const auto& c : cases) EXPECT_EQ(ActionForStatus(c.status), c.action) << c.status;
}

// The check ignores case and surrounding spaces, and accepts the x-gzip alias.
TEST(HttpContentDecoding, GzipEncodingNames) {
  EXPECT_TRUE(ContentEncodingIsGzip("gzip"));
  EXPECT_TRUE(ContentEncodingIsGzip(" X-GZIP "));
  EXPECT_FALSE(ContentEncodingIsGzip("deflate"));
  EXPECT_FALSE(ContentEncodingIsGzip("identity"));
}

}  // namespace
}  // namespace engine
