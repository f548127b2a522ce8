#pragma once
// A speed limit as the panes show it: kilobytes per second typed, bytes per second kept.

#include <cstdint>
#include <optional>
#include <string>

namespace toolbox {
class Control;
}

namespace prefs_window {

std::string KBytesText(std::int64_t bytes);
// The limit a field holds in bytes per second, kept within what the limiters hold;
// nothing when it is not a number of at least 1 KB/s.
std::optional<std::int32_t> LimitInField(const toolbox::Control& field);

}  // namespace prefs_window
