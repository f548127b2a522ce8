#pragma once
// Where a control's points are in its window. A control may sit inside panes whose origins
// its Bounds() (relative to its parent) does not count, and the window's coordinates, from
// which menus and sheets are placed, begin above the content, at the menu bar and toolbar.

#include "platform/toolbox/drawing/geometry.h"

namespace toolbox {

class Control;

// A point of the control's own coordinates in its window's.
Point ControlPointInWindow(const Control& control, Point local);

}  // namespace toolbox
