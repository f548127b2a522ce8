#pragma once
// The Qt side shared by the toolbox's own controls that a window places in one of its user
// panes (lists, column browsers, tab strips); internal to the toolbox.

#include <QWidget>

#include "platform/toolbox/drawing/image.h"

namespace toolbox {

// Puts `widget` into `host` (a user pane's widget) so that it fills the pane.
void FillPane(QWidget* host, QWidget* widget);

// A picture of `widget` as it stands; one that was never shown is drawn without being put
// on the screen.
Image GrabWidget(QWidget* widget);

}  // namespace toolbox
