// Preference files that may be damaged, read for what still reads of them: what is kept is a
// dictionary with something in it, and a whole list reads as it does when read whole.

#include <string>

#include "platform/prefs/preference_file.h"
#include "platform/values/plist/plist.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  std::string damage;
  const std::optional<values::Dictionary> salvaged = prefs::SalvageDomainText(text, damage);
  if (salvaged) TRUVANE_FUZZ_CHECK(!salvaged->empty());
  const auto whole = values::ReadPropertyList(std::span(data, size));
  if (whole && whole->IsDictionary() && !whole->AsDictionary()->empty() && salvaged && damage.empty())
    TRUVANE_FUZZ_CHECK(*salvaged == *whole->AsDictionary());
  return 0;
}
