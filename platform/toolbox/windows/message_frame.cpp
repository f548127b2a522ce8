#include "platform/toolbox/windows/message_frame.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/toolbox/app/app_icon.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/windows/principal_window.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {

Qt::WindowFlags MessageWindowFlags(bool close_box) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (close_box) flags |= Qt::WindowCloseButtonHint;
  return flags;
}

namespace {
// Marks the windows framed as messages (FrameAsMessage).
constexpr char kMessageWindow[] = "truvaneMessageWindow";

bool IsMessage(const QWidget* w) {
  return w && w->property(kMessageWindow).toBool();
}

// The program's window whose native window is `handle`.
QWidget* WidgetOf(const QWindow* handle) {
  if (!handle) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == handle) return w;
  return nullptr;
}

// The window SetPrincipalWindow named, while it lives.
QPointer<QWidget>& Principal() {
  static QPointer<QWidget> principal;
  return principal;
}
}  // namespace

QWidget* MessageOwner(const QWidget* except) {
  // A window the window manager does not manage (the tray icon's, embedded in the tray) or
  // one minimized is in front of nothing: a window kept above it would be lost with it.
  // Nor does a message own: it is answered and closed while a window made beside it stays,
  // which would then name a window gone as its owner. The window a message stands over
  // takes its place.
  auto owns = [except](const QWidget* w) {
    return w && w != except && w->isWindow() && w->isVisible() && !w->isMinimized() &&
           w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip &&
           !w->windowFlags().testFlag(Qt::BypassWindowManagerHint) && !IsMessage(w);
  };
  QWidget* front = QApplication::activeWindow();
  for (int depth = 0; IsMessage(front) && depth < 8; ++depth)
    front = WidgetOf(front->windowHandle() ? front->windowHandle()->transientParent() : nullptr);
  if (owns(front)) return front;
  // With none of the program's windows in front, any other window shown (an inspector, a
  // log) is one the message has nothing to do with: one click on another window would hide
  // the message behind it. The principal window is what the message speaks for; while it
  // is not shown the message stands on its own.
  QWidget* principal = Principal().data();
  return owns(principal) ? principal : nullptr;
}

void SetPrincipalWindow(Window* window) {
  Principal() = window ? window->widget() : nullptr;
}

namespace {
// Whether `candidate` belongs to `window`, directly or through others.
bool BelongsTo(const QWindow* candidate, const QWindow* window) {
  for (const QWindow* w = candidate; w; w = w->transientParent())
    if (w == window) return true;
  return false;
}

// The toolkit names its hidden leader window as the owner of every dialog that has none,
// and a window manager keeps a dialog with the leader window as its owner with no window
// of the program's (or hides it with them). So a dialog without an owner shows as a
// top-level window of its own, its frame hints kept, and becomes a dialog again when it
// next shows with one.
constexpr char kOwnerlessDialog[] = "truvaneOwnerlessDialog";

void TakeWindowType(QWidget& window, bool owned) {
  const Qt::WindowFlags flags = window.windowFlags();
  const Qt::WindowType type = window.windowType();
  if (!owned && type == Qt::Dialog) {
    window.setProperty(kOwnerlessDialog, true);
    window.setWindowFlags((flags & ~Qt::WindowType_Mask) | Qt::Window);
  } else if (owned && type == Qt::Window && window.property(kOwnerlessDialog).toBool()) {
    window.setProperty(kOwnerlessDialog, false);
    window.setWindowFlags((flags & ~Qt::WindowType_Mask) | Qt::Dialog);
  }
}

// Writes the owner link of a window the display already shows: the toolkit writes it
// only as a window shows, so a window shown before its owner went would go on naming the
// owner's destroyed window.
void WriteShownOwner(QWindow& window, QWindow* owner) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !window.handle()) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  if (owner && owner->handle()) {
    const auto ownerId = static_cast<xcb_window_t>(owner->winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                        1, &ownerId);
  } else {
    xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
  }
  xcb_flush(connection);
}

// Watches every window that owns another: as an owner's native window goes (the window
// released, a chooser or an alert done, or the window made anew), each window it owns
// passes to the owner's own owner, or to none, while both links can still be read.
class OwnerWatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
      if (auto* going = qobject_cast<QWindow*>(watched)) HandOnOwnedWindows(*going);
    return QObject::eventFilter(watched, event);
  }

 private:
  static void HandOnOwnedWindows(QWindow& going) {
    for (QWindow* owned : QGuiApplication::allWindows()) {
      if (owned == &going || owned->transientParent() != &going) continue;
      QWindow* heir = going.transientParent();
      if (heir && BelongsTo(heir, owned)) heir = nullptr;
      owned->setTransientParent(heir);
      if (owned->isVisible()) WriteShownOwner(*owned, heir);
      if (heir) heir->installEventFilter(&Instance());
    }
  }

 public:
  static OwnerWatcher& Instance() {
    static OwnerWatcher* watcher = new OwnerWatcher;  // lives as long as the windows it watches
    return *watcher;
  }
};
}  // namespace

void SetWindowOwner(QWidget& window, QWidget* owner) {
  if (!owner) owner = MessageOwner(&window);
  if (owner == &window) owner = nullptr;
  // The transient link is between native windows: both are made now, before either shows.
  QWindow* ownerHandle = nullptr;
  if (owner) {
    owner->winId();
    ownerHandle = owner->windowHandle();
  }
  if (ownerHandle && window.windowHandle() && BelongsTo(ownerHandle, window.windowHandle()))
    ownerHandle = nullptr;
  // Before the native window is made: a change of type makes it anew.
  TakeWindowType(window, ownerHandle != nullptr);
  window.winId();
  QWindow* handle = window.windowHandle();
  if (!handle) return;
  handle->setTransientParent(ownerHandle);
  if (ownerHandle) ownerHandle->installEventFilter(&OwnerWatcher::Instance());
}

void FrameAsMessage(QWidget& window, QWidget* owner) {
  window.setProperty(kMessageWindow, true);
  if (const std::string name = ApplicationName(); !name.empty()) window.setWindowTitle(ToQString(name));
  if (owner && owner != &window) SetWindowOwner(window, owner);
}

}  // namespace toolbox
