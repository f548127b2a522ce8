/*
 * Gives the settings' share port when it is usable, and otherwise nothing, logging why the port is
 * refused unless it is the one refused last time.
 */
#include "app/sharing/listener/share_port.h"

#include <atomic>
#include <string>

#include "app/util/helpers/task_helpers.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/text/format.h"

namespace sharing {

std::optional<std::uint16_t> UsableSharePort() {
  const std::uint16_t port = util::CurrentSettings()->sharePort;
  if (port != 0 && port != 65535) return port;
  // -1 before any refusal: a value the port cannot take.
  static std::atomic<std::int32_t> lastRefused{-1};
  // exchange returns the value stored before, so 0 then 65535 logs twice and a second 65535 logs
  // nothing.
  if (lastRefused.exchange(port) != port) {
    const std::string why = port == 0 ? "it names no port" : "the file server needs the port above it";
    util::PostLogMessageEvent(
        values::Format("The share port %d cannot be used: %@", {static_cast<int>(port), why}));
  }
  return std::nullopt;
}

}  // namespace sharing
