#pragma once
// Thin helpers over the user-interface layer (app/ui/services and app/util/desktop) that the windows'
// code uses: controls by the application signature and a number, menu marks and
// separators, cached window descriptions, centring a window that has no saved place, the
// user's attention and the About window. The standard alert, which the layers below the
// windows also raise, is in app/util/desktop/standard_alert.h.

#include <cstdint>
#include <string>

#include "app/ui/services/control_lookup_service.h"
#include "app/ui/services/menu_items_service.h"
#include "app/ui/services/nib_service.h"
#include "app/ui/services/ui_handles.h"

namespace ui {

// The control {`Truv`, id} of the window; the layer's error when there is none (out
// untouched then).
OSStatus GetAppControlByID(WindowRef window, std::int32_t id, ControlRef* out);

// Removes the mark of every item; kParamErr when no menu is given.
OSStatus ClearMenuItemMarks(MenuRef menu);

// Appends a separator ("-") unless the menu is empty or already ends with one.
void AppendMenuSeparatorIfNeeded(MenuRef menu);

// The window description of that name, made on first use and kept for the program's
// life; a failed look-up is not remembered, so the next call tries again.
NibRef GetCachedNibReference(const std::string& name);

// Centres the window, then lets a frame saved under its autosave name win: only a window
// without a saved frame stays centred.
void CenterIfNotSet(WindowRef window);

// Draws the user's attention to the application (its task-bar entry flashes), unless the
// setting "NoDockBounces" is on or the application is in front (or which application is
// in front cannot be told): briefly when "BounceCount" is 1, else until the application
// comes to the front.
void RequestUserAttention();

// The About window, with the program's version.
void ShowAboutWindow();

}  // namespace ui
