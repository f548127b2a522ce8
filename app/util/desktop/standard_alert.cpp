/*
 * Runs the standard alert through the service installed in StandardAlertSlot and returns the item
 * hit.
 */
#include "app/util/desktop/standard_alert.h"

namespace util {

std::int16_t RunStandardAlertText(AlertType type, const std::string& message,
                                  const std::optional<std::string>& explanation) {
  return StandardAlertSlot::Get().RunStandardAlert(type, message, explanation);
}

}  // namespace util
