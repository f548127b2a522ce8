#pragma once
// The application's signature 'Truv'. It stands wherever the application names itself by
// a code: the creator of its icons and of the files it marks, the class of its own events,
// and the creator under which its windows, controls and menu items carry their properties.
// Saved windows and scripts hold it, so it never changes.

#include "platform/values/fourcc.h"

namespace util {

inline constexpr values::FourCharCode kAppSignature = values::FourCC("Truv");

}  // namespace util
