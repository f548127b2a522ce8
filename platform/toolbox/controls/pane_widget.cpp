/*
 * Puts a toolbox widget into a user pane's widget so that it fills it, and takes pictures of
 * widgets whether or not they were ever shown.
 */
#include "platform/toolbox/controls/pane_widget.h"

#include <QLayout>
#include <QVBoxLayout>

#include "platform/toolbox/drawing/image_impl.h"

namespace toolbox {

void FillPane(QWidget* host, QWidget* widget) {
  auto* layout = host->layout();
  // The host gets a zero-margin vertical layout the first time; a host that already has a layout
  // keeps it and has the widget appended.
  if (!layout) {
    layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  widget->setParent(host);
  layout->addWidget(widget);
  widget->show();
}

Image GrabWidget(QWidget* widget) {
  widget->ensurePolished();
  // A parentless widget not yet created is marked so that grabbing it does not put it on the
  // screen.
  if (!widget->parentWidget() && !widget->testAttribute(Qt::WA_WState_Created))
    widget->setAttribute(Qt::WA_DontShowOnScreen);
  return FromQImage(widget->grab().toImage());
}

}  // namespace toolbox
