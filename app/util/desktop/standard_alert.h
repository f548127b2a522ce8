#pragma once
// The standard alert (movable, modal) with a finished message text, through the
// user-interface layer, for every layer that reports a failure to the user.

#include <cstdint>
#include <optional>
#include <string>

#include "app/util/desktop/standard_alert_service.h"

namespace util {

// Runs the alert; the item hit.
std::int16_t RunStandardAlertText(AlertType type, const std::string& message,
                                  const std::optional<std::string>& explanation);

}  // namespace util
