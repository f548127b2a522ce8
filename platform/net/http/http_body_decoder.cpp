/*
 * Decides how a response body ends and steps over its framing bytes. ForResponse picks a framing
 * from the method, the status and the headers. Advance is then called repeatedly on the bytes
 * after the head, each time returning how much input it used and where one run of body bytes lies.
 * CountBody and InputEnded report bytes taken elsewhere and the end of the connection. The state
 * leaves kBody once, for kDone or kError, and later calls change nothing.
 */
#include "platform/net/http/http_body_decoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "platform/values/text/ascii.h"

namespace net {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ContainsChunked(std::string_view te) {
  // The last coding decides; "chunked" anywhere in the list is good enough in practice.
  return values::AsciiLower(te).find("chunked") != std::string::npos;
}

// Only decimal digits, at most 2^63 - 1. Repeated fields arrive joined ("5, 5"); they
// must agree.
std::optional<std::int64_t> ParseContentLength(std::string_view field) {
  // "5, 5" reads as 5, while "5, 6", "", "+5" and a value too large for int64 give nothing.
  std::optional<std::int64_t> length;
  while (true) {
    const std::size_t comma = field.find(',');
    std::string_view v = field.substr(0, comma);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // The digit check rejects a sign or an inner blank before from_chars sees the text, since
    // from_chars alone would accept "-1".
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::int64_t n = 0;
    const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars reports out_of_range for values above 2^63 - 1, so those fail here.
    if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return std::nullopt;
    if (length && *length != n) return std::nullopt;
    length = n;
    if (comma == std::string_view::npos) return length;
    field.remove_prefix(comma + 1);
  }
}

}  // namespace

HttpBodyDecoder::HttpBodyDecoder(Framing framing, std::int64_t length)
    : framing_(framing), state_(State::kBody) {
  // No body, or a length of zero or less, is finished before any byte arrives.
  if (framing == Framing::kNone || (framing == Framing::kLength && length <= 0)) state_ = State::kDone;
  if (framing == Framing::kLength && length > 0) remaining_ = static_cast<std::uint64_t>(length);
}

HttpBodyDecoder HttpBodyDecoder::ForResponse(const HttpResponseHead& head, std::string_view method) {
  const int code = head.StatusCode();
  // These answers never carry a body, whatever their headers say.
  if (HeaderNameEquals(method, "HEAD") || (code >= 100 && code < 200) || code == 204 || code == 304)
    return HttpBodyDecoder(Framing::kNone);
  // A successful CONNECT turns the connection into a tunnel: no body of its own.
  if (HeaderNameEquals(method, "CONNECT") && code >= 200 && code < 300)
    return HttpBodyDecoder(Framing::kNone);
  // Chunked framing is checked before Content-Length, so a response that sends both is read as
  // chunked.
  if (auto te = head.Header("Transfer-Encoding"); te && ContainsChunked(*te))
    return HttpBodyDecoder(Framing::kChunked);
  if (auto cl = head.Header("Content-Length")) {
    // A length that cannot be read says nothing about where the body ends; reading to
    // the close instead would take a cut-off body for a whole one.
    const std::optional<std::int64_t> n = ParseContentLength(*cl);
    if (!n) {
      // Returned already in kError, so the caller never reads it as a body.
      HttpBodyDecoder invalid(Framing::kLength, 0);
      invalid.state_ = State::kError;
      return invalid;
    }
    return HttpBodyDecoder(Framing::kLength, *n);
  }
  return HttpBodyDecoder(Framing::kUntilClose);
}

// Chunked and until-close bodies report -1 while reading and 0 once done.
std::int64_t HttpBodyDecoder::Remaining() const {
  if (framing_ == Framing::kLength) return static_cast<std::int64_t>(remaining_);
  return state_ == State::kDone ? 0 : -1;
}

void HttpBodyDecoder::InputEnded() {
  if (state_ != State::kBody) return;
  // Running out of input ends an until-close body normally, but for a length or chunked body it
  // means the body was cut short.
  state_ = framing_ == Framing::kUntilClose ? State::kDone : State::kError;
}

void HttpBodyDecoder::CountBody(std::size_t count) {
  if (state_ != State::kBody || framing_ != Framing::kLength) return;
  // Clamped so that a count above the remainder ends the body instead of wrapping around.
  remaining_ -= std::min<std::uint64_t>(remaining_, count);
  if (remaining_ == 0) state_ = State::kDone;
}

