/*
 * Inflates gzip or deflate HTTP bodies through zlib and decides from Content-Encoding,
 * Content-Type and the file name whether a body is decoded at all. A gzip inflater sets zlib up at
 * construction; a deflate one waits for its first non-empty input to choose between the zlib
 * wrapper and bare deflate data. Feed runs inflate over the caller's scratch block repeatedly,
 * passing each filled block to the sink until the input is used up, the stream ends, the sink
 * stops or zlib fails. An error or a stream end sticks for every later Feed.
 */
#include "app/engine/http/http_content_decoding.h"

#include <zlib.h>

#include "app/engine/http/http_header_values.h"

namespace engine {

struct GzipInflater::State {
  z_stream stream{};
};

GzipInflater::GzipInflater(Coding coding) : state_(std::make_unique<State>()), coding_(coding) {
  if (coding_ == Coding::kDeflate) {
    // Deflate is ok but not started, so the destructor skips inflateEnd until Feed has set zlib
    // up.
    ok_ = true;
    return;
  }
  // 15 window bits + 16: a gzip wrapper, not zlib's own.
  ok_ = started_ = inflateInit2(&state_->stream, 15 + 16) == Z_OK;
}

GzipInflater::~GzipInflater() {
  if (started_) inflateEnd(&state_->stream);
}

GzipInflater::Result GzipInflater::Feed(std::string_view input, char* scratch, std::size_t scratchSize,
                                        const Sink& sink) {
  if (!ok_ || error_ != 0) return Result::kError;
  if (finished_) return Result::kStreamEnd;
  if (!started_) {
    if (input.empty()) return Result::kOk;
    // A zlib stream starts with a deflate method byte whose pair with the next is a
    // multiple of 31; anything else is taken for bare deflate data (negative window bits).
    const auto b0 = static_cast<unsigned char>(input[0]);
    // The low nibble names the deflate method and the high nibble the window size; with a single
    // byte in hand, the pair check is skipped.
    const bool zlib = (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 &&
                      (input.size() < 2 || (b0 * 256 + static_cast<unsigned char>(input[1])) % 31 == 0);
    ok_ = started_ = inflateInit2(&state_->stream, zlib ? 15 : -15) == Z_OK;
    if (!ok_) return Result::kError;
  }
  z_stream& z = state_->stream;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(scratch);
    z.avail_out = static_cast<uInt>(scratchSize);
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const std::size_t produced = scratchSize - z.avail_out;
    // Z_BUF_ERROR with nothing produced and all input used means zlib only wants more input, not
    // that the data is bad.
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced == 0 && z.avail_in == 0)) {
      error_ = rc;
      return Result::kError;
    }
    // A stop leaves no error and does not finish the stream, so a later Feed resumes decoding.
    if (produced > 0 && !sink(scratch, produced)) return Result::kStopped;
    if (rc == Z_STREAM_END) {
      finished_ = true;
      return Result::kStreamEnd;
    }
    // More output may wait inside zlib while the scratch block came back full.
    if (z.avail_in == 0 && z.avail_out != 0) return Result::kOk;
    // zlib could make no progress with the room given, so the rest waits for the next Feed.
    if (rc == Z_BUF_ERROR) return Result::kOk;
  }
}

bool ContentEncodingIsGzip(std::string_view value) {
  const std::string v = AsciiLower(TrimBlanks(value));
  return v == "gzip" || v == "x-gzip";
}

bool ContentEncodingIsDeflate(std::string_view value) {
  return AsciiLower(TrimBlanks(value)) == "deflate";
}

bool GzipBodyIsTheFile(const std::optional<std::string>& contentType, std::string_view fileName) {
  if (contentType) {
    // Parameters after ';' are dropped and case ignored, so "Application/GZIP; q=1" counts as a
    // gzip archive.
    const std::string type =
        AsciiLower(TrimBlanks(std::string_view(*contentType).substr(0, contentType->find(';'))));
    if (type == "application/gzip" || type == "application/x-gzip" || type == "application/x-gunzip")
      return true;
  }
  const std::string name = AsciiLower(fileName);
  for (const std::string_view suffix : {".gz", ".tgz", ".svgz"}) {
    // The name must be longer than the suffix: a name that is just ".gz" does not count.
    if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace engine
