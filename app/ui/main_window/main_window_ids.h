#pragma once
// Control ids of the main window, for the code that finds its controls from elsewhere.

#include <cstdint>

#include "platform/values/fourcc.h"

namespace ui {

// Control ids of the main window (signature 'Truv').
namespace mainwindow {
inline constexpr std::int32_t kMainList = values::FourCC("DtBr");
inline constexpr std::int32_t kSourcePlaceholder = values::FourCC("FlQl");
inline constexpr std::int32_t kSourceList = values::FourCC("CLis");
inline constexpr std::int32_t kPaneGrip = values::FourCC("QWSp");
inline constexpr std::int32_t kFilterBar = 10000;
inline constexpr std::int32_t kBottomArea = 10001;
inline constexpr std::int32_t kStatusText = 10002;
inline constexpr std::int32_t kBandwidthButton = 10003;
inline constexpr std::int32_t kActionButton = 27;
inline constexpr std::int32_t kUploadsButton = 100;
inline constexpr std::int32_t kListArea = 2000;
inline constexpr std::int32_t kLocalPathBar = 2001;
inline constexpr std::int32_t kRemotePathBar = 2002;
inline constexpr std::int32_t kUnderSourceList = 100000;
inline constexpr std::int32_t kLocalPane = values::FourCC("QFbi");
inline constexpr std::int32_t kLocalSplit = values::FourCC("QFSi");
inline constexpr std::int32_t kShader = values::FourCC("Shae");
}  // namespace mainwindow

}  // namespace ui
