#pragma once
// The properties windows hang on their menu items (under the application's signature) and
// read back when an item is chosen; one code each, whichever window's menu holds the item.

#include "platform/values/fourcc.h"

namespace ui {

// A column chooser's item, in the main list's and the local pane's menus alike: the column
// the item shows or hides.
inline constexpr values::FourCharCode kColumnItemProperty = values::FourCC("Colu");

}  // namespace ui
