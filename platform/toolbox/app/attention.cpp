#include "platform/toolbox/app/attention.h"

#include <QApplication>
#include <QWidget>

namespace toolbox {

void RequestAttentionFor(std::chrono::milliseconds duration) {
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) return;
  QWidget* any = QApplication::activeWindow();
  if (!any) {
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops)
      if (w->isVisible()) any = w;
  }
  // Qt clears the mark itself after a duration, and at activation either way.
  if (any) QApplication::alert(any, static_cast<int>(duration.count()));
}

}  // namespace toolbox
