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

namespace {
// Whether `candidate` belongs to `window`, directly or through others.
bool BelongsTo(const QWindow* candidate, const QWindow* window) {
  for (const QWindow* w = candidate; w; w = w->transientParent())
    if (w == window) return true;
  return false;
}
}  // namespace

void SetWindowOwner(QWidget& window, QWidget* owner) {
  if (!owner) owner = MessageOwner(&window);
  if (owner == &window) owner = nullptr;
  // The transient link is between native windows: both are made now, before either shows.
  window.winId();
  QWindow* handle = window.windowHandle();
  if (!handle) return;
  QWindow* ownerHandle = nullptr;
  if (owner) {
    owner->winId();
    ownerHandle = owner->windowHandle();
  }
  if (ownerHandle && BelongsTo(ownerHandle, handle)) ownerHandle = nullptr;
  handle->setTransientParent(ownerHandle);
}

void FrameAsMessage(QWidget& window, QWidget* owner) {
  if (const std::string name = ApplicationName(); !name.empty()) window.setWindowTitle(ToQString(name));
  if (owner && owner != &window) SetWindowOwner(window, owner);
}

}  // namespace toolbox
