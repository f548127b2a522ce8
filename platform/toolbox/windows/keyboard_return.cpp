#include "platform/toolbox/windows/keyboard_return.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace toolbox {
namespace {

// How long after the close a window manager's own choice is still taken back: its answer
// to an unmapping comes within a few passes of its loop, also on a loaded machine.
constexpr int kWatchMilliseconds = 3000;

bool CanTakeKeyboard(const QWidget* w) {
  return w && w->isVisible() && !w->isMinimized();
}

// Lives for one close: deletes itself when its time is up, the owner goes, a person clicks
// or a new window takes the keyboard.
class KeyboardReturn : public QObject {
 public:
  explicit KeyboardReturn(QWidget* owner) : owner_(owner) {
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->isVisible() && w != owner->windowHandle()) shown_.insert(w);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &KeyboardReturn::FocusMoved);
    qApp->installEventFilter(this);
    QTimer::singleShot(kWatchMilliseconds, this, [this] { deleteLater(); });
    owner->activateWindow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress)
      Stop();
    return QObject::eventFilter(watched, event);
  }

 private:
  void FocusMoved(QWindow* now) {
    if (!CanTakeKeyboard(owner_)) return Stop();
    QWindow* own = owner_->windowHandle();
    if (!own || now == own || (now && BelongsTo(now, own))) return;
    // A window that was not shown at the close came with the answer: it keeps the keyboard.
    if (now && !shown_.contains(TopOf(now))) return Stop();
    owner_->activateWindow();
  }
  static QWindow* TopOf(QWindow* w) {
    while (w && w->parent()) w = w->parent();
    return w;
  }
  // A window that belongs to the owner (a sheet or chooser of its own) may have it.
  static bool BelongsTo(QWindow* w, const QWindow* owner) {
    for (QWindow* t = TopOf(w); t; t = t->transientParent())
      if (t == owner) return true;
    return false;
  }
  void Stop() {
    disconnect(qGuiApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    deleteLater();
  }

  QPointer<QWidget> owner_;
  QSet<QWindow*> shown_;
};

}  // namespace

void GiveKeyboardBack(QWidget* owner) {
  if (!CanTakeKeyboard(owner) || !qApp) return;
  new KeyboardReturn(owner);
}

}  // namespace toolbox