HttpBodyDecoder::Step HttpBodyDecoder::Advance(std::string_view in, std::size_t max_body) {
  Step step;
  if (state_ != State::kBody) return step;
  switch (framing_) {
    case Framing::kNone:
      state_ = State::kDone;
      return step;
    case Framing::kUntilClose:
      // An until-close body never finishes here, and only InputEnded ends it.
      step.body_size = std::min(in.size(), max_body);
      step.consumed = step.body_size;
      return step;
    case Framing::kLength: {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>({remaining_, in.size(), max_body}));
      step.body_size = n;
      step.consumed = n;
      remaining_ -= n;
      if (remaining_ == 0) state_ = State::kDone;
      return step;
    }
    case Framing::kChunked:
      break;
  }

  std::size_t i = 0;
  while (i < in.size() && state_ == State::kBody) {
    const char c = in[i];
    switch (phase_) {
      // Example: "1a\r\n" sets remaining_ to 26 and moves through kSizeLf to kData, while "0\r\n"
      // leads to the trailers instead.
      case ChunkPhase::kSize: {
        const int h = HexValue(c);
        if (h >= 0) {
          // 15 hex digits keep the size far from overflow and far above any real chunk.
          if (++size_digits_ > 15) {
            state_ = State::kError;
            break;
          }
          remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(h);
          ++i;
        } else if (size_digits_ == 0) {
          state_ = State::kError;
        } else if (c == ';' || c == ' ' || c == '\t') {
          phase_ = ChunkPhase::kSizeExtension;
          ++i;
        } else if (c == '\r') {
          phase_ = ChunkPhase::kSizeLf;
          ++i;
        } else if (c == '\n') {
          // A bare line feed is accepted in place of CRLF, here and after chunk data.
          phase_ = remaining_ ? ChunkPhase::kData : ChunkPhase::kTrailerLineStart;
          ++i;
        } else {
          state_ = State::kError;
        }
        break;
      }
      // Chunk extensions are skipped unread up to the line feed.
      case ChunkPhase::kSizeExtension:
        if (c == '\n') phase_ = remaining_ ? ChunkPhase::kData : ChunkPhase::kTrailerLineStart;
        ++i;
        break;
      case ChunkPhase::kSizeLf:
        if (c != '\n') {
          state_ = State::kError;
          break;
        }
        phase_ = remaining_ ? ChunkPhase::kData : ChunkPhase::kTrailerLineStart;
        ++i;
        break;
      case ChunkPhase::kData: {
        // Hand out one run of body bytes per call: the caller copies it and comes back.
        if (max_body == 0) {
          // Only the framing bytes before the data count as consumed, so the next call resumes at
          // the data.
          step.consumed = i;
          return step;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>({remaining_, in.size() - i, max_body}));
        step.body_offset = i;
        step.body_size = n;
        remaining_ -= n;
        i += n;
        // After the last byte of a chunk, its line end must follow before the next size line.
        if (remaining_ == 0) phase_ = ChunkPhase::kDataCr;
        step.consumed = i;
        return step;
      }
      case ChunkPhase::kDataCr:
        if (c == '\r') {
          phase_ = ChunkPhase::kDataLf;
          ++i;
        } else if (c == '\n') {
          phase_ = ChunkPhase::kSize;
          size_digits_ = 0;
          ++i;
        } else {
          state_ = State::kError;
        }
        break;
      case ChunkPhase::kDataLf:
        if (c != '\n') {
          state_ = State::kError;
          break;
        }
        phase_ = ChunkPhase::kSize;
        size_digits_ = 0;
        ++i;
        break;
      // Trailer fields are skipped line by line, and an empty line, CRLF or bare LF, ends the
      // body.
      case ChunkPhase::kTrailerLineStart:
        if (c == '\r') {
          phase_ = ChunkPhase::kTrailerLf;
        } else if (c == '\n') {
          state_ = State::kDone;
        } else {
          phase_ = ChunkPhase::kTrailerLine;
        }
        ++i;
        break;
      case ChunkPhase::kTrailerLine:
        if (c == '\n') phase_ = ChunkPhase::kTrailerLineStart;
        ++i;
        break;
      case ChunkPhase::kTrailerLf:
        if (c != '\n') {
          state_ = State::kError;
          break;
        }
        state_ = State::kDone;
        ++i;
        break;
    }
  }
  // The loop stops as soon as the state leaves kBody, so bytes past the final trailer line stay
  // unconsumed for the next response on the connection.
  step.consumed = i;
  return step;
}

}  // namespace net
