// Referers handed over by browsers, scripts and peers: the account is taken out, what is
// left parses and has none to take out nor a fragment, and cleaning it again changes nothing.

#include <cstdlib>

#include "app/util/text/url_utilities.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::string> clean = util::RefererWithoutAccount(fuzz::AsText(data, size));
  if (!clean) return 0;
  if (clean->size() > size || util::RefererWithoutAccount(*clean) != clean) std::abort();
  if (clean->find('#') != std::string::npos) std::abort();
  const std::optional<values::Url> url = values::Url::Create(*clean);
  if (!url || url->ComponentRange(values::UrlComponent::kUserInfo).present) std::abort();
  return 0;
}
