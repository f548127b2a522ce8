/*
 * Reads response field values as plain text and says what they mean. A few scanners consume a
 * string_view from its front: blanks, a run of digits. Each public function chains them over one
 * field to get a size, a range, a multipart boundary or a yes/no answer. The version checks
 * compare a held FileVersion with an answer's: ETags first, then Last-Modified, which is read as a
 * date through util::ParseHTTPDate when it parses. No state is kept between calls.
 */
#include "app/engine/http/http_header_values.h"

#include <charconv>

#include "app/util/text/http_dates.h"

namespace engine {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A run of digits at the front of `text`, consumed; nothing when there is none or it
// overflows.
std::optional<std::int64_t> TakeNumber(std::string_view& text) {
  // Counts only ASCII digits, so a leading '+' or '-' gives nothing, and from_chars never sees a
  // sign.
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  if (n == 0) return std::nullopt;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + n, value);
  // On overflow, from_chars reports an error and `text` is left unconsumed, so the caller sees the
  // digits still there.
  if (ec != std::errc()) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
  return AsciiLower(text).find(AsciiLower(needle)) != std::string::npos;
}

std::int64_t ContentLengthSize(const std::optional<std::string>& value) {
  if (!value) return -1;
  std::string_view text = TrimBlanks(*value);
  auto n = TakeNumber(text);
  // " 42 " gives 42. "42x", "-5" and an empty value give -1, because anything but blanks after the
  // digits rejects the value.
  if (!n || !TrimBlanks(text).empty() || *n == 2147483647) return -1;
  return *n;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  std::string_view text = TrimBlanks(value);
  // Both "bytes" and the ':' or '=' after it are optional. So "bytes=100-199/1000", "bytes
  // 100-199/1000" and a bare "100-199" all give start 100, end 199, total 1000.
  if (AsciiLower(text.substr(0, 5)) == "bytes") text.remove_prefix(5);
  SkipBlanks(text);
  if (!text.empty() && (text.front() == ':' || text.front() == '=')) text.remove_prefix(1);
  SkipBlanks(text);
  ContentRange range;
  auto start = TakeNumber(text);
  if (!start) return std::nullopt;
  range.start = *start;
  SkipBlanks(text);
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
    SkipBlanks(text);
    if (auto end = TakeNumber(text)) range.end = *end;
  }
  SkipBlanks(text);
  if (!text.empty() && text.front() == '/') {
    text.remove_prefix(1);
    SkipBlanks(text);
    if (auto total = TakeNumber(text)) range.total = *total;
  }
  // An absent end (-1) passes, but "200-100" is rejected.
  if (range.end >= 0 && range.end < range.start) return std::nullopt;
  return range;
}

std::optional<std::int64_t> UnsatisfiedRangeLength(std::string_view value) {
  std::string_view text = TrimBlanks(value);
  if (AsciiLower(text.substr(0, 5)) != "bytes") return std::nullopt;
  text.remove_prefix(5);
  SkipBlanks(text);
  if (text.empty() || text.front() != '*') return std::nullopt;
  text.remove_prefix(1);
  SkipBlanks(text);
  if (text.empty() || text.front() != '/') return std::nullopt;
  text.remove_prefix(1);
  SkipBlanks(text);
  auto length = TakeNumber(text);
  if (!length || !TrimBlanks(text).empty()) return std::nullopt;
  return length;
}

std::optional<std::string> MultipartByterangesBoundary(std::string_view contentType) {
  const std::string lower = AsciiLower(contentType);
  if (lower.find("multipart/byteranges") == std::string::npos &&
      lower.find("multipart/x-byteranges") == std::string::npos) {
    return std::nullopt;
  }
  // The position found in the lowered copy is applied to the original text, so the boundary keeps
  // its case. The 9 skipped below is the length of "boundary=".
  const auto at = lower.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = contentType.substr(at + 9);
  bool quoted = !rest.empty() && rest.front() == '"';
  if (quoted) rest.remove_prefix(1);
  std::size_t n = 0;
  while (n < rest.size() && n < 380) {
    const char c = rest[n];
    // A quoted boundary ends only at its closing quote and may hold blanks. An unquoted one ends
    // at a blank or ';'. Either way it is cut at 380 characters.
    if (quoted ? c == '"' : (IsBlank(c) || c == ';')) break;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return std::string(rest.substr(0, n));
}

bool AcceptRangesNone(const std::optional<std::string>& value) {
  // A substring test: any value containing "none" in any case counts.
  return value && ContainsIgnoringCase(*value, "none");
}

bool ETagsDiffer(std::string_view stored, std::string_view received) {
  return AsciiLower(TrimBlanks(stored)) != AsciiLower(TrimBlanks(received));
}

std::optional<std::string> IfRangeValidator(const FileVersion& held) {
  if (held.etag) {
    const std::string_view tag = TrimBlanks(*held.etag);
    if (!tag.empty() && !tag.starts_with("W/") && !tag.starts_with("w/")) return std::string(tag);
  }
  if (held.lastModified) {
    const std::string_view date = TrimBlanks(*held.lastModified);
    if (!date.empty()) return std::string(date);
  }
  return std::nullopt;
}

bool IsAnotherVersion(const FileVersion& held, const FileVersion& answer) {
  if (held.etag && answer.etag) return ETagsDiffer(*held.etag, *answer.etag);
  if (!held.lastModified || !answer.lastModified) return false;
  const std::string_view a = TrimBlanks(*held.lastModified);
  const std::string_view b = TrimBlanks(*answer.lastModified);
  const auto da = util::ParseHTTPDate(a);
  const auto db = util::ParseHTTPDate(b);
  if (da && db) return *da != *db;
  // When either date fails to parse, the trimmed texts must match exactly, case included.
  return a != b;
}

DateAge ResponseDateAge(const std::optional<std::string>& date, values::AbsoluteTime now) {
  if (!date) return DateAge::kMissing;
  const auto when = util::ParseHTTPDate(TrimBlanks(*date));
  if (!when) return DateAge::kUnreadable;
  // The comparison is strict, so a Date exactly 30 days old is still recent. A Date in the future
  // gives a negative age and also counts as recent.
  return now - *when > kOldResponseSeconds ? DateAge::kOld : DateAge::kRecent;
}

}  // namespace engine
