#include "platform/values/text/counted_text.h"

#include "platform/values/text/localize.h"

namespace values {

std::string LocalizedCount(std::string_view key, long long count) {
  if (count == 1) {
    std::string singular(key);
    singular += kSingularSuffix;
    // A key the table does not hold comes back as it is.
    std::string text = Localized(singular);
    if (text != singular) return text;
  }
  return Localized(key);
}

}  // namespace values
