#pragma once
// The toolbar's icons, by their type under the application's creator: a PNG of the type's
// name in the resource folder when there is one, else the program's own drawing.

#include <optional>

#include "platform/toolbox/drawing/image.h"
#include "platform/values/fourcc.h"

namespace ui {

// The toolbar's own icon types (the file host's is util::kIconFileHost).
inline constexpr values::FourCharCode kToolbarIconAdd = values::FourCC("_TAd");
inline constexpr values::FourCharCode kToolbarIconEdit = values::FourCC("_TEd");
inline constexpr values::FourCharCode kToolbarIconStop = values::FourCC("_TSt");
inline constexpr values::FourCharCode kToolbarIconDownloadFolder = values::FourCC("_TDF");
inline constexpr values::FourCharCode kToolbarIconSchedule = values::FourCC("_Tsc");
inline constexpr values::FourCharCode kToolbarIconRemove = values::FourCC("_TRm");
inline constexpr values::FourCharCode kToolbarIconClearQueue = values::FourCC("fldr");
inline constexpr values::FourCharCode kToolbarIconClearInactive = values::FourCC("_TCI");
inline constexpr values::FourCharCode kToolbarIconStart = values::FourCC("_TDo");
inline constexpr values::FourCharCode kToolbarIconUpload = values::FourCC("_Tup");
inline constexpr values::FourCharCode kToolbarIconTransferLog = values::FourCC("_TLo");
inline constexpr values::FourCharCode kToolbarIconAddFromPage = values::FourCC("_TaF");
inline constexpr values::FourCharCode kToolbarIconReveal = values::FourCC("_TRv");

std::optional<toolbox::Image> GetToolbarIcon(values::FourCharCode type);

}  // namespace ui
