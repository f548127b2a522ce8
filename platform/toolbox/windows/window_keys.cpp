#include "platform/toolbox/windows/window_keys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cctype>

#include "platform/toolbox/services/modifiers.h"

namespace toolbox {
namespace {

constexpr Qt::KeyboardModifiers kCompared =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

class KeyCommandFilter : public QObject {
 public:
  KeyCommandFilter(QWidget* widget, Window& window, int key, Qt::KeyboardModifiers modifiers,
                   FourCharCode command)
      : QObject(widget),
        widget_(widget),
        window_(window.weak_from_this()),
        key_(key),
        modifiers_(modifiers),
        command_(command) {}

  // Installed on the application: the key reaches the filter before any widget of the
  // window, whichever of them has the focus (a view that takes every key included).
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    if (static_cast<QWidget*>(watched)->window() != widget_) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != key_ || (key->modifiers() & kCompared) != modifiers_) return false;
    // Later, outside the widget's own event handling: the command may release the window.
    QTimer::singleShot(0, qApp, [window = window_, command = command_] {
      if (auto w = window.lock(); w && !w->IsReleased()) w->ProcessCommand(command);
    });
    return true;
  }

 private:
  QWidget* widget_;
  std::weak_ptr<Window> window_;
  int key_;
  Qt::KeyboardModifiers modifiers_;
  FourCharCode command_;
};

}  // namespace

void AddWindowKeyCommand(Window& window, char key, unsigned modifiers, FourCharCode command) {
  QWidget* widget = window.widget();
  if (!widget) return;
  Qt::KeyboardModifiers wanted = Qt::ControlModifier;
  if (modifiers & kModifierShift) wanted |= Qt::ShiftModifier;
  if (modifiers & kModifierOption) wanted |= Qt::AltModifier;
  const int qtKey = Qt::Key_A + (std::toupper(static_cast<unsigned char>(key)) - 'A');
  qApp->installEventFilter(new KeyCommandFilter(widget, window, qtKey, wanted, command));
}

}  // namespace toolbox
