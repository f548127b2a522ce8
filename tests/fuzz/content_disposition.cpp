// A Content-Disposition field of a hostile server: the name it gives must be one the
// download folder can hold, and never a way out of it.

#include "app/engine/http/http_response_names.h"
#include "app/util/files/file_names.h"
#include "platform/values/text/utf16.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const values::Url url = *values::Url::Create("http://fuzz.test/dir/fallback.bin");
  const std::string field(fuzz::AsText(data, size));
  (void)engine::FileNameFromContentDisposition(field);
  const std::string name = engine::FileNameForResponse(field, url);
  TRUVANE_FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  TRUVANE_FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
  TRUVANE_FUZZ_CHECK(name.front() != '.');
  TRUVANE_FUZZ_CHECK(values::IsValidUtf8(name));
  TRUVANE_FUZZ_CHECK(util::ValidateFileName(name, false));
  return 0;
}
