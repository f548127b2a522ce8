// Bodies servers send compressed (gzip, deflate in both forms), asked for or not: each
// decoded in small slices, as they arrive, into a bounded output.

#include <cstdlib>
#include <string_view>

#include "app/engine/http/http_content_decoding.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::AsText(data, size);
  for (const auto coding : {engine::GzipInflater::Coding::kGzip, engine::GzipInflater::Coding::kDeflate}) {
    engine::GzipInflater inflater(coding);
    if (!inflater.ok()) continue;
    char scratch[4096];
    std::size_t decoded = 0;
    // The bound a reader keeps: a body that unpacks past it is cut there.
    const auto sink = [&](const char*, std::size_t n) {
      decoded += n;
      return decoded < (1u << 20);
    };
    for (std::size_t at = 0; at < body.size(); at += 997) {
      const auto result = inflater.Feed(body.substr(at, 997), scratch, sizeof scratch, sink);
      if (result != engine::GzipInflater::Result::kOk) break;
    }
    if (decoded > (1u << 20) + sizeof scratch) std::abort();
  }
  return 0;
}
