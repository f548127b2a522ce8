#pragma once
// The status the desktop seams answer with: 0 for success, a negative code for the
// failure, as the stored window and icon code has always compared them.

#include "platform/files/os_error.h"
#include "platform/runtime/status.h"

namespace util {

using OSStatus = runtime::Status;
using runtime::kNoErr;
using runtime::kParamErr;
inline constexpr OSStatus kFileNotFoundErr = files::fnfErr;

}  // namespace util
