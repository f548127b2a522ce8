/*
 * Reads the modifier keys held now from Qt and turns them into KeyModifier bits; before the
 * application object exists, it reports none.
 */
#include "platform/toolbox/services/modifiers.h"

#include <QGuiApplication>

namespace toolbox {

unsigned GetCurrentKeyModifiers() {
  if (!QGuiApplication::instance()) return 0;
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  unsigned out = 0;
  if (m & Qt::ShiftModifier) out |= kModifierShift;
  // Qt's Meta maps to kModifierControl and Qt's Control to kModifierCommand, the primary shortcut
  // key.
  if (m & Qt::MetaModifier) out |= kModifierControl;
  if (m & Qt::AltModifier) out |= kModifierOption;
  if (m & Qt::ControlModifier) out |= kModifierCommand;
  return out;
}

bool IsOptionKeyDown() {
  return (GetCurrentKeyModifiers() & kModifierOption) != 0;
}

}  // namespace toolbox
