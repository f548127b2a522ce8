#include "platform/toolbox/windows/message_frame.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "platform/toolbox/app/app_icon.h"
#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {

Qt::WindowFlags MessageWindowFlags(bool close_box) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (close_box) flags |= Qt::WindowCloseButtonHint;
  return flags;
}

QWidget* MessageOwner(const QWidget* except) {
  auto owns = [except](const QWidget* w) {
    return w && w != except && w->isWindow() && w->isVisible() && w->windowType() != Qt::Popup &&
           w->windowType() != Qt::ToolTip;
  };
  if (QWidget* active = QApplication::activeWindow(); owns(active)) return active;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (owns(w)) return w;
  return nullptr;
}

void FrameAsMessage(QWidget& window, QWidget* owner) {
  if (const std::string name = ApplicationName(); !name.empty()) window.setWindowTitle(ToQString(name));
  if (!owner || owner == &window) return;
  // The transient link is between native windows: both are made now, before either shows.
  owner->winId();
  window.winId();
  if (QWindow* handle = window.windowHandle()) handle->setTransientParent(owner->windowHandle());
}

}  // namespace toolbox
