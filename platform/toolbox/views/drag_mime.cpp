/*
 * Translates between Qt's drag types and the toolkit's. Incoming MIME data is reduced to a
 * DragPayload of the private type, the URI list and plain text, then decoded into a Drag. Qt's
 * keyboard modifiers and drop actions become toolkit bits. Outgoing payloads become a new
 * QMimeData.
 */
#include "platform/toolbox/views/drag_mime.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>

namespace toolbox {

unsigned ModifiersOfQt(Qt::KeyboardModifiers m) {
  unsigned out = 0;
  // The bits are the KeyModifier values: shift 1, control 2, option 4, command 8. Qt's Control key
  // becomes the command bit.
  if (m & Qt::ShiftModifier) out |= 1u << 0;
  if (m & Qt::MetaModifier) out |= 1u << 1;
  if (m & Qt::AltModifier) out |= 1u << 2;
  if (m & Qt::ControlModifier) out |= 1u << 3;  // the primary key
  return out;
}

DragPayload PayloadFromMime(const QMimeData* mime) {
  DragPayload payload;
  if (!mime) return payload;
  // The private type and the URI list are copied as raw bytes, and only when they are not empty.
  for (const char* type : {kPrivateDragMimeType, kUriListMimeType}) {
    const QByteArray bytes = mime->data(QString::fromLatin1(type));
    if (!bytes.isEmpty()) payload.data[type] = bytes.toStdString();
  }
  // Plain text is read through hasText and text, so whatever text form Qt offers is taken.
  if (mime->hasText()) payload.data[kPlainTextMimeType] = mime->text().toStdString();
  return payload;
}

QMimeData* MimeOfPayload(const DragPayload& payload) {
  auto* mime = new QMimeData;
  for (const auto& [type, bytes] : payload.data) {
    // Plain text goes through setText, so Qt offers it as standard text; every other type is set
    // as raw bytes under its own name.
    if (type == kPlainTextMimeType)
      mime->setText(QString::fromStdString(bytes));
    else
      mime->setData(QString::fromLatin1(type.c_str()), QByteArray::fromStdString(bytes));
  }
  return mime;
}

Drag DragFromMime(const QMimeData* mime, QPointF where, Qt::KeyboardModifiers modifiers,
                  Qt::DropActions allowed) {
  // The payload carries no position, keys or actions, so the lines below fill them in from the Qt
  // event.
  Drag drag = DecodeDrag(PayloadFromMime(mime));
  drag.mouse = {where.x(), where.y()};
  drag.modifiers = ModifiersOfQt(modifiers);
  drag.allowed_actions = DragActionsOfQt(allowed);
  return drag;
}

Qt::DropActions QtDropActions(unsigned drag_actions) {
  Qt::DropActions actions;
  if (drag_actions & kDragActionCopy) actions |= Qt::CopyAction;
  if (drag_actions & kDragActionMove) actions |= Qt::MoveAction;
  if (drag_actions & kDragActionLink) actions |= Qt::LinkAction;
  return actions;
}

unsigned DragActionsOfQt(Qt::DropActions actions) {
  unsigned out = 0;
  if (actions & Qt::CopyAction) out |= kDragActionCopy;
  if (actions & Qt::MoveAction) out |= kDragActionMove;
  if (actions & Qt::LinkAction) out |= kDragActionLink;
  return out;
}

unsigned FromDropAction(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction:
      return kDragActionCopy;
    case Qt::MoveAction:
    // A move carried out by the target itself reports as an ordinary move.
    case Qt::TargetMoveAction:
      return kDragActionMove;
    case Qt::LinkAction:
      return kDragActionLink;
    default:
      return kDragActionNone;
  }
}

}  // namespace toolbox
