// The texts a server names a file's version or length by when a download resumes: an FTP
// MDTM or SIZE reply line and the Content-Range of an HTTP 416 answer; and the PASV line
// that names where the data comes from.

#include <string>

#include "app/engine/ftp/ftp_reply.h"
#include "app/engine/http/http_header_values.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  if (auto time = engine::ParseFTPModificationTimeReply(text)) {
    // Fourteen digits, perhaps a short fraction: never more than the line held.
    TRUVANE_FUZZ_CHECK(time->size() >= 14 && time->size() <= 24 && time->size() < text.size());
    TRUVANE_FUZZ_CHECK(time->find_first_not_of("0123456789.") == std::string::npos);
  }
  if (auto length = engine::UnsatisfiedRangeLength(text)) TRUVANE_FUZZ_CHECK(*length >= 0);
  if (auto size = engine::ParseFTPSizeReply(text)) TRUVANE_FUZZ_CHECK(*size >= 0);
  (void)engine::ParseFTPPassiveReply(text);
  return 0;
}
