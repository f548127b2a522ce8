#pragma once
// A colour of 16-bit channels, as the settings keep the label colours and as icons are
// tinted with them.

#include <cstdint>

namespace util {

struct RGBColor {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  bool operator==(const RGBColor&) const = default;
};

}  // namespace util
