/*
 * Maps the point up through every parent widget to the window's widget, so the offsets of
 * enclosing panes are counted.
 */
#include "platform/toolbox/controls/control_geometry.h"

#include <QPointF>
#include <QWidget>

#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {

Point ControlPointInWindow(const Control& control, Point local) {
  const QPointF at = control.widget()->mapTo(control.window().widget(), QPointF(local.x, local.y));
  return {at.x(), at.y()};
}

}  // namespace toolbox
