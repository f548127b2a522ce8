#pragma once
// The zoom box's event: a window being maximised by its frame's button (or the window
// manager) first asks its handlers; when one handles it, the window does not stay maximised
// and the handler decides what the zoom means (the main window hands over to the mini window).
// Kept apart from window.h so that the few handlers of it do not make everyone rebuild.

#include <cstdint>

namespace toolbox {

inline constexpr std::uint32_t kEventWindowZoom = 75;

}  // namespace toolbox
