#pragma once
// The desktop names the windows' code writes without a prefix: the status codes, the
// alert kinds, icons, drawing contexts and window handles, which the helpers below the
// windows (app/util/desktop) declare because they say them too.

#include "app/util/desktop/app_signature.h"
#include "app/util/desktop/icon_drawing_service.h"
#include "app/util/desktop/icon_service.h"
#include "app/util/desktop/os_status.h"
#include "app/util/desktop/standard_alert_service.h"
#include "app/util/desktop/window_frame_service.h"

namespace ui {

using util::AlertType;
using util::CGContextRef;
using util::GraphicsContextObject;
using util::Icon;
using util::IconRef;
using util::kAppSignature;
using util::kFileNotFoundErr;
using util::kNoErr;
using util::kParamErr;
using util::OSStatus;
using util::RGBColor;
using util::WindowObject;
using util::WindowRef;

}  // namespace ui
