#pragma once
// What every layer asks when it reports a failure to the user: a standard alert, movable
// and modal, with a finished message text. The helper over it is standard_alert.h.
//
// The windows install their alert at start-up with StandardAlertSlot::Set(). Until then
// (and in headless runs) the default answers every alert with its default button (item 1).
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/runtime/seams/service_slot.h"

namespace util {

enum class AlertType : std::uint8_t { kStop, kNote, kCaution, kPlain };

class StandardAlertService {
 public:
  virtual ~StandardAlertService() = default;
  // The item hit (1 = default button).
  virtual std::int16_t RunStandardAlert(AlertType type, const std::string& message,
                                        const std::optional<std::string>& explanation) = 0;
};

class DefaultButtonAlerts : public StandardAlertService {
 public:
  std::int16_t RunStandardAlert(AlertType, const std::string&, const std::optional<std::string>&) override {
    return 1;
  }
};

using StandardAlertSlot = runtime::ServiceSlot<StandardAlertService, DefaultButtonAlerts>;

}  // namespace util
