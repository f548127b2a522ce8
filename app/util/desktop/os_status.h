#pragma once
// The status the desktop seams answer with: 0 for success, a negative code for the
// failure, as the stored window and icon code has always compared them.

#include <cstdint>

namespace util {

using OSStatus = std::int32_t;
inline constexpr OSStatus kNoErr = 0;
inline constexpr OSStatus kParamErr = -50;
inline constexpr OSStatus kFileNotFoundErr = -43;

}  // namespace util
