// The version file of a partial download: a file on disk that a crash may have cut short
// or a person may have edited.

#include "app/engine/task/version_file.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::optional<engine::ResumeVersion> version = engine::ParseVersionFile(text);
  if (!version) return 0;
  // Whatever was read writes back as a text that reads as the same version.
  TRUVANE_FUZZ_CHECK(!version->size || *version->size >= 0);
  TRUVANE_FUZZ_CHECK(engine::ParseVersionFile(engine::FormatVersionFile(*version)) == version);
  return 0;
}
