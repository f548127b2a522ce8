// Referers handed over by browsers, scripts and peers: the account is taken out, and
// what is left has none to take out.

#include <cstdlib>

#include "app/util/text/url_utilities.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string clean = util::RefererWithoutAccount(fuzz::AsText(data, size));
  if (clean.size() > size || util::RefererWithoutAccount(clean) != clean) std::abort();
  return 0;
}
